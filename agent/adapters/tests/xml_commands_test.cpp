// The XBSP_ commands on the test build of the XML library, loaded by name,
// with a test PKI: xmlsec1 verifies what the adapter signs and signs what it
// verifies; openssl opens what it encrypts and envelopes; the selection
// window is a stand-in with the holder's signing and key-management pairs.
// ctest-shards: 2
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CXMLInterface.h"
#include "DebugViewWin32.h"
#include "KV4NPSession.h"
#include "VectorFile.h"
#include "XmlTestPki.h"

using namespace xmlpki;

namespace {

// The document mixes what canonicalisation has to handle: a namespace prefix, a comment node, an
// attribute and text outside ASCII. The text ">book<" occurs once, and SignatureVerifiedByPeer
// relies on that to change one signed byte.
const char kDoc[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<p:order xmlns:p=\"urn:p\"><!-- note --><p:item id=\"i1\">book</p:item>"
                    "<p:card>4111 \xec\xb9\xb4\xeb\x93\x9c</p:card></p:order>";

// Every test gets its own adapter and its own pair of directories, while the PKI and the selection
// window are reached through global accessors and shared. SetUp therefore resets the window, so
// that an answer, subject or key pair one test leaves behind does not reach the next.
class XmlCommands : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so a PKI that could not be built
    // or a library that does not load shows up as that and not as a wrong command code. XBSP_Init
    // is left to the tests, because some of them check what happens without it.
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().error();
        CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(install.path().c_str()));
        resetWindow();
        xml.init_function();
        ASSERT_EQ(xml.load_dll(QX_XMLLIB_DIR), 0);
        // The adapter is handed the address of the shared window. What a test sets on window()
        // later, such as its answer or its signing pair, is thus seen by the next selection
        // without registering it again.
        xml.setKestrovanInterface(&window(), showCert);
    }

    // An ASSERT in a helper returns from the helper alone. After a failed init() or select() the
    // test goes on, already marked as failed, and the checks that follow may fail as a
    // consequence.
    void init() {
        CBinary out;
        ASSERT_EQ(xml.XBSP_Init(out), 0) << str(out);
    }
    void select() {
        CBinary out;
        ASSERT_EQ(xml.XBSP_GetUserDN(out), 0) << str(out);
    }
    // The arguments need to be named CBinary objects because the command wipes them. The third,
    // the option, stays empty, and the return code goes back to the caller, who asserts it.
    int setConf(const std::string& xpath, const std::string& c14n) {
        CBinary a = bin(xpath), b = bin(c14n), c, out;
        return xml.XBSP_SetXMLConf(a, b, c, out);
    }
    // The library's text for a missing handle, asked directly.
    // The library's text for a missing handle (EUC-KR) as the page reads it.
    std::string missingHandleText() {
        // The raw bytes are compared here. What is returned is the same message in UTF-8, because
        // the tests compare it with the text a command has put in its output.
        char buf[CXMLInterface::kErrInfoSize] = {};
        xml.QXTK_XMLAPI_GetErrInfo(nullptr, sizeof buf, buf);
        EXPECT_STREQ(buf, "QXTKXML API \xC3\xCA\xB1\xE2\xC8\xAD \xBD\xC7\xC6\xD0");
        return "QXTKXML API 초기화 실패";
    }
    // The output is copied whatever the return code, so on failure the caller finds the error text
    // in the place of the signed document.
    int sign(const std::string& doc, std::string* out) {
        CBinary d = bin(doc), o;
        int rc = xml.XBSP_MakeXMLDSIG(d, o);
        *out = str(o);
        // This runs for refused calls as well: the document must be wiped even when there is no
        // context, no selection or nothing to sign.
        EXPECT_TRUE(d.isEmpty());
        return rc;
    }
    // xmlsec1 checks a signature with the signer's certificate.
    int peerVerifies(const std::string& signedDoc, std::string* out) {
        // The key comes from sign.pem and not from the document, so this proves the signature
        // mathematically and says nothing of the signer's standing. It suits documents signed with
        // the window's default pair; for another signer it would fail.
        qxtest::writeFile(tmp.file("signed.xml"), signedDoc);
        return xmlsec1("--verify --pubkey-cert-pem " + qxtest::shq(Pki::get().file("sign.pem")) + " " +
                           qxtest::shq(tmp.file("signed.xml")),
                       out);
    }

    // A document signed by xmlsec1 with the pair <name>.key / <name>.pem of
    // the test PKI (enveloped, inclusive c14n with comments, RSA-SHA256).
    std::string peerSigned(const std::string& name, const std::string& keyInfo = "<dsig:X509Data/>") {
        // DigestValue and SignatureValue are empty because xmlsec1 fills them when it signs. The
        // KeyInfo child is the caller's choice: an empty X509Data is filled with the certificate,
        // an empty KeyValue with the bare public key, which gives a signature that names no
        // signer.
        const std::string tmpl =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc><a>hello</a><b>world</b>"
                        "<dsig:Signature xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\"><dsig:SignedInfo>"
                        "<dsig:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments\"/>"
                        "<dsig:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
                        "<dsig:Reference URI=\"\"><dsig:Transforms><dsig:Transform "
                        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></dsig:Transforms>"
                        "<dsig:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><dsig:DigestValue/>"
                        "</dsig:Reference></dsig:SignedInfo><dsig:SignatureValue/><dsig:KeyInfo>") +
            keyInfo + "</dsig:KeyInfo></dsig:Signature></doc>";
        qxtest::writeFile(tmp.file("tmpl.xml"), tmpl);
        const Pki& p = Pki::get();
        std::string out;
        // The key and the certificate go in as one option, joined by a comma. That ties the
        // certificate to the key, and xmlsec1 needs this to fill X509Data. The signed document
        // comes back on standard output, hence in out.
        EXPECT_EQ(xmlsec1("--sign --privkey-pem " + qxtest::shq(p.file(name + ".key")) + "," +
                              qxtest::shq(p.file(name + ".pem")) + " " + qxtest::shq(tmp.file("tmpl.xml")),
                          &out),
                  0)
            << out;
        return out;
    }
    // openssl's verdict on a signer of the test PKI, with its CRL fetched.
    int opensslVerifies(const std::string& name) {
        // Returns the exit status, so 0 means that the chain reaches ca.pem and that the CRL does
        // not list the certificate. The CRL is fetched from the address in the certificate, which
        // can move the PKI's request count.
        std::string out;
        return qxtest::openssl("verify -CAfile " + qxtest::shq(Pki::get().file("ca.pem")) + " -crl_check -crl_download " +
                                   qxtest::shq(Pki::get().file(name + ".pem")),
                               &out);
    }

    // The first directory is the adapter's current path, the second holds the files exchanged with
    // xmlsec1, openssl and python3. Members are destroyed in reverse order, so both directories
    // outlive the adapter declared after them.
    qxtest::TempDir install, tmp;
    CXMLInterface xml;
};

// Before XBSP_Init the commands answer 1001, yet they still wipe what they were given, and a
// refused setting must not reach m_LoadOpt. The window count shows that no selection was offered
// to the user on the way.
TEST_F(XmlCommands, BeforeInit) {
    CBinary out;
    EXPECT_EQ(xml.XBSP_GetUserDN(out), 1001);
    EXPECT_EQ(str(out), "[KVNP] m_pContext ERR_API_NOT_INITIALIZED");
    CBinary name = bin("CertDN"), value = bin("CN=x");
    EXPECT_EQ(xml.XBSP_SetCertLoadConf(name, value, out), 1001);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(value.isEmpty());
    EXPECT_EQ(xml.m_LoadOpt.szSubjectDN[0], '\0');
    std::string signedDoc;
    EXPECT_EQ(sign(kDoc, &signedDoc), 1001);
    // Signing fails with the library's own text, whereas XBSP_GetUserDN above answers with the
    // adapter's. Both carry the code 1001, so the text is what tells the two paths apart.
    EXPECT_EQ(signedDoc, missingHandleText());
    EXPECT_EQ(window().calls, 0);
}

