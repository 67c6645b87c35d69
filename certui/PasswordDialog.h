// PasswordDialog: asks for the password of a PKCS#12 file chosen in the
// selection window. The owner sets m_nLanguage and m_szDir, calls
// InitSetControl and exec; accepted means m_szPassword holds the password in
// the local 8-bit encoding, which the owner wipes once it has used it.
#pragma once
#include <QDialog>

#include "Util.h"

class Ui_PasswordDialog;
class QKeyEvent;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;
    PasswordDialog(const PasswordDialog&) = delete;
    PasswordDialog& operator=(const PasswordDialog&) = delete;

    void InitSetControl();
    // Overwrites m_szPassword with zeros.
    void WipePassword();

    int m_nLanguage;
    char m_szDir[1024];
    char m_szPassword[1024];
    Ui_PasswordDialog* ui;
    CUtil m_util;
    char m_szLangFile[260];

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
};
