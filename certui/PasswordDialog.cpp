/*
 * Asks for a password and leaves it in m_szPassword when the dialog is accepted. InitSetControl
 * derives the language file from m_szDir and m_nLanguage, so both must be set first. The OK slot
 * checks the input, reports a refusal in an InfoBox and keeps the dialog open, or copies the
 * password and accepts.
 */
#include "PasswordDialog.h"

#include <QKeyEvent>
#include <cstring>

#include "InfoBox.h"
#include "LangText.h"
#include "SecureWipe.h"
#include "ui_PasswordDialog.h"

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent), m_nLanguage(0), ui(new Ui_PasswordDialog) {
    ui->setupUi(this);
    std::memset(m_szDir, 0, sizeof m_szDir);
    std::memset(m_szPassword, 0, sizeof m_szPassword);
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
}

PasswordDialog::~PasswordDialog() {
    delete ui;
    // Clears the buffer even if the owner has not done so.
    WipePassword();
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
}

void PasswordDialog::WipePassword() { secureWipe(m_szPassword, sizeof m_szPassword); }

void PasswordDialog::InitSetControl() {
    m_szDir[sizeof m_szDir - 1] = 0;
    LangText::FilePath(m_szDir, m_nLanguage, m_szLangFile);
    ui->lineEdit_password->setEchoMode(QLineEdit::Password);
    setWindowTitle(LangText::UI(m_util, m_szLangFile, "DLG_CERTPASSWORD_CAPITON"));
    ui->label_title->setText(LangText::UI(m_util, m_szLangFile, "DLG_CERTPASSWORD_INPUT"));
    ui->label_pwd->setText(LangText::UI(m_util, m_szLangFile, "DLG_STATIC_CERTPASSWORD"));
    ui->pushButton_ok->setText(LangText::UI(m_util, m_szLangFile, "DLG_BUTTON_OK"));
    ui->pushButton_cancel->setText(LangText::UI(m_util, m_szLangFile, "DLG_BUTTON_CANCEL"));
}

void PasswordDialog::on_pushButton_ok_clicked() {
    const QString text = ui->lineEdit_password->text();
    const char* key = nullptr;
    // The limit counts encoded bytes, not characters: 1023 bytes still fit with the terminator,
    // 1024 are refused.
    QByteArray local = text.toLocal8Bit();
    if (text.isEmpty())
        key = "MSG_SELECTCERT_INPUTPASSWORD";
    else if (local.size() >= static_cast<int>(sizeof m_szPassword))
        key = "MSG_SELECTCERT_PASSWORD_MAX";  // would not fit with its terminator
    if (key) {
        // The encoded copy is wiped on this path as well as after a successful copy.
        secureWipe(local.data(), static_cast<size_t>(local.size()));
        InfoBox::Show(this, m_szLangFile, LangText::UI(m_util, m_szLangFile, "DLG_SELCERT_CAPITON"),
                      LangText::Message(m_util, m_szLangFile, key, 1024));
        return;
    }
    // Zeroing first also supplies the terminator, because the copy below brings none, and removes
    // the tail of a longer earlier password.
    WipePassword();
    std::memcpy(m_szPassword, local.constData(), static_cast<size_t>(local.size()));
    secureWipe(local.data(), static_cast<size_t>(local.size()));
    accept();
}

void PasswordDialog::on_pushButton_cancel_clicked() { reject(); }

// The base class is not called, so Return goes through the same checks as the OK button.
void PasswordDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        on_pushButton_cancel_clicked();
    else if (event->key() == Qt::Key_Return)
        on_pushButton_ok_clicked();
    // Every other key (the keypad's Enter too) is consumed here.
}