// XBSP_Init does two jobs: it puts the default XPath and canonicalisation in place, and it clears
// what an earlier use left. The second half of the test fills the selection and the load option
// first, so that the clearing has something to clear.
TEST_F(XmlCommands, InitSetsTheSettings) {
    init();
    EXPECT_EQ(str(xml.m_binyXPath), "not(ancestor-or-self::ds:Signature)");
    EXPECT_EQ(str(xml.m_binyC14NMethod), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments");
    EXPECT_TRUE(xml.m_binyXMLOption.isEmpty());
    // A second Init forgets the selection and the options.
    select();
    CBinary name = bin("CertDN"), value = bin("CN=x"), out;
    ASSERT_EQ(xml.XBSP_SetCertLoadConf(name, value, out), 0);
    EXPECT_STREQ(xml.m_LoadOpt.szSubjectDN, "CN=x");
    init();
    // A zero certificate length is how an absent selection shows in m_SelCertInfo; GetUserDN
    // checks the same field for the opposite.
    EXPECT_EQ(xml.m_SelCertInfo.nSignCertLen, 0);
    EXPECT_EQ(xml.m_LoadOpt.szSubjectDN[0], '\0');
}

TEST_F(XmlCommands, GetUserDN) {
    init();
    CBinary out;
    // The same output object is passed again further down, and the comparisons there are for the
    // whole text. A command that appended to its output instead of replacing it would fail them.
    ASSERT_EQ(xml.XBSP_GetUserDN(out), 0);
    EXPECT_EQ(str(out), "CN=Holder,O=Test,C=KR");
    EXPECT_EQ(window().calls, 1);
    // The window gives UTF-8, which stays; code page 949 is read as such.
    for (const char* subject : {"CN=홍길동,O=Test,C=KR", "CN=\xC8\xAB\xB1\xE6\xB5\xBF,O=Test,C=KR"}) {
        // Both spellings must end as the same UTF-8 name. The first goes wrong if text that is
        // already UTF-8 is converted again, the second if code page 949 bytes are passed through
        // unconverted.
        window().subject = subject;
        ASSERT_EQ(xml.XBSP_GetUserDN(out), 0);
        EXPECT_EQ(str(out), "CN=홍길동,O=Test,C=KR");
    }
    window().subject = "CN=Holder,O=Test,C=KR";
    // Every selection that ends without a certificate answers the window's
    // code and leaves the output as it was (empty or not): cancelled, no
    // display, the page logged out, no window, a failure of the list.
    for (int code : {-1, 1007, 100, 1001, 2001}) {
        // The answer stays set for both calls below, one with a filled output and one with an
        // empty one, since an error text slipped into either would be taken for a name.
        window().answer = code;
        CBinary given = bin("before"), none;
        EXPECT_EQ(xml.XBSP_GetUserDN(given), code);
        EXPECT_EQ(str(given), "before") << code;
        EXPECT_EQ(xml.XBSP_GetUserDN(none), code);
        EXPECT_TRUE(none.isEmpty()) << code << ": " << str(none);
    }
    // The last selection made still serves.
    EXPECT_GT(xml.m_SelCertInfo.nSignCertLen, 0);
}

// Initialised but without a selection, signing answers 1004 where it answered 1001 before
// XBSP_Init. The text is the library's in both cases, so a caller has to tell them apart by the
// code.
TEST_F(XmlCommands, SignBeforeSelection) {
    init();
    std::string out;
    EXPECT_EQ(sign(kDoc, &out), 1004);
    EXPECT_EQ(out, missingHandleText());
    EXPECT_FALSE(out.empty());
}

// xmlsec1 accepts the signature with the default settings and with each of
// the four canonicalisation methods.
TEST_F(XmlCommands, SignatureVerifiedByPeer) {
    init();
    select();
    // The null entry stands for the settings XBSP_Init made and has to come first: setConf changes
    // the adapter for good, so later rounds run with whatever was set last.
    const char* methods[] = {nullptr, "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
                             "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments",
                             "http://www.w3.org/2001/10/xml-exc-c14n#",
                             "http://www.w3.org/2001/10/xml-exc-c14n#WithComments"};
    for (const char* m : methods) {
        SCOPED_TRACE(m ? m : "default");
        if (m) {
            // The XPath is the default one again, because signing refuses a different expression,
            // as kBadSettings shows. Only the canonicalisation method varies between the rounds.
            ASSERT_EQ(setConf("not(ancestor-or-self::ds:Signature)", m), 0);
        }
        std::string signedDoc, out;
        ASSERT_EQ(sign(kDoc, &signedDoc), 0) << signedDoc;
        EXPECT_NE(signedDoc.find("<ds:Signature"), std::string::npos);
        // The closing quote belongs to the search. Without it the method ending in "20010315"
        // would also be found inside "20010315#WithComments", and a wrong choice between the two
        // would pass.
        EXPECT_NE(signedDoc.find(std::string("Algorithm=\"") + (m ? m : CXMLInterface::kDefaultC14NMethod) + "\""),
                  std::string::npos);
        EXPECT_EQ(peerVerifies(signedDoc, &out), 0) << out << "\n" << signedDoc;
        // A changed signed byte fails at the peer.
        std::string changed = signedDoc;
        // Six characters are replaced by six, so the document stays well formed and keeps its
        // length; what differs is the signed content. If ">book<" were missing, replace would
        // throw on the npos position and not go unnoticed.
        changed.replace(changed.find(">book<"), 6, ">bood<");
        EXPECT_NE(peerVerifies(changed, &out), 0);
    }
}

// A pair of settings that XBSP_SetXMLConf takes without complaint and signing then refuses. The
// code is therefore the one expected from signing, not from setting.
struct BadSetting {
    const char* name;
    const char* xpath;
    const char* c14n;
    int code;
};

// The first two rows keep the default XPath and spoil the canonicalisation, which gives 1002. The
// last two keep a good method and spoil the XPath, which gives 35. OtherPrefix differs from the
// default in the prefix alone, so even that much is refused.
const BadSetting kBadSettings[] = {
    {"OtherC14N", "not(ancestor-or-self::ds:Signature)", "http://www.w3.org/2006/12/xml-c14n11", 1002},
    {"EmptyC14N", "not(ancestor-or-self::ds:Signature)", "", 1002},
    {"OtherXPath", "//p:item", "http://www.w3.org/2001/10/xml-exc-c14n#", 35},
    {"OtherPrefix", "not(ancestor-or-self::x:Signature)", "http://www.w3.org/2001/10/xml-exc-c14n#", 35},
};

// Deriving from the fixture and from WithParamInterface gives each row a fresh adapter, so a bad
// setting from one row cannot affect the next.
class XmlBadSetting : public XmlCommands, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(XmlBadSetting, SignRefused) {
    const BadSetting& c = GetParam();
    init();
    select();
    // Setting succeeds even for values that cannot be used; the judgement falls when the document
    // is signed. A change that moved the check into XBSP_SetXMLConf would stop the test here.
    ASSERT_EQ(setConf(c.xpath, c.c14n), 0);
    std::string out;
    EXPECT_EQ(sign(kDoc, &out), c.code);
    // A refusal must leave an explanation in the output and no part of a signature that a caller
    // could mistake for a result.
    EXPECT_EQ(out.find("<ds:Signature"), std::string::npos);
    EXPECT_FALSE(out.empty());
}

// The row's name becomes the end of the test name, as in
// Table/XmlBadSetting.SignRefused/EmptyC14N. GoogleTest wants these names unique and made of
// letters, digits and underscores, which new rows have to respect.
INSTANTIATE_TEST_SUITE_P(Table, XmlBadSetting, ::testing::ValuesIn(kBadSettings),
                         [](const ::testing::TestParamInfo<BadSetting>& i) { return std::string(i.param.name); });

// A selection is made first, so that the empty document is the one thing wrong. The code is 1002,
// the same as for an unusable canonicalisation method, and the text is the library's again.
TEST_F(XmlCommands, EmptyDocument) {
    init();
    select();
    std::string out;
    EXPECT_EQ(sign("", &out), 1002);
    EXPECT_EQ(out, missingHandleText());
}

TEST_F(XmlCommands, SetXMLConfWipesItsArguments) {
    init();
    CBinary a = bin("x"), b = bin("y"), c = bin("z"), out;
    // Neither "x" nor "y" would serve for signing, but they are stored all the same. The option
    // has no default, so finding "z" in m_binyXMLOption afterwards shows that the value was kept
    // before the argument was wiped.
    ASSERT_EQ(xml.XBSP_SetXMLConf(a, b, c, out), 0);
    EXPECT_TRUE(a.isEmpty() && b.isEmpty() && c.isEmpty());
    EXPECT_EQ(str(xml.m_binyXMLOption), "z");
}

// ---- Verification ------------------------------------------------------------

struct VerifyCase {
    const char* name;
    const char* signer;  // key and certificate of the test PKI
    // The verdict expected of both verification commands, and of openssl where it is asked.
    bool valid;
};

// In each row the signature itself is sound, since xmlsec1 makes it with the key that belongs to
// the certificate. What differs is the standing of the certificate, so a refusal here comes from
// the check of the signer.
const VerifyCase kVerifyCases[] = {
    {"Valid", "sign", true},
    {"Revoked", "revoked", false},
    {"SelfSigned", "self", false},
};

class XmlVerify : public XmlCommands, public ::testing::WithParamInterface<VerifyCase> {};

// The signature and the signer's certificate both count: a signer revoked
// by the root's CRL, or one that no root vouches for, fails as openssl says.
TEST_P(XmlVerify, SignatureAndSigner) {
    const VerifyCase& c = GetParam();
    // openssl is asked about the two certificates issued under the test root, which ties the
    // table's verdicts to an outside judge. The self-signed one rests on the table alone.
    if (std::string(c.signer) != "self") {
        EXPECT_EQ(opensslVerifies(c.signer) == 0, c.valid);
    }
    init();
    const std::string doc = peerSigned(c.signer);
    // Without the certificate in the document the adapter would refuse for want of a signer, and
    // the revoked and self-signed rows would pass for the wrong reason.
    ASSERT_NE(doc.find("<dsig:X509Certificate>"), std::string::npos) << doc;
    // The count is read after opensslVerifies, whose own CRL download may raise it. Growth seen
    // further down is then the adapter's doing.
    const size_t crlBefore = Pki::get().crlRequests();

    CBinary d = bin(doc), out;
    int rc = xml.XBSP_VerifyXMLDSIG(d, out);
    EXPECT_TRUE(d.isEmpty());
    if (c.valid) {
        EXPECT_EQ(rc, 0) << str(out);
        // On success the output is the signed content with the Signature element taken out, and
        // the two elements that stood before it are unchanged.
        EXPECT_NE(str(out).find("<a>hello</a><b>world</b>"), std::string::npos) << str(out);
        EXPECT_EQ(str(out).find("Signature"), std::string::npos);
    } else {
        EXPECT_NE(rc, 0);
        // On refusal the content must not appear in the output. A caller that ignored the return
        // code would otherwise read text from a signer who was turned down.
        EXPECT_EQ(str(out).find("hello"), std::string::npos);
        EXPECT_FALSE(str(out).empty());
    }
    if (std::string(c.signer) == "revoked") {
        // Shows that the refusal rests on a CRL the adapter fetched during this run, and not
        // merely on some other failure of the certificate.
        EXPECT_GT(Pki::get().crlRequests(), crlBefore);
    }

    // A new CBinary is needed because the first command wiped its own. This second command reports
    // differently: on success its output is empty, and it holds text on refusal alone.
    CBinary d2 = bin(doc), out2;
    rc = xml.XBSP_VerifyXMLSignCert(d2, out2);
    if (c.valid) {
        EXPECT_EQ(rc, 0) << str(out2);
        EXPECT_TRUE(out2.isEmpty());
    } else {
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(out2.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, XmlVerify, ::testing::ValuesIn(kVerifyCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

// The signer is the valid one, so the changed text is the sole reason to refuse. Both commands
// answer 11213, which means that the one named for the certificate checks the signature too.
TEST_F(XmlCommands, VerifyChangedContent) {
    init();
    std::string doc = peerSigned("sign");
    doc.replace(doc.find(">hello<"), 7, ">jello<");
    CBinary d = bin(doc), out;
    EXPECT_EQ(xml.XBSP_VerifyXMLDSIG(d, out), 11213);
    CBinary d2 = bin(doc), out2;
    EXPECT_EQ(xml.XBSP_VerifyXMLSignCert(d2, out2), 11213);
}

// A signature that names its key without a certificate proves no signer.
TEST_F(XmlCommands, VerifyWithoutCertificate) {
    init();
    // With KeyValue the document carries the public key, so the signature could be checked
    // arithmetically. That would prove merely that the holder of some key signed, and anyone can
    // make a key, so both commands have to refuse.
    const std::string doc = peerSigned("sign", "<dsig:KeyValue/>");
    ASSERT_EQ(doc.find("X509Certificate"), std::string::npos) << doc;
    CBinary d = bin(doc), out;
    EXPECT_NE(xml.XBSP_VerifyXMLDSIG(d, out), 0);
    EXPECT_EQ(str(out).find("hello"), std::string::npos);
    CBinary d2 = bin(doc), out2;
    EXPECT_NE(xml.XBSP_VerifyXMLSignCert(d2, out2), 0);
}

// What the adapter signs, it verifies, signer included.
TEST_F(XmlCommands, SignThenVerify) {
    init();
    select();
    std::string signedDoc;
    ASSERT_EQ(sign(kDoc, &signedDoc), 0) << signedDoc;
    // This closes the circle without xmlsec1: the signer's certificate has to be in the document
    // the adapter produced, as verification gets nothing but that text. The output is searched for
    // one element, including its attribute, to show that the content came through unchanged.
    CBinary d = bin(signedDoc), out;
    EXPECT_EQ(xml.XBSP_VerifyXMLDSIG(d, out), 0) << str(out);
    EXPECT_NE(str(out).find("<p:item id=\"i1\">book</p:item>"), std::string::npos) << str(out);
}

// ---- Encryption --------------------------------------------------------------

std::string between(const std::string& s, const std::string& a, const std::string& b, size_t from = 0) {
    // Returns what stands between the first a at or after from and the next b, or an empty string
    // if either is missing. For "<x>hi</x>" with "x>" and "</" the text starts at index 3, "</" is
    // found at 5, and the result is "hi".
    size_t i = s.find(a, from);
    if (i == std::string::npos) return {};
    i += a.size();
    size_t j = s.find(b, i);
    return j == std::string::npos ? std::string() : s.substr(i, j - i);
}

class XmlEncrypt : public XmlCommands {
protected:
    // The decoded bytes are returned and also stay in tmp under the given name. opensslOpens
    // depends on that file, so the name is part of the contract.
    std::string b64decode(const std::string& text, const std::string& name) {
        std::string oneLine;
        // Line breaks go because openssl is called with -A, which reads the base64 as a single
        // line. The one newline at the end is added back for the file.
        for (char c : text)
            if (c != '\r' && c != '\n') oneLine += c;
        qxtest::writeFile(tmp.file(name + ".b64"), oneLine + "\n");
        std::string out;
        EXPECT_EQ(qxtest::openssl("base64 -d -A -in " + qxtest::shq(tmp.file(name + ".b64")) + " -out " +
                                      qxtest::shq(tmp.file(name)),
                                  &out),
                  0)
            << out;
        return fileText(tmp.file(name));
    }
    // The plain text of our EncryptedData, opened with openssl and the key.
    std::string opensslOpens(const std::string& doc, const std::string& keyPem) {
        // The document holds two CipherValue elements: the wrapped content key inside
        // EncryptedKey, then the data itself. Starting the search at EncryptedKey finds the first
        // of them.
        const size_t ek = doc.find("EncryptedKey");
        // The return value is dropped on purpose: pkeyutl reads the wrapped key from the file "ek"
        // that this call writes.
        b64decode(between(doc, "CipherValue>", "</", ek), "ek");
        std::string out;
        EXPECT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + qxtest::shq(keyPem) + " -in " + qxtest::shq(tmp.file("ek")) +
                                      " -out " + qxtest::shq(tmp.file("key")),
                                  &out),
                  0)
            << out;
        const std::vector<uint8_t> key = qxtest::readFile(tmp.file("key"));
        // SEED is used with a 128-bit key, so unwrapping has to give exactly 16 bytes. Another
        // length would point to the key transport and not to the cipher.
        EXPECT_EQ(key.size(), 16u);
        // The search for the data starts from "EncryptedKey>" found after position ek, which is
        // the closing tag. Starting one character further on keeps an opening tag without
        // attributes from matching itself, which would return the wrapped key a second time.
        const std::string ct = b64decode(between(doc, "CipherValue>", "</", doc.find("EncryptedKey>", ek + 1)), "ct");
        // The shortest possible value is 32 bytes: a 16-byte IV and one 16-byte block, as CBC
        // padding fills at least one block. Anything shorter gives an empty result, and the
        // caller's comparison then fails.
        if (ct.size() < 32) return {};
        // XML Encryption puts the IV in front of the cipher text. The first 16 bytes go to openssl
        // as -iv, and the rest is the file to decrypt.
        qxtest::writeFile(tmp.file("ct.bin"), ct.substr(16));
        // SEED sits in OpenSSL's legacy provider. Naming a provider turns off the automatic
        // loading of the default one, so both have to be given.
        EXPECT_EQ(qxtest::openssl("enc -d -seed-cbc -provider legacy -provider default -K " + qxtest::toHex(key) +
                                      " -iv " + qxtest::toHex(reinterpret_cast<const uint8_t*>(ct.data()), 16) +
                                      " -in " + qxtest::shq(tmp.file("ct.bin")) + " -out " + qxtest::shq(tmp.file("pt")),
                                  &out),
                  0)
            << out;
        return fileText(tmp.file("pt"));
    }
    // A document encrypted by python3 for the certificate <name>.pem.
    std::string pythonEncrypted(const std::string& name, const std::string& plain) {
        // The plain text and the result travel through files, and standard error is folded into
        // out, so that a script that fails shows its message in the test report.
        qxtest::writeFile(tmp.file("plain.xml"), plain);
        std::string out;
        EXPECT_EQ(qxtest::runCommand("python3 " + qxtest::shq(std::string(QX_TEST_DATA_DIR) + "/xenc_for.py") + " " +
                                         qxtest::shq(Pki::get().file(name + ".pem")) + " " +
                                         qxtest::shq(tmp.file("plain.xml")) + " " + qxtest::shq(tmp.file("enc.xml")) +
                                         " 2>&1",
                                     &out),
                  0)
            << out;
        return fileText(tmp.file("enc.xml"));
    }
};

// The tests look for this whole string after decryption. The characters outside ASCII are several
// bytes long, so a conversion of the character set on the way would show.
const char kPlain[] = "<p:order xmlns:p=\"urn:p\"><p:card>4111 \xec\xb9\xb4\xeb\x93\x9c</p:card></p:order>";

// SEED and RSA PKCS#1 v1.5, for the given certificate or the selected
// key-management certificate; openssl opens both.
TEST_F(XmlEncrypt, OpenedByOpenssl) {
    init();
    // The order matters. In the first round nothing has been selected yet, so success can come
    // from the given certificate alone; in the second the argument is empty and the selection has
    // to supply it.
    for (bool fromSelection : {false, true}) {
        SCOPED_TRACE(fromSelection ? "selection" : "argument");
        if (fromSelection) select();
        CBinary cert = bin(fromSelection ? std::string() : Pki::get().text("km.pem")), d = bin(kPlain), out;
        ASSERT_EQ(xml.XBSP_MakeXMLEncryption(cert, d, out), 0) << str(out);
        EXPECT_TRUE(d.isEmpty());
        const std::string doc = str(out);
        // The element's text must not survive in the output in readable form, or an encryption
        // that left the original in place could pass the checks on the algorithm names.
        EXPECT_EQ(doc.find("4111 \xec\xb9\xb4"), std::string::npos);
        EXPECT_NE(doc.find("Algorithm=\"http://www.w3.org/2007/05/xmldsig-more#seed128-cbc\""), std::string::npos);
        EXPECT_NE(doc.find("Algorithm=\"http://www.w3.org/2001/04/xmlenc#rsa-1_5\""), std::string::npos);
        // The same private key opens both rounds, which shows that the selection supplies its
        // key-management certificate and not its signing one.
        EXPECT_EQ(opensslOpens(doc, Pki::get().file("km.key")), kPlain) << doc;
    }
}

TEST_F(XmlEncrypt, WithoutCertificateOrSelection) {
    init();
    CBinary cert, d = bin(kPlain), out;
    // With neither an argument nor a selection there is no recipient, and the answer is 1004. The
    // plain text is wiped even so, and an error text takes the place of the encrypted document.
    EXPECT_EQ(xml.XBSP_MakeXMLEncryption(cert, d, out), 1004);
    EXPECT_FALSE(out.isEmpty());
    EXPECT_TRUE(d.isEmpty());
}

// Without certificate and key arguments the selection's pair that the
// document names opens it: the signing pair or the key-management pair.
TEST_F(XmlEncrypt, DecryptPicksThePair) {
    init();
    select();
    // One selection serves both rounds. The signing pair comes first, so an adapter that went
    // straight to the key-management pair would fail here, and one that tried the signing pair
    // alone would fail in the second round.
    for (const char* name : {"sign", "km"}) {
        SCOPED_TRACE(name);
        const std::string doc = pythonEncrypted(name, kPlain);
        CBinary cert, key, password, d = bin(doc), out;
        ASSERT_EQ(xml.XBSP_MakeXMLDecryption(cert, key, password, d, out), 0) << str(out);
        // The plain text is searched for and not compared whole, so the test does not depend on
        // what the command may put around it.
        EXPECT_NE(str(out).find(kPlain), std::string::npos) << str(out);
        EXPECT_TRUE(d.isEmpty());
    }
}

// Certificate and key given as PEM, the key encrypted under a password.
TEST_F(XmlEncrypt, DecryptWithGivenPair) {
    init();
    std::string out;
    // The key is wrapped as PKCS#8 under a password, so that the cases below can hand the same key
    // over plain, with the right password and with a wrong one.
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -v2 aes-128-cbc -passout pass:secret1 -in " +
                                  qxtest::shq(Pki::get().file("km.key")) + " -out " + qxtest::shq(tmp.file("km.enc.pem")),
                              &out),
              0)
        << out;
    const std::string doc = pythonEncrypted("km", kPlain);
    struct Case {
        const char* name;
        // Null means the plain km.key of the PKI; otherwise this is the name of a file in tmp.
        const char* keyFile;
        const char* password;
        bool opens;
    } cases[] = {{"plain", nullptr, "", true}, {"password", "km.enc.pem", "secret1", true},
                 {"wrongPassword", "km.enc.pem", "secret2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinary cert = bin(Pki::get().text("km.pem"));
        CBinary key = bin(c.keyFile ? fileText(tmp.file(c.keyFile)) : Pki::get().text("km.key"));
        CBinary password = bin(c.password), d = bin(doc), o;
        int rc = xml.XBSP_MakeXMLDecryption(cert, key, password, d, o);
        // A wrong password has to fail, but with which code is left open. The next check adds that
        // the plain text is absent from the output then.
        EXPECT_EQ(rc == 0, c.opens) << rc << " " << str(o);
        EXPECT_EQ(str(o).find(kPlain) != std::string::npos, c.opens);
        // The private key and the password are wiped along with the rest, and this holds for the
        // refused password too.
        EXPECT_TRUE(cert.isEmpty() && key.isEmpty() && password.isEmpty() && d.isEmpty());
    }
    // Without a selection and without arguments there is no key.
    CBinary cert, key, password, d = bin(doc), o;
    // The pairs given in the loop were not kept. The document that opened with them a moment ago
    // now finds no key and gets 1004.
    EXPECT_EQ(xml.XBSP_MakeXMLDecryption(cert, key, password, d, o), 1004);
}

// ---- SOAP messages -----------------------------------------------------------

const char kEnvelope[] =
    "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:eb=\"urn:eb\">"
    "<SOAP:Header><eb:MessageHeader>m1</eb:MessageHeader></SOAP:Header>"
    "<SOAP:Body><eb:Manifest><eb:Reference href=\"cid:att1\"/></eb:Manifest></SOAP:Body></SOAP:Envelope>";

// The function is called once to build the message and again to compare the result, so it has to
// return the same bytes each time. The data is binary, so that base64 transfer really matters.
std::string attachment() {
    const std::vector<uint8_t> b = qxtest::testBytes(900, 7);
    return std::string(b.begin(), b.end());
}

// Encodes in lines of 76 characters, each 19 groups of three bytes, or 57 bytes. The 900 bytes of
// the attachment make 300 groups: 15 full lines and a last one of 60 characters.
std::string base64Lines(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits, with zeros for those past the end. The casts stop a
        // byte of 0x80 or more from being extended with its sign. A lone "A" (0x41) gives
        // 0x410000, whose first two six-bit values are both 16, and the result is "QQ==".
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // The third and fourth characters exist only if there is a second and a third byte; "="
        // stands in for them otherwise.
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        if ((i / 3 + 1) % 19 == 0) out += "\r\n";
    }
    // Adds the last line break unless the input ended exactly on a full line, so the text ends in
    // one CRLF in both cases. Empty input gives a lone CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

// An ebXML message without its own MIME header: the envelope and one
// binary attachment.
std::string headerlessMessage() {
    // The boundary is declared nowhere in this message, so a reader has to take it from the first
    // delimiter line. The Content-ID att1 is the name the envelope's manifest refers to as
    // cid:att1.
    return "--BOUNDARY\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-ID: <envelope>\r\n\r\n" +
           std::string(kEnvelope) +
           "\r\n--BOUNDARY\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-ID: <att1>\r\n\r\n" +
           base64Lines(attachment()) + "\r\n--BOUNDARY--\r\n";
}

class XmlSoap : public XmlCommands {
protected:
    // The Content-ID is held without its angle brackets, ready to follow "cid:", and the bytes are
    // the content after transfer decoding.
    struct PeerPart {
        std::string contentId, bytes;
    };
    // python3 email takes the message apart (the header the page's
    // framework adds in front of a header-less message included).
    std::vector<PeerPart> split(const std::string& msg) {
        qxtest::writeFile(tmp.file("msg.eml"), msg);
        std::string out;
        EXPECT_EQ(qxtest::runCommand("python3 " + qxtest::shq(std::string(QX_SOURCE_DIR) +
                                                               "/xmlsecurity/tests/data/ebxml/split.py") +
                                         " " + qxtest::shq(tmp.file("msg.eml")) + " " + qxtest::shq(tmp.path()) + " 2>&1",
                                     &out),
                  0)
            << out;
        std::vector<PeerPart> parts;
        // The script prints four fields for each part and leaves the content in part<n>.bin.
        // Fields are split at white space, so one that was empty or held a blank would shift the
        // rest. The type and the encoding are read merely to reach the next part.
        std::istringstream lines(out);
        int n = 0;
        std::string cid, type, enc;
        while (lines >> n >> cid >> type >> enc) parts.push_back({cid, fileText(tmp.file("part" + std::to_string(n) + ".bin"))});
        return parts;
    }
    // Expects the envelope as part 0 and attachments after it. The signature refers to attachments
    // by cid: addresses, which xmlsec1 cannot fetch, so each is mapped to a file holding the
    // decoded bytes.
    int peerVerifiesParts(const std::vector<PeerPart>& parts, std::string* out) {
        std::string maps;
        for (size_t i = 1; i < parts.size(); ++i) {
            const std::string f = tmp.file("map" + std::to_string(i) + ".bin");
            qxtest::writeFile(f, parts[i].bytes);
            maps += "--url-map:" + qxtest::shq("cid:" + parts[i].contentId) + " " + qxtest::shq(f) + " ";
        }
        // An empty list makes at() throw, which fails the test at this point instead of reading
        // past the end.
        qxtest::writeFile(tmp.file("envelope.xml"), parts.at(0).bytes);
        return xmlsec1("--verify --pubkey-cert-pem " + qxtest::shq(Pki::get().file("sign.pem")) + " " + maps +
                           qxtest::shq(tmp.file("envelope.xml")),
                       out);
    }
    // As with sign(), the output holds the error text on failure, and the input has to be wiped on
    // either outcome.
    int signSoap(const std::string& doc, std::string* out) {
        CBinary d = bin(doc), o;
        int rc = xml.XBSP_MakeSOAPDSIG(d, o);
        *out = str(o);
        EXPECT_TRUE(d.isEmpty());
        return rc;
    }
};

// A header-less message comes back header-less; the peer, given the header
// the page sends it with, verifies the envelope and its attachment.
TEST_F(XmlSoap, HeaderlessMessageVerifiedByPeer) {
    init();
    select();
    std::string signedMsg;
    ASSERT_EQ(signSoap(headerlessMessage(), &signedMsg), 0) << signedMsg;
    // rfind with position 0 can match at the start alone, so this tests a prefix without searching
    // the whole message. The message must open with the delimiter, with no MIME header put in
    // front.
    EXPECT_EQ(signedMsg.rfind("--BOUNDARY\r\n", 0), 0u) << signedMsg.substr(0, 200);
    // The python parser needs a Content-Type that declares the boundary. It is added for the peer
    // only; the adapter gets signedMsg without it further down.
    const std::string framed =
        "Content-Type: multipart/related; type=\"text/xml\"; boundary=\"BOUNDARY\"\r\nMIME-Version: 1.0\r\n\r\n" + signedMsg;
    const std::vector<PeerPart> parts = split(framed);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].contentId, "att1");
    EXPECT_EQ(parts[1].bytes, attachment());
    // Proves that the attachment is covered by the signature. If the envelope alone were signed,
    // xmlsec1 would accept it and the check of the peer would say nothing about the attachment.
    EXPECT_NE(parts[0].bytes.find("URI=\"cid:att1\""), std::string::npos) << parts[0].bytes;
    std::string out;
    EXPECT_EQ(peerVerifiesParts(parts, &out), 0) << out << "\n" << parts[0].bytes;

    // Verified here, signer included; one changed attachment byte gives 11213.
    CBinary d = bin(signedMsg), o;
    EXPECT_EQ(xml.XBSP_VerifySOAPDSIG(d, o), 0) << str(o);
    CBinary d2 = bin(signedMsg), o2;
    EXPECT_EQ(xml.XBSP_VerifySOAPSignCert(d2, o2), 0) << str(o2);
    // Finds the blank line after the attachment's Content-ID and steps over its four characters,
    // to the first character of base64.
    const size_t b64 = signedMsg.find("\r\n\r\n", signedMsg.find("Content-ID: <att1>")) + 4;
    std::string changed = signedMsg;
    // Swapping one letter of the alphabet for another keeps the base64 valid and its length the
    // same, so the message still parses. Character 5 lies in the second group of four, so bytes of
    // the second three-byte group decode differently and the digest no longer fits.
    changed[b64 + 5] = changed[b64 + 5] == 'A' ? 'B' : 'A';
    CBinary d3 = bin(changed), o3;
    EXPECT_EQ(xml.XBSP_VerifySOAPDSIG(d3, o3), 11213) << str(o3);
    CBinary d4 = bin(changed), o4;
    EXPECT_EQ(xml.XBSP_VerifySOAPSignCert(d4, o4), 11213) << str(o4);
}

