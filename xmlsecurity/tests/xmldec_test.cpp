// The XML Decryption exports: documents that xmlsec1 encrypted (3DES content
// with RSA-1_5, RSA-OAEP and KW-TripleDES keys, element and content modes)
// and documents that a python3 script built with openssl enc and openssl
// pkeyutl (SEED, ARIA and 3DES content) decrypt here to what python3's
// canonical form of the original says; the recipient names against openssl
// x509; the call order and recipient checks; the multi-element layout; and
// the four faults that must look alike to a caller.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QXTKCryptoBase64.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "XmlTestHandle.h"

// ctest-shards: 3

namespace {

using Bytes = std::vector<unsigned char>;

const char kDoc[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:root xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:card>4111 "
    "\xec\xb9\xb4\xeb\x93\x9c &amp; more</p:card><p:pin a=\"1\">1234<x/></p:pin><open>plain</open></p:root>";

std::string dataPath(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/" + name; }
Bytes keyFile(const std::string& name) { return qxtest::readFile(dataPath("keys/" + name)); }

std::string between(const std::string& s, const std::string& open, const std::string& close, size_t from = 0) {
    const size_t a = s.find(open, from);
    if (a == std::string::npos) return std::string();
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

char* cs(const std::string& s) { return const_cast<char*>(s.c_str()); }
unsigned char* us(const Bytes& b) { return const_cast<unsigned char*>(b.data()); }

// The n-th CipherValue's bytes altered by f, written back.
template <class F>
std::string alterCipherValue(const std::string& doc, int n, F f) {
    size_t at = 0;
    for (int i = 0; i <= n; ++i) at = doc.find("<xenc:CipherValue>", i == 0 ? 0 : at + 1);
    const size_t start = at + std::strlen("<xenc:CipherValue>");
    const size_t end = doc.find('<', start);
    const std::string b64 = doc.substr(start, end - start);
    Bytes bytes = QXTKCryptoBase64::decodeAll(b64.data(), b64.size());
    f(bytes);
    std::string out = doc;
    out.replace(start, end - start, QXTKCryptoBase64::encodeAll(bytes.data(), bytes.size(), false));
    return out;
}

struct Outcome {
    int setDoc = -1, keyInfo = -1, unwrap = -1, decrypt = -1;
    std::string result, err;
};

class XmlDec : public ::testing::Test {
public:
    qxtest::TempDir dir;

    // python3's canonical forms of XML texts (C14N 2.0), in one run.
    std::vector<std::string> canonAll(const std::vector<std::string>& xmls) {
        std::string files;
        for (size_t i = 0; i < xmls.size(); ++i) {
            const std::string f = dir.file("canon" + std::to_string(i) + ".xml");
            qxtest::writeFile(f, xmls[i]);
            files += " " + f;
        }
        std::string out;
        EXPECT_EQ(qxtest::runCommand("python3 -c \"import sys, xml.etree.ElementTree as E; "
                                     "sys.stdout.write(chr(0).join(E.canonicalize(from_file=f) for f in sys.argv[1:]))\"" +
                                         files,
                                     &out),
                  0);
        std::vector<std::string> forms;
        size_t start = 0;
        for (size_t at = out.find('\0'); at != std::string::npos; at = out.find('\0', start)) {
            forms.push_back(out.substr(start, at - start));
            start = at + 1;
        }
        forms.push_back(out.substr(start));
        EXPECT_EQ(forms.size(), xmls.size());
        forms.resize(xmls.size());
        return forms;
    }
    // Every result has the canonical form of what it was made from.
    void expectSameXml(const std::vector<std::string>& names, const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual) {
        std::vector<std::string> all = expected;
        all.insert(all.end(), actual.begin(), actual.end());
        const std::vector<std::string> forms = canonAll(all);
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(forms[expected.size() + i], forms[i]) << names[i] << ": " << actual[i];
    }

    // Our own encryption of kDoc: the elements named, one content key.
    std::string encrypt(int alg, int transport, const std::vector<std::pair<const char*, int>>& targets,
                        const Bytes& recipient, bool names = false, const char* keyNameBefore = nullptr,
                        const std::string& text = kDoc) {
        xmltest::Handle h;
        EXPECT_EQ(QXTK_XMLENC_SetXMLDocument(h.h, cs(text), static_cast<int>(text.size())), 0);
        EXPECT_EQ(QXTK_XMLENC_SetSymmAlg(h.h, alg), 0);
        if (names) {
            QXTK_XMLENC_SetIssuerSerial(h.h);
            QXTK_XMLENC_SetSubjectName(h.h);
        }
        if (keyNameBefore) {
            EXPECT_EQ(QXTK_XMLENC_SetKeyName(h.h, const_cast<char*>(keyNameBefore)), 0);
        }
        for (const auto& t : targets) {
            EXPECT_EQ(QXTK_XMLENC_EncryptElement(h.h, const_cast<char*>(t.first), t.second), 0) << h.errText();
        }
        EXPECT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(h.h, us(recipient), static_cast<int>(recipient.size()), transport), 0)
            << h.errText();
        EXPECT_EQ(QXTK_XMLENC_Encrypt(h.h), 0);
        char* out = nullptr;
        int len = 0;
        EXPECT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
        return out ? std::string(out, static_cast<size_t>(len)) : std::string();
    }

    // The agent's decryption sequence.
    Outcome decrypt(const std::string& doc, const Bytes& cert, const Bytes& key) {
        Outcome r;
        xmltest::Handle h;
        // The text of the first step that fails.
        auto note = [&](int rc) {
            if (rc != 0 && r.err.empty()) r.err = h.errText();
            return rc;
        };
        r.setDoc = note(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())));
        r.keyInfo = note(QXTK_XMLENC_GetEncKeyInfo(h.h));
        r.unwrap = note(QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                                      static_cast<int>(key.size())));
        r.decrypt = note(QXTK_XMLENC_Decrypt(h.h));
        char* out = nullptr;
        int len = 0;
        if (r.decrypt == 0 && QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len) == 0 && out)
            r.result.assign(out, static_cast<size_t>(len));
        return r;
    }

    // xmlsec1's encryption of data's <p:card> (or its content) with a session
    // key of the given cipher, wrapped for cert.pem (certPem()) or, for
    // kw-tripledes, with the key-encryption key in kek.bin.
    std::string xmlsec1Doc(const std::string& session, const std::string& transport, const std::string& type,
                           const std::string& data) {
        const bool kw = transport == "kw-tripledes";
        const std::string cipher = session == "aes-128" ? "aes128-cbc" : "tripledes-cbc";
        const std::string tmpl =
            "<xenc:EncryptedData xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" "
            "Type=\"http://www.w3.org/2001/04/xmlenc#" + type + "\">"
            "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#" + cipher + "\"/>"
            "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><xenc:EncryptedKey>"
            "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#" + transport + "\"/>" +
            (kw ? "<ds:KeyInfo><ds:KeyName>kek</ds:KeyName></ds:KeyInfo>" : "") +
            "<xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedKey></ds:KeyInfo>"
            "<xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedData>";
        qxtest::writeFile(dir.file("tmpl.xml"), tmpl);
        qxtest::writeFile(dir.file("data.xml"), data);
        const std::string keyArg =
            kw ? "--deskey:kek " + dir.file("kek.bin") : "--pubkey-cert-pem " + dir.file("cert.pem");
        std::string log;
        EXPECT_EQ(qxtest::runCommand("xmlsec1 --encrypt --session-key " + session + " " + keyArg + " --xml-data " +
                                         dir.file("data.xml") + " --node-name urn:p:card --output " +
                                         dir.file("enc.xml") + " " + dir.file("tmpl.xml") + " 2>&1",
                                     &log),
                  0)
            << session << " " << transport << " " << type << ": " << log;
        const Bytes enc = qxtest::readFile(dir.file("enc.xml"));
        return std::string(enc.begin(), enc.end());
    }

    Bytes certPem() {
        const std::string pem = dir.file("cert.pem");
        EXPECT_EQ(qxtest::openssl("x509 -inform DER -in " + dataPath("keys/rsa.der") + " -out " + pem), 0);
        return Bytes(pem.begin(), pem.end());
    }

    // A certificate for the fixture's second RSA key.
    Bytes otherCert() {
        EXPECT_EQ(qxtest::openssl("req -x509 -new -key " + dataPath("keys/other.key.pem") +
                                  " -subj /CN=Other -days 30 -outform DER -out " + dir.file("other.der")),
                  0);
        return qxtest::readFile(dir.file("other.der"));
    }

    // A document from make_doc.py; returns the content key in hex.
    std::string pythonDoc(const std::string& cipher, const std::string& transport, const std::string& type,
                          const std::string& plain, const std::string& tmpl, std::string* doc,
                          const std::string& keyHex = "-", const std::string& wrapHex = "") {
        certPem();
        qxtest::writeFile(dir.file("plain"), plain);
        qxtest::writeFile(dir.file("tmpl"), tmpl);
        std::string out;
        EXPECT_EQ(qxtest::runCommand("python3 " + dataPath("xenc/make_doc.py") + " " + cipher + " " + transport + " " +
                                         type + " " + dir.file("cert.pem") + " " + dir.file("plain") + " " +
                                         dir.file("tmpl") + " " + dir.file("doc.xml") + " " + keyHex + " " + wrapHex,
                                     &out),
                  0)
            << out;
        const Bytes d = qxtest::readFile(dir.file("doc.xml"));
        doc->assign(d.begin(), d.end());
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
};

