// The XBSP_ commands on the test build of the XML library, loaded by name,
// with a test PKI: xmlsec1 verifies what the adapter signs and signs what it
// verifies; openssl opens what it encrypts and envelopes; the selection
// window is a stand-in with the holder's signing and key-management pairs.
#include <gtest/gtest.h>

#include <string>

#include "CXMLInterface.h"
#include "DebugViewWin32.h"
#include "XmlTestPki.h"

using namespace xmlpki;

namespace {

const char kDoc[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<p:order xmlns:p=\"urn:p\"><!-- note --><p:item id=\"i1\">book</p:item>"
                    "<p:card>4111 \xec\xb9\xb4\xeb\x93\x9c</p:card></p:order>";

class XmlCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().error();
        CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(install.path().c_str()));
        resetWindow();
        xml.init_function();
        ASSERT_EQ(xml.load_dll(QX_XMLLIB_DIR), 0);
        xml.setKestrovanInterface(&window(), showCert);
    }

    void init() {
        CBinary out;
        ASSERT_EQ(xml.XBSP_Init(out), 0) << str(out);
    }
    void select() {
        CBinary out;
        ASSERT_EQ(xml.XBSP_GetUserDN(out), 0) << str(out);
    }
    int setConf(const std::string& xpath, const std::string& c14n) {
        CBinary a = bin(xpath), b = bin(c14n), c, out;
        return xml.XBSP_SetXMLConf(a, b, c, out);
    }
    // The library's text for a missing handle, asked directly.
    std::string missingHandleText() {
        char buf[CXMLInterface::kErrInfoSize] = {};
        xml.QXTK_XMLAPI_GetErrInfo(nullptr, sizeof buf, buf);
        return buf;
    }
    int sign(const std::string& doc, std::string* out) {
        CBinary d = bin(doc), o;
        int rc = xml.XBSP_MakeXMLDSIG(d, o);
        *out = str(o);
        EXPECT_TRUE(d.isEmpty());
        return rc;
    }
    // xmlsec1 checks a signature with the signer's certificate.
    int peerVerifies(const std::string& signedDoc, std::string* out) {
        qxtest::writeFile(tmp.file("signed.xml"), signedDoc);
        return xmlsec1("--verify --pubkey-cert-pem " + qxtest::shq(Pki::get().file("sign.pem")) + " " +
                           qxtest::shq(tmp.file("signed.xml")),
                       out);
    }

    qxtest::TempDir install, tmp;
    CXMLInterface xml;
};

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
    EXPECT_EQ(signedDoc, missingHandleText());
    EXPECT_EQ(window().calls, 0);
}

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
    EXPECT_EQ(xml.m_SelCertInfo.nSignCertLen, 0);
    EXPECT_EQ(xml.m_LoadOpt.szSubjectDN[0], '\0');
}

TEST_F(XmlCommands, GetUserDN) {
    init();
    CBinary out;
    ASSERT_EQ(xml.XBSP_GetUserDN(out), 0);
    EXPECT_EQ(str(out), "CN=Holder,O=Test,C=KR");
    EXPECT_EQ(window().calls, 1);
    // A cancelled window leaves the output as it was.
    window().answer = -1;
    CBinary kept = bin("before");
    EXPECT_EQ(xml.XBSP_GetUserDN(kept), -1);
    EXPECT_EQ(str(kept), "before");
}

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
    const char* methods[] = {nullptr, "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
                             "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments",
                             "http://www.w3.org/2001/10/xml-exc-c14n#",
                             "http://www.w3.org/2001/10/xml-exc-c14n#WithComments"};
    for (const char* m : methods) {
        SCOPED_TRACE(m ? m : "default");
        if (m) {
            ASSERT_EQ(setConf("not(ancestor-or-self::ds:Signature)", m), 0);
        }
        std::string signedDoc, out;
        ASSERT_EQ(sign(kDoc, &signedDoc), 0) << signedDoc;
        EXPECT_NE(signedDoc.find("<ds:Signature"), std::string::npos);
        EXPECT_NE(signedDoc.find(std::string("Algorithm=\"") + (m ? m : CXMLInterface::kDefaultC14NMethod) + "\""),
                  std::string::npos);
        EXPECT_EQ(peerVerifies(signedDoc, &out), 0) << out << "\n" << signedDoc;
        // A changed signed byte fails at the peer.
        std::string changed = signedDoc;
        changed.replace(changed.find(">book<"), 6, ">bood<");
        EXPECT_NE(peerVerifies(changed, &out), 0);
    }
}

struct BadSetting {
    const char* name;
    const char* xpath;
    const char* c14n;
    int code;
};

const BadSetting kBadSettings[] = {
    {"OtherC14N", "not(ancestor-or-self::ds:Signature)", "http://www.w3.org/2006/12/xml-c14n11", 1002},
    {"EmptyC14N", "not(ancestor-or-self::ds:Signature)", "", 1002},
    {"OtherXPath", "//p:item", "http://www.w3.org/2001/10/xml-exc-c14n#", 35},
    {"OtherPrefix", "not(ancestor-or-self::x:Signature)", "http://www.w3.org/2001/10/xml-exc-c14n#", 35},
};

class XmlBadSetting : public XmlCommands, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(XmlBadSetting, SignRefused) {
    const BadSetting& c = GetParam();
    init();
    select();
    ASSERT_EQ(setConf(c.xpath, c.c14n), 0);
    std::string out;
    EXPECT_EQ(sign(kDoc, &out), c.code);
    EXPECT_EQ(out.find("<ds:Signature"), std::string::npos);
    EXPECT_FALSE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, XmlBadSetting, ::testing::ValuesIn(kBadSettings),
                         [](const ::testing::TestParamInfo<BadSetting>& i) { return std::string(i.param.name); });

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
    ASSERT_EQ(xml.XBSP_SetXMLConf(a, b, c, out), 0);
    EXPECT_TRUE(a.isEmpty() && b.isEmpty() && c.isEmpty());
    EXPECT_EQ(str(xml.m_binyXMLOption), "z");
}

}  // namespace
