// ctest-shards: 4
// Message protection against independent code: data/pbm_check.py recomputes
// the profile's PasswordBasedMac (salt before secret, 8-byte key) of our
// messages for every owf, MAC and count, and finds no match with the secret
// and salt swapped; an ir protected by `openssl cmp` with RFC 4210's
// PasswordBasedMac does not verify here; our signatures verify with
// `openssl dgst -verify` over the ProtectedPart cut out by asn1parse; the kur
// and rr that `openssl cmp` signed verify here with the client's key.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpTestUtil.h"
#include "KcdsaCertFixture.h"
#include "KeyOpsTestUtil.h"
#include "RAlgorithmIdentifier.h"
#include "RPBMParameter.h"

namespace {

using namespace cmptest;

const char kSecret[] = "auth-code-1234";

Bytes encode(RPKIMessage& msg) { return vec(msg.toASN1Object()); }

// ---------------------------------------------------- PBM per CA profile

struct ProfileCase {
    const char* name;
    int caType;
    int hashAlg;
    const char* owf;
    const char* mac;
    bool builtInSalt;
};

const ProfileCase kProfiles[] = {
    {"ca1_sha1", 1, 1011, "sha1", "desmac", true},    {"ca2_sha256", 2, 1012, "sha1", "desmac", true},
    {"ca3", 3, 1011, "sha1", "desmac", true},         {"ca4_sha256", 4, 1012, "sha1", "desmac", true},
    {"ca5_sha256", 5, 1012, "sha1", "hmac-sha1", false}, {"none_sha1", 0, 1011, "sha1", "hmac-sha1", false},
    {"none_sha256", 0, 1012, "sha256", "hmac-sha256", false},
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfilePbm : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfilePbm, PythonRecomputesOurMac) {
    const ProfileCase& c = GetParam();
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_PBM(c.hashAlg, c.caType); });
    PPKIProtection prot;
    ByteString secret(kSecret), unused;
    ASSERT_EQ(prot.genPKIProtection(&msg, secret, unused), 0) << static_cast<char*>(prot.getErrorInfo());
    const Bytes der = encode(msg);

    const PbmAnswer py = pythonPbm(der, kSecret);
    const std::string& line = py.line;
    const std::string salt = c.builtInSalt ? qxtest::hexOf(ByteString(PPKIHeader::kBuiltInSalt)) : "";
    EXPECT_EQ(line.rfind(std::string("match ") + c.owf + " " + c.mac + " 2 " + salt, 0), 0u) << line;
    EXPECT_EQ(py.swapped, "swapped mismatch");

    RPKIMessage back;
    ByteString b = bs(der);
    ASSERT_EQ(back.fromASN1Object(b), 0);
    PPKIProtection check;
    EXPECT_EQ(check.verifyPKIProtection(&back, secret), 0) << static_cast<char*>(check.getErrorInfo());
    ByteString wrong("auth-code-1235");
    PPKIProtection bad;
    EXPECT_EQ(bad.verifyPKIProtection(&back, wrong), 10);
}

INSTANTIATE_TEST_SUITE_P(Cmp, ProfilePbm, ::testing::ValuesIn(kProfiles), qxtest::ByName());

// ---------------------------------------- PBM with explicit parameters

struct ParamCase {
    const char* name;
    const char* owfOid;
    const char* macOid;
    long count;
    const char* owf;
    const char* mac;
};

const ParamCase kParams[] = {
    {"sha1_desmac_1", "1 3 14 3 2 26", "1 3 14 3 2 10", 1, "sha1", "desmac"},
    {"sha1_desmac_3", "1 3 14 3 2 26", "1 3 14 3 2 10", 3, "sha1", "desmac"},
    {"sha256_desmac_2", "2 16 840 1 101 3 4 2 1", "1 3 14 3 2 10", 2, "sha256", "desmac"},
    {"sha1_hmacsha1_1000", "1 3 14 3 2 26", "1 3 6 1 5 5 8 1 2", 1000, "sha1", "hmac-sha1"},
    {"sha256_hmacsha1_7", "2 16 840 1 101 3 4 2 1", "1 3 6 1 5 5 8 1 2", 7, "sha256", "hmac-sha1"},
    {"sha1_hmacsha256_2", "1 3 14 3 2 26", "1 2 840 113549 2 9", 2, "sha1", "hmac-sha256"},
    {"sha256_hmacsha256_10000", "2 16 840 1 101 3 4 2 1", "1 2 840 113549 2 9", 10000, "sha256", "hmac-sha256"},
};