// ---- documents made elsewhere ----

struct Xmlsec1Case {
    const char* name;
    const char* session;
    const char* transportURI;
    const char* type;
    int keyInfo;  // expected from GetEncKeyInfo
};

TEST_F(XmlDec, Xmlsec1DocumentsDecrypt) {
    const char kData[] =
        "<p:root xmlns:p=\"urn:p\"><p:card Id=\"c\">4111 \xec\xb9\xb4\xeb\x93\x9c &amp; <b>bold</b></p:card>"
        "<open>plain</open></p:root>";
    const Xmlsec1Case cases[] = {
        {"element_rsa15", "des-192", "rsa-1_5", "Element", 0},
        {"content_rsa15", "des-192", "rsa-1_5", "Content", 0},
        {"element_oaep", "des-192", "rsa-oaep-mgf1p", "Element", 0},
        {"content_oaep", "des-192", "rsa-oaep-mgf1p", "Content", 0},
        {"element_kw3des", "des-192", "kw-tripledes", "Element", 0},
        {"content_kw3des", "des-192", "kw-tripledes", "Content", 0},
        // AES content is outside the content algorithms.
        {"aes_content", "aes-128", "rsa-1_5", "Element", 10301},
    };
    certPem();
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    const Bytes kek = qxtest::testBytes(24, 64);
    qxtest::writeFile(dir.file("kek.bin"), kek);
    std::vector<std::string> names, expected, actual;
    for (const Xmlsec1Case& c : cases) {
        const bool kw = std::strcmp(c.transportURI, "kw-tripledes") == 0;
        const std::string doc = xmlsec1Doc(c.session, c.transportURI, c.type, kData);
        ASSERT_EQ(doc.find("4111 \xec\xb9\xb4"), std::string::npos) << c.name;
        const Outcome r = kw ? decrypt(doc, Bytes(), kek) : decrypt(doc, cert, key);
        EXPECT_EQ(r.setDoc, 0) << c.name;
        EXPECT_EQ(r.keyInfo, c.keyInfo) << c.name << ": " << r.err;
        if (c.keyInfo != 0) continue;
        EXPECT_EQ(r.unwrap, 0) << c.name << ": " << r.err;
        ASSERT_EQ(r.decrypt, 0) << c.name << ": " << r.err;
        names.push_back(c.name);
        expected.push_back(kData);
        actual.push_back(r.result);
    }
    expectSameXml(names, expected, actual);
}

