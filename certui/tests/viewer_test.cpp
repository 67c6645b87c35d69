// The certificate viewer on the offscreen platform: key-usage captions of
// certificates made by `openssl x509 -extfile`, read through the list's
// memory medium; the status text and picture per validity state; the whole
// public key on the detail page; the verification outcome with a stand-in
// list (an expired entry never turns valid; a good check's text; the
// failure's cross, its error box and the box's cut) and
// through the real list against a pinned root that python3's http.server
// publishes on 127.0.0.1, each verdict checked with openssl verify; the
// status of a certificate with fixed dates under the list's clock.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextCodec>
#include <QTextEdit>
#include <cstring>

#include "CertListCalls.h"
#include "CertStoreEnv.h"
#include "CertViewMainDialog.h"
#include "HttpDirectory.h"
#include "OpensslCa.h"
#include "WindowFixture.h"

using namespace winfx;

namespace {

// Drives the certificate viewer dialog as a user would and compares its labels, pictures, rows and
// message boxes with the Korean language file and the image resources. Most tests fill one
// certificate entry, either by hand or by passing an openssl-made certificate through the list
// library, and open a dialog whose two pages point at that entry. Verification tests then click
// the button and look at the entry again, because the dialog writes the new state into it. The
// call table and the clock are process-wide, so the fixtures that replace them put them back in
// TearDown.
std::string Kor(const char* section, const char* key) {
    // Function-local static, so the language file is parsed on the first call and reused for the
    // rest of the run.
    static auto lang = ReadLanguage(std::string(QX_CERTUI_DIR) + "/lang/KOR.ini");
    return lang[section][key];
}

// An RSA certificate with the given keyUsage, made by openssl, and its key
// as PKCS#8 DER.
bool MakeCertificate(const qxtest::TempDir& dir, const std::string& usage, std::vector<uint8_t>* cert,
                     std::vector<uint8_t>* key) {
    // The usage goes into the extension file as openssl spells it, for example
    // "digitalSignature,nonRepudiation". The file names are fixed, so a second call with the same
    // folder overwrites the first certificate.
    const std::string ext = dir.file("ext.cnf");
    qxtest::writeFile(ext, "keyUsage=critical," + usage + "\ncertificatePolicies=1.2.410.200004.5.2.1.2\n"
                                "crlDistributionPoints=URI:http://127.0.0.1/ca.crl\n"
                                "authorityInfoAccess=caIssuers;URI:http://127.0.0.1/ca.der\n"
                                "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n"
                                "subjectAltName=DNS:viewer.test\n");
    const std::string k = dir.file("k.pem"), c = dir.file("c.der"), csr = dir.file("r.csr"), kd = dir.file("k.der");
    if (qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + qxtest::shq(k)) != 0) return false;
    if (qxtest::openssl("req -new -key " + qxtest::shq(k) + " -subj /C=KR/O=yessign/CN=Viewer -out " + qxtest::shq(csr)) != 0)
        return false;
    // Signing the request with its own key makes the certificate self-signed. The extensions have
    // to be passed here through -extfile, since the request itself carries none.
    if (qxtest::openssl("x509 -req -in " + qxtest::shq(csr) + " -signkey " + qxtest::shq(k) + " -days 30 -extfile " +
                        qxtest::shq(ext) + " -outform DER -out " + qxtest::shq(c)) != 0)
        return false;
    if (qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(k) + " -outform DER -out " + qxtest::shq(kd)) != 0)
        return false;
    *cert = qxtest::readFile(c);
    *key = qxtest::readFile(kd);
    // An empty output counts as a failure even when openssl returned 0, so callers don't hand zero
    // bytes to the list.
    return !cert->empty() && !key->empty();
}

