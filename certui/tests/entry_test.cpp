// The selection entry points as the agent drives them: the main thread runs
// the GUI loop (ShowUserCertInit, offscreen platform), worker threads call
// ShowUserCert and wait, and the test acts on the modal window through
// calls queued to the GUI thread. Results are checked against openssl (the
// decrypted keys, the PKCS#12 key, the random attribute) and python3 (the
// UTF-8 subject DN); box texts against iconv's reading of the language file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextCodec>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "CertListAPI.h"
#include "CertListCalls.h"
#include "CertuiExports.h"
#include "DebugLog.h"
#include "KeyFixture.h"
#include "PasswordDialog.h"
#include "RemoveableDialog.h"
#include "CertKeyCalls.h"
#include "PythonView.h"
#include "SelectCertDialog.h"
#include "SelectionHost.h"
#include "WindowFixture.h"
#include "EntryDriver.h"

using namespace winfx;
using namespace std::chrono_literals;

using namespace entryfx;

namespace {

// The key openssl takes out of a PKCS#12 file, as PrivateKeyInfo DER.
std::string OpensslPfxKey(const std::string& file, const std::string& password) {
    qxtest::TempDir d;
    std::string out;
    // The legacy provider is loaded next to the default one because older PKCS#12 files use
    // ciphers that OpenSSL 3 keeps there. The password goes onto the command line as it is, so it
    // must hold no character the shell treats specially.
    int rc = qxtest::openssl("pkcs12 -in " + qxtest::shq(file) + " -passin pass:" + password +
                                 " -nocerts -nodes -provider legacy -provider default -out " + qxtest::shq(d.file("k.pem")),
                             &out);
    // The first step leaves PEM; this one rewrites it as unencrypted PKCS#8 DER, the form the
    // selection result carries, so that the two can be compared byte for byte. If either step
    // fails the answer is an empty string.
    if (rc == 0)
        rc = qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(d.file("k.pem")) + " -outform DER -out " +
                                 qxtest::shq(d.file("k.der")),
                             &out);
    return rc == 0 ? keyfx::FileText(d.file("k.der")) : std::string();
}

// The BIT STRING value of attribute 1.2.410.200004.10.1.1.3 as openssl
// asn1parse locates it in a PrivateKeyInfo file (unused-bits octet left off).
std::string OpensslRandomAttribute(const std::string& file) {
    std::string out;
    if (qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(file), &out) != 0) return std::string();
    const std::string der = keyfx::FileText(file);
    // A key may hold other BIT STRINGs, so lines count only from the one naming the attribute's
    // OID onwards; the first BIT STRING after it is the value.
    bool after = false;
    for (const std::string& line : qxtest::linesOf(out)) {
        if (line.find("1.2.410.200004.10.1.1.3") != std::string::npos) after = true;
        if (!after || line.find("BIT STRING") == std::string::npos) continue;
        int offset = 0, depth = 0, header = 0, length = 0;
        // asn1parse pads its numbers with blanks, as in "l=  21", which %d skips. A line that does
        // not give all four numbers ends the search with an empty string.
        if (std::sscanf(line.c_str(), " %d:d=%d hl=%d l=%d", &offset, &depth, &header, &length) != 4) return {};
        // The header and the unused-bits octet are stepped over. A 20-byte random has l=21 and
        // hl=2, so at offset 1200 the value starts at 1203 and runs for 21 - 1 = 20 bytes.
        return der.substr(static_cast<size_t>(offset + header + 1), static_cast<size_t>(length - 1));
    }
    return std::string();
}

std::string Bytes(const unsigned char* p, int n) { return keyfx::Bytes(p, n); }

// ---- the fixture ----


Install* g_install = nullptr;
// These globals live for the whole program because the GUI loop and its window outlast a single
// case. MakeFixture creates them on the test thread, and main deletes them after that thread and
// the loop have ended.
Stores* g_stores = nullptr;
Environment* g_env = nullptr;
// Set in main before the test thread starts; the debug-line case reads the log files back from
// here.
std::string g_logDir;

// ys2's key rebuilt by openssl with a virtual-ID random attribute
// (1.2.410.200004.10.1.1.3, assembled with asn1parse -genconf) and encrypted
// PBES2 PBKDF2-SHA256/AES-256-CBC with the fixture password: plain
// PrivateKeyInfo in pki.der, encrypted in epki.der.
const char* kRandomKeyScript = R"SH(
set -e
cd "$1"
export OPENSSL_CONF=/dev/null
openssl pkcs8 -inform DER -in "$2" -passin pass:fixture-pass -provider legacy -provider default -out k.pem
openssl rsa -in k.pem -traditional -outform DER -out rsa.der
cat > pki.cnf <<CNF
asn1 = SEQUENCE:pki
[pki]
version = INTEGER:0
alg = SEQUENCE:alg
key = FORMAT:HEX,OCTETSTRING:$(xxd -p rsa.der | tr -d '\n')
attrs = IMPLICIT:0,SEQUENCE:attrs
[alg]
oid = OID:rsaEncryption
null = NULL
[attrs]
a0 = SEQUENCE:r0
[r0]
type = OID:1.2.410.200004.10.1.1.3
values = SET:v0
[v0]
v = FORMAT:HEX,BITSTRING:5eed0123456789abcdef0011223344556677889a
CNF
openssl asn1parse -genconf pki.cnf -noout -out pki.der
salt=0011223344556677
iv=8899aabbccddeeff0011223344556677
key=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:fixture-pass -kdfopt hexsalt:$salt -kdfopt iter:2048 PBKDF2 | tr -d ':\n')
openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in pki.der -out enc.bin
cat > epki.cnf <<CNF
asn1 = SEQUENCE:epki
[epki]
alg = SEQUENCE:pbes2
data = FORMAT:HEX,OCTETSTRING:$(xxd -p enc.bin | tr -d '\n')
[pbes2]
oid = OID:1.2.840.113549.1.5.13
params = SEQUENCE:pbes2params
[pbes2params]
kdf = SEQUENCE:kdf
enc = SEQUENCE:enc
[kdf]
oid = OID:1.2.840.113549.1.5.12
params = SEQUENCE:kdfparams
[kdfparams]
salt = FORMAT:HEX,OCTETSTRING:$salt
iter = INTEGER:2048
prf = SEQUENCE:prf
[prf]
oid = OID:hmacWithSHA256
null = NULL
[enc]
oid = OID:aes-256-cbc
iv = FORMAT:HEX,OCTETSTRING:$iv
CNF
openssl asn1parse -genconf epki.cnf -noout -out epki.der
)SH";

// Keeps the script's output for later comparison: pki.der is the plain key that the window should
// hand back, epki.der its encrypted form that goes into the store.
qxtest::TempDir* g_keys = nullptr;

