// KCDSA: the TTA and KISA vectors (published signatures verified, and
// reproduced byte for byte from the published k), domain-parameter
// generation from the published seed, the variant pair, parameter checks,
// and the uniform draw of k and x.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ASN1_KCDSA.h"
#include "HAS160.h"
#include "KCDSA.h"
#include "KernelLevels.h"
#include "SHA256.h"
#include "TestUtil.h"
#include "VectorFile.h"

using qxtest::fromHex;
using qxtest::toHex;
typedef std::vector<uint8_t> Bytes;

namespace {

// The first byte is the most significant: {0x01, 0x00, 0x01} becomes 65537. An empty vector serves
// below as the value zero.
ENUM enumOf(const Bytes& b) {
    ENUM v;
    U8ToENUM(&v, b.data(), (int32_t)b.size());
    return v;
}

// A positive len asks for exactly that many bytes, which R needs because it is compared at the
// full hash width; with len 0 the length comes from the value itself. len must not exceed
// ENUM_MAX_BYTES, the size of buf.
std::string hexOf(const ENUM& v, int32_t len = 0) {
    uint8_t buf[ENUM_MAX_BYTES];
    if (len > 0) {
        ENUMToU82(buf, &v, len);
        return toHex(buf, (size_t)len);
    }
    int n = ENUMToU8(buf, &v);
    return toHex(buf, (size_t)n);
}

const std::vector<qxtest::VectorRecord>& vectors() {
    static const std::vector<qxtest::VectorRecord> all = qxtest::loadVectors("kcdsa.txt");
    return all;
}

KCDSAKEY keyOf(const qxtest::VectorRecord& r) {
    KCDSAKEY key;
    memset(&key, 0, sizeof key);
    key.p = enumOf(r.bytes("p"));
    key.q = enumOf(r.bytes("q"));
    key.g = enumOf(r.bytes("g"));
    key.x = enumOf(r.bytes("x"));
    key.y = enumOf(r.bytes("y"));
    return key;
}

// Selector 2 is SHA-256 and 4 is HAS-160; a record with any other hash name is treated as HAS-160.
int selectorOf(const qxtest::VectorRecord& r) { return r.str("hash") == "SHA-256" ? 2 : 4; }

// Test source that hands out fixed values per kind.
struct Fixed {
    Bytes k, seed, h, x;
    static int source(int what, uint8_t* out, int32_t len, void* arg) {
        Fixed* f = static_cast<Fixed*>(arg);
        const Bytes* v = what == E_KCDSA_RAND_K ? &f->k
                         : what == E_KCDSA_RAND_SEED ? &f->seed
                         : what == E_KCDSA_RAND_H ? &f->h
                                                   : &f->x;
        // A kind the test left empty, or a value too long for the request, is refused, not
        // answered with zeros or a cut value.
        if (v->empty()) return 0;
        if ((int32_t)v->size() > len) return 0;
        memset(out, 0, (size_t)len);
        // Right-aligned, so the number keeps its value in a wider buffer: a 20-byte k in 32 bytes
        // gets 12 leading zero bytes.
        memcpy(out + (len - (int32_t)v->size()), v->data(), v->size());
        return 1;
    }
};

// The registered source holds a pointer to f, so f must be declared before the scope and outlive
// it. The destructor removes the source even when an ASSERT leaves the test early.
struct FixedScope {
    explicit FixedScope(Fixed& f) { E_KCDSA_SetTestRandom(&Fixed::source, &f); }
    ~FixedScope() { E_KCDSA_SetTestRandom(nullptr, nullptr); }
};

TEST(KcdsaVectors, DigestIsHashOfZAndMessage) {
    for (const auto& r : vectors()) {
        Bytes y = r.bytes("y");
        Bytes z = r.bytes("z");
        ASSERT_EQ(z.size(), 64u);
        // z is the last 64 bytes of y, with zeros in front when y is shorter: a 128-byte y needs
        // no padding, a 60-byte one gets 4 zeros. The padding keeps the subtraction of 64 below
        // inside the buffer.
        Bytes padded(y.size() < 64 ? 64 - y.size() : 0, 0);
        padded.insert(padded.end(), y.begin(), y.end());
        EXPECT_EQ(toHex(z), toHex(padded.data() + padded.size() - 64, 64)) << r.str("id");
        // The signed digest covers z first and then the message, which ties it to the public key.
        Bytes in = z;
        Bytes m = r.bytes("message");
        in.insert(in.end(), m.begin(), m.end());
        uint8_t d[32];
        if (selectorOf(r) == 2) {
            E_SHA256(d, in.data(), (uint32_t)in.size());
            EXPECT_EQ(toHex(d, 32), r.str("digest")) << r.str("id");
        } else {
            E_HAS160(d, in.data(), (uint32_t)in.size());
            EXPECT_EQ(toHex(d, 20), r.str("digest")) << r.str("id");
        }
    }
}

TEST(KcdsaVectors, PublishedSignaturesVerify) {
    int valid = 0, invalid = 0;
    for (const auto& r : vectors()) {
        KCDSAKEY key = keyOf(r);
        Bytes digest = r.bytes("digest");
        ENUM R = enumOf(r.bytes("r")), S = enumOf(r.bytes("s"));
        const int expect = r.str("result") == "valid" ? 1 : -1;
        EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &R, &S), expect)
            << r.str("id");
        if (expect == 1) {
            ++valid;
            // One flipped bit of the digest, of R or of S is refused.
            Bytes d2 = digest;
            d2[5] ^= 0x04;
            EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), d2.data(), (int32_t)d2.size(), &R, &S), -1);
            ENUM R2 = R, S2 = S;
            R2.word[1] ^= 0x100;
            S2.word[0] ^= 1;
            EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &R2, &S), -1);
            EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &R, &S2), -1);
            // Negative values are no signature, whatever their magnitude.
            ENUM negR = R, negS = S;
            // The magnitude is left alone, so a check that looked at the words and ignored sign
            // would accept these.
            negR.sign = 1;
            negS.sign = 1;
            EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &negR, &S), -1);
            EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &R, &negS), -1);
            EXPECT_EQ(E_KCDSA1_Verify_Lorvi(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &R, &negS), -1);
            // Signing from the encoded signature round trip.
            Bytes rb = r.bytes("r"), sb = r.bytes("s");
            const uint8_t* vals[2] = {rb.data(), sb.data()};
            // R counts as an octet string of full hash width, leading zeros included, 160 bits for
            // 20 bytes; S is a number and uses its significant bits.
            int32_t nbits[2] = {(int32_t)rb.size() * 8, ENUM_GetFilledBitNum(&S)};
            Bytes der((size_t)E_ASN1_PutKCDSASign(vals, nbits, nullptr));
            ASSERT_EQ(E_ASN1_PutKCDSASign(vals, nbits, der.data()), (int32_t)der.size());
            ENUM R3, S3;
            ENUM* rs[2] = {&R3, &S3};
            ASSERT_EQ(E_ASN1_GetKCDSASign(rs, 2, der.data(), (int32_t)der.size()), 1);
            EXPECT_EQ(E_KCDSA1_Verify(&key, selectorOf(r), digest.data(), (int32_t)digest.size(), &R3, &S3), 1);
        } else {
            ++invalid;
        }
    }
    // The totals catch records that were lost or carry another result label; without them a
    // shortened file would still pass.
    EXPECT_EQ(valid, 22);
    EXPECT_EQ(invalid, 5);
}

