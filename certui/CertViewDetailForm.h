// CertViewDetailForm: the detail page of the certificate viewer: a table of
// the entry's fields and a text box with the whole value of the selected one.
#pragma once
#include <QFont>
#include <QItemSelection>
#include <QModelIndex>
#include <QStandardItemModel>
#include <QWidget>

#include "CertListRecords.h"
#include "Util.h"

class QTableView;
class QTextEdit;

struct Ui_CertViewDetailForm {
    QTableView* tableView_certinfolist;
    QTextEdit* textEdit_certinfo;
};

class CertViewDetailForm : public QWidget {
    Q_OBJECT
public:
    explicit CertViewDetailForm(QWidget* parent = nullptr);
    ~CertViewDetailForm() override;
    CertViewDetailForm(const CertViewDetailForm&) = delete;
    CertViewDetailForm& operator=(const CertViewDetailForm&) = delete;

    void InitSetControl();

    Ui_CertViewDetailForm* ui;
    int m_nErrCode;
    char m_szLangFile[260];
    tagCERTINFO* m_pCertInfo;
    void* m_pList;
    QFont m_font;
    CUtil m_util;
    QStandardItemModel m_model;

private slots:
    void on_tableView_certinfolist_clicked(const QModelIndex& index);
    void on_tableViewSelection(const QItemSelection& selected, const QItemSelection& deselected);

private:
    void ShowRow(int row);
};