// The install folder and the fixture store, made once for the program;
// ys2's key carries a random.
void MakeFixture() {
    // Both the first case and the Entry suite call this, and whichever comes first does the work.
    // The guard looks at g_install, which is set before the key is built, so a failed build is
    // reported once and not tried again.
    if (g_install) return;
    g_install = new Install;
    g_stores = new Stores;
    g_keys = new qxtest::TempDir;
    qxtest::writeFile(g_keys->file("make.sh"), std::string(kRandomKeyScript));
    std::string out;
    // The script takes the work folder and ys2's encrypted key as its two arguments. Its error
    // output is folded into the normal output so that the failure message can show it.
    if (qxtest::runCommand("bash " + qxtest::shq(g_keys->file("make.sh")) + " " + qxtest::shq(g_keys->path()) + " " +
                               qxtest::shq(StoreFile("ys2_sign.key")) + " 2>&1",
                           &out) == 0)
        Copy(g_keys->file("epki.der"), g_stores->home + "/NPKI/yessign/USER/ys2/signPri.key");
    else
        ADD_FAILURE() << "openssl could not build the key with a random: " << out;
    g_env = new Environment(*g_stores);
}

// Boxes are recorded on the GUI thread, so the record is emptied and the hook set there too. This
// needs a running GUI loop, and it must be done for each case because the record is shared and
// would still hold the previous case's boxes.
void CatchBoxes() {
    OnGui([] {
        Boxes::All().clear();
        InfoBox::SetHook(&Boxes::Catch);
    });
}

// Runs first: the GUI loop is not up yet when the worker asks; it waits,
// and runs once the loop starts.
TEST(BeforeInit, CallWaitsThenRuns) {
    // The case means something only while no application object exists. Under a filter, a shuffle
    // or a repeat the loop may already be up, and then it steps aside instead of failing.
    if (QCoreApplication::instance()) GTEST_SKIP() << "the GUI loop already runs (not the first case)";
    MakeFixture();
    Worker w(g_install->path(), "https://early.example");
    w.Start();
    // Gives the worker time to make its call while nothing serves it. If the call came back early,
    // with an error for instance, done would be set by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(w.done);
    StartGui();
    ASSERT_TRUE(WaitFor([] { return QCoreApplication::instance() != nullptr; }));
    // The box hook can be set only now, because OnGui needs the loop that has just started.
    CatchBoxes();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    OnGui([&] { QTest::mouseClick(Button(d, "pushButton_cancel"), Qt::LeftButton); });
    EXPECT_EQ(w.Join(), -1);
    EXPECT_TRUE(w.Untouched());
}

// The cases share one install folder, one set of stores and one GUI loop, so the pointers here are
// borrowed and not freed. SetUp starts the loop if no earlier case did, waits for the application
// object and empties the box record.
class Entry : public ::testing::Test {
protected:
    Install* install = nullptr;
    Stores* stores = nullptr;
    static void SetUpTestSuite() { MakeFixture(); }
    void SetUp() override {
        install = g_install;
        stores = g_stores;
        StartGui();
        ASSERT_TRUE(WaitFor([] { return QCoreApplication::instance() != nullptr; })) << "GUI loop did not start";
        CatchBoxes();
    }
    // Copies the record on the GUI thread, so the test thread can look through it while the window
    // goes on.
    std::vector<Boxes::Box> BoxList() {
        std::vector<Boxes::Box> v;
        OnGui([&] { v = Boxes::All(); });
        return v;
    }
    std::string Kor(const char* section, const char* key) {
        // Read once and kept for the later calls. The expected texts come from the source tree's
        // KOR.ini, not from the copy in the install folder.
        static auto lang = ReadLanguage(std::string(QX_CERTUI_DIR) + "/lang/KOR.ini");
        return lang[section][key];
    }
    std::unique_ptr<Worker> NewWorker(const std::string& host = "https://shop.example:8443") {
        return std::unique_ptr<Worker>(new Worker(install->path(), host));
    }
    // Selects the row whose holder name is cn (false when not listed).
    bool SelectHolder(SelectCertDialog* d, const std::string& cn) {
        // Rows are read and selected in one GUI call, so the model cannot change between the
        // look-up and the selection. When two rows carry the same name, the later one ends up
        // selected.
        bool found = false;
        OnGui([&] {
            for (int r = 0; r < d->m_model.rowCount(); ++r)
                if (d->m_model.item(r, 0)->text().toStdString() == cn) {
                    Table(d)->selectRow(r);
                    found = true;
                }
        });
        return found;
    }
    // Lists the names for failure messages, so that a missing holder can be told from a misspelt
    // one.
    std::string Holders(SelectCertDialog* d) {
        std::string all;
        OnGui([&] {
            for (int r = 0; r < d->m_model.rowCount(); ++r) all += d->m_model.item(r, 0)->text().toStdString() + "|";
        });
        return all;
    }
    // The text goes through the local 8-bit codec, which main sets to UTF-8, and replaces what an
    // earlier attempt left in the field.
    void TypePassword(SelectCertDialog* d, const std::string& password) {
        OnGui([&] {
            PasswordBox(d)->clear();
            PasswordBox(d)->setText(QString::fromLocal8Bit(password.c_str()));
        });
    }
    // The window gets the certificate and plain key in memory.
    static void HandOver(Worker& w, const std::string& cert, const std::string& key) {
        // Must run before Start, as the worker's thread reads these options once it is running.
        // The blobs have to fit the record's two arrays, since they are copied at their full
        // length.
        w.opts.load.bMemoryCert = 1;
        std::memcpy(w.opts.load.szMemCert, cert.data(), cert.size());
        w.opts.load.nMemCertLen = static_cast<int>(cert.size());
        std::memcpy(w.opts.load.szMemPriKey, key.data(), key.size());
        w.opts.load.nMemPriKeyLen = static_cast<int>(key.size());
    }
    // OnGui comes back after the click has been handled, so a box or an error code set by the OK
    // button can be checked right after this call. Hooked boxes do not hold it up.
    void ClickOk(SelectCertDialog* d) { OnGui([&] { QTest::mouseClick(Button(d, "pushButton_ok"), Qt::LeftButton); }); }
    void ClickCancel(SelectCertDialog* d) {
        OnGui([&] { QTest::mouseClick(Button(d, "pushButton_cancel"), Qt::LeftButton); });
    }
    // Confirms holder cn with password in the window now up.
    void Confirm(const std::string& cn, const std::string& password) {
        // A failed ASSERT leaves just this helper; the calling case carries on to its Join. For
        // that reason the last check gathers the boxes and the error code first, which would
        // otherwise be lost.
        SelectCertDialog* d = Modal();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(SelectHolder(d, cn)) << cn << " not among " << Holders(d);
        TypePassword(d, password);
        ClickOk(d);
        const bool hidden = Hidden(d);
        std::string boxes;
        for (const auto& b : BoxList()) boxes += b.text.toStdString() + "|";
        int code = 0;
        OnGui([&] { code = d->m_nErrCode; });
        ASSERT_TRUE(hidden) << "boxes: " << boxes << " code " << code;
    }
    static std::string Store(const std::string& f) { return StoreFile(f); }
    static std::string FileOf(const std::string& f) { return keyfx::FileText(f); }
};