// The published signatures on every kernel level of the verification's
// simultaneous exponentiation (y^S g^E mod p in one chain): the valid ones
// verify, the invalid ones are refused, and so is each valid one with a bit
// of S, of R or of the digest changed, with S replaced by q - S, or under
// another public key. A signature made at the level with a published
// private key verifies, and fails with another digest.
class KcdsaLevels : public qxtest::KernelLevelTest {};

TEST_P(KcdsaLevels, PublishedSignaturesOnEveryKernel) {
    int valid = 0, signedHere = 0;
    for (const auto& r : vectors()) {
        KCDSAKEY key = keyOf(r);
        const int sel = selectorOf(r);
        Bytes digest = r.bytes("digest");
        const int32_t hLen = (int32_t)digest.size();
        ENUM R = enumOf(r.bytes("r")), S = enumOf(r.bytes("s"));
        const int expect = r.str("result") == "valid" ? 1 : -1;
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, digest.data(), hLen, &R, &S), expect) << r.str("id");
        if (expect != 1) continue;
        ++valid;
        Bytes d2 = digest;
        d2[hLen - 1] ^= 0x01;
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, d2.data(), hLen, &R, &S), -1) << r.str("id");
        ENUM R2 = R, S2 = S, S3;
        R2.word[0] ^= 0x80;
        S2.word[S2.length - 1] ^= 0x10;
        // q - S lies between 1 and q - 1 just like S, so the range check cannot refuse it and the
        // exponentiation has to.
        ASSERT_EQ(EN_Sub(&S3, &key.q, &S), 1);
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, digest.data(), hLen, &R2, &S), -1) << r.str("id");
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, digest.data(), hLen, &R, &S2), -1) << r.str("id");
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, digest.data(), hLen, &R, &S3), -1) << r.str("id");
        KCDSAKEY other = key;
        // g is the public key that belongs to x = 1, a member of the right subgroup, so the
        // refusal has to come from the signature equation and not from a range check on y.
        other.y = key.g;
        EXPECT_EQ(E_KCDSA1_Verify(&other, sel, digest.data(), hLen, &R, &S), -1) << r.str("id");
        ENUM xq;  // a published x of the full hash length may exceed q: no signing key
        // EN_Sub gives q - x, whose sign is set when x is larger than q. Records without x, or
        // with such an x, count as verified but are not used for signing, hence 13 of the 22
        // below.
        if (!r.has("x") || EN_Sub(&xq, &key.q, &key.x) != 1 || xq.sign) continue;
        ENUM R4, S4;
        // No fixed source is installed here, so the result is checked by verification and not
        // against published bytes.
        ASSERT_EQ(E_KCDSA1_Sign(&key, sel, &R4, &S4, digest.data(), hLen), 1);
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, digest.data(), hLen, &R4, &S4), 1) << r.str("id");
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, d2.data(), hLen, &R4, &S4), -1) << r.str("id");
        ++signedHere;
    }
    EXPECT_EQ(valid, 22);
    EXPECT_EQ(signedHere, 13);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KcdsaLevels, ::testing::ValuesIn(qxtest::kernelLevels()),
                         qxtest::kernelLevelName);