// An EncryptedKey that cannot be read does not fail the reading of the key
// information: the failure stays in the last error, and the unwrapping finds
// no key transport. A broken entry inside the EncryptedKey's own KeyInfo
// leaves the key usable.
TEST_F(XmlDec, UnreadableEncryptedKeyIsLeftToTheUnwrap) {
    const std::string data = "<p:root xmlns:p=\"urn:p\"><p:card>4111</p:card><open>plain</open></p:root>";
    certPem();
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    const std::string made = xmlsec1Doc("des-192", "rsa-1_5", "Element", data);
    const std::string transport = "xmlenc#rsa-1_5\"/>";
    ASSERT_EQ(count(made, transport), 1u) << made;
    const std::string innerKey =
        "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><xenc:EncryptedKey>"
        "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#rsa-2_0\"/>"
        "<xenc:CipherData><xenc:CipherValue>AAAA</xenc:CipherValue></xenc:CipherData></xenc:EncryptedKey></ds:KeyInfo>";
    std::string listed = encrypt(2, 2, {{"p:card", 2}, {"p:pin", 1}}, cert);
    ASSERT_EQ(count(listed, "<xenc:EncryptedData"), 2u);
    listed = replaceFirst(listed, "xmlenc#rsa-1_5", "xmlenc#rsa-2_0");
    struct Case {
        const char* name;
        std::string doc;
        const char* recorded;  // the last error after GetEncKeyInfo
        int transport, unwrap, decrypt;
    } cases[] = {
        {"unknown_transport", replaceFirst(made, "xmlenc#rsa-1_5", "xmlenc#rsa-2_0"),
         "getKeyInfoListData > getEncryptedKeyInfo > Unsupported key transport algorithm", 0, 10304, 10314},
        {"unknown_transport_in_key_list", listed, "getEncryptedKeyInfo > Unsupported key transport algorithm", 0, 10304,
         10314},
        {"unknown_inner_key", replaceFirst(made, transport, transport + innerKey),
         "getKeyInfoListData > getEncryptedKeyInfo > Unsupported key transport algorithm", 9, 0, 0},
    };
    for (const Case& c : cases) {
        xmltest::Handle h;
        ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(c.doc), static_cast<int>(c.doc.size())), 0) << c.name;
        EXPECT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0) << c.name;
        EXPECT_EQ(h.errText(), c.recorded) << c.name;
        EXPECT_EQ(h.x()->getKeyTransportAlgorithm(), c.transport) << c.name;
        EXPECT_EQ(QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                                static_cast<int>(key.size())),
                  c.unwrap)
            << c.name << ": " << h.errText();
        if (c.unwrap != 0) {
            EXPECT_EQ(h.errText(), "XMLENC_decryptKeyWrapKey > No key transport: unsupported, or no EncryptedKey was read")
                << c.name;
        }
        EXPECT_EQ(QXTK_XMLENC_Decrypt(h.h), c.decrypt) << c.name << ": " << h.errText();
        if (c.decrypt != 0) continue;
        char* out = nullptr;
        int len = 0;
        ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
        expectSameXml({c.name}, {data}, {std::string(out, static_cast<size_t>(len))});
    }
}

struct PythonCase {
    const char* name;
    const char* cipher;
    const char* transport;
    const char* type;
};

TEST_F(XmlDec, OpensslBuiltDocumentsDecrypt) {
    const PythonCase cases[] = {
        {"seed_rsa15_element", "seed", "rsa15", "element"}, {"seed_oaep_content", "seed", "oaep", "content"},
        {"aria_rsa15_content", "aria", "rsa15", "content"}, {"aria_oaep_element", "aria", "oaep", "element"},
        {"3des_rsa15_element", "3des", "rsa15", "element"}, {"3des_oaep_content", "3des", "oaep", "content"},
    };
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    std::vector<std::string> names, expected, actual;
    for (const PythonCase& c : cases) {
        const bool element = std::strcmp(c.type, "element") == 0;
        // Element mode: the EncryptedData stands for <p:card>; content mode:
        // for what <p:card> holds.
        const std::string inner = "4111 \xec\xb9\xb4\xeb\x93\x9c &amp; <b>bold</b><p:x/>";
        const std::string plain = element ? "<p:card>" + inner + "</p:card>" : inner;
        const std::string tmpl = element ? "<p:root xmlns:p=\"urn:p\">@ENC@<open/></p:root>"
                                         : "<p:root xmlns:p=\"urn:p\"><p:card>@ENC@</p:card><open/></p:root>";
        std::string doc;
        const std::string keyHex = pythonDoc(c.cipher, c.transport, c.type, plain, tmpl, &doc);
        ASSERT_FALSE(keyHex.empty()) << c.name;
        const Outcome r = decrypt(doc, cert, key);
        EXPECT_EQ(r.setDoc + r.keyInfo + r.unwrap, 0) << c.name << ": " << r.err;
        ASSERT_EQ(r.decrypt, 0) << c.name << ": " << r.err;
        names.push_back(c.name);
        expected.push_back("<p:root xmlns:p=\"urn:p\"><p:card>" + inner + "</p:card><open/></p:root>");
        actual.push_back(r.result);
    }
    expectSameXml(names, expected, actual);
}

