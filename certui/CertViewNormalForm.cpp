/*
 * Fills the general page from one certificate entry and checks that entry on request.
 * InitSetControl sets the captions, then the entry's texts, its status and the list of key usages.
 * SetCertStatus maps a validity state to a caption and a picture. VerifyCert passes the
 * certificate bytes to the current CertListCalls table, then either updates the entry's state and
 * the page or shows the failure in a box. m_pCertInfo, m_pList and m_szLangFile must be set by the
 * owner beforehand.
 */
#include "CertViewNormalForm.h"

#include <QPixmap>
#include <cstring>

#include "CertListCalls.h"
#include "InfoBox.h"
#include "LangText.h"
#include "TextFit.h"
#include "ui_CertViewNormalForm.h"

namespace {

const char kInvalidPicture[] = ":/bmp/image/Cert_Invalid.bmp";

// Pairs the usage name searched for in the entry with its caption key. The order here is the order
// of the list on the page.
const char* const kUsages[][2] = {
    {"digitalSignature", "DLG_CERVIEWNORAL_KEYUSAGE_DIGITALSIGN"},
    {"nonRepudiation", "DLG_CERVIEWNORAL_KEYUSAGE_NONREPUDIATION"},
    {"keyEncipherment", "DLG_CERVIEWNORAL_KEYUSAGE_KEYENCIPHERMENT"},
    {"dataEncipherment", "DLG_CERVIEWNORAL_KEYUSAGE_DATAENCIPHERMENT"},
    {"keyAgreement", "DLG_CERVIEWNORAL_KEYUSAGE_KEYAGREEMENT"},
    {"keyCertSign", "DLG_CERVIEWNORAL_KEYUSAGE_KEYCERTSIGN"},
    {"crlSign", "DLG_CERVIEWNORAL_KEYUSAGE_CRLSIGN"},
    {"encipherOnly", "DLG_CERVIEWNORAL_KEYUSAGE_ENCIPHERONLY"},
    {"decipherOnly", "DLG_CERVIEWNORAL_KEYUSAGE_DECIPHERONLY"},
};

}  // namespace

CertViewNormalForm::CertViewNormalForm(QWidget* parent)
    : QWidget(parent), ui(new Ui_CertViewNormalForm), m_nErrCode(0), m_pCertInfo(nullptr), m_pList(nullptr) {
    ui->setupUi(this);
    std::memset(m_szLangFile, 0, sizeof m_szLangFile);
}

CertViewNormalForm::~CertViewNormalForm() { delete ui; }