// ---- exports ----

TEST(Exports, EntryPointsAndLogAreInTheLibrary) {
    std::string out;
    // Lists the dynamic symbols that the library itself defines; names it merely imports are left
    // out.
    ASSERT_EQ(qxtest::runCommand("nm -D --defined-only " + qxtest::shq(QX_CERTOLAN_SO), &out), 0);
    for (const char* name : {"ShowUserCertInit", "ShowUserCert", "ShowUserCert_T", "LOG_LEVEL"}) {
        bool found = false;
        for (const std::string& line : qxtest::linesOf(out)) {
            std::istringstream in(line);
            std::string addr, type, sym;
            in >> addr >> type >> sym;
            // A versioned symbol is printed as name@@VERSION, so the part from the first @ is cut
            // off. Without an @ the find gives npos and the whole name stays.
            sym = sym.substr(0, sym.find('@'));
            // T marks a global symbol in the code section. The whole name must match, so
            // ShowUserCert is not satisfied by ShowUserCert_T or by a mangled C++ name.
            if (sym == name && type == "T") found = true;
        }
        EXPECT_TRUE(found) << name;
    }
}

// ---- confirmation and result ----

TEST_F(Entry, DiskPairKeysEqualOpenssl) {
    auto w = NewWorker();
    w->Start();
    const PyCert py = PythonCert(Store("ys_sign.cer"));
    // An empty holder name means that python3 could not read the certificate, and every later
    // comparison with py would be meaningless.
    ASSERT_FALSE(py.cn.empty()) << "python3 with cryptography is needed";
    Confirm(py.cn, "fixture-pass");
    ASSERT_EQ(w->Join(), 0);
    const tagSELCERTINFO& r = *w->out;
    EXPECT_EQ(r.nMediaType, 1);
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignCert, r.nSignCertLen), FileOf(Store("ys_sign.cer"))));
    EXPECT_TRUE(keyfx::Same(Bytes(r.szKmCert, r.nKmCertLen), FileOf(Store("ys_km.cer"))));
    // The expected keys are decrypted by openssl from the files the store was filled with, so they
    // do not depend on the code under test. The check for an empty string matters because a failed
    // openssl run and an empty result would otherwise compare equal.
    const std::string sign = keyfx::OpensslPlainKey(Store("ys_sign.key"), "fixture-pass");
    const std::string km = keyfx::OpensslPlainKey(Store("ys_km.key"), "fixture-pass");
    ASSERT_FALSE(sign.empty());
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignPriKey, r.nSignPriKeyLen), sign));
    EXPECT_TRUE(keyfx::Same(Bytes(r.szKmPriKey, r.nKmPriKeyLen), km));
    EXPECT_EQ(std::string(r.szSubjectDN), py.subject);
    // The holder name is handed on as the list has it (code page 949).
    EXPECT_EQ(std::string(r.szSubjectCN), py.cnCp949);
    // The paths are those of the user's folder in the home store, where the files have fixed
    // names, and not those of the fixture files they were copied from.
    const std::string dir = stores->home + "/NPKI/yessign/USER/ys1/";
    EXPECT_EQ(std::string(r.szSignCertPath), dir + "signCert.der");
    EXPECT_EQ(std::string(r.szSignPriKeyPath), dir + "signPri.key");
    EXPECT_EQ(std::string(r.szKmCertPath), dir + "kmCert.der");
    EXPECT_EQ(std::string(r.szKmPriKeyPath), dir + "kmPri.key");
    // ys1's key was stored without the random attribute, so a length of 0 is the right answer and
    // not an error.
    EXPECT_EQ(r.nVIDRandomLen, 0);
    // Nothing after the record's fields was written.
    EXPECT_EQ(r.szValidTo[sizeof r.szValidTo - 1], 0);
}

TEST_F(Entry, VidRandomEqualsTheKeysAttribute) {
    auto w = NewWorker();
    w->Start();
    const PyCert py = PythonCert(Store("ys2_sign.cer"));
    Confirm(py.cn, "fixture-pass");
    ASSERT_EQ(w->Join(), 0);
    // The value is located in the plain key that the script built. Its hex string has 40 digits,
    // hence the 20 bytes expected below; an attribute that is not found gives 0 and stops the case
    // here.
    const std::string want = OpensslRandomAttribute(g_keys->file("pki.der"));
    ASSERT_EQ(want.size(), 20u);
    EXPECT_TRUE(keyfx::Same(Bytes(w->out->szVIDRandom, w->out->nVIDRandomLen), want));
    // The whole PrivateKeyInfo is compared, so the attribute must still be in the returned key and
    // not just in the separate random field.
    EXPECT_TRUE(keyfx::Same(Bytes(w->out->szSignPriKey, w->out->nSignPriKeyLen), FileOf(g_keys->file("pki.der"))));
    EXPECT_EQ(std::string(w->out->szSubjectDN), py.subject);
}

TEST_F(Entry, SignOnlyAfterAPairHasNoKmFields) {
    const PyCert pair = PythonCert(Store("ys_sign.cer"));
    const PyCert single = PythonCert(Store("ys2_sign.cer"));
    auto first = NewWorker();
    first->Start();
    Confirm(pair.cn, "fixture-pass");
    ASSERT_EQ(first->Join(), 0);
    // Makes sure the first selection really filled the key-management fields. If it had not, the
    // empty fields of the second would prove nothing.
    ASSERT_GT(first->out->nKmPriKeyLen, 0);
    // The second call reuses the shared window, so anything left over from the pair would show up
    // in this record.
    auto second = NewWorker();
    second->Start();
    Confirm(single.cn, "fixture-pass");
    ASSERT_EQ(second->Join(), 0);
    const tagSELCERTINFO& r = *second->out;
    EXPECT_EQ(r.nKmCertLen, 0);
    EXPECT_EQ(r.nKmPriKeyLen, 0);
    EXPECT_EQ(r.szKmCertPath[0], 0);
    EXPECT_EQ(r.szKmPriKeyPath[0], 0);
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignPriKey, r.nSignPriKeyLen), FileOf(g_keys->file("pki.der"))));
}