// ---- documents made here ----

struct RoundCase {
    const char* name;
    int alg;
    int transport;
    int mode;
};

TEST_F(XmlDec, OwnDocumentsRoundTrip) {
    const RoundCase cases[] = {
        {"3des_rsa15_element", 1, 2, 2}, {"3des_oaep_content", 1, 3, 1}, {"3des_kw_element", 1, 1, 2},
        {"seed_rsa15_content", 2, 2, 1}, {"seed_oaep_element", 2, 3, 2}, {"seed_kw_content", 2, 1, 1},
        {"aria_rsa15_element", 4, 2, 2}, {"aria_oaep_content", 4, 3, 1}, {"aria_kw_element", 4, 1, 2},
    };
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    const Bytes kek = qxtest::testBytes(24, 9);
    std::vector<std::string> names, expected, actual;
    for (const RoundCase& c : cases) {
        const std::string doc = encrypt(c.alg, c.transport, {{"p:pin", c.mode}}, c.transport == 1 ? kek : cert);
        // As text content; the random decimal Ids may hold the same digits.
        ASSERT_EQ(doc.find(">1234<"), std::string::npos) << c.name;
        const Outcome r = c.transport == 1 ? decrypt(doc, Bytes(), kek) : decrypt(doc, cert, key);
        EXPECT_EQ(r.setDoc + r.keyInfo + r.unwrap, 0) << c.name << ": " << r.err;
        ASSERT_EQ(r.decrypt, 0) << c.name << ": " << r.err;
        names.push_back(c.name);
        expected.push_back(kDoc);
        actual.push_back(r.result);
    }
    expectSameXml(names, expected, actual);
}

// The ciphertext is the CipherValue's text children one after another,
// whatever else stands between them; the key's CipherValue too.
TEST_F(XmlDec, CipherValueTextInSeveralPiecesDecrypts) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    const std::string doc = encrypt(1, 3, {{"p:card", 2}}, cert);
    const std::string open = "<xenc:CipherValue>";
    for (const size_t at : {doc.find(open), doc.rfind(open)}) {
        ASSERT_NE(at, std::string::npos);
        std::string split = doc;
        const size_t start = at + open.size();
        const size_t end = split.find('<', start);
        split.insert(start + (end - start) / 2, "<!-- apart --><?pi x?>");
        ASSERT_EQ(count(split, "<!-- apart -->"), 1u);
        const Outcome r = decrypt(split, cert, key);
        EXPECT_EQ(r.setDoc + r.keyInfo + r.unwrap, 0) << r.err;
        ASSERT_EQ(r.decrypt, 0) << r.err;
        expectSameXml({"split"}, {kDoc}, {r.result});
    }
}

TEST_F(XmlDec, WholeDocumentOfTheAgentSequence) {
    // SEED, the document element as a whole, RSA-1_5: the EncryptedData is
    // the document element, and the plaintext takes its place.
    const Bytes cert = keyFile("rsa.der");
    const std::string doc = encrypt(2, 2, {{"", 2}}, cert);
    ASSERT_EQ(doc.find("<p:root"), std::string::npos);
    const Outcome r = decrypt(doc, cert, keyFile("rsa.p8.der"));
    ASSERT_EQ(r.decrypt, 0) << r.err;
    expectSameXml({"whole"}, {kDoc}, {r.result});
    EXPECT_EQ(r.result.find("EncryptedKey"), std::string::npos);
}

TEST_F(XmlDec, RecipientNamesMatchOpenssl) {
    const Bytes cert = keyFile("rsa.der");
    const std::string doc = encrypt(2, 2, {{"p:card", 2}}, cert, true);
    xmltest::Handle h;
    ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    ASSERT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0) << h.errText();
    char* subject = nullptr;
    char* issuer = nullptr;
    char* serial = nullptr;
    unsigned char* der = nullptr;
    int derLen = 0;
    ASSERT_EQ(QXTK_XMLENC_GetSubjectName(h.h, &subject), 0);
    ASSERT_EQ(QXTK_XMLENC_GetIssuerSerialNum(h.h, &issuer, &serial), 0);
    ASSERT_EQ(QXTK_XMLENC_GetEncCert(h.h, &der, &derLen), 0);
    ASSERT_TRUE(subject && issuer && serial && der);
    EXPECT_EQ(Bytes(der, der + derLen), cert);
    EXPECT_EQ(h.x()->getKeyTransportAlgorithm(), 9);
    EXPECT_EQ(h.x()->getContentAlgorithm(), 18);
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + dataPath("keys/rsa.der") +
                                  " -noout -subject -issuer -nameopt RFC2253,-esc_msb",
                              &out),
              0);
    EXPECT_NE(out.find("subject=" + std::string(subject) + "\n"), std::string::npos) << out << subject;
    EXPECT_NE(out.find("issuer=" + std::string(issuer) + "\n"), std::string::npos) << out << issuer;
    std::string serialHex;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + dataPath("keys/rsa.der") + " -noout -serial", &serialHex), 0);
    std::string decimal;
    ASSERT_EQ(qxtest::runCommand("python3 -c \"print(int('" + between(serialHex, "serial=", "\n") + "', 16))\"", &decimal),
              0);
    EXPECT_EQ(std::string(serial) + "\n", decimal);
}