void CertViewNormalForm::InitSetControl() {
    m_szLangFile[sizeof m_szLangFile - 1] = 0;
    auto ui_text = [this](const char* key) { return LangText::UI(m_util, m_szLangFile, key); };
    ui->label_infotitle->setText(ui_text("DLG_CERVIEWNORAL_TITLE"));
    ui->label_certusagetitle->setText(ui_text("DLG_CERVIEWNORAL_USAGETITLE"));
    ui->label_explain->setText(ui_text("DLG_CERVIEWNORAL_EXPLAIN"));
    ui->label_subjecttitle->setText(ui_text("DLG_CERVIEWNORAL_SUBJECTTITLE"));
    ui->label_issuertitle->setText(ui_text("DLG_CERVIEWNORAL_ISSUERTITLE"));
    ui->label_validitytitle->setText(ui_text("DLG_CERVIEWNORAL_DATETITLE"));
    ui->label_usagetitle->setText(ui_text("DLG_CERVIEWNORAL_USETITLE"));
    ui->label_statustitle->setText(ui_text("DLG_CERVIEWNORAL_STATETITLE"));
    TextFit::Wrapped(ui->label_explain, font());
    // Without an entry the page shows its captions alone.
    if (!m_pCertInfo) return;
    tagCERTINFO& c = *m_pCertInfo;

    m_font.setPointSize(8);
    for (QWidget* w : {static_cast<QWidget*>(ui->label_subject), static_cast<QWidget*>(ui->label_issuer),
                       static_cast<QWidget*>(ui->label_validity), static_cast<QWidget*>(ui->label_usage),
                       static_cast<QWidget*>(ui->listView)})
        w->setFont(m_font);
    // Certificate texts are shown as they are, never as markup.
    for (QLabel* l : {ui->label_subject, ui->label_issuer, ui->label_validity, ui->label_usage, ui->label_status})
        l->setTextFormat(Qt::PlainText);
    ui->label_subject->setText(LangText::Field(c.szUID));
    ui->label_issuer->setText(LangText::Field(c.szIssuerCN));
    char validity[260];
    // The buffer takes 259 bytes of text and snprintf cuts the rest. Two ten-character dates need
    // 10 + 3 + 10 = 23.
    std::snprintf(validity, sizeof validity, "%.*s ~ %.*s", static_cast<int>(strnlen(c.szValidFrom, 1023)),
                  c.szValidFrom, static_cast<int>(strnlen(c.szValidTo, 1023)), c.szValidTo);
    ui->label_validity->setText(LangText::FromEucKr(validity));
    ui->label_usage->setText(LangText::Field(c.szPolicyName));

    // Wraps label_status itself, which is why that label is absent from the loop below.
    SetCertStatus(c.nValidityState);
    for (QLabel* l : {ui->label_subject, ui->label_issuer, ui->label_validity, ui->label_usage})
        TextFit::Wrapped(l, m_font);

    // The bounded copy keeps the search inside the field even when it has no terminator.
    const std::string usage(c.szKeyUsage, strnlen(c.szKeyUsage, sizeof c.szKeyUsage - 1));
    // Emptied first, so a second call does not list the usages twice.
    m_usages.clear();
    for (const auto& u : kUsages) {
        // A case-sensitive substring search, so the separator between names does not matter:
        // "digitalSignature, keyEncipherment" yields two rows.
        if (usage.find(u[0]) == std::string::npos) continue;
        auto* item = new QStandardItem(ui_text(u[1]));
        item->setEditable(false);
        // The model takes ownership of the item.
        m_usages.appendRow(item);
    }
    ui->listView->setModel(&m_usages);
    ui->listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The states form two groups of three with the same meanings, so 1 and 4 both show the renewal
// caption and picture. An unknown state clears the text but leaves the picture as it was.
void CertViewNormalForm::SetCertStatus(int state) {
    const char* key = nullptr;
    const char* picture = nullptr;
    switch (state) {
    case 0:
    case 3:
        key = "DLG_CERVIEWNORAL_CERTVALID";
        picture = ":/bmp/image/Cert_Valid.bmp";
        break;
    case 1:
    case 4:
        key = "DLG_CERVIEWNORAL_CERTRENEWAL";
        picture = ":/bmp/image/Cert_Renewal.bmp";
        break;
    case 2:
    case 5:
        key = "DLG_CERVIEWNORAL_CERTEXPIRED";
        picture = kInvalidPicture;
        break;
    default:
        ui->label_status->setText(QString());
        return;
    }
    ui->label_status->setText(LangText::UI(m_util, m_szLangFile, key));
    TextFit::Wrapped(ui->label_status, font());
    ui->label_certimage->setPixmap(QPixmap(picture));
}

// Returns the code it also keeps in m_nErrCode: 0 for a good chain, 1001 without an entry,
// otherwise what the list's call reported.
int CertViewNormalForm::VerifyCert() {
    if (!m_pCertInfo) return m_nErrCode = 1001;
    tagCERTINFO& c = *m_pCertInfo;
    char message[1024];
    std::memset(message, 0, sizeof message);
    // A negative length, or one beyond the bySignCert array, is passed on as 0, so the call is
    // never given a size larger than the buffer.
    const int length = c.nSignCertLen < 0 || c.nSignCertLen > static_cast<int>(sizeof c.bySignCert) ? 0 : c.nSignCertLen;
    m_nErrCode = CertListCalls::Current().VerifyCert(m_pList, reinterpret_cast<char*>(c.bySignCert), length,
                                                     sizeof message, message);
    // Ends the text whatever the call wrote, since it is read as a C string below.
    message[sizeof message - 1] = 0;
    if (m_nErrCode == 0) {
        // A good chain says nothing about the dates: an expired entry stays
        // expired. Otherwise the entry becomes valid in its validity mode
        // (the mode is set for the states below 3).
        const int state = c.nValidityState;
        // State 1 becomes 0 and state 4 becomes 3. The write goes into the caller's entry, so it
        // remains after the viewer closes.
        if (state != 2 && state != 5) c.nValidityState = state < 3 ? 0 : 3;
        // Also replaces the invalid picture that an earlier failed check may have left.
        SetCertStatus(c.nValidityState);
        // The page opens on the dates alone; now the chain is checked too.
        if (state != 2 && state != 5) {
            ui->label_status->setText(LangText::Message(m_util, m_szLangFile, "MSG_CERTVERIFY_SUCESS"));
            TextFit::Wrapped(ui->label_status, font());
        }
        return m_nErrCode;
    }
    QString text = LangText::FromEucKr(message);
    const QString marker = QStringLiteral("<vultlib>");
    const int at = text.indexOf(marker);
    // Only the part after the marker is shown: in "12<vultlib>expired" the marker starts at 2 and
    // is 9 long, so the detail starts at 11. Without a marker the whole text is used.
    const QString detail = at >= 0 ? text.mid(at + marker.size()) : text;
    const QString fail = LangText::Message(m_util, m_szLangFile, "MSG_CERTVERIFY_FAIL");
    QString box = fail + "\n(" + LangText::Message(m_util, m_szLangFile, "MSG_CERTVERIFY_DETAILMSG") + " : " +
                  detail + ")";
    // At most 1023 bytes as the local text would hold them.
    while (box.toUtf8().size() > 1023) box.chop(1);
    // The entry keeps its state; the page shows what the check found.
    ui->label_status->setText(fail);
    TextFit::Wrapped(ui->label_status, font());
    ui->label_certimage->setPixmap(QPixmap(kInvalidPicture));
    InfoBox::Show(this, m_szLangFile, QString(), box);
    return m_nErrCode;
}