// A message with its own header and a plain envelope come back whole.
TEST_F(XmlSoap, OutputBeginsAsTheInput) {
    init();
    select();
    // This message already declares its boundary, so split() can take the signed result as it is,
    // without the header added in the previous test.
    const std::string withHeader =
        "Content-Type: multipart/related; type=\"text/xml\"; boundary=\"BOUNDARY\"\r\nMIME-Version: 1.0\r\n\r\n" +
        headerlessMessage();
    std::string signedMsg, out;
    ASSERT_EQ(signSoap(withHeader, &signedMsg), 0) << signedMsg;
    EXPECT_EQ(signedMsg.rfind("Content-Type: multipart/related", 0), 0u) << signedMsg.substr(0, 200);
    EXPECT_EQ(peerVerifiesParts(split(signedMsg), &out), 0) << out;

    std::string signedXml;
    ASSERT_EQ(signSoap(kEnvelope, &signedXml), 0) << signedXml;
    // The envelope went in without an XML declaration and comes back with one, so the output of a
    // plain envelope is not the input with a signature added and nothing else.
    EXPECT_EQ(signedXml.rfind("<?xml", 0), 0u) << signedXml.substr(0, 200);
    EXPECT_NE(signedXml.find("<SOAP:Envelope"), std::string::npos);
    qxtest::writeFile(tmp.file("soap.xml"), signedXml);
    // No address is mapped here. The manifest still mentions cid:att1, but the envelope came
    // without attachments, so its signature has to verify on the XML alone.
    EXPECT_EQ(xmlsec1("--verify --pubkey-cert-pem " + qxtest::shq(Pki::get().file("sign.pem")) + " " +
                          qxtest::shq(tmp.file("soap.xml")),
                      &out),
              0)
        << out;
}