class Viewer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        App();
        // Process-wide setting: Qt's local 8-bit conversions then use UTF-8 whatever locale the
        // machine runs under.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }
    // The parentheses in new tagCERTINFO() value-initialise the record. Tests that skip FromList
    // depend on this: they set just nValidityState and open the viewer on an otherwise blank
    // entry.
    void SetUp() override {
        entry.reset(new tagCERTINFO());
        // The viewer reads the language file of the install folder, while Kor reads the one in the
        // source tree. The expected texts match as long as both files have the same wording.
        lang = install.dir.file("KOR.ini");
        qxtest::writeFile(install.dir.file("RIVAV_LOG.ini"), "[KV_Info]\nPATH=" + install.dir.file("list.log") + "\n");
    }
    // The entry the list makes of a certificate handed over in memory.
    bool FromList(const std::vector<uint8_t>& cert, const std::vector<uint8_t>& key) {
        // Runs a complete, short-lived list: initialise, set the type, choose medium 6, load the
        // certificate and key from memory, then copy entry 0 into the fixture. Each step runs only
        // while rc is still 0, so rc ends up holding the first error.
        const CertListCalls& l = CertListCalls::Current();
        void* list = nullptr;
        int rc = l.Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str()));
        tagLOADCERTOPT opt{};
        opt.nPKITypeMask = 15;
        if (rc == 0) rc = l.SetType(list, &opt);
        if (rc == 0) rc = l.SetMediaType(list, 6, nullptr, 0);
        // LoadMemoryCert takes non-const pointers, so it gets copies and the caller's vectors stay
        // untouched.
        std::vector<uint8_t> c = cert, k = key;
        if (rc == 0)
            rc = l.LoadMemoryCert(list, reinterpret_cast<char*>(c.data()), static_cast<int>(c.size()),
                                  reinterpret_cast<char*>(k.data()), static_cast<int>(k.size()), nullptr, 0, nullptr, 0);
        // Loading can return 0 without giving exactly one entry. Turning that into -1 stops
        // GetCertInfo from being asked for an entry that may not be there.
        if (rc == 0 && l.GetCertCount(list) != 1) rc = -1;
        if (rc == 0) rc = l.GetCertInfo(list, 0, entry.get());
        // Adds the list's own log, which SetUp directed into the install folder, because the
        // return code alone says little. A log that was not written just leaves the text empty.
        if (rc != 0) {
            std::string log;
            qxtest::runCommand("cat " + qxtest::shq(install.dir.file("list.log")) + " 2>/dev/null", &log);
            ADD_FAILURE() << "the list's memory medium: " << rc << " " << log;
        }
        const bool ok = rc == 0;
        // Tests the handle and not rc, so a list that failed in a later step is released too. The
        // entry belongs to the fixture and is still used after the list is gone.
        if (list) l.UnInitalize(list);
        return ok;
    }
    // Both pages get the same entry pointer, and the fixture keeps ownership, so a state that
    // verification changes can be read from entry afterwards. The members are filled in before
    // InitSetControl and show. The returned dialog has to be destroyed before the fixture, which
    // holds for a local variable in a test body.
    std::unique_ptr<CertViewMainDialog> Open(void* list = nullptr) {
        std::unique_ptr<CertViewMainDialog> v(new CertViewMainDialog);
        v->m_pList = list ? list : &listToken;
        std::snprintf(v->m_szLangFile, sizeof v->m_szLangFile, "%s", lang.c_str());
        v->m_NormalForm.m_pCertInfo = entry.get();
        v->m_DetailForm.m_pCertInfo = entry.get();
        v->InitSetControl();
        v->show();
        return v;
    }
    // QImage's comparison also looks at the pixel format. Picture and Shown both convert to RGB32,
    // so a bitmap and the label's pixmap differ only when their pixels do.
    static QImage Picture(const char* resource) { return QImage(resource).convertToFormat(QImage::Format_RGB32); }
    static QImage Shown(CertViewMainDialog& v) {
        return v.m_NormalForm.findChild<QLabel*>("label_certimage")->pixmap(Qt::ReturnByValue).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    static std::string Status(CertViewMainDialog& v) {
        return v.m_NormalForm.findChild<QLabel*>("label_status")->text().toStdString();
    }

    Install install;
    std::string lang;
    std::unique_ptr<tagCERTINFO> entry;
    // Its address serves as a non-null list handle for tests that need no real list. It must not
    // reach a real list call; StandInVerify can take it because it ignores its first argument.
    int listToken = 0;
    // Tests count the entries here to tell whether a message box was raised, and read the title
    // and text of the latest one through last().
    Boxes boxes;
    qxtest::TempDir scratch;
};

// ---- key usages ----

struct UsageCase {
    const char* name;
    const char* usage;
    // Keys of the language file's UserInterface section, in the order in which the rows must
    // appear.
    std::vector<const char*> captions;
};
// googletest finds this overload through the type's namespace and prints the case name on failure,
// in place of the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
class ViewerUsages : public Viewer, public ::testing::WithParamInterface<UsageCase> {};

// The usages go the whole way: openssl encodes them, the list decodes them into the entry, and the
// page turns them into rows. Comparing whole vectors means that a missing, extra or swapped row
// fails the test.
TEST_P(ViewerUsages, CaptionsInOrder) {
    std::vector<uint8_t> cert, key;
    ASSERT_TRUE(MakeCertificate(scratch, GetParam().usage, &cert, &key));
    ASSERT_TRUE(FromList(cert, key));
    auto v = Open();
    QAbstractItemModel* m = v->m_NormalForm.findChild<QListView*>("listView")->model();
    ASSERT_NE(m, nullptr);
    std::vector<std::string> got, want;
    for (int r = 0; r < m->rowCount(); ++r) got.push_back(m->index(r, 0).data().toString().toStdString());
    for (const char* k : GetParam().captions) want.push_back(Kor("UserInterface", k));
    EXPECT_EQ(got, want) << entry->szKeyUsage;
}

