// Signed-and-enveloped data against the openssl command line, which neither
// writes nor opens the form as a whole: messages made here are read by
// `openssl pkcs7 -print` and `-print_certs` and opened step by step by
// data/open_signed_and_enveloped.py (pkeyutl -decrypt, enc -d, dgst -verify);
// a message that data/make_signed_and_enveloped.py assembles (asn1parse
// -genconf, pkeyutl -encrypt, enc, dgst -sign) opens here with its content,
// key and signer, and with one encryptedDigest byte changed fails with 13.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmendFixtures.h"
#include "CaseName.h"
#include "PSignedAndEnvelopedData.h"
#include "PSignedAndEnvelopedDataProcess.h"
#include "RContentInfo.h"
#include "RSignedAndEnvelopedData.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"

namespace {

using namespace qxamend;
using qxtest::openssl;
using qxtest::readFile;
using qxtest::writeFile;

// The tests call this once to build the message and again to compare the result, so they rely on
// testBytes giving the same bytes for the same arguments.
std::vector<uint8_t> content() { return qxtest::testBytes(3000, 33); }

// One form of message to make. The cipher and hash numbers are the library's own codes; the case
// names tell which is which, for example 3020 for SEED and 1012 for SHA-256.
struct Case {
    std::string name;
    int cipher;
    int oaepHash;  // 0: PKCS #1 v1.5
    bool contentInfo;
    std::string transport;  // what the script reports
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OpenedByOpenssl : public ::testing::TestWithParam<Case> {};

// The library makes the message for recipient r, signed by s, and the script opens it with r's
// private key and s's certificate. A mistake that the library's own reader would share therefore
// still shows.
TEST_P(OpenedByOpenssl, StepByStep) {
    const Case& c = GetParam();
    Party r = party("recipient1"), s = party("signer1");
    PSignedAndEnvelopedData se;
    B514Q::ByteString data = bsOf(content());
    se.setContent(data);
    se.setSymmetricKeyAlg(c.cipher, 4);
    // A hash of 0 leaves both calls out, so the PKCS #1 v1.5 cases exercise the default key
    // transport.
    if (c.oaepHash) {
        se.addOption(PSignedAndEnvelopedData::OPT_RSA_OAEP);
        se.setOAEPParam(c.oaepHash, 0, nullptr);
    }
    if (c.contentInfo) se.addOption(PSignedAndEnvelopedData::OPT_CONTENT_INFO);
    ASSERT_EQ(se.addRecipient(r.cert), 0);
    ASSERT_EQ(se.addSigner(s.pkcs8, s.cert, 1012), 0);
    B514Q::ByteString der = se.makeSignedAndEnvelopedData();
    // The maker returns the message itself, so success has to be read from getErrorCode.
    ASSERT_EQ(se.getErrorCode(), 0) << str(se.getErrorInfo());

    qxtest::TempDir dir;
    writeFile(dir.file("m.der"), bytes(der));
    std::string out;
    ASSERT_EQ(script("open_signed_and_enveloped.py",
                     qxtest::shq(dir.file("m.der")) + " " + qxtest::shq(r.keyPem) + " " + qxtest::shq(s.certPem) +
                         " " + qxtest::shq(dir.file("content.out")),
                     &out),
              0)
        << out;
    // The reported transport proves which padding was really used. Matching content alone would
    // not reveal that an OAEP request had been ignored.
    EXPECT_NE(out.find("key transport " + c.transport), std::string::npos) << out;
    EXPECT_NE(out.find("signature sha256 verified"), std::string::npos) << out;
    EXPECT_EQ(readFile(dir.file("content.out")), content());

    // openssl pkcs7 reads only messages wrapped in a ContentInfo, which names their type. The bare
    // forms are checked by the script alone.
    if (c.contentInfo) {
        std::string printed;
        ASSERT_EQ(openssl("pkcs7 -inform DER -print -noout -in " + dir.file("m.der"), &printed), 0) << printed;
        EXPECT_NE(printed.find("pkcs7-signedAndEnvelopedData"), std::string::npos) << printed;
        ASSERT_EQ(openssl("pkcs7 -inform DER -print_certs -noout -in " + dir.file("m.der"), &printed), 0) << printed;
        EXPECT_NE(printed.find("CN = First Signer"), std::string::npos) << printed;
    }
}

// Four of the eight combinations are enough to pair each cipher with both paddings and both
// framings, and each padding with both framings. Changing one row can lose such a pair.
INSTANTIATE_TEST_SUITE_P(Forms, OpenedByOpenssl,
                         ::testing::Values(Case{"seed_pkcs1_bare", 3020, 0, false, "rsaEncryption"},
                                           Case{"seed_oaep_sha256_contentinfo", 3020, 1012, true, "oaep sha256"},
                                           Case{"aes256_pkcs1_contentinfo", 3122, 0, true, "rsaEncryption"},
                                           Case{"aes256_oaep_sha1_bare", 3122, 1011, false, "oaep sha1"}),
                         qxtest::ByName());

// The parameter tells whether the script wraps the message in a ContentInfo; the reader is called
// in the same way for both.
class AssembledByScript : public ::testing::TestWithParam<bool> {};

TEST_P(AssembledByScript, OpensHere) {
    const bool wrapped = GetParam();
    Party r = party("recipient1"), s = party("signer1");
    qxtest::TempDir dir;
    writeFile(dir.file("content.bin"), content());
    std::string out;
    ASSERT_EQ(script("make_signed_and_enveloped.py",
                     qxtest::shq(dir.file("m.der")) + " " + qxtest::shq(r.certPem) + " " + qxtest::shq(s.certPem) +
                         " " + qxtest::shq(s.keyPem) + " " + qxtest::shq(dir.file("content.bin")) +
                         (wrapped ? " contentinfo" : ""),
                     &out),
              0)
        << out;
    // The script prints the content key as "key " followed by hex digits. The 4 skips that label,
    // and the 32 digits are the 16 bytes of a SEED key, so a longer key would need another length
    // here.
    const size_t at = out.find("key ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string keyHex = out.substr(at + 4, 32);
    B514Q::ByteString der = bsOf(readFile(dir.file("m.der")));

    PSignedAndEnvelopedDataProcess p;
    // The recipient's certificate and key have to be set before parsing, since parsing already
    // decrypts the content.
    p.setReceiverInfo(r.cert, r.pkcs8);
    ASSERT_EQ(p.parseSignedAndEnvelopedData(der, false), 0) << str(p.getErrorInfo());
    B514Q::ByteString type, data, key, iv, cert;
    p.getContent(&type, &data);
    EXPECT_EQ(str(type), "1 2 840 113549 1 7 1");
    EXPECT_EQ(bytes(data), content());
    int algorithm = 0, mode = 0;
    p.getSymmetricKey(&algorithm, &mode, &key, &iv);
    EXPECT_EQ(algorithm, 3020);
    EXPECT_EQ(mode, 4);
    // The content key the script chose has to come back unchanged, which checks the key transport
    // apart from the content.
    EXPECT_EQ(qxproc::hexOf(key), keyHex);
    ASSERT_EQ(p.getSignerCertCnt(), 1);
    ASSERT_EQ(p.getSignerCert(0, &cert), 0);
    EXPECT_EQ(bytes(cert), bytes(s.cert));

    // One changed byte of the encryptedDigest.
    B514Q::ByteString bare = der;
    // The signer record can only be reached through the inner structure, so a wrapped message is
    // unwrapped first. bare serves for this lookup only; the byte is changed in a copy of the
    // whole message.
    if (wrapped) {
        RContentInfo ci;
        ASSERT_EQ(ci.fromASN1Object(der), 0);
        bare = ci.getContent();
    }
    RSignedAndEnvelopedData rec;
    ASSERT_EQ(rec.fromASN1Object(bare), 0);
    B514Q::ByteString siDer = rec.getSignerInfos()->get(0);
    RSignerInfo si;
    ASSERT_EQ(si.fromASN1Object(siDer), 0);
    std::vector<uint8_t> raw = bytes(der);
    // The signature bytes are searched for in the complete message to get their offset there. A
    // negative result would make the index below meaningless, hence the ASSERT.
    const long pos = findOnce(raw, bytes(si.getSignature()));
    ASSERT_GE(pos, 0);
    // Flipping one bit always changes the byte and keeps the length, so all the DER around it
    // stays valid. The parser gets as far as the signature and fails there with 13, not on a
    // broken structure.
    raw[static_cast<size_t>(pos) + 3] ^= 0x01;
    B514Q::ByteString changed = bsOf(raw);
    // A fresh reader, so nothing left from the successful parse can affect this result.
    PSignedAndEnvelopedDataProcess q;
    q.setReceiverInfo(r.cert, r.pkcs8);
    EXPECT_EQ(q.parseSignedAndEnvelopedData(changed, false), 13) << str(q.getErrorInfo());
}

INSTANTIATE_TEST_SUITE_P(Forms, AssembledByScript, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "contentinfo" : "bare"; });

// 3 MiB both ways: made here and opened step by step by openssl, and
// assembled by the script and opened here.
TEST(SignedAndEnvelopedLarge, ThreeMebibytesBothWays) {
    Party r = party("recipient1"), s = party("signer1");
    // 3 << 20 is 3145728 bytes, or 0x300000, so the DER lengths around the content take three
    // bytes, where the 3000 bytes (0x0BB8) of the other tests need two.
    const std::vector<uint8_t> big = qxtest::testBytes(3 << 20, 44);
    PSignedAndEnvelopedData se;
    B514Q::ByteString data = bsOf(big);
    se.setContent(data);
    se.setSymmetricKeyAlg(3122, 4);
    se.addOption(PSignedAndEnvelopedData::OPT_CONTENT_INFO);
    ASSERT_EQ(se.addRecipient(r.cert), 0);
    ASSERT_EQ(se.addSigner(s.pkcs8, s.cert, 1012), 0);
    B514Q::ByteString der = se.makeSignedAndEnvelopedData();
    ASSERT_EQ(se.getErrorCode(), 0) << str(se.getErrorInfo());
    qxtest::TempDir dir;
    writeFile(dir.file("m.der"), bytes(der));
    std::string out;
    ASSERT_EQ(script("open_signed_and_enveloped.py",
                     qxtest::shq(dir.file("m.der")) + " " + qxtest::shq(r.keyPem) + " " + qxtest::shq(s.certPem) +
                         " " + qxtest::shq(dir.file("content.out")),
                     &out),
              0)
        << out;
    EXPECT_NE(out.find("signature sha256 verified"), std::string::npos) << out;
    EXPECT_TRUE(readFile(dir.file("content.out")) == big);

    writeFile(dir.file("content.bin"), big);
    // The second message gets a file of its own, m2.der, so the message parsed below cannot be the
    // one the library made.
    ASSERT_EQ(script("make_signed_and_enveloped.py",
                     qxtest::shq(dir.file("m2.der")) + " " + qxtest::shq(r.certPem) + " " + qxtest::shq(s.certPem) +
                         " " + qxtest::shq(s.keyPem) + " " + qxtest::shq(dir.file("content.bin")) + " contentinfo",
                     &out),
              0)
        << out;
    B514Q::ByteString theirs = bsOf(readFile(dir.file("m2.der")));
    PSignedAndEnvelopedDataProcess p;
    p.setReceiverInfo(r.cert, r.pkcs8);
    ASSERT_EQ(p.parseSignedAndEnvelopedData(theirs, false), 0) << str(p.getErrorInfo());
    B514Q::ByteString opened;
    // The content type may be left out by passing a null pointer; only the data is wanted here.
    p.getContent(nullptr, &opened);
    EXPECT_TRUE(bytes(opened) == big);
}

}  // namespace
