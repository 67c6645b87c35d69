// Prime tests and generators, with the openssl command line as the outside
// judge of primality.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ENUM.h"
#include "RAND.h"
#include "TestUtil.h"

namespace {

// Runs primality tests, prime generators and Barrett multiplication, and checks their results
// against tables, arithmetic relations and the openssl tool. fromHex and val bring numbers in as
// big-endian bytes, and hex turns them back into text for the tool. The random generator is state
// shared by the tests: one test fills its pool and reads its position to count the bases drawn,
// and the NoRandomSource fixture swaps in a source that fails. Source and generator state
// therefore have to be reset after that fixture, or later tests would draw from the failing
// source.
ENUM fromHex(const std::string& h) {
    std::string s = (h.size() % 2) ? "0" + h : h;
    std::vector<uint8_t> b(s.size() / 2);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    ENUM r;
    U8ToENUM(&r, b.data(), (int32_t)b.size());
    return r;
}

// Writes the top byte first, so 561 ends in the bytes 02 31 after six zero bytes.
ENUM val(uint64_t v) {
    ENUM r;
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = (uint8_t)(v >> (56 - 8 * i));
    U8ToENUM(&r, b, 8);
    return r;
}

// Prints two digits per byte, so one is "01", which the gcd check relies on; a number without
// bytes prints as "0".
std::string hex(const ENUM& a) {
    uint8_t buf[ENUM_MAX_BYTES];
    int n = ENUMToU8(buf, &a);
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += d[buf[i] >> 4];
        s += d[buf[i] & 15];
    }
    return s.empty() ? "0" : s;
}

// The search text starts with a blank and " is": the answer "is not prime" does not contain it.
bool opensslSaysPrime(const ENUM& p) {
    std::string out;
    int rc = qxtest::openssl("prime -hex " + hex(p), &out);
    EXPECT_EQ(rc, 0) << out;
    return out.find(" is prime") != std::string::npos;
}