// A message the adapter signs for a revoked holder or a self-signed one is
// refused by both checks, as the XML Signature of the same holder is.
TEST_F(XmlSoap, SignerCheckedOnVerify) {
    for (const char* name : {"revoked", "self"}) {
        SCOPED_TRACE(name);
        const std::string n(name);
        std::string out;
        if (n == "self") {
            // The window hands out the certificate as DER and the key as unencrypted PKCS#8 DER.
            // For the self-signed holder both are converted from PEM here, while for the revoked
            // one they are read from the PKI ready made.
            ASSERT_EQ(qxtest::openssl("x509 -outform DER -in " + qxtest::shq(Pki::get().file("self.pem")) + " -out " +
                                          qxtest::shq(tmp.file("self.der")),
                                      &out),
                      0);
            ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -outform DER -in " + qxtest::shq(Pki::get().file("self.key")) +
                                          " -out " + qxtest::shq(tmp.file("self.p8.der")),
                                      &out),
                      0);
            window().signCert = fileText(tmp.file("self.der"));
            window().signKey = fileText(tmp.file("self.p8.der"));
        } else {
            window().signCert = Pki::get().text(n + ".der");
            window().signKey = Pki::get().text(n + ".p8.der");
        }
        // The window's pair is set before this point because select() is what brings it into the
        // adapter. Initialising again drops the selection of the previous round.
        init();
        select();
        std::string signedMsg, signedXml;
        // Signing succeeds for both holders: the adapter does not judge the certificate when it
        // signs. The refusals below therefore come from verification alone.
        ASSERT_EQ(signSoap(headerlessMessage(), &signedMsg), 0) << signedMsg;
        ASSERT_EQ(sign(kDoc, &signedXml), 0) << signedXml;
        CBinary d1 = bin(signedMsg), o1, d2 = bin(signedMsg), o2, d3 = bin(signedXml), o3;
        // The code 12011 stands for a signer refused, as against 11213 for content that does not
        // fit its signature. The message itself is untouched here, so 11213 would be wrong.
        EXPECT_EQ(xml.XBSP_VerifySOAPDSIG(d1, o1), 12011);
        EXPECT_EQ(str(o1).rfind("verifyCert > ", 0), 0u);
        EXPECT_EQ(xml.XBSP_VerifySOAPSignCert(d2, o2), 12011);
        EXPECT_EQ(xml.XBSP_VerifyXMLDSIG(d3, o3), 12011);
        EXPECT_EQ(str(o3).find("book"), std::string::npos);
    }
}

