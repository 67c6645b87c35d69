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

}  // namespace
