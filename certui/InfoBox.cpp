/*
 * Shows a modal information box with a translated OK button, or hands parent, title and text to
 * the hook when one is set.
 */
#include "InfoBox.h"

#include <QMessageBox>
#include <QPushButton>

#include "LangText.h"
#include "Util.h"

namespace {
InfoBox::Hook g_hook = nullptr;
}

void InfoBox::Show(QWidget* parent, const char* langFile, const QString& title, const QString& text) {
    if (g_hook) {
        g_hook(parent, title, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // Qt's own caption would be English whatever the window's language.
    CUtil util;
    box.button(QMessageBox::Ok)->setText(LangText::UI(util, langFile ? langFile : "", "DLG_BUTTON_OK"));
    // Blocks until the user closes the box.
    box.exec();
}

void InfoBox::SetHook(Hook hook) { g_hook = hook; }