TEST_F(XmlDec, RecipientChecks) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    const std::string doc = encrypt(4, 3, {{"p:card", 1}}, cert, true);
    const std::string issuer = between(doc, "X509IssuerName>", "<");
    const std::string subject = between(doc, "X509SubjectName>", "<");
    const std::string serial = between(doc, "X509SerialNumber>", "<");
    ASSERT_FALSE(issuer.empty() || subject.empty() || serial.empty()) << doc;
    std::string bare = doc;
    bare.erase(bare.find("<ds:X509SubjectName>"), bare.find("<ds:X509Certificate>") - bare.find("<ds:X509SubjectName>"));
    struct Case {
        const char* name;
        std::string doc;
        int code;
    } cases[] = {
        {"issuer", replaceFirst(doc, "X509IssuerName>" + issuer, "X509IssuerName>" + issuer + " "), 10308},
        // One byte differs: a name that differs in case only is another name.
        {"subject", replaceFirst(doc, "X509SubjectName>CN=XML Key", "X509SubjectName>CN=XML KEY"), 10309},
        {"serial", replaceFirst(doc, "X509SerialNumber>" + serial, "X509SerialNumber>" + serial + "0"), 10310},
        {"all_match", doc, 0},
        {"no_names", bare, 0},
    };
    for (const Case& c : cases) {
        xmltest::Handle h;
        ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(c.doc), static_cast<int>(c.doc.size())), 0) << c.name;
        ASSERT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0) << c.name << ": " << h.errText();
        EXPECT_EQ(QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                                static_cast<int>(key.size())),
                  c.code)
            << c.name << ": " << h.errText();
        if (c.code != 0) {
            // Found before anything was unwrapped: no content key.
            EXPECT_EQ(h.x()->getContentKey(), nullptr) << c.name;
            EXPECT_EQ(h.errText().rfind("XMLENC_decryptKeyWrapKey > ", 0), 0u) << h.errText();
            EXPECT_EQ(QXTK_XMLENC_Decrypt(h.h), 10314) << c.name;
        } else {
            EXPECT_EQ(QXTK_XMLENC_Decrypt(h.h), 0) << c.name << ": " << h.errText();
        }
    }
}

