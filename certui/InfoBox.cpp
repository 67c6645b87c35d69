#include "InfoBox.h"

#include <QMessageBox>

namespace {
InfoBox::Hook g_hook = nullptr;
}

void InfoBox::Show(QWidget* parent, const QString& title, const QString& text) {
    if (g_hook) {
        g_hook(parent, title, text);
        return;
    }
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void InfoBox::SetHook(Hook hook) { g_hook = hook; }