// In the second case decipherOnly is bit 8 of the keyUsage bit string, so the value runs into a
// second byte. The first case needs bits 0 and 1 and fits into one.
INSTANTIATE_TEST_SUITE_P(
    Usages, ViewerUsages,
    ::testing::Values(
        UsageCase{"SignNonRepudiation",
                  "digitalSignature,nonRepudiation",
                  {"DLG_CERVIEWNORAL_KEYUSAGE_DIGITALSIGN", "DLG_CERVIEWNORAL_KEYUSAGE_NONREPUDIATION"}},
        UsageCase{"AgreementBothOnly",
                  "keyAgreement,encipherOnly,decipherOnly",
                  {"DLG_CERVIEWNORAL_KEYUSAGE_KEYAGREEMENT", "DLG_CERVIEWNORAL_KEYUSAGE_ENCIPHERONLY",
                   "DLG_CERVIEWNORAL_KEYUSAGE_DECIPHERONLY"}}),
    [](const ::testing::TestParamInfo<UsageCase>& i) { return std::string(i.param.name); });

// ---- status ----

struct StateCase {
    int state;
    const char* key;
    const char* picture;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << "state " << c.state; }
class ViewerStates : public Viewer, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ViewerStates, TextAndPicture) {
    // The state is put straight into the blank entry before the dialog opens, so this checks the
    // mapping from state to text and picture without openssl or the list.
    entry->nValidityState = GetParam().state;
    auto v = Open();
    EXPECT_EQ(Status(*v), Kor("UserInterface", GetParam().key));
    EXPECT_EQ(Shown(*v), Picture(GetParam().picture));
}

// States s and s + 3 look the same: 1 and 4 both show the renewal text and picture, 2 and 5 both
// the expired ones. A new state would need a row in each group.
INSTANTIATE_TEST_SUITE_P(
    States, ViewerStates,
    ::testing::Values(StateCase{0, "DLG_CERVIEWNORAL_CERTVALID", ":/bmp/image/Cert_Valid.bmp"},
                      StateCase{3, "DLG_CERVIEWNORAL_CERTVALID", ":/bmp/image/Cert_Valid.bmp"},
                      StateCase{1, "DLG_CERVIEWNORAL_CERTRENEWAL", ":/bmp/image/Cert_Renewal.bmp"},
                      StateCase{4, "DLG_CERVIEWNORAL_CERTRENEWAL", ":/bmp/image/Cert_Renewal.bmp"},
                      StateCase{2, "DLG_CERVIEWNORAL_CERTEXPIRED", ":/bmp/image/Cert_Invalid.bmp"},
                      StateCase{5, "DLG_CERVIEWNORAL_CERTEXPIRED", ":/bmp/image/Cert_Invalid.bmp"}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return "State" + std::to_string(i.param.state); });

// ---- detail page ----

TEST_F(Viewer, RowSevenShowsTheWholePublicKey) {
    std::vector<uint8_t> cert, key;
    ASSERT_TRUE(MakeCertificate(scratch, "digitalSignature", &cert, &key));
    ASSERT_TRUE(FromList(cert, key));
    // Makes sure the key text is long, since a short one would say little about whether the page
    // shows it uncut.
    ASSERT_GT(std::strlen(entry->szPublicKey), 300u);
    auto v = Open();
    QTableView* table = v->m_DetailForm.findChild<QTableView*>("tableView_certinfolist");
    QTextEdit* text = v->m_DetailForm.findChild<QTextEdit*>("textEdit_certinfo");
    // Rows 6, 7 and 15 are read below through item(), whose result is dereferenced at once, so a
    // wrong row count has to stop the test here.
    ASSERT_EQ(v->m_DetailForm.m_model.rowCount(), 16);
    const std::string cell = v->m_DetailForm.m_model.item(7, 1)->text().toStdString();
    // The table cell holds just the algorithm and the length, joined by a space. The full key
    // appears in the text box once the row is selected.
    EXPECT_EQ(cell, std::string(entry->szPublicKeyAlgorithm) + " " + entry->szPublicKeyLength);
    table->selectRow(7);
    EXPECT_EQ(text->toPlainText().toStdString(), entry->szPublicKey);
    // Row 6 stands for an ordinary row, whose text box repeats the cell. Selecting it after row 7
    // also shows that the long key text is replaced.
    table->selectRow(6);
    EXPECT_EQ(text->toPlainText().toStdString(), v->m_DetailForm.m_model.item(6, 1)->text().toStdString());
    // Memory medium: the location row names it.
    EXPECT_EQ(v->m_DetailForm.m_model.item(15, 1)->text().toStdString(),
              Kor("UserInterface", "DLG_BUTTONMEDIA_MEMORY"));
}

