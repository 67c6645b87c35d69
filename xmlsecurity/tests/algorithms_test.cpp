// The method-number table against the signature library's own URI constants
// (and RFC 6931 for SEED), the library's own URIs, and the transcoding of
// texts in a named encoding against iconv.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <xsec/dsig/DSIGConstants.hpp>

#include "QXXMLAlgorithmTable.h"
#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"
#include "XMLT.h"

namespace {

using T = QXXMLAlgorithmTable;
using xmltest::Handle;  // Xerces is initialised while one lives

// A signature URI names a method and a hash together, so a row needs two numbers, unlike Row
// below.
struct SigCase {
    const char* name;
    int signature;
    int hash;
    const char* uri;
};

// The KCDSA rows spell out their URIs, as the signature library has no constants for them. The
// others use its constants, so a typing error in the table cannot be repeated here.
const SigCase kSigs[] = {
    {"HmacSha1", T::kSigHMAC, T::kHashSHA1, URI_ID_HMAC_SHA1},
    {"HmacSha256", T::kSigHMAC, T::kHashSHA256, URI_ID_HMAC_SHA256},
    {"HmacSha512", T::kSigHMAC, T::kHashSHA512, URI_ID_HMAC_SHA512},
    {"RsaSha1", T::kSigRSA, T::kHashSHA1, URI_ID_RSA_SHA1},
    {"RsaSha256", T::kSigRSA, T::kHashSHA256, URI_ID_RSA_SHA256},
    {"RsaSha512", T::kSigRSA, T::kHashSHA512, URI_ID_RSA_SHA512},
    {"RsaMd5", T::kSigRSA, T::kHashMD5, URI_ID_RSA_MD5},
    {"DsaSha1", T::kSigDSA, T::kHashSHA1, URI_ID_DSA_SHA1},
    {"KcdsaSha1", T::kSigKCDSA, T::kHashSHA1, "urn:qxtk:xmlsec:2011#kcdsa-sha1"},
    {"KcdsaHas160", T::kSigKCDSA, T::kHashHAS160, "urn:qxtk:xmlsec:2011#kcdsa-has160"},
};

class AlgorithmSignature : public ::testing::TestWithParam<SigCase> {};

// Looks up the URI from the numbers, then the numbers from the URI, so a row entered in one
// direction alone fails.
TEST_P(AlgorithmSignature, BothWays) {
    const SigCase& c = GetParam();
    ASSERT_NE(T::signatureURI(c.signature, c.hash), nullptr);
    EXPECT_STREQ(T::signatureURI(c.signature, c.hash), c.uri);
    // Both start at -1, so a lookup that returns true without filling them in fails the
    // comparisons.
    int s = -1, h = -1;
    ASSERT_TRUE(T::signatureFromURI(c.uri, &s, &h));
    EXPECT_EQ(s, c.signature);
    EXPECT_EQ(h, c.hash);
}

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, AlgorithmSignature, ::testing::ValuesIn(kSigs),
                         [](const ::testing::TestParamInfo<SigCase>& i) { return std::string(i.param.name); });

// Shared by digests and encryptions. The number is read as a hash or as an encryption number
// depending on which test takes the row, so rows must not be moved between the two tables.
struct Row {
    const char* name;
    int number;
    const char* uri;
};

const Row kDigests[] = {
    {"Sha1", T::kHashSHA1, URI_ID_SHA1},       {"Md5", T::kHashMD5, URI_ID_MD5},
    {"Sha224", T::kHashSHA224, URI_ID_SHA224}, {"Sha256", T::kHashSHA256, URI_ID_SHA256},
    {"Sha384", T::kHashSHA384, URI_ID_SHA384}, {"Sha512", T::kHashSHA512, URI_ID_SHA512},
    {"Has160", T::kHashHAS160, "urn:qxtk:xmlsec:2011#has160"},
};

// Holds block ciphers and key-wrapping or key-transport methods side by side, because
// encryptionURI and encryptionFromURI cover them in one number range.
const Row kEncryptions[] = {
    {"TripleDesCbc", T::kEnc3DESCBC, URI_ID_3DES_CBC},
    {"Aes128Cbc", T::kEncAES128CBC, URI_ID_AES128_CBC},
    {"Aes256Cbc", T::kEncAES256CBC, URI_ID_AES256_CBC},
    {"KwTripleDes", T::kEncKW3DES, URI_ID_KW_3DES},
    {"KwAes128", T::kEncKWAES128, URI_ID_KW_AES128},
    {"Rsa15", T::kEncRSA15, URI_ID_RSA_1_5},
    {"RsaOaepMgf1p", T::kEncRSAOAEPMGF1P, URI_ID_RSA_OAEP_MGFP1},
    // RFC 6931, 2.6.4.
    {"SeedCbc", T::kEncSEEDCBC, "http://www.w3.org/2007/05/xmldsig-more#seed128-cbc"},
    {"NeatCbc", T::kEncNEATCBC, "urn:qxtk:xmlsec:2011#neat-cbc"},
    {"AriaCbc", T::kEncARIACBC, "urn:qxtk:xmlsec:2011#aria128-cbc"},
};

