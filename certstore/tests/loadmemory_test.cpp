// The memory medium: pairs made by openssl handed in as bytes, parsed
// through the build's own toolkit, filtered by the subject's PKI domain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "LoadMemory.h"
#include "StoreFixture.h"

using namespace storefx;

namespace {

// Drives CLoadMemory with certificate and key bytes read from the fixture store and checks the
// records, counts and codes that come back. Each test gets a fresh loader whose binding, medium
// and type mask are set before SetInitalize, under a clock pinned to the fixture's "now". Load
// hands a named pair to LoadCertList, and the tests then read m_nCertCount and m_pCertInfo. A
// return of 0 does not mean that a certificate was kept: a filtered or unparsable one also answers
// 0 with a count of 0, so both are checked.
char* txt(const char* s) { return const_cast<char*>(s); }

class LoadMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Fixes the process to UTC so that local-time conversions do not depend on the host; tzset
        // makes the C library take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void SetUp() override {
        FixClock(FixtureNow());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use mem and
        // the binding without checking them again.
        ASSERT_NE(binding.h, nullptr);
        mem.reset(new CLoadMemory(1, txt(Data("names/ok").c_str())));
        mem->m_hBinding = binding.h;
        mem->m_nMediaType = CERTLIST_MEDIA_MEMORY;
        // 15 is 8 + 4 + 2 + 1, the four bits that DomainFilter tries one by one, which keeps the
        // domain filter out of the way of the other tests.
        mem->m_LoadOpt.nPKITypeMask = 15;
        ASSERT_EQ(mem->SetInitalize(), 0);
    }
    // The clock belongs to CCertStoreEnv and not to a loader, so without this the pinned time
    // would outlast the test.
    void TearDown() override { CCertStoreEnv::SetClock(nullptr); }

    // Reads name.cer and name.key and, when km is given, the key-management pair too; an absent
    // pair goes in as null with length 0. The byte vectors are gone once this returns, so tests
    // read the result from the loader's record and not through these buffers.
    int Load(const std::string& name, const std::string& km = "") {
        std::vector<uint8_t> cert = Bytes(Store(name + ".cer"));
        std::vector<uint8_t> key = Bytes(Store(name + ".key"));
        std::vector<uint8_t> kmCert, kmKey;
        if (!km.empty()) {
            kmCert = Bytes(Store(km + ".cer"));
            kmKey = Bytes(Store(km + ".key"));
        }
        return mem->LoadCertList(reinterpret_cast<char*>(cert.data()), static_cast<int>(cert.size()),
                                 reinterpret_cast<char*>(key.data()), static_cast<int>(key.size()),
                                 kmCert.empty() ? nullptr : reinterpret_cast<char*>(kmCert.data()),
                                 static_cast<int>(kmCert.size()),
                                 kmKey.empty() ? nullptr : reinterpret_cast<char*>(kmKey.data()),
                                 static_cast<int>(kmKey.size()));
    }

    // Declared before mem and therefore destroyed after it, because the loader keeps binding.h in
    // m_hBinding.
    Binding binding;
    std::unique_ptr<CLoadMemory> mem;
};

// Validity mode by key size: a 1024-bit key reports states 0/1/2, a
// 2048-bit key 3/4/5; both pairs expire 20 days after "now".
TEST_F(LoadMemory, ValidityStateByKeySize) {
    // The expected values are worked out in python3, apart from the toolkit under test, so a
    // parsing mistake cannot confirm itself.
    auto expected = ReadExpected();
    ASSERT_FALSE(expected.empty()) << "python3 with cryptography is needed";
    // near1024 and near2048 are at the same stage, which reads as 1 in the first group and 4 in
    // the second; ys_sign at 3 and cc_expired at 5 cover the rest of the 2048-bit group.
    struct Case {
        const char* name;
        int state;
    } cases[] = {{"near1024", 1}, {"near2048", 4}, {"ys_sign", 3}, {"cc_expired", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.name), 0);
        // Fatal, because the next line dereferences m_pCertInfo.
        ASSERT_EQ(mem->m_nCertCount, 1);
        const tagCERTINFO& r = *mem->m_pCertInfo;
        const Expected& e = expected.at(c.name);
        EXPECT_EQ(r.nValidityState, c.state);
        EXPECT_EQ(r.nExpired, c.state == 5 ? 1 : 0);
        EXPECT_STREQ(r.szSerialNumber, e.serial.c_str());
        EXPECT_EQ(std::string(r.szSubjectDN), e.subject);
        EXPECT_STREQ(r.szValidToDate, e.toDate.c_str());
        EXPECT_EQ(std::string(r.szPublicKeyLength), std::to_string(e.bits) + " Bits");
        EXPECT_STREQ(r.szVersion, "V3");
        EXPECT_EQ(r.nPKIType, 0);
        EXPECT_EQ(r.nMediaType, CERTLIST_MEDIA_MEMORY);
        EXPECT_EQ(r.nSignPriKeyLen, static_cast<int>(Bytes(Store(std::string(c.name) + ".key")).size()));
        if (c.state == 1 || c.state == 4) {
            // Days left by date arithmetic of python3's notAfter.
            long long days = (e.notAfter - FixtureNow() + 86399) / 86400;
            // Adding 86399 before the division rounds a part day up: exactly 20 days gives 20, one
            // second more gives 21. The tolerance of 1 allows for another way of counting the part
            // day.
            EXPECT_NEAR(r.nRemainDays, days, 1);
        }
    }
}

