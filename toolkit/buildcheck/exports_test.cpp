// What the shared library exports: the engine's C functions under their own
// names with the library's version, the public classes, and nothing of the
// test seams, the internal namespaces or the record-layout machinery.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct SymbolCase {
    const char* label;
    const char* symbol;
    bool exported;
};

void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.label; }

class ToolkitExports : public ::testing::TestWithParam<SymbolCase> {
protected:
    static void SetUpTestSuite() { handle_ = dlopen(QX_TOOLKIT_SO, RTLD_NOW | RTLD_LOCAL); }
    static void TearDownTestSuite() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
    }
    static void* handle_;
};
void* ToolkitExports::handle_ = nullptr;

TEST_P(ToolkitExports, Visibility) {
    ASSERT_NE(handle_, nullptr) << dlerror();
    const SymbolCase& c = GetParam();
    void* versioned = dlvsym(handle_, c.symbol, "QXCTOOLKIT_30");
    if (c.exported) {
        EXPECT_NE(versioned, nullptr) << c.symbol << " should be exported as " << c.symbol << "@QXCTOOLKIT_30";
    } else {
        EXPECT_EQ(versioned, nullptr) << c.symbol << " should stay inside the library";
        EXPECT_EQ(dlsym(handle_, c.symbol), nullptr) << c.symbol << " should stay inside the library";
    }
}

const SymbolCase kSymbols[] = {
    // The engine's function API and its exported integer.
    {"QREL_EncryptData", "QREL_EncryptData", true},
    {"QREL_DigestData", "QREL_DigestData", true},
    {"QREL_GetError", "QREL_GetError", true},
    {"Point_Compress_Flag", "Point_Compress_Flag", true},
    // Engine functions exported under their own names.
    {"E_SEED_CBC_Encrypt", "E_SEED_CBC_Encrypt", true},
    {"E_RSA_PSS_Sign", "E_RSA_PSS_Sign", true},
    {"ASN1_STRING_new", "ASN1_STRING_new", true},
    // Public classes: B514Q::ByteString(const char*), ASN1Object's vtable,
    // RCertificate's type information.
    {"ByteString_ctor", "_ZN5B514Q10ByteStringC1EPKc", true},
    {"ASN1Object_vtable", "_ZTV10ASN1Object", true},
    {"RCertificate_typeinfo", "_ZTI12RCertificate", true},
    // Test seams stay inside.
    {"E_RAND_ResetForTest", "E_RAND_ResetForTest", false},
    {"E_RAND_SetSystemSource", "E_RAND_SetSystemSource", false},
    {"E_AES_LimitAccel", "E_AES_LimitAccel", false},
    {"E_KCDSA_SetTestRandom", "E_KCDSA_SetTestRandom", false},
    {"E_ECDSA_SignWithNonce", "E_ECDSA_SignWithNonce", false},
    // Standard-library instantiations: std::vector<unsigned int>::_M_realloc_insert<unsigned int>.
    {"std_vector_instance", "_ZNSt6vectorIjSaIjEE17_M_realloc_insertIJjEEEvN9__gnu_cxx17__normal_iteratorIPjS1_EEDpOT_",
     false},
};

INSTANTIATE_TEST_SUITE_P(Symbols, ToolkitExports, ::testing::ValuesIn(kSymbols),
                         [](const ::testing::TestParamInfo<SymbolCase>& info) { return std::string(info.param.label); });

}  // namespace
