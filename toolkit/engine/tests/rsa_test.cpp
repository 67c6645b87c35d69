// RSA: the published PKCS#1 vectors (signatures, PSS, OAEP and v1.5
// encryption, reproduced byte for byte with their fixed random inputs),
// openssl as a peer in both directions, generated keys checked by openssl,
// and the safe forms: blinded and checked private operations, one failure
// code for every padding fault.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ASN1_RSA.h"
#include "KernelLevels.h"
#include "RAND.h"
#include "RSA.h"
#include "RsaDigestInfo.h"
#include "RsaTestKey.h"
#include "SHA1.h"
#include "TestUtil.h"
#include "VectorFile.h"

using qxtest::digestInfo;
using qxtest::digestOf;
using qxtest::fromHex;
using qxtest::toHex;
typedef std::vector<uint8_t> Bytes;

namespace {

ENUM enumOf(const Bytes& b) { return qxtest::rsaEnumOf(b); }

// The fixed length keeps leading zero octets, which matter because RSA blocks and signatures are
// compared at full modulus width.
Bytes bytesOf(const ENUM& v, int32_t len) {
    Bytes out((size_t)len);
    ENUMToU82(out.data(), &v, len);
    return out;
}

// The file is parsed on first use and then shared by all tests. The static keeps the returned
// reference valid until the program ends.
const std::vector<qxtest::VectorRecord>& rsaVectors() {
    static const std::vector<qxtest::VectorRecord> all = qxtest::loadVectors("rsa.txt");
    return all;
}

// The key comes back by value, so a test can damage its fields without touching the shared
// records.
RSAKEY vectorKey(const std::string& id) { return qxtest::rsaKeyById(rsaVectors(), id); }

// Rounds up to whole octets: 1024 bits give 1031 / 8 = 128, and 1025 bits give 1032 / 8 = 129.
int32_t modLen(const RSAKEY& key) { return (ENUM_GetFilledBitNum(&key.n) + 7) / 8; }

// Every name other than SHA-256 maps to 1, the SHA-1 selector, so a new hash in the vector file
// needs its own branch here.
int hashSelector(const std::string& hash) { return hash == "SHA-256" ? 2 : 1; }

// Test source of padding octets: hands out a fixed byte string.
struct FixedRandom {
    Bytes data;
    size_t pos = 0;
    // Returns 1 after copying len octets and 0 when fewer remain, in which case nothing is copied
    // and pos stays. With a 20-octet salt, a request for 20 succeeds and any further octet is
    // refused.
    static int source(uint8_t* out, int32_t len, void* arg) {
        FixedRandom* self = static_cast<FixedRandom*>(arg);
        if (self->pos + (size_t)len > self->data.size()) return 0;
        memcpy(out, self->data.data() + self->pos, (size_t)len);
        self->pos += (size_t)len;
        return 1;
    }
};

// Installs the fixed octets for one scope. The destructor sets the source back to none, not to an
// earlier one, so these scopes must not be nested.
struct FixedRandomScope {
    explicit FixedRandomScope(const Bytes& b) {
        // The hook receives the address of the member fr, so this object must stay in place and
        // alive while the engine may draw padding.
        fr.data = b;
        E_RSA_SetTestRandom(&FixedRandom::source, &fr);
    }
    ~FixedRandomScope() { E_RSA_SetTestRandom(nullptr, nullptr); }
    FixedRandom fr;
};

// ---------------------------------------------------------------- vectors

// The vectors run on every kernel level of the big-number engine (the
// private operations on each exponentiation kernel the processor has).
class RsaVectors : public ::testing::TestWithParam<int> {
protected:
    // The level is a process-wide setting. TearDown puts it back to 0 so that tests outside this
    // suite do not inherit it.
    void SetUp() override { EN_SetPortableOnly(GetParam()); }
    void TearDown() override { EN_SetPortableOnly(0); }
};

INSTANTIATE_TEST_SUITE_P(AllKernels, RsaVectors, ::testing::ValuesIn(qxtest::kernelLevels()),
                         qxtest::kernelLevelName);

TEST_P(RsaVectors, Pkcs1v15Signatures) {
    int count = 0;
    for (const auto& r : qxtest::selectVectors(rsaVectors(), {{"scheme", "PKCS1-v1_5-SIGN"}})) {
        RSAKEY key = vectorKey(r.str("key_id"));
        // The engine signs the DigestInfo it is given and does not hash, so the message is hashed
        // and wrapped here first.
        Bytes di = digestInfo(r.str("hash"), digestOf(r.str("hash"), r.bytes("message")));
        Bytes sig = r.bytes("signature");
        Bytes out((size_t)modLen(key));
        int32_t outLen = 0;
        ASSERT_EQ(E_RSA_Sign(&key, out.data(), &outLen, di.data(), (int32_t)di.size()), 1) << r.str("id");
        EXPECT_EQ(outLen, modLen(key));
        // PKCS#1 v1.5 signing is deterministic, so the published signature must come out octet for
        // octet.
        EXPECT_EQ(toHex(out), toHex(sig)) << r.str("id");
        EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), (int32_t)sig.size()), 1);
        Bytes bad = sig;
        // One flipped bit in the middle of the signature changes the whole recovered block, which
        // must give -1.
        bad[bad.size() / 2] ^= 0x01;
        EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), bad.data(), (int32_t)bad.size()), -1);
        ++count;
    }
    // Without this count, a filter that selects no records would let the loop pass without testing
    // anything.
    EXPECT_EQ(count, 9);
}

TEST_P(RsaVectors, PssWithFixedSalt) {
    int count = 0;
    for (const auto& r : qxtest::selectVectors(rsaVectors(), {{"scheme", "RSASSA-PSS"}})) {
        RSAKEY key = vectorKey(r.str("key_id"));
        const int hs = hashSelector(r.str("hash"));
        Bytes digest = digestOf(r.str("hash"), r.bytes("message"));
        Bytes salt = r.bytes("salt");
        Bytes sig = r.bytes("signature");
        const int32_t sLen = (int32_t)r.num("salt_len");
        // The fixed source hands out exactly salt.size() octets, so a record whose length field
        // disagreed would make signing fail for a misleading reason.
        ASSERT_EQ((int32_t)salt.size(), sLen);
        // The published signature is verified before anything is signed, which keeps a
        // verification error apart from a signing error.
        EXPECT_EQ(E_RSA_PSS_Verify(&key, hs, digest.data(), (int32_t)digest.size(), sig.data(),
                                   (int32_t)sig.size(), sLen),
                  1)
            << r.str("id");
        {
            // The braces end the scope right after signing, so the fixed source is gone before the
            // next check.
            FixedRandomScope fixed(salt);
            Bytes out((size_t)modLen(key));
            int32_t outLen = 0;
            ASSERT_EQ(E_RSA_PSS_Sign(&key, hs, out.data(), &outLen, digest.data(), (int32_t)digest.size(), sLen), 1)
                << r.str("id");
            EXPECT_EQ(toHex(out), toHex(sig)) << r.str("id");
        }
        Bytes bad = digest;
        bad[3] ^= 0x40;
        // A well-sized signature over another digest gives -5. The code -1 is seen where the sizes
        // themselves are impossible, as in PssSizes.
        EXPECT_EQ(E_RSA_PSS_Verify(&key, hs, bad.data(), (int32_t)bad.size(), sig.data(), (int32_t)sig.size(), sLen),
                  -5);
        ++count;
    }
    EXPECT_EQ(count, 65);
}

