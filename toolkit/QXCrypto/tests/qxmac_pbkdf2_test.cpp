// QXMac::PBKDF2 against Python's hashlib.pbkdf2_hmac over a table of
// password lengths (around the 64-byte block, where a longer password is
// hashed first), salts, derived lengths (one, several and partial blocks) and
// counts; and its refusals.
#include <string>

#include <gtest/gtest.h>

#include "ByteString.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "QXMac.h"
#include "TestUtil.h"

namespace {

// One row of the table. It holds only sizes in bytes; the test makes the password and salt from
// them.
struct Case {
    const char* name;
    int prf;  // 5030 HMAC-SHA1, 5040 HMAC-SHA256
    size_t passwordLen, saltLen;
    int iterations, dkLen;
};
// gtest finds this overload through the argument type and prints the row's name in failures
// instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// HMAC-SHA1 yields 20 bytes a block and HMAC-SHA256 yields 32. So 41 bytes take two full SHA-1
// blocks and one byte of a third, 33 take one SHA-256 block and one byte more, and 64 take exactly
// two.
const Case kCases[] = {
    {"sha1_empty_password", 5030, 0, 8, 2, 20},     {"sha1_pw64", 5030, 64, 8, 3, 20},
    {"sha1_pw65_hashed", 5030, 65, 16, 3, 41},      {"sha1_no_salt", 5030, 10, 0, 1, 1},
    {"sha1_count_1024", 5030, 8, 8, 1024, 32},      {"sha256_pw100", 5040, 100, 8, 5, 64},
    {"sha256_partial_block", 5040, 12, 8, 7, 33},   {"sha256_count_2048", 5040, 8, 20, 2048, 48},
};

class Pbkdf2 : public ::testing::TestWithParam<Case> {};

TEST_P(Pbkdf2, MatchesHashlib) {
    const Case& c = GetParam();
    auto pw = qxtest::testBytes(c.passwordLen, 1);
    auto salt = qxtest::testBytes(c.saltLen, 2);
    // Both inputs travel as hex, so any byte value survives the command line, and an empty one
    // becomes bytes.fromhex(''), which is valid Python.
    std::string py = std::string("import hashlib; print(hashlib.pbkdf2_hmac('") + (c.prf == 5030 ? "sha1" : "sha256") +
                     "', bytes.fromhex('" + qxtest::hexOf(pw) + "'), bytes.fromhex('" + qxtest::hexOf(salt) + "'), " +
                     std::to_string(c.iterations) + ", " + std::to_string(c.dkLen) + ").hex())";
    std::string want;
    ASSERT_EQ(qxtest::runCommand("python3 -c " + qxtest::shq(py), &want), 0);
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
    QXMac mac;
    B514Q::ByteString out;
    ASSERT_EQ(mac.PBKDF2(c.prf, pw.data(), static_cast<int>(pw.size()), salt.data(), static_cast<int>(salt.size()),
                         c.iterations, c.dkLen, &out),
              0);
    EXPECT_EQ(qxtest::hexOf(out), want);
}

INSTANTIATE_TEST_SUITE_P(Table, Pbkdf2, ::testing::ValuesIn(kCases), qxtest::ByName());

TEST(Pbkdf2Refusals, BadArguments) {
    QXMac mac;
    // Filled beforehand so that the check after the refused calls shows the output left untouched.
    B514Q::ByteString out("kept");
    const unsigned char pw[] = "pw";
    // An id refused as the PRF gives 1; a zero derived length, a null password, a negative salt
    // length or a null output gives 2.
    EXPECT_EQ(mac.PBKDF2(5010, pw, 2, pw, 2, 1, 20, &out), 1);
    EXPECT_EQ(mac.PBKDF2(5030, pw, 2, pw, 2, 1, 0, &out), 2);
    EXPECT_EQ(mac.PBKDF2(5030, nullptr, 2, pw, 2, 1, 20, &out), 2);
    EXPECT_EQ(mac.PBKDF2(5030, pw, 2, pw, -1, 1, 20, &out), 2);
    EXPECT_EQ(mac.PBKDF2(5030, pw, 2, pw, 2, 1, 20, nullptr), 2);
    EXPECT_EQ(qxtest::textOf(out), "kept");
    // A count of 0 derives as one iteration.
    B514Q::ByteString a, b;
    ASSERT_EQ(mac.PBKDF2(5030, pw, 2, pw, 2, 0, 20, &a), 0);
    ASSERT_EQ(mac.PBKDF2(5030, pw, 2, pw, 2, 1, 20, &b), 0);
    EXPECT_EQ(qxtest::hexOf(a), qxtest::hexOf(b));
}

}  // namespace
