// The CMP session: stored private keys open with `openssl enc -d -seed-cbc`
// under the session's key and IV and give the key that went in; generated
// keys match their public keys (`openssl pkey -pubout`); certificate fields
// are those of the fixture certificates; "other" slots refuse every index
// and count outside their range.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CmpTestUtil.h"
#include "ErrorChain.h"
#include "KeyOpsTestUtil.h"

namespace {

using namespace cmptest;

// SEED sits in OpenSSL's legacy provider. Naming a provider turns off the automatic loading of the
// default one, so both are listed. openssl also checks and strips the padding. A failure gives an
// empty result, which no fixture key equals.
Bytes opensslSeedDecrypt(PCMPCodeBase& s, const ByteString& cipher) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("c"), vec(cipher));
    std::string out;
    if (qxtest::openssl("enc -d -seed-cbc -provider legacy -provider default -K " + qxtest::hexOf(s.m_bsMemKey) +
                            " -iv " + qxtest::hexOf(s.m_bsMemIV) + " -in " + d.file("c") + " -out " + d.file("p"),
                        &out) != 0)
        return {};
    return qxtest::readFile(d.file("p"));
}

// The length limits follow from block padding, which adds 1 to 16 bytes to reach a multiple of 16.
// A key of 1217 bytes is stored as 1232, and one of 32 bytes as 48, because a full block is added
// when the key already fits.
void expectStoredKey(PCMPCodeBase& s, const ByteString& stored, const Bytes& key) {
    EXPECT_EQ(stored.getLength() % 16, 0);
    EXPECT_GE(stored.getLength(), static_cast<long>(key.size()) + 1);
    EXPECT_LE(stored.getLength(), static_cast<long>(key.size()) + 16);
    EXPECT_NE(vec(stored), key);
    EXPECT_EQ(opensslSeedDecrypt(s, stored), key);
}

TEST(PCMPCodeBase, NewSessionDefaults) {
    PCMPCodeBase a, b;
    EXPECT_EQ(a.getHashAlg(), 1011);
    EXPECT_TRUE(a.isKmKeyGenUser());
    EXPECT_TRUE(a.isKeyUpdateWithNewKey());
    EXPECT_FALSE(a.isCaBackup());
    EXPECT_EQ(a.m_nCAType, 0);
    EXPECT_EQ(a.getOtherCertCnt(), 0);
    // With a count of 0 no slot array exists, so the slots must not be touched before
    // setOtherCertCnt.
    EXPECT_FALSE(a.m_pOtherGenCert);
    EXPECT_EQ(a.m_bsMemKey.getLength(), 16);
    EXPECT_EQ(a.m_bsMemIV.getLength(), 16);
    // Key and IV belong to one session, so ciphertext stored by one object cannot be opened with
    // the values of another.
    EXPECT_NE(vec(a.m_bsMemKey), vec(b.m_bsMemKey));
    EXPECT_NE(vec(a.m_bsMemIV), vec(b.m_bsMemIV));
}

TEST(PCMPCodeBase, SignKeyCertStoresCiphertextAndParsesTheCertificate) {
    PCMPCodeBase s;
    ByteString key = fixture("user_key.der"), cert = fixture("user_cert.der");
    ASSERT_EQ(s.setSignKeyCert(key, cert), 0);
    expectStoredKey(s, s.m_bsSignPriKeyInfo, fixtureBytes("user_key.der"));
    // The setter fills the old key as well as the current one, so a session that has just been
    // loaded can answer for both.
    expectStoredKey(s, s.m_bsOldSignPriKeyInfo, fixtureBytes("user_key.der"));
    ByteString out;
    ASSERT_EQ(s.getSignPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("user_key.der"));
    ASSERT_EQ(s.getOldSignPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("user_key.der"));

    // Taken from the certificate, not from the private key passed with it.
    EXPECT_EQ(vec(s.getSignPublicKeyInfo()), fixtureBytes("user_spki.der"));
    // The serial 0x8a1b2c3d is encoded with a leading 00, which is dropped.
    EXPECT_EQ(qxtest::hexOf(s.m_bsSignSerial), "8a1b2c3d");
    EXPECT_NE(std::string(static_cast<char*>(s.getSubject())).find("user"), std::string::npos);
    EXPECT_NE(std::string(static_cast<char*>(s.getIssuer())).find("Test CA"), std::string::npos);

    // The old certificate's names replace the subject and issuer texts.
    ByteString caKey = fixture("ca_key.der"), caCert = fixture("ca_cert.der");
    // Here the old key parts from the current one: the old private key read back below is the
    // CA's.
    ASSERT_EQ(s.setOldSignKeyCert(caKey, caCert), 0);
    EXPECT_NE(std::string(static_cast<char*>(s.getSubject())).find("Test CA"), std::string::npos);
    EXPECT_FALSE(s.m_bsOldSignSerial.isEmpty());
    ASSERT_EQ(s.getOldSignPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("ca_key.der"));
}

