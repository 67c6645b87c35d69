// Engine API, asymmetric algorithms: published RSA, KCDSA and ECDSA vectors
// through the one-shot signature and encryption calls, ECDH agreement, key
// pairs, the return codes of the asymmetric paths and the wiping of decoded
// private keys.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ASN1_KCDSA.h"
#include "ASN1_RSA.h"
#include "QREL_API.h"
#include "SHA256.h"
#include "SignatureForms.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "qrel_test_util.h"

using qreltest::Bytes;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

struct KeyDer {
    Bytes priv, pub;
};

void setNum(ENUM* e, const std::string& hex) {
    const Bytes b = fromHex(hex);
    ASSERT_EQ(U8ToENUM(e, b.data(), (int32_t)b.size()), 1);
}

// PKCS#1 DER of the RSA key records, written by the engine's key codec.
std::map<std::string, KeyDer> rsaKeys(const std::vector<qxtest::VectorRecord>& all) {
    std::map<std::string, KeyDer> keys;
    for (const auto& r : all) {
        if (r.str("algorithm") != "RSA-KEY") continue;
        RSAKEY* k = static_cast<RSAKEY*>(calloc(1, sizeof(RSAKEY)));
        k->primes = 2;
        setNum(&k->n, r.str("n"));
        setNum(&k->e, r.str("e"));
        setNum(&k->d, r.str("d"));
        if (r.has("p")) {
            setNum(&k->p, r.str("p"));
            setNum(&k->q, r.str("q"));
            setNum(&k->dP, r.str("dp"));
            setNum(&k->dQ, r.str("dq"));
            setNum(&k->qInv, r.str("qinv"));
        }
        if (r.has("r3")) {
            k->primes = 3;
            setNum(&k->r[0], r.str("r3"));
            setNum(&k->dr[0], r.str("d3"));
            setNum(&k->t[0], r.str("t3"));
        }
        KeyDer d;
        d.priv.resize((size_t)E_ASN1_PutRSAPrivateKey(k, nullptr) + 64);
        d.priv.resize((size_t)E_ASN1_PutRSAPrivateKey(k, d.priv.data()));
        d.pub.resize((size_t)E_ASN1_GetRSAPublicKeyBytes(k));
        d.pub.resize((size_t)E_ASN1_PutRSAPublicKey(k, d.pub.data()));
        keys[r.str("id")] = d;
        free(k);
    }
    return keys;
}

int sign(const Bytes& key, int32_t id, const Bytes& msg, Bytes* sig) {
    sig->assign(2048, 0);
    int32_t n = 2048;
    static const uint8_t none = 0;
    const int rc = QREL_SignData(key.data(), (int32_t)key.size(), id, sig->data(), &n, msg.empty() ? &none : msg.data(),
                                 (int32_t)msg.size());
    sig->resize(rc == 0 ? (size_t)n : 0);
    return rc;
}

int verify(const Bytes& key, int32_t id, const Bytes& msg, const Bytes& sig) {
    static const uint8_t none = 0;
    return QREL_VerifyData(key.data(), (int32_t)key.size(), id, sig.empty() ? &none : sig.data(), (int32_t)sig.size(),
                           msg.empty() ? &none : msg.data(), (int32_t)msg.size());
}

