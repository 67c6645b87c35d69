// The built libKestrovanProcess as the agent loads it: exactly the CTP_ and
// KVP_ exports (CTP_GetKeyNIV once), the byte buffer and the profile reader
// taken from libCertolan, and a handle that serves when the dialogs cannot
// start.
#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ProcessTestUtil.h"
#include "TestUtil.h"

namespace {

// Checks the built library from outside, first by its dynamic symbol table and then by loading it
// and running one handle from creation to release. This table is the full expected export set: its
// order is free, but adding or removing an exported function in the library means changing it here
// too.
const char* const kExports[] = {
    "CTP_Initalize", "CTP_UnInitalize", "CTP_MemFree", "CTP_SetSymAlg", "CTP_SetMediaType", "CTP_SetPINNumber",
    "CTP_SetPKCS11Type", "CTP_SetSeverCert", "CTP_SetKeyNIV", "CTP_GetKeyNIV", "CTP_Base64Encode",
    "CTP_Base64Decode", "CTP_EncryptData", "CTP_DecryptData", "CTP_EnvelopedData", "CTP_SignedData",
    "CTP_Signature", "CTP_EnvelopSignedData", "CTP_EncryptSignedData", "CTP_SignedDataPersnalInfo",
    "CTP_VerifyVID", "CTP_PBKDF2", "CTP_GetFunctionList",
    "KVP_InitQT", "KVP_Init", "KVP_UnInit", "KVP_GetReturnData", "KVP_MemFree", "KVP_GetFunctionList",
    "KVP_GetMediaType", "KVP_SetPropertyN", "KVP_SetPropertyS", "KVP_SetProperty2", "KVP_SetServerCert",
    "KVP_SetSessionID", "KVP_SetGlobalSessionID", "KVP_InitSessionURL", "KVP_CheckCreateSession",
    "KVP_SetRequestScope", "KVP_EndScope", "KVP_TakeReason", "KVP_ServerCertCheckBegin", "KVP_ServerCertCheckRun",
    "KVP_ServerCertCheckHold",
    "KVP_SetSessionKeyExchange", "KVP_EnvelopData", "KVP_EncryptData", "KVP_DecryptData", "KVP_EncryptData2",
    "KVP_DecryptData2", "KVP_NS_EnvelopData", "KVP_NS_Encrypt", "KVP_NS_Decrypt", "KVP_NS_GetCertSerialNum",
    "KVP_GetCertInfo", "KVP_GetCertDN", "KVP_GetSelectCertInfo", "KVP_ShowCert", "KVP_SetCertAndPrikey",
    "KVP_GetCertKeyRandom", "KVP_isVerifyVID", "KVP_SignData", "KVP_NS_SignedData",
    "KVP_SignedData_CertAndKeyOption", "KVP_SignedData_PKCS7", "KVP_SignData2", "KVP_EncryptedSignData",
    "KVP_EnvelopedSignData", "KVP_Login", "KVP_LoginWithEncCert",
};

TEST(ProcessSharedLib, ExportsExactly) {
    std::string out;
    // The -D option reads the dynamic symbol table, the one dlsym searches, and --defined-only
    // leaves out symbols the library merely imports.
    ASSERT_EQ(qxtest::runCommand("nm -D --defined-only " + qxtest::shq(QX_PROCESS_SO), &out), 0);
    // A multiset keeps repeats, so a name exported twice fails the comparison instead of
    // collapsing into one entry.
    std::multiset<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string addr, kind, name;
        // T is a global code symbol and W a weak one; exported data has other letters and is not
        // compared.
        if (!(fields >> addr >> kind >> name) || (kind != "T" && kind != "W")) continue;
        // Cuts a version suffix, so name@@VER becomes name; without an @, find gives npos and the
        // whole name stays.
        names.insert(name.substr(0, name.find('@')));
    }
    const std::multiset<std::string> expected(std::begin(kExports), std::end(kExports));
    EXPECT_EQ(names, expected);
    // The comparison alone would still pass if both the table and the library held this name
    // twice.
    EXPECT_EQ(names.count("CTP_GetKeyNIV"), 1u);
}

TEST(ProcessSharedLib, LoadsBesideCertolanWithoutDisplay) {
    // The dialog entry point comes from libCertolan; with no usable display
    // platform it answers at once and the handle still serves.
    setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the library's own symbols out of the global lookup on the dialog entry point below.
    void* lib = dlopen(QX_PROCESS_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_NE(dlsym(RTLD_DEFAULT, "ShowUserCertInit"), nullptr);
    // dlsym returns untyped pointers, so the compiler cannot check these signatures against the
    // library's; they must be kept in step by hand.
    typedef int (*InitQT)(void**, int, char**);
    typedef int (*Init)(void*, int, int, char*);
    typedef void (*UnInit)(void*);
    InitQT initQT = reinterpret_cast<InitQT>(dlsym(lib, "KVP_InitQT"));
    Init init = reinterpret_cast<Init>(dlsym(lib, "KVP_Init"));
    UnInit unInit = reinterpret_cast<UnInit>(dlsym(lib, "KVP_UnInit"));
    ASSERT_TRUE(initQT && init && unInit);
    // Starts null so that the later check proves initQT stored a handle.
    void* h = nullptr;
    char arg0[] = "agent";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(initQT(&h, 1, argv), 0);
    ASSERT_NE(h, nullptr);
    ptest::InstallDir inst;
    EXPECT_EQ(init(h, 48, 2, const_cast<char*>(inst.path().c_str())), 0);
    // Must come before dlclose, which can unmap the code this pointer refers to.
    unInit(h);
    dlclose(lib);
    // The environment belongs to the whole process, so the setting would otherwise reach tests
    // that run later.
    unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
