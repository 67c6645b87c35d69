/*
 * Runs one certificate selection: entries come from the hard disk, a removable drive, a PKCS#12
 * file or the caller's memory, are shown in a table, and the confirmed one is copied with its keys
 * into a result record. SetInitOption comes first, then Initalize for the list handle and
 * InitSetControl for the language file, then SetInitMediaCert for the first load. Table row,
 * m_pCertInfo index and list index are one and the same number. m_nMediaType steers OK: for 1 and
 * 2 the list decrypts the key, for 6 the entry already holds it. GetSelectCertinfo must run before
 * WipeSecrets.
 */
#include "SelectCertDialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QTextCodec>
#include <cstdio>
#include <cstring>
#include <new>

#include "CertKeyCalls.h"
#include "CertListCalls.h"
#include "CertViewMainDialog.h"
#include "InfoBox.h"
#include "LangText.h"
#include "PasswordDialog.h"
#include "QXAPIWrap.h"
#include "RemoveableDialog.h"
#include "SecureWipe.h"
#include "TextFit.h"
#include "ui_SelectCertDialog.h"

namespace {

const int kArgument = 1001;
const int kWrongPassword = 1113;
// Answered by the list, and also set here when a load succeeds but the count is 0 or less.
const int kNoCert = 1115;
const int kNoDriveInfo = 1111;
const int kNoSignKey = 1114;
// Not a failure for the selection: SetSelectCertInfo turns it into success with an empty random.
const int kNoRandom = 1118;
// Answered by the key calls, and also set here when a key or random does not fit its field whole.
const int kKeyUnreadable = 1164;
// Longest PKCS#12 path the list takes, without its terminator.
const int kMaxPath = 259;

// Shared by the dialogs of the process; null means Qt's own file dialog.
SelectCertDialog::FileChooser g_chooser = nullptr;

// An empty answer means the user chose nothing, and the import stops there without a message.
QString ChooseFile(QWidget* parent) {
    if (g_chooser) return g_chooser(parent);
    return QFileDialog::getOpenFileName(parent, "Open File...", "/", "PFX(*.PFX *.pfx);;p12(*.P12 *.p12)");
}

// A text field of the caller's record into ours: at most size - 1 bytes,
// the rest zero.
void CopyField(char* dst, const char* src, size_t size) {
    // Zeroing first gives the terminator and clears what a longer earlier text left behind; a null
    // src therefore yields an empty field.
    std::memset(dst, 0, size);
    if (src) std::memcpy(dst, src, strnlen(src, size - 1));
}

// The first "%s" of a language text filled with value (the text is never
// used as a printf format); the text alone when it has none.
QString Fill(const QString& format, const QString& value) {
    QString out = format;
    const int at = out.indexOf("%s");
    // One replacement only, so a "%s" inside value itself stays as it is. "From %s" with "a%sb"
    // gives "From a%sb".
    if (at >= 0) out.replace(at, 2, value);
    return out;
}

// One medium button: id is the value callers pass to SetButtonImage, base the start of the
// picture's file name, fallbackKey the caption shown when that picture cannot be loaded.
struct MediaButton {
    int id;
    const char* base;
    const char* fallbackKey;
};
// The order has to match the widgets array in SetButtonImage, which is indexed by the position
// found here and not by id.
const MediaButton kButtons[] = {
    {1, "HDD", "DLG_BUTTONMEDIA_HDD"},       {2, "MOVE", "DLG_BUTTONMEDIA_REMOVE"},
    {4, "USIM", "DLG_BUTTONMEDIA_USIM"},     {8, "TOKEN", "DLG_BUTTONMEDIA_PKCS11"},
    {16, "SMCARD", "DLG_BUTTONMEDIA_SMCARD"}, {32, "PHONE", "DLG_BUTTONMEDIA_PHONE"},
};

}  // namespace

// The pictures are compiled in; a static library drops the registration
// unless something names it.
static void InitPictures() { Q_INIT_RESOURCE(certui); }

void SelectCertDialog::SetFileChooser(FileChooser chooser) { g_chooser = chooser; }

SelectCertDialog::SelectCertDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_SelectCertDialog), m_pList(nullptr), m_pCertInfo(nullptr) {
    // Has to run before the first ":/" path is looked up, or the pictures would not be found.
    InitPictures();
    ui->setupUi(this);
    InitVariable();
    // Comes after InitVariable, which sets the medium to 0; the dialog starts out on the hard
    // disk.
    m_nMediaType = 1;
    m_font.setPointSize(8);
    qRegisterMetaType<QItemSelection>("QItemSelection");
}

// The order matters. ui is set to null first so that ReleaseCertInfo does not touch the deleted
// password box, and InitVariable runs last because it zeroes m_nCertCount, which ReleaseCertInfo
// needs to know how many bytes to wipe.
SelectCertDialog::~SelectCertDialog() {
    delete ui;
    ui = nullptr;
    if (m_pList) CertListCalls::Current().UnInitalize(m_pList);
    m_pList = nullptr;
    ReleaseCertInfo();
    InitVariable();
}

// Resets plain state and wipes the buffers, but frees nothing: m_pCertInfo has to be released
// before, as its count is lost here. m_nResult stays -1 until the user answers, then becomes 1 for
// OK or 0 for cancel.
void SelectCertDialog::InitVariable() {
    m_nErrCode = 0;
    m_nQuitFlag = 1;
    m_nResult = -1;
    m_nMediaType = 0;
    m_nCertCount = 0;
    secureWipe(m_szInstallPath, sizeof m_szInstallPath);
    secureWipe(&m_LoadCertOpt, sizeof m_LoadCertOpt);
    secureWipe(&m_InitOpt, sizeof m_InitOpt);
    secureWipe(&m_LoadOpt, sizeof m_LoadOpt);
    secureWipe(&m_ExtraOpt, sizeof m_ExtraOpt);
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    secureWipe(m_szLangFile, sizeof m_szLangFile);
    secureWipe(m_szPfxPassword, sizeof m_szPfxPassword);
    secureWipe(m_szOrigin, sizeof m_szOrigin);
}

// Every reload: the entries go with their decrypted keys, and with them the
// selection built from them and the password of an imported pair.
void SelectCertDialog::ReleaseCertInfo() {
    // The wipe covers m_nCertCount entries, so the loaders set the count right after a successful
    // allocation, before any entry is filled.
    if (m_pCertInfo) {
        secureWipe(m_pCertInfo, sizeof(tagCERTINFO) * static_cast<size_t>(m_nCertCount));
        delete[] m_pCertInfo;
    }
    m_pCertInfo = nullptr;
    m_nCertCount = 0;
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    secureWipe(m_szPfxPassword, sizeof m_szPfxPassword);
    // Handed-over entries had switched the password box off; the entries that replace them may
    // need a password again.
    if (m_bHandedOver && ui) ui->lineEdit_password->setEnabled(true);
    m_bHandedOver = false;
}