TEST(QrelRsa, PublishedVectors) {
    const auto all = qxtest::loadVectors("rsa.txt");
    ASSERT_FALSE(all.empty());
    const auto keys = rsaKeys(all);
    int sigs = 0, pss = 0, oaep = 0, enc = 0;
    for (const auto& r : all) {
        const std::string scheme = r.str("scheme"), hash = r.str("hash");
        if (scheme.empty()) continue;
        SCOPED_TRACE(r.str("id"));
        const KeyDer& key = keys.at(r.str("key_id"));
        const long long bits = r.num("n_bits");
        const Bytes msg = r.bytes("message");
        if (scheme == "PKCS1-v1_5-SIGN") {
            const std::map<std::string, int32_t> ids = {{"MD5", qrel::ALG_RSA_MD5_1024},
                                                        {"SHA-1", qrel::ALG_RSA_SHA1_1024},
                                                        {"SHA-256", qrel::ALG_RSA_SHA256_1024},
                                                        {"SHA-512", qrel::ALG_RSA_SHA512_1024}};
            const int32_t id = ids.at(hash);
            Bytes sig;
            ASSERT_EQ(sign(key.priv, id, msg, &sig), 0);
            EXPECT_EQ(toHex(sig), r.str("signature"));
            EXPECT_EQ(verify(key.pub, id, msg, r.bytes("signature")), 0);
            Bytes bad = r.bytes("signature");
            bad[bad.size() / 2] ^= 0x40;
            EXPECT_EQ(verify(key.pub, id, msg, bad), 3116);
            ++sigs;
        } else if (scheme == "RSASSA-PSS") {
            // The engine's salt is as long as the digest.
            const long long hLen = hash == "SHA-1" ? 20 : 32;
            if (r.num("salt_len") != hLen) continue;
            const int32_t id = hash == "SHA-1"
                                   ? (bits < 2048 ? qrel::ALG_RSA_PSS_SHA1_1024 : qrel::ALG_RSA_PSS_SHA1_2048)
                                   : (bits < 2048 ? qrel::ALG_RSA_PSS_SHA256_1024 : qrel::ALG_RSA_PSS_SHA256_2048);
            EXPECT_EQ(verify(key.pub, id, msg, r.bytes("signature")), 0);
            Bytes other = msg;
            other.push_back(0);
            EXPECT_EQ(verify(key.pub, id, other, r.bytes("signature")), 3116);
            ++pss;
        } else if (scheme == "RSAES-OAEP") {
            if (hash != "SHA-1" || r.has("label")) continue;
            const int32_t id = bits < 2048 ? qrel::ALG_RSA_OAEP_SHA1_1024 : qrel::ALG_RSA_OAEP_SHA1_2048;
            const Bytes ct = r.bytes("ciphertext");
            auto dec = qreltest::crypt(false, id, QREL_MODE_PRIVATE, key.priv, {}, ct, 0, 512);
            ASSERT_EQ(dec.rc, 0);
            EXPECT_EQ(toHex(dec.out), toHex(msg));
            ++oaep;
        } else if (scheme == "PKCS1-v1_5-ENC") {
            auto dec = qreltest::crypt(false, qrel::ALG_RSA_1024, QREL_MODE_PRIVATE, key.priv, {},
                                       r.bytes("ciphertext"), 0, 512);
            ASSERT_EQ(dec.rc, 0);
            EXPECT_EQ(toHex(dec.out), toHex(msg));
            ++enc;
        }
    }
    EXPECT_EQ(sigs, 9);
    EXPECT_GT(pss, 40);
    EXPECT_GT(oaep, 40);
    EXPECT_EQ(enc, 4);
}

class RsaKeyPair : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        priv_ = new Bytes(4096);
        pub_ = new Bytes(4096);
        int32_t pl = 4096, vl = 4096;
        ASSERT_EQ(QREL_GenerateKeyPair(pub_->data(), &pl, priv_->data(), &vl, qrel::ALG_RSA_PAIR2_1024, nullptr, 0), 0);
        pub_->resize((size_t)pl);
        priv_->resize((size_t)vl);
    }
    static void TearDownTestSuite() {
        delete priv_;
        delete pub_;
    }
    static Bytes* priv_;
    static Bytes* pub_;
};
Bytes* RsaKeyPair::priv_ = nullptr;
Bytes* RsaKeyPair::pub_ = nullptr;

TEST_F(RsaKeyPair, SignVerifyAndEncryptRoundTrips) {
    const Bytes msg = qxtest::testBytes(300, 1);
    for (int32_t id : {qrel::ALG_RSA_MD5_1024, qrel::ALG_RSA_SHA1_1024, qrel::ALG_RSA_SHA256_1024,
                       qrel::ALG_RSA_SHA512_1024, qrel::ALG_RSA_PSS_SHA1_1024, qrel::ALG_RSA_PSS_SHA256_1024}) {
        SCOPED_TRACE(id);
        Bytes sig;
        ASSERT_EQ(sign(*priv_, id, msg, &sig), 0);
        EXPECT_EQ(sig.size(), 128u);
        EXPECT_EQ(verify(*pub_, id, msg, sig), 0);
        EXPECT_EQ(verify(*pub_, id, Bytes(msg.begin(), msg.end() - 1), sig), 3116);
    }
    // v1.5 and OAEP encryption, public then private, and the signature block
    // the other way round.
    const Bytes secret = qxtest::testBytes(40, 2);
    for (int32_t id : {qrel::ALG_RSA_1024, qrel::ALG_RSA_OAEP_SHA1_1024}) {
        auto enc = qreltest::crypt(true, id, QREL_MODE_PUBLIC, *pub_, {}, secret, 0, 256);
        ASSERT_EQ(enc.rc, 0) << id;
        EXPECT_EQ(enc.out.size(), 128u);
        auto dec = qreltest::crypt(false, id, QREL_MODE_PRIVATE, *priv_, {}, enc.out, 0, 256);
        ASSERT_EQ(dec.rc, 0) << id;
        EXPECT_EQ(toHex(dec.out), toHex(secret));
    }
    auto block = qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PRIVATE, *priv_, {}, secret, 0, 256);
    ASSERT_EQ(block.rc, 0);
    auto back = qreltest::crypt(false, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, *pub_, {}, block.out, 0, 256);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(toHex(back.out), toHex(secret));
    // OAEP is public-key encryption and private-key decryption only.
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_OAEP_SHA1_1024, QREL_MODE_PRIVATE, *priv_, {}, secret, 0, 256).rc,
              3110);
}