// The window keeps nothing secret once the result is out.
TEST_F(Entry, SecretsWipedAfterTheResult) {
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(SelectHolder(d, PythonCert(Store("ys_sign.cer")).cn));
    TypePassword(d, "fixture-pass");
    ClickOk(d);
    ASSERT_EQ(w->Join(), 0);
    // The window object outlives its selection, so its members can still be read after Join, on
    // the GUI thread that owns them.
    OnGui([&] {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&d->m_SelCertInfo);
        // Counts zero bytes over the whole record and expects as many as the record has bytes.
        // Checking the lengths alone would miss key bytes left in the arrays.
        EXPECT_EQ(std::count(p, p + sizeof d->m_SelCertInfo, 0), static_cast<long>(sizeof d->m_SelCertInfo));
        // The list entries hold decrypted keys of their own, so both the length and the full
        // buffer of each entry are checked, not just those of the chosen one.
        for (int i = 0; i < d->m_nCertCount; ++i) {
            EXPECT_EQ(d->m_pCertInfo[i].nSignPriKeyLen, 0);
            const unsigned char* k = d->m_pCertInfo[i].bySignPriKey;
            EXPECT_EQ(std::count(k, k + sizeof d->m_pCertInfo[i].bySignPriKey, 0),
                      static_cast<long>(sizeof d->m_pCertInfo[i].bySignPriKey));
        }
        EXPECT_EQ(d->m_szPfxPassword[0], 0);
        EXPECT_TRUE(PasswordBox(d)->text().isEmpty());
    });
}

// ---- the failure table ----

struct Refusal {
    const char* name;
    std::string password;
    bool noRow;
    const char* key;  // Message key of the box
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class EntryRefuses : public Entry, public ::testing::WithParamInterface<Refusal> {};

// A refusal is not an answer: the worker must still be waiting, the window must still be the modal
// one, and the typed password must still be there to correct. Cancelling afterwards gives -1, with
// nothing written to the caller's record.
TEST_P(EntryRefuses, BoxAndTheWindowStaysOpen) {
    const Refusal& c = GetParam();
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(SelectHolder(d, PythonCert(Store("ys_sign.cer")).cn));
    // The row is selected first and cleared again, so the case still proves that the holder is
    // listed and that the missing selection alone causes the box.
    if (c.noRow) OnGui([&] { Table(d)->clearSelection(); });
    TypePassword(d, c.password);
    ClickOk(d);
    const auto boxes = BoxList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), Kor("Message", c.key));
    EXPECT_EQ(boxes[0].title.toStdString(), Kor("UserInterface", "DLG_SELCERT_CAPITON"));
    OnGui([&] {
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), d);
        EXPECT_EQ(PasswordBox(d)->text().toStdString(), c.password);
    });
    EXPECT_FALSE(w->done);
    ClickCancel(d);
    EXPECT_EQ(w->Join(), -1);
    EXPECT_TRUE(w->Untouched());
}

// The length limit lies between the two long passwords: 1024 bytes are refused for their length,
// 1023 reach the key and are refused as wrong. The wrong disk password differs from the right one
// in the case of one letter, and NoRow has the right password so that no other refusal can come
// first.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryRefuses,
    ::testing::Values(Refusal{"Empty", "", false, "MSG_SELECTCERT_INPUTPASSWORD"},
                      Refusal{"Bytes1024", std::string(1024, 'a'), false, "MSG_SELECTCERT_PASSWORD_MAX"},
                      // 1023 bytes pass the length check and reach the key.
                      Refusal{"Bytes1023", std::string(1023, 'a'), false, "MSG_SELECTCERT_PASSWORD_DIFFERENT_KOR"},
                      Refusal{"WrongDiskPassword", "fixture-Pass", false, "MSG_SELECTCERT_PASSWORD_DIFFERENT_KOR"},
                      Refusal{"NoRow", "fixture-pass", true, "MSG_SELECTCERT_NOTSELECTCERT"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// ---- PKCS#12 import and memory certificates ----

std::string g_chosen;
// The chooser is a plain function and cannot capture anything, so the path to answer with travels
// through g_chosen, which must be set before the find button is clicked.
QString Chosen(QWidget*) { return QString::fromLocal8Bit(g_chosen.c_str()); }

TEST_F(Entry, ImportedPairComparesThePasswordCaseAndHasNoPaths) {
    g_chosen = Data("sign.p12");
    SelectCertDialog::SetFileChooser(&Chosen);
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    // The find button opens the password dialog, which waits for us.
    PasswordDialog* ask = ClickForModal<PasswordDialog>(d, "pushButton_find");
    ASSERT_NE(ask, nullptr);
    // Fills in the password dialog and confirms it from the GUI thread, while the find button's
    // handler is still waiting below it.
    OnGui([&] {
        ask->findChild<QLineEdit*>("lineEdit_password")->setText("pfx-pass");
        QTest::keyClick(ask, Qt::Key_Return);
    });
    // The import goes on after the password dialog has closed, so the medium is polled until it
    // reads 6. Typing into the main window before that could meet the old list.
    ASSERT_TRUE(WaitFor([&] {
        int medium = 0;
        OnGui([&] { medium = d->m_nMediaType; });
        return medium == 6;
    }));
    ASSERT_EQ(Modal(), d);
    // The imported key is already decrypted, so the typed password is compared with the one used
    // for the import. The same word in capitals must fail, and it does so with a message of its
    // own, not the one for a wrong disk password.
    TypePassword(d, "PFX-PASS");
    ClickOk(d);
    auto boxes = BoxList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), Kor("Message", "MSG_SELECTCERT_PASSWORD_DIFFERENT"));
    EXPECT_FALSE(w->done);
    TypePassword(d, "pfx-pass");
    ClickOk(d);
    ASSERT_EQ(w->Join(), 0);
    SelectCertDialog::SetFileChooser(nullptr);
    const tagSELCERTINFO& r = *w->out;
    EXPECT_EQ(r.nMediaType, 6);
    // Both sides start from the same PKCS#12 file, one through the window and one through openssl.
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignPriKey, r.nSignPriKeyLen), OpensslPfxKey(Data("sign.p12"), "pfx-pass")));
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignCert, r.nSignCertLen), FileOf(Store("ys_sign.cer"))));
    // An imported pair does not sit in a certificate store, so there is no path to report and all
    // four fields must be empty strings.
    for (const char* p : {r.szSignCertPath, r.szSignPriKeyPath, r.szKmCertPath, r.szKmPriKeyPath}) EXPECT_EQ(p[0], 0);
}

