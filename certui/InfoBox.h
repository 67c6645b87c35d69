// InfoBox: the message boxes of the certificate dialogs. One OK button,
// captioned from the window's language file (DLG_BUTTON_OK), and an icon for
// what the box says: a notice, a refusal of what the user gave, or a failure.
// A test may take them over with SetHook (null restores the real box).
#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

class InfoBox {
public:
    enum Kind { Notice, Refusal, Failure };
    using Hook = void (*)(QWidget* parent, Kind kind, const QString& title, const QString& text);
    static void Show(QWidget* parent, const char* langFile, Kind kind, const QString& title, const QString& text);
    static QMessageBox::Icon IconOf(Kind kind);
    static void SetHook(Hook hook);
};
