// The built shared library, opened by file name as the agent opens it: the
// exports and the process-wide data resolve, internals stay hidden, and
// signatures, encryption and ebXML messages made through the resolved
// functions come back through them.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "QXXMLExportTable.h"

namespace {

// Each export of the table, resolved by name with the table's type.
struct Library {
    void* so = dlopen(QX_QXTKXML_SO, RTLD_NOW | RTLD_LOCAL);
#define QXXML_MEMBER(ret, name, params, args) ret(*name) params = nullptr;
    QXXML_EXPORT_TABLE(QXXML_MEMBER)
#undef QXXML_MEMBER

    Library() {
        if (!so) return;
#define QXXML_RESOLVE(ret, name, params, args) name = reinterpret_cast<ret(*) params>(dlsym(so, #name));
        QXXML_EXPORT_TABLE(QXXML_RESOLVE)
#undef QXXML_RESOLVE
    }
    ~Library() {
        if (so) dlclose(so);
    }
    // The handle's document; empty when there is none.
    std::string document(void* h) const {
        char* out = nullptr;
        int len = 0;
        if (QXTK_XMLAPI_GetXMLDocument(h, &out, &len) != 0 || !out) return std::string();
        return std::string(out, static_cast<size_t>(len));
    }
};

// A handle that is finished through the library when it goes.
struct Handle {
    const Library& lib;
    void* h = nullptr;
    int rc;
    explicit Handle(const Library& l) : lib(l), rc(l.QXTK_XMLAPI_init(&h)) {}
    ~Handle() {
        if (h) lib.QXTK_XMLAPI_Finish(&h);
    }
};

char kXPath[] = "not(ancestor-or-self::ds:Signature)";
char kEmpty[] = "";
unsigned char kHmacKey[] = "shared-secret";
const unsigned int kHmacKeyLen = sizeof(kHmacKey) - 1;

TEST(SharedLibrary, ExportsResolve) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
#define QXXML_EXPECT_RESOLVED(ret, name, params, args) EXPECT_NE(lib.name, nullptr) << #name;
    QXXML_EXPORT_TABLE(QXXML_EXPECT_RESOLVED)
#undef QXXML_EXPECT_RESOLVED
    for (const char* name : {"QXXML_Sleep", "g_provider", "g_initMutex", "g_Init", "g_Finish", "g_InitCount"})
        EXPECT_NE(dlsym(lib.so, name), nullptr) << name;
    // The test seam and the parser are not part of the interface.
    EXPECT_EQ(dlsym(lib.so, "_ZN14QXXMLRootCerts17replaceForTestingERKSt6vectorINSt7__cxx1112basic_stringIcSt11char_"
                            "traitsIcESaIcEEESaIS6_EE"),
              nullptr);
    EXPECT_EQ(dlsym(lib.so, "_ZN15QXXMLSafeParser5parseEPKciPPN11xercesc_3_211DOMDocumentE"), nullptr);
}

TEST(SharedLibrary, HandleLife) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    auto count = reinterpret_cast<int*>(dlsym(lib.so, "g_InitCount"));
    ASSERT_NE(count, nullptr);
    void* h = nullptr;
    ASSERT_EQ(lib.QXTK_XMLAPI_init(&h), 0);
    EXPECT_EQ(*count, 1);
    char buf[2096] = {};
    EXPECT_EQ(lib.QXTK_XMLAPI_GetVersion(h, sizeof(buf), buf), 0);
    EXPECT_STREQ(buf, "V1.0.0.7");
    EXPECT_EQ(lib.QXTK_XMLAPI_Finish(&h), 0);
    EXPECT_EQ(*count, 0);
}

// An HMAC signature made through the exports verifies through them.
TEST(SharedLibrary, XmlSignatureExports) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    char doc[] = "<doc><a>text</a></doc>";
    std::string signedDoc;
    {
        Handle s(lib);
        ASSERT_EQ(s.rc, 0);
        ASSERT_EQ(lib.QXTK_XMLDSIG_SetXMLDocument(s.h, doc, static_cast<int>(std::strlen(doc))), 0);
        ASSERT_EQ(lib.QXTK_XMLDSIG_SignatureMethod(s.h, 1, 2), 0);
        ASSERT_EQ(lib.QXTK_XMLDSIG_createReference(s.h, kEmpty, 3, 2, kXPath), 0);
        ASSERT_EQ(lib.QXTK_XMLDSIG_SetHMACKey(s.h, kHmacKey, kHmacKeyLen), 0);
        ASSERT_EQ(lib.QXTK_XMLDSIG_sign(s.h), 0);
        signedDoc = lib.document(s.h);
    }
    ASSERT_FALSE(signedDoc.empty());
    Handle v(lib);
    ASSERT_EQ(v.rc, 0);
    ASSERT_EQ(lib.QXTK_XMLDSIG_SetSignXMLDocument(v.h, &signedDoc[0], static_cast<int>(signedDoc.size())), 0);
    ASSERT_EQ(lib.QXTK_XMLDSIG_SetHMACKey(v.h, kHmacKey, kHmacKeyLen), 0);
    EXPECT_EQ(lib.QXTK_XMLDSIG_Verify(v.h), 0);
}

