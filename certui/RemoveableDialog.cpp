/*
 * Shows the removable drives known to a certificate list handle in a one-column table and keeps
 * the mount path of the row the user confirms. InitSetControl comes first, since it works out the
 * language file that the later texts are read from; GetRemovableDisk then fetches the drive
 * records and fills the table through SetListItem. Table row i stands for m_pDrives[i], and the OK
 * slot relies on that to find the path. Double click and Return end in the OK slot, Escape in the
 * cancel slot.
 */
#include "RemoveableDialog.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <cstring>
#include <new>

#include "CertListCalls.h"
#include "InfoBox.h"
#include "LangText.h"
#include "ui_RemoveableDialog.h"

namespace {
const int kNoMemory = 1000;
const int kNoDrive = 1111;
}  // namespace

RemoveableDialog::RemoveableDialog(QWidget* parent)
    : QDialog(parent),
      m_nResult(0),
      m_nLanguage(0),
      m_hCertList(nullptr),
      ui(new Ui_RemoveableDialog),
      m_pDrives(nullptr),
      m_nDriveCount(0) {
    ui->setupUi(this);
    std::memset(m_szDir, 0, sizeof m_szDir);
    std::memset(m_szSelectedPath, 0, sizeof m_szSelectedPath);
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
    ui->label_text->setFocus();
}

RemoveableDialog::~RemoveableDialog() {
    delete ui;
    ReleaseDrives();
    std::memset(m_szSelectedPath, 0, sizeof m_szSelectedPath);
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
    // The handle belongs to the owner, who goes on using it, so it is dropped here and not
    // released.
    m_hCertList = nullptr;
}

// Resetting the count together with the pointer keeps the table loop and the range check in the OK
// slot off freed records.
void RemoveableDialog::ReleaseDrives() {
    delete[] m_pDrives;
    m_pDrives = nullptr;
    m_nDriveCount = 0;
}

void RemoveableDialog::InitSetControl() {
    // The owner fills m_szDir directly, so its end is forced to zero before it is read as text.
    m_szDir[sizeof m_szDir - 1] = 0;
    LangText::FilePath(m_szDir, m_nLanguage, m_szLangFile);
    setWindowTitle(LangText::UI(m_util, m_szLangFile, "DLG_REMOVABLE_CAPTION"));
    ui->label_text->setText(LangText::UI(m_util, m_szLangFile, "DLG_REMOVABLE_TITLE"));
    ui->pushButton_ok->setText(LangText::UI(m_util, m_szLangFile, "DLG_BUTTON_OK"));
    ui->pushButton_cancel->setText(LangText::UI(m_util, m_szLangFile, "DLG_BUTTON_CANCEL"));
}

// Asks the list twice: the count sizes the array, the second call fills it. A failure of either
// call, or a count of 0, comes back as 1111, so the list's own code is not passed on.
int RemoveableDialog::GetRemovableDisk() {
    const CertListCalls& list = CertListCalls::Current();
    m_nResult = 0;
    int count = 0;
    m_nResult = list.GetRemDriveCount(m_hCertList, &count);
    if (m_nResult == 0 && count > 0) {
        ReleaseDrives();
        m_pDrives = new (std::nothrow) tagDRIVEINFO[static_cast<size_t>(count)]();
        if (!m_pDrives) {
            m_nResult = kNoMemory;
            return m_nResult;
        }
        m_nDriveCount = count;
        m_nResult = list.GetRemDrive(m_hCertList, m_pDrives);
        if (m_nResult == 0) {
            SetListItem();
            return 0;
        }
    }
    m_nResult = kNoDrive;
    return m_nResult;
}

void RemoveableDialog::SetListItem() {
    QTableView* table = ui->tableView_remobable;
    QFont font = table->font();
    font.setPointSize(8);
    table->setFont(font);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // clear also drops the column and its header, so both are set again on each fill.
    m_model.clear();
    m_model.setColumnCount(1);
    m_model.setHorizontalHeaderItem(0, new QStandardItem(LangText::UI(m_util, m_szLangFile, "DLG_REMOVABLE_LIST")));
    table->setModel(&m_model);
    table->setColumnWidth(0, 284);
    for (int i = 0; i < m_nDriveCount; ++i) {
        m_pDrives[i].szDisplayName[sizeof m_pDrives[i].szDisplayName - 1] = 0;
        // Mount paths are bytes of the local encoding (Hangul folder names).
        m_model.appendRow(new QStandardItem(QString::fromLocal8Bit(m_pDrives[i].szDisplayName)));
    }
}

void RemoveableDialog::on_pushButton_ok_clicked() {
    QItemSelectionModel* sel = ui->tableView_remobable->selectionModel();
    // The view has no selection model until SetListItem has given it m_model.
    const QModelIndexList rows = sel ? sel->selectedIndexes() : QModelIndexList();
    if (!rows.isEmpty()) {
        const int row = rows.first().row();
        if (row >= 0 && row < m_nDriveCount) {
            // The path as the list gave it: a cut path would name another
            // folder, and every mount path fits (both fields are 260 bytes).
            std::memcpy(m_szSelectedPath, m_pDrives[row].szMountPath, sizeof m_szSelectedPath);
            m_szSelectedPath[sizeof m_szSelectedPath - 1] = 0;
            accept();
            return;
        }
    }
    InfoBox::Show(this, m_szLangFile, LangText::UI(m_util, m_szLangFile, "DLG_REMOVABLE_CAPTION"),
                  LangText::UI(m_util, m_szLangFile, "DLG_REMOVABLE_TITLE"));
}

void RemoveableDialog::on_pushButton_cancel_clicked() { reject(); }

void RemoveableDialog::on_tableView_remobable_doubleClicked(const QModelIndex&) { on_pushButton_ok_clicked(); }

// The base handler is not called, so Escape and Return reach the dialog through its own slots.
void RemoveableDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        on_pushButton_cancel_clicked();
    else if (event->key() == Qt::Key_Return)
        on_pushButton_ok_clicked();
}
