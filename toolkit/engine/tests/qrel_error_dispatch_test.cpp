// Engine API: the error table and its texts, the dispatchers that turn an id
// and mode into a context, the random generators, and context wiping.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "QREL_API.h"
#include "VectorFile.h"
#include "qrel_test_util.h"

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
        {11001, 2, 0, 0, 128, 8, 8, 0, 0, 0, 0},       {11001, 3, 0, 0, 128, 8, 8, 8, 0, 0, 0},
        {11001, 4, 0, 0, 128, 8, 8, 8, 64, 0, 0},      {11001, 5, 0, 0, 128, 8, 8, 8, 64, 0, 0},
        {11001, 6, 1, 104, 128, 8, 8, 0, 0, 0, 0},     {11003, 4, 0, 0, 384, 24, 8, 8, 64, 0, 0},
        {11003, 5, 1, 104, 384, 24, 8, 0, 0, 0, 0},    {11110, 2, 0, 0, 128, 16, 16, 0, 0, 0, 0},
        {11110, 4, 0, 0, 128, 16, 16, 16, 64, 0, 0},   {11110, 5, 1, 104, 128, 16, 16, 0, 0, 0, 0},
        {11228, 3, 0, 0, 128, 16, 8, 8, 0, 128, 0},    {11240, 3, 0, 0, 128, 5, 8, 8, 0, 40, 0},
        {11256, 2, 0, 0, 128, 32, 8, 0, 0, 256, 0},    {11264, 4, 0, 0, 128, 8, 8, 8, 64, 64, 0},
        {11292, 3, 0, 0, 128, 24, 8, 8, 0, 192, 0},    {11400, 77, 0, 0, 1032, 0, 1, 0, 0, 0, 0},
        {11728, 2, 0, 0, 488, 16, 16, 16, 0, 128, 10}, {11792, 3, 0, 0, 488, 24, 16, 16, 0, 192, 12},
        {11756, 3, 0, 0, 488, 32, 16, 16, 0, 256, 14}, {11756, 4, 1, 104, 488, 32, 16, 0, 0, 256, 14},
        {11828, 2, 0, 0, 548, 16, 16, 0, 0, 0, 12},    {11892, 3, 0, 0, 548, 24, 16, 16, 0, 0, 14},
        {11856, 3, 0, 0, 548, 32, 16, 16, 0, 0, 16},   {11002, 3, 1, 105, 0, 0, 0, 0, 0, 0, 0},
        {11111, 3, 1, 105, 0, 0, 0, 0, 0, 0, 0},       {1500, 3, 1, 105, 0, 0, 0, 0, 0, 0, 0},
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
    } hashes[] = {{1200, 16, 0},   {1400, 20, 1},   {1500, 32, 2},   {1700, 64, 3},   {1800, 20, 4},
                  {121201, 16, 0}, {13101, 20, 1},  {13202, 32, 2},  {131402, 20, 1}, {141403, 20, 1},
                  {171404, 20, 1}, {171412, 32, 2}, {121702, 64, 3}, {141702, 64, 3}, {141802, 20, 4}};
    for (const auto& h : hashes) {
        Ctx c;
        ASSERT_EQ(GetHashContext(c.p, h.id), 0) << h.id;
        EXPECT_EQ(c.p->digestLen, h.len) << h.id;
        EXPECT_EQ(c.p->outputLen, h.len) << h.id;
        EXPECT_EQ(c.p->hashIndex, h.index) << h.id;
    }
    for (int32_t bad : {1300, 12001, 31500, 171403, 0}) {
        Ctx c;
        EXPECT_EQ(GetHashContext(c.p, bad), 1) << bad;
        EXPECT_EQ(c.p->errorCode, 105u) << bad;
    }
    const struct {
        int32_t id, keyLen, outLen, block;
    } macs[] = {{31001, 8, 8, 8}, {31200, 0, 16, 512}, {31400, 0, 20, 512}, {31500, 0, 32, 512}};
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
    EXPECT_EQ(GetSignContext(s.p, 13101), 1);
    EXPECT_EQ(s.p->errorCode, 105u);
    EXPECT_EQ(s.p->hashIndex, 1);
}