// Line ends are cut because fromHex counts characters: one extra would make the length odd, add a
// leading 0 and shift each pair of digits.
std::string opensslPrime(int bits) {
    std::string out;
    EXPECT_EQ(qxtest::openssl("prime -generate -hex -bits " + std::to_string(bits), &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Serves as a known prime, as the Barrett modulus and as a safe prime. Its first digits are F, so
// it fills all 1024 bits.
const char* kP1024 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A43"
    "1B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B"
    "1FE649286651ECE65381FFFFFFFFFFFFFFFF";

TEST(ENPrime, SmallValuesTable) {
    // 17863 is the last entry of primetable and 17865 = 5 * 3573 lies just past it. 4294967291 is
    // the largest prime below 2^32, 4294967297 = 641 * 6700417 lies just above, and the last value
    // is 2^64 - 59.
    struct {
        uint64_t n;
        int prime;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 1}, {9, 0}, {17863, 1}, {17865, 0},
                 {65537, 1}, {4294967291ull, 1}, {4294967297ull, 0}, {18446744073709551557ull, 1}};
    for (const auto& c : cases) {
        ENUM n = val(c.n);
        EXPECT_EQ(EN_IsPrime(&n), c.prime) << c.n;
        EXPECT_EQ(IsPrimeRSA(&n, 5), c.prime) << c.n;
    }
    ENUM neg = val(7);
    neg.sign = 1;
    EXPECT_EQ(EN_IsPrime(&neg), 0);
}

TEST(ENPrime, CarmichaelAndPseudoprimesRefused) {
    const char* composites[] = {
        "231",            // 561
        "A051",           // 41041
        "C97B1",          // 825265
        "13250B81",       // 321197185
        "1418FFCB31",     // 5394826801
        "BFA17DC7",       // 3215031751, strong pseudoprime to bases 2, 3, 5, 7
        // Carmichael numbers (6k+1)(12k+1)(18k+1) of 197 and 610 bits
        "159A2793A153542AA6CD2404E820C0EAF1886E2FD39F72C4E1",
        ("39FB59692ED5EA273A467A4F22817C9EED9D6DDACA08C0A95B4F8480B0084A296C1CCD7F45F1D12421D179F63B62AD8F8870745CAAC1D1"
         "E68F5542F7AEB9A09ECECAB227B8E260D99381646A9"),
    };
    // The checks take random bases, and about a quarter of all bases are liars
    // for 3215031751: five checks would let it through once in a thousand
    // calls, so the test asks for enough checks that a pass means a fault.
    for (const char* c : composites) {
        ENUM n = fromHex(c);
        // The outside judge goes first, so a mistyped table entry stops the test instead of being
        // blamed on the functions under test.
        ASSERT_FALSE(opensslSaysPrime(n)) << c;
        // Bases are drawn afresh in each call, so repeating gives a composite more chances to slip
        // through.
        for (int rep = 0; rep < 3; ++rep) {
            EXPECT_EQ(IsPrime(&n, 0), 0) << c;
            EXPECT_EQ(IsPrimeRSA(&n, 40), 0) << c;
        }
    }
}

TEST(ENPrime, KnownPrimesAndSemiprimeFromOpenssl) {
    ENUM p = fromHex(kP1024);
    EXPECT_EQ(IsPrime(&p, 0), 1);
    EXPECT_EQ(IsPrimeRSA(&p, 2), 1);
    ENUM a = fromHex(opensslPrime(512)), b = fromHex(opensslPrime(512)), n;
    EXPECT_EQ(EN_IsPrime(&a), 1);
    EXPECT_EQ(EN_IsPrime(&b), 1);
    EN_Mul(&n, &a, &b);
    // Neither factor is small, so trial division cannot refute n; the bases have to do it.
    EXPECT_EQ(IsPrime(&n, 0), 0);
    EXPECT_EQ(IsPrimeRSA(&n, 1), 0);
    ENUM c = fromHex(opensslPrime(100));
    EXPECT_EQ(EN_IsPrime(&c), 1);
}

// The pool generator's position moves by 8 seeded bytes and the drawn bytes
// per ENUM_Random, which reveals how many bases a test drew.
int32_t poolIndex() {
    // A full pool is required: the difference of two positions is taken modulo the pool size,
    // which makes sense only once the position wraps there.
    int32_t idx = 0, num = 0;
    E_RAND_GetPoolState(nullptr, nullptr, &idx, &num);
    EXPECT_EQ(num, E_RAND_POOL_SIZE);
    return idx;
}

TEST(ENPrime, RoundsFollowTheSize) {
    uint8_t fill[E_RAND_POOL_SIZE + 8];
    std::memset(fill, 0x5C, sizeof fill);
    E_SHA1_Seed(fill, sizeof fill);  // pool full: positions wrap at 1023
    ENUM warm;
    // One draw before the measuring starts, so that anything a first draw adds to the position is
    // not counted as a round.
    ENUM_Random(&warm, 8, 0, 0);
    struct {
        std::string hex;
        int rounds;
    } cases[] = {{kP1024, 4}, {opensslPrime(100), 40}, {opensslPrime(256), 17}, {opensslPrime(640), 6}};
    for (const auto& c : cases) {
        ENUM p = fromHex(c.hex);
        int32_t b = ENUM_GetFilledBitNum(&p);
        // A base has b - 1 bits rounded up to bytes, plus the 8 seeded ones: 1024 bits give 8 +
        // 128 = 136 per round, and four rounds move the position by 544.
        int32_t per = 8 + (b - 1 + 7) / 8;
        int32_t before = poolIndex();
        // The answer must be 1 for the count to hold, since a refuted number could stop before its
        // last round.
        ASSERT_EQ(IsPrime(&p, 0), 1);
        // The pool size is added first so that the difference stays positive when the position has
        // wrapped.
        int32_t moved = (poolIndex() - before + E_RAND_POOL_SIZE) % E_RAND_POOL_SIZE;
        EXPECT_EQ(moved, (per * c.rounds) % E_RAND_POOL_SIZE) << b << " bits";
        before = poolIndex();
        // A count given by the caller replaces the one chosen from the size.
        ASSERT_EQ(IsPrime(&p, 2), 1);
        moved = (poolIndex() - before + E_RAND_POOL_SIZE) % E_RAND_POOL_SIZE;
        EXPECT_EQ(moved, (per * 2) % E_RAND_POOL_SIZE);
    }
}

TEST(ENPrime, SievedCandidates) {
    for (int rep = 0; rep < 5; ++rep) {
        ENUM r;
        ASSERT_EQ(ProbablePrime(&r, 512), 1);
        EXPECT_EQ(ENUM_GetFilledBitNum(&r), 512);
        // With the two top bits set a candidate is at least 3/4 of 2^512, so the product of two is
        // at least 9/16 of 2^1024 and has the full 1024 bits.
        EXPECT_EQ(ENUM_IsBitSet(&r, 510), 1);
        EXPECT_EQ(ENUM_IsBitSet(&r, 0), 1);
        // Starts at 3, because r is odd and 2 divides r - 1. A remainder of 0 would mean a factor
        // of r, and 1 a factor of r - 1. Candidates are sieved this way but not yet proven prime.
        for (int i = 1; i < 2048; ++i) {
            uint32_t m = EN_ModU32(&r, primetable[i]);
            EXPECT_GT(m, 1u) << primetable[i];  // neither r nor r - 1 divisible
        }
    }
    ENUM r;
    EXPECT_EQ(ProbablePrime(&r, 15), 0);
    EXPECT_EQ(ProbablePrime(&r, ENUM_MAX_BITS + 1), 0);
}

TEST(ENPrime, PrimeTable) {
    EXPECT_EQ(primetable[0], 2u);
    EXPECT_EQ(primetable[1], 3u);
    EXPECT_EQ(primetable[2047], 17863u);
    // Strict ascent rules out repeated entries, which would waste a sieve step and hide a missing
    // prime.
    for (int i = 1; i < 2048; ++i) EXPECT_LT(primetable[i - 1], primetable[i]);
}

TEST(ENPrime, RsaPrimesConfirmedByOpenssl) {
    ENUM p, q, n;
    ASSERT_EQ(EN_GeneratePrimeRSA(&p, 512), 1);
    ASSERT_EQ(EN_GeneratePrimeRSA(&q, 512), 1);
    EXPECT_EQ(EN_IsEqual(&p, &q), 0);
    for (const ENUM* x : {&p, &q}) {
        EXPECT_EQ(ENUM_GetFilledBitNum(x), 512);
        EXPECT_EQ(ENUM_IsBitSet(x, 510), 1);
        EXPECT_TRUE(opensslSaysPrime(*x));
    }
    EN_Mul(&n, &p, &q);
    EXPECT_EQ(ENUM_GetFilledBitNum(&n), 1024);
    ENUM big;
    ASSERT_EQ(EN_GeneratePrimeRSA(&big, 1024), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&big), 1024);
    EXPECT_TRUE(opensslSaysPrime(big));
    ENUM odd;
    // 161 is a multiple of neither 8 nor 32, so the top bits must be placed inside a word.
    ASSERT_EQ(EN_GeneratePrimeRSA(&odd, 161), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&odd), 161);
    EXPECT_TRUE(opensslSaysPrime(odd));
    EXPECT_EQ(EN_GeneratePrimeRSA(&odd, 8), 0);
    EXPECT_EQ(EN_GeneratePrimeRSA(&odd, -5), 0);
}

