// The password-based key derivations: the PKCS #12 derivation of PPKCS12 and
// PBKDF2 of PPKCS8 against the published vectors of testdata/vectors/pbkdf.txt,
// and the PKCS #12 derivation against openssl's PKCS12KDF over a table of
// lengths, purposes and iteration counts; the password form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "PPKCS12.h"
#include "PPKCS8.h"
#include "ProcessTestUtil.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using namespace qxproc;

// PBKDF2 on its own: the derived bytes all go to the key.
class Pbkdf2Probe : public PPKCS8 {
public:
    int run(int prf, const std::vector<uint8_t>& password, const std::vector<uint8_t>& salt, int count, int length,
            std::string* hex) {
        m_nHashAlg = prf;
        m_bsPassword = bsOf(password);
        m_bsSalt = bsOf(salt);
        m_nIterationCount = count;
        m_nAlgorithm = 29;
        m_nDKLength = length;
        m_nIVLength = 0;
        m_bsIV.empty();
        const int rc = PBKDF2();
        *hex = hexOf(m_bsKey);
        return rc;
    }
};

TEST(PbkdfVectors, EveryRecordDerivesTheOutput) {
    const auto all = qxtest::loadVectors("pbkdf.txt");
    ASSERT_FALSE(all.empty());
    for (const auto& r : all) {
        SCOPED_TRACE(r.str("id"));
        const std::vector<uint8_t> out = r.bytes("output");
        std::string got;
        if (r.str("kdf") == "PKCS12-SHA1") {
            PPKCS12 p;
            B514Q::ByteString pw = bsOf(r.bytes("password")), salt = bsOf(r.bytes("salt")), key;
            ASSERT_EQ(p.keyGenAsc(pw, salt, static_cast<int>(r.num("purpose")), static_cast<int>(r.num("iterations")),
                                  static_cast<int>(out.size()), &key),
                      0);
            got = hexOf(key);
        } else {
            const int prf = r.str("kdf") == "PBKDF2-HMAC-SHA256" ? 5040 : 5030;
            Pbkdf2Probe p;
            ASSERT_EQ(p.run(prf, r.bytes("password"), r.bytes("salt"), static_cast<int>(r.num("iterations")),
                            static_cast<int>(out.size()), &got),
                      0)
                << str(p.getErrorInfo());
        }
        EXPECT_EQ(got, qxtest::toHex(out));
    }
}

// openssl's PKCS12KDF takes the password already in its 16-bit form.
std::string opensslPkcs12Kdf(const std::string& password, const std::string& saltHex, int id, int iter, int len) {
    std::string uni;
    for (unsigned char c : password) uni += "00" + qxtest::toHex(&c, 1);
    uni += "0000";
    std::string out;
    const int rc = qxtest::openssl("kdf -keylen " + std::to_string(len) + " -kdfopt hexpass:" + uni +
                                       " -kdfopt hexsalt:" + saltHex + " -kdfopt iter:" + std::to_string(iter) +
                                       " -kdfopt id:" + std::to_string(id) + " -kdfopt digest:SHA1 PKCS12KDF",
                                   &out);
    if (rc != 0) return "openssl failed: " + out;
    std::string hex;
    for (char c : out)
        if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
    return hex;
}

struct KdfCase {
    std::string name;
    std::string password;
    std::string saltHex;
    int id;
    int iterations;
    int length;
};

class Pkcs12KdfOpenssl : public ::testing::TestWithParam<KdfCase> {};