TEST_P(RsaVectors, OaepWithFixedSeed) {
    int count = 0;
    for (const auto& r : qxtest::selectVectors(rsaVectors(), {{"scheme", "RSAES-OAEP"}})) {
        RSAKEY key = vectorKey(r.str("key_id"));
        const int hs = hashSelector(r.str("hash"));
        Bytes msg = r.bytes("message"), ct = r.bytes("ciphertext"), label = r.bytes("label");
        const int32_t k = modLen(key);
        Bytes out((size_t)k);
        // Decryption of the published ciphertext comes first. The same buffer is reused for
        // encryption once the message has been compared.
        int32_t n = E_RSA_OAEP_Decrypt(&key, hs, out.data(), ct.data(), (int32_t)ct.size(), label.data(),
                                       (int32_t)label.size());
        ASSERT_EQ(n, (int32_t)msg.size()) << r.str("id");
        EXPECT_EQ(toHex(out.data(), msg.size()), toHex(msg));
        // OAEP encryption is randomised by its seed, so only the recorded seed can reproduce the
        // recorded ciphertext. The scope lasts until the end of this iteration.
        FixedRandomScope fixed(r.bytes("seed"));
        ASSERT_EQ(E_RSA_OAEP_Encrypt(&key, hs, out.data(), msg.data(), (int32_t)msg.size(), label.data(),
                                     (int32_t)label.size()),
                  k);
        EXPECT_EQ(toHex(out), toHex(ct)) << r.str("id");
        ++count;
    }
    EXPECT_EQ(count, 60);
}

TEST_P(RsaVectors, Pkcs1v15EncryptionWithFixedPadding) {
    int count = 0;
    for (const auto& r : qxtest::selectVectors(rsaVectors(), {{"scheme", "PKCS1-v1_5-ENC"}})) {
        RSAKEY key = vectorKey(r.str("key_id"));
        Bytes msg = r.bytes("message"), ct = r.bytes("ciphertext");
        const int32_t k = modLen(key);
        Bytes out((size_t)k);
        ASSERT_EQ(E_RSA_Private_Decrypt(&key, out.data(), ct.data(), (int32_t)ct.size()), (int32_t)msg.size());
        EXPECT_EQ(toHex(out.data(), msg.size()), toHex(msg));
        // The recorded ps octets replace the random non-zero padding, which makes the ciphertext
        // reproducible.
        FixedRandomScope fixed(r.bytes("ps"));
        ASSERT_EQ(E_RSA_Public_Encrypt(&key, out.data(), msg.data(), (int32_t)msg.size()), k);
        EXPECT_EQ(toHex(out), toHex(ct)) << r.str("id");
        ++count;
    }
    EXPECT_EQ(count, 4);
}

// ---------------------------------------------------------------- sizes and forms

TEST(RsaForms, MessageLengthLimits) {
    RSAKEY key = vectorKey("rsa-key-001");
    ASSERT_EQ(modLen(key), 128);
    Bytes msg(200, 0x5A), out(128), back(128);
    // A v1.5 block spends 11 octets on 00, the type, eight padding octets and the separator, so
    // 128 - 11 = 117 is the longest message and 118 must fail.
    EXPECT_EQ(E_RSA_Public_Encrypt(&key, out.data(), msg.data(), 117), 128);
    EXPECT_EQ(E_RSA_Private_Decrypt(&key, back.data(), out.data(), 128), 117);
    EXPECT_EQ(E_RSA_Public_Encrypt(&key, out.data(), msg.data(), 118), -1);
    // The private-key direction has the same 11 octets of overhead and therefore the same limit of
    // 117.
    EXPECT_EQ(E_RSA_Private_Encrypt(&key, out.data(), msg.data(), 117), 128);
    EXPECT_EQ(E_RSA_Public_Decrypt(&key, back.data(), out.data(), 128), 117);
    EXPECT_EQ(E_RSA_Private_Encrypt(&key, out.data(), msg.data(), 118), -1);
    EXPECT_EQ(E_RSA_Public_Encrypt(&key, out.data(), msg.data(), 0), 128);
    // An empty message is valid and returns 0, so callers must test for a negative result and not
    // for zero.
    EXPECT_EQ(E_RSA_Private_Decrypt(&key, back.data(), out.data(), 128), 0);

    // OAEP with SHA-1 needs two 20-octet hashes and two more octets: 128 - 40 - 2 = 86, so 87 is
    // refused.
    EXPECT_EQ(E_RSA_OAEP_Encrypt(&key, 1, out.data(), msg.data(), 86, nullptr, 0), 128);
    EXPECT_EQ(E_RSA_OAEP_Decrypt(&key, 1, back.data(), out.data(), 128, nullptr, 0), 86);
    EXPECT_EQ(E_RSA_OAEP_Encrypt(&key, 1, out.data(), msg.data(), 87, nullptr, 0), -1);
    // Wrong input lengths.
    EXPECT_EQ(E_RSA_OAEP_Decrypt(&key, 1, back.data(), out.data(), 127, nullptr, 0), -1);
    EXPECT_EQ(E_RSA_Private_Decrypt(&key, back.data(), out.data(), 127), -1);

    RSAKEY big = vectorKey("rsa-key-041");
    // The SHA-256 limit is 256 - 64 - 2 = 190, which holds only for a 2048-bit key. With another
    // size this part is skipped.
    if (ENUM_GetFilledBitNum(&big.n) == 2048) {
        Bytes o(256), b(256);
        EXPECT_EQ(E_RSA_OAEP_Encrypt(&big, 2, o.data(), msg.data(), 190, nullptr, 0), 256);
        EXPECT_EQ(E_RSA_OAEP_Decrypt(&big, 2, b.data(), o.data(), 256, nullptr, 0), 190);
        EXPECT_EQ(E_RSA_OAEP_Encrypt(&big, 2, o.data(), msg.data(), 191, nullptr, 0), -1);
    }
}

TEST(RsaForms, VerifyAcceptsDigestInfoOrBareDigest) {
    RSAKEY key = vectorKey("rsa-key-001");
    Bytes digest = digestOf("SHA-1", fromHex("616263"));
    Bytes di = digestInfo("SHA-1", digest);
    Bytes sig(128);
    int32_t len = 0;
    ASSERT_EQ(E_RSA_Sign(&key, sig.data(), &len, di.data(), (int32_t)di.size()), 1);
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), 128), 1);
    // Here the signature carries the bare 20-octet digest while the verifier is still given the
    // full DigestInfo.
    ASSERT_EQ(E_RSA_Sign(&key, sig.data(), &len, digest.data(), (int32_t)digest.size()), 1);
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), 128), 1);
    Bytes longer = di;
    // The extra zero octet can be signed, but the recovered payload must match in full. Accepting
    // a matching prefix would let this signature through.
    longer.push_back(0x00);
    ASSERT_EQ(E_RSA_Sign(&key, sig.data(), &len, longer.data(), (int32_t)longer.size()), 1);
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), 128), -1);
    // Wrong signature length, a value not below n.
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), 127), -1);
    // 128 octets of FF exceed every 1024-bit modulus, so this value must be refused before any
    // payload is looked at.
    Bytes ff(128, 0xFF);
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), ff.data(), 128), -1);
    // A failed signature reports a negative length.
    len = 5;
    // 118 octets are one more than fits. len starts at 5, so a negative value afterwards shows
    // that the failing call wrote it.
    EXPECT_EQ(E_RSA_Sign(&key, sig.data(), &len, ff.data(), 118), -1);
    EXPECT_LT(len, 0);
}