TEST_F(Entry, MemoryCertificateConfirmedByOkAlone) {
    auto w = NewWorker();
    const std::string cert = FileOf(Store("ys_sign.cer"));
    const std::string key = keyfx::OpensslPlainKey(Store("ys_sign.key"), "fixture-pass");
    ASSERT_FALSE(key.empty());
    HandOver(*w, cert, key);
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    // One row is listed and the password field is off: the key was handed over in plain form, so
    // there is nothing to decrypt with a password. The case selects no row either.
    OnGui([&] {
        EXPECT_EQ(d->m_model.rowCount(), 1);
        EXPECT_FALSE(PasswordBox(d)->isEnabled());
    });
    ClickOk(d);
    ASSERT_EQ(w->Join(), 0);
    EXPECT_TRUE(BoxList().empty());
    const tagSELCERTINFO& r = *w->out;
    // Certificates from memory report medium 6, the same number as an imported PKCS#12 file.
    EXPECT_EQ(r.nMediaType, 6);
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignPriKey, r.nSignPriKeyLen), key));
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignCert, r.nSignCertLen), cert));
    EXPECT_EQ(r.szSignCertPath[0], 0);
    // The handed-over key does not stay in the window.
    OnGui([&] { EXPECT_EQ(d->m_LoadOpt.nMemPriKeyLen, 0); });
}

// A drive dialog opened and cancelled leaves the handed-over certificate
// confirmable by OK alone, on its own medium.
TEST_F(Entry, MemoryCertificateAfterACancelledDriveDialog) {
    auto w = NewWorker();
    const std::string cert = FileOf(Store("ys_sign.cer"));
    const std::string key = keyfx::OpensslPlainKey(Store("ys_sign.key"), "fixture-pass");
    ASSERT_FALSE(key.empty());
    HandOver(*w, cert, key);
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    bool enabled = false;
    // The drive button may be off for a handed-over certificate. The detour through the drive
    // dialog is then left out, and the checks after it hold either way.
    OnGui([&] { enabled = Button(d, "pushButton_remove")->isEnabled(); });
    if (enabled) {
        RemoveableDialog* drives = ClickForModal<RemoveableDialog>(d, "pushButton_remove");
        ASSERT_NE(drives, nullptr);
        OnGui([&] { QTest::keyClick(drives, Qt::Key_Escape); });
        ASSERT_EQ(Modal(), d);
    }
    // Opening the drive dialog must not switch the medium to 2, the value of a drive, unless a
    // drive is actually chosen. Otherwise OK would look for the key in the wrong place.
    OnGui([&] { EXPECT_EQ(d->m_nMediaType, 6); });
    ClickOk(d);
    ASSERT_EQ(w->Join(), 0);
    EXPECT_TRUE(BoxList().empty());
    EXPECT_EQ(w->out->nMediaType, 6);
    EXPECT_TRUE(keyfx::Same(Bytes(w->out->szSignPriKey, w->out->nSignPriKeyLen), key));
}

// ---- cancel, Escape, close ----