class AlgorithmDigest : public ::testing::TestWithParam<Row> {};
TEST_P(AlgorithmDigest, BothWays) {
    EXPECT_STREQ(T::digestURI(GetParam().number), GetParam().uri);
    EXPECT_EQ(T::digestFromURI(GetParam().uri), GetParam().number);
}
INSTANTIATE_TEST_SUITE_P(Table, AlgorithmDigest, ::testing::ValuesIn(kDigests),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

class AlgorithmEncryption : public ::testing::TestWithParam<Row> {};
TEST_P(AlgorithmEncryption, BothWays) {
    EXPECT_STREQ(T::encryptionURI(GetParam().number), GetParam().uri);
    EXPECT_EQ(T::encryptionFromURI(GetParam().uri), GetParam().number);
}
INSTANTIATE_TEST_SUITE_P(Table, AlgorithmEncryption, ::testing::ValuesIn(kEncryptions),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// Each lookup reports "not found" in its own way: a null URI, false, or the None number.
TEST(AlgorithmUnknown, NoneForUnknown) {
    // Both numbers are valid by themselves; it is the pair that has no URI.
    EXPECT_EQ(T::signatureURI(T::kSigKCDSA, T::kHashSHA512), nullptr);
    EXPECT_EQ(T::signatureURI(T::kSigNone, T::kHashNone), nullptr);
    // The null output pointers check that a failed lookup does not write through them.
    EXPECT_FALSE(T::signatureFromURI("http://example.com/#x", nullptr, nullptr));
    EXPECT_FALSE(T::signatureFromURI(nullptr, nullptr, nullptr));
    EXPECT_EQ(T::digestURI(99), nullptr);
    EXPECT_EQ(T::digestFromURI("urn:x"), T::kHashNone);
    EXPECT_EQ(T::encryptionFromURI(nullptr), T::kEncNone);
}

// --- Transcoding ------------------------------------------------------------------------

// UTF-16LE code units of an encoded text, by iconv.
std::u16string iconvUtf16(const char* encoding, const std::string& text) {
    // The text goes to iconv through a file, so bytes that are not ASCII need no shell quoting.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), text);
    std::string out;
    EXPECT_EQ(qxtest::runCommand(std::string("iconv -f ") + encoding + " -t UTF-16LE " + qxtest::shq(dir.file("in")),
                                 &out),
              0);
    std::u16string u;
    // Joins two bytes, low one first: 5C D5 gives 0xD55C, the first letter of the Korean sample.
    // The casts to unsigned char keep a byte such as D5 from being sign-extended and spoiling the
    // upper bits. The bound i + 1 keeps the loop from reading past an odd last byte.
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        u += static_cast<char16_t>(static_cast<unsigned char>(out[i]) | (static_cast<unsigned char>(out[i + 1]) << 8));
    return u;
}

struct TranscodeCase {
    const char* name;
    const char* encoding;
    std::string text;
};

class Transcode : public ::testing::TestWithParam<TranscodeCase> {};

// Checks two routes to the same text, the XMLT object and sbTranscodeIn, each against iconv and
// not against each other, so a mistake common to both still shows.
TEST_P(Transcode, EqualsIconv) {
    Handle h;
    const TranscodeCase& c = GetParam();
    // The text is passed as a C string, so a sample must not contain a zero byte.
    XMLT t(c.encoding, c.text.c_str());
    ASSERT_TRUE(t.ok());
    // Building a u16string from the pointer stops at the first zero unit, so this also checks that
    // the result is terminated in the right place.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(t.str())), iconvUtf16(c.encoding, c.text));
    safeBuffer sb;
    ASSERT_TRUE(sbTranscodeIn(sb, c.encoding, c.text.c_str()));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(sb.rawXMLChBuffer())),
              iconvUtf16(c.encoding, c.text));
}

// The samples cover one, two and three bytes per character. In "Latin1" the byte E9 must become
// the single unit 00E9. "Empty" shows that an empty text converts successfully, which the test
// below sets apart from a failure.
INSTANTIATE_TEST_SUITE_P(
    Texts, Transcode,
    ::testing::Values(TranscodeCase{"EucKrUnknownError", "EUC-KR", QXXML_XMLSecurity::kUnknownError},
                      TranscodeCase{"EucKrNotInitialised", "EUC-KR", QXXML_XMLSecurity::kNotInitialised},
                      TranscodeCase{"Utf8Korean", "UTF-8", "\xed\x95\x9c\xea\xb8\x80 text"},
                      TranscodeCase{"Latin1", "ISO-8859-1", "caf\xe9"}, TranscodeCase{"Empty", "UTF-8", ""}),
    [](const ::testing::TestParamInfo<TranscodeCase>& i) { return std::string(i.param.name); });

// An encoding nobody knows must be reported as a failure and not silently read as some other
// encoding.
TEST(Transcode, UnknownEncodingGivesEmpty) {
    Handle h;
    XMLT t("NO-SUCH-ENCODING-X", "abc");
    EXPECT_FALSE(t.ok());
    // After a failure str() still points to a terminated empty text, so a caller that reads it
    // meets a zero and not a null pointer.
    EXPECT_EQ(t.str()[0], 0);
    safeBuffer sb;
    EXPECT_FALSE(sbTranscodeIn(sb, "NO-SUCH-ENCODING-X", "abc"));
    // A null encoding name is a failure too; XMLT does not choose a default. That is why DocText
    // in the SOAP code supplies "UTF-8" itself.
    XMLT n(nullptr, "abc");
    EXPECT_FALSE(n.ok());
}

}  // namespace