TEST(RsaForms, PssSizes) {
    RSAKEY key = vectorKey("rsa-key-001");
    Bytes digest = digestOf("SHA-1", fromHex("00"));
    Bytes sig(128);
    int32_t len = 0;
    ASSERT_EQ(E_RSA_PSS_Sign(&key, 1, sig.data(), &len, digest.data(), 20, 20), 1);
    EXPECT_EQ(len, 128);
    EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, digest.data(), 20, sig.data(), 128, 20), 1);
    // Each digest octet is changed in turn, so a comparison that skipped part of the hash would be
    // caught.
    for (int i = 0; i < 20; ++i) {
        Bytes bad = digest;
        bad[(size_t)i] ^= 0x80;
        EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, bad.data(), 20, sig.data(), 128, 20), -5);
    }
    // The salt length is part of what is verified.
    EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, digest.data(), 20, sig.data(), 128, 19), -5);
    // emLen 128 < hLen + sLen + 2 for sLen 107.
    EXPECT_EQ(E_RSA_PSS_Sign(&key, 1, sig.data(), &len, digest.data(), 20, 107), -1);
    // The largest salt that fits is 106, as 20 + 106 + 2 = 128. With 107 the sum is 129, which
    // both signing and verifying reject as a size error.
    EXPECT_EQ(E_RSA_PSS_Sign(&key, 1, sig.data(), &len, digest.data(), 20, 106), 1);
    EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, digest.data(), 20, sig.data(), 128, 106), 1);
    EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, digest.data(), 20, sig.data(), 128, 107), -1);
    // No salt.
    ASSERT_EQ(E_RSA_PSS_Sign(&key, 1, sig.data(), &len, digest.data(), 20, 0), 1);
    EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, digest.data(), 20, sig.data(), 128, 0), 1);
}

// ---------------------------------------------------------------- safe forms

// The ciphertext whose private operation yields exactly the block em.
Bytes encryptRaw(RSAKEY& key, const Bytes& em) {
    // em is taken as an integer and raised to e without padding, so it must be below n. The small
    // leading octets used by the tests keep it there.
    ENUM m = enumOf(em), c;
    EXPECT_EQ(EN_ExpMod(&c, &m, &key.e, &key.n), 1);
    return bytesOf(c, modLen(key));
}

// A k-octet block b0 b1, padLen octets 0x33, 00, then 0x33 to the end.
Bytes v15Block(int32_t k, size_t padLen, uint8_t b0, uint8_t b1) {
    // The 0x33 fill is non-zero, so the only zero after the two head octets is the separator at
    // index 2 + padLen. With padLen 8 it sits at 10 and the message starts at 11.
    Bytes em((size_t)k, 0x33);
    em[0] = b0;
    em[1] = b1;
    em[2 + padLen] = 0x00;
    return em;
}

TEST(RsaSafety, EveryV15PaddingFaultFailsAlike) {
    RSAKEY key = vectorKey("rsa-key-001");
    const int32_t k = 128;
    auto block = [&](size_t padLen, uint8_t b0, uint8_t b1) { return v15Block(k, padLen, b0, b1); };
    // Eight padding octets are the permitted minimum, so this block carries the longest message, k
    // - 11 = 117 octets.
    Bytes good = block(8, 0x00, 0x02);
    Bytes out((size_t)k, 0xEE);
    Bytes ct = encryptRaw(key, good);
    EXPECT_EQ(E_RSA_Private_Decrypt(&key, out.data(), ct.data(), k), k - 11);
    EXPECT_EQ(toHex(out.data(), (size_t)(k - 11)), toHex(Bytes(good.begin() + 11, good.end())));

    std::vector<Bytes> faults = {
        block(8, 0x01, 0x02),  // leading octet not zero
        block(8, 0x00, 0x01),  // block type 1
        block(7, 0x00, 0x02),  // seven padding octets
        block(0, 0x00, 0x02),  // no padding
    };
    // This block has no zero after the type octet, so no end of padding can be found.
    Bytes noZero((size_t)k, 0x44);
    noZero[0] = 0;
    noZero[1] = 2;
    faults.push_back(noZero);
    Bytes zeroEarly = block(20, 0x00, 0x02);
    // The first zero now stands at index 5, which leaves three padding octets although a later
    // separator would allow twenty.
    zeroEarly[5] = 0x00;
    faults.push_back(zeroEarly);
    for (const Bytes& em : faults) {
        Bytes c = encryptRaw(key, em);
        // The 0xEE fill makes partial output visible: a failing call must not leave any decrypted
        // octet behind.
        Bytes o((size_t)k, 0xEE);
        // Every fault shares the code -1, so a caller cannot learn from the result which padding
        // rule was broken.
        EXPECT_EQ(E_RSA_Private_Decrypt(&key, o.data(), c.data(), k), -1) << toHex(em.data(), 12);
        EXPECT_EQ(o, Bytes((size_t)k, 0xEE)) << "output written on failure";
    }
}

// With implicit rejection every one of those blocks decrypts: to a message
// fixed by key and ciphertext (the same on a second call), of at most k - 11
// octets, different for different ciphertexts; a well-formed block gives its
// message, and only faults seen without the key fail.
TEST(RsaSafety, ImplicitRejectionAnswersEveryBlock) {
    RSAKEY key = vectorKey("rsa-key-001");
    const int32_t k = 128;
    auto block = [&](size_t padLen, uint8_t b0, uint8_t b1) { return v15Block(k, padLen, b0, b1); };
    Bytes good = block(8, 0x00, 0x02);
    Bytes ct = encryptRaw(key, good);
    Bytes out((size_t)k, 0xEE);
    ASSERT_EQ(E_RSA_Private_Decrypt_Implicit(&key, out.data(), ct.data(), k), k - 11);
    EXPECT_EQ(toHex(out.data(), (size_t)(k - 11)), toHex(Bytes(good.begin() + 11, good.end())));
    // padLen 125 puts the separator at index 127, the last octet, so the message is empty and the
    // result is 0.
    Bytes empty = block((size_t)k - 3, 0x00, 0x02);
    ct = encryptRaw(key, empty);
    EXPECT_EQ(E_RSA_Private_Decrypt_Implicit(&key, out.data(), ct.data(), k), 0);

    const std::vector<Bytes> faults = {block(8, 0x01, 0x02), block(8, 0x00, 0x01), block(7, 0x00, 0x02),
                                       block(0, 0x00, 0x02)};
    std::vector<Bytes> answers;
    for (const Bytes& em : faults) {
        Bytes c = encryptRaw(key, em);
        // The two buffers start with different fills. Octets that a call counted but did not write
        // would therefore differ.
        Bytes o1((size_t)k, 0xEE), o2((size_t)k, 0x11);
        const int32_t n1 = E_RSA_Private_Decrypt_Implicit(&key, o1.data(), c.data(), k);
        const int32_t n2 = E_RSA_Private_Decrypt_Implicit(&key, o2.data(), c.data(), k);
        // A negative result would tell the caller that the padding was bad, which is what this
        // form is meant to hide.
        ASSERT_GE(n1, 0) << toHex(em.data(), 12);
        EXPECT_LE(n1, k - 11);
        ASSERT_EQ(n1, n2);
        EXPECT_EQ(toHex(o1.data(), (size_t)n1), toHex(o2.data(), (size_t)n2));
        answers.push_back(Bytes(o1.begin(), o1.begin() + n1));
    }
    // The four ciphertexts differ, so a constant substitute message would be caught by comparing
    // the later answers with the first.
    for (size_t i = 1; i < answers.size(); ++i) EXPECT_NE(answers[i], answers[0]);
    // Wrong length, a value not below n, no key.
    EXPECT_EQ(E_RSA_Private_Decrypt_Implicit(&key, out.data(), ct.data(), k - 1), -1);
    // A ciphertext of all FF is not below n. Anyone who knows the public key can see that, so an
    // open failure gives nothing away.
    Bytes ff((size_t)k, 0xFF);
    EXPECT_EQ(E_RSA_Private_Decrypt_Implicit(&key, out.data(), ff.data(), k), -1);
    EXPECT_EQ(E_RSA_Private_Decrypt_Implicit(nullptr, out.data(), ct.data(), k), -1);
}