TEST(ENPrime, BarrettAgreesWithDivision) {
    ENUM m = fromHex(kP1024), inv;
    // Returns the bit length k of m and leaves 2^(2k) / m in inv. Both belong to this one modulus
    // and have to be passed together to Reciprocal_Mod_Mul.
    int k = Reciprocal(&inv, &m);
    EXPECT_EQ(k, 1024);
    ENUM two = val(1);
    ENUM_LShift(&two, &two, 2048);  // beyond one record: 2^2048 / m still fits
    std::vector<ENUM> xs = {val(0), val(1), fromHex("1234567890ABCDEF1234567890ABCDEF"), m};
    // m - 1 is the largest reduced operand; paired with itself it gives the largest product, (m -
    // 1)^2, still below 2^2048.
    EN_SubU32(&xs[3], &xs[3], 1);
    // Dropping two hex digits takes away the top byte, which leaves 1016 bits and a value below m.
    ENUM r = fromHex(std::string(kP1024).substr(2));
    xs.push_back(r);
    for (const ENUM& x : xs)
        for (const ENUM& y : xs) {
            ENUM a, b;
            EXPECT_EQ(Reciprocal_Mod_Mul(&a, &x, &y, &m, &inv, k), 1);
            EN_MulMod(&b, &x, &y, &m);
            EXPECT_EQ(EN_IsEqual(&a, &b), 1);
        }
    ENUM a, s1;
    EXPECT_EQ(Reciprocal_Mod_Mul(&a, &xs[2], &xs[2], &m, &inv, k), 1);
    EN_SqrMod(&s1, &xs[2], &m);
    EXPECT_EQ(EN_IsEqual(&a, &s1), 1);
    ENUM z = val(0);
    EXPECT_EQ(Reciprocal(&inv, &z), 0);
}