QString SelectCertDialog::UIText(const char* key, int size) { return LangText::UI(m_util, m_szLangFile, key, size); }

QString SelectCertDialog::MessageText(const char* key) { return LangText::Message(m_util, m_szLangFile, key, 1024); }

void SelectCertDialog::Box(const char* titleKey, const QString& text) {
    InfoBox::Show(this, m_szLangFile, UIText(titleKey, 260), text);
}

// ---- options ----

int SelectCertDialog::SetInitOption(tagINITOPT* init, tagLOADSELECTCERTOPTION* load, tagEXTRAOPTION* extra) {
    // Only init is required, and without it the stored options stay as they were. A null load or
    // extra leaves its copy zeroed, which means no filters, no memory certificate and the default
    // logo.
    m_nErrCode = 0;
    if (!init) {
        m_nErrCode = kArgument;
        return m_nErrCode;
    }
    secureWipe(&m_InitOpt, sizeof m_InitOpt);
    secureWipe(&m_LoadOpt, sizeof m_LoadOpt);
    secureWipe(&m_ExtraOpt, sizeof m_ExtraOpt);
    // The origin of an earlier selection never names this one's.
    std::memset(m_szOrigin, 0, sizeof m_szOrigin);
    CopyField(m_InitOpt.szInstallPath, init->szInstallPath, sizeof m_InitOpt.szInstallPath);
    CopyField(m_szInstallPath, init->szInstallPath, sizeof m_szInstallPath);
    m_InitOpt.nLanguage = init->nLanguage;
    if (load) {
        m_LoadOpt.nLoadCAType = load->nLoadCAType;
        m_LoadOpt.nLoadType = load->nLoadType;
        m_LoadOpt.nLoadOption = load->nLoadOption;
        CopyField(m_LoadOpt.szSubjectDN, load->szSubjectDN, sizeof m_LoadOpt.szSubjectDN);
        CopyField(m_LoadOpt.szSerialNumber, load->szSerialNumber, sizeof m_LoadOpt.szSerialNumber);
        CopyField(m_LoadOpt.szPolicyOIDs, load->szPolicyOIDs, sizeof m_LoadOpt.szPolicyOIDs);
        CopyField(m_LoadOpt.szLogoName, load->szLogoName, sizeof m_LoadOpt.szLogoName);
        m_LoadOpt.nToolTip = load->nToolTip;
        m_LoadOpt.bMemoryCert = load->bMemoryCert;
    }
    if (extra) CopyField(m_ExtraOpt.szLogoData, extra->szLogoData, sizeof m_ExtraOpt.szLogoData);

    // The list's filter is derived from the copied options, not from load, so it is also valid
    // when load is null. It reaches the list only with the next Initalize.
    secureWipe(&m_LoadCertOpt, sizeof m_LoadCertOpt);
    m_LoadCertOpt.nPKITypeMask = m_LoadOpt.nLoadCAType;
    m_LoadCertOpt.nLoadType = m_LoadOpt.nLoadType;
    CopyField(m_LoadCertOpt.szPolicyOIDs, m_LoadOpt.szPolicyOIDs, sizeof m_LoadCertOpt.szPolicyOIDs);
    CopyField(m_LoadCertOpt.szSerialFilter, m_LoadOpt.szSerialNumber, sizeof m_LoadCertOpt.szSerialFilter);
    CopyField(m_LoadCertOpt.szSubjectDNFilter, m_LoadOpt.szSubjectDN, sizeof m_LoadCertOpt.szSubjectDNFilter);
    // nLoadOption is a set of bits. Bit 1 hides expired entries here, bit 2 is read in
    // SetExpiredCert to switch the password box; a value of 3 asks for both.
    m_LoadCertOpt.bHideExpired = (m_LoadOpt.nLoadOption & 1) ? 1 : 0;
    m_LoadCertOpt.bDriveFlag = 1;

    if (load && load->bMemoryCert) {
        // Lengths outside their 4096-byte fields are refused by the list.
        auto len = [](int n) { return n >= 0 && n <= 4096 ? n : 0; };
        // A bad length becomes 0 and is not cut to 4096: 5000 gives 0, so nothing is copied and
        // the record keeps no part of an oversized key.
        m_LoadOpt.nMemCertLen = len(load->nMemCertLen);
        m_LoadOpt.nMemPriKeyLen = len(load->nMemPriKeyLen);
        std::memcpy(m_LoadOpt.szMemCert, load->szMemCert, static_cast<size_t>(m_LoadOpt.nMemCertLen));
        std::memcpy(m_LoadOpt.szMemPriKey, load->szMemPriKey, static_cast<size_t>(m_LoadOpt.nMemPriKeyLen));
    }
    return m_nErrCode;
}

// Call it after SetInitOption, which clears the origin. It may come before or after
// InitSetControl, since both refresh the label.
void SelectCertDialog::SetRequestOrigin(const char* origin) {
    CopyField(m_szOrigin, origin, sizeof m_szOrigin);
    ShowOrigin();
}

void SelectCertDialog::ShowOrigin() {
    const QString origin = QString::fromUtf8(m_szOrigin);
    // Before InitSetControl has found the language file there is no format text, so the label
    // shows the bare origin; InitSetControl calls this again and the full sentence appears.
    const QString format = m_szLangFile[0] ? UIText("DLG_SELCERT_ORIGIN") : QString();
    // Plain text only: the origin comes from a web page.
    ui->label_origin->setTextFormat(Qt::PlainText);
    if (origin.isEmpty())
        ui->label_origin->setText(QString());
    else
        ui->label_origin->setText(format.isEmpty() ? origin : Fill(format, origin));
}

// Needs the options of SetInitOption and has to succeed before anything is loaded, as the loaders
// pass m_pList on unchecked. When SetType fails the handle is kept, and the next call or the
// destructor releases it.
int SelectCertDialog::Initalize() {
    const CertListCalls& list = CertListCalls::Current();
    // A fresh list per selection: the list keeps a filter when the next
    // options leave it empty, so reusing it would carry one selection's
    // filter into the next.
    if (m_pList) {
        list.UnInitalize(m_pList);
        m_pList = nullptr;
    }
    // The list's policy and issuer names follow the window's language: the
    // window is Korean for 1 and English for any other value, the list
    // English for 2 only.
    const int listLanguage = m_InitOpt.nLanguage == 1 ? 1 : 2;
    m_nErrCode = list.Initalize(&m_pList, nullptr, 0, listLanguage, m_InitOpt.szInstallPath);
    if (m_nErrCode != 0) {
        std::printf("Initalize() CLP_Initalize = %d\n", m_nErrCode);
        return m_nErrCode;
    }
    m_nErrCode = list.SetType(m_pList, &m_LoadCertOpt);
    if (m_nErrCode != 0) {
        std::printf("Initalize() CLP_SetType = %d\n", m_nErrCode);
        return m_nErrCode;
    }
    return 0;
}