TEST(QrelDispatch, AsymmetricContexts) {
    {
        Ctx c;  // the second key generator with two primes, v1.5 slots
        ASSERT_EQ(GetAsymmetricContext(c.p, 120201), 0);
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
        ASSERT_EQ(GetSignContext(c.p, 121401), 0);
        EXPECT_EQ(c.p->DigestFinal, RSA_DigestFinal);
        EXPECT_EQ(c.p->hashIndex, 1);
        EXPECT_EQ(c.p->GenerateKeyPair, RSA_GenerateKeyPair);
    }
    {
        Ctx c;
        ASSERT_EQ(GetSignContext(c.p, 131401), 0);
        EXPECT_EQ(c.p->Sign, RSA_PSS_Sign);
        EXPECT_EQ(c.p->DigestFinal, SHA1_DigestFinal);
        EXPECT_EQ(c.p->blockLen, 86);
    }
    {
        Ctx c;
        ASSERT_EQ(GetEncContext(c.p, 13202, QREL_MODE_PUBLIC), 0);
        EXPECT_EQ(c.p->algClass, 1u);
        EXPECT_EQ(c.p->hashIndex, 2);
        EXPECT_EQ(c.p->blockLen, 214);
        EXPECT_EQ(c.p->EncryptStep, RSA_OAEP_Encrypt);
    }
    {
        Ctx c;
        ASSERT_EQ(GetEncContext(c.p, 12000, QREL_MODE_PRIVATE), 0);
        EXPECT_EQ(c.p->publicKeyLen, 71);
        EXPECT_EQ(c.p->privateKeyLen, 208);
        EXPECT_EQ(c.p->blockLen, 53);
        EXPECT_EQ(c.p->outputLen, 64);
    }
    {
        Ctx c;  // the variant pair
        ASSERT_EQ(GetSignContext(c.p, 141403), 0);
        EXPECT_EQ(c.p->Sign, KCDSA1_Sign_Lorvi);
        EXPECT_EQ(c.p->Verify, KCDSA1_Verify_Lorvi);
        EXPECT_EQ(c.p->DigestInit, KCDSA_DigestInit);
        EXPECT_EQ(c.p->outputLen, 46);
        EXPECT_EQ(c.p->publicKeyLen, 412);
    }
    {
        Ctx c;
        ASSERT_EQ(GetAsymmetricContext(c.p, 140000), 0);
        EXPECT_EQ(c.p->GenerateKeyPair, KCDSA_GenerateKeyPairPQG);
        EXPECT_EQ(c.p->privateKeyLen, 821);
    }
    {
        Ctx c;
        ASSERT_EQ(GetSignContext(c.p, 171412), 0);
        EXPECT_EQ(c.p->curve.fieldBits, 224);
        EXPECT_EQ(c.p->outputLen, 48);
        EXPECT_EQ(c.p->hashIndex, 2);
        EXPECT_EQ(c.p->privateKeyLen, 3);
        EXPECT_EQ(c.p->publicKeyLen, 25);
    }
    {
        Ctx c;
        ASSERT_EQ(GetAsymmetricContext(c.p, 42002), 0);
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

TEST(QrelRandom, Generators) {
    uint8_t a[100], b[100];
    memset(a, 0, sizeof a);
    memset(b, 0, sizeof b);
    EXPECT_EQ(QREL_GenerateRandom(3400, a, 100, nullptr, 0), 0);
    EXPECT_EQ(QREL_GenerateRandom(3400, b, 100, a, 5), 0);  // the seed has no effect on the output
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
    EXPECT_FALSE(qreltest::allZero(a, sizeof a));
    EXPECT_EQ(QREL_GenerateRandom(3400, a, 0, nullptr, 0), 0);
    EXPECT_EQ(QREL_GenerateRandom(3401, a, 10, nullptr, 0), 105);
    EXPECT_EQ(QREL_GenerateRandom(2020, a, 10, nullptr, 0), 105);
    EXPECT_EQ(QREL_GenerateRandom(3400, nullptr, 10, nullptr, 0), 108);
    // An odd length is filled to its last byte.
    uint8_t c[9];
    memset(c, 0, sizeof c);
    int lastSet = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(QREL_GenerateRandom(3400, c, 9, nullptr, 0), 0);
        lastSet += c[8] != 0;
        c[8] = 0;
    }
    EXPECT_GT(lastSet, 0);
}

TEST(QrelContext, CleanseWipesKeysPadsAndBuffer) {
    Ctx c;
    ASSERT_EQ(GetEncContext(c.p, 11728, QREL_MODE_CBC), 0);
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