// The mask is SHA-1 of the seed followed by a counter, repeated and then cut to len. For 107
// octets it takes six digests, 120 octets, and drops 13.
void mgf1(Bytes& out, const Bytes& seed, size_t len) {
    out.clear();
    for (uint32_t c = 0; out.size() < len; ++c) {
        // The seed is copied afresh each round so that only the current counter follows it.
        Bytes in = seed;
        // The counter is appended as four octets, highest first: 1 becomes 00 00 00 01.
        for (int s = 24; s >= 0; s -= 8) in.push_back((uint8_t)(c >> s));
        uint8_t d[20];
        E_SHA1(d, in.data(), (uint32_t)in.size());
        out.insert(out.end(), d, d + 20);
    }
    out.resize(len);
}

// An OAEP block (SHA-1, empty label) with the given DB, seed and leading octet.
Bytes oaepBlock(const Bytes& db, uint8_t y) {
    Bytes seed(20, 0x61), mask;
    // DB is masked first, from the seed, and then the seed is masked from the masked DB. Decoding
    // undoes these steps in reverse, so the order must stay.
    Bytes mdb = db;
    mgf1(mask, seed, db.size());
    for (size_t i = 0; i < db.size(); ++i) mdb[i] ^= mask[i];
    mgf1(mask, mdb, 20);
    // The block is the leading octet, 20 masked seed octets and the masked DB: 1 + 20 + 107 = 128
    // octets for the test key. A well-formed block has y equal to 0.
    Bytes em = {y};
    for (size_t i = 0; i < 20; ++i) em.push_back(seed[i] ^ mask[i]);
    em.insert(em.end(), mdb.begin(), mdb.end());
    return em;
}

TEST(RsaSafety, EveryOaepDecodingFaultFailsAlike) {
    RSAKEY key = vectorKey("rsa-key-001");
    const int32_t k = 128, dbLen = k - 21;
    uint8_t lHash[20];
    // The label is empty, so DB must begin with the hash of zero octets.
    E_SHA1(lHash, nullptr, 0);
    // Builds the hash, zeros, 0x01 and a message of 0x77. With msgLen 10 the zeros end at index
    // 95, 0x01 is at 96 and the message fills 97 to 106.
    auto db = [&](size_t msgLen) {
        Bytes d(lHash, lHash + 20);
        d.resize((size_t)dbLen - msgLen - 1, 0);
        d.push_back(0x01);
        d.resize((size_t)dbLen, 0x77);
        return d;
    };
    Bytes out((size_t)k);
    Bytes ct = encryptRaw(key, oaepBlock(db(10), 0x00));
    ASSERT_EQ(E_RSA_OAEP_Decrypt(&key, 1, out.data(), ct.data(), k, nullptr, 0), 10);
    // Ten octets of 0x77 print as twenty characters 7 in hex.
    EXPECT_EQ(toHex(out.data(), 10), std::string(20, '7'));

    std::vector<Bytes> faults;
    faults.push_back(oaepBlock(db(10), 0x01));  // leading octet not zero
    Bytes wrongHash = db(10);
    // Index 7 lies within the first 20 octets, so only the label hash is wrong and the rest of DB
    // stays well formed.
    wrongHash[7] ^= 1;
    faults.push_back(oaepBlock(wrongHash, 0x00));
    Bytes noOne = db(10);
    // 107 - 11 = 96 is where the 0x01 stood. With it zeroed, the first non-zero octet after the
    // hash is 0x77, which is no separator.
    noOne[(size_t)dbLen - 11] = 0x00;
    faults.push_back(oaepBlock(noOne, 0x00));
    Bytes junk = db(10);
    junk[25] = 0x02;  // non-zero octet before the 0x01
    faults.push_back(oaepBlock(junk, 0x00));
    for (const Bytes& em : faults) {
        Bytes c = encryptRaw(key, em);
        Bytes o((size_t)k, 0xEE);
        // All four faults share -3 and leave the output untouched, so neither the code nor the
        // buffer tells them apart.
        EXPECT_EQ(E_RSA_OAEP_Decrypt(&key, 1, o.data(), c.data(), k, nullptr, 0), -3);
        EXPECT_EQ(o, Bytes((size_t)k, 0xEE)) << "output written on failure";
    }
    // A label that differs is a decoding fault like the others.
    Bytes label = {1, 2, 3};
    EXPECT_EQ(E_RSA_OAEP_Decrypt(&key, 1, out.data(), ct.data(), k, label.data(), 3), -3);
}

TEST(RsaSafety, CrtFaultIsNotReleased) {
    RSAKEY key = vectorKey("rsa-key-002");
    Bytes di = digestInfo("SHA-1", digestOf("SHA-1", fromHex("01")));
    Bytes sig(128, 0xAB);
    int32_t len = 0;
    ASSERT_EQ(E_RSA_Sign(&key, sig.data(), &len, di.data(), (int32_t)di.size()), 1);

    // A fault in either half of the CRT (here a damaged exponent) would hand
    // out a value from which n could be factored; it must not leave.
    for (int which = 0; which < 3; ++which) {
        // Working on a copy means that each round damages exactly one CRT value and starts from an
        // intact key.
        RSAKEY bad = key;
        ENUM* f = which == 0 ? &bad.dP : which == 1 ? &bad.dQ : &bad.qInv;
        // One flipped bit in the lowest word is enough to make the recombined result wrong while
        // the key still looks plausible.
        f->word[0] ^= 0x10;
        Bytes out(128, 0xAB);
        len = 0;
        EXPECT_EQ(E_RSA_Sign(&bad, out.data(), &len, di.data(), (int32_t)di.size()), -1);
        EXPECT_LT(len, 0);
        // The fill must survive, because the wrong result may not reach the caller's buffer even
        // when the error code is returned.
        EXPECT_EQ(out, Bytes(128, 0xAB));
        ENUM c = enumOf(fromHex("1234")), m;
        // The raw operation must detect the fault too, since the padded functions build on a
        // private operation.
        EXPECT_EQ(E_RSA_Mod_Exp(&m, &c, &bad), -1);
        Bytes pt(128);
        EXPECT_EQ(E_RSA_Private_Decrypt(&bad, pt.data(), sig.data(), 128), -1);
        int32_t pl = 0;
        Bytes d20(20, 1);
        // PSS signing reports a failed private operation as -2. The size error in PssSizes is -1,
        // so the two can be told apart.
        EXPECT_EQ(E_RSA_PSS_Sign(&bad, 1, out.data(), &pl, d20.data(), 20, 20), -2);
    }
    // Without the CRT, d is used.
    RSAKEY plain = key;
    // A zero qInv makes the engine work without the CRT. The deterministic signature must then
    // equal the one made with it.
    memset(&plain.qInv, 0, sizeof plain.qInv);
    Bytes out(128);
    ASSERT_EQ(E_RSA_Sign(&plain, out.data(), &len, di.data(), (int32_t)di.size()), 1);
    EXPECT_EQ(out, sig);
}

