// The facade over the build's own toolkit library: for a table of
// operations the same answer and the same bytes as calling the toolkit
// export directly on a context of its own. An export the toolkit does not
// offer yet must answer 1003 through the facade.
#include <dlfcn.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QXAPIWrap.h"

namespace {

// A file that cannot be opened gives an empty vector and no error, which is why SetUp checks the
// sizes.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
std::string Data(const char* name) { return std::string(QX_SOURCE_DIR) + "/" + name; }

// Null data becomes an empty string, so two outputs that were never filled compare equal. Tests
// that need real content have to check the length or the answer as well.
std::string Bytes(const BINSTR& b) {
    return b.data ? std::string(reinterpret_cast<char*>(b.data), static_cast<size_t>(b.length)) : std::string();
}

// The toolkit called directly through its exports, on its own context.
class Direct {
public:
    // Nothing is asserted here: if the library does not load, `lib_` and `ctx_` stay null and fn()
    // returns null for every name.
    Direct() {
        lib_ = dlopen(QX_TOOLKIT_SO, RTLD_NOW | RTLD_LOCAL);
        auto init = fn<unsigned int (*)(void**, char*)>("QXTK_API_Init");
        if (init) init(&ctx_, const_cast<char*>(QX_TOOLKIT_DIR));
    }
    // The context is ended before dlclose, since the finish function's code lives in the library
    // being closed.
    ~Direct() {
        auto fin = fn<unsigned int (*)(void**)>("QXTK_API_Finish");
        if (fin && ctx_) fin(&ctx_);
        if (lib_) dlclose(lib_);
    }
    // A copy would end the same context and close the same library handle a second time.
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;
    template <class F>
    F fn(const char* name) const {
        // Null means that either the library or the export is missing, so an optional export has
        // to be tested before it is called. F must match the export's real signature, because the
        // cast checks nothing.
        return lib_ ? reinterpret_cast<F>(dlsym(lib_, name)) : nullptr;
    }
    bool Has(const char* name) const { return fn<void*>(name) != nullptr; }
    void* ctx() const { return ctx_; }
    // Releases what a direct call allocated, through the toolkit's own delete, which takes no
    // context. Outputs of facade calls go through the fixture's Free instead.
    void Delete(BINSTR* b) const {
        if (b->data) fn<unsigned int (*)(BINSTR*)>("QXTK_BINSTR_Delete")(b);
    }
    std::string ErrText() const {
        char buf[2048] = "";
        fn<unsigned int (*)(void*, int, char*)>("QXTK_API_GetErrInfo")(ctx_, sizeof buf, buf);
        return buf;
    }

private:
    void* lib_ = nullptr;
    void* ctx_ = nullptr;
};

// Each test gets a new handle and a new Direct. Their contexts are separate, so an error text or a
// loaded certificate on one side does not show on the other, and both sides need the same calls
// before they are compared.
class BindingRealToolkit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)), 0);
        cert = ReadFile(Data("certstore/tests/data/signCert.der"));
        key = ReadFile(Data("certstore/tests/data/signPri.key"));
        ASSERT_FALSE(cert.empty());
        ASSERT_FALSE(key.empty());
    }
    // GoogleTest runs this even when an ASSERT in SetUp failed, so `h` may still be null;
    // QX_Finish accepts that.
    void TearDown() override { QX_Finish(h); }
    // Only borrows the vector's memory: the vector must outlive the BINSTR and must not be resized
    // meanwhile, and the result must not be passed to Free.
    BINSTR In(std::vector<unsigned char>& v) { return BINSTR{v.data(), static_cast<int>(v.size())}; }
    void Free(BINSTR* b) {
        // An empty byte string is skipped because the toolkit binding answers 1001 when asked to
        // delete one, which would fail the check below.
        if (b->data) {
            EXPECT_EQ(QX_BINSTR_Delete(h, b), 0);
        }
    }
    void* h = nullptr;
    Direct direct;
    std::vector<unsigned char> cert, key;
};