// An element encrypted with SEED and a KW-TripleDES key through the exports
// decrypts through them.
TEST(SharedLibrary, XmlEncryptionExports) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    char doc[] = "<doc><a>secret text</a><b/></doc>";
    char name[] = "a";
    unsigned char kek[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    std::string encrypted;
    {
        Handle e(lib);
        ASSERT_EQ(e.rc, 0);
        ASSERT_EQ(lib.QXTK_XMLENC_SetXMLDocument(e.h, doc, static_cast<int>(std::strlen(doc))), 0);
        ASSERT_EQ(lib.QXTK_XMLENC_SetSymmAlg(e.h, 2), 0);
        ASSERT_EQ(lib.QXTK_XMLENC_EncryptElement(e.h, name, 2), 0);
        ASSERT_EQ(lib.QXTK_XMLENC_EncryptKeyWrapKey(e.h, kek, 24, 1), 0);
        ASSERT_EQ(lib.QXTK_XMLENC_Encrypt(e.h), 0);
        encrypted = lib.document(e.h);
    }
    ASSERT_FALSE(encrypted.empty());
    ASSERT_EQ(encrypted.find("secret"), std::string::npos);
    Handle d(lib);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(lib.QXTK_XMLENC_SetEncXMLDocument(d.h, &encrypted[0], static_cast<int>(encrypted.size())), 0);
    ASSERT_EQ(lib.QXTK_XMLENC_GetEncKeyInfo(d.h), 0);
    ASSERT_EQ(lib.QXTK_XMLENC_DecryptKeyWrapKey(d.h, nullptr, 0, kek, 24), 0);
    ASSERT_EQ(lib.QXTK_XMLENC_Decrypt(d.h), 0);
    EXPECT_NE(lib.document(d.h).find("<a>secret text</a><b/>"), std::string::npos);
}

// A MIME message with one attachment signed with HMAC through the ebXML
// exports verifies through them, and the result is the message.
TEST(SharedLibrary, EbXmlExports) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    std::string msg =
        "--B\r\nContent-Type: text/xml\r\n\r\n<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<e:Header/><e:Body>b</e:Body></e:Envelope>\r\n--B\r\nContent-ID: <a1>\r\n\r\nattached\r\n--B--\r\n";
    std::string signedMsg;
    {
        Handle s(lib);
        ASSERT_EQ(s.rc, 0);
        ASSERT_EQ(lib.QXTK_EBXML_SetSOAPDocument(s.h, &msg[0], static_cast<int>(msg.size())), 0);
        ASSERT_EQ(lib.QXTK_EBXML_SignatureMethod(s.h, 1, 1), 0);
        ASSERT_EQ(lib.QXTK_EBXML_createReference(s.h, kEmpty, 3, 1, kXPath), 0);
        ASSERT_EQ(lib.QXTK_XMLDSIG_SetHMACKey(s.h, kHmacKey, kHmacKeyLen), 0);
        ASSERT_EQ(lib.QXTK_EBXML_Sign(s.h), 0);
        signedMsg = lib.document(s.h);
    }
    EXPECT_EQ(signedMsg.rfind("Content-Type: multipart/related", 0), 0u);
    EXPECT_NE(signedMsg.find("URI=\"cid:a1\""), std::string::npos);
    Handle v(lib);
    ASSERT_EQ(v.rc, 0);
    ASSERT_EQ(lib.QXTK_EBXML_SetSOAPSecXMLDocument(v.h, &signedMsg[0], static_cast<int>(signedMsg.size())), 0);
    ASSERT_EQ(lib.QXTK_XMLDSIG_SetHMACKey(v.h, kHmacKey, kHmacKeyLen), 0);
    EXPECT_EQ(lib.QXTK_EBXML_Verify(v.h), 0);
}

}  // namespace