TEST(PCMPCodeBase, KmAndCaCertificates) {
    PCMPCodeBase s;
    ByteString key = fixture("km_key.der"), cert = fixture("km_cert.der");
    ASSERT_EQ(s.setKmKeyCert(key, cert), 0);
    EXPECT_EQ(qxtest::hexOf(s.m_bsKmSerial), "0102");
    EXPECT_EQ(vec(s.getKmPublicKeyInfo()), fixtureBytes("km_spki.der"));
    ByteString out;
    // As with the sign key, setKmKeyCert has also stored the key as the old one.
    ASSERT_EQ(s.getOldKmPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("km_key.der"));
    ASSERT_EQ(s.setOldKmKeyCert(key, cert), 0);
    EXPECT_EQ(qxtest::hexOf(s.m_bsOldKmSerial), "0102");
    // parseCaCert takes no argument and reads this field, so the certificate has to be assigned
    // first.
    s.m_bsCaCert = fixture("ca_cert.der");
    ASSERT_EQ(s.parseCaCert(), 0);
    EXPECT_EQ(vec(s.m_bsCaPubKeyInfo), fixtureBytes("ca_spki.der"));
}

// The key is encrypted and stored before the certificate is parsed. A bad certificate therefore
// gives 2 and the key can still be read back. Code 1 is left for a failed encryption.
TEST(PCMPCodeBase, BadCertificateKeepsTheKey) {
    PCMPCodeBase s;
    ByteString key = fixture("user_key.der"), cert("not a certificate");
    EXPECT_EQ(s.setSignKeyCert(key, cert), 2);
    ByteString out;
    ASSERT_EQ(s.getSignPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("user_key.der"));
    PCMPCodeBase t;
    EXPECT_EQ(t.setKmKeyCert(key, cert), 2);
    EXPECT_EQ(t.setOldSignKeyCert(key, cert), 2);
    EXPECT_EQ(t.setOldKmKeyCert(key, cert), 2);
    t.m_bsCaCert = cert;
    // No key is involved here, so the parse failure is code 1 and not 2.
    EXPECT_EQ(t.parseCaCert(), 1);
}