struct Ending {
    const char* name;
    // Called on the GUI thread through OnGui, so it may touch the widgets directly.
    std::function<void(SelectCertDialog*)> end;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
class EntryEnds : public Entry, public ::testing::WithParamInterface<Ending> {};

TEST_P(EntryEnds, MinusOneAndTheRecordUntouched) {
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    // The right password is already typed, so a way of closing that confirmed by mistake would
    // show up as a result other than -1.
    TypePassword(d, "fixture-pass");
    OnGui([&] { GetParam().end(d); });
    EXPECT_EQ(w->Join(), -1);
    EXPECT_TRUE(w->Untouched());
}

// All three ways lead to the same answer. close() stands for the window's own close button, which
// QDialog turns into a reject.
INSTANTIATE_TEST_SUITE_P(
    Ways, EntryEnds,
    ::testing::Values(
        Ending{"Cancel", [](SelectCertDialog* d) { QTest::mouseClick(Button(d, "pushButton_cancel"), Qt::LeftButton); }},
        Ending{"Escape", [](SelectCertDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        Ending{"Close", [](SelectCertDialog* d) { d->close(); }}),
    [](const ::testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

TEST_F(Entry, NullRecordsGive1001WithoutWindow) {
    Options o(install->path(), 1);
    tagSELCERTINFO out;
    // The first three calls leave out one record each: the init options, the load options, then
    // the result. The fourth leaves out the result of the other entry point.
    EXPECT_EQ(ShowUserCert(0, nullptr, nullptr, &o.load, nullptr, o.extra.get(), &out), 1001);
    EXPECT_EQ(ShowUserCert(0, nullptr, &o.init, nullptr, nullptr, o.extra.get(), &out), 1001);
    EXPECT_EQ(ShowUserCert(0, nullptr, &o.init, &o.load, nullptr, o.extra.get(), nullptr), 1001);
    EXPECT_EQ(ShowUserCert_T(&o.init, &o.load, nullptr, o.extra.get(), nullptr), 1001);
    // A short wait that has to run out: no window may come up, not even a moment after the calls
    // have returned.
    EXPECT_EQ(Modal(200ms), nullptr);
}

TEST_F(Entry, ListSetUpFailureIsReturned) {
    qxtest::TempDir empty;  // no toolkit library in this install folder
    Worker w(empty.path(), "https://a.example");
    w.Start();
    // The code comes back as the worker's return value. No window has to be closed first, so Join
    // needs no help from the case.
    EXPECT_EQ(w.Join(), 1010);
    EXPECT_TRUE(w.Untouched());
}

// ---- origin ----

struct OriginCase {
    const char* name;
    // 256 stands for a record of some other layout.
    int size;  // nSize of the record; 0: null reserved argument
    const char* shown;
};
void PrintTo(const OriginCase& o, std::ostream* os) { *os << o.name; }
class EntryOrigin : public Entry, public ::testing::WithParamInterface<OriginCase> {};

// The size field vouches for the layout of the reserved record. With the expected size the origin
// is shown; with another size or a null pointer the line stays empty, but the window opens all the
// same and can be cancelled.
TEST_P(EntryOrigin, OriginLine) {
    auto w = NewWorker("https://bank.example:443");
    if (GetParam().size == 0)
        w->reserved = nullptr;
    else
        w->origin.nSize = GetParam().size;
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    std::string shown;
    OnGui([&] { shown = d->findChild<QLabel*>("label_origin")->text().toStdString(); });
    EXPECT_EQ(shown, GetParam().shown);
    ClickCancel(d);
    EXPECT_EQ(w->Join(), -1);
}

INSTANTIATE_TEST_SUITE_P(Records, EntryOrigin,
                         ::testing::Values(OriginCase{"Ours", static_cast<int>(sizeof(tagREQUESTORIGIN)),
                                                      "\xEC\x9A\x94\xEC\xB2\xAD\xED\x95\x9C \xEA\xB3\xB3: https://bank.example:443"},
                                           OriginCase{"OtherSize", 256, ""}, OriginCase{"Null", 0, ""}),
                         [](const ::testing::TestParamInfo<OriginCase>& i) { return std::string(i.param.name); });

// ---- several workers ----

class EntryWorkers : public Entry, public ::testing::WithParamInterface<int> {};

// Each worker must get its own window turn and its own result. The first loop queues the workers
// one by one, the second answers them in turn, and the third checks that no record went to the
// wrong caller.
TEST_P(EntryWorkers, OneWindowAfterAnotherInArrivalOrder) {
    const int n = GetParam();
    const PyCert a = PythonCert(Store("ys_sign.cer"));
    const PyCert b = PythonCert(Store("sk_sign.cer"));
    std::vector<std::unique_ptr<Worker>> workers;
    // The worker whose window is open is not counted by Waiting(). After worker 1 starts the count
    // must reach 1, and with ten workers it ends at 9.
    for (int i = 0; i < n; ++i) {
        workers.push_back(NewWorker("https://host" + std::to_string(i) + ".example"));
        workers.back()->Start();
        // Arrival order is start order: each worker is queued before the next starts.
        if (i == 0)
            ASSERT_NE(Modal(), nullptr);
        else
            ASSERT_TRUE(WaitFor([&] { return SelectionHost::Instance().Waiting() == static_cast<size_t>(i); }));
    }
    for (int i = 0; i < n; ++i) {
        SelectCertDialog* d = Modal();
        ASSERT_NE(d, nullptr) << i;
        std::string shown;
        OnGui([&] { shown = d->findChild<QLabel*>("label_origin")->text().toStdString(); });
        EXPECT_NE(shown.find("https://host" + std::to_string(i) + ".example"), std::string::npos) << i << " " << shown;
        // Only this worker has its answer pending at the front.
        for (int j = 0; j < n; ++j) EXPECT_EQ(workers[j]->done.load(), j < i) << i << " " << j;
        // Workers 2, 5 and 8 cancel. Of the others, even numbers take the first certificate and
        // odd ones the second, so neighbours differ and a mixed-up result shows.
        if (i % 3 == 2) {
            ClickCancel(d);
        } else {
            ASSERT_TRUE(SelectHolder(d, i % 2 ? b.cn : a.cn));
            TypePassword(d, "fixture-pass");
            ClickOk(d);
        }
        // Without this wait the next Modal() could return the window of the worker just answered,
        // and its origin line would be the wrong one.
        ASSERT_TRUE(WaitFor([&] { return workers[i]->done.load(); })) << i;
    }
    for (int i = 0; i < n; ++i) {
        const int rc = workers[i]->Join();
        if (i % 3 == 2) {
            EXPECT_EQ(rc, -1) << i;
            EXPECT_TRUE(workers[i]->Untouched()) << i;
        } else {
            EXPECT_EQ(rc, 0) << i;
            EXPECT_EQ(std::string(workers[i]->out->szSubjectCN), i % 2 ? b.cnCp949 : a.cnCp949) << i;
            EXPECT_TRUE(keyfx::Same(Bytes(workers[i]->out->szSignCert, workers[i]->out->nSignCertLen),
                                    FileOf(Store(i % 2 ? "sk_sign.cer" : "ys_sign.cer"))));
        }
    }
}

// Two workers cover a plain hand-over with no cancel; ten bring in the cancelled turns and a
// longer queue.
INSTANTIATE_TEST_SUITE_P(Counts, EntryWorkers, ::testing::Values(2, 10));

// ---- a window of its own, and the loop after it ----

TEST_F(Entry, OwnWindowLeavesTheLoopRunning) {
    Options o(install->path(), 1);
    std::unique_ptr<tagSELCERTINFO> out(new tagSELCERTINFO);
    std::atomic<int> rc{12345};
    // The lambda refers to the locals above, so the thread is joined before they go. 12345 is a
    // value that no answer checked here uses, and if it is still there the call never stored its
    // result.
    std::thread t([&] { rc = ShowUserCert_T(&o.init, &o.load, nullptr, o.extra.get(), out.get()); });
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ClickCancel(d);
    t.join();
    EXPECT_EQ(rc, -1);
    // The shared window still answers.
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* again = Modal();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, d);
    ClickCancel(again);
    EXPECT_EQ(w->Join(), -1);
}

// A call made on the GUI thread itself runs in place (waiting for the GUI
// thread there would never end).
TEST_F(Entry, CallOnTheGuiThreadRunsInPlace) {
    Options o(install->path(), 1);
    std::unique_ptr<tagSELCERTINFO> out(new tagSELCERTINFO);
    std::memset(out.get(), 0xA5, sizeof *out);
    std::atomic<int> rc{12345};
    std::atomic<bool> done{false};
    // Queued, so the test thread gets control back at once and can work the window. With OnGui it
    // would wait for a selection that it has to finish itself.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            rc = ShowUserCert(0, nullptr, &o.init, &o.load, nullptr, o.extra.get(), out.get());
            done = true;
        },
        Qt::QueuedConnection);
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(SelectHolder(d, PythonCert(Store("sk_sign.cer")).cn));
    TypePassword(d, "fixture-pass");
    ClickOk(d);
    // done is set after rc, so once it is true the return code is final. The wait also keeps the
    // captured locals alive until the queued call has finished with them.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(keyfx::Same(Bytes(out->szSignCert, out->nSignCertLen), FileOf(Store("sk_sign.cer"))));
}

// ---- a removable drive ----

// The drive with the Hangul path is chosen in the drive dialog; the result
// carries the drive's file paths and openssl's key.
TEST_F(Entry, RemovableDrivePairHasItsPaths) {
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    // The drive button opens the drive dialog, which waits for us.
    RemoveableDialog* drives = ClickForModal<RemoveableDialog>(d, "pushButton_remove");
    ASSERT_NE(drives, nullptr);
    // The mount path is kept as UTF-8 bytes, while the dialog's text is Unicode.
    const QString wanted = QString::fromUtf8(stores->usb2.c_str());
    bool chosen = false;
    std::string listed;
    OnGui([&] {
        for (int r = 0; r < drives->m_model.rowCount(); ++r) listed += drives->m_model.item(r, 0)->text().toStdString() + "|";
        for (int r = 0; r < drives->m_model.rowCount(); ++r)
            if (drives->m_model.item(r, 0)->text().endsWith("(" + wanted + ")")) {
                drives->findChild<QTableView*>("tableView_remobable")->selectRow(r);
                chosen = true;
            }
        // One of the two must happen: a drive dialog left open would keep its own event loop
        // running on top of the selection.
        if (chosen) QTest::mouseClick(drives->findChild<QPushButton*>("pushButton_ok"), Qt::LeftButton);
        else drives->reject();
    });
    ASSERT_TRUE(chosen) << "the drive is not listed: " << listed;

    // The drive's certificates are loaded after the dialog has closed. Medium 2 tells that the
    // list now belongs to the drive, and only then can the holder be looked up.
    ASSERT_TRUE(WaitFor([&] {
        int medium = 0;
        OnGui([&] { medium = d->m_nMediaType; });
        return medium == 2;
    }));
    ASSERT_EQ(Modal(), d);
    Confirm(PythonCert(Store("rem_sign.cer")).cn, "fixture-pass");
    ASSERT_EQ(w->Join(), 0);
    const tagSELCERTINFO& r = *w->out;
    EXPECT_EQ(r.nMediaType, 2);
    const std::string dir = stores->usb2 + "/NPKI/yessign/USER/r1/";
    EXPECT_EQ(std::string(r.szSignCertPath), dir + "signCert.der");
    EXPECT_EQ(std::string(r.szSignPriKeyPath), dir + "signPri.key");
    EXPECT_EQ(r.szKmCertPath[0], 0);
    EXPECT_EQ(r.szKmPriKeyPath[0], 0);
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignCert, r.nSignCertLen), FileOf(Store("rem_sign.cer"))));
    const std::string key = keyfx::OpensslPlainKey(Store("rem_sign.key"), "fixture-pass");
    ASSERT_FALSE(key.empty());
    EXPECT_TRUE(keyfx::Same(Bytes(r.szSignPriKey, r.nSignPriKeyLen), key));
}