TEST_F(BindingRealToolkit, Base64BothWays) {
    std::vector<unsigned char> data(cert);
    BINSTR in = In(data), enc{nullptr, 0}, encDirect{nullptr, 0};
    auto encode = direct.fn<unsigned int (*)(void*, BINSTR*, BINSTR*)>("QXTK_BASE64_Encode");
    ASSERT_TRUE(encode);
    ASSERT_EQ(Base64Encode(h, &in, &enc), static_cast<int>(encode(direct.ctx(), &in, &encDirect)));
    EXPECT_EQ(Bytes(enc), Bytes(encDirect));
    BINSTR dec{nullptr, 0};
    // Decodes the facade's own output, so the round trip must end at the certificate bytes that
    // went in.
    ASSERT_EQ(Base64Decode(h, &enc, &dec), 0);
    EXPECT_EQ(Bytes(dec), Bytes(in));
    // A broken text fails alike, with the same kept text.
    unsigned char bad[] = "abcde";
    // Length 5 leaves out the terminator. Base64 works in groups of four characters, and the one
    // left over carries 6 bits, too few for a byte.
    BINSTR badIn{bad, 5}, out1{nullptr, 0}, out2{nullptr, 0};
    auto decode = direct.fn<unsigned int (*)(void*, BINSTR*, BINSTR*)>("QXTK_BASE64_Decode");
    int rc = Base64Decode(h, &badIn, &out1);
    EXPECT_NE(rc, 0);
    // The direct call has to fail too before the texts are compared, because each context reports
    // its own last error.
    EXPECT_EQ(rc, static_cast<int>(decode(direct.ctx(), &badIn, &out2)));
    char viaFacade[2048] = "";
    EXPECT_EQ(QX_GetErrInfo(h, sizeof viaFacade, viaFacade), 0);
    EXPECT_EQ(std::string(viaFacade), direct.ErrText());
    Free(&enc);
    Free(&dec);
    direct.Delete(&encDirect);
}

TEST_F(BindingRealToolkit, KeptTextAcrossLaterSuccessAndFreshTextEmpty) {
    unsigned char bad[] = "abcde";
    BINSTR badIn{bad, 5}, out{nullptr, 0};
    int rc = Base64Decode(h, &badIn, &out);
    ASSERT_NE(rc, 0);
    char failed[2048] = "";
    ASSERT_EQ(QX_GetErrInfo(h, sizeof failed, failed), 0);
    ASSERT_NE(failed[0], 0);
    std::vector<unsigned char> data(cert);
    BINSTR in = In(data), enc{nullptr, 0};
    // A success after the failure: the text kept in the handle must survive it, while the toolkit
    // itself has no error left to report.
    ASSERT_EQ(Base64Encode(h, &in, &enc), 0);
    char kept[2048] = "";
    EXPECT_EQ(QX_GetErrInfo2(h, sizeof kept, kept), 0);
    EXPECT_STREQ(kept, failed);
    char fresh[64] = "zz";
    // Asks for the current error and not the kept one. With nothing to report the answer is 1006
    // and the buffer is emptied, so "zz" must be gone.
    EXPECT_EQ(QX_GetErrInfo(h, sizeof fresh, fresh), 1006);
    EXPECT_STREQ(fresh, "");
    Free(&enc);
}

TEST_F(BindingRealToolkit, PemDecodeGivesTheCertificate) {
    std::vector<unsigned char> pem = ReadFile(Data("binding/tests/data/signCert.pem"));
    BINSTR in = In(pem), der{nullptr, 0};
    // Without the export only the 1003 answer can be checked, and the test ends here.
    if (!direct.Has("QXTK_PEM_Decode")) {
        EXPECT_EQ(PEMDecode(h, &in, &der), 1003);
        return;
    }
    ASSERT_EQ(PEMDecode(h, &in, &der), 0);
    EXPECT_EQ(Bytes(der), std::string(cert.begin(), cert.end()));
    BINSTR empty{nullptr, 0};
    // A valid BINSTR pointer with null data counts as a missing argument, just as a null pointer
    // would.
    EXPECT_EQ(PEMDecode(h, &empty, &der), 1001);
    Free(&der);
}