// Every decryption takes exactly k octets: an empty ciphertext, or one an
// octet short or long, gives the one failure code of its function.
TEST(RsaSafety, CiphertextLengthMustBeTheModulusLength) {
    RSAKEY key = vectorKey("rsa-key-002");
    const int32_t k = modLen(key);
    // ct has one octet more than the modulus, so the k + 1 case reads inside the buffer and is
    // refused for its length alone.
    Bytes ct((size_t)k + 1, 0), out((size_t)k, 0xAB);
    const Bytes msg = qxtest::testBytes(16, 6);
    ASSERT_EQ(E_RSA_Public_Encrypt(&key, ct.data(), msg.data(), 16), k);
    ASSERT_EQ(E_RSA_Private_Decrypt(&key, out.data(), ct.data(), k), 16);
    for (int32_t len : {0, k - 1, k + 1}) {
        SCOPED_TRACE(len);
        EXPECT_EQ(E_RSA_Private_Decrypt(&key, out.data(), ct.data(), len), -1);
        EXPECT_EQ(E_RSA_Public_Decrypt(&key, out.data(), ct.data(), len), -1);
        EXPECT_EQ(E_RSA_OAEP_Decrypt(&key, 1, out.data(), ct.data(), len, nullptr, 0), -1);
        EXPECT_EQ(E_RSA_Verify(&key, msg.data(), 16, ct.data(), len), -1);
        // PSS verification reports a wrong signature length as -5, unlike the other functions
        // here. The temporary digest lives until the call has finished.
        EXPECT_EQ(E_RSA_PSS_Verify(&key, 1, Bytes(20, 1).data(), 20, ct.data(), len, 20), -5);
    }
}

// The CRT halves run interleaved on the vector kernel where the processor
// has it: for keys of two primes (moduli of 1024, 2048 and 3072 bits), of a
// prime times a prime squared (halves of different lengths) and of three
// primes, on every kernel level, the private operation gives what the plain
// exponent d gives, and the public exponent takes it back.
TEST(RsaCrt, HalvesAgreeWithPlainExponentOnEveryKernel) {
    struct Made {
        const char* name;
        // A plain function pointer lets the generators share one table, which is why the lambda
        // below captures nothing.
        int (*gen)(RSAKEY*, int32_t, uint32_t);
        int32_t bits;
    };
    // E_RSA_GenerateKey2 takes the number of primes as an extra argument. The lambda fixes it at 3
    // so that it fits the signature in the table.
    auto threePrimes = [](RSAKEY* k, int32_t bits, uint32_t e) { return E_RSA_GenerateKey2(k, bits, e, 3); };
    const Made made[] = {{"two primes 2048", E_RSA_GenerateKey, 2048},
                         {"two primes 3072", E_RSA_GenerateKey, 3072},
                         {"p q^2 2048", E_RSA_GenerateKey_p1q2, 2048},
                         {"three primes 2048", +threePrimes, 2048}};
    std::vector<std::pair<std::string, RSAKEY>> keys;
    keys.emplace_back("vector rsa-key-002", vectorKey("rsa-key-002"));
    for (const Made& m : made) {
        RSAKEY k;
        memset(&k, 0, sizeof k);
        ASSERT_EQ(m.gen(&k, m.bits, 65537), 1) << m.name;
        keys.emplace_back(m.name, k);
    }
    for (auto& nk : keys) {
        RSAKEY& key = nk.second;
        RSAKEY plain = key;
        // With qInv zeroed, plain takes the path through d and serves as the reference for the CRT
        // result.
        memset(&plain.qInv, 0, sizeof plain.qInv);
        const int32_t k = modLen(key);
        for (int round = 0; round < 3; ++round) {
            Bytes in((size_t)k);
            // The random call reports success as 0, unlike the RSA functions, which return 1.
            ASSERT_EQ(E_GetRandBytes(in.data(), k), 0);
            // With the top two bits cleared, the input stays below a modulus that fills its
            // leading octet, as the private operation requires.
            in[0] = round == 0 ? 0x00 : (uint8_t)(in[0] & 0x3F);
            if (round == 0) std::fill(in.begin(), in.end() - 1, 0);  // a small input: 0..255
            ENUM c = enumOf(in), want, got, back;
            // The reference value is computed once, at level 1 with the plain key, and each level
            // must then reproduce it with the CRT key.
            EN_SetPortableOnly(1);
            ASSERT_EQ(E_RSA_Mod_Exp(&want, &c, &plain), 1) << nk.first;
            for (int level : qxtest::kernelLevels()) {
                EN_SetPortableOnly(level);
                ASSERT_EQ(E_RSA_Mod_Exp(&got, &c, &key), 1) << nk.first << " level " << level;
                EXPECT_EQ(EN_IsEqual(&got, &want), 1) << nk.first << " level " << level;
            }
            EN_SetPortableOnly(0);
            // Raising the result to e must give back the input, which would expose an error shared
            // by the CRT and the plain path.
            ASSERT_EQ(EN_ExpMod(&back, &want, &key.e, &key.n), 1);
            EXPECT_EQ(EN_IsEqual(&back, &c), 1) << nk.first;
        }
    }
}

int failingSource(unsigned char*, int32_t) { return -1; }

TEST(RsaSafety, PrivateOperationsDrawBlindingAndFailClosed) {
    RSAKEY key = vectorKey("rsa-key-002");
    Bytes di = digestInfo("SHA-1", digestOf("SHA-1", fromHex("02")));
    Bytes sig(128);
    int32_t len = 0;
    ASSERT_EQ(E_RSA_Sign(&key, sig.data(), &len, di.data(), (int32_t)di.size()), 1);

    // The random source is process-wide. It has to be restored below before the last signature can
    // succeed and other tests can draw random octets.
    E_RAND_SetSystemSource(&failingSource);
    E_RAND_ResetForTest();
    Bytes out(128);
    // A private operation that cannot draw its blinding must fail instead of running without it.
    EXPECT_EQ(E_RSA_Sign(&key, out.data(), &len, di.data(), (int32_t)di.size()), -1);
    ENUM c = enumOf(fromHex("05")), m;
    EXPECT_EQ(E_RSA_Mod_Exp(&m, &c, &key), -1);
    // Public operations need no randomness for verification.
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), 128), 1);
    E_RAND_SetSystemSource(nullptr);
    E_RAND_ResetForTest();
    EXPECT_EQ(E_RSA_Sign(&key, out.data(), &len, di.data(), (int32_t)di.size()), 1);
    // The blinding cancels out of the result, so the signature equals the first one although other
    // random values were used.
    EXPECT_EQ(out, sig);
}

TEST(RsaSafety, UnusableKeysAndArguments) {
    RSAKEY key = vectorKey("rsa-key-001");
    Bytes in(128, 1), out(128);
    RSAKEY even = key;
    // Clearing the lowest bit makes n even, which no product of odd primes can be, so even the
    // public operation refuses the key.
    even.n.word[0] &= ~1u;
    EXPECT_EQ(E_RSA_Public_Encrypt(&even, out.data(), in.data(), 10), -1);
    RSAKEY zeroP = key;
    memset(&zeroP.p, 0, sizeof zeroP.p);
    EXPECT_EQ(E_RSA_Private_Encrypt(&zeroP, out.data(), in.data(), 10), -1);
    RSAKEY badLen = key;
    // This length points past the word array. It must be rejected before any loop trusts it, or
    // words outside the array would be read.
    badLen.q.length = ENUM_MAX_WORDS + 5;
    EXPECT_EQ(E_RSA_Private_Encrypt(&badLen, out.data(), in.data(), 10), -1);
    RSAKEY manyPrimes = key;
    manyPrimes.primes = 9;
    EXPECT_EQ(E_RSA_Private_Encrypt(&manyPrimes, out.data(), in.data(), 10), -1);
    EXPECT_EQ(E_RSA_Public_Encrypt(nullptr, out.data(), in.data(), 10), -1);
    EXPECT_EQ(E_RSA_Public_Encrypt(&key, out.data(), nullptr, 10), -1);
    // The input equals n, the smallest value that is too large, so this checks the exact boundary.
    ENUM big = key.n, r;
    EXPECT_EQ(E_RSA_Mod_Exp(&r, &big, &key), -1);
}

// ---------------------------------------------------------------- openssl peer