// ---- keys that do not fit the result ----

// A pair with an RSA-4096 key (its PrivateKeyInfo is longer than the
// result's 2048-byte field) in the home store while alive.
struct BigKeyPair {
    // The scratch folder keeps the PEM key, the request and the plain DER key; just the
    // certificate and the encrypted key go into the store's folder.
    qxtest::TempDir work;
    std::string folder, error;
    explicit BigKeyPair(const std::string& home) : folder(home + "/NPKI/yessign/USER/big") {
        // The extension file gives the certificate a signing key usage, a policy, a revocation
        // list address and key identifiers, which a bare self-signed certificate would lack.
        qxtest::writeFile(work.file("ext"), std::string("keyUsage=critical,digitalSignature,nonRepudiation\n"
                                                        "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                                                        "crlDistributionPoints=URI:http://127.0.0.1/ca.crl\n"
                                                        "subjectKeyIdentifier=hash\n"
                                                        "authorityKeyIdentifier=keyid:always\n"));
        std::filesystem::create_directories(folder);
        const std::string k = work.file("k.pem"), csr = work.file("r.csr");
        std::string out;
        // The steps are chained with ||, so the first one that fails ends the chain and its output
        // is kept as the error. They make the key and request, the self-signed certificate, the
        // encrypted key for the store, and the plain key used for measuring.
        if (qxtest::openssl("req -new -newkey rsa:4096 -nodes -keyout " + qxtest::shq(k) +
                                " -subj '/C=KR/O=yessign/OU=personal4IB/CN=Big Key()0011' -out " + qxtest::shq(csr),
                            &out) != 0 ||
            qxtest::openssl("x509 -req -in " + qxtest::shq(csr) + " -signkey " + qxtest::shq(k) +
                                " -days 36500 -extfile " + qxtest::shq(work.file("ext")) + " -outform DER -out " +
                                qxtest::shq(folder + "/signCert.der"),
                            &out) != 0 ||
            qxtest::openssl("pkcs8 -topk8 -in " + qxtest::shq(k) +
                                " -v2 aes-256-cbc -passout pass:fixture-pass -outform DER -out " +
                                qxtest::shq(folder + "/signPri.key"),
                            &out) != 0 ||
            qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(k) + " -outform DER -out " +
                                qxtest::shq(work.file("plain.der")),
                            &out) != 0)
            error = out;
    }
    // The home store is shared by all the cases, so the folder must go even when an ASSERT leaves
    // the case early. Otherwise later lists would show an extra holder.
    ~BigKeyPair() { std::filesystem::remove_all(folder); }
    size_t plainLength() const { return qxtest::readFile(work.file("plain.der")).size(); }
};

TEST_F(Entry, OversizedKeyRefusedWith1164) {
    BigKeyPair big(stores->home);
    ASSERT_TRUE(big.error.empty()) << big.error;
    // Checks the premise before the window is used. The modulus and private exponent take 512
    // bytes each and the five CRT numbers about 256 each, so the key needs roughly 512 + 512 +
    // 1280 = 2304 bytes, more than the 2048 available.
    ASSERT_GT(big.plainLength(), sizeof(tagSELCERTINFO::szSignPriKey));
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(SelectHolder(d, "Big Key()0011")) << Holders(d);
    TypePassword(d, "fixture-pass");
    ClickOk(d);
    const auto boxes = BoxList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), Kor("Message", "MSG_SELECTCERT_GETPRIKEY"));
    OnGui([&] {
        // The code is kept in the window while the selection stays open. The worker does not see
        // 1164; after the cancel it gets -1.
        EXPECT_EQ(d->m_nErrCode, 1164);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(PasswordBox(d)->text().toStdString(), "fixture-pass");
        // Nothing decrypted stays in the entry.
        for (int i = 0; i < d->m_nCertCount; ++i) EXPECT_EQ(d->m_pCertInfo[i].nSignPriKeyLen, 0);
    });
    EXPECT_FALSE(w->done);
    ClickCancel(d);
    EXPECT_EQ(w->Join(), -1);
    EXPECT_TRUE(w->Untouched());
}

// A virtual-ID random longer than the result's field, handed out by a list
// that wraps the real one.
const size_t kLongRandom = sizeof(tagSELCERTINFO::szVIDRandom) + 1;
// Remembers the one buffer made below. It lets FreeEither tell that buffer from the list's own,
// and a null here after the case means that it was released.
char* g_longRandom = nullptr;
// Takes the place of the list's random call and reports success, so the length alone can cause the
// refusal. The length is one byte more than the result field holds, the smallest size that must be
// turned away.
int LongRandom(void*, int, char*, char** random, int* length) {
    g_longRandom = new char[kLongRandom];
    std::memset(g_longRandom, 0x5A, kLongRandom);
    *random = g_longRandom;
    *length = static_cast<int>(kLongRandom);
    return 0;
}
void FreeEither(void* list, void** buffer) {
    // Memory from new[] has to go back through delete[], and the list's memory through the list. A
    // null pointer is ruled out first, because it would otherwise match g_longRandom when that is
    // null.
    if (buffer && *buffer && *buffer == g_longRandom) {
        delete[] g_longRandom;
        g_longRandom = nullptr;
        *buffer = nullptr;
        return;
    }
    CLP_MemFree(list, buffer);
}

