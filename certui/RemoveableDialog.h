// RemoveableDialog: lists the mounted removable drives of the certificate
// list and lets the user pick one. The owner sets m_nLanguage, m_szDir and
// m_hCertList, calls InitSetControl and GetRemovableDisk, and shows the
// dialog only when that answered 0; accepted means m_szSelectedPath holds the
// chosen mount path, byte for byte.
#pragma once
#include <QDialog>
#include <QModelIndex>
#include <QStandardItemModel>

#include "CertListRecords.h"
#include "Util.h"

class Ui_RemoveableDialog;
class QKeyEvent;

class RemoveableDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoveableDialog(QWidget* parent = nullptr);
    ~RemoveableDialog() override;
    RemoveableDialog(const RemoveableDialog&) = delete;
    RemoveableDialog& operator=(const RemoveableDialog&) = delete;

    void InitSetControl();
    // 0 when at least one drive is listed; else 1111, or 1000 when the list
    // cannot be allocated (also left in m_nResult).
    int GetRemovableDisk();
    void SetListItem();

    int m_nResult;
    int m_nLanguage;
    char m_szDir[1024];
    char m_szSelectedPath[260];
    void* m_hCertList;
    Ui_RemoveableDialog* ui;
    QStandardItemModel m_model;
    CUtil m_util;
    tagDRIVEINFO* m_pDrives;
    int m_nDriveCount;
    char m_szLangFile[260];

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void on_tableView_remobable_doubleClicked(const QModelIndex& index);

private:
    void ReleaseDrives();
};