TEST_F(XmlDec, CallOrderAndDocumentErrors) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    const std::string doc = encrypt(2, 2, {{"p:card", 2}}, cert);
    struct Case {
        const char* name;
        int (*run)(void* h, const std::string& doc, const Bytes& cert, const Bytes& key);
        int code;
        const char* prefix;
    } cases[] = {
        {"unwrap_before_keyinfo",
         [](void* h, const std::string& d, const Bytes& c, const Bytes& k) {
             QXTK_XMLENC_SetEncXMLDocument(h, cs(d), static_cast<int>(d.size()));
             return QXTK_XMLENC_DecryptKeyWrapKey(h, us(c), static_cast<int>(c.size()), us(k), static_cast<int>(k.size()));
         },
         10304, "XMLENC_decryptKeyWrapKey > No key transport: unsupported, or no EncryptedKey was read"},
        {"no_private_key",
         [](void* h, const std::string& d, const Bytes& c, const Bytes&) {
             QXTK_XMLENC_SetEncXMLDocument(h, cs(d), static_cast<int>(d.size()));
             QXTK_XMLENC_GetEncKeyInfo(h);
             return QXTK_XMLENC_DecryptKeyWrapKey(h, us(c), static_cast<int>(c.size()), nullptr, 0);
         },
         12011, "XMLENC_decryptKeyWrapKey > no private key to unwrap with"},
        {"empty_document",
         [](void* h, const std::string&, const Bytes&, const Bytes&) { return QXTK_XMLENC_SetEncXMLDocument(h, cs(""), 0); },
         10311, "XMLENC_setEncXMLDocument > The encrypted document is empty"},
        {"null_document",
         [](void* h, const std::string&, const Bytes&, const Bytes&) { return QXTK_XMLENC_SetEncXMLDocument(h, nullptr, 5); },
         10311, "XMLENC_setEncXMLDocument > "},
        {"latin1",
         [](void* h, const std::string&, const Bytes&, const Bytes&) {
             const std::string d = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>";
             return QXTK_XMLENC_SetEncXMLDocument(h, cs(d), static_cast<int>(d.size()));
         },
         10107, "XMLENC_setEncXMLDocument > "},
        {"not_xml",
         [](void* h, const std::string&, const Bytes&, const Bytes&) { return QXTK_XMLENC_SetEncXMLDocument(h, cs("<a>"), 3); },
         10105, "XMLENC_setEncXMLDocument > "},
        {"no_encrypted_data",
         [](void* h, const std::string&, const Bytes&, const Bytes&) {
             QXTK_XMLENC_SetEncXMLDocument(h, cs("<a><b/></a>"), 11);
             return QXTK_XMLENC_GetEncKeyInfo(h);
         },
         10312, "XMLENC_getEncKeyInfo > The document holds no EncryptedData"},
        {"decrypt_no_encrypted_data",
         [](void* h, const std::string&, const Bytes&, const Bytes&) {
             QXTK_XMLENC_SetEncXMLDocument(h, cs("<a><b/></a>"), 11);
             return QXTK_XMLENC_Decrypt(h);
         },
         10312, "XMLENC_decrypt > "},
        {"decrypt_no_key",
         [](void* h, const std::string& d, const Bytes&, const Bytes&) {
             QXTK_XMLENC_SetEncXMLDocument(h, cs(d), static_cast<int>(d.size()));
             QXTK_XMLENC_GetEncKeyInfo(h);
             return QXTK_XMLENC_Decrypt(h);
         },
         10314, "XMLENC_decrypt > No content key to decrypt with"},
        {"unknown_transport",
         [](void* h, const std::string& d, const Bytes&, const Bytes&) {
             const std::string odd = replaceFirst(d, "xmlenc#rsa-1_5", "xmlenc#rsa-2_0");
             QXTK_XMLENC_SetEncXMLDocument(h, cs(odd), static_cast<int>(odd.size()));
             return QXTK_XMLENC_GetEncKeyInfo(h);
         },
         0, "getKeyInfoListData > getEncryptedKeyInfo > Unsupported key transport algorithm"},
        {"unknown_content",
         [](void* h, const std::string& d, const Bytes&, const Bytes&) {
             const std::string odd = replaceFirst(d, "seed128-cbc", "camellia128-cbc");
             QXTK_XMLENC_SetEncXMLDocument(h, cs(odd), static_cast<int>(odd.size()));
             return QXTK_XMLENC_GetEncKeyInfo(h);
         },
         10301, "XMLENC_getEncKeyInfo > "},
    };
    for (const Case& c : cases) {
        xmltest::Handle h;
        EXPECT_EQ(c.run(h.h, doc, cert, key), c.code) << c.name;
        EXPECT_EQ(h.errText().rfind(c.prefix, 0), 0u) << c.name << ": " << h.errText();
    }
    // An unknown transport leaves nothing to unwrap with.
    xmltest::Handle h;
    const std::string odd = replaceFirst(doc, "xmlenc#rsa-1_5", "xmlenc#rsa-2_0");
    ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(odd), static_cast<int>(odd.size())), 0);
    EXPECT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0);
    EXPECT_EQ(QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                            static_cast<int>(key.size())),
              10304);
    // Null handles.
    EXPECT_EQ(QXTK_XMLENC_SetEncXMLDocument(nullptr, cs(doc), 1), 10100);
    EXPECT_EQ(QXTK_XMLENC_GetEncKeyInfo(nullptr), 10100);
    EXPECT_EQ(QXTK_XMLENC_DecryptKeyWrapKey(nullptr, nullptr, 0, nullptr, 0), 10100);
    EXPECT_EQ(QXTK_XMLENC_Decrypt(nullptr), 10100);
    EXPECT_EQ(QXTK_XMLENC_GetEncCert(nullptr, nullptr, nullptr), 10100);
    EXPECT_EQ(QXTK_XMLENC_GetSubjectName(nullptr, nullptr), 10100);
    EXPECT_EQ(QXTK_XMLENC_GetIssuerSerialNum(nullptr, nullptr, nullptr), 10100);
    EXPECT_EQ(QXTK_XMLENC_GetKeyName(nullptr, nullptr), 10100);
}

TEST_F(XmlDec, DecryptWithoutKeyInfoStartsAtTheFirstEncryptedData) {
    // A known content key (SetSymmKey) and no GetEncKeyInfo: everything is
    // decrypted all the same.
    std::string doc;
    const std::string keyHex = pythonDoc("aria", "rsa15", "element", "<p:card>4111</p:card>",
                                         "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", &doc);
    Bytes key;
    for (size_t i = 0; i + 1 < keyHex.size(); i += 2) key.push_back(static_cast<unsigned char>(std::stoi(keyHex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(key.size(), 16u);
    xmltest::Handle h;
    ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    ASSERT_EQ(QXTK_XMLENC_SetSymmKey(h.h, us(key), 16, 4), 0);
    ASSERT_EQ(QXTK_XMLENC_Decrypt(h.h), 0) << h.errText();
    char* out = nullptr;
    int len = 0;
    ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
    expectSameXml({"aria"}, {"<p:root xmlns:p=\"urn:p\"><p:card>4111</p:card></p:root>"},
                  {std::string(out, static_cast<size_t>(len))});
}

TEST_F(XmlDec, MultiElementLayoutThroughTheKeyList) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    for (const char* keyName : {static_cast<const char*>(nullptr), "shared"}) {
        // With a key name set first, every EncryptedData's KeyInfo holds it,
        // and the EncryptedKey stands at the top of the document.
        const std::string doc = encrypt(2, 2, {{"p:card", 2}, {"p:pin", 1}}, cert, false, keyName);
        ASSERT_EQ(count(doc, "<xenc:EncryptedData"), 2u);
        xmltest::Handle h;
        ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
        ASSERT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0) << h.errText();
        EXPECT_EQ(h.x()->getEncKeyIndex(), 1);
        ASSERT_NE(h.x()->getEncryptedKey(), nullptr);
        EXPECT_EQ(QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                                static_cast<int>(key.size())),
                  0)
            << h.errText();
        ASSERT_EQ(QXTK_XMLENC_Decrypt(h.h), 0) << h.errText();
        char* out = nullptr;
        int len = 0;
        ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
        const std::string plain(out, static_cast<size_t>(len));
        expectSameXml({keyName ? keyName : "no_key_name"}, {kDoc}, {plain});
        // Past the last entry there is no next one.
        EXPECT_EQ(h.x()->XMLENC_nextEncKeyInfo(), 10313);
    }
}

