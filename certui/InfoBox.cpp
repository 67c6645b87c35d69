#include "InfoBox.h"

#include <QPushButton>

#include "LangText.h"
#include "Util.h"

namespace {
InfoBox::Hook g_hook = nullptr;
}

QMessageBox::Icon InfoBox::IconOf(Kind kind) {
    switch (kind) {
    case Refusal:
        return QMessageBox::Warning;
    case Failure:
        return QMessageBox::Critical;
    case Notice:
        break;
    }
    return QMessageBox::Information;
}

void InfoBox::Show(QWidget* parent, const char* langFile, Kind kind, const QString& title, const QString& text) {
    if (g_hook) {
        g_hook(parent, kind, title, text);
        return;
    }
    QMessageBox box(IconOf(kind), title, text, QMessageBox::Ok, parent);
    // Qt's own caption would be English whatever the window's language.
    CUtil util;
    box.button(QMessageBox::Ok)->setText(LangText::UI(util, langFile ? langFile : "", "DLG_BUTTON_OK"));
    box.exec();
}

void InfoBox::SetHook(Hook hook) { g_hook = hook; }
