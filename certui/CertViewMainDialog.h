// CertViewMainDialog: the certificate viewer, a modal dialog with a general
// and a detail page over one entry of the selection window's list. The owner
// sets m_pList, m_szLangFile and both forms' m_pCertInfo, then calls
// InitSetControl and exec.
#pragma once
#include <QDialog>

#include "CertViewDetailForm.h"
#include "CertViewNormalForm.h"
#include "Util.h"

class Ui_CertViewMainDialog;
class QKeyEvent;
class QMouseEvent;

class CertViewMainDialog : public QDialog {
    Q_OBJECT
public:
    explicit CertViewMainDialog(QWidget* parent = nullptr);
    ~CertViewMainDialog() override;
    CertViewMainDialog(const CertViewMainDialog&) = delete;
    CertViewMainDialog& operator=(const CertViewMainDialog&) = delete;

    void InitSetControl();

    // Opens the viewer modally on one entry (the selection window's view
    // action).
    static void Open(QWidget* parent, tagCERTINFO* entry, const char* langFile, void* list);

    CertViewNormalForm m_NormalForm;
    CertViewDetailForm m_DetailForm;
    Ui_CertViewMainDialog* ui;
    CUtil m_util;
    int m_nErrCode;
    void* m_pList;
    char m_szLangFile[260];

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_pushButton_verify_clicked();
    void on_pushButton_ok_clicked();
};