TEST(KcdsaVectors, SigningWithThePublishedK) {
    int count = 0;
    for (const auto& r : vectors()) {
        if (!r.has("k")) continue;
        KCDSAKEY key = keyOf(r);
        Bytes digest = r.bytes("digest");
        Fixed f;
        f.k = r.bytes("k");
        FixedScope scope(f);
        ENUM R, S;
        ASSERT_EQ(E_KCDSA1_Sign(&key, selectorOf(r), &R, &S, digest.data(), (int32_t)digest.size()), 1);
        EXPECT_EQ(hexOf(R, (int32_t)digest.size()), r.str("r")) << r.str("id");
        EXPECT_EQ(hexOf(S), r.str("s")) << r.str("id");
        if (selectorOf(r) == 4) {
            // W has all 128 octets here, so the variant gives the same pair.
            ENUM R2, S2;
            // The source hands out the same k for each request, which makes this pair comparable
            // with the first.
            ASSERT_EQ(E_KCDSA1_Sign_Lorvi(&key, 4, &R2, &S2, digest.data(), (int32_t)digest.size()), 1);
            EXPECT_EQ(hexOf(R2, 20), r.str("r"));
            EXPECT_EQ(hexOf(S2), r.str("s"));
            EXPECT_EQ(E_KCDSA1_Verify_Lorvi(&key, 4, digest.data(), 20, &R, &S), 1);
            // Selector 2 means HAS-160 for the variant.
            ASSERT_EQ(E_KCDSA1_Sign_Lorvi(&key, 2, &R2, &S2, digest.data(), (int32_t)digest.size()), 1);
            EXPECT_EQ(hexOf(R2, 20), r.str("r"));
        }
        ++count;
    }
    EXPECT_EQ(count, 2);
}

