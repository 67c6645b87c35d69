/*
 * Builds the detail page in code and fills it from the entry in m_pCertInfo. InitSetControl turns
 * the entry's fields into a two-column model, a caption and a value per row, and attaches it to
 * the table. A click or a new selection then leads to ShowRow, which puts that row's full value
 * into the text box. The owner sets m_szLangFile and m_pCertInfo before InitSetControl, and the
 * entry must outlive the page's use because ShowRow reads it again.
 */
#include "CertViewDetailForm.h"

#include <QHeaderView>
#include <QTableView>
#include <QTextEdit>
#include <cstring>

#include "LangText.h"

CertViewDetailForm::CertViewDetailForm(QWidget* parent)
    : QWidget(parent), ui(new Ui_CertViewDetailForm), m_nErrCode(0), m_pCertInfo(nullptr), m_pList(nullptr) {
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
    resize(330, 327);
    QFont font = this->font();
    font.setPointSize(9);
    setFont(font);
    ui->tableView_certinfolist = new QTableView(this);
    ui->tableView_certinfolist->setObjectName("tableView_certinfolist");
    ui->tableView_certinfolist->setGeometry(10, 10, 310, 220);
    ui->tableView_certinfolist->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView_certinfolist->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->textEdit_certinfo = new QTextEdit(this);
    ui->textEdit_certinfo->setObjectName("textEdit_certinfo");
    ui->textEdit_certinfo->setGeometry(10, 240, 310, 70);
    ui->textEdit_certinfo->setReadOnly(true);
    ui->textEdit_certinfo->setAcceptRichText(false);
    // Finds on_tableView_certinfolist_clicked through the table's object name, so the table must
    // exist and be named before this call.
    QMetaObject::connectSlotsByName(this);
}

CertViewDetailForm::~CertViewDetailForm() { delete ui; }