// ---- verification through a stand-in list ----

int g_verifyCode = 0;
// The call table holds plain function pointers, which can't capture anything, so tests pass the
// wanted code and text to StandInVerify through these globals. They keep their values between
// tests; each test must set what it relies on.
std::string g_verifyText;
// Follows the contract the dialog expects of VerifyCert: zero for success, and a message written
// into the caller's buffer. snprintf cuts the text to size and terminates it.
int StandInVerify(void*, char*, int, int size, char* message) {
    std::snprintf(message, static_cast<size_t>(size), "%s", g_verifyText.c_str());
    return g_verifyCode;
}

class ViewerVerify : public Viewer {
protected:
    void SetUp() override {
        Viewer::SetUp();
        // Copies the current table first and then replaces one entry, so FromList and the other
        // calls still reach the functions that were there before.
        calls = CertListCalls::Current();
        calls.VerifyCert = &StandInVerify;
        CertListCalls::SetCurrent(&calls);
    }
    // The installed pointer refers to the fixture's own calls member, so it has to be withdrawn
    // before the fixture is destroyed.
    void TearDown() override { CertListCalls::SetCurrent(nullptr); }
    void Verify(CertViewMainDialog& v) {
        // The click goes through the dialog's own handler, which has finished when mouseClick
        // returns; tests can read the outcome on the next line.
        QTest::mouseClick(v.findChild<QPushButton*>("pushButton_verify"), Qt::LeftButton);
    }
    CertListCalls calls;
};

struct AfterCase {
    int before, after;
};
void PrintTo(const AfterCase& c, std::ostream* os) { *os << c.before << "->" << c.after; }
class ViewerVerified : public ViewerVerify, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(ViewerVerified, StateAfterSuccess) {
    g_verifyCode = 0;
    entry->nValidityState = GetParam().before;
    auto v = Open();
    Verify(*v);
    EXPECT_EQ(v->m_nErrCode, 0);
    EXPECT_EQ(entry->nValidityState, GetParam().after);
    // 2 and 5 are the expired states. From 4 the entry goes to 3, expired is false, and the valid
    // picture with the success text is wanted; from 5 it stays 5 and keeps the cross and the
    // expired text, although the check itself succeeded.
    const bool expired = GetParam().after == 2 || GetParam().after == 5;
    EXPECT_EQ(Shown(*v), Picture(expired ? ":/bmp/image/Cert_Invalid.bmp" : ":/bmp/image/Cert_Valid.bmp"));
    // The dates' text gives way to the good check's, except for an expired
    // certificate.
    EXPECT_EQ(Status(*v), expired ? Kor("UserInterface", "DLG_CERVIEWNORAL_CERTEXPIRED")
                                  : Kor("Message", "MSG_CERTVERIFY_SUCESS"));
    EXPECT_EQ(boxes.size(), 0u);
}

// An expired entry stays expired; the others become valid in their mode.
INSTANTIATE_TEST_SUITE_P(States, ViewerVerified,
                         ::testing::Values(AfterCase{0, 0}, AfterCase{1, 0}, AfterCase{2, 2}, AfterCase{3, 3},
                                           AfterCase{4, 3}, AfterCase{5, 5}),
                         [](const ::testing::TestParamInfo<AfterCase>& i) {
                             return "From" + std::to_string(i.param.before);
                         });

// The box shows what follows the marker. In the first row the marker starts at index 13 and is 9
// characters long, so the detail begins at 22 with "root not trusted". Without a marker the whole
// text is shown.
TEST_F(ViewerVerify, FailureBoxCutAfterMarker) {
    struct Row {
        const char* text;
        const char* detail;
    } rows[] = {{"chain broken <vultlib>root not trusted", "root not trusted"},
                {"no marker here", "no marker here"}};
    for (const Row& r : rows) {
        // The box record outlives one round of the loop; without clearing it the second round
        // would count two boxes.
        boxes.All().clear();
        g_verifyCode = 1500;
        g_verifyText = r.text;
        // State 1 would show the renewal picture by itself, so the cross seen below must come from
        // the failed check and not from the entry.
        entry->nValidityState = 1;
        auto v = Open();
        Verify(*v);
        EXPECT_EQ(v->m_nErrCode, 1500);
        EXPECT_EQ(entry->nValidityState, 1) << "a failure leaves the entry";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes.last().title.isEmpty());
        EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_CERTVERIFY_FAIL") + "\n(" +
                                                       Kor("Message", "MSG_CERTVERIFY_DETAILMSG") + " : " + r.detail +
                                                       ")");
        EXPECT_EQ(Status(*v), Kor("Message", "MSG_CERTVERIFY_FAIL"));
        EXPECT_EQ(Shown(*v), Picture(":/bmp/image/Cert_Invalid.bmp")) << "renewal entry, failed check";
    }
}

