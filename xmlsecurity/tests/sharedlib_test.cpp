// The built shared library, opened by file name as the agent opens it: the
// exports and the process-wide data resolve, internals stay hidden, and a
// handle's life runs through the resolved functions.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Library {
    void* so = dlopen(QX_QXTKXML_SO, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (so) dlclose(so);
    }
    template <class Fn>
    Fn fn(const char* name) const {
        return reinterpret_cast<Fn>(dlsym(so, name));
    }
};

TEST(SharedLibrary, ExportsResolve) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    for (const char* name :
         {"QXTK_XMLAPI_init", "QXTK_XMLAPI_initSetlocale", "QXTK_XMLAPI_Finish", "QXTK_XMLAPI_GetXMLDocument",
          "QXTK_XMLAPI_Free", "QXTK_XMLAPI_GetVersion", "QXTK_XMLAPI_GetErrInfo", "QXTK_XMLAPI_VerifyCert",
          "QXTK_XMLAPI_DecryptPriKey", "QXTK_XMLAPI_GetRandomFromPriKey", "QXXML_Sleep", "g_provider", "g_initMutex",
          "g_Init", "g_Finish", "g_InitCount"}) {
        EXPECT_NE(dlsym(lib.so, name), nullptr) << name;
    }
    // The test seam and the parser are not part of the interface.
    EXPECT_EQ(dlsym(lib.so, "_ZN14QXXMLRootCerts17replaceForTestingERKSt6vectorINSt7__cxx1112basic_stringIcSt11char_"
                            "traitsIcESaIcEEESaIS6_EE"),
              nullptr);
    EXPECT_EQ(dlsym(lib.so, "_ZN15QXXMLSafeParser5parseEPKciPPN11xercesc_3_211DOMDocumentE"), nullptr);
}

TEST(SharedLibrary, HandleLife) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    auto init = lib.fn<int (*)(void**)>("QXTK_XMLAPI_init");
    auto finish = lib.fn<int (*)(void**)>("QXTK_XMLAPI_Finish");
    auto version = lib.fn<int (*)(void*, int, char*)>("QXTK_XMLAPI_GetVersion");
    auto count = lib.fn<int*>("g_InitCount");
    ASSERT_TRUE(init && finish && version && count);
    void* h = nullptr;
    ASSERT_EQ(init(&h), 0);
    EXPECT_EQ(*count, 1);
    char buf[2096] = {};
    EXPECT_EQ(version(h, sizeof(buf), buf), 0);
    EXPECT_STREQ(buf, "V1.0.0.7");
    EXPECT_EQ(finish(&h), 0);
    EXPECT_EQ(*count, 0);
}

// The XML Signature exports resolve, and an HMAC signature made through them
// verifies through them. The library stays mapped after this test: the
// parser's memory manager keeps its block cache for the process's life, and
// unloading would leave that cache unreachable.
TEST(SharedLibrary, XmlSignatureExports) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    ASSERT_NE(dlopen(QX_QXTKXML_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE), nullptr);
    for (const char* name :
         {"QXTK_XMLDSIG_SetXMLDocument", "QXTK_XMLDSIG_SetPrefix", "QXTK_XMLDSIG_SignatureMethod",
          "QXTK_XMLDSIG_createReference", "QXTK_XMLDSIG_appendObject", "QXTK_XMLDSIG_SetSigner",
          "QXTK_XMLDSIG_SetTokenSigner", "QXTK_XMLDSIG_SetHMACKey", "QXTK_XMLDSIG_SetKeyName", "QXTK_XMLDSIG_sign",
          "QXTK_XMLDSIG_SetSignXMLDocument", "QXTK_XMLDSIG_Verify", "QXTK_XMLDSIG_GetSubjectName",
          "QXTK_XMLDSIG_GetIssuerSerialNum", "QXTK_XMLDSIG_GetSignCert", "QXTK_XMLDSIG_GetKeyName"}) {
        EXPECT_NE(dlsym(lib.so, name), nullptr) << name;
    }
    auto init = lib.fn<int (*)(void**)>("QXTK_XMLAPI_init");
    auto finish = lib.fn<int (*)(void**)>("QXTK_XMLAPI_Finish");
    auto getDoc = lib.fn<int (*)(void*, char**, int*)>("QXTK_XMLAPI_GetXMLDocument");
    auto setDoc = lib.fn<int (*)(void*, char*, int)>("QXTK_XMLDSIG_SetXMLDocument");
    auto method = lib.fn<int (*)(void*, int, int)>("QXTK_XMLDSIG_SignatureMethod");
    auto reference = lib.fn<int (*)(void*, char*, int, int, char*)>("QXTK_XMLDSIG_createReference");
    auto hmac = lib.fn<int (*)(void*, unsigned char*, unsigned int)>("QXTK_XMLDSIG_SetHMACKey");
    auto sign = lib.fn<int (*)(void*)>("QXTK_XMLDSIG_sign");
    auto load = lib.fn<int (*)(void*, char*, int)>("QXTK_XMLDSIG_SetSignXMLDocument");
    auto verify = lib.fn<int (*)(void*)>("QXTK_XMLDSIG_Verify");
    char doc[] = "<doc><a>text</a></doc>";
    char empty[] = "";
    char xpath[] = "not(ancestor-or-self::ds:Signature)";
    unsigned char key[] = "shared-secret";
    void* h = nullptr;
    ASSERT_EQ(init(&h), 0);
    ASSERT_EQ(setDoc(h, doc, static_cast<int>(std::strlen(doc))), 0);
    ASSERT_EQ(method(h, 1, 2), 0);
    ASSERT_EQ(reference(h, empty, 3, 2, xpath), 0);
    ASSERT_EQ(hmac(h, key, sizeof(key) - 1), 0);
    ASSERT_EQ(sign(h), 0);
    char* out = nullptr;
    int len = 0;
    getDoc(h, &out, &len);
    ASSERT_NE(out, nullptr);
    std::string signedDoc(out, static_cast<size_t>(len));
    finish(&h);
    void* v = nullptr;
    ASSERT_EQ(init(&v), 0);
    ASSERT_EQ(load(v, &signedDoc[0], static_cast<int>(signedDoc.size())), 0);
    ASSERT_EQ(hmac(v, key, sizeof(key) - 1), 0);
    EXPECT_EQ(verify(v), 0);
    finish(&v);
}

