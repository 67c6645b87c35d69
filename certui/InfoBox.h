// InfoBox: the information boxes of the certificate dialogs. Every box is
// one, whatever it says: the information icon and one OK button, captioned
// from the window's language file (DLG_BUTTON_OK). A test may take them over
// with SetHook (null restores the real box).
#pragma once
#include <QString>

class QWidget;

class InfoBox {
public:
    using Hook = void (*)(QWidget* parent, const QString& title, const QString& text);
    static void Show(QWidget* parent, const char* langFile, const QString& title, const QString& text);
    static void SetHook(Hook hook);
};