// ---- keys ----

TEST_F(Viewer, EscapeAndReturnClose) {
    // Each key gets a fresh dialog, because the first key press closes it. The result codes
    // differ, so a caller can tell Escape from Return.
    for (auto key : {Qt::Key_Escape, Qt::Key_Return}) {
        auto v = Open();
        QTest::keyClick(v.get(), key);
        EXPECT_FALSE(v->isVisible());
        EXPECT_EQ(v->result(), key == Qt::Key_Escape ? QDialog::Rejected : QDialog::Accepted);
    }
    auto v = Open();
    // An ordinary key must leave the dialog open, which shows that the two above are handled as
    // particular keys.
    QTest::keyClick(v.get(), Qt::Key_A);
    EXPECT_TRUE(v->isVisible());
}

// ---- a certificate with fixed dates under the list's clock ----

time_t g_now = 0;
// A plain function, as SetClock takes a pointer. It reads g_now at each call, so the time has to
// be set before the list asks for it.
time_t FixedNow() { return g_now; }

// A self-signed certificate valid from 2030-01-01 to 2030-02-01 (openssl ca
// takes the dates as given) and its key as PKCS#8 DER.
bool MakeDatedCertificate(const qxtest::TempDir& dir, std::vector<uint8_t>* cert, std::vector<uint8_t>* key) {
    const std::string db = dir.file("db");
    // The policy decides which subject fields openssl ca keeps: it drops those not named there. C
    // and O are therefore listed as optional, and CN must be present.
    qxtest::writeFile(dir.file("ca.cnf"), "[ca]\ndefault_ca=c\n[c]\ndatabase=" + db + "/index\nnew_certs_dir=" + db +
                                              "\nserial=" + db + "/serial\ndefault_md=sha256\npolicy=p\n"
                                              "[p]\ncountryName=optional\norganizationName=optional\n"
                                              "commonName=supplied\n");
    qxtest::writeFile(dir.file("ext"), std::string("keyUsage=critical,digitalSignature,nonRepudiation\n"
                                                   "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                                                   "crlDistributionPoints=URI:http://127.0.0.1/ca.crl\n"
                                                   "authorityInfoAccess=caIssuers;URI:http://127.0.0.1/ca.der\n"
                                                   "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n"));
    std::string out;
    // openssl ca refuses to run without its database, so an empty index and a first serial number
    // have to exist before the call.
    if (qxtest::runCommand("mkdir -p " + qxtest::shq(db) + " && : > " + qxtest::shq(db + "/index") + " && echo 01 > " +
                               qxtest::shq(db + "/serial"),
                           &out) != 0)
        return false;
    const std::string k = dir.file("k.pem"), csr = dir.file("r.csr"), pem = dir.file("c.pem");
    // The steps are joined with ||, so the first failure skips the rest. With -selfsign the
    // request must be signed by the same key that -keyfile names, which is why one key file serves
    // both commands.
    if (qxtest::openssl("req -new -newkey rsa:2048 -nodes -keyout " + qxtest::shq(k) +
                            " -subj /C=KR/O=yessign/CN=Renewal -out " + qxtest::shq(csr),
                        &out) != 0 ||
        qxtest::openssl("ca -batch -config " + qxtest::shq(dir.file("ca.cnf")) + " -selfsign -keyfile " + qxtest::shq(k) +
                            " -in " + qxtest::shq(csr) + " -startdate 20300101000000Z -enddate 20300201000000Z" +
                            " -extfile " + qxtest::shq(dir.file("ext")) + " -notext -out " + qxtest::shq(pem),
                        &out) != 0 ||
        qxtest::openssl("x509 -in " + qxtest::shq(pem) + " -outform DER -out " + qxtest::shq(dir.file("c.der")), &out) !=
            0 ||
        qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(k) + " -outform DER -out " +
                            qxtest::shq(dir.file("k.der")),
                        &out) != 0) {
        ADD_FAILURE() << out;
        return false;
    }
    *cert = qxtest::readFile(dir.file("c.der"));
    *key = qxtest::readFile(dir.file("k.der"));
    return !cert->empty() && !key->empty();
}

