// Engine API: the error table and its texts, the dispatchers that turn an id
// and mode into a context, the random generators, and context wiping.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "QREL_API.h"
#include "VectorFile.h"
#include "qrel_test_util.h"

namespace qrel {
// A table entry prints as its name.
void PrintTo(const Algorithm& a, std::ostream* os) { *os << a.name; }
}  // namespace qrel

namespace {

TEST(QrelError, TableRows) {
    struct Row {
        int code;
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {0, "QREL_OK", "Successfully completed."},
        {1, "QREL_FAIL", "Incompletely terminated."},
        {101, "QREL_INVALID_DATA", "Invalid input or output data."},
        {102, "QREL_MEMORY_ERROR", "Memory allocation failed."},
        {103, "QREL_NOT_ENOUGH_BUFFER", "Output buffer is not enough."},
        {104, "QREL_INVALID_MODE", "Invalid algorithm mode."},
        {105, "QREL_INVALID_ALGORITHM", "Invalid algorithm identifier."},
        {106, "QREL_INVALID_KEY_POINTER", "Invalid key pointer."},
        {107, "QREL_INVALID_KEY", "Invalid key value."},
        {108, "QREL_INVALID_DATA_POINTER", "Invalid input or output data pointer"},
        {109, "QREL_INVALID_INIT_VECTOR", "Initial vector required."},
        {110, "QREL_STAGED_OPERATION_FAILED", "Staged operation failed."},
        {111, "QREL_INVALID_FILE_POINTER", "Invalid file pointer."},
        {112, "QREL_INVALID_CLASS", "Invalid class."},
        {113, "QREL_ASN1_OPERATION_FAILED", "ASN.1 parsing error."},
        {114, "QREL_INVALID_ENCRYPTED_DATA", "Invalid encrypted data."},
        {115, "QREL_INVALID_SIGNATURE", "Invalid signature format."},
        {116, "QREL_VERIFY_FAIL", "Verification of signature or MAC failed."},
    };
    size_t i = 0;
    for (; QRELErrorStrings[i].name; ++i) {
        ASSERT_LT(i, sizeof rows / sizeof rows[0]);
        EXPECT_EQ(QRELErrorStrings[i].code, rows[i].code);
        EXPECT_STREQ(QRELErrorStrings[i].name, rows[i].name);
        EXPECT_STREQ(QRELErrorStrings[i].description, rows[i].text);
    }
    EXPECT_EQ(i, sizeof rows / sizeof rows[0]);
}

TEST(QrelError, Texts) {
    const std::pair<int, const char*> cases[] = {
        {0, " Successfully completed.(0)"},
        {107, " Invalid key value.(107)"},
        {105, " Invalid algorithm identifier.(105)"},
        {1104, "Init stage; Invalid algorithm mode.(1104)"},
        {1105, "Init stage; Invalid algorithm identifier.(1105)"},
        {1109, "Init stage; Initial vector required.(1109)"},
        {2103, "Update stage; Output buffer is not enough.(2103)"},
        {2107, "Update stage; Invalid key value.(2107)"},
        {3101, "Final stage; Invalid input or output data.(3101)"},
        {3108, "Final stage; Invalid input or output data pointer(3108)"},
        {3110, "Final stage; Staged operation failed.(3110)"},
        {3114, "Final stage; Invalid encrypted data.(3114)"},
        {3116, "Final stage; Verification of signature or MAC failed.(3116)"},
        {1000, "Init stage; Successfully completed.(1000)"},
        {4107, " Invalid key value.(4107)"},
        {13116, "Final stage; Verification of signature or MAC failed.(13116)"},
        {117, ""},
        {2150, ""},
        {-107, ""},
    };
    for (const auto& [code, text] : cases) EXPECT_STREQ(QREL_GetError(code), text) << code;
}

TEST(QrelError, TextBufferPerThread) {
    const char* mine = QREL_GetError(3116);
    std::string other;
    const char* otherPtr = nullptr;
    std::thread t([&] {
        otherPtr = QREL_GetError(1105);
        other = otherPtr;
    });
    t.join();
    EXPECT_NE(mine, otherPtr);
    EXPECT_STREQ(mine, "Final stage; Verification of signature or MAC failed.(3116)");
    EXPECT_EQ(other, "Init stage; Invalid algorithm identifier.(1105)");
}

// ---- dispatch ----

struct Ctx {
    QREL_CTX* p = QREL_CTX_New();
    ~Ctx() { QREL_CTX_Free(p); }
};

TEST(QrelDispatch, EncContexts) {
    struct Row {
        int32_t id, mode;
        int rc;
        uint32_t code;
        int32_t keyObjectLen, keyLen, block, ivLen, feedback, keyBits, rounds;
    };
    const Row rows[] = {
        {qrel::ALG_DES, 2, 0, 0, 128, 8, 8, 0, 0, 0, 0},
        {qrel::ALG_DES, 3, 0, 0, 128, 8, 8, 8, 0, 0, 0},
        {qrel::ALG_DES, 4, 0, 0, 128, 8, 8, 8, 64, 0, 0},
        {qrel::ALG_DES, 5, 0, 0, 128, 8, 8, 8, 64, 0, 0},
        {qrel::ALG_DES, 6, 1, 104, 128, 8, 8, 0, 0, 0, 0},
        {qrel::ALG_DES_EDE3, 4, 0, 0, 384, 24, 8, 8, 64, 0, 0},
        {qrel::ALG_DES_EDE3, 5, 1, 104, 384, 24, 8, 0, 0, 0, 0},
        {qrel::ALG_SEED, 2, 0, 0, 128, 16, 16, 0, 0, 0, 0},
        {qrel::ALG_SEED, 4, 0, 0, 128, 16, 16, 16, 64, 0, 0},
        {qrel::ALG_SEED, 5, 1, 104, 128, 16, 16, 0, 0, 0, 0},
        {qrel::ALG_RC2_128, 3, 0, 0, 128, 16, 8, 8, 0, 128, 0},
        {qrel::ALG_RC2_40, 3, 0, 0, 128, 5, 8, 8, 0, 40, 0},
        {qrel::ALG_RC2_256, 2, 0, 0, 128, 32, 8, 0, 0, 256, 0},
        {qrel::ALG_RC2_64, 4, 0, 0, 128, 8, 8, 8, 64, 64, 0},
        {qrel::ALG_RC2_192, 3, 0, 0, 128, 24, 8, 8, 0, 192, 0},
        {qrel::ALG_RC4, 77, 0, 0, 1032, 0, 1, 0, 0, 0, 0},
        {qrel::ALG_AES_128, 2, 0, 0, 488, 16, 16, 16, 0, 128, 10},
        {qrel::ALG_AES_192, 3, 0, 0, 488, 24, 16, 16, 0, 192, 12},
        {qrel::ALG_AES_256, 3, 0, 0, 488, 32, 16, 16, 0, 256, 14},
        {qrel::ALG_AES_256, 4, 1, 104, 488, 32, 16, 0, 0, 256, 14},
        {qrel::ALG_ARIA_128, 2, 0, 0, 548, 16, 16, 0, 0, 0, 12},
        {qrel::ALG_ARIA_192, 3, 0, 0, 548, 24, 16, 16, 0, 0, 14},
        {qrel::ALG_ARIA_256, 3, 0, 0, 548, 32, 16, 16, 0, 0, 16},
        {11002, 3, 1, 105, 0, 0, 0, 0, 0, 0, 0},
        {11111, 3, 1, 105, 0, 0, 0, 0, 0, 0, 0},
        {qrel::ALG_SHA256, 3, 1, 105, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + "/" + std::to_string(r.mode));
        Ctx c;
        EXPECT_EQ(GetEncContext(c.p, r.id, r.mode), r.rc);
        EXPECT_EQ(c.p->errorCode, r.code);
        EXPECT_EQ(c.p->algClass, 0u);
        if (r.code == 105) continue;
        EXPECT_EQ(c.p->keyObjectLen, r.keyObjectLen);
        EXPECT_EQ(c.p->keyLen, r.keyLen);
        EXPECT_EQ(c.p->blockLen, r.block);
        EXPECT_EQ(c.p->outputLen, r.block);
        EXPECT_EQ(c.p->keyBits, r.keyBits);
        EXPECT_EQ(c.p->rounds, r.rounds);
        if (r.rc != 0) continue;
        EXPECT_EQ(c.p->ivLen, r.ivLen);
        EXPECT_EQ(c.p->feedbackBits, r.feedback);
        EXPECT_NE(c.p->EncryptStep, nullptr);
        EXPECT_NE(c.p->DecryptStep, nullptr);
        EXPECT_NE(c.p->GenerateKey, nullptr);
        EXPECT_NE(c.p->GetKey, nullptr);
    }
}

TEST(QrelDispatch, HashAndMacContexts) {
    const struct {
        int32_t id;
        int32_t len, index;
    } hashes[] = {{qrel::ALG_MD5, 16, 0},
                  {qrel::ALG_SHA1, 20, 1},
                  {qrel::ALG_SHA256, 32, 2},
                  {qrel::ALG_SHA512, 64, 3},
                  {qrel::ALG_HAS160, 20, 4},
                  {qrel::ALG_RSA_MD5_1024, 16, 0},
                  {qrel::ALG_RSA_OAEP_SHA1_1024, 20, 1},
                  {qrel::ALG_RSA_OAEP_SHA256_2048, 32, 2},
                  {qrel::ALG_RSA_PSS_SHA1_2048, 20, 1},
                  {qrel::ALG_KCDSA_SHA1_1024_ALT, 20, 1},
                  {qrel::ALG_ECDSA_C2PNB163V1, 20, 1},
                  {qrel::ALG_ECDSA_SECP224R1, 32, 2},
                  {qrel::ALG_RSA_SHA512_2048, 64, 3},
                  {qrel::ALG_KCDSA_SHA512_2048, 64, 3},
                  {qrel::ALG_KCDSA_HAS160_2048, 20, 4}};
    for (const auto& h : hashes) {
        Ctx c;
        ASSERT_EQ(GetHashContext(c.p, h.id), 0) << h.id;
        EXPECT_EQ(c.p->digestLen, h.len) << h.id;
        EXPECT_EQ(c.p->outputLen, h.len) << h.id;
        EXPECT_EQ(c.p->hashIndex, h.index) << h.id;
    }
    const int32_t notHashed[] = {1300, qrel::ALG_RSA_1024, qrel::ALG_HMAC_SHA256, 171403, 0};
    for (int32_t bad : notHashed) {
        Ctx c;
        EXPECT_EQ(GetHashContext(c.p, bad), 1) << bad;
        EXPECT_EQ(c.p->errorCode, 105u) << bad;
    }
    const struct {
        int32_t id, keyLen, outLen, block;
    } macs[] = {{qrel::ALG_DES_CBC_MAC, 8, 8, 8},
                {qrel::ALG_HMAC_MD5, 0, 16, 512},
                {qrel::ALG_HMAC_SHA1, 0, 20, 512},
                {qrel::ALG_HMAC_SHA256, 0, 32, 512}};
    for (const auto& m : macs) {
        Ctx c;
        ASSERT_EQ(GetMacContext(c.p, m.id), 0) << m.id;
        EXPECT_EQ(c.p->keyLen, m.keyLen);
        EXPECT_EQ(c.p->outputLen, m.outLen);
        EXPECT_EQ(c.p->blockLen, m.block);
    }
    Ctx c;
    EXPECT_EQ(GetMacContext(c.p, 31700), 1);
    EXPECT_EQ(c.p->errorCode, 105u);
    // An OAEP id is a hash context but not a signature context.
    Ctx s;
    EXPECT_EQ(GetSignContext(s.p, qrel::ALG_RSA_OAEP_SHA1_1024), 1);
    EXPECT_EQ(s.p->errorCode, 105u);
    EXPECT_EQ(s.p->hashIndex, 1);
}

TEST(QrelDispatch, AsymmetricContexts) {
    {
        Ctx c;  // the second key generator with two primes, v1.5 slots
        ASSERT_EQ(GetAsymmetricContext(c.p, qrel::ALG_RSA_PAIR2_1024), 0);
        EXPECT_EQ(c.p->algClass, 1u);
        EXPECT_EQ(c.p->keyBits, 1024);
        EXPECT_EQ(c.p->primeCount, 2);
        EXPECT_EQ(c.p->publicKeyLen, 136);
        EXPECT_EQ(c.p->privateKeyLen, 100);
        EXPECT_EQ(c.p->blockLen, 117);
        EXPECT_EQ(c.p->outputLen, 128);
        EXPECT_EQ(c.p->GenerateKeyPair, RSA_GenerateKeyPair2);
        EXPECT_EQ(c.p->EncryptStep, RSA_Encrypt);
        EXPECT_EQ(c.p->Sign, RSA_Sign);
    }
    {
        Ctx c;
        ASSERT_EQ(GetSignContext(c.p, qrel::ALG_RSA_SHA1_1024), 0);
        EXPECT_EQ(c.p->DigestFinal, RSA_DigestFinal);
        EXPECT_EQ(c.p->hashIndex, 1);
        EXPECT_EQ(c.p->GenerateKeyPair, RSA_GenerateKeyPair);
    }
    {
        Ctx c;
        ASSERT_EQ(GetSignContext(c.p, qrel::ALG_RSA_PSS_SHA1_1024), 0);
        EXPECT_EQ(c.p->Sign, RSA_PSS_Sign);
        EXPECT_EQ(c.p->DigestFinal, SHA1_DigestFinal);
        EXPECT_EQ(c.p->blockLen, 86);
    }
    {
        Ctx c;
        ASSERT_EQ(GetEncContext(c.p, qrel::ALG_RSA_OAEP_SHA256_2048, QREL_MODE_PUBLIC), 0);
        EXPECT_EQ(c.p->algClass, 1u);
        EXPECT_EQ(c.p->hashIndex, 2);
        EXPECT_EQ(c.p->blockLen, 214);
        EXPECT_EQ(c.p->EncryptStep, RSA_OAEP_Encrypt);
    }
    {
        Ctx c;
        ASSERT_EQ(GetEncContext(c.p, qrel::ALG_RSA_512, QREL_MODE_PRIVATE), 0);
        EXPECT_EQ(c.p->publicKeyLen, 71);
        EXPECT_EQ(c.p->privateKeyLen, 208);
        EXPECT_EQ(c.p->blockLen, 53);
        EXPECT_EQ(c.p->outputLen, 64);
    }
    {
        Ctx c;  // the variant pair
        ASSERT_EQ(GetSignContext(c.p, qrel::ALG_KCDSA_SHA1_1024_ALT), 0);
        EXPECT_EQ(c.p->Sign, KCDSA1_Sign_Lorvi);
        EXPECT_EQ(c.p->Verify, KCDSA1_Verify_Lorvi);
        EXPECT_EQ(c.p->DigestInit, KCDSA_DigestInit);
        EXPECT_EQ(c.p->outputLen, 46);
        EXPECT_EQ(c.p->publicKeyLen, 412);
    }
    {
        Ctx c;
        ASSERT_EQ(GetAsymmetricContext(c.p, qrel::ALG_KCDSA_PARAMS), 0);
        EXPECT_EQ(c.p->GenerateKeyPair, KCDSA_GenerateKeyPairPQG);
        EXPECT_EQ(c.p->privateKeyLen, 821);
    }
    {
        Ctx c;
        ASSERT_EQ(GetSignContext(c.p, qrel::ALG_ECDSA_SECP224R1), 0);
        EXPECT_EQ(c.p->curve.fieldBits, 224);
        EXPECT_EQ(c.p->outputLen, 48);
        EXPECT_EQ(c.p->hashIndex, 2);
        EXPECT_EQ(c.p->privateKeyLen, 3);
        EXPECT_EQ(c.p->publicKeyLen, 25);
    }
    {
        Ctx c;
        ASSERT_EQ(GetAsymmetricContext(c.p, qrel::ALG_ECDH_SECP160R1), 0);
        EXPECT_EQ(c.p->publicKeyLen, 24);
        EXPECT_EQ(c.p->GenerateSharedKey, ECDH_GenerateSharedKey);
    }
    for (int32_t bad : {141404, 171403, 42003, 12003, 131403}) {
        Ctx c;
        EXPECT_EQ(GetAsymmetricContext(c.p, bad), 1) << bad;
        EXPECT_EQ(c.p->errorCode, 105u) << bad;
    }
    Ctx k;
    EXPECT_EQ(GetKCDSAContext(k.p, 141404), 1);
    EXPECT_EQ(k.p->errorCode, 105u);
}

// ---- the algorithm table ----

// The ids as the engine API's callers know them.
TEST(QrelAlgorithms, IdsByName) {
    const std::pair<const char*, int32_t> ids[] = {
        {"DES", 11001},
        {"DES_EDE3", 11003},
        {"SEED", 11110},
        {"RC2_128", 11228},
        {"RC2_40", 11240},
        {"RC2_256", 11256},
        {"RC2_64", 11264},
        {"RC2_192", 11292},
        {"RC4", 11400},
        {"AES_128", 11728},
        {"AES_192", 11792},
        {"AES_256", 11756},
        {"ARIA_128", 11828},
        {"ARIA_192", 11892},
        {"ARIA_256", 11856},
        {"MD5", 1200},
        {"SHA1", 1400},
        {"SHA256", 1500},
        {"SHA512", 1700},
        {"HAS160", 1800},
        {"DES_CBC_MAC", 31001},
        {"HMAC_MD5", 31200},
        {"HMAC_SHA1", 31400},
        {"HMAC_SHA256", 31500},
        {"DES_RANDOM", 3400},
        {"SHA1_RANDOM", 3420},
        {"RSA_512", 12000},
        {"RSA_1024", 12001},
        {"RSA_2048", 12002},
        {"RSA_OAEP_SHA1_1024", 13101},
        {"RSA_OAEP_SHA1_2048", 13102},
        {"RSA_OAEP_SHA256_2048", 13202},
        {"RSA_PAIR2_1024", 120201},
        {"RSA_PAIR2_2048", 120202},
        {"RSA_MD5_1024", 121201},
        {"RSA_MD5_2048", 121202},
        {"RSA_SHA1_512", 121400},
        {"RSA_SHA1_1024", 121401},
        {"RSA_SHA1_2048", 121402},
        {"RSA_SHA256_1024", 121501},
        {"RSA_SHA256_2048", 121502},
        {"RSA_SHA512_1024", 121701},
        {"RSA_SHA512_2048", 121702},
        {"RSA_PSS_SHA1_1024", 131401},
        {"RSA_PSS_SHA1_2048", 131402},
        {"RSA_PSS_SHA256_1024", 131501},
        {"RSA_PSS_SHA256_2048", 131502},
        {"KCDSA_PARAMS", 140000},
        {"KCDSA_SHA1_1024", 141401},
        {"KCDSA_SHA1_2048", 141402},
        {"KCDSA_SHA1_1024_ALT", 141403},
        {"KCDSA_SHA256_1024", 141501},
        {"KCDSA_SHA256_2048", 141502},
        {"KCDSA_SHA512_2048", 141702},
        {"KCDSA_HAS160_1024", 141801},
        {"KCDSA_HAS160_2048", 141802},
        {"ECDSA_SECT163K1", 171401},
        {"ECDSA_SECP160R1", 171402},
        {"ECDSA_C2PNB163V1", 171404},
        {"ECDSA_SECT233K1", 171410},
        {"ECDSA_SECT233R1", 171411},
        {"ECDSA_SECP224R1", 171412},
        {"ECDH_SECT163K1", 42001},
        {"ECDH_SECP160R1", 42002},
        {"ECDH_C2PNB163V1", 42004},
    };
    EXPECT_EQ(sizeof ids / sizeof ids[0], qrel::kAlgorithmCount);
    std::set<int32_t> seenIds;
    std::set<std::string> seenNames;
    for (const auto& [name, id] : ids) {
        EXPECT_EQ(qrel::idOf(name), id) << name;
        seenIds.insert(id);
    }
    for (const qrel::Algorithm& a : qrel::kAlgorithms) {
        EXPECT_TRUE(seenNames.insert(a.name).second) << a.name;
        EXPECT_EQ(std::string(a.name).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos);
    }
    EXPECT_EQ(seenIds.size(), qrel::kAlgorithmCount);
    EXPECT_EQ(qrel::idOf("AES-128"), 0);
    EXPECT_EQ(qrel::find(11002), nullptr);
    static_assert(qrel::find(qrel::ALG_AES_192)->keyLen == 24, "the table is usable at compile time");
}

// Every entry reaches its context through its class's dispatcher, and the
// context carries the entry's lengths.
class QrelAlgorithmEntry : public ::testing::TestWithParam<qrel::Algorithm> {};

int dispatch(QREL_CTX* ctx, const qrel::Algorithm& a, int32_t mode) {
    using qrel::AlgClass;
    switch (a.cls) {
    case AlgClass::Cipher:
    case AlgClass::RsaEncryption:
    case AlgClass::RsaOaep: return GetEncContext(ctx, a.id, mode);
    case AlgClass::Digest: return GetHashContext(ctx, a.id);
    case AlgClass::Mac: return GetMacContext(ctx, a.id);
    case AlgClass::Random: return GetRandomContext(ctx, a.id);
    default: return qrel::isSignature(a.cls) ? GetSignContext(ctx, a.id) : GetAsymmetricContext(ctx, a.id);
    }
}

TEST_P(QrelAlgorithmEntry, DispatchesWithItsLengths) {
    const qrel::Algorithm& a = GetParam();
    if (a.cls == qrel::AlgClass::Cipher) {
        for (int32_t mode = -1; mode < 9; ++mode) {
            SCOPED_TRACE(mode);
            Ctx c;
            const bool offered = qrel::offersMode(a, mode);
            EXPECT_EQ(dispatch(c.p, a, mode), offered ? 0 : 1);
            EXPECT_EQ(c.p->errorCode, offered ? 0u : 104u);
            EXPECT_EQ(c.p->keyLen, a.keyLen);
            EXPECT_EQ(c.p->keyObjectLen, a.keyObjectLen);
            EXPECT_EQ(c.p->blockLen, a.blockLen);
            EXPECT_EQ(c.p->keyBits, a.bits);
            EXPECT_EQ(c.p->rounds, a.rounds);
            if (offered) {
                EXPECT_EQ(c.p->ivLen, mode == QREL_MODE_ECB ? a.ecbIvLen : a.ivLen);
            }
        }
        return;
    }
    Ctx c;
    ASSERT_EQ(dispatch(c.p, a, 0), 0);
    EXPECT_EQ(c.p->errorCode, 0u);
    EXPECT_EQ(c.p->algClass, qrel::isAsymmetric(a.cls) ? 1u : 0u);
    if (a.cls == qrel::AlgClass::Digest) {
        EXPECT_EQ(c.p->digestLen, a.blockLen);
        EXPECT_EQ(c.p->hashIndex, a.hashIndex);
    } else if (a.cls == qrel::AlgClass::Mac) {
        EXPECT_EQ(c.p->keyLen, a.keyLen);
        EXPECT_EQ(c.p->outputLen, a.blockLen);
    } else if (a.cls == qrel::AlgClass::Random) {
        EXPECT_NE(c.p->Random, nullptr);
    } else {
        EXPECT_EQ(c.p->keyBits, a.bits);
        EXPECT_NE(c.p->GetPublicKey, nullptr);
        EXPECT_NE(c.p->GetPrivateKey, nullptr);
        if (a.hashId != 0) {
            EXPECT_EQ(c.p->hashIndex, qrel::find(a.hashId)->hashIndex);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QrelAlgorithmEntry, ::testing::ValuesIn(qrel::kAlgorithms),
                         [](const ::testing::TestParamInfo<qrel::Algorithm>& info) {
                             return std::string(info.param.name);
                         });

TEST(QrelRandom, Generators) {
    uint8_t a[100], b[100];
    memset(a, 0, sizeof a);
    memset(b, 0, sizeof b);
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_DES_RANDOM, a, 100, nullptr, 0), 0);
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_DES_RANDOM, b, 100, a, 5), 0);  // the seed has no effect on the output
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    EXPECT_FALSE(qreltest::allZero(a, sizeof a));
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_DES_RANDOM, a, 0, nullptr, 0), 0);
    EXPECT_EQ(QREL_GenerateRandom(3401, a, 10, nullptr, 0), 105);
    EXPECT_EQ(QREL_GenerateRandom(2020, a, 10, nullptr, 0), 105);
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_DES_RANDOM, nullptr, 10, nullptr, 0), 108);
    // An odd length is filled to its last byte.
    uint8_t c[9];
    memset(c, 0, sizeof c);
    int lastSet = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(QREL_GenerateRandom(qrel::ALG_DES_RANDOM, c, 9, nullptr, 0), 0);
        lastSet += c[8] != 0;
        c[8] = 0;
    }
    EXPECT_GT(lastSet, 0);
}