TEST_F(RsaKeyPair, ReturnCodes) {
    const Bytes msg(20, 0x31);
    Bytes sig;
    // Encryption: more than 1,024 bytes of accumulated input; too long for the
    // block; a cipher mode; a key shorter than the least length; garbage with
    // a well-formed header; a key whose header claims more than given.
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, *pub_, {}, Bytes(1025, 1), 0, 4096).rc, 2103);
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, *pub_, {}, Bytes(118, 1), 0, 256).rc, 3110);
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_CBC, *pub_, {}, msg, 0, 256).rc, 1104);
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, Bytes(pub_->begin(), pub_->begin() + 100), {},
                              msg, 0, 256)
                  .rc,
              1107);
    Bytes garbage(140, 0x55);
    garbage[0] = 0x30;
    garbage[1] = 0x81;
    garbage[2] = 137;
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, garbage, {}, msg, 0, 256).rc, 2107);
    // The key's header claims one byte more than the caller gives.
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, Bytes(pub_->begin(), pub_->end() - 1), {},
                              msg, 0, 256)
                  .rc,
              1107);
    EXPECT_EQ(qreltest::crypt(true, qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, *pub_, {}, msg, 0, 127).rc, 3103);
    // Signatures.
    EXPECT_EQ(sign(*priv_, qrel::ALG_RSA_OAEP_SHA1_1024, msg, &sig), 1105);
    EXPECT_EQ(sign(*priv_, 121403, msg, &sig), 1105);
    EXPECT_EQ(sign(garbage, qrel::ALG_RSA_SHA1_1024, msg, &sig), 1107);
    EXPECT_EQ(verify(Bytes(pub_->begin(), pub_->begin() + 135), qrel::ALG_RSA_SHA1_1024, msg, Bytes(128, 1)), 1107);
    ASSERT_EQ(sign(*priv_, qrel::ALG_RSA_SHA1_1024, msg, &sig), 0);
    EXPECT_EQ(verify(*pub_, qrel::ALG_RSA_SHA1_1024, msg, Bytes(sig.begin(), sig.end() - 1)), 3116);
    EXPECT_EQ(verify(*pub_, qrel::ALG_RSA_SHA256_1024, msg, sig), 3116);  // another hash
    int32_t small = 127;
    EXPECT_EQ(QREL_SignData(priv_->data(), (int32_t)priv_->size(), qrel::ALG_RSA_SHA1_1024, sig.data(), &small,
                            msg.data(), 20),
              3103);
    EXPECT_EQ(QREL_SignData(nullptr, 10, qrel::ALG_RSA_SHA1_1024, sig.data(), &small, msg.data(), 20), 1106);
    int32_t n = 256;
    EXPECT_EQ(
        QREL_SignData(priv_->data(), (int32_t)priv_->size(), qrel::ALG_RSA_SHA1_1024, sig.data(), &n, nullptr, 20),
        2108);
}

// A ciphertext whose length is not the modulus length, the empty one
// included, fails like every other decryption fault: 3110 one-shot, 110
// recorded by a staged Final.
TEST_F(RsaKeyPair, DecryptionNeedsAModulusLengthCiphertext) {
    const Bytes secret = qxtest::testBytes(40, 5);
    struct Row {
        int32_t id, mode;
        const Bytes* encKey;
        const Bytes* decKey;
        int32_t encMode;
    };
    const Row rows[] = {{qrel::ALG_RSA_1024, QREL_MODE_PRIVATE, pub_, priv_, QREL_MODE_PUBLIC},
                        {qrel::ALG_RSA_OAEP_SHA1_1024, QREL_MODE_PRIVATE, pub_, priv_, QREL_MODE_PUBLIC},
                        {qrel::ALG_RSA_1024, QREL_MODE_PUBLIC, priv_, pub_, QREL_MODE_PRIVATE}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + "/" + std::to_string(r.mode));
        const auto enc = qreltest::crypt(true, r.id, r.encMode, *r.encKey, {}, secret, 0, 256);
        ASSERT_EQ(enc.rc, 0);
        ASSERT_EQ(enc.out.size(), 128u);
        EXPECT_EQ(qreltest::crypt(false, r.id, r.mode, *r.decKey, {}, enc.out, 0, 256).rc, 0);
        const Bytes shortCt(enc.out.begin(), enc.out.end() - 1);
        Bytes longCt = enc.out;
        longCt.insert(longCt.begin(), 0x00);
        for (const Bytes& ct : {Bytes(), shortCt, longCt}) {
            SCOPED_TRACE(ct.size());
            EXPECT_EQ(qreltest::crypt(false, r.id, r.mode, *r.decKey, {}, ct, 0, 256).rc, 3110);
        }
        // Staged, with nothing handed to Update or no Update at all.
        for (bool withUpdate : {true, false}) {
            QREL_CTX* ctx = QREL_CTX_New();
            ASSERT_NE(ctx, nullptr);
            Bytes key = *r.decKey;
            ASSERT_EQ(QREL_DecryptDataInit(ctx, key.data(), (int32_t)key.size(), r.id, r.mode, nullptr, 0), 0);
            uint8_t out[256];
            int32_t n = 256;
            if (withUpdate) {
                static const uint8_t none = 0;
                ASSERT_EQ(QREL_DecryptDataUpdate(ctx, key.data(), r.mode, out, &n, &none, 0), 0);
                n = 256;
            }
            EXPECT_EQ(QREL_DecryptDataFinal(ctx, key.data(), r.mode, out, &n, 0), 1);
            EXPECT_EQ(ctx->errorCode, (uint32_t)QREL_STAGED_OPERATION_FAILED);
            QREL_CTX_Free(ctx);
        }
    }
}