struct DatedCase {
    const char* name;
    const char* now;  // UTC, as `date -d` reads it
    const char* key;
    const char* picture;
};
void PrintTo(const DatedCase& c, std::ostream* os) { *os << c.name; }
class ViewerDated : public Viewer, public ::testing::WithParamInterface<DatedCase> {
protected:
    // The clock is process-wide; left in place, it would date the certificates of later tests too.
    void TearDown() override { CCertStoreEnv::SetClock(nullptr); }
};

// The certificate ends on 2030-02-01 00:00 UTC, so a window of 30 days opens on 2030-01-02 00:00.
// At noon on 1 January 30.5 days remain, which is still valid; at noon on 15 January 16.5 remain,
// which is renewal; 15 February is past the end.
TEST_P(ViewerDated, StatusUnderTheClock) {
    std::string out;
    ASSERT_EQ(qxtest::runCommand(std::string("date -u -d '") + GetParam().now + "' +%s", &out), 0) << out;
    // atoll stops at the newline that date prints. "2030-01-15 12:00" becomes 1894708800.
    g_now = static_cast<time_t>(std::atoll(out.c_str()));
    // Must come before FromList, because the list works out the validity state while it makes the
    // entry, and the viewer then shows that stored state.
    CCertStoreEnv::SetClock(&FixedNow);
    std::vector<uint8_t> cert, key;
    ASSERT_TRUE(MakeDatedCertificate(scratch, &cert, &key));
    ASSERT_TRUE(FromList(cert, key));
    auto v = Open();
    EXPECT_EQ(Status(*v), Kor("UserInterface", GetParam().key)) << entry->nValidityState;
    EXPECT_EQ(Shown(*v), Picture(GetParam().picture));
}

// The renewal window of an ordinary certificate is its last 30 days.
INSTANTIATE_TEST_SUITE_P(
    Dates, ViewerDated,
    ::testing::Values(DatedCase{"Valid", "2030-01-01 12:00", "DLG_CERVIEWNORAL_CERTVALID", ":/bmp/image/Cert_Valid.bmp"},
                      DatedCase{"RenewalDue", "2030-01-15 12:00", "DLG_CERVIEWNORAL_CERTRENEWAL",
                                ":/bmp/image/Cert_Renewal.bmp"},
                      DatedCase{"Expired", "2030-02-15 12:00", "DLG_CERVIEWNORAL_CERTEXPIRED",
                                ":/bmp/image/Cert_Invalid.bmp"}),
    [](const ::testing::TestParamInfo<DatedCase>& i) { return std::string(i.param.name); });

// ---- verification through the real list against a pinned root ----

const char kRootDN[] = "cn=Test Root,o=Test,c=KR";

// openssl prints a label, an equals sign and the digest as colon-separated hex pairs; the part
// after the sign is kept and its line end removed. An empty result means failure, which the suite
// setup turns into ok = false.
std::string Sha256Pin(const std::string& pem) {
    std::string out;
    if (qxtest::openssl("x509 -noout -fingerprint -sha256 -in " + qxtest::shq(pem), &out) != 0) return "";
    std::string pin = out.substr(out.find('=') + 1);
    while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
    return pin;
}

// A well-formed pin of no certificate here.
std::string OtherPin() {
    // 32 pairs joined by 31 colons make 95 characters, the same shape as a SHA-256 fingerprint
    // from openssl. A refusal is then due to the value and not to the format.
    std::string pin = "AA";
    for (int i = 1; i < 32; ++i) pin += ":AA";
    return pin;
}