// The SOAP command follows sign() in this: initialised without a selection it answers 1004 with
// the library's text for a missing handle.
TEST_F(XmlSoap, SignBeforeSelection) {
    init();
    std::string out;
    EXPECT_EQ(signSoap(kEnvelope, &out), 1004);
    EXPECT_EQ(out, missingHandleText());
}

// ---- Toolkit-only commands -----------------------------------------------------

std::string derLength(size_t n) {
    // DER writes a length below 128 as that one byte. A longer one gets a first byte of 0x80 plus
    // the number of length bytes, then the length with its highest byte first. So 5 becomes 05,
    // and 300 becomes 82 01 2C.
    if (n < 128) return std::string(1, static_cast<char>(n));
    std::string b;
    while (n) {
        b.insert(b.begin(), static_cast<char>(n & 0xff));
        n >>= 8;
    }
    return std::string(1, static_cast<char>(0x80 | b.size())) + b;
}

std::string contentInfo(const std::string& env) {
    // The length 11 is that of the whole identifier: a tag, a length byte of 9 and nine bytes of
    // content.
    const std::string oid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03", 11);
    // The envelope goes into an explicit [0] element after the identifier, and a SEQUENCE goes
    // around both. For an envelope of 300 bytes the body is 11 + 1 + 3 + 300 = 315 bytes, so the
    // result starts 30 82 01 3B.
    const std::string body = oid + "\xa0" + derLength(env.size()) + env;
    return "\x30" + derLength(body.size()) + body;
}