TEST(ENPrime, FermatWithoutChecks) {
    ENUM c = val(561);
    // 561 = 3 * 11 * 17 passes because no base is tried and no trial division catches the 3. The
    // answer means something only with a positive count.
    EXPECT_EQ(IsPrimeRSA(&c, 0), 1);
    EXPECT_EQ(IsPrimeRSA(&c, -2), 1);
}

TEST(ENPrime, SafePrimes) {
    ENUM p, q;
    ASSERT_EQ(EN_GeneratePrimeStrongRSA(&p, 64), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&p), 64);
    // p is odd, so the shift drops the 1 and gives (p - 1) / 2, which must be prime as well.
    ENUM_RShift1(&q, &p);
    EXPECT_TRUE(opensslSaysPrime(p));
    EXPECT_TRUE(opensslSaysPrime(q));
    EXPECT_EQ(EN_IsStrongPrime(&p), 1);
    ENUM notSafe = fromHex(kP1024);  // a safe prime too
    EXPECT_EQ(EN_IsStrongPrime(&notSafe), 1);
    ENUM r = val(4294967291ull);  // prime, (r-1)/2 = 3 * 715827881 is not
    EXPECT_EQ(EN_IsStrongPrime(&r), 0);
}

TEST(ENPrime, ResidueClassPrimes) {
    ENUM add = val(12), rem = val(11), p, q;
    ASSERT_EQ(EN_GeneratePrimeDH(&p, 128, &add, &rem), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&p), 128);
    EXPECT_EQ(EN_ModU32(&p, 12), 11u);
    EXPECT_TRUE(opensslSaysPrime(p));
    // The class 11 modulo 12 leaves room for safe primes: (p - 1) / 2 is then 5 modulo 6,
    // divisible by neither 2 nor 3.
    ASSERT_EQ(EN_GeneratePrimeStrongDH(&p, 96, &add, &rem), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&p), 96);
    EXPECT_EQ(EN_ModU32(&p, 12), 11u);
    ENUM_RShift1(&q, &p);
    EXPECT_TRUE(opensslSaysPrime(p));
    EXPECT_TRUE(opensslSaysPrime(q));
    // default class p = 1 (mod add), possible only for add without odd prime factors
    ENUM add8 = val(8);
    ASSERT_EQ(EN_GeneratePrimeDH(&p, 64, &add8, nullptr), 1);
    EXPECT_EQ(EN_ModU32(&p, 8), 1u);
    EXPECT_TRUE(opensslSaysPrime(p));
}

TEST(ENPrime, ClassesWithoutPrimesRefused) {
    ENUM p, add12 = val(12), rem9 = val(9), add4 = val(4), rem3 = val(3);
    // p = 1 (mod 12) is also 1 (mod 3): the sieve could never pass it
    EXPECT_EQ(EN_GeneratePrimeDH(&p, 64, &add12, nullptr), 0);
    EXPECT_EQ(EN_GeneratePrimeDH(&p, 64, &add12, &rem9), 0);  // shares 3 with 12
    ENUM add10 = val(10);  // p = 1 (mod 10) is 1 (mod 5)
    EXPECT_EQ(EN_GeneratePrimeDH(&p, 64, &add10, nullptr), 0);
    // safe primes = 3 (mod 12) are divisible by 3
    EXPECT_EQ(EN_GeneratePrimeStrongDH(&p, 64, &add12, nullptr), 0);
    ENUM odd = val(7);
    // An odd modulus does not fix the parity of p, and such a class is refused.
    EXPECT_EQ(EN_GeneratePrimeStrongDH(&p, 64, &odd, nullptr), 0);
    ENUM z = val(0);
    EXPECT_EQ(EN_GeneratePrimeDH(&p, 64, &z, nullptr), 0);
    // 3 modulo 4 is allowed: it makes (p - 1) / 2 odd and sets no condition modulo 3.
    ASSERT_EQ(EN_GeneratePrimeStrongDH(&p, 64, &add4, &rem3), 1);
    EXPECT_EQ(EN_ModU32(&p, 4), 3u);
}