// A root and a stranger with the root's name, a leaf of each with a CRL
// distribution point on the loopback folder, which holds the root (at the
// address its DIR_URL names) and the root's (empty) CRL.
class ViewerRoots : public Viewer {
protected:
    // This hides the base class's static function, so the base setup has to be called by hand. The
    // servers and keys are made once per suite, not per test, and again for the suite derived from
    // this one.
    static void SetUpTestSuite() {
        Viewer::SetUpTestSuite();
        http = new HttpDirectory;
        dir = new qxtest::TempDir;
        otherDir = new qxtest::TempDir;
        const std::string caArgs = "-addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign";
        root = new qxtest::OpensslCa(*dir, "rsa:2048", "/C=KR/O=Test/CN=Test Root", "365", caArgs);
        // Same name, different key: a check that compared just issuer names would accept the
        // stranger's leaf.
        stranger = new qxtest::OpensslCa(*otherDir, "rsa:2048", "/C=KR/O=Test/CN=Test Root", "365", caArgs);
        // An early return leaves the later steps undone, and SetUp reports the failure through ok
        // before a test body runs.
        if (!http->ok() || !root->ok() || !stranger->ok()) return;
        const std::string ext = "keyUsage=critical,digitalSignature,nonRepudiation\n"
                                "authorityKeyIdentifier=keyid,issuer\nsubjectKeyIdentifier=hash\n"
                                "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                                "crlDistributionPoints=URI:" + http->url() + "/root.crl\n"
                                "authorityInfoAccess=caIssuers;URI:" + http->url() + "/issuer.der\n";
        if (!root->issue("good", "rsa:2048", "/C=KR/O=Test/CN=Good", "0x21", ext) ||
            !stranger->issue("foreign", "rsa:2048", "/C=KR/O=Test/CN=Foreign", "0x22", ext) || !root->crl("root_crl", ""))
            return;
        // The root is published twice under different names. DIR_URL points to root.der and the
        // leaf's issuer address to issuer.der, so RootFetched can tell which of the two was asked
        // for.
        Copy(root->derFile(), http->file("root.der"));
        Copy(dir->file("root_crl.der"), http->file("root.crl"));
        Copy(root->derFile(), http->file("issuer.der"));
        pin = Sha256Pin(root->certFile());
        ok = !pin.empty();
    }
    static void TearDownTestSuite() {
        delete root;
        delete stranger;
        delete dir;
        delete otherDir;
        delete http;
    }
    void SetUp() override {
        Viewer::SetUp();
        ASSERT_TRUE(ok) << (root ? root->error() : "") << (stranger ? stranger->error() : "");
    }
    void TearDown() override {
        // The list stays open during the test because the dialog verifies through it. The dialog
        // is a local of the test body and is gone by now.
        if (list) CertListCalls::Current().UnInitalize(list);
    }
    // The list of the install folder, its one root pinned to pinValue.
    void OpenList(const std::string& pinValue) {
        // Written before Initalize, which receives the folder the file lies in. CA_INFO_COUNT has
        // to agree with the number of CA_INFO sections. The root's name is given here with CN
        // first, the reverse of the order passed to openssl.
        qxtest::writeFile(install.dir.file("QXCToolkitV30.conf"),
                          "[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n[CA_INFO1]\nCA_DN=" + std::string(kRootDN) +
                              "\nDIR_URL=" + http->url() + "/root.der\nCA_SHA256=" + pinValue + "\n");
        const CertListCalls& l = CertListCalls::Current();
        // A failed ASSERT leaves just this helper, so callers wrap OpenList in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(l.Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str())), 0);
        tagLOADCERTOPT opt{};
        opt.nPKITypeMask = 15;
        ASSERT_EQ(l.SetType(list, &opt), 0);
    }
    // The leaf (good or foreign) as the list's entry.
    bool Leaf(const std::string& name) {
        // A name other than "good" is looked up in the stranger's folder. FromList then uses a
        // list of its own, separate from the pinned one that OpenList opened.
        const qxtest::TempDir& d = name == "good" ? *dir : *otherDir;
        std::string out;
        if (qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(d.file(name + ".key")) + " -outform DER -out " +
                                qxtest::shq(d.file(name + ".k.der")),
                            &out) != 0)
            return false;
        return FromList(qxtest::readFile(d.file(name + ".der")), qxtest::readFile(d.file(name + ".k.der")));
    }
    // An independent verdict with the true root as the one anchor. -crl_check demands a revocation
    // list, and -crl_download fetches it from the address in the leaf, so the loopback server must
    // be running.
    static bool OpensslAccepts(const std::string& name) {
        const qxtest::TempDir& d = name == "good" ? *dir : *otherDir;
        std::string out;
        return qxtest::openssl("verify -CAfile " + qxtest::shq(root->certFile()) + " -crl_check -crl_download " +
                                   qxtest::shq(d.file(name + ".pem")),
                               &out) == 0;
    }
    void Verify(CertViewMainDialog& v) {
        QTest::mouseClick(v.findChild<QPushButton*>("pushButton_verify"), Qt::LeftButton);
    }
    bool RootFetched() const {
        for (const std::string& p : http->asked())
            if (p.find("/root.der") != std::string::npos) return true;
        return false;
    }

    void* list = nullptr;
    static HttpDirectory* http;
    static qxtest::TempDir* dir;
    static qxtest::TempDir* otherDir;
    static qxtest::OpensslCa* root;
    static qxtest::OpensslCa* stranger;
    static std::string pin;
    // Set as the last step of the suite setup, once the pin has been read.
    static bool ok;
};
HttpDirectory* ViewerRoots::http = nullptr;
qxtest::TempDir* ViewerRoots::dir = nullptr;
qxtest::TempDir* ViewerRoots::otherDir = nullptr;
qxtest::OpensslCa* ViewerRoots::root = nullptr;
qxtest::OpensslCa* ViewerRoots::stranger = nullptr;
std::string ViewerRoots::pin;
bool ViewerRoots::ok = false;