TEST_F(RsaKeyPair, StagedSignWipesTheDecodedKey) {
    QREL_CTX* ctx = QREL_CTX_New();
    ASSERT_NE(ctx, nullptr);
    const Bytes msg = qxtest::testBytes(77, 3);
    ASSERT_EQ(QREL_SignDataInit(ctx, priv_->data(), (int32_t)priv_->size(), qrel::ALG_RSA_SHA256_1024), 0);
    ASSERT_FALSE(qreltest::allZero(ctx->keyArea.bytes, sizeof(RSAKEY)));
    ASSERT_EQ(QREL_SignDataUpdate(ctx, msg.data(), 40), 0);
    ASSERT_EQ(QREL_SignDataUpdate(ctx, msg.data() + 40, 37), 0);
    Bytes sig(256);
    int32_t n = 256;
    // Final decodes the key again: it must be the key given to Init.
    Bytes other = *priv_;
    other[1] ^= 0x01;
    EXPECT_EQ(QREL_SignDataFinal(ctx, other.data(), sig.data(), &n), 1);
    EXPECT_EQ(ctx->errorCode, (uint32_t)QREL_INVALID_KEY);
    ASSERT_EQ(QREL_SignDataInit(ctx, priv_->data(), (int32_t)priv_->size(), qrel::ALG_RSA_SHA256_1024), 0);
    ASSERT_EQ(QREL_SignDataUpdate(ctx, msg.data(), 77), 0);
    ASSERT_EQ(QREL_SignDataFinal(ctx, priv_->data(), sig.data(), &n), 0);
    EXPECT_TRUE(qreltest::allZero(ctx->keyArea.bytes, sizeof ctx->keyArea));
    EXPECT_TRUE(qreltest::allZero(ctx->buffer, sizeof ctx->buffer));
    EXPECT_EQ(verify(*pub_, qrel::ALG_RSA_SHA256_1024, msg, Bytes(sig.begin(), sig.begin() + n)), 0);
    // Staged verification.
    ASSERT_EQ(QREL_VerifyDataInit(ctx, pub_->data(), (int32_t)pub_->size(), qrel::ALG_RSA_SHA256_1024), 0);
    ASSERT_EQ(QREL_VerifyDataUpdate(ctx, msg.data(), 77), 0);
    EXPECT_EQ(QREL_VerifyDataFinal(ctx, pub_->data(), sig.data(), n), 0);
    QREL_CTX_Free(ctx);
}

TEST(QrelRsa, KeyPairFormsAndExponent) {
    Bytes pub(4096), priv(4096);
    int32_t pl = 4096, vl = 4096;
    // An exponent given as DER INTEGER 3.
    const Bytes three = fromHex("020103");
    ASSERT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, qrel::ALG_RSA_512, three.data(), 3), 0);
    RSAKEY* k = static_cast<RSAKEY*>(calloc(1, sizeof(RSAKEY)));
    ASSERT_EQ(E_ASN1_GetRSAPublicKey(k, pub.data(), pl), 1);
    EXPECT_EQ(k->e.word[0], 3u);
    EXPECT_EQ(ENUM_GetFilledBitNum(&k->n), 512);
    // Parameters that are no exponent encoding: 65537.
    pl = vl = 4096;
    const Bytes junk = fromHex("0401ff");
    ASSERT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, qrel::ALG_RSA_512, junk.data(), 3), 0);
    memset(k, 0, sizeof *k);
    ASSERT_EQ(E_ASN1_GetRSAPublicKey(k, pub.data(), pl), 1);
    EXPECT_EQ(k->e.word[0], 65537u);
    free(k);
    // Too small outputs.
    pl = 10;
    vl = 4096;
    EXPECT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, qrel::ALG_RSA_512, nullptr, 0), 103);
    pl = 4096;
    vl = 100;
    EXPECT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, qrel::ALG_RSA_512, nullptr, 0), 103);
    EXPECT_EQ(QREL_GenerateKeyPair(nullptr, &pl, priv.data(), &vl, qrel::ALG_RSA_512, nullptr, 0), 106);
    EXPECT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, qrel::ALG_DES, nullptr, 0), 105);
}