void CertViewDetailForm::InitSetControl() {
    m_szLangFile[sizeof m_szLangFile - 1] = 0;
    auto ui_text = [this](const char* key) { return LangText::UI(m_util, m_szLangFile, key); };
    QTableView* table = ui->tableView_certinfolist;
    m_model.clear();
    m_model.setColumnCount(2);
    m_model.setHorizontalHeaderItem(0, new QStandardItem(ui_text("DLG_CERVIEWDETAIL_LISTFIELD")));
    m_model.setHorizontalHeaderItem(1, new QStandardItem(ui_text("DLG_CERVIEWDETAIL_LISTCONTENTS")));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setModel(&m_model);
    // The header has its two sections to resize only once the model is attached, so the widths
    // follow setModel.
    table->setColumnWidth(0, 95);
    table->setColumnWidth(1, 175);
    m_font.setPointSize(8);
    table->setFont(m_font);
    ui->textEdit_certinfo->setFont(m_font);
    // Without an entry the page keeps its two column headers and gets no rows.
    if (!m_pCertInfo) return;
    tagCERTINFO& c = *m_pCertInfo;

    char key[2100];
    // Two texts of at most 1023 bytes, the space and the terminator need 2048 bytes, so nothing is
    // cut. For example, "RSA" and "2048" give "RSA 2048".
    std::snprintf(key, sizeof key, "%.*s %.*s", static_cast<int>(strnlen(c.szPublicKeyAlgorithm, 1023)),
                  c.szPublicKeyAlgorithm, static_cast<int>(strnlen(c.szPublicKeyLength, 1023)), c.szPublicKeyLength);
    QString location;
    // Types 1 and 2 show the certificate's path, 3 to 7 a caption for the medium; another value
    // leaves the location empty.
    switch (c.nMediaType) {
    case 1:
    case 2:
        location = LangText::Field(c.szSignCertPath);
        break;
    case 3:
        location = ui_text("DLG_BUTTONMEDIA_SMCARD");
        break;
    case 4:
        location = ui_text("DLG_BUTTONMEDIA_PKCS11");
        break;
    case 5:
    case 6:
        location = ui_text("DLG_BUTTONMEDIA_MEMORY");
        break;
    case 7:
        location = ui_text("DLG_BUTTONMEDIA_USIM");
        break;
    default:
        break;
    }
    // The order matters: ShowRow singles out index 7, the public key algorithm, so a row inserted
    // above it would shift that case.
    const std::pair<const char*, QString> rows[] = {
        {"DLG_CERVIEWDETAIL_FIELDVERSION", LangText::Field(c.szVersion)},
        {"DLG_CERVIEWDETAIL_FIELDSERIAL", LangText::Field(c.szSerialNumber)},
        {"DLG_CERVIEWDETAIL_FIELDSIGNALG", LangText::Field(c.szSignatureAlgorithm)},
        {"DLG_CERVIEWDETAIL_FIELDISSUER", LangText::Field(c.szIssuerDN)},
        {"DLG_CERVIEWDETAIL_FIELDBEFORE", LangText::Field(c.szValidFrom)},
        {"DLG_CERVIEWDETAIL_FIELDAFTER", LangText::Field(c.szValidTo)},
        {"DLG_CERVIEWDETAIL_FIELDDN", LangText::Field(c.szSubjectDN)},
        {"DLG_CERVIEWDETAIL_FIELDPUBKEYALG", LangText::FromEucKr(key)},
        {"DLG_CERVIEWDETAIL_FIELDAUTHKEYID", LangText::Field(c.szAuthKeyID)},
        {"DLG_CERVIEWDETAIL_FIELDSUBKEYID", LangText::Field(c.szSubjectKeyID)},
        {"DLG_CERVIEWDETAIL_FIELDKEYUSAGE", LangText::Field(c.szKeyUsage)},
        {"DLG_CERVIEWDETAIL_FIELDPOLICY", LangText::Field(c.szCertPolicy)},
        {"DLG_CERVIEWDETAIL_FIELDALTNAME", LangText::Field(c.szSubjectAltName)},
        {"DLG_CERVIEWDETAIL_FIELDCRLDP", LangText::Field(c.szCRLDP)},
        {"DLG_CERVIEWDETAIL_FIELDAIA", LangText::Field(c.szAIA)},
        {"DLG_CERVIEWDETAIL_FIELDLOCATION", location},
    };
    for (const auto& r : rows) {
        QList<QStandardItem*> row{new QStandardItem(ui_text(r.first)), new QStandardItem(r.second)};
        m_model.appendRow(row);
    }
    // The selection model exists only after setModel. The unique connection keeps a repeated
    // InitSetControl from connecting the same pair twice.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CertViewDetailForm::on_tableViewSelection, Qt::UniqueConnection);
}

void CertViewDetailForm::ShowRow(int row) {
    if (row < 0 || row >= m_model.rowCount()) return;
    // Row 7 lists just the algorithm and length in the table, while the text box shows the key
    // itself.
    if (row == 7 && m_pCertInfo)
        ui->textEdit_certinfo->setPlainText(LangText::Field(m_pCertInfo->szPublicKey));
    else
        ui->textEdit_certinfo->setPlainText(m_model.item(row, 1)->text());
}

// Clicking the row that is already selected emits no selectionChanged, so this slot covers that
// case. It reads the selection, not the clicked index.
void CertViewDetailForm::on_tableView_certinfolist_clicked(const QModelIndex&) {
    const QModelIndexList rows = ui->tableView_certinfolist->selectionModel()->selectedRows();
    if (!rows.isEmpty()) ShowRow(rows.first().row());
}

void CertViewDetailForm::on_tableViewSelection(const QItemSelection& selected, const QItemSelection&) {
    // Holds just the newly selected cells. They share one row, so the first is enough; when a
    // selection is merely cleared the list is empty and the old text stays.
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty()) ShowRow(indexes.first().row());
}
