// Differential tests of the ENUM arithmetic against Python's integers: the
// case generator (tests/gen/bignum_cases.py) runs at test time with fixed
// seeds and writes operands and expected results; every operation here must
// reproduce them exactly, including the refusals at the record's capacity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ENUM.h"
#include "TestUtil.h"

namespace {

// Replays generated arithmetic cases against the ENUM functions and compares the results as hex
// text. The parameterised test passes its seed to generate, which runs a Python script and splits
// each output line into an operation, its arguments and the wanted results. runCase then builds
// the operands with num, calls the functions that belong to the operation, and judges the results
// through normal and hex. Many operations are repeated with the result sharing an operand's
// record, or by a second function that must agree with the first.
std::vector<uint8_t> hexBytes(const std::string& h) {
    // An odd digit count gets a leading zero, so that the pairs line up from the low end: "abc"
    // becomes "0abc" and gives the bytes 0a bc.
    std::string s = (h.size() % 2) ? "0" + h : h;
    std::vector<uint8_t> out(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = (uint8_t)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    return out;
}

// Parses signed hex into a record whose words above the length hold junk.
ENUM num(const std::string& t) {
    ENUM r;
    // The junk covers length and sign too, so the import has to set the length itself and may not
    // rely on a cleared record.
    std::memset(&r, 0xC3, sizeof r);
    bool neg = !t.empty() && t[0] == '-';
    std::vector<uint8_t> b = hexBytes(neg ? t.substr(1) : t);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(U8ToENUM(&r, b.data(), (int32_t)b.size()), 1) << t;
    // The sign is set only after the import and only for a nonzero length, so "-0" can't produce a
    // negative zero operand.
    r.sign = (neg && r.length > 0) ? 1 : 0;
    return r;
}

// Prints lowercase hex without leading zeros, which is the form the expected texts must have for a
// plain string comparison.
std::string hex(const ENUM& a) {
    uint8_t buf[ENUM_MAX_BYTES];
    int n = ENUMToU8(buf, &a);
    static const char* d = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += d[buf[i] >> 4];
        s += d[buf[i] & 15];
    }
    // Bytes 0a bc print as "abc". An empty or all-zero export prints as "0", so both zero forms
    // compare equal, while a zero with its sign set still shows up as "-0".
    size_t k = s.find_first_not_of('0');
    s = (k == std::string::npos) ? "0" : s.substr(k);
    return (a.sign ? "-" : "") + s;
}

// A result record must be in normal form (or one of the two zero forms) and
// zero must never carry a sign.
::testing::AssertionResult normal(const ENUM& a) {
    // The range is checked first because length serves as an index into word on the next line.
    if (a.length < 0 || a.length > ENUM_MAX_WORDS) return ::testing::AssertionFailure() << "length " << a.length;
    // Only lengths above 1 need a nonzero top word; a single zero word is one of the accepted
    // forms of zero.
    if (a.length > 1 && a.word[a.length - 1] == 0) return ::testing::AssertionFailure() << "top word zero";
    bool zero = a.length == 0 || (a.length == 1 && a.word[0] == 0);
    if (zero && a.sign) return ::testing::AssertionFailure() << "negative zero";
    if (a.sign > 1) return ::testing::AssertionFailure() << "sign " << a.sign;
    return ::testing::AssertionSuccess();
}

// One line of the generator's output: args holds the tokens before "=>", want those after it, and
// line a shortened copy for failure messages.
struct Case {
    std::string op;
    std::vector<std::string> args, want;
    std::string line;
};

// The script's standard output goes to a file in a temporary directory and is read back from
// there. If the command fails, a failure is recorded but parsing still goes on with whatever was
// read; the caller's check on the number of cases stops the test then.
std::vector<Case> generate(int seed, int scale) {
    qxtest::TempDir dir;
    std::string out = dir.file("cases.txt");
    std::string cmd = "python3 " + qxtest::shq(std::string(QX_SOURCE_DIR) + "/toolkit/engine/tests/gen/bignum_cases.py") +
                      " " + std::to_string(seed) + " " + std::to_string(scale) + " > " + qxtest::shq(out);
    EXPECT_EQ(qxtest::runCommand(cmd), 0) << cmd;
    std::vector<uint8_t> data = qxtest::readFile(out);
    std::istringstream in(std::string(data.begin(), data.end()));
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream ls(line);
        Case c;
        // Operands can be very long, so only the first 200 characters are kept for the trace.
        c.line = line.substr(0, 200);
        ls >> c.op;
        std::string tok;
        bool after = false;
        // "add 5 -3 => 2" gives op "add", args {"5", "-3"} and want {"2"}; the arrow only switches
        // the target list and is not stored.
        while (ls >> tok) {
            if (tok == "=>") {
                after = true;
                continue;
            }
            (after ? c.want : c.args).push_back(tok);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// The modulus 2^224 - 2^96 + 1, lowest word first: word 0 is 1, words 1 and 2 are 0, and words 3
// to 6 are all ones.
const ENUM kP224 = [] {
    ENUM p;
    std::memset(&p, 0, sizeof p);
    const uint32_t w[7] = {1u, 0u, 0u, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    std::memcpy(p.word, w, sizeof w);
    p.length = 7;
    return p;
}();

// Runs one case through the branch for its operation. Wrong values are recorded with non-fatal
// checks, so the remaining variants of the same case still run.
void runCase(const Case& c) {
    SCOPED_TRACE(c.line);
    const auto& A = c.args;
    const auto& W = c.want;
    bool refuse = W.size() == 1 && W[0] == "refuse";
    ENUM r;
    // The result starts as a recognisable pattern with a plausible length and sign, so that a
    // refused call can be shown to have left it alone.
    std::memset(&r, 0x5A, sizeof r);
    r.length = 3;
    r.sign = 0;
    const ENUM before = r;
    auto expectRefused = [&](int rc) {
        EXPECT_EQ(rc, 0);
        // Compares the whole record, including the words above the length, so even a partial write
        // before the refusal is noticed.
        EXPECT_EQ(0, std::memcmp(&r, &before, sizeof r)) << "refused operation wrote its result";
    };
    // got is a reference, so callers may pass a call that fills r together with r itself: the
    // record is read only in here, after the call has finished.
    auto expectValue = [&](int rc, const ENUM& got, const std::string& want) {
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(normal(got));
        EXPECT_EQ(hex(got), want);
    };
    if (c.op == "add" || c.op == "sub") {
        ENUM a = num(A[0]), b = num(A[1]);
        int rc = c.op == "add" ? EN_Add(&r, &a, &b) : EN_Sub(&r, &a, &b);
        // Leaving here also skips the in-place variants below, which expect success.
        if (refuse) return expectRefused(rc);
        expectValue(rc, r, W[0]);
        // result in place of the first and of the second operand
        ENUM x = a;
        EXPECT_EQ(c.op == "add" ? EN_Add(&x, &x, &b) : EN_Sub(&x, &x, &b), 1);
        EXPECT_EQ(hex(x), W[0]);
        ENUM y = b;
        // For a subtraction the result now replaces the subtrahend, so a word of it must be read
        // before it is overwritten.
        EXPECT_EQ(c.op == "add" ? EN_Add(&y, &a, &y) : EN_Sub(&y, &a, &y), 1);
        EXPECT_EQ(hex(y), W[0]);
    } else if (c.op == "addu32" || c.op == "subu32") {
        ENUM a = num(A[0]);
        // Word operands are decimal, unlike the hex operands parsed by num: "addu32 ff 255" adds
        // 255 to 255.
        uint32_t w = (uint32_t)std::stoul(A[1]);
        int rc = c.op == "addu32" ? EN_AddU32(&r, &a, w) : EN_SubU32(&r, &a, w);
        if (refuse) return expectRefused(rc);
        expectValue(rc, r, W[0]);
        ENUM x = a;
        EXPECT_EQ(c.op == "addu32" ? EN_AddU32(&x, &x, w) : EN_SubU32(&x, &x, w), 1);
        EXPECT_EQ(hex(x), W[0]);
    } else if (c.op == "cmp") {
        ENUM a = num(A[0]), b = num(A[1]);
        // W[0] is the order with signs, W[1] the order of the magnitudes; EN_IsEqual follows the
        // first, EB_GE and EB_GT the second.
        EXPECT_EQ(ENUM_Comp(&a, &b), std::stoi(W[0]));
        int u = ENUM_UComp(&a, &b);
        // Only the sign of the unsigned comparison counts, so it is reduced to -1, 0 or 1: a
        // result of -3 gives 0 - 1 = -1.
        EXPECT_EQ((u > 0) - (u < 0), std::stoi(W[1]));
        EXPECT_EQ(EB_GE(&a, &b), std::stoi(W[1]) >= 0 ? 1 : 0);
        EXPECT_EQ(EB_GT(&a, &b), std::stoi(W[1]) > 0 ? 1 : 0);
        EXPECT_EQ(EN_IsEqual(&a, &b), std::stoi(W[0]) == 0 ? 1 : 0);
    } else if (c.op == "mul") {
        ENUM a = num(A[0]), b = num(A[1]);
        int rc = EN_Mul(&r, &a, &b);
        if (refuse) return expectRefused(rc);
        expectValue(rc, r, W[0]);
    } else if (c.op == "sqr") {
        ENUM a = num(A[0]);
        int rc = EN_Sqr(&r, &a);
        if (refuse) return expectRefused(rc);
        expectValue(rc, r, W[0]);
        ENUM r2;
        // The dedicated squaring, the general product of a with itself and EN_Sqr2 must all give
        // the same value.
        EXPECT_EQ(EN_Mul(&r2, &a, &a), 1);
        EXPECT_EQ(hex(r2), W[0]);
        EXPECT_EQ(EN_Sqr2(&r2, &a), 1);
        EXPECT_EQ(hex(r2), W[0]);
    } else if (c.op == "div") {
        ENUM a = num(A[0]), d = num(A[1]), q, rem;
        EXPECT_EQ(EN_Div(&q, &rem, &a, &d), 1);
        EXPECT_TRUE(normal(q));
        EXPECT_TRUE(normal(rem));
        EXPECT_EQ(hex(q), W[0]);
        EXPECT_EQ(hex(rem), W[1]);
        // documented sharing: q may be d; rem may be a
        ENUM d2 = d, a2 = a;
        // Both sharings at once: the quotient overwrites the divisor while the remainder
        // overwrites the dividend.
        EXPECT_EQ(EN_Div(&d2, &a2, &a2, &d2), 1);
        EXPECT_EQ(hex(d2), W[0]);
        EXPECT_EQ(hex(a2), W[1]);
        ENUM q3 = a;
        // A null remainder means that only the quotient is wanted; here it also replaces the
        // dividend.
        EXPECT_EQ(EN_Div(&q3, nullptr, &q3, &d), 1);
        EXPECT_EQ(hex(q3), W[0]);
    } else if (c.op == "mod") {
        ENUM a = num(A[0]), m = num(A[1]);
        expectValue(EN_Mod(&r, &a, &m), r, W[0]);
        ENUM x = a;
        EXPECT_EQ(EN_Mod(&x, &x, &m), 1);
        EXPECT_EQ(hex(x), W[0]);
    } else if (c.op == "modu32") {
        ENUM a = num(A[0]);
        // The remainder is the return value itself, not a status, and both numbers in the case
        // line are decimal.
        EXPECT_EQ(EN_ModU32(&a, (uint32_t)std::stoul(A[1])), (uint32_t)std::stoul(W[0]));
    } else if (c.op == "mulmod") {
        ENUM a = num(A[0]), b = num(A[1]), m = num(A[2]);
        expectValue(EN_MulMod(&r, &a, &b, &m), r, W[0]);
        ENUM x = a;
        EXPECT_EQ(EN_MulMod(&x, &x, &b, &m), 1);
        EXPECT_EQ(hex(x), W[0]);
    } else if (c.op == "sqrmod") {
        ENUM a = num(A[0]), m = num(A[1]);
        expectValue(EN_SqrMod(&r, &a, &m), r, W[0]);
        ENUM x = a;
        // Result and both factors are one record, and the outcome must still match the separate
        // squaring.
        EXPECT_EQ(EN_MulMod(&x, &x, &x, &m), 1);
        EXPECT_EQ(hex(x), W[0]);
    } else if (c.op == "submod") {
        ENUM a = num(A[0]), b = num(A[1]), m = num(A[2]);
        expectValue(EN_SubMod(&r, &a, &b, &m), r, W[0]);
        ENUM y = b;
        EXPECT_EQ(EN_SubMod(&y, &a, &y, &m), 1);
        EXPECT_EQ(hex(y), W[0]);
    } else if (c.op == "lshift" || c.op == "rshift") {
        ENUM a = num(A[0]);
        int32_t n = std::stoi(A[1]);
        int rc = c.op == "lshift" ? ENUM_LShift(&r, &a, n) : ENUM_RShift(&r, &a, n);
        if (refuse) return expectRefused(rc);
        expectValue(rc, r, W[0]);
        ENUM x = a;
        EXPECT_EQ(c.op == "lshift" ? ENUM_LShift(&x, &x, n) : ENUM_RShift(&x, &x, n), 1);
        EXPECT_EQ(hex(x), W[0]);
    } else if (c.op == "expmod" || c.op == "expmoda") {
        ENUM b = num(A[0]), e = num(A[1]), m = num(A[2]);
        // expmoda checks EN_ExpModA alone; the window, Montgomery and in-place variants below
        // belong to expmod.
        int rc = c.op == "expmod" ? EN_ExpMod(&r, &b, &e, &m) : EN_ExpModA(&r, &b, &e, &m);
        expectValue(rc, r, W[0]);
        if (c.op == "expmod") {
            ENUM r2;
            EXPECT_EQ(EN_ExpMod_Window(&r2, &b, &e, &m), 1);
            EXPECT_EQ(hex(r2), W[0]);
            // Montgomery reduction needs an odd modulus, since the modulus must be invertible
            // modulo a power of two.
            if (m.length > 0 && (m.word[0] & 1)) {
                for (int level : {1, 2, 3}) {
                    EN_MONT_CTX ctx;
                    EN_SetPortableOnly(level);
                    EXPECT_EQ(EN_MONT_Exp(&r2, &b, &e, &m, &ctx), 1);
                    // The level is put back to 0 before the value is compared, so that later calls
                    // do not run under the level chosen here.
                    EN_SetPortableOnly(0);
                    EXPECT_EQ(hex(r2), W[0]) << "kernel level " << level;
                }
            }
            ENUM x = b;  // result in place of the base
            EXPECT_EQ(EN_ExpMod(&x, &x, &e, &m), 1);
            EXPECT_EQ(hex(x), W[0]);
        }
    } else if (c.op == "inv") {
        ENUM a = num(A[0]), n = num(A[1]);
        // The wanted return code is part of the case, and r is compared with W[0] whatever that
        // code is.
        EXPECT_EQ(EN_Inv(&r, &a, &n), std::stoi(W[1]));
        EXPECT_TRUE(normal(r));
        EXPECT_EQ(hex(r), W[0]);
        // The second inversion is tried only where an inverse exists and the modulus is odd and
        // not 1.
        if (std::stoi(W[1]) == 1 && (n.word[0] & 1) && hex(n) != "1") {
            ENUM r2;
            EXPECT_EQ(EN_Inv2(&r2, &a, &n), 1);
            EXPECT_EQ(hex(r2), W[0]);
        }
    } else if (c.op == "gcd") {
        ENUM a = num(A[0]), b = num(A[1]);
        expectValue(EN_GCD(&r, &a, &b), r, W[0]);
        EXPECT_EQ(hex(a), A[0]);  // operands unchanged
        EXPECT_EQ(hex(b), A[1]);
    } else if (c.op == "lcm") {
        ENUM a = num(A[0]), b = num(A[1]);
        expectValue(EN_LCM(&r, &a, &b), r, W[0]);
    } else if (c.op == "mulmod224") {
        ENUM a = num(A[0]), b = num(A[1]);
        expectValue(EN_MulMod224_12(&r, &a, &b, &kP224), r, W[0]);
        ENUM r2;
        EXPECT_EQ(EN_MulMod(&r2, &a, &b, &kP224), 1);
        EXPECT_EQ(hex(r2), W[0]);
        // The case line holds no expected square, so the special squaring is checked against the
        // general EN_SqrMod.
        EXPECT_EQ(EN_SqrMod224_12(&r2, &a, &kP224), 1);
        ENUM r3;
        EN_SqrMod(&r3, &a, &kP224);
        EXPECT_EQ(hex(r2), hex(r3));
    } else if (c.op == "ebmul") {
        ENUM a = num(A[0]), b = num(A[1]);
        expectValue(EB_Mul(&r, &a, &b), r, W[0]);
        ENUM s1, s2;
        // No expected square is given here either; EB_Sqr has to agree with EB_Mul of a by itself.
        EXPECT_EQ(EB_Sqr(&s1, &a), 1);
        EXPECT_EQ(EB_Mul(&s2, &a, &a), 1);
        EXPECT_EQ(hex(s1), hex(s2));
    } else if (c.op == "ebdiv") {
        ENUM a = num(A[0]), f = num(A[1]), q, rem;
        EXPECT_EQ(EB_Div(&q, &rem, &a, &f), 1);
        EXPECT_EQ(hex(q), W[0]);
        EXPECT_EQ(hex(rem), W[1]);
        ENUM x = a;
        // The reduction alone, done in place, must give the remainder that the division gave.
        EXPECT_EQ(EB_Mod(&x, &x, &f), 1);
        EXPECT_EQ(hex(x), W[1]);
    } else if (c.op == "ebmulmod") {
        ENUM a = num(A[0]), b = num(A[1]), f = num(A[2]);
        EXPECT_EQ(EB_MulMod(&r, &a, &b, &f), 1);
        EXPECT_EQ(hex(r), W[0]);
    } else if (c.op == "ebinv") {
        ENUM a = num(A[0]), f = num(A[1]);
        EXPECT_EQ(EB_Inv(&r, &a, &f), 1);
        EXPECT_EQ(hex(r), W[0]);
    } else {
        // An operation name that has no branch is a failure, so a new kind of case can't pass
        // unnoticed.
        ADD_FAILURE() << "unknown op " << c.op;
    }
}

// The parameter is the seed handed to the generator.
class ENUMDifferential : public ::testing::TestWithParam<int> {};

TEST_P(ENUMDifferential, AgainstPythonIntegers) {
    {
        std::vector<Case> cases = generate(GetParam(), 1);
        // Guards against empty or cut-short generator output, with which the loop would check
        // little or nothing and still pass.
        ASSERT_GT(cases.size(), 1000u);
        // Looking up a missing key creates it with count 0, so the check after the loop fails for
        // a listed operation that never came up.
        std::map<std::string, int> seen;
        int failures = 0;
        for (const Case& c : cases) {
            runCase(c);
            ++seen[c.op];
            if (HasFailure() && ++failures > 20)
                FAIL() << "too many failures";
        }
        // every operation of the generator was exercised
        for (const char* op : {"add", "sub", "mul", "sqr", "div", "mod", "mulmod", "submod", "expmod", "inv",
                               "gcd", "lcm", "mulmod224", "ebmul", "ebdiv", "ebinv", "lshift", "rshift"})
            EXPECT_GT(seen[op], 0) << op;
    }
}

// The lambda names the instances Seed1 and Seed2, so a failing seed can be seen from the test
// name.
INSTANTIATE_TEST_SUITE_P(Seeds, ENUMDifferential, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Seed" + std::to_string(i.param); });

}  // namespace
