// InfoBox: the information boxes of the certificate dialogs (one OK button).
// A test may take them over with SetHook (null restores the real box).
#pragma once
#include <QString>

class QWidget;

class InfoBox {
public:
    using Hook = void (*)(QWidget* parent, const QString& title, const QString& text);
    static void Show(QWidget* parent, const QString& title, const QString& text);
    static void SetHook(Hook hook);
};