// A PasswordBasedMac identifier with the given parameters.
RAlgorithmIdentifier pbmAlg(const ByteString& salt, const char* owfOid, const char* macOid, long count) {
    RAlgorithmIdentifier owf, mac, alg;
    owf.setAlgorithm(owfOid, true);
    mac.setAlgorithm(macOid, true);
    RPBMParameter p;
    ByteString s = salt;
    p.setSalt(s);
    p.setOWF(&owf);
    p.setMAC(&mac);
    p.setIterationCount(count);
    ByteString der = p.toASN1Object();
    alg.setAlgorithm(PPKIHeader::kPasswordBasedMacOid, true);
    alg.setParameters(der);
    return alg;
}

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class ParamPbm : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamPbm, PythonRecomputesOurMac) {
    const ParamCase& c = GetParam();
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    ByteString salt("0123456789abcdef");
    RAlgorithmIdentifier alg = pbmAlg(salt, c.owfOid, c.macOid, c.count);
    buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_PBM(&alg); });
    PPKIProtection prot;
    ByteString secret(kSecret), unused;
    ASSERT_EQ(prot.genPKIProtection(&msg, secret, unused), 0) << static_cast<char*>(prot.getErrorInfo());
    const Bytes der = encode(msg);
    const PbmAnswer py = pythonPbm(der, kSecret);
    const std::string& line = py.line;
    EXPECT_EQ(line, std::string("match ") + c.owf + " " + c.mac + " " + std::to_string(c.count) + " " +
                        qxtest::hexOf(salt))
        << line;
    EXPECT_EQ(py.swapped, "swapped mismatch");
    // The HMAC key is 8 bytes, not the whole digest.
    if (std::string(c.mac) != "desmac") {
        EXPECT_EQ(protectionBits(der).size(), c.mac[9] ? 32u : 20u);
    }
    PPKIProtection check;
    EXPECT_EQ(check.verifyPKIProtection(&msg, secret), 0);
}

INSTANTIATE_TEST_SUITE_P(Cmp, ParamPbm, ::testing::ValuesIn(kParams), qxtest::ByName());

TEST(PPKIProtection, NoParametersUseTheBuiltInDefaults) {
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    RAlgorithmIdentifier alg;
    alg.setAlgorithm(PPKIHeader::kPasswordBasedMacOid, true);
    buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_PBM(&alg); });
    PPKIProtection prot;
    ByteString secret(kSecret), unused;
    ASSERT_EQ(prot.genPKIProtection(&msg, secret, unused), 0);
    const Bytes der = encode(msg);
    const PbmAnswer py = pythonPbm(der, kSecret);
    EXPECT_EQ(py.line.rfind("match sha1 desmac 2 ", 0), 0u) << py.line;
    EXPECT_EQ(py.swapped, "swapped mismatch");
    EXPECT_EQ(protectionBits(der).size(), 8u);
}

TEST(PPKIProtection, ChangedBodyFailsWithTen) {
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    buildMessage(s, msg, [](PPKIHeader& h) { return h.setProtectionAlg_PBM(1011, 1); });
    PPKIProtection prot;
    ByteString secret(kSecret), unused;
    ASSERT_EQ(prot.genPKIProtection(&msg, secret, unused), 0);
    Bytes der = encode(msg);
    // The last byte of the body: the POP signature's last octet.
    const Bytes part = protectedPart(der);
    ASSERT_FALSE(part.empty());
    // Header and body follow the outer tag and length in the message.
    const size_t outerHeader = der[1] & 0x80 ? 2 + (der[1] & 0x7f) : 2;
    const size_t innerHeader = part[1] & 0x80 ? 2 + (part[1] & 0x7f) : 2;
    const size_t bodyEnd = outerHeader + part.size() - innerHeader;
    der[bodyEnd - 1] ^= 0x01;
    RPKIMessage back;
    ByteString b = bs(der);
    ASSERT_EQ(back.fromASN1Object(b), 0);
    PPKIProtection check;
    EXPECT_EQ(check.verifyPKIProtection(&back, secret), 10);
}

