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

}  // namespace