// ---- KCDSA ----

KeyDer kcdsaKey(const qxtest::VectorRecord& r) {
    KCDSAKEY* k = static_cast<KCDSAKEY*>(calloc(1, sizeof(KCDSAKEY)));
    setNum(&k->p, r.str("p"));
    setNum(&k->q, r.str("q"));
    setNum(&k->g, r.str("g"));
    setNum(&k->x, r.str("x"));
    setNum(&k->y, r.str("y"));
    KeyDer d;
    d.priv.resize((size_t)E_ASN1_GetKCDSAPrivateKeyBytes(k));
    d.priv.resize((size_t)E_ASN1_PutKCDSAPrivateKey(k, d.priv.data()));
    d.pub.resize((size_t)E_ASN1_GetKCDSAPublicKeyBytes(k));
    d.pub.resize((size_t)E_ASN1_PutKCDSAPublicKey(k, d.pub.data()));
    free(k);
    return d;
}

// The DER signature of (R, S): BIT STRING R, INTEGER S.
Bytes kcdsaSig(const Bytes& r, const Bytes& s) {
    Bytes sInt = s;
    while (sInt.size() > 1 && sInt[0] == 0) sInt.erase(sInt.begin());
    if (sInt[0] & 0x80) sInt.insert(sInt.begin(), 0);
    Bytes body = {0x03, (uint8_t)(r.size() + 1), 0x00};
    body.insert(body.end(), r.begin(), r.end());
    body.push_back(0x02);
    body.push_back((uint8_t)sInt.size());
    body.insert(body.end(), sInt.begin(), sInt.end());
    Bytes out = {0x30, (uint8_t)body.size()};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(QrelKcdsa, PublishedVectors) {
    const auto all = qxtest::loadVectors("kcdsa.txt");
    ASSERT_FALSE(all.empty());
    int used = 0;
    for (const auto& r : all) {
        SCOPED_TRACE(r.str("id"));
        const std::string hash = r.str("hash");
        const bool small = r.num("p_bits") == 1024;
        int32_t id;
        if (hash == "HAS-160" && small)
            id = qrel::ALG_KCDSA_HAS160_1024;
        else if (hash == "SHA-256" && !small)
            id = qrel::ALG_KCDSA_SHA256_2048;
        else continue;
        const KeyDer key = kcdsaKey(r);
        const Bytes msg = r.bytes("message"), sig = kcdsaSig(r.bytes("r"), r.bytes("s"));
        const int rc = verify(key.pub, id, msg, sig);
        ++used;
        if (r.str("result") == "valid") {
            EXPECT_EQ(rc, 0);
            if (r.has("note")) continue;  // a published x not below q
            // Our own signature with this key verifies too.
            Bytes mine;
            ASSERT_EQ(sign(key.priv, id, msg, &mine), 0);
            EXPECT_EQ(verify(key.pub, id, msg, mine), 0);
            EXPECT_EQ(mine[2], 0x03);  // R first, as a BIT STRING of the whole hash
        } else {
            EXPECT_EQ(rc, 3116);
        }
    }
    EXPECT_GT(used, 20);
}

TEST(QrelKcdsa, VariantPairAndCodes) {
    const auto all = qxtest::loadVectors("kcdsa.txt");
    const auto small = qxtest::selectVectors(all, {{"p_bits", "1024"}});
    ASSERT_FALSE(small.empty());
    const KeyDer key = kcdsaKey(small[0]);
    const Bytes msg = qxtest::testBytes(64, 4);
    for (int32_t id : {qrel::ALG_KCDSA_SHA1_1024, qrel::ALG_KCDSA_SHA1_1024_ALT, qrel::ALG_KCDSA_SHA256_1024,
                       qrel::ALG_KCDSA_HAS160_1024}) {
        SCOPED_TRACE(id);
        Bytes sig;
        ASSERT_EQ(sign(key.priv, id, msg, &sig), 0);
        EXPECT_EQ(verify(key.pub, id, msg, sig), 0);
        Bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(verify(key.pub, id, other, sig), 3116);
        EXPECT_EQ(verify(key.pub, id, msg, Bytes(sig.begin(), sig.end() - 2)), 3115);  // malformed
    }
    // The variant pair does not accept the other pair's signatures in general;
    // the 1024-bit ids refuse a key shorter than their least length.
    EXPECT_EQ(verify(Bytes(key.pub.begin(), key.pub.begin() + 100), qrel::ALG_KCDSA_SHA1_1024, msg, Bytes(46, 0)),
              1107);
    Bytes sig(48);
    int32_t n = 45;
    EXPECT_EQ(QREL_SignData(key.priv.data(), (int32_t)key.priv.size(), qrel::ALG_KCDSA_SHA1_1024, sig.data(), &n,
                            msg.data(), 64),
              3103);
}

// ---- ECDSA and ECDH ----

Bytes ecPublicDer(const Bytes& point) {
    Bytes out = {0x03, (uint8_t)(point.size() + 1), 0x00};
    out.insert(out.end(), point.begin(), point.end());
    return out;
}

Bytes ecdsaSig(const Bytes& r, const Bytes& s) {
    auto integer = [](Bytes v) {
        while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
        if (v[0] & 0x80) v.insert(v.begin(), 0);
        Bytes o = {0x02, (uint8_t)v.size()};
        o.insert(o.end(), v.begin(), v.end());
        return o;
    };
    Bytes body = integer(r), si = integer(s);
    body.insert(body.end(), si.begin(), si.end());
    Bytes out = {0x30, (uint8_t)body.size()};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(QrelEcdsa, PublishedVectorsAndRoundTrips) {
    const auto all = qxtest::loadVectors("ec.txt");
    ASSERT_FALSE(all.empty());
    const std::map<std::string, std::pair<int32_t, std::string>> ids = {
        {"sect163k1", {qrel::ALG_ECDSA_SECT163K1, "SHA-1"}},   {"secp160r1", {qrel::ALG_ECDSA_SECP160R1, "SHA-1"}},
        {"c2pnb163v1", {qrel::ALG_ECDSA_C2PNB163V1, "SHA-1"}}, {"sect233k1", {qrel::ALG_ECDSA_SECT233K1, "SHA-256"}},
        {"sect233r1", {qrel::ALG_ECDSA_SECT233R1, "SHA-256"}}, {"secp224r1", {qrel::ALG_ECDSA_SECP224R1, "SHA-256"}}};
    int used = 0;
    for (const auto& r : all) {
        if (r.str("algorithm") != "ECDSA") continue;
        auto it = ids.find(r.str("curve"));
        if (it == ids.end() || it->second.second != r.str("hash")) continue;
        SCOPED_TRACE(r.str("id"));
        Bytes point = r.has("public") ? r.bytes("public") : Bytes{0x04};
        if (!r.has("public")) {
            const Bytes x = r.bytes("qx"), y = r.bytes("qy");
            const std::map<std::string, size_t> fieldBytes = {{"sect163k1", 21}, {"secp160r1", 20}, {"c2pnb163v1", 21},
                                                              {"sect233k1", 30}, {"sect233r1", 30}, {"secp224r1", 28}};
            const size_t len = fieldBytes.at(r.str("curve"));
            point.insert(point.end(), len - x.size(), 0);
            point.insert(point.end(), x.begin(), x.end());
            point.insert(point.end(), len - y.size(), 0);
            point.insert(point.end(), y.begin(), y.end());
        }
        const Bytes pub = ecPublicDer(point), msg = r.bytes("message");
        EXPECT_EQ(verify(pub, it->second.first, msg, ecdsaSig(r.bytes("r"), r.bytes("s"))),
                  r.str("result") == "valid" ? 0 : 3116);
        Bytes d = r.bytes("d");
        Bytes priv = {0x04, (uint8_t)d.size()};
        priv.insert(priv.end(), d.begin(), d.end());
        Bytes mine;
        ASSERT_EQ(sign(priv, it->second.first, msg, &mine), 0);
        EXPECT_EQ(verify(pub, it->second.first, msg, mine), 0);
        ++used;
    }
    EXPECT_GE(used, 6);
    // Generated keys on every curve.
    for (const auto& [curve, idHash] : ids) {
        SCOPED_TRACE(curve);
        Bytes pub(4096), priv(4096);
        int32_t pl = 4096, vl = 4096;
        ASSERT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, idHash.first, nullptr, 0), 0);
        pub.resize((size_t)pl);
        priv.resize((size_t)vl);
        const Bytes msg = qxtest::testBytes(33, 5);
        Bytes sig;
        ASSERT_EQ(sign(priv, idHash.first, msg, &sig), 0);
        EXPECT_EQ(verify(pub, idHash.first, msg, sig), 0);
        EXPECT_EQ(verify(pub, idHash.first, Bytes(msg.begin(), msg.end() - 1), sig), 3116);
        EXPECT_EQ(verify(pub, idHash.first, msg, Bytes(sig.begin(), sig.end() - 1)), 3115);
    }
    Bytes sig;
    EXPECT_EQ(sign(Bytes{0x04, 0x01, 0x05}, 171403, Bytes(3, 0), &sig), 1105);
}