TEST(KcdsaVectors, DomainParametersFromThePublishedSeed) {
    const auto& r = vectors()[0];
    ASSERT_TRUE(r.has("seed"));
    Fixed f;
    // With seed and h fixed, the search has to arrive at the published count, J, q, p and g. The
    // other kinds stay empty, so the source would refuse a request for them.
    f.seed = r.bytes("seed");
    f.h = r.bytes("h");
    FixedScope scope(f);
    ENUM seed, p, q, J, g;
    uint32_t count = 0;
    ASSERT_EQ(KCDSA_GeneratePQG(&seed, &p, &q, &J, &count, &g, 1024, 160), 1);
    EXPECT_EQ(count, (uint32_t)r.num("count"));
    EXPECT_EQ(hexOf(J), r.str("j"));
    EXPECT_EQ(hexOf(q), r.str("q"));
    EXPECT_EQ(hexOf(p), r.str("p"));
    EXPECT_EQ(hexOf(g), r.str("g"));
    EXPECT_EQ(hexOf(seed), r.str("seed"));
    EXPECT_EQ(ENUM_GetFilledBitNum(&p), 1024);
    EXPECT_EQ(ENUM_GetFilledBitNum(&q), 160);
    // A J of 864 bits brings p to 1024: the smallest case is 2 * 2^863 * 2^159 = 2^1023, which has
    // 1024 bits.
    EXPECT_EQ(ENUM_GetFilledBitNum(&J), 864);
    // p = 2 J q + 1
    ENUM t, u;
    EN_Mul(&t, &J, &q);
    ENUM_LShift(&u, &t, 1);
    EN_AddU32(&u, &u, 1);
    EXPECT_EQ(hexOf(u), hexOf(p));
}

// ---------------------------------------------------------------- behaviour

const qxtest::VectorRecord& tta1024() { return vectors()[0]; }

TEST(KcdsaBehaviour, RefusesSOutOfRangeAndBadArguments) {
    KCDSAKEY key = keyOf(tta1024());
    Bytes digest = tta1024().bytes("digest");
    ENUM R = enumOf(tta1024().bytes("r"));
    // S must satisfy 0 < S < q; zero, q and q + 1 stand on and just beyond the ends.
    ENUM zero = enumOf({}), q = key.q, qPlus = key.q;
    EN_AddU32(&qPlus, &qPlus, 1);
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, digest.data(), 20, &R, &zero), -1);
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, digest.data(), 20, &R, &q), -1);
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, digest.data(), 20, &R, &qPlus), -1);
    ENUM S = enumOf(tta1024().bytes("s"));
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, digest.data(), 21, &R, &S), -1);
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, nullptr, 20, &R, &S), -1);
    // R longer than the hash output.
    ENUM longR = R;
    ENUM_LShift(&longR, &R, 8);
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, digest.data(), 20, &longR, &S), -1);
    // Keys outside the records' limits or inconsistent.
    KCDSAKEY bad = key;
    // bad is copied afresh from key before each change, so one field at a time is out of range: y
    // must be below p and x below q.
    bad.y = key.p;
    EXPECT_EQ(E_KCDSA1_Verify(&bad, 4, digest.data(), 20, &R, &S), -1);
    bad = key;
    bad.x = key.q;
    ENUM R2, S2;
    EXPECT_EQ(E_KCDSA1_Sign(&bad, 4, &R2, &S2, digest.data(), 20), -1);
    bad = key;
    // The word count is what is wrong here; it has to be refused before it is used to walk the
    // words.
    bad.p.length = ENUM_MAX_WORDS + 1;
    EXPECT_EQ(E_KCDSA1_Sign(&bad, 4, &R2, &S2, digest.data(), 20), -1);
}

TEST(KcdsaBehaviour, SignVerifyAllHashes) {
    KCDSAKEY key = keyOf(tta1024());
    Bytes digest(64);
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = (uint8_t)(i * 7 + 1);
    for (int sel : {1, 2, 3, 4}) {
        const int32_t hLen = sel == 2 ? 32 : sel == 3 ? 64 : 20;
        ENUM R, S;
        ASSERT_EQ(E_KCDSA1_Sign(&key, sel, &R, &S, digest.data(), hLen), 1);
        EXPECT_LE(ENUM_GetFilledBitNum(&R), hLen * 8);
        EXPECT_EQ(E_KCDSA1_Verify(&key, sel, digest.data(), hLen, &R, &S), 1) << sel;
        // Selectors 1 and 4 both take 20 bytes, so swapping them passes the length check and fails
        // because R depends on the hash itself. For 2 and 3 the 32 or 64 bytes do not fit selector
        // 4.
        const int other = sel == 4 ? 1 : 4;
        EXPECT_EQ(E_KCDSA1_Verify(&key, other, digest.data(), hLen, &R, &S), -1);
        if (sel == 1) {
            // The variant and the main pair agree whenever W is full length.
            ENUM R2, S2;
            ASSERT_EQ(E_KCDSA1_Sign_Lorvi(&key, 1, &R2, &S2, digest.data(), 20), 1);
            EXPECT_EQ(E_KCDSA1_Verify(&key, 1, digest.data(), 20, &R2, &S2), 1);
            EXPECT_EQ(E_KCDSA1_Verify_Lorvi(&key, 1, digest.data(), 20, &R2, &S2), 1);
        }
    }
}