// ---- captions, buttons and logo ----

void SelectCertDialog::InitSetControl() {
    // Every UIText and MessageText call after this line reads the file named here.
    LangText::FilePath(m_InitOpt.szInstallPath, m_InitOpt.nLanguage, m_szLangFile);
    ui->lineEdit_password->setEchoMode(QLineEdit::Password);
    setWindowTitle(UIText("DLG_SELCERT_CAPITON", 260));
    ui->groupBox->setTitle(UIText("DLG_GROUPBOX_MEDIA"));

    QTableView* table = ui->tableView_certlist;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // clear takes the column count and the headers away with the rows, so both are rebuilt before
    // the model is shown.
    m_model.clear();
    m_model.setColumnCount(4);
    const char* headers[] = {"DLG_CERTLISTCTRL_DN", "DLG_CERTLISTCTRL_ISSUER", "DLG_CERTLISTCTRL_USAGE",
                             "DLG_CERTLISTCTRL_VALIDITYTO"};
    for (int c = 0; c < 4; ++c) m_model.setHorizontalHeaderItem(c, new QStandardItem(UIText(headers[c])));
    table->setModel(&m_model);
    const int widths[] = {95, 92, 92, 75};
    // Widths can be set only once the view has a model with these columns.
    for (int c = 0; c < 4; ++c) table->setColumnWidth(c, widths[c]);
    table->setFont(m_font);

    ui->label_find->setText(UIText("DLG_FINDCERT_TEXT"));
    TextFit::Wrapped(ui->label_find, font());
    ui->pushButton_find->setText(UIText("DLG_BUTTON_FIND"));
    ui->label_pwd->setText(UIText("DLG_STATIC_CERTPASSWORD"));
    ui->pushButton_ok->setText(UIText("DLG_BUTTON_OK"));
    ui->pushButton_cancel->setText(UIText("DLG_BUTTON_CANCEL"));
    ui->pushButton_view->setText(UIText("DLG_BUTTON_VIEW"));
    ui->lineEdit_msg->clear();
    ui->lineEdit_password->setEnabled(true);

    const int language = m_InitOpt.nLanguage;
    // The hard disk and removable buttons start enabled, the other four disabled.
    SetButtonImage(1, 1, language);
    SetButtonImage(1, 2, language);
    SetButtonImage(0, 8, language);
    SetButtonImage(0, 4, language);
    SetButtonImage(0, 16, language);
    SetButtonImage(0, 32, language);
    // Follows the buttons, because the default logo depends on whether pushButton_smcert is
    // enabled.
    SetLogoImage();
    ShowOrigin();
}

// state 0 is disabled, 1 enabled and 2 enabled with the pressed picture. State 2, id 1, language 1
// loads ":/png/image/HDD_P.png"; state 0, id 8, language 2 loads ":/png/image/TOKEN_NE.png". An
// unknown id changes nothing.
void SelectCertDialog::SetButtonImage(int state, int id, int language) {
    const MediaButton* button = nullptr;
    for (const MediaButton& b : kButtons)
        if (b.id == id) button = &b;
    if (!button) return;
    QPushButton* widgets[] = {ui->pushButton_hdd,   ui->pushButton_remove, ui->pushButton_smcert,
                              ui->pushButton_token, ui->pushButton_smcard, ui->pushButton_phone};
    // The position in kButtons picks the widget: id 8 is entry 3, which is pushButton_token.
    QPushButton* widget = widgets[button - kButtons];
    const QString name = QString(":/png/image/") + button->base + (state == 2 ? "_P" : "_N") +
                         (language == 1 ? "" : "E") + ".png";
    QPixmap picture(name);
    // Without a picture the button gets a caption instead, so it can still be told apart; the
    // other branch clears that caption again.
    if (picture.isNull()) {
        widget->setIcon(QIcon());
        widget->setText(UIText(button->fallbackKey));
    } else {
        widget->setText(QString());
        widget->setIcon(QIcon(picture));
        widget->setIconSize(state == 2 ? QSize(52, 62) : QSize(50, 60));
    }
    widget->setEnabled(state == 1 || state == 2);
}

// Tries the caller's picture data for "LOAD_DATA", or else a named resource picture. When the
// chosen source yields no picture, control falls through to the default logo at the end.
void SelectCertDialog::SetLogoImage() {
    if (std::strcmp(m_LoadOpt.szLogoName, "LOAD_DATA") == 0) {
        const int length = static_cast<int>(strnlen(m_ExtraOpt.szLogoData, sizeof m_ExtraOpt.szLogoData - 1));
        if (LoadDataforSetPixmap(m_ExtraOpt.szLogoData, length)) {
            ui->label_logo->show();
            return;
        }
    } else if (m_LoadOpt.szLogoName[0]) {
        // Only the last component names a picture of the resource folder;
        // nothing is read from disk.
        const char* name = std::strrchr(m_LoadOpt.szLogoName, '/');
        // "skin/a.bmp" gives "a.bmp"; a name without a slash is taken whole.
        name = name ? name + 1 : m_LoadOpt.szLogoName;
        char last[260];
        CopyField(last, name, sizeof last);
        QPixmap picture(QString(":/bmp/image/") + QString::fromLocal8Bit(last));
        // A name that ends in a slash leaves last empty and would address the folder itself, so it
        // counts as no picture.
        if (!picture.isNull() && last[0]) {
            ui->label_logo->setPixmap(picture);
            ui->label_logo->show();
            return;
        }
    }
    ui->label_logo->setPixmap(QPixmap(ui->pushButton_smcert->isEnabled() ? ":/bmp/image/RoruvIzidLogo.bmp"
                                                                          : ":/bmp/image/Logo.bmp"));
    ui->label_logo->show();
}