TEST(PCMPCodeBase, KeyPairSettersAndEmptyFields) {
    PCMPCodeBase s;
    // Filled beforehand to show that a failed getter clears the output.
    ByteString out("stale");
    // Nothing stored: the getter fails and leaves no bytes behind.
    EXPECT_EQ(s.getKmPrivateKeyInfo(&out), 1);
    EXPECT_TRUE(out.isEmpty());
    ByteString key = fixture("km_key.der"), pub = fixture("km_spki.der");
    ASSERT_EQ(s.setKmKeyPair(key, pub), 0);
    // Public keys are stored as given; only the private half is encrypted.
    EXPECT_EQ(vec(s.m_bsKmPubKeyInfo), fixtureBytes("km_spki.der"));
    ASSERT_EQ(s.getKmPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("km_key.der"));
    ByteString other = fixture("other_key.der");
    ASSERT_EQ(s.setKmKey(other), 0);
    ASSERT_EQ(s.getKmPrivateKeyInfo(&out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("other_key.der"));
    // A changed ciphertext block does not give the key back.
    unsigned char c = 0;
    s.m_bsKmPriKeyInfo.getAt(s.m_bsKmPriKeyInfo.getLength() - 1, &c);
    // In CBC mode a changed byte in the last ciphertext block garbles the whole last plaintext
    // block, padding included. Mostly the padding check then fails with 1, but by chance the
    // padding can look valid, and then the bytes differ. Hence the two accepted outcomes below.
    s.m_bsKmPriKeyInfo.setAt(s.m_bsKmPriKeyInfo.getLength() - 1, static_cast<unsigned char>(c ^ 0x55));
    const int rc = s.getKmPrivateKeyInfo(&out);
    EXPECT_TRUE(rc == 1 || vec(out) != fixtureBytes("other_key.der"));
}

// A session key the cipher refuses: nothing is stored, the setters say which.
TEST(PCMPCodeBase, EncryptionFailures) {
    PCMPCodeBase s;
    // Five bytes, where SEED needs a key of 16.
    s.m_bsMemKey = "short";
    ByteString key = fixture("km_key.der"), pub = fixture("km_spki.der"), cert = fixture("km_cert.der");
    EXPECT_EQ(s.setKmKeyPair(key, pub), 2);
    // The public key must not be left behind without its private key, so a failed setter leaves
    // both fields empty.
    EXPECT_TRUE(s.m_bsKmPubKeyInfo.isEmpty());
    EXPECT_TRUE(s.m_bsKmPriKeyInfo.isEmpty());
    // The code for a failed encryption differs from setter to setter: 2 for the KM and slot pairs,
    // 1 for the sign pair.
    EXPECT_EQ(s.setSignKeyPair(key, pub), 1);
    EXPECT_EQ(s.setKmKey(key), 1);
    EXPECT_EQ(s.setSignKeyCert(key, cert), 1);
    EXPECT_TRUE(s.m_bsSignCert.isEmpty());
    // Making slots encrypts nothing, so it works even with the unusable session key.
    ASSERT_EQ(s.setOtherCertCnt(1), 0);
    EXPECT_EQ(s.setOtherKeyPair(0, key, pub), 2);
    EXPECT_EQ(s.setOldOtherKeyCert(0, key, cert), 2);
    // Generation itself can succeed here; it is the storing that fails. The slot form reports 3,
    // because it also has the index to refuse.
    EXPECT_EQ(s.generateSignKeyPair(2), 2);
    EXPECT_EQ(s.generateOtherKeyPair(0, 2), 3);
    EXPECT_TRUE(s.m_bsSignPriKeyInfo.isEmpty());
}

TEST(PCMPCodeBase, SlotIndexes) {
    PCMPCodeBase s;
    ASSERT_EQ(s.setOtherCertCnt(2), 0);
    ByteString key = fixture("other_key.der"), pub = fixture("other_spki.der"), cert = fixture("user_cert.der");
    // Index 1 is the last valid one for two slots.
    EXPECT_EQ(s.setOtherKeyPair(1, key, pub), 0);
    ByteString out;
    EXPECT_EQ(s.getOtherPrivateKeyInfo(1, &out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("other_key.der"));
    EXPECT_EQ(s.setOldOtherKeyCert(1, key, cert), 0);
    EXPECT_EQ(s.getOldOtherPriKeyInfo(1, &out), 0);
    EXPECT_EQ(vec(out), fixtureBytes("other_key.der"));
    EXPECT_EQ(vec(s.m_pOtherOldCert[1]), fixtureBytes("user_cert.der"));

    // 2 is the first index past the end, -1 the lower side, and 1000 one far outside.
    for (int bad : {2, -1, 1000}) {
        // A new session for each index, so that the error texts checked below come from this
        // round.
        PCMPCodeBase t;
        ASSERT_EQ(t.setOtherCertCnt(2), 0);
        EXPECT_EQ(t.setOtherKeyPair(bad, key, pub), 1);
        EXPECT_NE(std::string(static_cast<char*>(t.getErrorInfo())).find("The index exceed the OtherCertCount."),
                  std::string::npos);
        EXPECT_EQ(t.getOtherPrivateKeyInfo(bad, &out), 3);
        // The getter's wording differs from the setter's, and so does its code, 3 instead of 1.
        // Both are pinned as they are.
        EXPECT_NE(std::string(static_cast<char*>(t.getErrorInfo())).find("The index is exceed the OtherCertCount."),
                  std::string::npos);
        EXPECT_EQ(t.getOldOtherPriKeyInfo(bad, &out), 1);
        EXPECT_EQ(t.setOldOtherKeyCert(bad, key, cert), 1);
        EXPECT_EQ(t.generateOtherKeyPair(bad, 2), 1);
    }
}

TEST(PCMPCodeBase, SlotCountResetsAndIsCapped) {
    PCMPCodeBase s;
    ASSERT_EQ(s.setOtherCertCnt(2), 0);
    ByteString key = fixture("other_key.der"), pub = fixture("other_spki.der");
    ASSERT_EQ(s.setOtherKeyPair(0, key, pub), 0);
    // Written straight into the slot, as a mark that the reset has to remove.
    s.m_pOtherGenCert[0] = "sign";
    // Setting the same count again is still a full reset: keys, certificates and algorithm numbers
    // of the slots are cleared.
    ASSERT_EQ(s.setOtherCertCnt(2), 0);
    EXPECT_TRUE(s.m_pOtherPubKeyInfo[0].isEmpty());
    EXPECT_TRUE(s.m_pOtherPriKeyInfo[0].isEmpty());
    EXPECT_TRUE(s.m_pOtherGenCert[0].isEmpty());
    EXPECT_EQ(s.m_pOtherAlgInfo[0], 0);
    ASSERT_EQ(s.setOtherCertCnt(0), 0);
    // With a count of 0 even index 0 is outside the range.
    EXPECT_EQ(s.setOtherKeyPair(0, key, pub), 1);
    // A count from the CA's text outside 0 .. 32 is refused; the slots stay.
    ASSERT_EQ(s.setOtherCertCnt(3), 0);
    // 33 is the first count above the limit. The last value is the smallest int, written as a
    // subtraction because 2147483648 does not fit an int literal.
    for (int bad : {-1, 33, 1 << 30, -2147483647 - 1}) {
        EXPECT_EQ(s.setOtherCertCnt(bad), 4) << bad;
        EXPECT_EQ(s.getOtherCertCnt(), 3);
    }
    EXPECT_EQ(s.setOtherCertCnt(PCMPCodeBase::kMaxOtherCertCnt), 0);
    // 31 is the last slot at the maximum count of 32.
    EXPECT_EQ(s.setOtherKeyPair(31, key, pub), 0);
}

// A generated key pair: the stored key gives the stored public key.
Bytes publicOf(const ByteString& privateKeyInfo) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("k.der"), vec(privateKeyInfo));
    std::string out;
    if (qxtest::openssl("pkey -inform DER -in " + d.file("k.der") + " -pubout -outform DER -out " + d.file("p.der"),
                        &out) != 0)
        return {};
    return qxtest::readFile(d.file("p.der"));
}