TEST(QrelEcdh, SharedSecretsAgree) {
    for (int32_t id : {qrel::ALG_ECDH_SECT163K1, qrel::ALG_ECDH_SECP160R1, qrel::ALG_ECDH_C2PNB163V1}) {
        SCOPED_TRACE(id);
        Bytes pubA(4096), privA(4096), pubB(4096), privB(4096);
        int32_t a1 = 4096, a2 = 4096, b1 = 4096, b2 = 4096;
        ASSERT_EQ(QREL_GenerateKeyPair(pubA.data(), &a1, privA.data(), &a2, id, nullptr, 0), 0);
        ASSERT_EQ(QREL_GenerateKeyPair(pubB.data(), &b1, privB.data(), &b2, id, nullptr, 0), 0);
        Bytes s1(64), s2(64);
        int32_t n1 = 64, n2 = 64;
        ASSERT_EQ(QREL_GenerateSharedKey(privA.data(), a2, id, s1.data(), &n1, pubB.data(), b1), 0);
        ASSERT_EQ(QREL_GenerateSharedKey(privB.data(), b2, id, s2.data(), &n2, pubA.data(), a1), 0);
        EXPECT_EQ(n1, id == qrel::ALG_ECDH_SECP160R1 ? 20 : 21);  // leading zero bytes kept
        EXPECT_EQ(toHex(s1.data(), (size_t)n1), toHex(s2.data(), (size_t)n2));
        int32_t tiny = 3;
        EXPECT_EQ(QREL_GenerateSharedKey(privA.data(), a2, id, s1.data(), &tiny, pubB.data(), b1), 103);
        tiny = 2;
        EXPECT_EQ(QREL_GenerateSharedKey(privA.data(), a2, id, s1.data(), &tiny, pubB.data(), b1), 103);
        n1 = 64;
        EXPECT_EQ(QREL_GenerateSharedKey(privA.data(), a2, id, s1.data(), &n1, nullptr, b1), 106);
        EXPECT_EQ(QREL_GenerateSharedKey(privA.data(), a2, id, s1.data(), &n1, pubB.data(), 3), 113);
        EXPECT_EQ(QREL_GenerateSharedKey(privA.data(), a2, qrel::ALG_ECDSA_SECT163K1, s1.data(), &n1, pubB.data(), b1),
                  105);
    }
}