struct PeerKey {
    // The directory holds the key files and every message file exchanged with openssl, so it must
    // live as long as the key is used.
    qxtest::TempDir dir;
    RSAKEY key;
    // The helpers return shell-quoted paths for command lines. File reads and writes in this
    // process take the unquoted dir.file path instead.
    std::string pem() const { return qxtest::shq(dir.file("k.pem")); }
    std::string pub() const { return qxtest::shq(dir.file("pub.pem")); }
    std::string f(const std::string& n) const { return qxtest::shq(dir.file(n)); }
};

// openssl generates the key and the engine imports it, so both sides hold the same key. The checks
// are EXPECT because this function returns a value, and a failure therefore shows up again in
// later steps.
PeerKey* makePeer(int bits) {
    PeerKey* p = new PeerKey;
    std::string out;
    EXPECT_EQ(qxtest::openssl("genrsa -out " + p->pem() + " " + std::to_string(bits), &out), 0) << out;
    // The -traditional option writes the PKCS#1 RSAPrivateKey structure, which is what the import
    // below reads, and not the PKCS#8 wrapper.
    EXPECT_EQ(qxtest::openssl("rsa -in " + p->pem() + " -traditional -outform DER -out " + p->f("k.der"), &out), 0);
    EXPECT_EQ(qxtest::openssl("rsa -in " + p->pem() + " -pubout -out " + p->pub(), &out), 0);
    Bytes der = qxtest::readFile(p->dir.file("k.der"));
    memset(&p->key, 0, sizeof p->key);
    EXPECT_EQ(E_ASN1_GetRSAPrivateKey(&p->key, der.data(), (int32_t)der.size()), 1);
    return p;
}

PeerKey& peer2048() {
    // The key is made on first use and never freed, so its generation is paid for once and its
    // directory lasts for the whole run. Tests share the file names in it, so each must write a
    // file before using it.
    static PeerKey* k = makePeer(2048);
    return *k;
}

PeerKey& peer3072() {
    static PeerKey* k = makePeer(3072);
    return *k;
}

// Keys of openssl's making, 2048 and 3072 bits (CRT halves of 16 and 24
// limbs): on every kernel level our signatures are openssl's, byte for byte,
// and we decrypt what openssl encrypts.
TEST(RsaPeer, PrivateOperationsMatchOpensslOnEveryKernel) {
    for (PeerKey* pk : {&peer2048(), &peer3072()}) {
        const int32_t k = modLen(pk->key);
        // k makes the message differ by key size: kernel 256 for the 2048-bit key and kernel 384
        // for the 3072-bit key.
        const std::string msg = "kernel " + std::to_string(k);
        qxtest::writeFile(pk->dir.file("m.bin"), msg);
        std::string out;
        ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + pk->pem() + " -out " + pk->f("s.bin") + " " + pk->f("m.bin"),
                                  &out),
                  0)
            << out;
        ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + pk->pub() + " -pkeyopt rsa_padding_mode:pkcs1" +
                                      " -in " + pk->f("m.bin") + " -out " + pk->f("c.bin"),
                                  &out),
                  0)
            << out;
        // openssl's signature and ciphertext are made once, outside the level loop, so all levels
        // are held to the same octets.
        const Bytes theirs = qxtest::readFile(pk->dir.file("s.bin"));
        const Bytes ct = qxtest::readFile(pk->dir.file("c.bin"));
        const Bytes di = digestInfo("SHA-256", digestOf("SHA-256", Bytes(msg.begin(), msg.end())));
        for (int level : qxtest::kernelLevels()) {
            EN_SetPortableOnly(level);
            Bytes ours((size_t)k), back((size_t)k);
            int32_t len = 0;
            ASSERT_EQ(E_RSA_Sign(&pk->key, ours.data(), &len, di.data(), (int32_t)di.size()), 1) << k << " " << level;
            EXPECT_EQ(toHex(ours), toHex(theirs)) << k << " octets, level " << level;
            ASSERT_EQ(E_RSA_Private_Decrypt(&pk->key, back.data(), ct.data(), (int32_t)ct.size()), (int32_t)msg.size())
                << k << " octets, level " << level;
            EXPECT_EQ(std::string(back.begin(), back.begin() + (long)msg.size()), msg) << k << " octets, level " << level;
        }
        EN_SetPortableOnly(0);
    }
}

TEST(RsaPeer, Pkcs1v15SignatureMatchesOpenssl) {
    PeerKey& pk = peer2048();
    // The second message spans many hash blocks, while the first fits in one.
    for (const std::string& msg : {std::string("abc"), std::string(1000, 'x')}) {
        qxtest::writeFile(pk.dir.file("m.bin"), msg);
        std::string out;
        ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + pk.pem() + " -out " + pk.f("s.bin") + " " + pk.f("m.bin"), &out),
                  0)
            << out;
        Bytes theirs = qxtest::readFile(pk.dir.file("s.bin"));
        Bytes di = digestInfo("SHA-256", digestOf("SHA-256", Bytes(msg.begin(), msg.end())));
        Bytes ours(256);
        int32_t len = 0;
        ASSERT_EQ(E_RSA_Sign(&pk.key, ours.data(), &len, di.data(), (int32_t)di.size()), 1);
        EXPECT_EQ(toHex(ours), toHex(theirs));
        EXPECT_EQ(E_RSA_Verify(&pk.key, di.data(), (int32_t)di.size(), theirs.data(), (int32_t)theirs.size()), 1);
    }
}

TEST(RsaPeer, OaepBothWays) {
    PeerKey& pk = peer2048();
    for (int hs : {1, 2}) {
        const std::string md = hs == 2 ? "sha256" : "sha1";
        // Both the OAEP digest and the MGF1 digest are set, because the engine takes one selector
        // for the two and openssl must agree with it.
        const std::string opts = " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:" + md +
                                 " -pkeyopt rsa_mgf1_md:" + md;
        Bytes msg = qxtest::testBytes(100, 3);
        Bytes ct(256);
        ASSERT_EQ(E_RSA_OAEP_Encrypt(&pk.key, hs, ct.data(), msg.data(), (int32_t)msg.size(), nullptr, 0), 256);
        qxtest::writeFile(pk.dir.file("c.bin"), ct);
        std::string out;
        ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + pk.pem() + opts + " -in " + pk.f("c.bin") + " -out " +
                                      pk.f("p.bin"),
                                  &out),
                  0)
            << out;
        EXPECT_EQ(toHex(qxtest::readFile(pk.dir.file("p.bin"))), toHex(msg));

        // Now the other direction: openssl encrypts with a seed of its own, so only the decrypted
        // message can be compared.
        qxtest::writeFile(pk.dir.file("m.bin"), msg);
        ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + pk.pub() + opts + " -in " + pk.f("m.bin") +
                                      " -out " + pk.f("c2.bin"),
                                  &out),
                  0)
            << out;
        Bytes theirs = qxtest::readFile(pk.dir.file("c2.bin"));
        Bytes pt(256);
        ASSERT_EQ(E_RSA_OAEP_Decrypt(&pk.key, hs, pt.data(), theirs.data(), (int32_t)theirs.size(), nullptr, 0), 100);
        EXPECT_EQ(toHex(pt.data(), 100), toHex(msg));
    }
}