TEST_F(XmlCommands, EnvelopeOpenedByOpenssl) {
    init();
    const std::string data = "envelope \xec\xb9\xb4\xeb\x93\x9c data";
    CBinary cert = bin(Pki::get().text("km.pem")), d = bin(data), out;
    ASSERT_EQ(xml.XBSP_MakeEnvelopData(cert, d, out), 0) << str(out);
    EXPECT_TRUE(cert.isEmpty() && d.isEmpty());
    // The command returns base64 text, and -A below reads it as one line.
    qxtest::writeFile(tmp.file("env.b64"), str(out) + "\n");
    std::string o;
    ASSERT_EQ(qxtest::openssl("base64 -d -A -in " + qxtest::shq(tmp.file("env.b64")) + " -out " +
                                  qxtest::shq(tmp.file("bare.der")),
                              &o),
              0);
    // The bare EnvelopedData, wrapped in the ContentInfo openssl reads.
    qxtest::writeFile(tmp.file("env.der"), contentInfo(fileText(tmp.file("bare.der"))));
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + qxtest::shq(tmp.file("env.der")) + " -inkey " +
                                  qxtest::shq(Pki::get().file("km.key")) + " -out " + qxtest::shq(tmp.file("env.out")) +
                                  " -provider legacy -provider default",
                              &o),
              0)
        << o;
    EXPECT_EQ(fileText(tmp.file("env.out")), data);
}

struct EnvelopeError {
    const char* name;
    const char* cert;
    // A positive code has to match exactly. A value of -1 means that any code other than 0 will
    // do, for a failure whose number comes from elsewhere and is not pinned down here.
    int code;
    // Only the beginning of the output is compared, so a detail added after it does not break the
    // row.
    const char* text;
};

// The two rows stop at different points: an empty certificate is caught before any decoding, while
// a text that is no PEM gets as far as the decoder and is reported under its name.
const EnvelopeError kEnvelopeErrors[] = {
    {"NoCert", "", 1002, "[KVNP] XBSP_MakeEnvelopData(KmCert is null)"},
    {"NotPem", "not a certificate", -1, "[KVNP] XBSP_MakeEnvelopData QXTK_PEM_Decode Error"},
};

class XmlEnvelopeError : public XmlCommands, public ::testing::WithParamInterface<EnvelopeError> {};

TEST_P(XmlEnvelopeError, Refused) {
    const EnvelopeError& c = GetParam();
    init();
    CBinary cert = bin(c.cert), d = bin("data"), out;
    const int rc = xml.XBSP_MakeEnvelopData(cert, d, out);
    if (c.code > 0) {
        EXPECT_EQ(rc, c.code);
    } else {
        EXPECT_NE(rc, 0);
    }
    EXPECT_EQ(str(out).rfind(c.text, 0), 0u) << str(out);
    // The data to be enveloped is wiped on these refusals too, although it was not used.
    EXPECT_TRUE(cert.isEmpty() && d.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, XmlEnvelopeError, ::testing::ValuesIn(kEnvelopeErrors),
                         [](const ::testing::TestParamInfo<EnvelopeError>& i) { return std::string(i.param.name); });

// The VID random leaves only encrypted for a certificate the roots vouch
// for; openssl opens it with the certificate's key.
TEST_F(XmlCommands, RandomForAVouchedCertificate) {
    init();
    CBinary none, out;
    // Without a selection there is no random to give, and the adapter answers 1004 with its own
    // text.
    EXPECT_EQ(xml.XBSP_GetRandom(none, out), 1004);
    EXPECT_EQ(str(out), "[KVNP] QXXML_E_NOTCERTSELECT");
    select();
    // The plain random is refused.
    CBinary empty, plain;
    // The selection is there now, and the code is 1004 again, this time because no certificate
    // says whom to encrypt for. Callers cannot tell the two cases apart by the code.
    EXPECT_EQ(xml.XBSP_GetRandom(empty, plain), 1004);
    // The window's random goes through bin() and str() as a command's output does, so both sides
    // of the search have the same form.
    EXPECT_EQ(str(plain).find(str(bin(window().random))), std::string::npos);
    EXPECT_EQ(str(plain).rfind("[KVNP] ", 0), 0u);

    CBinary cert = bin(Pki::get().text("km.pem")), enc;
    ASSERT_EQ(xml.XBSP_GetRandom(cert, enc), 0) << str(enc);
    EXPECT_TRUE(cert.isEmpty());
    qxtest::writeFile(tmp.file("r.b64"), str(enc) + "\n");
    std::string o;
    ASSERT_EQ(qxtest::openssl("base64 -d -A -in " + qxtest::shq(tmp.file("r.b64")) + " -out " + qxtest::shq(tmp.file("r.bin")), &o), 0);
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + qxtest::shq(Pki::get().file("km.key")) + " -in " +
                                  qxtest::shq(tmp.file("r.bin")) + " -out " + qxtest::shq(tmp.file("r.out")),
                              &o),
              0)
        << o;
    // Opening with km.key gives back the window's random byte for byte, so nothing was added or
    // re-encoded before the encryption.
    EXPECT_EQ(fileText(tmp.file("r.out")), window().random);

    // Revoked, self-signed: refused before anything is encrypted.
    for (const char* name : {"revoked", "self"}) {
        SCOPED_TRACE(name);
        CBinary c = bin(Pki::get().text(std::string(name) + ".pem")), r;
        EXPECT_NE(xml.XBSP_GetRandom(c, r), 0);
        EXPECT_FALSE(r.isEmpty());
        // The error texts name the toolkit call that failed. The absence of the encryption call
        // shows that the refusal came before it.
        EXPECT_EQ(str(r).find("QXTK_CRYPT_AsymEncrypt"), std::string::npos) << str(r);
    }
}

