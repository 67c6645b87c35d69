/*
 * Runs the certificate viewer as a modal dialog around two form members, one per tab. Open puts
 * the list, the language file and the entry into a local dialog, and InitSetControl passes the
 * shared values to both forms, has them fill themselves and places them on their tabs. The verify
 * button hands over to the general form, which shows the outcome itself.
 */
#include "CertViewMainDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cstring>

#include "LangText.h"
#include "ui_CertViewMainDialog.h"

CertViewMainDialog::CertViewMainDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_CertViewMainDialog), m_nErrCode(0), m_pList(nullptr) {
    ui->setupUi(this);
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
}

CertViewMainDialog::~CertViewMainDialog() {
    // The forms are members: take them off the pages before the pages go.
    m_NormalForm.setParent(nullptr);
    m_DetailForm.setParent(nullptr);
    delete ui;
}

void CertViewMainDialog::InitSetControl() {
    m_szLangFile[sizeof m_szLangFile - 1] = 0;
    auto ui_text = [this](const char* key) { return LangText::UI(m_util, m_szLangFile, key); };
    ui->tabWidget->setTabText(ui->tabWidget->indexOf(ui->tab_normal), ui_text("DLG_CERVIEWMAIN_TABNORMAL"));
    ui->tabWidget->setTabText(ui->tabWidget->indexOf(ui->tab_detail), ui_text("DLG_CERVIEWMAIN_TABDETAIL"));
    // Both forms read their captions from their own copy of the path, so the copies must be made
    // before their InitSetControl runs.
    for (CertViewNormalForm* f : {&m_NormalForm}) {
        f->m_pList = m_pList;
        std::memcpy(f->m_szLangFile, m_szLangFile, sizeof m_szLangFile);
    }
    m_DetailForm.m_pList = m_pList;
    std::memcpy(m_DetailForm.m_szLangFile, m_szLangFile, sizeof m_szLangFile);
    m_NormalForm.InitSetControl();
    m_DetailForm.InitSetControl();
    m_NormalForm.setParent(ui->tab_normal);
    m_DetailForm.setParent(ui->tab_detail);
    // Qt hides a widget when its parent changes, so both forms need show after setParent.
    m_NormalForm.show();
    m_DetailForm.show();
    setWindowTitle(ui_text("DLG_CERTVIEW_CAPITON"));
    ui->pushButton_ok->setText(ui_text("DLG_BUTTON_OK"));
    ui->pushButton_verify->setText(ui_text("DLG_BUTTON_VERIFY"));
    ui->pushButton_verify->setFocusPolicy(Qt::NoFocus);
}

// Blocks until the viewer closes. The entry is borrowed and can be changed: a successful
// verification may update its nValidityState. A null langFile becomes an empty path, and a longer
// one is cut to 259 bytes.
void CertViewMainDialog::Open(QWidget* parent, tagCERTINFO* entry, const char* langFile, void* list) {
    CertViewMainDialog viewer(parent);
    viewer.m_pList = list;
    std::snprintf(viewer.m_szLangFile, sizeof viewer.m_szLangFile, "%s", langFile ? langFile : "");
    viewer.m_NormalForm.m_pCertInfo = entry;
    viewer.m_DetailForm.m_pCertInfo = entry;
    viewer.InitSetControl();
    viewer.setWindowModality(Qt::ApplicationModal);
    viewer.exec();
}

void CertViewMainDialog::mousePressEvent(QMouseEvent* event) { event->ignore(); }

// The base class is not called, so QDialog's own key handling does not run for keys that arrive
// here.
void CertViewMainDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        reject();
    else if (event->key() == Qt::Key_Return)
        accept();
    // Other keys are consumed.
}

void CertViewMainDialog::on_pushButton_verify_clicked() { m_nErrCode = m_NormalForm.VerifyCert(); }

void CertViewMainDialog::on_pushButton_ok_clicked() { accept(); }