// ---- signature values: DER only ----

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Element i (0 or 1) of a DER SEQUENCE of two short elements: its content.
Bytes sigElement(const Bytes& der, int i) {
    size_t p = der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2;
    for (int k = 0;; ++k) {
        const size_t len = der[p + 1];
        if (k == i) return Bytes(der.begin() + (long)p + 2, der.begin() + (long)(p + 2 + len));
        p += 2 + len;
    }
}

// Staged verification of one signature value: the code Final records.
uint32_t stagedVerify(const Bytes& key, int32_t id, const Bytes& msg, const Bytes& sig) {
    QREL_CTX* ctx = QREL_CTX_New();
    Bytes k = key;
    uint32_t code = 999;
    if (QREL_VerifyDataInit(ctx, k.data(), (int32_t)k.size(), id) == 0 &&
        QREL_VerifyDataUpdate(ctx, msg.data(), (int32_t)msg.size()) == 0) {
        static const uint8_t none = 0;
        code = QREL_VerifyDataFinal(ctx, k.data(), sig.empty() ? &none : sig.data(), (int32_t)sig.size()) == 0
                   ? 0
                   : ctx->errorCode;
    }
    QREL_CTX_Free(ctx);
    return code;
}

// secp224r1 signatures: every non-DER encoding of a good signature is
// refused as malformed (3115), one-shot and staged, and openssl refuses it
// too; values out of 1 .. n - 1 in DER form fail verification (3116).
TEST(QrelEcdsa, SignatureValueOnlyInDerForm) {
    const int32_t id = qrel::ALG_ECDSA_SECP224R1;
    Bytes pub(4096), priv(4096);
    int32_t pl = 4096, vl = 4096;
    ASSERT_EQ(QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, id, nullptr, 0), 0);
    pub.resize((size_t)pl);
    priv.resize((size_t)vl);
    const Bytes msg = qxtest::testBytes(100, 21);
    Bytes sig;
    ASSERT_EQ(sign(priv, id, msg, &sig), 0);
    ASSERT_EQ(verify(pub, id, msg, sig), 0);
    const Bytes r = sigElement(sig, 0), s = sigElement(sig, 1);
    ASSERT_EQ(toHex(qxtest::ecdsaSignatureDer(r, s)), toHex(sig));

    // openssl reads the same key as a SubjectPublicKeyInfo.
    qxtest::TempDir dir;
    const Bytes spki = qxtest::derElement(
        0x30, cat(qxtest::derElement(0x30, fromHex("06072a8648ce3d020106052b81040021")), pub));
    qxtest::writeFile(dir.file("pub.der"), spki);
    Bytes digest(32);
    E_SHA256(digest.data(), msg.data(), (uint32_t)msg.size());
    qxtest::writeFile(dir.file("d.bin"), digest);
    auto referee = [&](const Bytes& candidate) {
        qxtest::writeFile(dir.file("s.bin"), candidate);
        std::string out;
        return qxtest::openssl("pkeyutl -verify -pubin -keyform DER -inkey " + qxtest::shq(dir.file("pub.der")) +
                                   " -in " + qxtest::shq(dir.file("d.bin")) + " -sigfile " +
                                   qxtest::shq(dir.file("s.bin")),
                               &out);
    };
    ASSERT_EQ(referee(sig), 0);
    EXPECT_EQ(stagedVerify(pub, id, msg, sig), 0u);

    for (const auto& f : qxtest::ecdsaSignatureVariants(r, s)) {
        SCOPED_TRACE(f.name);
        EXPECT_NE(referee(f.der), 0);
        EXPECT_EQ(verify(pub, id, msg, f.der), 3115);
        EXPECT_EQ(stagedVerify(pub, id, msg, f.der), (uint32_t)QREL_INVALID_SIGNATURE);
    }
    const Bytes n = fromHex("ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d");
    auto plus = [](const Bytes& a, const Bytes& b) {
        Bytes out(a.size() + 1, 0);
        unsigned carry = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const unsigned v = a[a.size() - 1 - i] + b[b.size() - 1 - i] + carry;
            out[out.size() - 1 - i] = (uint8_t)v;
            carry = v >> 8;
        }
        out[0] = (uint8_t)carry;
        return out;
    };
    const Bytes zero = {0x00};
    Bytes r28 = r;
    while (r28.size() > n.size()) r28.erase(r28.begin());
    r28.insert(r28.begin(), n.size() - r28.size(), 0);
    Bytes s28 = s;
    while (s28.size() > n.size()) s28.erase(s28.begin());
    s28.insert(s28.begin(), n.size() - s28.size(), 0);
    const struct {
        const char* name;
        Bytes der;
    } range[] = {{"RZero", qxtest::ecdsaSignatureDer(zero, s)},
                 {"SZero", qxtest::ecdsaSignatureDer(r, zero)},
                 {"RIsN", qxtest::ecdsaSignatureDer(n, s)},
                 {"SIsN", qxtest::ecdsaSignatureDer(r, n)},
                 {"RPlusN", qxtest::ecdsaSignatureDer(plus(r28, n), s)},
                 {"SPlusN", qxtest::ecdsaSignatureDer(r, plus(s28, n))}};
    for (const auto& c : range) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(referee(c.der), 0);
        EXPECT_EQ(verify(pub, id, msg, c.der), 3116);
        EXPECT_EQ(stagedVerify(pub, id, msg, c.der), (uint32_t)QREL_VERIFY_FAIL);
    }
}