TEST_F(XmlCommands, RandomWithoutVidRandom) {
    init();
    // The random has to be cleared before select(), because the selection carries it into the
    // adapter. The certificate is a good one, so the missing random is the one reason for 2519.
    window().random.clear();
    select();
    CBinary cert = bin(Pki::get().text("km.pem")), out;
    EXPECT_EQ(xml.XBSP_GetRandom(cert, out), 2519);
    EXPECT_EQ(str(out), "[KVNP] XBSP_GetRandom(RANDOM is null)");
}

TEST_F(XmlCommands, RandomNeedsTheLibrary) {
    // This second adapter shares the window but does not load the library, unlike the fixture's
    // own.
    CXMLInterface bare;
    bare.setKestrovanInterface(&window(), showCert);
    CBinary o;
    ASSERT_EQ(bare.XBSP_Init(o), 0);
    ASSERT_EQ(bare.XBSP_GetUserDN(o), 1001);  // the window needs the library too
    // A selection as a page's earlier command left it.
    _tKV4NPSESSION s;
    // As XBSP_GetUserDN cannot select without the library, the selection is made by calling the
    // window directly and placed in a session, from which LoadSession takes it.
    s.xmlSelCert.reset(new tagSELCERTINFO());
    tagINITOPT io{};
    io.nLanguage = 1;
    tagLOADSELECTCERTOPTION lo{};
    lo.nLoadCAType = 15;
    lo.nLoadType = 1;
    ASSERT_EQ(showCert(&window(), false, &io, &lo, nullptr, nullptr, s.xmlSelCert.get()), 0);
    // The stamp is the same number that LoadSession and StoreSession are given below, so the
    // selection counts as made at that very moment.
    s.tXmlSelCert = 100;
    bare.LoadSession(s, "https://a.example", 100, 300);
    CBinary cert = bin(Pki::get().text("km.pem")), out;
    // With a selection and a good certificate supplied, the library is what is left to be missing,
    // and the answer is 1001 with the text that names its handle.
    EXPECT_EQ(bare.XBSP_GetRandom(cert, out), 1001);
    EXPECT_EQ(str(out), "[KVNP] m_dll_handle ERR_API_NOT_INITIALIZED");
    bare.StoreSession(&s, 100);
}

// Without the library the handle commands answer 1001 with the adapter's
// text, and the input is still wiped.
TEST_F(XmlCommands, HandleCommandsWithoutLibrary) {
    CXMLInterface bare;
    CBinary o;
    ASSERT_EQ(bare.XBSP_Init(o), 0);
    CBinary d = bin(kDoc), out;
    // XBSP_Init succeeds without the library, so the lack of it first shows here, in a command
    // that needs a library handle.
    EXPECT_EQ(bare.XBSP_VerifyXMLDSIG(d, out), 1001);
    EXPECT_EQ(str(out), "[KVNP] m_dll_handle ERR_API_NOT_INITIALIZED");
    EXPECT_TRUE(d.isEmpty());
}

// The loaded certificate's subject and serial, as openssl reads them.
TEST_F(XmlCommands, CertInfo) {
    CBinary cert = bin(Pki::get().text("sign.der")), subject, serial;
    // The certificate is passed again after XBSP_Init and works, so the refused call left it as it
    // was, unlike the commands that wipe their input. It is DER here, not PEM.
    EXPECT_EQ(xml.GetCERT_Info(nullptr, cert, subject, serial), 1001);
    init();
    ASSERT_EQ(xml.GetCERT_Info(nullptr, cert, subject, serial), 0);
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -noout -serial -in " + qxtest::shq(Pki::get().file("sign.pem")), &out), 0);
    EXPECT_NE(str(subject).find("Holder"), std::string::npos) << str(subject);
    // Comparing with openssl's whole line fixes the format of the serial as well: hexadecimal in
    // the same letter case, without separators.
    EXPECT_EQ(out, "serial=" + str(serial) + "\n");
}

}  // namespace

// ---- Certificate checks made ahead -------------------------------------------
//
// The check a command makes of a certificate (which may fetch) is made
// ahead, on another thread, and held for the command: the command then
// answers its verdict, code and text, exactly as its own check would have,
// and fetches nothing itself.

enum class Ahead { kXmlDsig, kXmlSignCert, kSoapDsig, kSoapSignCert, kRandom };

// One command paired with one certificate holder. The expected verdict is not a field; the test
// derives it from the signer's name.
struct AheadCase {
    const char* name;
    Ahead command;
    const char* signer;  // the signer, or the KM certificate's holder, of the test PKI
};

// A choice of pairs and not the full product. The SOAP rows have no self-signed signer, as input()
// reads that pair from ready DER files, while SignerCheckedOnVerify converts its own.
const AheadCase kAheadCases[] = {
    {"XmlDsigValid", Ahead::kXmlDsig, "sign"},          {"XmlDsigRevoked", Ahead::kXmlDsig, "revoked"},
    {"XmlSignCertValid", Ahead::kXmlSignCert, "sign"},  {"XmlSignCertRevoked", Ahead::kXmlSignCert, "revoked"},
    {"XmlSignCertSelf", Ahead::kXmlSignCert, "self"},   {"SoapDsigValid", Ahead::kSoapDsig, "sign"},
    {"SoapSignCertRevoked", Ahead::kSoapSignCert, "revoked"}, {"RandomValid", Ahead::kRandom, "km"},
    {"RandomRevoked", Ahead::kRandom, "revoked"},       {"RandomSelf", Ahead::kRandom, "self"},
};

// Built on XmlSoap because the SOAP rows need its signing helper. The tests run a command twice,
// once checking for itself and once with a check held, and compare the two answers.
class XmlCheckAhead : public XmlSoap, public ::testing::WithParamInterface<AheadCase> {
protected:
    struct Answer {
        int rc;
        std::string text;
    };