// Decodes Base64 text into a BMP and shows it. False means the label was not changed, and
// SetLogoImage then takes the default logo.
bool SelectCertDialog::LoadDataforSetPixmap(char* base64, int length) {
    void* binding = nullptr;
    if (QX_Initalize(&binding, 0, m_InitOpt.szInstallPath) != 0) {
        char error[1024] = {};
        // A failed start can still leave a binding behind, which has to be finished too.
        if (binding) {
            QX_GetErrInfo2(binding, sizeof error - 1, error);
            QX_Finish(binding);
        }
        return false;
    }
    // Both start zeroed because they are passed to QX_BINSTR_Delete below even when an earlier
    // step failed and never filled them.
    BINSTR text{}, picture{};
    bool shown = false;
    if (base64 && length > 0 && QX_BINSTR_SetData(binding, reinterpret_cast<unsigned char*>(base64), length, &text) == 0 &&
        Base64Decode(binding, &text, &picture) == 0 && picture.length > 0) {
        QImage image;
        // Only the BMP format is accepted. The image holds its own decoded pixels, so the buffers
        // can be released afterwards.
        if (image.loadFromData(picture.data, picture.length, "BMP") && !image.isNull()) {
            ui->label_logo->setPixmap(QPixmap::fromImage(image));
            shown = true;
        }
    }
    QX_BINSTR_Delete(binding, &text);
    QX_BINSTR_Delete(binding, &picture);
    QX_Finish(binding);
    return shown;
}

// ---- list ----

void SelectCertDialog::ClearTable() { m_model.removeRows(0, m_model.rowCount()); }

void SelectCertDialog::SelectFirstRow() {
    if (m_model.rowCount() > 0) ui->tableView_certlist->selectRow(0);
}