TEST(ENPrime, AuxiliaryPrimeConstruction) {
    ENUM p, p1, p2, t, q, r, g, e = val(65537);
    ASSERT_EQ(GeneratePrime2(&p, &p1, &p2, 512, 65537), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&p1), 101);
    EXPECT_EQ(ENUM_GetFilledBitNum(&p2), 101);
    EXPECT_TRUE(opensslSaysPrime(p));
    EXPECT_TRUE(opensslSaysPrime(p1));
    EXPECT_TRUE(opensslSaysPrime(p2));
    EN_SubU32(&t, &p, 1);
    // p1 must divide p - 1 exactly. The same is checked further down for p2 and p + 1, which is
    // formed as p + 2 - 1.
    EN_Div(&q, &r, &t, &p1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&r), 0);
    // A gcd of 1 with p - 1 is what gives the exponent e an inverse there.
    EN_GCD(&g, &e, &t);
    EXPECT_EQ(hex(g), "01");
    EN_AddU32(&t, &p, 2);
    EN_SubU32(&t, &t, 1);
    EN_Div(&q, &r, &t, &p2);
    EXPECT_EQ(ENUM_GetFilledBitNum(&r), 0);
    EXPECT_GE(ENUM_GetFilledBitNum(&p), 512);
    // The construction may overshoot by one bit, so callers must not count on exactly 512.
    EXPECT_LE(ENUM_GetFilledBitNum(&p), 513);
    EXPECT_EQ(GeneratePrime(&p, 512, 3), 1);
    EXPECT_TRUE(opensslSaysPrime(p));
    EXPECT_EQ(GeneratePrime(&p, 512, 65536), 0);  // even e: gcd with p - 1 never 1
    EXPECT_EQ(GeneratePrime(&p, 100, 65537), 0);
}

// Reports failure and leaves the buffer as it was.
int failingSource(unsigned char*, int32_t) {
    return -1;
}

class NoRandomSource : public ::testing::Test {
protected:
    void SetUp() override {
        // The source is replaced before the reset, so that the state cleared here can be refilled
        // only from the failing one. A pool filled by an earlier test would otherwise keep the
        // generators going.
        E_RAND_SetSystemSource(failingSource);
        E_RAND_ResetForTest();
    }
    void TearDown() override {
        // Same order on the way out: the failing source is removed first, then the state it left
        // behind is cleared.
        E_RAND_SetSystemSource(nullptr);
        E_RAND_ResetForTest();
    }
};

TEST_F(NoRandomSource, GeneratorsStopInsteadOfLooping) {
    ENUM p, add = val(12), rem = val(11), p1, p2;
    // Each generator must give up with 0; one that kept asking for a new candidate would never
    // return.
    EXPECT_EQ(EN_GeneratePrimeRSA(&p, 512), 0);
    EXPECT_EQ(EN_GeneratePrimeStrongRSA(&p, 64), 0);
    EXPECT_EQ(EN_GeneratePrimeDH(&p, 64, &add, &rem), 0);
    EXPECT_EQ(EN_GeneratePrimeStrongDH(&p, 64, &add, &rem), 0);
    EXPECT_EQ(GeneratePrime2(&p, &p1, &p2, 512, 65537), 0);
    EXPECT_EQ(ProbablePrime(&p, 512), 0);
    // a test that cannot draw its bases never answers "prime"
    ENUM known = fromHex(kP1024);
    // Even a known prime gets 0 here, so a caller cannot tell from this answer alone whether the
    // number is composite or the draw failed.
    EXPECT_EQ(IsPrime(&known, 0), 0);
    EXPECT_EQ(IsPrimeRSA(&known, 1), 0);
}

}  // namespace
