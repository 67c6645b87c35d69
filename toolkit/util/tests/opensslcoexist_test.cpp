// The toolkit shares some function names with OpenSSL's libcrypto (its DER
// layer). A process that links the toolkit and then loads libcrypto at run
// time (as the agent does for TLS) must keep libcrypto bound to its own
// functions: parse and print a certificate through a dlopen'ed libcrypto.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>

#include "ByteString.h"
#include "TestUtil.h"

extern "C" void* ASN1_STRING_new(void);  // the toolkit's own, linked at build time

namespace {

TEST(OpensslCoexistence, DlopenedLibcryptoKeepsItsOwnFunctions) {
    // Touch the toolkit so it is loaded before libcrypto.
    B514Q::ByteString touch("x");
    ASSERT_EQ(touch.getLength(), 1);
    void* ours = reinterpret_cast<void*>(&ASN1_STRING_new);
    ASSERT_NE(ours, nullptr);

    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                  dir.file("k.pem") + " -subj /CN=coexist/O=Toolkit -days 1 -outform DER -out " +
                                  dir.file("c.der"),
                              &out),
              0)
        << out;
    auto der = qxtest::readFile(dir.file("c.der"));

    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) GTEST_SKIP() << "libcrypto.so.3 not present: " << dlerror();
    using D2i = void* (*)(void**, const unsigned char**, long);
    using GetName = void* (*)(void*);
    using Oneline = char* (*)(void*, char*, int);
    using Free = void (*)(void*);
    using StrNew = void* (*)(void);
    auto d2i = reinterpret_cast<D2i>(dlsym(lib, "d2i_X509"));
    auto subject = reinterpret_cast<GetName>(dlsym(lib, "X509_get_subject_name"));
    auto oneline = reinterpret_cast<Oneline>(dlsym(lib, "X509_NAME_oneline"));
    auto freeCert = reinterpret_cast<Free>(dlsym(lib, "X509_free"));
    auto theirStrNew = reinterpret_cast<StrNew>(dlsym(lib, "ASN1_STRING_new"));
    ASSERT_TRUE(d2i && subject && oneline && freeCert && theirStrNew);
    EXPECT_NE(reinterpret_cast<void*>(theirStrNew), ours) << "libcrypto's name resolves to libcrypto";

    const unsigned char* p = der.data();
    void* cert = d2i(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(cert, nullptr);
    char buf[256];
    ASSERT_NE(oneline(subject(cert), buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "/CN=coexist/O=Toolkit");
    freeCert(cert);
}

}  // namespace

namespace {

// The dynamic linker's own account: no reference inside libcrypto may be bound
// to a definition in the toolkit.
TEST(OpensslCoexistence, NoLibcryptoReferenceBindsToTheToolkit) {
    if (std::getenv("LD_DEBUG")) GTEST_SKIP() << "already the traced child";
    std::string out;
    int rc = qxtest::runCommand(
        "LD_DEBUG=bindings /proc/" + std::to_string(getpid()) +
            "/exe --gtest_filter=OpensslCoexistence.DlopenedLibcryptoKeepsItsOwnFunctions 2>&1",
        &out);
    ASSERT_EQ(rc, 0) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    ASSERT_NE(out.find("libcrypto.so"), std::string::npos) << "the child loaded libcrypto";
    size_t pos = 0;
    while ((pos = out.find("binding file", pos)) != std::string::npos) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        if (line.find("libcrypto.so") < line.find(" to ") && line.find("libQXCToolkitV30", line.find(" to ")) != std::string::npos)
            ADD_FAILURE() << line;
        pos = end;
    }
}

}  // namespace