TEST_F(Entry, OversizedRandomRefusedWith1164) {
    // Starts from a copy of the current table, so the calls other than these two still reach the
    // real list. The table is set before the worker starts, and the last line of the case takes it
    // out again before the local copy goes out of scope.
    CertKeyCalls calls = CertKeyCalls::Current();
    calls.GetPriKeyRandom = &LongRandom;
    calls.MemFree = &FreeEither;
    CertKeyCalls::SetCurrent(&calls);
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(SelectHolder(d, PythonCert(Store("ys_sign.cer")).cn));
    TypePassword(d, "fixture-pass");
    ClickOk(d);
    const auto boxes = BoxList();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), Kor("Message", "MSG_SELECTCERT_GETPRIKEY"));
    OnGui([&] { EXPECT_EQ(d->m_nErrCode, 1164); });
    // The refusal path must free the random too, although it was not copied into the result.
    EXPECT_EQ(g_longRandom, nullptr) << "the random was not released";
    ClickCancel(d);
    EXPECT_EQ(w->Join(), -1);
    EXPECT_TRUE(w->Untouched());
    CertKeyCalls::SetCurrent(nullptr);
}

// ---- the GUI thread asks while a worker's selection is open ----

// Waiting there would never end (the open selection is below it on the
// stack): the call answers 1007 at once with its record untouched, and the
// open selection goes on.
TEST_F(Entry, GuiThreadCallDuringASelectionAnswers1007) {
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    Options o(install->path(), 1);
    std::unique_ptr<tagSELCERTINFO> out(new tagSELCERTINFO);
    std::memset(out.get(), 0xA5, sizeof *out);
    std::atomic<int> rc{12345};
    // Runs on the GUI thread inside the open window's event loop. OnGui waits for the lambda, so
    // this line would hang if the call tried to queue behind the selection.
    OnGui([&] { rc = ShowUserCert(0, nullptr, &o.init, &o.load, nullptr, o.extra.get(), out.get()); });
    EXPECT_EQ(rc, 1007);
    // The bytes are read as unsigned char, because with a signed char 0xA5 would be negative and
    // match nothing. A full count means that not even a field was cleared.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(out.get());
    EXPECT_EQ(std::count(p, p + sizeof *out, 0xA5), static_cast<long>(sizeof *out));
    EXPECT_EQ(Modal(), d);
    EXPECT_FALSE(w->done);
    // The refused call must not have disturbed the open selection, so it is carried through to a
    // normal result.
    Confirm(PythonCert(Store("sk_sign.cer")).cn, "fixture-pass");
    ASSERT_EQ(w->Join(), 0);
    EXPECT_TRUE(keyfx::Same(Bytes(w->out->szSignCert, w->out->nSignCertLen), FileOf(Store("sk_sign.cer"))));
}

// ---- the debug lines of a selection ----

TEST_F(Entry, SelectionWritesItsDebugLines) {
    auto w = NewWorker();
    w->Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    ClickCancel(d);
    ASSERT_EQ(w->Join(), -1);
    std::string all;
    // The log is named after the day, so a run that passes midnight leaves two files; reading the
    // whole folder covers that.
    for (const auto& f : std::filesystem::directory_iterator(g_logDir)) all += FileOf(f.path().string());
    // The check stops at the colon before the source line number, so it does not break when
    // SelectionHost.cpp is edited.
    EXPECT_NE(all.find("][DEBUG][SelectionHost.cpp:"), std::string::npos) << all;
    EXPECT_NE(all.find("][ShowUserCert] Initalize : 0\n"), std::string::npos) << all;
    EXPECT_NE(all.find("][ShowUserCert] ShowUserCert end\n"), std::string::npos) << all;
}

// ---- no display ----

TEST(NoDisplay, InitAndSelectionAnswer1007) {
    std::string out;
    // The program runs itself again, as this process already has its application object on the
    // offscreen platform and Qt allows one at a time.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int rc = qxtest::runCommand("env -u DISPLAY QT_QPA_PLATFORM=xcb " + qxtest::shq(self) + " --no-display-child",
                                      &out);
    // Qt aborts the process when it cannot start its display platform, so an exit code of 0 shows
    // that the missing display was noticed before that point.
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("init 1007 select 1007"), std::string::npos) << out;
}

}  // namespace

// The child of the no-display case: a worker asks, then the GUI fails to
// start; both hear 1007 and the process ends normally.
static int NoDisplayChild() {
    // The records are empty but present, because a null one would be answered with 1001 and never
    // reach the wait for the GUI.
    tagINITOPT init{};
    tagLOADSELECTCERTOPTION load{};
    tagSELCERTINFO out{};
    std::atomic<int> select{0};
    std::thread worker([&] { select = ShowUserCert(0, nullptr, &init, &load, nullptr, nullptr, &out); });
    // Lets the worker get as far as waiting, so that the failed start has someone to wake.
    std::this_thread::sleep_for(100ms);
    // QApplication keeps referring to its arguments, so they are static, and the name is a
    // writable array and not a string literal.
    static char name[] = "entry_test";
    static char* argv[] = {name, nullptr};
    const int init_rc = ShowUserCertInit(1, argv);
    // Returns only if the failed start also released the waiting worker. The line printed after it
    // is what the parent searches for.
    worker.join();
    std::printf("init %d select %d\n", init_rc, select.load());
    return 0;
}

// The main thread runs the GUI loop as the agent's does; the cases run on a
// thread of their own and act on the window through the GUI thread.
int main(int argc, char** argv) {
    // Comes before GoogleTest is set up, so the child runs no cases and starts no child of its
    // own.
    if (argc > 1 && std::strcmp(argv[1], "--no-display-child") == 0) return NoDisplayChild();
    ::testing::InitGoogleTest(&argc, argv);
    // The platform must be chosen before the application object is made, since Qt reads this
    // variable just once, at that moment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    qxtest::TempDir logs;
    std::string logPath = logs.path() + "/";
    g_logDir = logs.path();
    DebugLog::SetDirectory(logPath.c_str());

    // Stays at 1 unless the tests report something else. It is an ordinary int because main reads
    // it after join, when the test thread is done writing.
    int rc = 1;
    std::atomic<bool> finished{false};
    std::thread tests([&] {
        rc = RUN_ALL_TESTS();
        finished = true;
        // With a filter that picks no window case, nothing has started the loop and main would
        // wait for it for good. So it is started here in any case, and the quit request is sent
        // once there is an application to receive it.
        StartGui();
        WaitFor([] { return QCoreApplication::instance() != nullptr; });
        SelectionHost::Instance().RequestQuit();
    });
    // Holds the main thread until RequestQuit arrives from the test thread; the join after it then
    // has little left to wait for.
    RunGuiLoop();
    tests.join();
    // The environment was built on the stores, so it goes first. When no case made the fixture
    // these are null pointers, and delete does nothing.
    delete g_env;
    delete g_stores;
    delete g_install;
    delete g_keys;
    DebugLog::SetDirectory(nullptr);
    return rc;
}