TEST_F(XmlDec, KeyNameComesFromTheEncryptedKey) {
    const Bytes cert = keyFile("rsa.der");
    struct Case {
        const char* name;
        const char* before;  // set before the element encryption
        const char* after;   // set before the key wrap
        const char* expected;
    } cases[] = {
        {"name_in_data_only", "data name", nullptr, nullptr},
        {"name_in_key", nullptr, "key name", "key name"},
    };
    for (const Case& c : cases) {
        xmltest::Handle e;
        ASSERT_EQ(QXTK_XMLENC_SetXMLDocument(e.h, const_cast<char*>(kDoc), static_cast<int>(sizeof(kDoc) - 1)), 0);
        ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(e.h, 2), 0);
        if (c.before) QXTK_XMLENC_SetKeyName(e.h, const_cast<char*>(c.before));
        ASSERT_EQ(QXTK_XMLENC_EncryptElement(e.h, const_cast<char*>("p:card"), 2), 0);
        if (c.after) QXTK_XMLENC_SetKeyName(e.h, const_cast<char*>(c.after));
        ASSERT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(e.h, us(cert), static_cast<int>(cert.size()), 2), 0);
        ASSERT_EQ(QXTK_XMLENC_Encrypt(e.h), 0);
        const std::string doc(e.x()->getXMLDocument(), static_cast<size_t>(e.x()->getXMLDocumentLength()));
        xmltest::Handle h;
        ASSERT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
        ASSERT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0) << h.errText();
        char* name = nullptr;
        ASSERT_EQ(QXTK_XMLENC_GetKeyName(h.h, &name), 0);
        if (c.expected)
            EXPECT_STREQ(name, c.expected) << c.name;
        else
            EXPECT_EQ(name, nullptr) << c.name;
    }
}

TEST_F(XmlDec, EncryptedDataInsidePlaintextIsDecryptedToo) {
    // The card's content first, then the whole root around it: one pass
    // walks into each plaintext and finds the inner EncryptedData there.
    const Bytes cert = keyFile("rsa.der");
    const std::string plain = "<p:root xmlns:p=\"urn:p\"><p:box><p:card>4111</p:card><i/></p:box><open/></p:root>";
    const std::string doc = encrypt(2, 2, {{"p:card", 1}, {"p:box", 2}}, cert, false, nullptr, plain);
    ASSERT_EQ(count(doc, "<xenc:EncryptedData"), 1u) << doc;
    const Outcome r = decrypt(doc, cert, keyFile("rsa.p8.der"));
    ASSERT_EQ(r.decrypt, 0) << r.err;
    expectSameXml({"nested"}, {plain}, {r.result});
}

TEST_F(XmlDec, SeveralEncryptedDataAllDecrypt) {
    // Three elements made by the script with one key, each its own
    // EncryptedData with the key inside; every one is decrypted.
    std::string doc;
    const std::string keyHex = pythonDoc("seed", "rsa15", "element", "<p:a>1</p:a>", "<p:r xmlns:p=\"urn:p\">@ENC@</p:r>", &doc);
    std::string second;
    pythonDoc("seed", "rsa15", "element", "<p:b>2</p:b>", "@ENC@", &second, keyHex);
    std::string third;
    pythonDoc("seed", "rsa15", "content", "3<p:c/>", "@ENC@", &third, keyHex);
    doc = replaceFirst(doc, "</p:r>", "<q>" + second + "</q><p:d>" + third + "</p:d></p:r>");
    const Outcome r = decrypt(doc, keyFile("rsa.der"), keyFile("rsa.p8.der"));
    ASSERT_EQ(r.decrypt, 0) << r.err;
    expectSameXml({"three"}, {"<p:r xmlns:p=\"urn:p\"><p:a>1</p:a><q><p:b>2</p:b></q><p:d>3<p:c/></p:d></p:r>"}, {r.result});
    EXPECT_EQ(r.result.find("EncryptedKey"), std::string::npos);
}

// ---- what a caller learns from a failure ----

TEST_F(XmlDec, FourFaultsLookAlike) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    std::string captured;
    const std::string keyHex = pythonDoc("seed", "rsa15", "element", "<p:card>4111</p:card>",
                                         "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", &captured);
    // The same document with a 24-byte key wrapped for the 16-byte cipher.
    std::string longKey;
    pythonDoc("seed", "rsa15", "element", "<p:card>4111</p:card>", "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", &longKey,
              keyHex, keyHex + "0102030405060708");
    const Bytes other = otherCert();
    const Bytes otherKey = keyFile("other.p8.der");
    struct Case {
        const char* name;
        std::string doc;
        const Bytes* cert;
        const Bytes* key;
    } cases[] = {
        {"damaged_key_block", alterCipherValue(captured, 0, [](Bytes& b) { b[b.size() / 2] ^= 0x40; }), &cert, &key},
        {"wrong_private_key", captured, &other, &otherKey},
        {"last_block_flipped", alterCipherValue(captured, 1, [](Bytes& b) { b[b.size() - 3] ^= 0x5a; }), &cert, &key},
        {"key_of_wrong_length", longKey, &cert, &key},
    };
    // Intact, the document decrypts.
    const Outcome good = decrypt(captured, cert, key);
    ASSERT_EQ(good.decrypt, 0) << good.err;
    std::string text;
    for (const Case& c : cases) {
        const Outcome r = decrypt(c.doc, *c.cert, *c.key);
        EXPECT_EQ(r.setDoc + r.keyInfo, 0) << c.name;
        EXPECT_EQ(r.unwrap, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.decrypt, 12011) << c.name;
        if (text.empty()) text = r.err;
        EXPECT_EQ(r.err, text) << c.name;
        EXPECT_EQ(r.result.find("4111 \xec\xb9\xb4"), std::string::npos);
    }
    EXPECT_EQ(text, "XMLENC_decrypt > The encrypted content cannot be decrypted with this key");
}