TEST(QrelContext, CleanseWipesKeysPadsAndBuffer) {
    Ctx c;
    ASSERT_EQ(GetEncContext(c.p, qrel::ALG_AES_128, QREL_MODE_CBC), 0);
    memset(c.p->keyArea.bytes, 0xAB, sizeof c.p->keyArea);
    memset(&c.p->hashState, 0xAB, sizeof c.p->hashState);
    memset(&c.p->macState, 0xAB, sizeof c.p->macState);
    memset(c.p->buffer, 0xAB, sizeof c.p->buffer);
    c.p->bufferedLen = 9;
    QREL_CTX_Cleanse(c.p);
    EXPECT_TRUE(qreltest::allZero(c.p->keyArea.bytes, (size_t)c.p->keyObjectLen));
    EXPECT_TRUE(qreltest::allZero(&c.p->hashState, sizeof c.p->hashState));
    EXPECT_TRUE(qreltest::allZero(&c.p->macState, sizeof c.p->macState));
    EXPECT_TRUE(qreltest::allZero(c.p->buffer, 512));
    EXPECT_EQ(c.p->bufferedLen, 0);
    // Asymmetric contexts: the whole key area (a decoded private key) and buffer.
    c.p->algClass = 1;
    memset(c.p->keyArea.bytes, 0xAB, sizeof c.p->keyArea);
    memset(c.p->buffer, 0xAB, sizeof c.p->buffer);
    QREL_CTX_Cleanse(c.p);
    EXPECT_TRUE(qreltest::allZero(c.p->keyArea.bytes, sizeof c.p->keyArea));
    EXPECT_TRUE(qreltest::allZero(c.p->buffer, sizeof c.p->buffer));
}

TEST(QrelContext, DerElementLength) {
    const struct {
        const char* hex;
        int32_t avail, expect;
    } rows[] = {
        {"3003020105", 5, 5},       {"3003020105", 4, -1},  {"300302010500", 6, 5},
        {"30810302010500", 7, 6},   {"30820003020105", 7, 7}, {"30820003020105", 6, -1},
        {"3080", 10, -1},           {"30", 1, -1},          {"1f0100", 3, -1},
        {"3084000000010000", 8, -1}, {"0300", 2, 2},
    };
    for (const auto& r : rows) {
        const auto b = qxtest::fromHex(r.hex);
        EXPECT_EQ(QREL_DerElementLength(b.data(), r.avail), r.expect) << r.hex << "/" << r.avail;
    }
    EXPECT_EQ(QREL_DerElementLength(nullptr, 10), -1);
}

}  // namespace