TEST_F(ViewerRoots, PinnedRootShowsValid) {
    // Asked first, so that a fault in the test's own certificates or server shows up here and is
    // not blamed on the list.
    ASSERT_TRUE(OpensslAccepts("good"));
    ASSERT_NO_FATAL_FAILURE(OpenList(pin));
    ASSERT_TRUE(Leaf("good"));
    // Thirty days left: the list has it in the renewal window.
    const int before = entry->nValidityState;
    // The entry must start in a renewal state; otherwise the change to valid checked below would
    // not be visible.
    ASSERT_TRUE(before == 1 || before == 4) << before;
    auto v = Open(list);
    Verify(*v);
    EXPECT_EQ(v->m_nErrCode, 0) << (boxes.size() ? boxes.last().text.toStdString() : std::string());
    // Success keeps the entry in its group of states: 1 becomes 0, and 4 becomes 3.
    EXPECT_EQ(entry->nValidityState, before < 3 ? 0 : 3);
    EXPECT_EQ(Status(*v), Kor("Message", "MSG_CERTVERIFY_SUCESS"));
    EXPECT_EQ(Shown(*v), Picture(":/bmp/image/Cert_Valid.bmp"));
    EXPECT_EQ(boxes.size(), 0u);
    EXPECT_TRUE(RootFetched());
}

// Refusals: a leaf of the stranger, and the right leaf while the pin names
// another root. The box carries the list's own text, cut after its marker.
struct RefusalCase {
    const char* name;
    const char* leaf;
    // True pins the real root, false pins the made-up value from OtherPin.
    bool rightPin;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class ViewerRootRefuses : public ViewerRoots, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ViewerRootRefuses, FailureBoxWithTheListsText) {
    const RefusalCase& c = GetParam();
    // openssl, anchored on the true root, accepts exactly the right leaf.
    ASSERT_EQ(OpensslAccepts(c.leaf), !c.rightPin);
    ASSERT_NO_FATAL_FAILURE(OpenList(c.rightPin ? pin : OtherPin()));
    ASSERT_TRUE(Leaf(c.leaf));
    const int before = entry->nValidityState;
    // What the list says of the certificate, asked directly.
    char message[1024] = {0};
    // The dialog will make the same call on the same bytes, so its code and text can be compared
    // with this answer without writing the list's wording into the test.
    const int code = CertListCalls::Current().VerifyCert(list, reinterpret_cast<char*>(entry->bySignCert),
                                                         entry->nSignCertLen, sizeof message, message);
    ASSERT_NE(code, 0);
    // The list's message is EUC-KR and has to be decoded before the marker is searched. The 9
    // added below is the length of "<vultlib>".
    QString detail = QString::fromUtf8(QTextCodec::codecForName("EUC-KR")->toUnicode(message).toUtf8());
    const int at = detail.indexOf("<vultlib>");
    if (at >= 0) detail = detail.mid(at + 9);
    // With an empty detail the comparison of the box text would not show that the list's reason
    // reaches the user.
    ASSERT_FALSE(detail.isEmpty());
    auto v = Open(list);
    Verify(*v);
    EXPECT_EQ(v->m_nErrCode, code);
    EXPECT_EQ(entry->nValidityState, before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.last().title.isEmpty());
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_CERTVERIFY_FAIL") + "\n(" +
                                                   Kor("Message", "MSG_CERTVERIFY_DETAILMSG") + " : " +
                                                   detail.toStdString() + ")");
    EXPECT_EQ(Status(*v), Kor("Message", "MSG_CERTVERIFY_FAIL"));
    EXPECT_EQ(Shown(*v), Picture(":/bmp/image/Cert_Invalid.bmp"));
}

// The cases separate two causes. In ForeignRoot the pin is right and the leaf's signer is wrong;
// in OtherPin openssl accepts the leaf, so the pin alone brings the refusal.
INSTANTIATE_TEST_SUITE_P(Roots, ViewerRootRefuses,
                         ::testing::Values(RefusalCase{"ForeignRoot", "foreign", true},
                                           RefusalCase{"OtherPin", "good", false}),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });


}  // namespace
