// CertViewNormalForm: the general page of the certificate viewer: holder,
// issuer, validity, policy, key usages and a status picture of one entry of
// the selection window's list, and the verification against the configured
// roots.
#pragma once
#include <QFont>
#include <QStandardItemModel>
#include <QWidget>

#include "CertListRecords.h"
#include "Util.h"

class Ui_CertViewNormalForm;

class CertViewNormalForm : public QWidget {
    Q_OBJECT
public:
    explicit CertViewNormalForm(QWidget* parent = nullptr);
    ~CertViewNormalForm() override;
    CertViewNormalForm(const CertViewNormalForm&) = delete;
    CertViewNormalForm& operator=(const CertViewNormalForm&) = delete;

    void InitSetControl();
    void SetCertStatus(int state);
    int VerifyCert();

    Ui_CertViewNormalForm* ui;
    int m_nErrCode;
    char m_szLangFile[260];
    tagCERTINFO* m_pCertInfo;
    void* m_pList;
    QFont m_font;
    CUtil m_util;

private:
    QStandardItemModel m_usages;
};