TEST_F(BindingRealToolkit, HashOf64Bytes) {
    std::vector<unsigned char> data(64);
    // Fills in the bytes 0x00 to 0x3f, the input that the digest in the hex file belongs to.
    for (int i = 0; i < 64; ++i) data[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    std::ifstream hexFile(Data("binding/tests/data/sha256_00_3f.hex"));
    std::string hex;
    // Reads one word, so a line end after the digest is dropped. If the file cannot be read, `hex`
    // stays empty and the last comparison fails.
    hexFile >> hex;
    BINSTR in = In(data), digest{nullptr, 0}, digestDirect{nullptr, 0};
    ASSERT_EQ(CRYPTHash(h, 4, &in, &digest), 0);
    auto hash = direct.fn<unsigned int (*)(void*, int, BINSTR*, BINSTR*)>("QXTK_CRYPT_Hash");
    ASSERT_EQ(hash(direct.ctx(), 4, &in, &digestDirect), 0u);
    // Agreement with the direct call shows that the facade changes nothing; the hex file below
    // also catches an error that both routes would share.
    EXPECT_EQ(Bytes(digest), Bytes(digestDirect));
    std::string got;
    for (char c : Bytes(digest)) {
        char two[3];
        // The cast matters where char is signed: a byte 0x9f would otherwise widen to ffffff9f and
        // be cut to "ff" by the three-byte buffer.
        snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        got += two;
    }
    EXPECT_EQ(got, hex);
    Free(&digest);
    direct.Delete(&digestDirect);
}

TEST_F(BindingRealToolkit, PrivateKeyPasswords) {
    BINSTR enc = In(key), plain{nullptr, 0}, plainDirect{nullptr, 0};
    char wrong[] = "not-the-password";
    // The wrong password comes first on the same handle, so the later success also shows that a
    // failed attempt does not block the next one.
    EXPECT_EQ(PriKeyDecrypt(h, wrong, &enc, &plain), 2004);
    char kept[256] = "";
    EXPECT_EQ(QX_GetErrInfo2(h, sizeof kept, kept), 0);
    EXPECT_NE(kept[0], 0);
    char right[] = "fixture-pass";
    int rc = PriKeyDecrypt(h, right, &enc, &plain);
    auto decrypt = direct.fn<unsigned int (*)(void*, char*, BINSTR*, BINSTR*)>("QXTK_PRIKEY_Decrypt");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rc, static_cast<int>(decrypt(direct.ctx(), right, &enc, &plainDirect)));
    // Needed because two empty results would pass the comparison that follows.
    EXPECT_GT(plain.length, 0);
    EXPECT_EQ(Bytes(plain), Bytes(plainDirect));
    Free(&plain);
    direct.Delete(&plainDirect);
}

// Getters of the loaded certificate: each the same text as the toolkit's
// own export on a context that loaded the same certificate.
struct Getter {
    // The export and the facade function in a row must belong together, since the test compares
    // their answers and texts.
    const char* entry;
    int (*call)(void*, int, char*);
};
// One loop can serve all rows because they share one signature: context, buffer size, buffer. The
// validity getter fills two buffers and is therefore tested apart.
const Getter kGetters[] = {
    {"QXTK_CERT_GetUID", CertGetUID},
    {"QXTK_CERT_GetSerialNum", CertGetSerialNum},
    {"QXTK_CERT_GetSignatureAlgorithm", CertGetSignatureAlgorithm},
    {"QXTK_CERT_GetIssuerName", CertGetIssuerName},
    {"QXTK_CERT_GetSubjectName", CertGetSubjectName},
    {"QXTK_CERT_GetKeyUsage", CertGetKeyUsage},
    {"QXTK_CERT_GetCertPolicy", CertGetCertPolicy},
    {"QXTK_CERT_GetCertPolicy_PolicyID", CertGetPolicyID},
    {"QXTK_CERT_GetSubjectAltName", CertGetSubjectAltName},
    {"QXTK_CERT_GetAuthKeyID", CertGetAuthKeyID},
    {"QXTK_CERT_GetSubKeyID", CertGetSubKeyID},
    {"QXTK_CERT_GetCRLDP", CertGetCRLDP},
    {"QXTK_CERT_GetAIA", CertGetAIA},
};

TEST_F(BindingRealToolkit, CertificateGetters) {
    BINSTR in = In(cert);
    if (!direct.Has("QXTK_CERT_Load")) {
        EXPECT_EQ(CertLoad(h, &in), 1003);
        char buf[64];
        // With no way to load a certificate, a getter the toolkit does offer must answer 1501, and
        // one it lacks 1003.
        for (const Getter& g : kGetters) EXPECT_EQ(g.call(h, sizeof buf, buf), direct.Has(g.entry) ? 1501 : 1003);
        return;
    }
    auto load = direct.fn<unsigned int (*)(void*, BINSTR*)>("QXTK_CERT_Load");
    ASSERT_EQ(CertLoad(h, &in), 0);
    // The certificate is loaded a second time because the direct context knows nothing of the one
    // loaded through the handle.
    ASSERT_EQ(load(direct.ctx(), &in), 0u);
    for (const Getter& g : kGetters) {
        char viaFacade[2048] = "", viaDirect[2048] = "";
        auto get = direct.fn<unsigned int (*)(void*, int, char*)>(g.entry);
        if (!get) {
            EXPECT_EQ(g.call(h, sizeof viaFacade, viaFacade), 1003) << g.entry;
            continue;
        }
        // The answer need not be 0. If the getter fails for this certificate, both routes must
        // fail with the same code, and the buffers, cleared beforehand, can still be compared.
        EXPECT_EQ(g.call(h, sizeof viaFacade, viaFacade), static_cast<int>(get(direct.ctx(), sizeof viaDirect, viaDirect)))
            << g.entry;
        EXPECT_STREQ(viaFacade, viaDirect) << g.entry;
    }
    char from[25], to[25], fromD[25], toD[25];
    auto validity = direct.fn<unsigned int (*)(void*, char*, char*)>("QXTK_CERT_GetValidity");
    if (validity) {
        // The facade takes a size for each buffer, the export takes none, so the direct buffers
        // must be big enough for whatever it writes.
        ASSERT_EQ(CertGetValidity(h, 25, from, 25, to), static_cast<int>(validity(direct.ctx(), fromD, toD)));
        EXPECT_STREQ(from, fromD);
        EXPECT_STREQ(to, toD);
    }
    // Re-binding gives a fresh context: the certificate is gone.
    ASSERT_EQ(QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)), 0);
    char buf[256];
    EXPECT_NE(CertGetSubjectName(h, sizeof buf, buf), 0);
}