// k = S x^-1 + E mod q: recovers the per-signature value from a signature.
ENUM recoverK(KCDSAKEY& key, const Bytes& digest, ENUM& R, ENUM& S) {
    uint8_t r[20], x[20];
    ENUMToU82(r, &R, 20);
    // x here is R xor digest, not the private key; reduced modulo q it becomes E. The 20-byte
    // arrays limit this helper to 20-byte digests.
    for (int i = 0; i < 20; ++i) x[i] = r[i] ^ digest[(size_t)i];
    ENUM e = enumOf(Bytes(x, x + 20)), E, xinv, t, k;
    EN_Mod(&E, &e, &key.q);
    EN_Inv(&xinv, &key.x, &key.q);
    EN_MulMod(&t, &S, &xinv, &key.q);
    // Signing computes S = x (k - E) mod q, so S x^-1 is k - E. Adding E can reach nearly 2q, so
    // the sum is reduced once more.
    EN_Add(&k, &t, &E);
    EN_Mod(&k, &k, &key.q);
    return k;
}

TEST(KcdsaBehaviour, KIsDrawnOverTheWholeRange) {
    // A k made of a fixed-top-bits number reduced mod q would never fall in
    // [q/4, 3q/4) for this q (just above 3/4 of 2^160); a uniform k falls
    // there half of the time.
    KCDSAKEY key = keyOf(tta1024());
    Bytes digest = tta1024().bytes("digest");
    ENUM lo, hi;
    // lo is q/4 rounded down and hi is three times that, the bounds of the middle half.
    ENUM_RShift(&lo, &key.q, 2);
    EN_Add(&hi, &lo, &lo);
    EN_Add(&hi, &hi, &lo);
    int middle = 0, seen = 0;
    std::vector<std::string> ks;
    for (int i = 0; i < 48; ++i) {
        ENUM R, S;
        ASSERT_EQ(E_KCDSA1_Sign(&key, 4, &R, &S, digest.data(), 20), 1);
        ENUM k = recoverK(key, digest, R, S);
        ENUM a = k, b = lo, c = k, d = hi;
        if (ENUM_UComp(&a, &b) >= 0 && ENUM_UComp(&c, &d) < 0) ++middle;
        ks.push_back(hexOf(k));
        ++seen;
    }
    // A uniform k gives about 24 hits in 48 with a standard deviation near 3.5, so 8 is more than
    // four deviations below, while the reduced kind described above gives 0.
    EXPECT_GE(middle, 8) << "of " << seen;
    // Sorting puts equal values side by side for unique. Two different messages signed with the
    // same k would give away the private key, so no value may repeat.
    std::sort(ks.begin(), ks.end());
    EXPECT_EQ(std::unique(ks.begin(), ks.end()), ks.end());
}