    // The command's input: a signed document, or the PEM text of a KM certificate.
    std::string input(const AheadCase& c) {
        if (c.command == Ahead::kRandom) return Pki::get().text(std::string(c.signer) + ".pem");
        if (c.command == Ahead::kXmlDsig || c.command == Ahead::kXmlSignCert) return peerSigned(c.signer);
        // The adapter signs the SOAP message itself, with the signer's pair lent by the window.
        // Afterwards the window is reset and a new selection made, so that verification runs with
        // the usual holder and not with the signer still selected. This needs XBSP_Init to have
        // been called.
        window().signCert = Pki::get().text(std::string(c.signer) + ".der");
        window().signKey = Pki::get().text(std::string(c.signer) + ".p8.der");
        select();
        std::string msg;
        EXPECT_EQ(signSoap(headerlessMessage(), &msg), 0) << msg;
        resetWindow();
        select();
        return msg;
    }
    // Makes its own CBinary from the text, because a command wipes its input and the test runs the
    // same input twice.
    Answer run(Ahead command, const std::string& in) {
        CBinary i = bin(in), out;
        int rc = 0;
        switch (command) {
        case Ahead::kXmlDsig: rc = xml.XBSP_VerifyXMLDSIG(i, out); break;
        case Ahead::kXmlSignCert: rc = xml.XBSP_VerifyXMLSignCert(i, out); break;
        case Ahead::kSoapDsig: rc = xml.XBSP_VerifySOAPDSIG(i, out); break;
        case Ahead::kSoapSignCert: rc = xml.XBSP_VerifySOAPSignCert(i, out); break;
        case Ahead::kRandom: rc = xml.XBSP_GetRandom(i, out); break;
        }
        return {rc, str(out)};
    }
    // Tells BeginCertCheck where the certificate is to be found: XBSP_GetRandom is given it as
    // PEM, the other commands carry it inside a signed message or a signed document. A new command
    // has to be added here as well as in run().
    static CXMLInterface::CertSource source(Ahead command) {
        if (command == Ahead::kRandom) return CXMLInterface::kGivenPem;
        return command == Ahead::kSoapDsig || command == Ahead::kSoapSignCert ? CXMLInterface::kSoapSigner
                                                                               : CXMLInterface::kXmlSigner;
    }
    // The check comes back as a raw pointer. The tests either hand it to HoldCertCheck or, where
    // it is not held, delete it.
    XmlCertCheck* begin(Ahead command, const std::string& in) {
        CBinary i = bin(in);
        XmlCertCheck* check = xml.BeginCertCheck(source(command), i);
        EXPECT_FALSE(i.isEmpty());  // the command still reads its input
        return check;
    }
};

TEST_P(XmlCheckAhead, AnswersAsTheCommandsOwnCheck) {
    const AheadCase& c = GetParam();
    init();
    // XBSP_GetRandom gets no check ahead without a selection. The SOAP rows make theirs in
    // input(), and the XML Signature rows need none.
    if (c.command == Ahead::kRandom) select();
    const std::string in = input(c);
    {
        // The CRL fetched by a check of the adapter's own starts the count.
        CBinary revoked = bin(peerSigned("revoked")), refused;
        ASSERT_NE(xml.XBSP_VerifyXMLSignCert(revoked, refused), 0);
    }

    XmlCertCheck* check = begin(c.command, in);
    // Also holds for revoked and self-signed holders: beginning a check requires an intact
    // signature or a readable certificate, and the verdict on the holder falls in Run().
    ASSERT_NE(check, nullptr);
    // The check runs on a thread of its own while the adapter serves the
    // same command checking in place.
    std::thread ahead([check] { check->Run(); });
    // Nothing is held yet, so this command makes its own check while the other thread makes the
    // one begun ahead. Its answer is the yardstick for the held one.
    const Answer own = run(c.command, in);
    // The join has to come before the check is asked or held, since until then the other thread is
    // writing to it.
    ahead.join();
    EXPECT_TRUE(check->Ran());
    // Read after the join, when both checks that may fetch are finished. From here on a rise in
    // the count can come from nothing but the command with the held check.
    const size_t fetchedBefore = Pki::get().crlRequests();
    xml.HoldCertCheck(check);
    const Answer held = run(c.command, in);
    // Ends the hold, so that the check does not answer for a later command.
    xml.HoldCertCheck(nullptr);
    EXPECT_EQ(Pki::get().crlRequests(), fetchedBefore) << "the command fetched for itself";

    EXPECT_EQ(held.rc, own.rc) << held.text;
    // An encrypted random differs from call to call; every other answer is the same text.
    if (c.command != Ahead::kRandom || own.rc != 0) {
        EXPECT_EQ(held.text, own.text);
    }
    // Equal answers alone would also be had if both were wrong, so the verdict is compared with
    // what the holder's name calls for: sign and km pass, revoked and self do not.
    EXPECT_EQ(own.rc == 0, std::string(c.signer) == "sign" || std::string(c.signer) == "km") << own.text;
}

INSTANTIATE_TEST_SUITE_P(Table, XmlCheckAhead, ::testing::ValuesIn(kAheadCases),
                         [](const ::testing::TestParamInfo<AheadCase>& i) { return std::string(i.param.name); });

// A check held unmade (too many were under way) fails the command at once
// with the library's code for a toolkit failure and the command's own text;
// the command fetches nothing.
TEST_F(XmlSoap, CheckHeldUnmadeFailsTheCommand) {
    init();
    select();
    const std::string doc = peerSigned("sign");
    const std::string km = Pki::get().text("km.pem");
    // A check of the adapter's own fetches the CRL (and starts the count).
    CBinary revoked = bin(peerSigned("revoked")), refused;
    ASSERT_NE(xml.XBSP_VerifyXMLSignCert(revoked, refused), 0);
    const size_t fetchedBefore = Pki::get().crlRequests();
    // A count above zero shows that the PKI does register the adapter's fetches. Otherwise the
    // unchanged count at the end would prove nothing.
    ASSERT_GT(fetchedBefore, 0u);
    struct {
        CXMLInterface::CertSource source;
        std::string in;
        const char* text;
    } cases[] = {
        {CXMLInterface::kXmlSigner, doc, "[KVNP] XBSP_VerifyXMLSignCert"},
        {CXMLInterface::kGivenPem, km, "[KVNP] XBSP_GetRandom QXTK_XMLAPI_VerifyCert Error"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same object goes to BeginCertCheck and then to the command, which works because
        // beginning a check leaves its input unwiped.
        CBinary i = bin(c.in), out;
        XmlCertCheck* check = xml.BeginCertCheck(c.source, i);
        ASSERT_NE(check, nullptr);
        // Run() is deliberately not called, so the adapter holds a check without a verdict. It
        // must neither take that for approval nor fall back on checking for itself.
        xml.HoldCertCheck(check);
        const int rc = c.source == CXMLInterface::kGivenPem ? xml.XBSP_GetRandom(i, out)
                                                            : xml.XBSP_VerifyXMLSignCert(i, out);
        xml.HoldCertCheck(nullptr);
        // Both certificates are good ones and would pass a real check, so 12011 can come from the
        // missing verdict alone.
        EXPECT_EQ(rc, 12011);
        EXPECT_EQ(str(out), c.text);
    }
    EXPECT_EQ(Pki::get().crlRequests(), fetchedBefore);
}

// A command that fails before its certificate check gets none made ahead:
// nothing is fetched for it.
TEST_F(XmlSoap, NoCheckAheadForACommandThatFailsBefore) {
    // The documents that follow are spoiled in different ways: content that no longer fits its
    // signature, a signature without a certificate and, in the loop, no document at all.
    std::string changed = peerSigned("sign");
    changed.replace(changed.find(">hello<"), 7, ">jello<");
    const std::string km = Pki::get().text("km.pem");
    const std::string noCert = peerSigned("sign", "<dsig:KeyValue/>");
    CBinary none;
    // Before XBSP_Init: no context.
    CBinary d = bin(peerSigned("sign"));
    // The document itself is good here; before XBSP_Init that does not help, and a null pointer
    // tells the caller that there is nothing to run.
    EXPECT_EQ(xml.BeginCertCheck(CXMLInterface::kXmlSigner, d), nullptr);
    init();
    for (const std::string& doc : {changed, noCert, std::string()}) {
        CBinary i = bin(doc);
        // The same input is tried as an XML document and as a SOAP message, since the two are read
        // by different sources and both have to turn it down.
        EXPECT_EQ(xml.BeginCertCheck(CXMLInterface::kXmlSigner, i), nullptr);
        EXPECT_EQ(xml.BeginCertCheck(CXMLInterface::kSoapSigner, i), nullptr);
    }
    // XBSP_GetRandom without a selection, and with a text that is no PEM.
    CBinary k = bin(km), junk = bin("not a certificate");
    // A good certificate is not enough: XBSP_GetRandom would answer 1004 without a selection, so
    // no check is begun for it.
    EXPECT_EQ(xml.BeginCertCheck(CXMLInterface::kGivenPem, k), nullptr);
    select();
    EXPECT_EQ(xml.BeginCertCheck(CXMLInterface::kGivenPem, junk), nullptr);
    // The counterpart to the refusals: the very text refused before the selection now gets a
    // check, so the null pointers above were not due to the certificate. As this check is not held
    // by the adapter, the test deletes it.
    XmlCertCheck* check = xml.BeginCertCheck(CXMLInterface::kGivenPem, k);
    EXPECT_NE(check, nullptr);
    delete check;
}