TEST_F(BindingRealToolkit, NotOfferedByTheToolkit) {
    char pin[] = "0000";
    EXPECT_EQ(PKCS11Login(h, pin), 1003);
    // A null PIN is reported before the entry is looked up, so the answer is 1001 although the
    // entry is missing.
    EXPECT_EQ(PKCS11Login(h, nullptr), 1001);
    EXPECT_EQ(QX_SetOption(h, 1), 1003);
}

TEST_F(BindingRealToolkit, VersionText) {
    char viaFacade[32] = "", version[32] = "", info[1024] = "";
    ASSERT_EQ(QX_GetVersion(h, sizeof viaFacade, viaFacade), 0);
    auto getInfo = direct.fn<unsigned int (*)(void*, char*, char*)>("QXTK_API_GetInfo");
    // The export fills two texts at once; the facade's call hands out only the first.
    ASSERT_EQ(getInfo(direct.ctx(), version, info), 0u);
    EXPECT_STREQ(viaFacade, version);
    EXPECT_NE(viaFacade[0], 0);
}

// Operations of families the toolkit may not export yet: 1003 through the
// facade while the entry is missing, else the same answer and bytes as the
// direct call (the PKCS#12 import with its password moved before the image).
TEST_F(BindingRealToolkit, ImportsObjectSetsAndSignedData) {
    std::vector<unsigned char> junk = {0x30, 0x03, 0x02, 0x01, 0x00};
    BINSTR image = In(junk), a{nullptr, 0}, b{nullptr, 0}, c{nullptr, 0};
    BINSTR da{nullptr, 0}, db{nullptr, 0}, dc{nullptr, 0};
    char pw[] = "fixture-pass";
    auto pfx = direct.fn<unsigned int (*)(void*, int, char*, BINSTR*, BINSTR*, BINSTR*, BINSTR*)>(
        "QXTK_PFX_ImportMultiPair2");
    int rc = PFXImportMultiPair2(h, 0, &image, pw, &a, &b, &c);
    if (!pfx) {
        EXPECT_EQ(rc, 1003);
    } else {
        EXPECT_EQ(rc, static_cast<int>(pfx(direct.ctx(), 0, pw, &image, &da, &db, &dc)));
        EXPECT_EQ(Bytes(a), Bytes(da));
    }
    // Holds whether or not the export exists, because the argument check comes before the lookup.
    EXPECT_EQ(PFXImportMultiPair2(h, 0, &image, nullptr, &a, &b, &c), 1001);
    EXPECT_EQ(PFXImportMultiPair2(h, 0, &image, pw, nullptr, &b, &c), 1001);

    std::vector<unsigned char> set(cert);
    BINSTR objects = In(set);
    // Both counts start at the same value, so they still agree if neither route writes one.
    int count = -1, countDirect = -1;
    auto getCount = direct.fn<unsigned int (*)(void*, BINSTR*, int*)>("QXTK_UTIL_GetObjectCount");
    rc = UTILGetObjectCount(h, &objects, &count);
    if (!getCount) {
        EXPECT_EQ(rc, 1003);
    } else {
        EXPECT_EQ(rc, static_cast<int>(getCount(direct.ctx(), &objects, &countDirect)));
        EXPECT_EQ(count, countDirect);
    }

    BINSTR content = In(set), signedData{nullptr, 0};
    BINSTR keyIn = In(key);
    char when[] = "";
    rc = CMSMakeSignedData(h, 0, &content, &keyIn, nullptr, when, &signedData);
    if (!direct.Has("QXTK_CMS_MakeSignedData")) {
        EXPECT_EQ(rc, 1003);
    }
    // Differs from the call above only in the null `when`, so that argument alone causes the 1001;
    // the null before it is passed both times.
    EXPECT_EQ(CMSMakeSignedData(h, 0, &content, &keyIn, nullptr, nullptr, &signedData), 1001);
    // Each output goes back by the route that made it. Both helpers skip the ones that stayed
    // empty.
    for (BINSTR* x : {&a, &b, &c, &signedData}) Free(x);
    for (BINSTR* x : {&da, &db, &dc}) direct.Delete(x);
}

}  // namespace