// The XML Encryption exports resolve; an element encrypted with SEED and a
// KW-TripleDES key through them decrypts through them.
TEST(SharedLibrary, XmlEncryptionExports) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    ASSERT_NE(dlopen(QX_QXTKXML_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE), nullptr);
    for (const char* name :
         {"QXTK_XMLENC_SetXMLDocument", "QXTK_XMLENC_SetSymmKey", "QXTK_XMLENC_SetSymmAlg", "QXTK_XMLENC_SetPrefix",
          "QXTK_XMLENC_SetKeyName", "QXTK_XMLENC_SetIssuerSerial", "QXTK_XMLENC_SetSubjectName",
          "QXTK_XMLENC_EncryptElement", "QXTK_XMLENC_EncryptKeyWrapKey", "QXTK_XMLENC_Encrypt",
          "QXTK_XMLENC_SetEncXMLDocument", "QXTK_XMLENC_GetEncKeyInfo", "QXTK_XMLENC_GetEncCert",
          "QXTK_XMLENC_GetSubjectName", "QXTK_XMLENC_GetIssuerSerialNum", "QXTK_XMLENC_GetKeyName",
          "QXTK_XMLENC_DecryptKeyWrapKey", "QXTK_XMLENC_Decrypt"}) {
        EXPECT_NE(dlsym(lib.so, name), nullptr) << name;
    }
    auto init = lib.fn<int (*)(void**)>("QXTK_XMLAPI_init");
    auto finish = lib.fn<int (*)(void**)>("QXTK_XMLAPI_Finish");
    auto getDoc = lib.fn<int (*)(void*, char**, int*)>("QXTK_XMLAPI_GetXMLDocument");
    auto setDoc = lib.fn<int (*)(void*, char*, int)>("QXTK_XMLENC_SetXMLDocument");
    auto alg = lib.fn<int (*)(void*, int)>("QXTK_XMLENC_SetSymmAlg");
    auto element = lib.fn<int (*)(void*, char*, int)>("QXTK_XMLENC_EncryptElement");
    auto wrap = lib.fn<int (*)(void*, unsigned char*, int, int)>("QXTK_XMLENC_EncryptKeyWrapKey");
    auto encrypt = lib.fn<int (*)(void*)>("QXTK_XMLENC_Encrypt");
    auto setEnc = lib.fn<int (*)(void*, char*, int)>("QXTK_XMLENC_SetEncXMLDocument");
    auto keyInfo = lib.fn<int (*)(void*)>("QXTK_XMLENC_GetEncKeyInfo");
    auto unwrap = lib.fn<int (*)(void*, unsigned char*, int, unsigned char*, int)>("QXTK_XMLENC_DecryptKeyWrapKey");
    auto decrypt = lib.fn<int (*)(void*)>("QXTK_XMLENC_Decrypt");
    char doc[] = "<doc><a>secret text</a><b/></doc>";
    char name[] = "a";
    unsigned char kek[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    void* h = nullptr;
    ASSERT_EQ(init(&h), 0);
    ASSERT_EQ(setDoc(h, doc, static_cast<int>(std::strlen(doc))), 0);
    ASSERT_EQ(alg(h, 2), 0);
    ASSERT_EQ(element(h, name, 2), 0);
    ASSERT_EQ(wrap(h, kek, 24, 1), 0);
    ASSERT_EQ(encrypt(h), 0);
    char* out = nullptr;
    int len = 0;
    getDoc(h, &out, &len);
    ASSERT_NE(out, nullptr);
    std::string encrypted(out, static_cast<size_t>(len));
    finish(&h);
    ASSERT_EQ(encrypted.find("secret"), std::string::npos);
    void* d = nullptr;
    ASSERT_EQ(init(&d), 0);
    ASSERT_EQ(setEnc(d, &encrypted[0], static_cast<int>(encrypted.size())), 0);
    ASSERT_EQ(keyInfo(d), 0);
    ASSERT_EQ(unwrap(d, nullptr, 0, kek, 24), 0);
    ASSERT_EQ(decrypt(d), 0);
    getDoc(d, &out, &len);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(std::string(out, static_cast<size_t>(len)).find("<a>secret text</a><b/>"), std::string::npos);
    finish(&d);
}

}  // namespace