// A selected row yields one index per column, all with the same row number, so the first is
// enough. -1 means nothing is selected or no model is set yet.
int SelectCertDialog::SelectedRow() {
    QItemSelectionModel* sel = ui->tableView_certlist->selectionModel();
    if (!sel) return -1;
    const QModelIndexList rows = sel->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Reloads the table from a disk medium; path is the mount path for medium 2 and null for medium 1.
// The old rows and entries go before the list is asked, so a failed load leaves an empty table.
// Having no certificate is reported in the message line, other load failures in a box.
int SelectCertDialog::LoadCertDisk(int medium, char* path) {
    const CertListCalls& list = CertListCalls::Current();
    m_nErrCode = 0;
    ClearTable();
    ReleaseCertInfo();
    int rc = list.SetMediaType(m_pList, medium, path, 0);
    if (rc != 0) return rc;
    rc = list.LoadCertList(m_pList);
    if (rc == 0) {
        const int count = list.GetCertCount(m_pList);
        if (count <= 0) {
            m_nErrCode = kNoCert;
            ui->lineEdit_msg->setText(MessageText("MSG_SELECTCERT_NOCERT"));
            return m_nErrCode;
        }
        // Value-initialised, so an entry the list cannot deliver stays all zero.
        m_pCertInfo = new (std::nothrow) tagCERTINFO[static_cast<size_t>(count)]();
        if (!m_pCertInfo) {
            m_nErrCode = 1000;
            return m_nErrCode;
        }
        m_nCertCount = count;
        tagCERTINFO* one = new (std::nothrow) tagCERTINFO();
        if (!one) {
            m_nErrCode = 1000;
            return m_nErrCode;
        }
        // One unreadable entry does not end the load. Its slot stays empty but is still shown as a
        // row, which keeps row i equal to list index i. The last failure code is returned, so the
        // caller sees an error although the table is filled.
        for (int i = 0; i < count; ++i) {
            // Nothing of the previous entry may show through where the list leaves a field unset.
            secureWipe(one, sizeof *one);
            const int got = list.GetCertInfo(m_pList, i, one);
            if (got == 0)
                CopyCertInfoList(i, one);
            else
                m_nErrCode = got;
        }
        // The scratch record is a full copy of an entry, so it is wiped before its memory is given
        // back.
        secureWipe(one, sizeof *one);
        delete one;
        SetItemTableView();
        SelectFirstRow();
    } else if (rc == kNoCert) {
        ui->lineEdit_msg->setText(MessageText("MSG_SELECTCERT_NOCERT"));
        m_nErrCode = rc;
    } else {
        Box("DLG_SELCERT_CAPITON", MessageText("MSG_SELECTCERT_FAIL"));
        m_nErrCode = rc;
    }
    return m_nErrCode;
}

// Puts a signing pair and an optional second pair into the list and reads the entries back. It
// leaves the table alone: callers clear the rows before and fill them after success. Unlike
// LoadCertDisk it stops at the first entry that cannot be read.
int SelectCertDialog::LoadMemoryCert(char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                                     int kmCertLen, char* kmKey, int kmKeyLen) {
    const CertListCalls& list = CertListCalls::Current();
    m_nErrCode = 0;
    // Medium 6 makes OK compare the typed password with m_szPfxPassword, skips DecryptPriKey and
    // leaves the file paths out of the result.
    m_nMediaType = 6;
    // Also wipes the import password and clears m_bHandedOver, so callers set either of them only
    // after this method has returned.
    ReleaseCertInfo();
    int rc = list.SetMediaType(m_pList, 6, nullptr, 0);
    if (rc == 0)
        rc = list.LoadMemoryCert(m_pList, signCert, signCertLen, signKey, signKeyLen, kmCert, kmCertLen, kmKey,
                                 kmKeyLen);
    if (rc != 0) {
        m_nErrCode = rc;
        return rc;
    }
    const int count = list.GetCertCount(m_pList);
    if (count <= 0) {
        m_nErrCode = kNoCert;
        return m_nErrCode;
    }
    m_pCertInfo = new (std::nothrow) tagCERTINFO[static_cast<size_t>(count)]();
    if (!m_pCertInfo) {
        m_nErrCode = 1000;
        return m_nErrCode;
    }
    m_nCertCount = count;
    for (int i = 0; i < count; ++i) {
        // Read straight into the array, so there is no scratch copy to wipe.
        tagCERTINFO* one = &m_pCertInfo[i];
        rc = list.GetCertInfo(m_pList, i, one);
        if (rc != 0) {
            secureWipe(one, sizeof *one);
            m_nErrCode = rc;
            return rc;
        }
    }
    return m_nErrCode;
}

// Medium 6 shows the pair stored by SetInitOption; any other value starts on the hard disk. If the
// pair cannot be loaded the table stays empty and the password box is left as it is.
void SelectCertDialog::SetInitMediaCert(int medium) {
    if (medium == 6) {
        ClearTable();
        if (LoadMemoryCert(reinterpret_cast<char*>(m_LoadOpt.szMemCert), m_LoadOpt.nMemCertLen,
                           reinterpret_cast<char*>(m_LoadOpt.szMemPriKey), m_LoadOpt.nMemPriKeyLen, nullptr, 0,
                           nullptr, 0) == 0) {
            SetItemTableView();
            SelectFirstRow();
            // The caller's key came decrypted: there is no password to
            // check it against.
            m_bHandedOver = true;
            ui->lineEdit_password->clear();
            ui->lineEdit_password->setEnabled(false);
        }
        return;
    }
    on_pushButton_hdd_clicked();
}

void SelectCertDialog::CopyCertInfoList(int index, tagCERTINFO* info) {
    // The count alone is not enough: the array may be missing after a failed allocation.
    if (!m_pCertInfo || !info || index < 0 || index >= m_nCertCount) return;
    m_pCertInfo[index] = *info;
}

// Appends rows without clearing, so the table must be empty when it is called; otherwise the row
// numbers would no longer match the entries.
void SelectCertDialog::SetItemTableView() {
    for (int i = 0; i < m_nCertCount && m_pCertInfo; ++i) {
        tagCERTINFO& c = m_pCertInfo[i];
        // FromEucKr is given no length, so the four texts are ended here before they are read.
        c.szUID[sizeof c.szUID - 1] = 0;
        c.szIssuerName[sizeof c.szIssuerName - 1] = 0;
        c.szPolicyName[sizeof c.szPolicyName - 1] = 0;
        c.szValidToDate[sizeof c.szValidToDate - 1] = 0;
        QList<QStandardItem*> row;
        // The order follows the headers set in InitSetControl. The model takes ownership of the
        // items.
        for (const char* text : {c.szUID, c.szIssuerName, c.szPolicyName, c.szValidToDate})
            row.append(new QStandardItem(LangText::FromEucKr(text)));
        m_model.appendRow(row);
    }
}

// Validity states 2 and 5 count as expired. With nLoadOption bit 2 the password box is switched
// off for such a row and on again for others; with nToolTip bit 4 a box names the end date. Option
// 2 and tooltip 0, for instance, switch the box silently.
void SelectCertDialog::SetExpiredCert(int row) {
    if (row < 0 || row >= m_nCertCount || !m_pCertInfo) return;
    const tagCERTINFO& c = m_pCertInfo[row];
    const bool expired = c.nValidityState == 2 || c.nValidityState == 5;
    if (!expired) {
        if (m_LoadOpt.nLoadOption & 2) ui->lineEdit_password->setEnabled(true);
        return;
    }
    if (m_LoadOpt.nLoadOption & 2) ui->lineEdit_password->setEnabled(false);
    if (m_LoadOpt.nToolTip & 4) {
        char end[1024];
        CopyField(end, c.szValidToDate, sizeof end);
        Box("DLG_SELCERT_CAPITON", Fill(MessageText("MSG_SELECTCERT_EXIRED"), LangText::FromEucKr(end)));
    }
}

// ---- media ----

void SelectCertDialog::on_pushButton_hdd_clicked() {
    m_nMediaType = 1;
    SetButtonImage(2, 1, m_InitOpt.nLanguage);
    // A removable button that is disabled stays so; state 1 would enable it.
    if (ui->pushButton_remove->isEnabled()) SetButtonImage(1, 2, m_InitOpt.nLanguage);
    if (LoadCertDisk(1, nullptr) == 0) {
        ui->lineEdit_msg->setText(MessageText("MSG_SELECTCERT_SELCERTINPUTPWD"));
        // LoadCertDisk selected row 0 itself, and that sends no clicked signal, so the expiry
        // check is made here by hand.
        SetExpiredCert(0);
    }
}

// The drive dialog borrows m_pList, so it has to be gone before the list is replaced; as a local
// object it ends with this method. Its fields are set before InitSetControl, which reads them, and
// the drives are fetched before it is shown.
void SelectCertDialog::on_pushButton_remove_clicked() {
    RemoveableDialog drives(this);
    drives.m_nLanguage = m_InitOpt.nLanguage;
    CopyField(drives.m_szDir, m_szInstallPath, sizeof drives.m_szDir);
    drives.m_hCertList = m_pList;
    drives.InitSetControl();
    if (drives.GetRemovableDisk() != 0) {
        m_nErrCode = kNoDriveInfo;
        Box("DLG_REMOVABLE_CAPTION", MessageText("MSG_SELECTCERT_REMDRIVE_GETINFOFAIL"));
        return;
    }
    // A cancelled drive dialog leaves the list as it was, and with it the
    // medium its entries came from.
    const int shown = m_nMediaType;
    m_nMediaType = 2;
    if (drives.exec() == QDialog::Accepted) {
        SetButtonImage(1, 1, m_InitOpt.nLanguage);
        SetButtonImage(2, 2, m_InitOpt.nLanguage);
        LoadCertDisk(2, drives.m_szSelectedPath);
    } else {
        m_nMediaType = shown;
        SetButtonImage(1, 1, m_InitOpt.nLanguage);
        SetButtonImage(1, 2, m_InitOpt.nLanguage);
    }
}

// ---- PKCS#12 import ----

void SelectCertDialog::on_pushButton_find_clicked() {
    const QString chosen = ChooseFile(this);
    if (chosen.isEmpty()) return;
    const QByteArray local = chosen.toLocal8Bit();
    // 259 bytes plus the terminator fill path exactly. The limit counts local-encoding bytes and
    // not characters, so a name of Hangul letters reaches it sooner.
    if (local.size() > kMaxPath) {
        // A cut path would name another file.
        Box("MSG_MANAGEUSER_ALERT_TITLE_IMPORT", MessageText("MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT"));
        return;
    }
    char path[260] = {};
    std::memcpy(path, local.constData(), static_cast<size_t>(local.size()));

    PasswordDialog ask(this);
    ask.m_nLanguage = m_InitOpt.nLanguage;
    CopyField(ask.m_szDir, m_szInstallPath, sizeof ask.m_szDir);
    ask.InitSetControl();
    if (ask.exec() != QDialog::Accepted) {
        // The dialog may hold a typed password even when it was cancelled.
        ask.WipePassword();
        return;
    }
    char password[1024];
    CopyField(password, ask.m_szPassword, sizeof password);
    // From here on the local copy is the only one this method works with, and it is wiped at the
    // end.
    ask.WipePassword();

    const int rc = LoadCertPKCS12(path, password);
    if (rc == kWrongPassword)
        Box("DLG_SELCERT_CAPITON", MessageText("MSG_SELECTCERT_PASSWORD_DIFFERENT"));
    else if (rc == -1)
        Box("MSG_MANAGEUSER_ALERT_TITLE_IMPORT", MessageText("MSG_MANAGEUSER_ALERTCANCEL_CERTIMPORT"));
    else if (rc != 0)
        Box("MSG_MANAGEUSER_ALERT_TITLE_IMPORT", MessageText("MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT"));
    else {
        ui->lineEdit_msg->setText(MessageText("MSG_SELECTCERT_SELCERTINPUTPWD"));
        // The password belongs to the listed pair only when this file's
        // pair is what the list now shows.
        if (m_bImported) {
            // Has to follow LoadCertPKCS12, whose reload wipes m_szPfxPassword. OK later checks
            // the typed password against this copy.
            secureWipe(m_szPfxPassword, sizeof m_szPfxPassword);
            CopyField(m_szPfxPassword, password, sizeof m_szPfxPassword);
        }
    }
    secureWipe(password, sizeof password);
}

// Imports a file and, if it holds a signing certificate and key, replaces the shown entries with
// it. A failed import, or a file without that pair, leaves the table and entries alone. The
// missing pair still returns 0, so m_bImported and not the result tells whether the list was
// replaced.
int SelectCertDialog::LoadCertPKCS12(char* path, char* password) {
    const CertListCalls& list = CertListCalls::Current();
    m_nErrCode = 0;
    m_bImported = false;
    // The order is signing certificate, signing key, then the second certificate and key, as
    // LoadMemoryCert takes them. The second pair may be absent.
    char* parts[4] = {};
    int lengths[4] = {};
    const int rc = list.ImportPFX(m_pList, path, password, &parts[0], &lengths[0], &parts[1], &lengths[1], &parts[2],
                                  &lengths[2], &parts[3], &lengths[3]);
    if (rc != 0) {
        m_nErrCode = rc;
    } else if (!parts[0] || !parts[1] || lengths[0] < 1 || lengths[1] < 1) {
        Box("DLG_SELCERT_CAPITON", MessageText("MSG_SELECTCERT_NOCERT_SIGN"));
    } else {
        ClearTable();
        ReleaseCertInfo();
        const int loaded = LoadMemoryCert(parts[0], lengths[0], parts[1], lengths[1], parts[2], lengths[2], parts[3],
                                          lengths[3]);
        if (loaded != 0) {
            Box("DLG_SELCERT_CAPITON",
                MessageText(loaded == kNoCert ? "MSG_SELECTCERT_NOCERT" : "MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT"));
        } else {
            SetItemTableView();
            SelectFirstRow();
            m_bImported = true;
        }
    }
    // The buffers were allocated by the list and go back through its MemFree on each path, after
    // LoadMemoryCert has finished with them.
    for (char*& p : parts) {
        void* v = p;
        if (v) list.MemFree(m_pList, &v);
        p = nullptr;
    }
    return m_nErrCode;
}

// ---- table, view, OK and cancel ----

void SelectCertDialog::on_tableView_certlist_clicked(const QModelIndex&) {
    const int row = SelectedRow();
    if (row < 0) {
        Box("DLG_SELCERT_CAPITON", MessageText("MSG_SELECTCERT_NOTSELECTCERT"));
        return;
    }
    SetExpiredCert(row);
}

namespace {
// Null means the built-in certificate window, CertViewMainDialog::Open.
SelectCertDialog::ViewerOpener g_viewer = nullptr;
}

void SelectCertDialog::SetViewerOpener(ViewerOpener opener) { g_viewer = opener; }

void SelectCertDialog::on_pushButton_view_clicked() {
    const int row = SelectedRow();
    // The viewer gets a pointer into m_pCertInfo, which is valid only until the next reload, so
    // the row is checked against the current entries.
    if (row < 0 || row >= m_nCertCount || !m_pCertInfo) {
        Box("DLG_SELCERT_CAPITON", MessageText("MSG_SELECTCERT_NOTSELECTCERT"));
        return;
    }
    (g_viewer ? g_viewer : &CertViewMainDialog::Open)(this, &m_pCertInfo[row], m_szLangFile, m_pList);
}

// A double click opens the certificate and does not confirm it, unlike in the drive dialog.
void SelectCertDialog::on_tableView_certlist_doubleClicked(const QModelIndex&) { on_pushButton_view_clicked(); }

// Checks the password, then the row, and collects the first objection in refusal so that the wipe
// and the message stand in one place. The dialog closes only after SetSelectCertInfo has built the
// result; on failure it stays open for another try.
void SelectCertDialog::on_pushButton_ok_clicked() {
    char password[1024];
    std::memset(password, 0, sizeof password);
    const char* refusal = nullptr;
    // A certificate handed over in memory came with its key decrypted: OK
    // alone confirms it (the password box is off).
    if (!m_bHandedOver) {
        const QString typed = ui->lineEdit_password->text();
        QByteArray local = typed.toLocal8Bit();
        if (typed.isEmpty()) {
            refusal = "MSG_SELECTCERT_INPUTPASSWORD";
        } else if (local.size() > static_cast<int>(sizeof password) - 1) {
            refusal = "MSG_SELECTCERT_PASSWORD_MAX";
        } else {
            // The buffer was zeroed and at most 1023 bytes are let in, so the text stays
            // terminated.
            std::memcpy(password, local.constData(), static_cast<size_t>(local.size()));
            // An imported key is already decrypted, so the list cannot test the password here; it
            // is compared with the one that opened the file.
            if (m_nMediaType == 6 && std::strcmp(password, m_szPfxPassword) != 0)
                refusal = "MSG_SELECTCERT_PASSWORD_DIFFERENT";
        }
        // local is a second copy of the password and is wiped whether or not it was accepted.
        secureWipe(local.data(), static_cast<size_t>(local.size()));
    }
    int row = -1;
    // The row is looked up only when the password passed, so a password message takes precedence.
    if (!refusal && (row = SelectedRow()) < 0) refusal = "MSG_SELECTCERT_NOTSELECTCERT";
    if (refusal) {
        secureWipe(password, sizeof password);
        Box("DLG_SELCERT_CAPITON", MessageText(refusal));
        return;
    }
    const int rc = SetSelectCertInfo(row, password);
    secureWipe(password, sizeof password);
    // SetSelectCertInfo has already shown the message, if there is one for the code.
    if (rc != 0) return;
    ui->lineEdit_password->clear();
    m_nResult = 1;
    accept();
}

namespace {

// Decrypted material fits the result record's fields whole, or not at all:
// a cut key or random would be handed on as if it were whole.
bool Fits(int length, size_t field) { return length >= 0 && static_cast<size_t>(length) <= field; }

void CopyBytes(unsigned char* dst, int* dstLen, size_t size, const unsigned char* src, int srcLen) {
    // Leaves dst and *dstLen untouched when the source is empty or too long. Callers zero the
    // length first, so that 0 afterwards means nothing was copied.
    if (srcLen <= 0 || !Fits(srcLen, size)) return;
    std::memcpy(dst, src, static_cast<size_t>(srcLen));
    *dstLen = srcLen;
}

// MemFree takes the address of a void pointer, hence the copy. The caller's pointer is cleared, so
// a second call does nothing.
void Release(const CertKeyCalls& keys, void* list, char*& buffer) {
    void* v = buffer;
    if (v) keys.MemFree(list, &v);
    buffer = nullptr;
}

// EUC-KR text as UTF-8 of at most size - 1 bytes, cut before a character
// that would not fit whole.
void CopyUtf8(char* dst, const char* src, size_t size) {
    std::memset(dst, 0, size);
    QByteArray text = LangText::FromEucKr(src).toUtf8();
    int n = text.size();
    // Steps back over continuation bytes (10xxxxxx) to the start of a character. Two Hangul
    // letters take 6 bytes; with size 5, n starts at 4, byte 4 is a continuation, byte 3 starts
    // the second letter, so 3 bytes and one whole letter are copied.
    if (static_cast<size_t>(n) > size - 1) {
        n = static_cast<int>(size - 1);
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, text.constData(), static_cast<size_t>(n));
}

}  // namespace

// Builds m_SelCertInfo for one entry: decrypt the keys into the entry (disk media only), check
// that they fit, fetch the random, copy the entry. Each stage runs only while m_nErrCode is 0. box
// holds the text key of the message; a code without one is returned silently.
int SelectCertDialog::SetSelectCertInfo(int index, char* password) {
    m_nErrCode = 0;
    if (!m_pCertInfo || index < 0 || index >= m_nCertCount || !password) {
        m_nErrCode = kArgument;
        return m_nErrCode;
    }
    const CertKeyCalls& keys = CertKeyCalls::Current();
    tagCERTINFO& entry = m_pCertInfo[index];
    // For other media the entry's keys are used as they were loaded.
    const bool disk = m_nMediaType == 1 || m_nMediaType == 2;
    char* signKey = nullptr;
    char* kmKey = nullptr;
    char* random = nullptr;
    int signKeyLen = 0, kmKeyLen = 0, randomLen = 0;
    const char* box = nullptr;

    if (disk) {
        // index is the table row, which the list accepts as its own because the entries were read
        // in list order.
        const int rc = keys.DecryptPriKey(m_pList, index, password, &signKey, &signKeyLen, &kmKey, &kmKeyLen);
        if (rc == 0 && signKey && signKeyLen > 0) {
            secureWipe(entry.bySignPriKey, sizeof entry.bySignPriKey);
            secureWipe(entry.byKmPriKey, sizeof entry.byKmPriKey);
            // CopyBytes keeps the old length when it refuses a key, so a length from an earlier
            // attempt must not remain.
            entry.nSignPriKeyLen = entry.nKmPriKeyLen = 0;
            CopyBytes(entry.bySignPriKey, &entry.nSignPriKeyLen, sizeof entry.bySignPriKey,
                      reinterpret_cast<unsigned char*>(signKey), signKeyLen);
            if (kmKey && kmKeyLen > 0)
                CopyBytes(entry.byKmPriKey, &entry.nKmPriKeyLen, sizeof entry.byKmPriKey,
                          reinterpret_cast<unsigned char*>(kmKey), kmKeyLen);
        } else if (rc == 0) {
            // The password was accepted but no signing key came back; without one the selection is
            // useless, so it counts as a failure.
            m_nErrCode = kNoSignKey;
            box = "DLG_CERTPASSWORD_WRONG_PKCS11";
        } else {
            m_nErrCode = rc;
            box = rc == kWrongPassword ? "MSG_SELECTCERT_PASSWORD_DIFFERENT_KOR"
                  : rc == kKeyUnreadable ? "MSG_SELECTCERT_GETPRIKEY"
                                         : nullptr;
        }
    }
    // Keys that do not fit the result record whole are not handed on.
    if (m_nErrCode == 0 &&
        ((disk && entry.nSignPriKeyLen != signKeyLen) || (disk && kmKey && kmKeyLen > 0 && entry.nKmPriKeyLen != kmKeyLen) ||
         !Fits(entry.nSignPriKeyLen, sizeof m_SelCertInfo.szSignPriKey) ||
         !Fits(entry.nKmPriKeyLen, sizeof m_SelCertInfo.szKmPriKey))) {
        // For disk keys a length that differs from the decrypted one shows that CopyBytes refused
        // the key. The check against the result's own fields also covers keys loaded from memory.
        m_nErrCode = kKeyUnreadable;
        box = "MSG_SELECTCERT_GETPRIKEY";
    }
    if (m_nErrCode == 0) {
        // The list has no random for a handed-over key beyond its entry's.
        int rc = m_bHandedOver ? 0 : keys.GetPriKeyRandom(m_pList, index, password, &random, &randomLen);
        // A key without a random (as GPKI keys are) is confirmed with an
        // empty one; only a random that cannot be read stops the selection.
        if (rc == kNoRandom) rc = 0;
        if (rc == 0 && random && randomLen > 0 && !Fits(randomLen, sizeof m_SelCertInfo.szVIDRandom)) {
            m_nErrCode = kKeyUnreadable;
            box = "MSG_SELECTCERT_GETPRIKEY";
        } else if (rc == 0) {
            // Wipes and refills the whole result, so the fetched random has to be stored after it
            // and replaces the entry's own.
            CopySelectCertInfo(index, password);
            if (random && randomLen > 0) {
                // A shorter random must not keep the tail of the one copied from the entry.
                secureWipe(m_SelCertInfo.szVIDRandom, sizeof m_SelCertInfo.szVIDRandom);
                std::memcpy(m_SelCertInfo.szVIDRandom, random, static_cast<size_t>(randomLen));
                m_SelCertInfo.nVIDRandomLen = randomLen;
            }
        } else {
            // A wrong password gets a message here only for disk media.
            m_nErrCode = rc;
            box = (rc == kWrongPassword && disk) ? "MSG_SELECTCERT_PASSWORD_DIFFERENT"
                  : rc == kKeyUnreadable          ? "DLG_CERTPASSWORD_WRONG_PKCS11"
                                                  : nullptr;
        }
    }
    // Limited to disk media because their keys can be decrypted again on the next try; for medium
    // 6 the entry's copy is what a retry would use.
    if (m_nErrCode != 0 && disk) {
        // Nothing decrypted outlives a failed attempt.
        secureWipe(entry.bySignPriKey, sizeof entry.bySignPriKey);
        secureWipe(entry.byKmPriKey, sizeof entry.byKmPriKey);
        entry.nSignPriKeyLen = entry.nKmPriKeyLen = 0;
    }
    // The list's decrypted buffers go back on success and failure alike, before a message is
    // shown.
    Release(keys, m_pList, signKey);
    Release(keys, m_pList, kmKey);
    Release(keys, m_pList, random);
    if (box) Box("DLG_SELCERT_CAPITON", MessageText(box));
    return m_nErrCode;
}

void SelectCertDialog::CopySelectCertInfo(int index, char* password) {
    (void)password;
    // Sets the lengths to 0 as well, so a field that CopyBytes refuses reads as empty.
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    if (!m_pCertInfo || index < 0 || index >= m_nCertCount) return;
    const tagCERTINFO& e = m_pCertInfo[index];
    tagSELCERTINFO& s = m_SelCertInfo;
    s.nMediaType = m_nMediaType;
    CopyBytes(s.szSignCert, &s.nSignCertLen, sizeof s.szSignCert, e.bySignCert, e.nSignCertLen);
    CopyBytes(s.szSignPriKey, &s.nSignPriKeyLen, sizeof s.szSignPriKey, e.bySignPriKey, e.nSignPriKeyLen);
    CopyBytes(s.szKmCert, &s.nKmCertLen, sizeof s.szKmCert, e.byKmCert, e.nKmCertLen);
    CopyBytes(s.szKmPriKey, &s.nKmPriKeyLen, sizeof s.szKmPriKey, e.byKmPriKey, e.nKmPriKeyLen);
    CopyBytes(s.szVIDRandom, &s.nVIDRandomLen, sizeof s.szVIDRandom, e.byRandom, e.nRandomLen);
    // Entries from memory have no files behind them, so their paths stay empty.
    if (m_nMediaType == 1 || m_nMediaType == 2) {
        CopyField(s.szSignCertPath, e.szSignCertPath, sizeof s.szSignCertPath);
        // A key path is passed on only together with its certificate path.
        if (s.szSignCertPath[0]) CopyField(s.szSignPriKeyPath, e.szSignPriKeyPath, sizeof s.szSignPriKeyPath);
        CopyField(s.szKmCertPath, e.szKmCertPath, sizeof s.szKmCertPath);
        CopyField(s.szKmPriKeyPath, e.szKmPriKeyPath, sizeof s.szKmPriKeyPath);
    }
    CopyField(s.szSubjectDN, e.szSubjectDN, sizeof s.szSubjectDN);
    CopyField(s.szSubjectCN, e.szUID, sizeof s.szSubjectCN);
    CopyField(s.szIssuerDN, e.szIssuerDN, sizeof s.szIssuerDN);
    CopyField(s.szIssuerCN, e.szIssuerCN, sizeof s.szIssuerCN);
    CopyField(s.szPolicyOID, e.szCertPolicy, sizeof s.szPolicyOID);
    CopyField(s.szSerialNumber, e.szSerialNumber, sizeof s.szSerialNumber);
    CopyField(s.szValidFrom, e.szValidFromDate, sizeof s.szValidFrom);
    CopyField(s.szValidTo, e.szValidToDate, sizeof s.szValidTo);
}

// Gives the caller a copy of the result, decrypted keys included, which the caller then has to
// wipe. Before a successful OK the result is empty. The subject DN and the policy are turned from
// EUC-KR into UTF-8; the other texts are copied byte for byte.
void SelectCertDialog::GetSelectCertinfo(tagSELCERTINFO* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    const tagSELCERTINFO& s = m_SelCertInfo;
    out->nMediaType = s.nMediaType;
    CopyBytes(out->szSignCert, &out->nSignCertLen, sizeof out->szSignCert, s.szSignCert, s.nSignCertLen);
    CopyBytes(out->szSignPriKey, &out->nSignPriKeyLen, sizeof out->szSignPriKey, s.szSignPriKey, s.nSignPriKeyLen);
    CopyBytes(out->szKmCert, &out->nKmCertLen, sizeof out->szKmCert, s.szKmCert, s.nKmCertLen);
    CopyBytes(out->szKmPriKey, &out->nKmPriKeyLen, sizeof out->szKmPriKey, s.szKmPriKey, s.nKmPriKeyLen);
    CopyBytes(out->szVIDRandom, &out->nVIDRandomLen, sizeof out->szVIDRandom, s.szVIDRandom, s.nVIDRandomLen);
    if (s.nMediaType == 1 || s.nMediaType == 2) {
        CopyField(out->szSignCertPath, s.szSignCertPath, sizeof out->szSignCertPath);
        if (out->szSignCertPath[0])
            CopyField(out->szSignPriKeyPath, s.szSignPriKeyPath, sizeof out->szSignPriKeyPath);
        CopyField(out->szKmCertPath, s.szKmCertPath, sizeof out->szKmCertPath);
        CopyField(out->szKmPriKeyPath, s.szKmPriKeyPath, sizeof out->szKmPriKeyPath);
    }
    char text[sizeof s.szSubjectDN];
    // The copy guarantees a terminator before the conversion reads the text.
    CopyField(text, s.szSubjectDN, sizeof text);
    CopyUtf8(out->szSubjectDN, text, sizeof out->szSubjectDN);
    char policy[sizeof s.szPolicyOID];
    CopyField(policy, s.szPolicyOID, sizeof policy);
    CopyUtf8(out->szPolicyOID, policy, sizeof out->szPolicyOID);
    CopyField(out->szSubjectCN, s.szSubjectCN, sizeof out->szSubjectCN);
    CopyField(out->szIssuerDN, s.szIssuerDN, sizeof out->szIssuerDN);
    CopyField(out->szIssuerCN, s.szIssuerCN, sizeof out->szIssuerCN);
    CopyField(out->szSerialNumber, s.szSerialNumber, sizeof out->szSerialNumber);
    CopyField(out->szValidFrom, s.szValidFrom, sizeof out->szValidFrom);
    CopyField(out->szValidTo, s.szValidTo, sizeof out->szValidTo);
}

// Removes keys, randoms and passwords but keeps the certificates, so the table stays usable.
// Memory entries cannot be confirmed with their keys again until they are reloaded from the
// caller's options.
void SelectCertDialog::WipeSecrets() {
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    for (int i = 0; m_pCertInfo && i < m_nCertCount; ++i) {
        tagCERTINFO& e = m_pCertInfo[i];
        secureWipe(e.bySignPriKey, sizeof e.bySignPriKey);
        secureWipe(e.byKmPriKey, sizeof e.byKmPriKey);
        secureWipe(e.byRandom, sizeof e.byRandom);
        secureWipe(e.szPassword, sizeof e.szPassword);
        // Zero lengths keep later copies from taking the wiped bytes for a key.
        e.nSignPriKeyLen = e.nKmPriKeyLen = e.nRandomLen = 0;
    }
    secureWipe(m_szPfxPassword, sizeof m_szPfxPassword);
    secureWipe(m_LoadOpt.szMemPriKey, sizeof m_LoadOpt.szMemPriKey);
    m_LoadOpt.nMemPriKeyLen = 0;
    if (ui) ui->lineEdit_password->clear();
}

void SelectCertDialog::on_pushButton_cancel_clicked() {
    ui->lineEdit_password->clear();
    // Tells a cancelled dialog (0) from one that was never answered (-1).
    m_nResult = 0;
    reject();
}

// The base handler is not called, so Escape also clears the password box and sets m_nResult
// through the cancel slot.
void SelectCertDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        on_pushButton_cancel_clicked();
    else if (event->key() == Qt::Key_Return)
        on_pushButton_ok_clicked();
}