// A received count outside 1 .. 10,000 is refused before any hashing.
TEST(PPKIProtection, IterationCountOutsideTheCapIsRefused) {
    for (long count : {0L, -1L, 10001L, 5000000L}) {
        PCMPCodeBase s;
        fillSession(s);
        RPKIMessage msg;
        ByteString salt("saltsaltsa");
        RAlgorithmIdentifier alg = pbmAlg(salt, "1 3 14 3 2 26", "1 3 6 1 5 5 8 1 2", count);
        buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_PBM(&alg); });
        ByteString bits("0123456789abcdefghij");
        msg.setProtection(bits);
        PPKIProtection check;
        ByteString secret(kSecret);
        EXPECT_EQ(check.verifyPKIProtection(&msg, secret), 5) << count;
    }
}

// openssl cmp protects with RFC 4210's PasswordBasedMac (secret before salt,
// the whole digest as key): with the right secret it still does not verify.
TEST(PPKIProtection, RfcPasswordBasedMacDoesNotVerify) {
    ByteString der = fixture("ir_rfc_pbm.der");
    RPKIMessage msg;
    ASSERT_EQ(msg.fromASN1Object(der), 0) << static_cast<char*>(msg.getErrorInfo());
    PPKIProtection check;
    ByteString secret("pass");
    EXPECT_EQ(check.verifyPKIProtection(&msg, secret), 10);
    EXPECT_EQ(pythonPbm(fixtureBytes("ir_rfc_pbm.der"), "pass").line.rfind("mismatch", 0), 0u);
}

// ------------------------------------------------------------- signatures

struct SignCase {
    const char* name;
    int hashAlg;
    const char* digest;
};

const SignCase kSign[] = {{"sha1", 1011, "sha1"}, {"sha256", 1012, "sha256"}};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

class SignedProtection : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignedProtection, OpensslVerifiesOurSignature) {
    const SignCase& c = GetParam();
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_SIGN(s.m_bsSignPubKeyInfo, c.hashAlg, false); });
    PPKIProtection prot;
    ByteString key = fixture("user_key.der"), cert = fixture("user_cert.der");
    ASSERT_EQ(prot.genPKIProtection(&msg, key, cert), 0) << static_cast<char*>(prot.getErrorInfo());
    const Bytes der = encode(msg);
    EXPECT_TRUE(opensslVerifies(c.digest, fixtureBytes("user_spki.der"), protectedPart(der), protectionBits(der)));

    RPKIMessage back;
    ByteString b = bs(der);
    ASSERT_EQ(back.fromASN1Object(b), 0);
    ByteString spki = fixture("user_spki.der"), other = fixture("other_spki.der");
    PPKIProtection ok, bad;
    EXPECT_EQ(ok.verifyPKIProtection(&back, spki), 0) << static_cast<char*>(ok.getErrorInfo());
    EXPECT_EQ(bad.verifyPKIProtection(&back, other), 12);
}

INSTANTIATE_TEST_SUITE_P(Cmp, SignedProtection, ::testing::ValuesIn(kSign), qxtest::ByName());

class OpensslSigned : public ::testing::TestWithParam<const char*> {};

TEST_P(OpensslSigned, VerifiesWithTheClientKey) {
    ByteString der = fixture(std::string(GetParam()) + ".der");
    RPKIMessage msg;
    ASSERT_EQ(msg.fromASN1Object(der), 0) << static_cast<char*>(msg.getErrorInfo());
    ByteString spki = fixture("user_spki.der"), other = fixture("other_spki.der");
    PPKIProtection ok, bad;
    EXPECT_EQ(ok.verifyPKIProtection(&msg, spki), 0) << static_cast<char*>(ok.getErrorInfo());
    EXPECT_EQ(bad.verifyPKIProtection(&msg, other), 12);
    // One changed protection bit fails.
    ByteString sig = msg.getProtection();
    unsigned char first = 0;
    sig.getAt(0, &first);
    sig.setAt(0, static_cast<unsigned char>(first ^ 0x80));
    msg.setProtection(sig);
    PPKIProtection flipped;
    EXPECT_EQ(flipped.verifyPKIProtection(&msg, spki), 12);
}