// A pair outside the mask is dropped without an error, so only the count tells. Mask 11 is 8 + 2 +
// 1 and lacks the 4 that admits mpki_u1; mask 7 is 4 + 2 + 1 and lacks the 8 that admits priv_a.
TEST_F(LoadMemory, DomainFilter) {
    struct Case {
        const char* name;
        const char* cert;
        int mask;
        int count;
    } cases[] = {
        {"govOutsideNpkiMask", "gpki_sig", 2, 0}, {"govInGpkiMask", "gpki_sig", 1, 1},
        {"npkiInMask", "ys_sign", 2, 1},          {"defenseOutside", "mpki_u1", 11, 0},
        {"defenseInside", "mpki_u1", 4, 1},       {"otherIsPrivate", "priv_a", 8, 1},
        {"otherOutside", "priv_a", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask counts at load time, so it can change on an initialized loader without another
        // SetInitalize.
        mem->m_LoadOpt.nPKITypeMask = c.mask;
        EXPECT_EQ(Load(c.cert), 0);
        EXPECT_EQ(mem->m_nCertCount, c.count);
        if (c.count) {
            // The domain decides whether the pair is kept but does not show in the record, where
            // nPKIType is 0 for each domain.
            EXPECT_EQ(mem->m_pCertInfo->nPKIType, 0);
        }
    }
}

// With nLoadType 2 a sign pair alone is refused with 1117 and leaves no record. The second load
// shows that the loader stays usable after the refusal.
TEST_F(LoadMemory, KeyManagementPairRequirement) {
    mem->m_LoadOpt.nLoadType = 2;
    EXPECT_EQ(Load("ys_sign"), 1117);
    EXPECT_EQ(mem->m_nCertCount, 0);
    EXPECT_EQ(Load("ys_sign", "ys_km"), 0);
    ASSERT_EQ(mem->m_nCertCount, 1);
    EXPECT_EQ(mem->m_pCertInfo->nKmCertLen, static_cast<int>(Bytes(Store("ys_km.cer")).size()));
    EXPECT_EQ(mem->m_pCertInfo->nKmPriKeyLen, static_cast<int>(Bytes(Store("ys_km.key")).size()));
}

// Good pairs are loaded in between, so a count of 0 afterwards proves that the failed parse
// dropped the earlier record, not just that nothing had been loaded.
TEST_F(LoadMemory, ParseFailuresLeaveNoCertificate) {
    ASSERT_EQ(Load("ys_sign"), 0);
    ASSERT_EQ(mem->m_nCertCount, 1);
    // No certificate policies: the parse ends, the medium is empty.
    EXPECT_EQ(Load("nopolicy"), 0);
    EXPECT_EQ(mem->m_nCertCount, 0);
    tagCERTINFO* rec = new tagCERTINFO();
    std::vector<uint8_t> cert = Bytes(Store("nopolicy.cer"));
    std::memcpy(rec->bySignCert, cert.data(), cert.size());
    rec->nSignCertLen = static_cast<int>(cert.size());
    // Called directly, ParsingCert shows the code 1122, which LoadCertList answered with 0 for the
    // same certificate.
    EXPECT_EQ(mem->ParsingCert(rec), 1122);
    delete rec;
    // Bytes that are no certificate.
    EXPECT_EQ(Load("ys_sign"), 0);
    // The key's bytes serve as the certificate: they pass the length checks, as the answer 0
    // instead of 1001 shows, and fail only at parsing.
    std::vector<uint8_t> key = Bytes(Store("ys_sign.key"));
    EXPECT_EQ(mem->LoadCertList(reinterpret_cast<char*>(key.data()), static_cast<int>(key.size()),
                                reinterpret_cast<char*>(key.data()), static_cast<int>(key.size()), nullptr, 0,
                                nullptr, 0),
              0);
    EXPECT_EQ(mem->m_nCertCount, 0);
}

// Missing or oversized input answers 1001, unlike unparsable bytes of a fitting length, which
// answer 0.
TEST_F(LoadMemory, InputsRefused) {
    std::vector<uint8_t> cert = Bytes(Store("ys_sign.cer"));
    std::vector<uint8_t> key = Bytes(Store("ys_sign.key"));
    std::vector<uint8_t> big(4097, 0x30);
    char* c = reinterpret_cast<char*>(cert.data());
    char* k = reinterpret_cast<char*>(key.data());
    char* b = reinterpret_cast<char*>(big.data());
    int cl = static_cast<int>(cert.size()), kl = static_cast<int>(key.size());
    struct Case {
        const char* name;
        char* cert;
        int certLen;
        char* key;
        int keyLen;
        char* km;
        int kmLen;
    } cases[] = {
        {"noCert", nullptr, 0, k, kl, nullptr, 0}, {"noKey", c, cl, k, 0, nullptr, 0},
        {"bigCert", b, 4097, k, kl, nullptr, 0},   {"bigKey", c, cl, b, 4097, nullptr, 0},
        {"bigKm", c, cl, k, kl, b, 4097},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // The same pointer and length serve as key-management certificate and key, so bigKm
        // exceeds the limit in both at once.
        EXPECT_EQ(mem->LoadCertList(t.cert, t.certLen, t.key, t.keyLen, t.km, t.kmLen, t.km, t.kmLen), 1001);
        EXPECT_EQ(mem->m_nCertCount, 0);
    }
    // Exactly 4096 bytes fit (and are no certificate).
    std::vector<uint8_t> full(4096, 0x30);
    EXPECT_EQ(mem->LoadCertList(reinterpret_cast<char*>(full.data()), 4096, k, kl, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(mem->m_nCertCount, 0);
}

TEST_F(LoadMemory, FiltersAndNames) {
    std::snprintf(mem->m_LoadOpt.szSerialFilter, sizeof mem->m_LoadOpt.szSerialFilter, "%s", "1F2E3D01");
    ASSERT_EQ(Load("ys_sign"), 0);
    ASSERT_EQ(mem->m_nCertCount, 1);
    // Both names come from the files in names/ok that SetInitalize read; the CR at the end belongs
    // to the policy file's line and is kept.
    EXPECT_STREQ(mem->m_pCertInfo->szIssuerName, "Yessign Display");
    EXPECT_STREQ(mem->m_pCertInfo->szPolicyName, "yessign personal\r");
    ASSERT_EQ(Load("ys2_sign"), 0);
    EXPECT_EQ(mem->m_nCertCount, 0);
    // A zero first byte empties the serial filter, so that only the policy filter decides the next
    // loads.
    mem->m_LoadOpt.szSerialFilter[0] = 0;
    std::snprintf(mem->m_LoadOpt.szPolicyOIDs, sizeof mem->m_LoadOpt.szPolicyOIDs, "%s", "1 2 410 200005 1 1 1");
    ASSERT_EQ(mem->SetPolicyIDS(), 0);
    ASSERT_EQ(Load("ys_sign"), 0);
    EXPECT_EQ(mem->m_nCertCount, 0);
    ASSERT_EQ(Load("ys2_sign"), 0);
    EXPECT_EQ(mem->m_nCertCount, 1);
    // ValidityStateByKeySize keeps cc_expired and marks it as expired; with bHideExpired set it is
    // dropped, again with a return of 0.
    mem->m_LoadOpt.bHideExpired = 1;
    std::snprintf(mem->m_LoadOpt.szPolicyOIDs, sizeof mem->m_LoadOpt.szPolicyOIDs, "%s", "1 2 410 200004 5 2 1 2|");
    ASSERT_EQ(mem->SetPolicyIDS(), 0);
    ASSERT_EQ(Load("cc_expired"), 0);
    EXPECT_EQ(mem->m_nCertCount, 0);
}

// MemFree takes the pointer's address so that it can null the caller's copy after freeing. A null
// address and a null pointer both answer 1001.
TEST_F(LoadMemory, MemFree) {
    EXPECT_EQ(mem->MemFree(nullptr), 1001);
    void* p = nullptr;
    EXPECT_EQ(mem->MemFree(&p), 1001);
    p = new char[8]();
    EXPECT_EQ(mem->MemFree(&p), 0);
    EXPECT_EQ(p, nullptr);
}

}  // namespace

namespace {

// The random value of the sign key: a plain PKCS#8 key (decrypted by
// openssl) holds none, encrypted bytes are no readable key.
TEST_F(LoadMemory, PrikeyRandom) {
    EXPECT_EQ(mem->GetPrikeyRandom(), 1119);  // nothing loaded
    qxtest::TempDir d;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -inform DER -in " + qxtest::shq(Store("priv_a.key")) +
                              " -passin pass:fixture-pass -outform DER -out " + qxtest::shq(d.file("plain.der"))),
              0);
    std::vector<uint8_t> cert = Bytes(Store("priv_a.cer"));
    std::vector<uint8_t> plain = Bytes(d.file("plain.der"));
    ASSERT_EQ(mem->LoadCertList(reinterpret_cast<char*>(cert.data()), static_cast<int>(cert.size()),
                                reinterpret_cast<char*>(plain.data()), static_cast<int>(plain.size()), nullptr, 0,
                                nullptr, 0),
              0);
    ASSERT_EQ(mem->m_nCertCount, 1);
    // 1118 means that the key was read and holds no random value, while 1119 covers both an empty
    // loader and key bytes that cannot be read.
    EXPECT_EQ(mem->GetPrikeyRandom(), 1118);
    EXPECT_EQ(mem->m_pCertInfo->nRandomLen, 0);
    ASSERT_EQ(Load("priv_a"), 0);  // the encrypted key bytes
    EXPECT_EQ(mem->GetPrikeyRandom(), 1119);
}

}  // namespace