TEST(RsaPeer, PssBothWays) {
    PeerKey& pk = peer2048();
    for (int hs : {1, 2}) {
        const std::string md = hs == 2 ? "sha256" : "sha1";
        // The salt is as long as the hash, 20 or 32 octets, and openssl is given the same number,
        // since a verifier with another salt length refuses the signature.
        const int hLen = hs == 2 ? 32 : 20;
        const std::string opts = " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:" + std::to_string(hLen) +
                                 " -pkeyopt digest:" + md + " -pkeyopt rsa_mgf1_md:" + md;
        Bytes digest = digestOf(hs == 2 ? "SHA-256" : "SHA-1", qxtest::testBytes(50, 9));
        // pkeyutl signs and verifies a digest, not a message, so the file holds the hash itself.
        qxtest::writeFile(pk.dir.file("d.bin"), digest);
        Bytes sig(256);
        int32_t len = 0;
        ASSERT_EQ(E_RSA_PSS_Sign(&pk.key, hs, sig.data(), &len, digest.data(), hLen, hLen), 1);
        qxtest::writeFile(pk.dir.file("s.bin"), sig);
        std::string out;
        EXPECT_EQ(qxtest::openssl("pkeyutl -verify -pubin -inkey " + pk.pub() + opts + " -in " + pk.f("d.bin") +
                                      " -sigfile " + pk.f("s.bin"),
                                  &out),
                  0)
            << out;
        // The salt is random, so the two signatures cannot be compared directly. Each side
        // verifies the other's instead.
        ASSERT_EQ(qxtest::openssl("pkeyutl -sign -inkey " + pk.pem() + opts + " -in " + pk.f("d.bin") + " -out " +
                                      pk.f("s2.bin"),
                                  &out),
                  0)
            << out;
        Bytes theirs = qxtest::readFile(pk.dir.file("s2.bin"));
        EXPECT_EQ(E_RSA_PSS_Verify(&pk.key, hs, digest.data(), hLen, theirs.data(), (int32_t)theirs.size(), hLen), 1);
        theirs[100] ^= 1;
        EXPECT_EQ(E_RSA_PSS_Verify(&pk.key, hs, digest.data(), hLen, theirs.data(), (int32_t)theirs.size(), hLen), -5);
    }
}

TEST(RsaPeer, Pkcs1v15EncryptionBothWays) {
    PeerKey& pk = peer2048();
    // 245 is the longest v1.5 message for this key: 256 - 11.
    Bytes msg = qxtest::testBytes(245, 4);
    Bytes ct(256);
    ASSERT_EQ(E_RSA_Public_Encrypt(&pk.key, ct.data(), msg.data(), 245), 256);
    qxtest::writeFile(pk.dir.file("c.bin"), ct);
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + pk.pem() + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                                  pk.f("c.bin") + " -out " + pk.f("p.bin"),
                              &out),
              0)
        << out;
    EXPECT_EQ(toHex(qxtest::readFile(pk.dir.file("p.bin"))), toHex(msg));
    // The way back uses a short message, so the engine has to find the separator after a long run
    // of padding.
    qxtest::writeFile(pk.dir.file("m.bin"), Bytes(msg.begin(), msg.begin() + 20));
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + pk.pub() + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
                                  pk.f("m.bin") + " -out " + pk.f("c2.bin"),
                              &out),
              0);
    Bytes theirs = qxtest::readFile(pk.dir.file("c2.bin"));
    Bytes pt(256);
    ASSERT_EQ(E_RSA_Private_Decrypt(&pk.key, pt.data(), theirs.data(), (int32_t)theirs.size()), 20);
    EXPECT_EQ(toHex(pt.data(), 20), toHex(msg.data(), 20));
}

// A v1.5 signature block is 00 01, at least eight FF, 00, then the payload:
// blocks of any other form are made with openssl's raw private operation,
// and openssl (the referee) and the engine must both refuse them.
struct BlockCase {
    const char* name;
    // Gets the payload and the modulus length and must return exactly k octets, as the raw RSA
    // operation takes a full block.
    Bytes (*make)(const Bytes& di, int32_t k);
    // Says whether the block must verify as a signature, in openssl as well as in the engine.
    bool valid;
};

Bytes block(const Bytes& head, uint8_t fill, const Bytes& tail, int32_t k) {
    Bytes em = head;
    // Keeps the head and fills up to where the tail begins. For k 256 and a 52-octet tail that is
    // index 204, so 202 fill octets follow a two-octet head. A head longer than k - tail.size()
    // would be cut.
    em.resize((size_t)k - tail.size(), fill);
    em.insert(em.end(), tail.begin(), tail.end());
    return em;
}

// The zero octet ends the padding. It is part of the tail so that a case can leave it out by
// passing the payload alone.
Bytes withSeparator(const Bytes& di) {
    Bytes t = {0x00};
    t.insert(t.end(), di.begin(), di.end());
    return t;
}

const BlockCase kBlockCases[] = {
    {"Type1", [](const Bytes& di, int32_t k) { return block({0x00, 0x01}, 0xFF, withSeparator(di), k); }, true},
    {"Type2", [](const Bytes& di, int32_t k) { return block({0x00, 0x02}, 0xFF, withSeparator(di), k); }, false},
    {"Type2RandomPad",
     [](const Bytes& di, int32_t k) {
         Bytes em = block({0x00, 0x02}, 0x5A, withSeparator(di), k);
         // The loop stops just before the separator. The values run from 17 to 216, so no padding
         // octet is zero and the block is a proper type 2 block, wrong only in its type.
         for (size_t i = 2; i + di.size() + 1 < em.size(); ++i) em[i] = (uint8_t)(0x11 + (i * 37) % 200);
         return em;
     },
     false},
    {"Type0", [](const Bytes& di, int32_t k) { return block({0x00, 0x00}, 0xFF, withSeparator(di), k); }, false},
    {"SevenFF",
     [](const Bytes&, int32_t k) {
         // Seven FF, the separator, then a payload filling the block.
         Bytes em = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
         // The payload is not the DigestInfo, so verification alone would not prove the padding
         // rule. The later public decryption compares no digest and must still refuse the block.
         em.resize((size_t)k, 0x33);
         return em;
     },
     false},
    {"PadNotFF",
     [](const Bytes& di, int32_t k) {
         Bytes em = block({0x00, 0x01}, 0xFF, withSeparator(di), k);
         // Index 20 lies inside the run of FF octets, so a check that only looked for the first
         // zero would miss it.
         em[20] = 0xFE;
         return em;
     },
     false},
    {"NoSeparator", [](const Bytes& di, int32_t k) { return block({0x00, 0x01}, 0xFF, di, k); }, false},
    {"Type1TrailingOctet",
     [](const Bytes& di, int32_t k) {
         Bytes t = withSeparator(di);
         // The block itself is well formed and only its payload is one octet too long.
         // Verification must refuse it although public decryption succeeds.
         t.push_back(0x00);
         return block({0x00, 0x01}, 0xFF, t, k);
     },
     false},
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class RsaSignatureBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(RsaSignatureBlock, OnlyType1Verifies) {
    PeerKey& pk = peer2048();
    const int32_t k = modLen(pk.key);
    const Bytes digest = digestOf("SHA-256", fromHex("616263"));
    const Bytes di = digestInfo("SHA-256", digest);
    const Bytes em = GetParam().make(di, k);
    ASSERT_EQ(em.size(), (size_t)k);
    qxtest::writeFile(pk.dir.file("em.bin"), em);
    std::string out;
    // With padding none, decryption is the bare private operation, so raw.bin is a signature whose
    // recovered block is exactly em.
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + pk.pem() + " -pkeyopt rsa_padding_mode:none -in " +
                                  pk.f("em.bin") + " -out " + pk.f("raw.bin"),
                              &out),
              0)
        << out;
    const Bytes sig = qxtest::readFile(pk.dir.file("raw.bin"));
    ASSERT_EQ(sig.size(), (size_t)k);
    qxtest::writeFile(pk.dir.file("d.bin"), digest);
    const int referee = qxtest::openssl("pkeyutl -verify -pubin -inkey " + pk.pub() +
                                            " -pkeyopt digest:sha256 -in " + pk.f("d.bin") + " -sigfile " +
                                            pk.f("raw.bin"),
                                        &out);
    // Exit status 0 means that openssl accepted the signature. This checks the table itself before
    // the engine is judged by it.
    EXPECT_EQ(referee == 0, GetParam().valid) << out;
    const int expected = GetParam().valid ? 1 : -1;
    EXPECT_EQ(E_RSA_Verify(&pk.key, di.data(), (int32_t)di.size(), sig.data(), k), expected);
    // The bare-digest form of the contract obeys the same block rule.
    Bytes bareEm = GetParam().make(digest, k);
    // The same block form is built around the digest alone, and the engine is still given the
    // DigestInfo to verify against.
    Bytes bare(256);
    qxtest::writeFile(pk.dir.file("em.bin"), bareEm);
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + pk.pem() + " -pkeyopt rsa_padding_mode:none -in " +
                                  pk.f("em.bin") + " -out " + pk.f("raw.bin"),
                              &out),
              0);
    bare = qxtest::readFile(pk.dir.file("raw.bin"));
    EXPECT_EQ(E_RSA_Verify(&pk.key, di.data(), (int32_t)di.size(), bare.data(), k), expected);
    // Public decryption takes the payload of every well-formed type-1 block
    // and of no other block.
    Bytes payload((size_t)k);
    const bool type1 = em[0] == 0x00 && em[1] == 0x01 && GetParam().valid;
    const bool trailing = std::string(GetParam().name) == "Type1TrailingOctet";
    const int n = E_RSA_Public_Decrypt(&pk.key, payload.data(), sig.data(), k);
    // For SHA-256 the DigestInfo has 51 octets, so Type1 returns 51, the trailing-octet case 52
    // and all other forms -1.
    EXPECT_EQ(n, type1 ? (int)di.size() : trailing ? (int)di.size() + 1 : -1);
}