void PrintTo(const KdfCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Pkcs12KdfOpenssl, SameBytesAsOpenssl) {
    const KdfCase& c = GetParam();
    PPKCS12 p;
    B514Q::ByteString pw(c.password.c_str()), salt = bsHex(c.saltHex), out;
    ASSERT_EQ(p.keyGenAsc(pw, salt, c.id, c.iterations, c.length, &out), 0);
    EXPECT_EQ(hexOf(out), opensslPkcs12Kdf(c.password, c.saltHex, c.id, c.iterations, c.length));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pkcs12KdfOpenssl,
    ::testing::Values(
        // lengths around the 20-byte block, one to four blocks
        KdfCase{"len1", "password", "0102030405060708", 1, 1, 1},
        KdfCase{"len20", "password", "0102030405060708", 1, 1, 20},
        KdfCase{"len21", "password", "0102030405060708", 1, 1, 21},
        KdfCase{"len24_key", "password", "0102030405060708", 1, 2048, 24},
        KdfCase{"len80", "password", "0102030405060708", 1, 3, 80},
        KdfCase{"iv8", "password", "0102030405060708", 2, 2048, 8},
        KdfCase{"mac20", "password", "0102030405060708", 3, 2048, 20},
        // salts and passwords that fill or cross a 64-byte block
        KdfCase{"salt64", "pw", std::string(128, 'a'), 1, 2, 40},
        KdfCase{"salt65", "pw", std::string(130, 'b'), 1, 2, 40},
        KdfCase{"password31", std::string(31, 'x'), "0a0b", 1, 2, 40},
        KdfCase{"password32", std::string(32, 'y'), "0a0b", 2, 2, 40},
        KdfCase{"password_high_bytes", "\xc3\xa9t\xc3\xa9", "00ff", 1, 5, 24}),
    qxtest::ByName());

TEST(Pkcs12PasswordForm, EveryByteWidenedAndTwoZerosAppended) {
    PPKCS12 p;
    B514Q::ByteString pw = bsHex("41ff"), out;
    ASSERT_EQ(p.asc2uniWithByteString(pw, &out), 0);
    EXPECT_EQ(hexOf(out), "004100ff0000");
    B514Q::ByteString one = bsHex("7a"), oneOut;
    ASSERT_EQ(p.asc2uniWithByteString(one, &oneOut), 0);
    EXPECT_EQ(oneOut.getLength(), 4);
}

TEST(Pkcs12Kdf, EmptyPasswordUsesTheSaltAlone) {
    // An empty password is an empty P, not the two zero bytes of its 16-bit form.
    PPKCS12 p;
    B514Q::ByteString empty, salt = bsHex("0102030405060708"), viaAsc, viaUni, viaZeros;
    B514Q::ByteString zeros = bsHex("0000");
    ASSERT_EQ(p.keyGenAsc(empty, salt, 1, 10, 24, &viaAsc), 0);
    ASSERT_EQ(p.keyGenUni(empty, salt, 1, 10, 24, &viaUni), 0);
    ASSERT_EQ(p.keyGenUni(zeros, salt, 1, 10, 24, &viaZeros), 0);
    EXPECT_EQ(hexOf(viaAsc), hexOf(viaUni));
    EXPECT_NE(hexOf(viaAsc), hexOf(viaZeros));
}

TEST(Pkcs12Kdf, CountZeroAndOneHashOnce) {
    PPKCS12 p;
    B514Q::ByteString pw("pw"), salt = bsHex("0102"), c0, c1, c2;
    ASSERT_EQ(p.keyGenAsc(pw, salt, 1, 0, 20, &c0), 0);
    ASSERT_EQ(p.keyGenAsc(pw, salt, 1, 1, 20, &c1), 0);
    ASSERT_EQ(p.keyGenAsc(pw, salt, 1, 2, 20, &c2), 0);
    EXPECT_EQ(hexOf(c0), hexOf(c1));
    EXPECT_NE(hexOf(c1), hexOf(c2));
}

TEST(Pkcs12Kdf, PurposesGiveUnrelatedBytes) {
    PPKCS12 p;
    B514Q::ByteString pw("pw"), salt = bsHex("0102030405060708"), k1, k2, k3;
    ASSERT_EQ(p.keyGenAsc(pw, salt, 1, 100, 20, &k1), 0);
    ASSERT_EQ(p.keyGenAsc(pw, salt, 2, 100, 20, &k2), 0);
    ASSERT_EQ(p.keyGenAsc(pw, salt, 3, 100, 20, &k3), 0);
    EXPECT_NE(hexOf(k1), hexOf(k2));
    EXPECT_NE(hexOf(k2), hexOf(k3));
    EXPECT_NE(hexOf(k1), hexOf(k3));
}

}  // namespace