// KCDSA: the same, and R must take exactly the digest's length in octets.
TEST(QrelKcdsa, SignatureValueOnlyInDerForm) {
    const auto all = qxtest::loadVectors("kcdsa.txt");
    const auto small = qxtest::selectVectors(all, {{"p_bits", "1024"}});
    ASSERT_FALSE(small.empty());
    const KeyDer key = kcdsaKey(small[0]);
    const Bytes msg = qxtest::testBytes(64, 22);
    for (int32_t id : {qrel::ALG_KCDSA_SHA1_1024, qrel::ALG_KCDSA_SHA256_1024, qrel::ALG_KCDSA_HAS160_1024}) {
        SCOPED_TRACE(id);
        Bytes sig;
        ASSERT_EQ(sign(key.priv, id, msg, &sig), 0);
        ASSERT_EQ(verify(key.pub, id, msg, sig), 0);
        const Bytes bits = sigElement(sig, 0), s = sigElement(sig, 1);
        const Bytes r(bits.begin() + 1, bits.end());
        ASSERT_EQ(toHex(qxtest::kcdsaSignatureDer(r, s)), toHex(sig));
        for (const auto& f : qxtest::kcdsaSignatureVariants(r, s)) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(verify(key.pub, id, msg, f.der), 3115);
            EXPECT_EQ(stagedVerify(key.pub, id, msg, f.der), (uint32_t)QREL_INVALID_SIGNATURE);
        }
        // R with one more or one fewer octet than the digest, the value kept
        // where it can be: a DER BIT STRING, but not R's form.
        Bytes longer = r;
        longer.insert(longer.begin(), 0x00);
        EXPECT_EQ(verify(key.pub, id, msg, qxtest::kcdsaSignatureDer(longer, s)), 3115);
        EXPECT_EQ(verify(key.pub, id, msg, qxtest::kcdsaSignatureDer(Bytes(r.begin() + 1, r.end()), s)), 3115);
        // S out of 1 .. q - 1 in DER form.
        EXPECT_EQ(verify(key.pub, id, msg, qxtest::kcdsaSignatureDer(r, {0x00})), 3116);
        EXPECT_EQ(verify(key.pub, id, msg, qxtest::kcdsaSignatureDer(r, small[0].bytes("q"))), 3116);
    }
}

}  // namespace