TEST(PCMPCodeBase, GeneratedKeysAreStoredEncrypted) {
    PCMPCodeBase s;
    ASSERT_EQ(s.generateSignKeyPair(2), 0) << static_cast<char*>(s.getErrorInfo());
    ByteString key;
    ASSERT_EQ(s.getSignPrivateKeyInfo(&key), 0);
    // openssl derives the public key from the decrypted private key, so a pair whose halves do not
    // belong together would show here.
    EXPECT_EQ(publicOf(key), vec(s.m_bsSignPubKeyInfo));
    expectStoredKey(s, s.m_bsSignPriKeyInfo, vec(key));
    ASSERT_EQ(s.setOtherCertCnt(1), 0);
    ASSERT_EQ(s.generateOtherKeyPair(0, 2), 0);
    ASSERT_EQ(s.getOtherPrivateKeyInfo(0, &key), 0);
    EXPECT_EQ(publicOf(key), vec(s.m_pOtherPubKeyInfo[0]));
}

TEST(PCMPCodeBase, KcdsaWithCallerParametersNeedsThem) {
    PCMPCodeBase s;
    // Algorithm 15 takes its domain parameters from the session, and none have been set yet. The
    // unknown number 99 ends with the same code 1.
    EXPECT_EQ(s.generateSignKeyPair(15), 1);
    EXPECT_EQ(s.generateKmKeyPair(15), 1);
    EXPECT_TRUE(s.m_bsSignPriKeyInfo.isEmpty());
    EXPECT_EQ(s.generateSignKeyPair(99), 1);

    // With the published (2048, 256) domain parameters the sign key is made
    // over them; the KM key never takes them.
    const auto recs = qxkeyops::kcdsaVectors({{"id", "kcdsa-0002"}});
    ASSERT_EQ(recs.size(), 1u);
    ByteString p = qxtest::bsOf(recs[0].bytes("p")), q = qxtest::bsOf(recs[0].bytes("q")),
               g = qxtest::bsOf(recs[0].bytes("g"));
    // Has to come before generateSignKeyPair(15), which reads the parameters from the session.
    ASSERT_EQ(s.setKCDSA_PQG(p, q, g), 0);
    ASSERT_EQ(s.generateSignKeyPair(15), 0) << static_cast<char*>(s.getErrorInfo());
    // The prime p appears inside the encoded public key, which shows that the caller's parameters
    // were used.
    EXPECT_NE(qxtest::hexOf(s.m_bsSignPubKeyInfo).find(qxtest::hexOf(p)), std::string::npos);
    EXPECT_EQ(s.generateKmKeyPair(15), 1);
    ByteString empty;
    // A parameter set with one empty member is refused.
    EXPECT_EQ(s.setKCDSA_PQG(p, empty, g), 1);
}

TEST(PCMPCodeBase, TextSetters) {
    PCMPCodeBase s;
    s.setReferenceAuthCode("12345", "secret");
    EXPECT_EQ(s.m_bsRefNum, "12345");
    EXPECT_EQ(s.m_bsAuthCode, "secret");
    // A null pointer is accepted and empties the field just as "" does, so values from an earlier
    // call do not linger.
    s.setReferenceAuthCode(nullptr, "");
    EXPECT_TRUE(s.m_bsRefNum.isEmpty());
    EXPECT_TRUE(s.m_bsAuthCode.isEmpty());
    s.setSenderRecipientDN("cn=a", nullptr);
    EXPECT_EQ(s.m_bsSenderDN, "cn=a");
    EXPECT_TRUE(s.m_bsRecipientDN.isEmpty());
}

}  // namespace