TEST(KcdsaBehaviour, KeyPairForGivenParameters) {
    KCDSAKEY key = keyOf(tta1024());
    int middle = 0;
    ENUM lo, hi;
    ENUM_RShift(&lo, &key.q, 2);
    EN_Add(&hi, &lo, &lo);
    EN_Add(&hi, &hi, &lo);
    for (int i = 0; i < 8; ++i) {
        KCDSAKEY k2 = key;
        memset(&k2.x, 0, sizeof k2.x);
        memset(&k2.y, 0, sizeof k2.y);
        ASSERT_EQ(E_KCDSA_GenerateKeyPairPQG(&k2), 1);
        // y = g^(x^-1) mod p
        ENUM xinv, y;
        ASSERT_EQ(EN_Inv(&xinv, &k2.x, &k2.q), 1);
        EN_ExpMod(&y, &k2.g, &xinv, &k2.p);
        EXPECT_EQ(hexOf(y), hexOf(k2.y));
        ENUM a = k2.x, b = lo, c = k2.x, d = hi;
        if (ENUM_UComp(&a, &b) >= 0 && ENUM_UComp(&c, &d) < 0) ++middle;
        Bytes digest(20, (uint8_t)i);
        ENUM R, S;
        ASSERT_EQ(E_KCDSA1_Sign(&k2, 1, &R, &S, digest.data(), 20), 1);
        EXPECT_EQ(E_KCDSA1_Verify(&k2, 1, digest.data(), 20, &R, &S), 1);
    }
    EXPECT_GE(middle, 1);

    // g = p, or g of an order other than q.
    KCDSAKEY bad = key;
    bad.g = key.p;
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&bad), -2);
    // 1 satisfies g^q = 1, so a test of that equation alone would let it through.
    bad.g = enumOf({0x01});
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&bad), -2);
    bad.g = enumOf({0x02});  // 2 generates far more than the subgroup
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&bad), -2);
    // p - 1 is -1 modulo p, and since q is odd its q-th power is -1, not 1.
    ENUM pm1 = key.p;
    EN_SubU32(&pm1, &pm1, 1);
    bad.g = pm1;  // order 2
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&bad), -2);
    EXPECT_EQ(ENUM_GetFilledBitNum(&bad.x), ENUM_GetFilledBitNum(&key.x));

    // p or q composite.
    bad = key;
    // Steps of 2 keep q odd, so the candidate cannot be refused for being even; the loop passes
    // over values that are still prime.
    EN_AddU32(&bad.q, &bad.q, 2);
    while (EN_IsPrime(&bad.q) == 1) EN_AddU32(&bad.q, &bad.q, 2);
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&bad), -1);
    bad = key;
    EN_AddU32(&bad.p, &bad.p, 2);
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&bad), -1);

    // A composite J: p = 2 J q + 1 prime with J even, q = 65537, and g of
    // order q.
    KCDSAKEY comp;
    memset(&comp, 0, sizeof comp);
    comp.q = enumOf({0x01, 0x00, 0x01});
    bool found = false;
    for (uint32_t seed = 1; seed < 5000 && !found; ++seed) {
        // Setting the top bit and the low bit makes t an odd number of 320 bits; p = 4 t q + 1
        // then has 338 or 339 bits. About one odd number in 117 of that size is prime, so the
        // limit of 5000 seeds leaves ample room.
        Bytes tb = qxtest::testBytes(40, seed);
        tb[0] |= 0x80;
        tb.back() |= 1;
        ENUM t = enumOf(tb), J, twoJ, p;
        ENUM_LShift(&J, &t, 1);  // J = 2 t
        ENUM_LShift(&twoJ, &J, 1);
        EN_Mul(&p, &twoJ, &comp.q);
        EN_AddU32(&p, &p, 1);
        if (EN_IsPrime(&p) != 1) continue;
        comp.p = p;
        for (uint8_t h = 2; h < 20; ++h) {
            ENUM base = enumOf({h}), g;
            // Since 2 J q = p - 1, Fermat's theorem gives g^q = h^(p-1) = 1 mod p. q is prime, so
            // g has order q unless it is 1, which the bit count below rules out.
            EN_ExpMod(&g, &base, &twoJ, &p);
            if (ENUM_GetFilledBitNum(&g) > 1) {
                comp.g = g;
                found = true;
                break;
            }
        }
    }
    ASSERT_TRUE(found);
    // q, p and g are valid here, so -3 is the answer for J alone.
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&comp), -3);
    EXPECT_EQ(ENUM_GetFilledBitNum(&comp.x), 0);
}

TEST(KcdsaBehaviour, KeyPairWithNewParameters) {
    KCDSAKEY key;
    ASSERT_EQ(E_KCDSA_GenerateKeyPair(&key, 1024, 160), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.p), 1024);
    EXPECT_EQ(ENUM_GetFilledBitNum(&key.q), 160);
    EXPECT_EQ(EN_IsPrime(&key.q), 1);
    EXPECT_EQ(EN_IsPrime(&key.p), 1);
    Bytes digest(20, 0x42);
    ENUM R, S;
    ASSERT_EQ(E_KCDSA1_Sign(&key, 4, &R, &S, digest.data(), 20), 1);
    EXPECT_EQ(E_KCDSA1_Verify(&key, 4, digest.data(), 20, &R, &S), 1);
    // The parameters pass the checks of the given-parameter generator.
    KCDSAKEY again = key;
    EXPECT_EQ(E_KCDSA_GenerateKeyPairPQG(&again), 1);
}

}  // namespace