TEST_F(XmlDec, FailedRsa15UnwrapGivesARandomKeyOfTheRightLength) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    std::string doc;
    const std::string keyHex =
        pythonDoc("3des", "rsa15", "element", "<p:a/>", "<p:r xmlns:p=\"urn:p\">@ENC@</p:r>", &doc);
    const std::string damaged = alterCipherValue(doc, 0, [](Bytes& b) { b[7] ^= 1; });
    const std::string shortBlock = alterCipherValue(doc, 0, [](Bytes& b) { b.pop_back(); });
    auto unwrapped = [&](const std::string& d) {
        xmltest::Handle h;
        EXPECT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(d), static_cast<int>(d.size())), 0);
        EXPECT_EQ(QXTK_XMLENC_GetEncKeyInfo(h.h), 0);
        EXPECT_EQ(QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                                static_cast<int>(key.size())),
                  0)
            << h.errText();
        const unsigned char* k = h.x()->getContentKey();
        return k ? qxtest::toHex(k, static_cast<size_t>(h.x()->getContentKeyLength())) : std::string();
    };
    EXPECT_EQ(unwrapped(doc), keyHex);
    for (const std::string* d : {&damaged, &shortBlock}) {
        const std::string a = unwrapped(*d);
        const std::string b = unwrapped(*d);
        EXPECT_EQ(a.size(), 48u);  // 24 bytes, the 3DES key length
        EXPECT_NE(a, b);
        EXPECT_NE(a, keyHex);
    }
}

TEST_F(XmlDec, PlaintextIsParsedSafely) {
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    qxtest::writeFile(dir.file("secret.txt"), std::string("top secret file"));
    struct Case {
        const char* name;
        std::string plain;
        std::string tmpl;
        bool ok;
    } cases[] = {
        {"external_entity",
         "<!DOCTYPE p:card [<!ENTITY e SYSTEM \"file://" + dir.file("secret.txt") + "\">]><p:card>&e;</p:card>",
         "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", false},
        {"undeclared_entity", "<p:card>&e;</p:card>", "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", false},
        {"xml_declaration", "<?xml version=\"1.0\"?><p:card/>", "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", false},
        {"unbound_prefix", "<z:card/>", "<p:root xmlns:p=\"urn:p\">@ENC@</p:root>", false},
        {"two_roots", "<a/><b/>", "@ENC@", false},
        {"text_at_top", "text<a/>", "@ENC@", false},
        {"comment_at_top", "<!--c--><a/>\n", "@ENC@", true},
        {"inner_prefix_in_scope", "<p:card/>", "<p:root xmlns:p=\"urn:p\"><q xmlns:p=\"urn:other\">@ENC@</q></p:root>", true},
    };
    for (const Case& c : cases) {
        std::string doc;
        pythonDoc("seed", "rsa15", "content", c.plain, c.tmpl, &doc);
        const Outcome r = decrypt(doc, cert, key);
        EXPECT_EQ(r.unwrap, 0) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.decrypt, 0) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.decrypt, 12011) << c.name;
            EXPECT_EQ(r.err, "XMLENC_decrypt > The encrypted content cannot be decrypted with this key") << c.name;
            EXPECT_EQ(r.result.find("top secret"), std::string::npos);
        }
    }
    // The prefix means what it meant where the EncryptedData stood.
    std::string doc;
    pythonDoc("seed", "rsa15", "content", "<p:card/>",
              "<p:root xmlns:p=\"urn:p\"><q xmlns:p=\"urn:other\">@ENC@</q></p:root>", &doc);
    const Outcome r = decrypt(doc, cert, key);
    ASSERT_EQ(r.decrypt, 0);
    expectSameXml({"scope"}, {"<p:root xmlns:p=\"urn:p\"><q xmlns:p=\"urn:other\"><p:card/></q></p:root>"}, {r.result});
}

TEST_F(XmlDec, CipherReferenceIsNotFollowed) {
    const Bytes cert = keyFile("rsa.der");
    std::string doc = encrypt(2, 2, {{"p:card", 2}}, cert);
    const size_t ek = doc.find("</xenc:EncryptedKey>");
    const size_t cv = doc.find("<xenc:CipherData>", ek);
    const size_t end = doc.find("</xenc:CipherData>", cv) + std::strlen("</xenc:CipherData>");
    qxtest::writeFile(dir.file("ct.bin"), qxtest::testBytes(64, 3));
    doc.replace(cv, end - cv, "<xenc:CipherData><xenc:CipherReference URI=\"file://" + dir.file("ct.bin") +
                                  "\"/></xenc:CipherData>");
    const Outcome r = decrypt(doc, cert, keyFile("rsa.p8.der"));
    EXPECT_EQ(r.unwrap, 0);
    EXPECT_EQ(r.decrypt, 12011);
    EXPECT_EQ(r.err, "XMLENC_decrypt > the EncryptedData holds no CipherValue");
}

}  // namespace