INSTANTIATE_TEST_SUITE_P(Forms, RsaSignatureBlock, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- key generation

void expectOpensslAccepts(const RSAKEY& key) {
    // The call with a null buffer returns the encoded size, and the second call fills a buffer of
    // just that size.
    Bytes der((size_t)E_ASN1_PutRSAPrivateKey(&key, nullptr));
    ASSERT_EQ(E_ASN1_PutRSAPrivateKey(&key, der.data()), (int32_t)der.size());
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.der"), der);
    std::string out;
    EXPECT_EQ(qxtest::openssl("rsa -inform DER -in " + qxtest::shq(dir.file("k.der")) + " -check -noout", &out), 0)
        << out;
    // The text is checked as well as the exit status, so a run that checked nothing would not
    // count as success.
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
}

void expectRoundTrips(RSAKEY& key) {
    const int32_t k = modLen(key);
    Bytes msg = qxtest::testBytes(20, 1), ct((size_t)k), pt((size_t)k);
    ASSERT_EQ(E_RSA_Public_Encrypt(&key, ct.data(), msg.data(), 20), k);
    ASSERT_EQ(E_RSA_Private_Decrypt(&key, pt.data(), ct.data(), k), 20);
    EXPECT_EQ(toHex(pt.data(), 20), toHex(msg));
    // The CRT gives what d gives.
    ENUM c = enumOf(ct), viaCrt, viaD;
    ASSERT_EQ(E_RSA_Mod_Exp(&viaCrt, &c, &key), 1);
    // This exponentiation uses d and n directly and none of the CRT values, so it is an
    // independent check on them.
    ASSERT_EQ(EN_ExpMod(&viaD, &c, &key.d, &key.n), 1);
    EXPECT_EQ(toHex(bytesOf(viaCrt, k)), toHex(bytesOf(viaD, k)));
}

TEST(RsaKeyGen, TwoPrimes) {
    RSAKEY key;
    ASSERT_EQ(E_RSA_GenerateKey(&key, 1024, 65537), 1);
    EXPECT_EQ(key.primes, 2);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.n), 1024);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.p), 512);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.q), 512);
    ENUM p = key.p, q = key.q;
    // p must be the larger prime. The values are copied first, so the comparison does not work on
    // the key itself.
    EXPECT_GT(ENUM_UComp(&p, &q), 0);
    expectRoundTrips(key);
    expectOpensslAccepts(key);

    // With e = 3, a prime that is 1 more than a multiple of 3 has no private exponent, so the
    // generator must avoid such primes.
    ASSERT_EQ(E_RSA_GenerateKey(&key, 2048, 3), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.n), 2048);
    expectOpensslAccepts(key);

    ASSERT_EQ(E_RSA_GenerateKey2(&key, 1024, 65537, 2), 1);
    EXPECT_EQ(key.primes, 2);
    expectOpensslAccepts(key);

    // An even exponent, an exponent of 1, and sizes of 100 and 8192 bits are refused. Generation
    // reports this as 0 and not as a negative code.
    EXPECT_EQ(E_RSA_GenerateKey(&key, 1024, 4), 0);
    EXPECT_EQ(E_RSA_GenerateKey(&key, 1024, 1), 0);
    EXPECT_EQ(E_RSA_GenerateKey(&key, 100, 65537), 0);
    EXPECT_EQ(E_RSA_GenerateKey(&key, 8192, 65537), 0);
}

TEST(RsaKeyGen, MultiPrime) {
    for (int u : {3, 4}) {
        RSAKEY key;
        ASSERT_EQ(E_RSA_GenerateKey2(&key, 1536, 65537, u), 1);
        EXPECT_EQ(key.primes, u);
        EXPECT_EQ(ENUM_GetFilledBitNum(&key.n), 1536);
        expectRoundTrips(key);
        // openssl takes four primes only for moduli of 4096 bits and more.
        if (u == 3) expectOpensslAccepts(key);
        // Keys with more than two primes need extra DER fields. Writing and reading the key back
        // must keep the prime count and leave a key that still decrypts through its CRT values.
        Bytes der((size_t)E_ASN1_PutRSAPrivateKey(&key, nullptr));
        ASSERT_EQ(E_ASN1_PutRSAPrivateKey(&key, der.data()), (int32_t)der.size());
        RSAKEY back;
        memset(&back, 0, sizeof back);
        ASSERT_EQ(E_ASN1_GetRSAPrivateKey(&back, der.data(), (int32_t)der.size()), 1);
        EXPECT_EQ(back.primes, u);
        expectRoundTrips(back);
    }
}

TEST(RsaKeyGen, PrimeTimesPrimeSquaredAndStrong) {
    RSAKEY key;
    ASSERT_EQ(E_RSA_GenerateKey_p1q2(&key, 1536, 65537), 1);
    // The modulus is p times q squared, for which the usual two-prime CRT formulas do not hold, so
    // agreement with d is worth checking here.
    expectRoundTrips(key);
    Bytes di = digestInfo("SHA-1", digestOf("SHA-1", fromHex("03")));
    Bytes sig((size_t)modLen(key));
    int32_t len = 0;
    ASSERT_EQ(E_RSA_Sign(&key, sig.data(), &len, di.data(), (int32_t)di.size()), 1);
    EXPECT_EQ(E_RSA_Verify(&key, di.data(), (int32_t)di.size(), sig.data(), len), 1);

    ASSERT_EQ(E_RSA_GenerateStrongKey(&key, 512, 65537), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.n), 512);
    expectRoundTrips(key);
    ENUM half;
    // p is odd, so shifting right by one gives (p - 1) / 2, as 23 gives 11. That half must be
    // prime too, which is the property tested for a strong key.
    ENUM_RShift(&half, &key.p, 1);
    EXPECT_EQ(EN_IsPrime(&half), 1);
    expectOpensslAccepts(key);
}

}  // namespace