INSTANTIATE_TEST_SUITE_P(Cmp, OpensslSigned, ::testing::Values("kur", "rr"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A KCDSA signer needs its certificate for the signature; no outside tool
// speaks KCDSA, so this one goes through our own verifier.
TEST(PPKIProtection, KcdsaSignerWithItsCertificate) {
    const auto recs = qxkeyops::kcdsaVectors({{"id", "kcdsa-0002"}});
    ASSERT_EQ(recs.size(), 1u);
    ByteString p = qxtest::bsOf(recs[0].bytes("p")), q = qxtest::bsOf(recs[0].bytes("q")),
               g = qxtest::bsOf(recs[0].bytes("g"));
    PCMPCodeBase s;
    fillSession(s);
    ASSERT_EQ(s.setKCDSA_PQG(p, q, g), 0);
    ASSERT_EQ(s.generateSignKeyPair(15), 0) << static_cast<char*>(s.getErrorInfo());
    ByteString key, cert = qxkcdsa::kcdsaCertificate(s.m_bsSignPubKeyInfo), none;
    ASSERT_EQ(s.getSignPrivateKeyInfo(&key), 0);
    RPKIMessage msg;
    buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_SIGN(s.m_bsSignPubKeyInfo, 1012, false); });
    PPKIProtection without;
    EXPECT_EQ(without.genPKIProtection(&msg, key, none), 11);
    PPKIProtection gen, check, other;
    ASSERT_EQ(gen.genPKIProtection(&msg, key, cert), 0) << static_cast<char*>(gen.getErrorInfo());
    EXPECT_EQ(check.verifyPKIProtection(&msg, s.m_bsSignPubKeyInfo), 0) << static_cast<char*>(check.getErrorInfo());
    ByteString rsa = fixture("user_spki.der");
    EXPECT_NE(other.verifyPKIProtection(&msg, rsa), 0);
}

TEST(PPKIProtection, SignatureAlgorithmWithoutHash) {
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    RAlgorithmIdentifier alg;
    alg.setAlgorithm("1 2 3 4 5", true);
    buildMessage(s, msg, [&](PPKIHeader& h) { return h.setProtectionAlg_PBM(&alg); });
    ByteString key = fixture("user_key.der"), cert = fixture("user_cert.der"), spki = fixture("user_spki.der");
    PPKIProtection gen, verify;
    EXPECT_EQ(gen.genPKIProtection(&msg, key, cert), 10);
    EXPECT_EQ(msg.getBitMask() & 0x01, 0);
    ByteString bits("x");
    msg.setProtection(bits);
    EXPECT_EQ(verify.verifyPKIProtection(&msg, spki), 11);
}

TEST(PPKIProtection, MessageWithoutProtection) {
    PCMPCodeBase s;
    fillSession(s);
    RPKIMessage msg;
    buildMessage(s, msg, [](PPKIHeader& h) { return h.setProtectionAlg_PBM(1011, 0); });
    PPKIProtection check;
    ByteString secret(kSecret);
    EXPECT_EQ(check.verifyPKIProtection(&msg, secret), 9);
    EXPECT_EQ(check.verifyPKIProtection(nullptr, secret), 1);

    // No protectionAlg in the header: nothing to pick the kind from.
    RPKIMessage bare;
    buildMessage(s, bare, [](PPKIHeader&) { return 0; });
    PPKIProtection none;
    ByteString unused;
    EXPECT_EQ(none.genPKIProtection(&bare, secret, unused), 4);
    EXPECT_EQ(bare.getBitMask() & 0x01, 0);
}

}  // namespace