// The ebXML exports resolve; a MIME message with one attachment signed with
// HMAC through them verifies through them, and the result is the message.
TEST(SharedLibrary, EbXmlExports) {
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    ASSERT_NE(dlopen(QX_QXTKXML_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE), nullptr);
    for (const char* name :
         {"QXTK_EBXML_SetSOAPDocument", "QXTK_EBXML_SetSOAPSecXMLDocument", "QXTK_EBXML_SignatureMethod",
          "QXTK_EBXML_createReference", "QXTK_EBXML_SetSigner", "QXTK_EBXML_SetSignKeyName",
          "QXTK_EBXML_SetKeyValue", "QXTK_EBXML_SetSubjectName", "QXTK_EBXML_SetIssuerSerial", "QXTK_EBXML_Sign",
          "QXTK_EBXML_Verify", "QXTK_EBXML_GetSubjectName", "QXTK_EBXML_GetIssuerSerialNum",
          "QXTK_EBXML_GetKeyName", "QXTK_EBXML_GetSignCert"}) {
        EXPECT_NE(dlsym(lib.so, name), nullptr) << name;
    }
    auto init = lib.fn<int (*)(void**)>("QXTK_XMLAPI_init");
    auto finish = lib.fn<int (*)(void**)>("QXTK_XMLAPI_Finish");
    auto getDoc = lib.fn<int (*)(void*, char**, int*)>("QXTK_XMLAPI_GetXMLDocument");
    auto setDoc = lib.fn<int (*)(void*, char*, int)>("QXTK_EBXML_SetSOAPDocument");
    auto method = lib.fn<int (*)(void*, int, int)>("QXTK_EBXML_SignatureMethod");
    auto reference = lib.fn<int (*)(void*, char*, int, int, char*)>("QXTK_EBXML_createReference");
    auto hmac = lib.fn<int (*)(void*, unsigned char*, unsigned int)>("QXTK_XMLDSIG_SetHMACKey");
    auto sign = lib.fn<int (*)(void*)>("QXTK_EBXML_Sign");
    auto load = lib.fn<int (*)(void*, char*, int)>("QXTK_EBXML_SetSOAPSecXMLDocument");
    auto verify = lib.fn<int (*)(void*)>("QXTK_EBXML_Verify");
    std::string msg =
        "--B\r\nContent-Type: text/xml\r\n\r\n<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<e:Header/><e:Body>b</e:Body></e:Envelope>\r\n--B\r\nContent-ID: <a1>\r\n\r\nattached\r\n--B--\r\n";
    char empty[] = "";
    char xpath[] = "not(ancestor-or-self::ds:Signature)";
    unsigned char key[] = "shared-secret";
    void* h = nullptr;
    ASSERT_EQ(init(&h), 0);
    ASSERT_EQ(setDoc(h, &msg[0], static_cast<int>(msg.size())), 0);
    ASSERT_EQ(method(h, 1, 1), 0);
    ASSERT_EQ(reference(h, empty, 3, 1, xpath), 0);
    ASSERT_EQ(hmac(h, key, sizeof(key) - 1), 0);
    ASSERT_EQ(sign(h), 0);
    char* out = nullptr;
    int len = 0;
    getDoc(h, &out, &len);
    ASSERT_NE(out, nullptr);
    std::string signedMsg(out, static_cast<size_t>(len));
    finish(&h);
    EXPECT_EQ(signedMsg.rfind("Content-Type: multipart/related", 0), 0u);
    EXPECT_NE(signedMsg.find("URI=\"cid:a1\""), std::string::npos);
    void* v = nullptr;
    ASSERT_EQ(init(&v), 0);
    ASSERT_EQ(load(v, &signedMsg[0], static_cast<int>(signedMsg.size())), 0);
    ASSERT_EQ(hmac(v, key, sizeof(key) - 1), 0);
    EXPECT_EQ(verify(v), 0);
    finish(&v);
}
