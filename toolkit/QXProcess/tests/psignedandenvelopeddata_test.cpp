// Signed-and-enveloped data made and opened here: the layout of a default
// message, ciphers, key transports and signers in a table, the refusals of
// the builder (no recipient or signer, non-RSA or unreadable recipient,
// unknown cipher, a second make, an outside signature that does not verify),
// and those of the parser (content type, version, receiver, key, missing
// certificates or signer certificate, a bad second signer, no signer at all,
// PSS parameters that disagree), with its getters and two-step opening (the
// encrypted key opened by `openssl pkeyutl`).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmendFixtures.h"
#include "CaseName.h"
#include "KcdsaCertFixture.h"
#include "KeyOpsTestUtil.h"
#include "PSignedAndEnvelopedData.h"
#include "PSignedAndEnvelopedDataProcess.h"
#include "QXEncrypt.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "RContentInfo.h"
#include "REncryptedContentInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RSignedAndEnvelopedData.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"

namespace {

using namespace qxamend;
using qxtest::openssl;
using qxtest::readFile;
using qxtest::writeFile;

// Builder input and expected output come from separate calls to this function, so it has to return
// the same 1000 bytes each time.
std::vector<uint8_t> content() { return qxtest::testBytes(1000, 21); }

// A message from signer1 to recipient1 with the given setup.
struct Made {
    // Success is 0, so a Made that was never filled in cannot pass for a finished message.
    int code = -1;
    // key and iv are the plaintext session key and IV, not the encrypted key carried in der. Tests
    // use them to check or rebuild parts of the message from outside.
    B514Q::ByteString der, key, iv;
    std::string error;
};

// The content is set before setup runs, so a setup only adds keys, options and parties. The
// session key is read back after the message is made, because a setup that sets none leaves the
// choice to the builder. An ASSERT that fails inside setup returns from setup alone; make still
// goes on to build, and the caller must check code.
template <class Setup>
Made make(Setup setup) {
    PSignedAndEnvelopedData se;
    B514Q::ByteString data = bsOf(content());
    se.setContent(data);
    setup(se);
    Made m;
    m.der = se.makeSignedAndEnvelopedData();
    m.code = se.getErrorCode();
    m.error = str(se.getErrorInfo());
    se.getSessionKey(&m.key, &m.iv);
    return m;
}

// One RSA recipient and one RSA signer with 1012, which is SHA-256 in these tests. Cipher, key
// transport and options stay at the builder's defaults unless the caller sets them around this
// call. The void return type is required by ASSERT_EQ.
void standard(PSignedAndEnvelopedData& se) {
    Party r = party("recipient1"), s = party("signer1");
    ASSERT_EQ(se.addRecipient(r.cert), 0);
    ASSERT_EQ(se.addSigner(s.pkcs8, s.cert, 1012), 0) << str(se.getErrorInfo());
}

// The second argument of the parse call is false here, so the key is decrypted and the signatures
// are verified; a few tests pass true to read the structure without a receiver. The caller owns p,
// so the error text and the getters stay usable after a refusal.
int open(B514Q::ByteString& der, const std::string& who, PSignedAndEnvelopedDataProcess* p) {
    Party r = party(who);
    p->setReceiverInfo(r.cert, r.pkcs8);
    return p->parseSignedAndEnvelopedData(der, false);
}

// Decodes, lets change edit the records and encodes them again. Signatures are not remade, so
// whatever change alters must be caught by the parser. The plain function pointer takes the named
// helpers below as well as a lambda without captures.
B514Q::ByteString reencode(B514Q::ByteString& der, void (*change)(RSignedAndEnvelopedData&)) {
    RSignedAndEnvelopedData rec;
    EXPECT_EQ(rec.fromASN1Object(der), 0);
    change(rec);
    return rec.toASN1Object();
}

// ---- a default message ----------------------------------------------------------

TEST(SignedAndEnveloped, DefaultLayout) {
    // Nothing but the two parties is set, so every value checked below is a default: SEED in CBC
    // mode, RSA PKCS #1 v1.5 key transport and an RSA signature over SHA-256.
    Made m = make(standard);
    ASSERT_EQ(m.code, 0) << m.error;
    EXPECT_EQ(m.key.getLength(), 16);
    EXPECT_EQ(m.iv.getLength(), 16);
    RSignedAndEnvelopedData rec;
    ASSERT_EQ(rec.fromASN1Object(m.der), 0);
    EXPECT_EQ(rec.getVersion(), 1);
    EXPECT_EQ(rec.getBitMask(), 0x01);  // certificates, no crls
    ASSERT_EQ(rec.getRecipientInfos()->count(), 1);
    // The list hands out each element as DER, so it takes two decodings to reach the fields: first
    // the RecipientInfo choice, then the key transport form inside it.
    B514Q::ByteString riDer = rec.getRecipientInfos()->get(0);
    RRecipientInfo ri;
    ASSERT_EQ(ri.fromASN1Object(riDer), 0);
    RKeyTransRecipientInfo ktri;
    ASSERT_EQ(ktri.fromASN1Object(ri.getKeyTransRecipientInfo()), 0);
    // In CMS, version 0 of this structure goes with a recipient named by issuer and serial number;
    // a subject key identifier would need version 2.
    EXPECT_EQ(ktri.getVersion(), 0);
    EXPECT_EQ(ktri.getRid()->getBitMask(), 1);
    EXPECT_EQ(str(ktri.getKeyEncryptionAlgorithm()->getAlgorithm()), "1 2 840 113549 1 1 1");
    // 05 00 is an ASN.1 NULL, the parameters that rsaEncryption carries. The OAEP cases of the
    // table have a SEQUENCE in this place.
    EXPECT_EQ(qxproc::hexOf(ktri.getKeyEncryptionAlgorithm()->getParameters()), "0500");
    RAlgorithmIdentifier* alg = rec.getEncryptContentInfo()->getContentEncryptionAlgorithm();
    EXPECT_EQ(str(alg->getAlgorithm()), "1 2 410 200004 1 4");
    // The parameters are the IV as an OCTET STRING: tag 04, length 10 hex for 16 octets, then the
    // IV itself.
    EXPECT_EQ(qxproc::hexOf(alg->getParameters()), "0410" + qxproc::hexOf(m.iv));
    EXPECT_EQ(str(rec.getEncryptContentInfo()->getContentType()), "1 2 840 113549 1 7 1");
    ASSERT_EQ(rec.getSignerInfos()->count(), 1);
    B514Q::ByteString siDer = rec.getSignerInfos()->get(0);
    RSignerInfo si;
    ASSERT_EQ(si.fromASN1Object(siDer), 0);
    EXPECT_EQ(si.getVersion(), 1);
    // No optional field is set, so there are no authenticated attributes and the signature covers
    // the content itself. That is why content.bin can go straight to openssl dgst below.
    EXPECT_EQ(si.getBitMask(), 0);
    EXPECT_EQ(str(si.getSignatureAlgorithm()->getAlgorithm()), "1 2 840 113549 1 1 1");
    EXPECT_EQ(rec.getCertificates()->count(), 1);

    // The encryptedDigest under the content key is a signature over the
    // content: openssl enc and dgst agree.
    qxtest::TempDir dir;
    writeFile(dir.file("ed.bin"), bytes(si.getSignature()));
    writeFile(dir.file("content.bin"), content());
    std::string log;
    // SEED sits in the legacy provider of OpenSSL. Naming one provider stops the default one from
    // loading by itself, so both are named. enc -d also strips the block padding, which leaves the
    // bare signature in sig.bin.
    ASSERT_EQ(openssl("enc -d -seed-cbc -K " + qxproc::hexOf(m.key) + " -iv " + qxproc::hexOf(m.iv) + " -in " +
                          dir.file("ed.bin") + " -out " + dir.file("sig.bin") + " -provider legacy -provider default",
                      &log),
              0)
        << log;
    // dgst -verify takes a public key and not a certificate, so the key is extracted first.
    ASSERT_EQ(openssl("x509 -in " + party("signer1").certPem + " -pubkey -noout -out " + dir.file("pub.pem"), &log), 0);
    EXPECT_EQ(openssl("dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " + dir.file("sig.bin") + " " +
                          dir.file("content.bin"),
                      &log),
              0)
        << log;

    PSignedAndEnvelopedDataProcess p;
    ASSERT_EQ(open(m.der, "recipient1", &p), 0) << str(p.getErrorInfo());
    B514Q::ByteString type, data, key, iv;
    p.getContent(&type, &data);
    EXPECT_EQ(str(type), "1 2 840 113549 1 7 1");
    EXPECT_EQ(bytes(data), content());
    int algorithm = 0, mode = 0;
    p.getSymmetricKey(&algorithm, &mode, &key, &iv);
    // 3020 with mode 4 is the SEED-CBC that openssl used above under the same key and IV.
    EXPECT_EQ(algorithm, 3020);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(bytes(key), bytes(m.key));
    EXPECT_EQ(bytes(iv), bytes(m.iv));
    EXPECT_EQ(p.getSignerCertCnt(), 1);
    B514Q::ByteString cert;
    ASSERT_EQ(p.getSignerCert(0, &cert), 0);
    EXPECT_EQ(bytes(cert), bytes(party("signer1").cert));
    // Valid indexes run from 0 to the count less one, so with one signer index 1 is refused with
    // 3.
    EXPECT_EQ(p.getSignerCert(1, &cert), 3);
    // The only certificate in the message is the signer's, and it does not count as a CA
    // certificate; asking for those gives 6.
    EXPECT_EQ(p.getCaPubs(&cert), 6);
}

// ---- ciphers, key transport, signers -------------------------------------------

struct Case {
    std::string name;
    int cipher;
    // Option bits handed to addOption; 0 leaves the default padding for both key transport and
    // signatures.
    unsigned char options;
    // 0 means that setOAEPParam is not called at all.
    int oaepHash;
    // The part before the colon is the party, the part after it the hash number: "signer1:1012"
    // signs with signer1 under SHA-256.
    std::vector<std::string> signers;  // "name:hash"
    std::vector<std::string> recipients;
    int keyLength;
    int ivLength;
    // Compared with the first recipient only, although each recipient listed must be able to open
    // the message.
    std::string keyEncParams;  // hex of the keyEncryptionAlgorithm parameters
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Builds one message from a table row, checks the fields that depend on the row, then opens the
// same DER once for each recipient with a fresh parser, so no state carries over from one opening
// to the next.
TEST_P(RoundTrip, OpensForEveryRecipient) {
    const Case& c = GetParam();
    Made m = make([&](PSignedAndEnvelopedData& se) {
        se.setSymmetricKeyAlg(c.cipher, 4);
        se.addOption(c.options);
        // With 0 as the second argument the MGF1 hash follows the OAEP hash: the
        // aes256_oaep_sha256 row passes 1012 and expects SHA-256 in both places of its parameters.
        if (c.oaepHash) se.setOAEPParam(c.oaepHash, 0, nullptr);
        for (const std::string& r : c.recipients) {
            Party p = party(r);
            se.addRecipient(p.cert);
        }
        for (const std::string& s : c.signers) {
            Party p = party(s.substr(0, s.find(':')));
            // For "signer2:1011" the colon is at index 7, so the party is "signer2" and stoi reads
            // "1011". An entry without a colon would break both substr calls.
            se.addSigner(p.pkcs8, p.cert, std::stoi(s.substr(s.find(':') + 1)));
        }
    });
    ASSERT_EQ(m.code, 0) << m.error;
    EXPECT_EQ(m.key.getLength(), c.keyLength);
    EXPECT_EQ(m.iv.getLength(), c.ivLength);
    RSignedAndEnvelopedData rec;
    ASSERT_EQ(rec.fromASN1Object(m.der), 0);
    B514Q::ByteString riDer = rec.getRecipientInfos()->get(0);
    RRecipientInfo ri;
    ASSERT_EQ(ri.fromASN1Object(riDer), 0);
    RKeyTransRecipientInfo ktri;
    ASSERT_EQ(ktri.fromASN1Object(ri.getKeyTransRecipientInfo()), 0);
    EXPECT_EQ(qxproc::hexOf(ktri.getKeyEncryptionAlgorithm()->getParameters()), c.keyEncParams);
    // One digestAlgorithms entry per distinct hash, in signer order.
    std::vector<std::string> hashes;
    for (const std::string& s : c.signers) {
        const std::string h = s.substr(s.find(':') + 1);
        // Signers 1011 and 1012 give two entries, while 1012 twice gives one. The parser's signer
        // certificate count below still follows the number of signers, so it is 2 in both cases.
        if (std::find(hashes.begin(), hashes.end(), h) == hashes.end()) hashes.push_back(h);
    }
    EXPECT_EQ(rec.getDigestAlgorithms()->count(), static_cast<int>(hashes.size()));
    for (const std::string& r : c.recipients) {
        PSignedAndEnvelopedDataProcess p;
        ASSERT_EQ(open(m.der, r, &p), 0) << r << str(p.getErrorInfo());
        B514Q::ByteString data;
        p.getContent(nullptr, &data);
        EXPECT_EQ(bytes(data), content());
        EXPECT_EQ(p.getSignerCertCnt(), static_cast<int>(c.signers.size()));
        int algorithm = 0;
        // Outputs that are not wanted may be passed as null; only the cipher number is read here.
        p.getSymmetricKey(&algorithm, nullptr, nullptr, nullptr);
        EXPECT_EQ(algorithm, c.cipher);
        // 1.2.840.113549.1.1.10 is RSASSA-PSS. The option changes the signature algorithm alone:
        // the aria128_pss row still expects the NULL parameters of PKCS #1 v1.5 key transport.
        if (c.options & PSignedAndEnvelopedData::OPT_RSA_PSS) {
            B514Q::ByteString oid;
            ASSERT_EQ(p.getSignerInfo_SignAlg(0, &oid), 0);
            EXPECT_EQ(str(oid), "1 2 840 113549 1 1 10");
        }
    }
}

// IV lengths follow the block size: 8 octets for RC2 and triple DES, 16 for the others. SHA-1 is
// the default in the OAEP parameters and DER leaves defaults out, hence the empty SEQUENCE 3000.
// In the SHA-256 row, 2b hex is 43 octets: 15 for the hash field (a0 0d and 13 octets) and 28 for
// the mask field (a1 1a and 26 octets). The default label is left out there too.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTrip,
    ::testing::Values(
        Case{"seed_pkcs1", 3020, 0, 0, {"signer1:1012"}, {"recipient1"}, 16, 16, "0500"},
        Case{"seed_oaep_sha1", 3020, PSignedAndEnvelopedData::OPT_RSA_OAEP, 1011, {"signer1:1011"}, {"recipient1"},
             16, 16, "3000"},
        // hashAlgorithm SHA-256 and MGF1 over SHA-256, both without parameters.
        Case{"aes256_oaep_sha256", 3122, PSignedAndEnvelopedData::OPT_RSA_OAEP, 1012, {"signer1:1012"},
             {"recipient1"}, 32, 16,
             "302ba00d300b0609608648016503040201a11a301806092a864886f70d010108300b0609608648016503040201"},
        Case{"rc2_40", 3050, 0, 0, {"signer2:1011"}, {"recipient1"}, 5, 8, "0500"},
        Case{"des3", 3011, 0, 0, {"signer2:1012"}, {"recipient2"}, 24, 8, "0500"},
        Case{"aria128_pss", 3091, PSignedAndEnvelopedData::OPT_RSA_PSS, 0, {"signer1:1012"}, {"recipient1"}, 16, 16,
             "0500"},
        Case{"two_signers_two_hashes", 3020, 0, 0, {"signer1:1011", "signer2:1012"}, {"recipient1"}, 16, 16, "0500"},
        Case{"two_signers_one_hash", 3020, 0, 0, {"signer1:1012", "signer2:1012"}, {"recipient1"}, 16, 16, "0500"},
        Case{"two_recipients", 3110, 0, 0, {"signer1:1012"}, {"recipient1", "recipient2"}, 16, 16, "0500"}),
    qxtest::ByName());

TEST(SignedAndEnveloped, SessionKeyUsedAsGiven) {
    // Key and IV are different values, so a builder that swapped them would fail the comparisons
    // below. Both are 16 octets, as the default SEED-CBC needs.
    B514Q::ByteString key = qxproc::bsHex("000102030405060708090a0b0c0d0e0f");
    B514Q::ByteString iv = qxproc::bsHex("f0e0d0c0b0a090807060504030201000");
    Made m = make([&](PSignedAndEnvelopedData& se) {
        se.setSessionKey(key, iv);
        standard(se);
    });
    ASSERT_EQ(m.code, 0) << m.error;
    EXPECT_EQ(bytes(m.key), bytes(key));
    EXPECT_EQ(bytes(m.iv), bytes(iv));
    PSignedAndEnvelopedDataProcess p;
    ASSERT_EQ(open(m.der, "recipient1", &p), 0) << str(p.getErrorInfo());
}

// With OPT_CONTENT_INFO the message is wrapped in a ContentInfo of type 1.2.840.113549.1.7.4,
// signedAndEnvelopedData. The parser has to accept both forms, so the wrapped message and the
// content taken out of it are each opened.
TEST(SignedAndEnveloped, ContentInfoWrapsTheSameMessage) {
    B514Q::ByteString key = qxproc::bsHex("000102030405060708090a0b0c0d0e0f"), iv = key;
    Made wrapped = make([&](PSignedAndEnvelopedData& se) {
        se.setSessionKey(key, iv);
        se.addOption(PSignedAndEnvelopedData::OPT_CONTENT_INFO);
        standard(se);
    });
    ASSERT_EQ(wrapped.code, 0) << wrapped.error;
    RContentInfo ci;
    ASSERT_EQ(ci.fromASN1Object(wrapped.der), 0);
    EXPECT_EQ(str(ci.getContentType()), "1 2 840 113549 1 7 4");
    PSignedAndEnvelopedDataProcess p;
    ASSERT_EQ(open(wrapped.der, "recipient1", &p), 0) << str(p.getErrorInfo());
    PSignedAndEnvelopedDataProcess q;
    ASSERT_EQ(open(ci.getContent(), "recipient1", &q), 0) << str(q.getErrorInfo());
}

// The message is assembled around the ciphertext; it is the DER the records
// write for it, bare and in a ContentInfo, at content lengths around the one-,
// two- and three-octet length forms.
TEST(SignedAndEnveloped, MessageIsTheDerTheRecordsWrite) {
    B514Q::ByteString key = qxproc::bsHex("000102030405060708090a0b0c0d0e0f"), iv = key;
    // The ciphertext lengths are 16, 64, 128, 208, 304 and 70016. 64 fits the one-octet length
    // form, 128 already needs 81 80, 304 needs 82 01 30 and 70016 needs 83 01 11 80. The lengths
    // of the enclosing structures grow along with them.
    for (size_t size : {0u, 50u, 120u, 200u, 300u, 70000u}) {
        for (bool wrap : {false, true}) {
            PSignedAndEnvelopedData se;
            B514Q::ByteString data = bsOf(qxtest::testBytes(size, 5));
            se.setContent(data);
            se.setSessionKey(key, iv);
            if (wrap) se.addOption(PSignedAndEnvelopedData::OPT_CONTENT_INFO);
            standard(se);
            B514Q::ByteString msg = se.makeSignedAndEnvelopedData();
            ASSERT_EQ(se.getErrorCode(), 0) << str(se.getErrorInfo());
            B514Q::ByteString inner = msg;
            if (wrap) {
                RContentInfo ci;
                ASSERT_EQ(ci.fromASN1Object(msg), 0);
                // Decoding and encoding again must give the same octets, so a wrapper length
                // written by hand that is wrong or not minimal shows up here.
                EXPECT_EQ(qxproc::hexOf(ci.toASN1Object()), qxproc::hexOf(msg)) << size;
                inner = ci.getContent();
            }
            // The change does nothing, so any difference comes from how the builder put the
            // message together.
            B514Q::ByteString again = reencode(inner, [](RSignedAndEnvelopedData&) {});
            EXPECT_EQ(qxproc::hexOf(again), qxproc::hexOf(inner)) << size << " " << wrap;
            RSignedAndEnvelopedData rec;
            ASSERT_EQ(rec.fromASN1Object(inner), 0);
            // Padding always adds 1 to 16 octets: 50 becomes 64, empty content becomes one block
            // of 16, and 70000, already a multiple of 16, gains a whole block and becomes 70016.
            EXPECT_EQ(rec.getEncryptContentInfo()->getEncryptedContent().getLength(),
                      static_cast<long>(size / 16 * 16 + 16));
            PSignedAndEnvelopedDataProcess p;
            ASSERT_EQ(open(msg, "recipient1", &p), 0) << str(p.getErrorInfo());
            B514Q::ByteString out;
            p.getContent(nullptr, &out);
            EXPECT_EQ(bytes(out), qxtest::testBytes(size, 5));
        }
    }
}

// ---- builder refusals -------------------------------------------------------

struct Refusal {
    // The name also selects the setup in the test below. A row whose name matches no branch there
    // gets a valid message, and its expected code would not come.
    std::string name;
    int code;
    // Empty when only the code is checked and the wording is left open.
    std::string text;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class MakeRefused : public ::testing::TestWithParam<Refusal> {};

// Each row spoils one step and keeps the others valid, so the code can be put down to that step.
// Results of the add and set calls are not looked at; what counts is the error code after
// makeSignedAndEnvelopedData.
TEST_P(MakeRefused, Code) {
    const Refusal& c = GetParam();
    Made m = make([&](PSignedAndEnvelopedData& se) {
        Party s = party("signer1"), r1 = party("recipient1"), ec = party("recipientec");
        // Neither a recipient nor a signer is present here, yet the expected text is about the
        // recipient: the builder asks for recipients first.
        if (c.name == "no_recipient") return;
        if (c.name == "no_signer") {
            se.addRecipient(r1.cert);
            return;
        }
        if (c.name == "ec_recipient") {
            se.addRecipient(ec.cert);
        } else if (c.name == "unreadable_recipient") {
            // Well-formed DER, a SEQUENCE holding the INTEGER 1, but not a certificate. The
            // refusal therefore comes from the structure and not from broken lengths.
            B514Q::ByteString junk = qxproc::bsHex("3003020101");
            se.addRecipient(junk);
        } else {
            se.addRecipient(r1.cert);
        }
        if (c.name == "unknown_cipher") se.setSymmetricKeyAlg(3999, 4);
        if (c.name == "des3_not_cbc") se.setSymmetricKeyAlg(3011, 3);
        if (c.name == "unknown_hash") {
            se.addSigner(s.pkcs8, s.cert, 1013);
        } else if (c.name == "bad_private_key") {
            // A SEQUENCE with the INTEGER 0, which is how a PKCS #8 key begins, but with no
            // algorithm and no key after it. The certificate stays valid, so only the private key
            // can be at fault.
            B514Q::ByteString junk = qxproc::bsHex("3003020100");
            se.addSigner(junk, s.cert, 1012);
        } else {
            se.addSigner(s.pkcs8, s.cert, 1012);
        }
    });
    EXPECT_EQ(m.code, c.code) << m.error;
    if (!c.text.empty()) {
        EXPECT_NE(m.error.find(c.text), std::string::npos) << m.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MakeRefused,
    ::testing::Values(Refusal{"no_recipient", 1, "Add Recipient!"}, Refusal{"no_signer", 1, "Add Signer!"},
                      Refusal{"ec_recipient", 9, "Invalid keyEncryptionAlgorithm (1 2 840 10045 2 1)."},
                      Refusal{"unreadable_recipient", 4109, ""},
                      Refusal{"unknown_cipher", 5, "Unknown symmetric algoritm."},
                      // Triple DES has only a CBC identifier: ECB content would be labelled CBC.
                      Refusal{"des3_not_cbc", 7, "The nMode(3) is not supported."},
                      Refusal{"unknown_hash", 6, ""}, Refusal{"bad_private_key", 4108, ""}),
    qxtest::ByName());

TEST(SignedAndEnveloped, SecondMakeRefused) {
    PSignedAndEnvelopedData se;
    B514Q::ByteString data = bsOf(content());
    se.setContent(data);
    standard(se);
    B514Q::ByteString first = se.makeSignedAndEnvelopedData();
    ASSERT_EQ(se.getErrorCode(), 0);
    B514Q::ByteString second = se.makeSignedAndEnvelopedData();
    // A refused second call still returns a message, so callers must look at the error code and
    // not at whether the result is empty.
    EXPECT_EQ(se.getErrorCode(), 17);
    // The first message is still the result, and still opens once.
    EXPECT_EQ(bytes(second), bytes(first));
    PSignedAndEnvelopedDataProcess p;
    ASSERT_EQ(open(first, "recipient1", &p), 0) << str(p.getErrorInfo());
    int n = 0;
    ASSERT_EQ(p.getSignerInfoCnt(&n), 0);
    EXPECT_EQ(n, 1);
}

TEST(SignedAndEnveloped, CrlsAndCaCertificates) {
    B514Q::ByteString crl = bsOf(readFile(file("crl.der")));
    // A SEQUENCE OF Certificate holding the root.
    B514Q::ByteString caDer = bsOf(readFile(file("ca.der")));
    // The CA certificate goes through the record classes because addCaPubs is given an encoded
    // list, not a single certificate. The same encoding serves as the expected value when the
    // parser gives the list back.
    RCertificate ca;
    ASSERT_EQ(ca.fromASN1Object(caDer), 0);
    RPCaPubs caPubs;
    ASSERT_EQ(caPubs.add(&ca), 0);
    B514Q::ByteString caSet = caPubs.toASN1Object();
    Made m = make([&](PSignedAndEnvelopedData& se) {
        standard(se);
        // A failing ASSERT leaves only this lambda. The comparisons further down would then report
        // the missing CA certificate or CRL.
        ASSERT_EQ(se.addCaPubs(caSet), 0) << str(se.getErrorInfo());
        ASSERT_EQ(se.addCRLs(crl), 0) << str(se.getErrorInfo());
    });
    ASSERT_EQ(m.code, 0) << m.error;
    PSignedAndEnvelopedDataProcess p;
    ASSERT_EQ(open(m.der, "recipient1", &p), 0) << str(p.getErrorInfo());
    int n = 0;
    ASSERT_EQ(p.getCrlCnt(&n), 0);
    EXPECT_EQ(n, 1);
    B514Q::ByteString out;
    ASSERT_EQ(p.getCRL(0, &out), 0);
    EXPECT_EQ(bytes(out), bytes(crl));
    // One CRL is present, so index 1 is past the end and gives 2. A message without a crls field
    // gives 4 instead, as the end of this test shows.
    EXPECT_EQ(p.getCRL(1, &out), 2);
    ASSERT_EQ(p.getCaPubs(&out), 0);
    // Byte equality also shows that the signer's certificate, which travels in the same message,
    // is kept out of the CA list.
    EXPECT_EQ(bytes(out), bytes(caSet));

    // An undecodable CRL is refused and writes no crls field.
    B514Q::ByteString junk = qxproc::bsHex("3003020101");
    Made none = make([&](PSignedAndEnvelopedData& se) {
        standard(se);
        // The refusal is reported by this call alone: the message made afterwards has code 0 and
        // just lacks the CRL.
        EXPECT_EQ(se.addCRLs(junk), 2);
    });
    ASSERT_EQ(none.code, 0);
    PSignedAndEnvelopedDataProcess q;
    ASSERT_EQ(q.parseSignedAndEnvelopedData(none.der, true), 0);
    ASSERT_EQ(q.getCrlCnt(&n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(q.getCRL(0, &out), 4);
}

// ---- two-step signing -------------------------------------------------------

TEST(SignedAndEnveloped, ComposeChecksTheOutsideSignature) {
    // Two-step signing: getTBSData gives out the octets to sign, the signature is made elsewhere,
    // and composeSignedAndEnvelopedData checks it before it builds the message.
    Party r = party("recipient1"), s = party("signer1");
    qxtest::TempDir dir;
    writeFile(dir.file("content.bin"), content());
    std::string log;
    ASSERT_EQ(openssl("dgst -sha256 -sign " + s.keyPem + " -out " + dir.file("sig.bin") + " " + dir.file("content.bin"),
                      &log),
              0)
        << log;
    const std::vector<uint8_t> good = readFile(dir.file("sig.bin"));
    std::vector<uint8_t> bad = good;
    // One bit is flipped and the length kept, so only verification can tell the two signatures
    // apart.
    bad[20] ^= 1;
    struct T {
        const char* name;
        std::vector<uint8_t> sig;
        int expected;
    };
    for (const T& t : {T{"valid", good, 0}, T{"changed", bad, 1}, T{"empty", {}, 1}}) {
        PSignedAndEnvelopedData se;
        // out starts with a marker text, so the check below can tell that a refused signature
        // leaves the caller's output as it was.
        B514Q::ByteString data = bsOf(content()), tbs, out("untouched"), sig = bsOf(t.sig);
        se.setContent(data);
        se.addRecipient(r.cert);
        // Has to come before compose: it hands over the signer certificate and the hash, and
        // compose itself is given nothing but the signature. Without authenticated attributes, the
        // data to sign is the content itself.
        ASSERT_EQ(se.getTBSData(s.cert, &tbs, 1012), 0);
        EXPECT_EQ(bytes(tbs), content());
        EXPECT_EQ(se.composeSignedAndEnvelopedData(sig, &out), t.expected) << t.name << str(se.getErrorInfo());
        if (t.expected != 0) {
            EXPECT_EQ(str(out), "untouched") << t.name;
            continue;
        }
        PSignedAndEnvelopedDataProcess p;
        ASSERT_EQ(open(out, "recipient1", &p), 0) << str(p.getErrorInfo());
        EXPECT_EQ(p.getSignerCertCnt(), 1);
    }
}

// ---- parser refusals ------------------------------------------------------------

Made standardMade() {
    // Built on the first call and shared by the tests after it, which saves the RSA work. A failed
    // build also stays failed for every later caller, so tests check code or fail when they open
    // the message.
    static Made m = make(standard);
    return m;
}

TEST(SignedAndEnvelopedOpen, ContentTypeAndVersion) {
    Made m = standardMade();
    ASSERT_EQ(m.code, 0);
    {
        RContentInfo ci;
        // 1.2.840.113549.1.7.3 is envelopedData. The content inside is untouched, so the refusal
        // can only come from the type.
        ASSERT_EQ(ci.setContentType("1 2 840 113549 1 7 3"), 0);
        ci.setContent(m.der);
        B514Q::ByteString other = ci.toASN1Object();
        PSignedAndEnvelopedDataProcess p;
        EXPECT_EQ(open(other, "recipient1", &p), 4);
        EXPECT_NE(str(p.getErrorInfo()).find("It is not signedAndEnvelopedData."), std::string::npos);
    }
    for (int version : {0, 2}) {
        std::vector<uint8_t> raw = bytes(m.der);
        // 30 82 LL LL 02 01 01: the version octet.
        ASSERT_EQ(raw[4], 0x02);
        // The message is between 256 and 65535 octets long, so its header takes four octets and
        // the version INTEGER sits at offsets 4 to 6. The check on raw[4] stops the test if that
        // layout shifts.
        raw[6] = static_cast<uint8_t>(version);
        B514Q::ByteString changed = bsOf(raw);
        PSignedAndEnvelopedDataProcess p;
        // The builder writes 1, but the parser takes 0 as well; 2 is refused with 7. The version
        // octet is not covered by the signature, so the change does not upset verification.
        EXPECT_EQ(open(changed, "recipient1", &p), version == 2 ? 7 : 0) << str(p.getErrorInfo());
        if (version == 2) {
            EXPECT_NE(str(p.getErrorInfo()).find("The version(2) is not supported."), std::string::npos);
        }
    }
}

// The content taken without a copy is the one getContent gives; the opener
// keeps none afterwards, and a null target takes nothing.
TEST(SignedAndEnvelopedOpen, ContentTaken) {
    Made m = standardMade();
    ASSERT_EQ(m.code, 0);
    PSignedAndEnvelopedDataProcess p;
    ASSERT_EQ(open(m.der, "recipient1", &p), 0) << str(p.getErrorInfo());
    // Nothing may be lost by this call: the getContent below still has to find the whole content.
    p.takeContent(nullptr);
    B514Q::ByteString type, copy, taken, after;
    p.getContent(&type, &copy);
    EXPECT_EQ(bytes(copy), content());
    // An earlier value in the target must be replaced, not appended to.
    taken = "held before";
    p.takeContent(&taken);
    EXPECT_EQ(bytes(taken), content());
    p.getContent(nullptr, &after);
    EXPECT_TRUE(after.isEmpty());
    p.getContent(&type, nullptr);
    // Only the content moves out; the content type can still be read afterwards.
    EXPECT_EQ(str(type), "1 2 840 113549 1 7 1");
}

TEST(SignedAndEnvelopedOpen, ReceiverAndKey) {
    Made m = standardMade();
    {
        PSignedAndEnvelopedDataProcess p;
        // A full parse without setReceiverInfo is refused with 8, while the structure-only parse
        // below needs no receiver and still serves the getters for versions, algorithms and signer
        // names.
        EXPECT_EQ(p.parseSignedAndEnvelopedData(m.der, false), 8);
        PSignedAndEnvelopedDataProcess q;
        EXPECT_EQ(q.parseSignedAndEnvelopedData(m.der, true), 0);
        int version = 0, n = 0;
        ASSERT_EQ(q.getVersion(&version), 0);
        EXPECT_EQ(version, 1);
        EXPECT_EQ(q.getDigestAlgCnt(), 1);
        B514Q::ByteString oid, dn, serial;
        ASSERT_EQ(q.getDigestAlg(0, &oid), 0);
        EXPECT_EQ(str(oid), "2 16 840 1 101 3 4 2 1");
        EXPECT_EQ(q.getDigestAlg(1, &oid), 2);
        ASSERT_EQ(q.getSignerInfoCnt(&n), 0);
        EXPECT_EQ(n, 1);
        ASSERT_EQ(q.getSignerInfo_Version(0, &version), 0);
        EXPECT_EQ(version, 1);
        ASSERT_EQ(q.getSignerInfo_DigestAlg(0, &oid), 0);
        EXPECT_EQ(str(oid), "2 16 840 1 101 3 4 2 1");
        ASSERT_EQ(q.getSignerInfo_SignAlg(0, &oid), 0);
        EXPECT_EQ(str(oid), "1 2 840 113549 1 1 1");
        ASSERT_EQ(q.getSignerInfo_IssAndSerialNum(0, &dn, &serial), 0);
        EXPECT_NE(str(dn).find("Amend Test Root"), std::string::npos) << str(dn);
        EXPECT_EQ(qxproc::hexOf(serial), "1001");
        // The message has one signer, so index 1 is out of range; getDigestAlg reports the same
        // case with 2 as well.
        EXPECT_EQ(q.getSignerInfo_Version(1, &version), 2);
        ASSERT_EQ(q.getEncContentType(&oid), 0);
        EXPECT_EQ(str(oid), "1 2 840 113549 1 7 1");
    }
    {
        PSignedAndEnvelopedDataProcess p;
        EXPECT_EQ(open(m.der, "recipient2", &p), 9);
        EXPECT_NE(str(p.getErrorInfo()).find("The certificate is not for recipient."), std::string::npos);
    }
    {
        // recipient1's certificate with recipient2's key.
        Party r1 = party("recipient1"), r2 = party("recipient2");
        PSignedAndEnvelopedDataProcess p;
        p.setReceiverInfo(r1.cert, r2.pkcs8);
        // The certificate matches a recipient entry, so the parser gets as far as decrypting and
        // fails there. The code is 9, just as for a certificate that is not a recipient; the 4107
        // in the text tells the two apart.
        EXPECT_EQ(p.parseSignedAndEnvelopedData(m.der, false), 9);
        EXPECT_NE(str(p.getErrorInfo()).find("(4107)"), std::string::npos) << str(p.getErrorInfo());
    }
}

TEST(SignedAndEnvelopedOpen, GettersBeforeAParse) {
    PSignedAndEnvelopedDataProcess p;
    // Getters that return a count directly have no room for an error code: they give 0, and the
    // reason is in getErrorInfo. Those that fill an output return 1.
    EXPECT_EQ(p.getDigestAlgCnt(), 0);
    EXPECT_NE(str(p.getErrorInfo()).find("First, Use parseSignedAndEnvelopedData()"), std::string::npos);
    int n = 0;
    EXPECT_EQ(p.getVersion(&n), 1);
    EXPECT_EQ(p.getSignerInfoCnt(&n), 1);
    EXPECT_EQ(p.getCrlCnt(&n), 1);
    EXPECT_EQ(p.getSignerCertCnt(), 0);
    B514Q::ByteString out;
    EXPECT_EQ(p.getSignerCert(0, &out), 1);
    EXPECT_EQ(p.getCaPubs(&out), 1);
    // The key alone is not enough: getEncryptedKey must first have given the object a message.
    EXPECT_EQ(p.parseSignAndEnvDataByKey(out), 1);
}

// Copies every field except the optional certificates into a fresh record, so the field is absent
// and not merely empty. CRLs would be dropped too, but the standard message has none. Decoding the
// result back into rec lets reencode write it out.
void dropCertificates(RSignedAndEnvelopedData& rec) {
    RSignedAndEnvelopedData copy;
    EXPECT_EQ(copy.setVersion(1), 0);
    EXPECT_EQ(copy.setRecipientInfos(rec.getRecipientInfos()), 0);
    EXPECT_EQ(copy.setDigestAlgorithms(rec.getDigestAlgorithms()), 0);
    EXPECT_EQ(copy.setEncryptContentInfo(rec.getEncryptContentInfo()), 0);
    EXPECT_EQ(copy.setSignerInfos(rec.getSignerInfos()), 0);
    B514Q::ByteString der = copy.toASN1Object();
    EXPECT_EQ(rec.fromASN1Object(der), 0);
}

// The field is present with no entries. The parser tells this from an absent field: 13 here, 12
// for dropCertificates, with the same text.
void emptyCertificates(RSignedAndEnvelopedData& rec) {
    RExtendedCertificatesAndCertificates none;
    EXPECT_EQ(rec.setCertificates(&none), 0);
}

void noSigners(RSignedAndEnvelopedData& rec) {
    // An empty signerInfos is still valid to encode, so the parser itself must refuse a message
    // that nobody signed.
    RSignerInfos none;
    EXPECT_EQ(rec.setSignerInfos(&none), 0);
}

TEST(SignedAndEnvelopedOpen, CertificatesAndSigners) {
    Made m = standardMade();
    struct T {
        const char* name;
        void (*change)(RSignedAndEnvelopedData&);
        int expected;
        const char* text;
    };
    for (const T& t : {T{"no_certificates", dropCertificates, 12, "Signer Certificate does not exist."},
                       T{"empty_certificates", emptyCertificates, 13, "Signer Certificate does not exist."},
                       T{"no_signers", noSigners, 27, "The Data does not Signed."}}) {
        // Each row starts again from the same m.der, so the changes do not add up.
        B514Q::ByteString changed = reencode(m.der, t.change);
        PSignedAndEnvelopedDataProcess p;
        EXPECT_EQ(open(changed, "recipient1", &p), t.expected) << t.name << str(p.getErrorInfo());
        EXPECT_NE(str(p.getErrorInfo()).find(t.text), std::string::npos) << t.name << str(p.getErrorInfo());
    }
}

// Two signers whose second signature is wrong (re-encrypted under the same
// key, so only the verification can tell): 13 with 14 inside, one signer
// certificate flagged.
TEST(SignedAndEnvelopedOpen, SecondSignerInvalid) {
    // The key is fixed so that the test can decrypt and encrypt a signature itself; it is also the
    // IV, which does no harm here.
    B514Q::ByteString key = qxproc::bsHex("00112233445566778899aabbccddeeff"), iv = key;
    Made m = make([&](PSignedAndEnvelopedData& se) {
        se.setSessionKey(key, iv);
        standard(se);
        Party s2 = party("signer2");
        se.addSigner(s2.pkcs8, s2.cert, 1012);
    });
    ASSERT_EQ(m.code, 0) << m.error;
    RSignedAndEnvelopedData rec;
    ASSERT_EQ(rec.fromASN1Object(m.der), 0);
    RSignerInfos sis;
    for (int i = 0; i < 2; ++i) {
        // The list is rebuilt entry by entry in the same order, with the first signer copied
        // unchanged.
        B514Q::ByteString der = rec.getSignerInfos()->get(i);
        RSignerInfo si;
        ASSERT_EQ(si.fromASN1Object(der), 0);
        if (i == 1) {
            QXEncrypt e;
            B514Q::ByteString sig, enc;
            ASSERT_EQ(e.DecryptData(3020, 4, key, iv, si.getSignature(), &sig, 2), 0);
            // The flip is made in the plaintext signature. Flipping the ciphertext could spoil the
            // padding, and the failure would then come from decryption instead of verification.
            sig.setAt(5, static_cast<unsigned char>(sig.getBuffer()[5] ^ 1));
            ASSERT_EQ(e.EncryptData(3020, 4, key, iv, sig, &enc, 2), 0);
            ASSERT_EQ(si.setSignature(enc), 0);
        }
        ASSERT_EQ(sis.add(&si), 0);
    }
    ASSERT_EQ(rec.setSignerInfos(&sis), 0);
    B514Q::ByteString changed = rec.toASN1Object();
    PSignedAndEnvelopedDataProcess p;
    EXPECT_EQ(open(changed, "recipient1", &p), 13);
    EXPECT_NE(str(p.getErrorInfo()).find("pubKey(14)"), std::string::npos) << str(p.getErrorInfo());
    EXPECT_EQ(p.getSignerCertCnt(), 1);
}

// RSASSA-PSS parameters naming SHA-1 under a SHA-256 digestAlgorithm.
TEST(SignedAndEnvelopedOpen, PssHashDisagrees) {
    Made m = make([](PSignedAndEnvelopedData& se) {
        se.addOption(PSignedAndEnvelopedData::OPT_RSA_PSS);
        standard(se);
    });
    ASSERT_EQ(m.code, 0) << m.error;
    RSignedAndEnvelopedData rec;
    ASSERT_EQ(rec.fromASN1Object(m.der), 0);
    B514Q::ByteString der = rec.getSignerInfos()->get(0);
    RSignerInfo si;
    ASSERT_EQ(si.fromASN1Object(der), 0);
    RAlgorithmIdentifier pss;
    ASSERT_EQ(pss.setAlgorithm("1 2 840 113549 1 1 10", false), 0);
    // SEQUENCE, then field [0] with an AlgorithmIdentifier for 1.3.14.3.2.26, which is SHA-1. The
    // lengths nest as 0b, 09, 07 and 05, that is 11, 9, 7 and 5 octets.
    B514Q::ByteString sha1Params = qxproc::bsHex("300ba009300706052b0e03021a");
    pss.setParameters(sha1Params);
    // The encrypted signature and the digestAlgorithm keep their SHA-256 values; only the
    // parameters say otherwise.
    ASSERT_EQ(si.setSignatureAlgorithm(&pss), 0);
    RSignerInfos sis;
    ASSERT_EQ(sis.add(&si), 0);
    ASSERT_EQ(rec.setSignerInfos(&sis), 0);
    B514Q::ByteString changed = rec.toASN1Object();
    PSignedAndEnvelopedDataProcess p;
    // 13 is also the code for a signature that does not verify, so the text check is what proves
    // that the disagreement was found.
    EXPECT_EQ(open(changed, "recipient1", &p), 13);
    EXPECT_NE(str(p.getErrorInfo()).find("The rsa_pssParams.hashAlg and digestAlg are different."),
              std::string::npos)
        << str(p.getErrorInfo());
}

// ---- two-step opening -------------------------------------------------------

TEST(SignedAndEnvelopedOpen, EncryptedKeyOpenedOutside) {
    Made m = standardMade();
    Party r = party("recipient1");
    PSignedAndEnvelopedDataProcess p;
    B514Q::ByteString encryptedKey;
    // p keeps the message from this call, and parseSignAndEnvDataByKey below gets only the key.
    // Both steps therefore have to use the same object, in this order.
    ASSERT_EQ(p.getEncryptedKey(m.der, r.cert, &encryptedKey), 0) << str(p.getErrorInfo());
    qxtest::TempDir dir;
    writeFile(dir.file("ek.bin"), bytes(encryptedKey));
    std::string log;
    // pkeyutl uses PKCS #1 v1.5 padding for RSA unless told otherwise, which matches the default
    // key transport of the message.
    ASSERT_EQ(openssl("pkeyutl -decrypt -inkey " + r.keyPem + " -in " + dir.file("ek.bin") + " -out " +
                          dir.file("cek.bin"),
                      &log),
              0)
        << log;
    B514Q::ByteString cek = bsOf(readFile(dir.file("cek.bin")));
    EXPECT_EQ(bytes(cek), bytes(m.key));
    // Only the content key comes from outside; the IV is read from the message. Signatures and
    // certificates are then available as after a one-step opening.
    ASSERT_EQ(p.parseSignAndEnvDataByKey(cek), 0) << str(p.getErrorInfo());
    B514Q::ByteString data, cert;
    p.getContent(nullptr, &data);
    EXPECT_EQ(bytes(data), content());
    ASSERT_EQ(p.getSignerCert(0, &cert), 0);
    EXPECT_EQ(bytes(cert), bytes(party("signer1").cert));
    // Not a recipient: the encrypted key is not handed out.
    PSignedAndEnvelopedDataProcess q;
    Party other = party("recipient2");
    EXPECT_EQ(q.getEncryptedKey(m.der, other.cert, &encryptedKey), 2);
}

// ---- KCDSA signers --------------------------------------------------------------

// No outside tool speaks KCDSA: the round trip and a changed content are the
// check. The signature algorithm is the KCDSA one for the hash, with option
// 0x02 as without it.
TEST(SignedAndEnvelopedKcdsa, RoundTrip) {
    struct T {
        const char* vector;
        int hash;
        unsigned char options;
        const char* oid;
    };
    for (const T& t : {T{"kcdsa-0001", 1011, 0, "1 2 410 200004 1 23"},
                       T{"kcdsa-0002", 1012, PSignedAndEnvelopedData::OPT_RSA_PSS, "1 2 410 200004 1 38"}}) {
        const auto recs = qxkeyops::kcdsaVectors({{"id", t.vector}});
        // An id that matches no vector, or several, must stop the test before recs[0] is used.
        ASSERT_EQ(recs.size(), 1u);
        qxkeyops::KcdsaKey key = qxkeyops::kcdsaKey(recs[0]);
        // The certificate is made around the vector's own public key, so it matches the private
        // key given to addSigner.
        B514Q::ByteString cert = qxkcdsa::kcdsaCertificate(key.spki);
        // The content key is fixed so that other content can be encrypted under it further down.
        B514Q::ByteString iv = qxproc::bsHex("00112233445566778899aabbccddeeff"), cek = iv;
        Made m = make([&](PSignedAndEnvelopedData& se) {
            se.addOption(t.options);
            se.setSessionKey(cek, iv);
            Party r = party("recipient1");
            se.addRecipient(r.cert);
            ASSERT_EQ(se.addSigner(key.pkcs8, cert, t.hash), 0);
        });
        ASSERT_EQ(m.code, 0) << t.vector << m.error;
        PSignedAndEnvelopedDataProcess p;
        ASSERT_EQ(open(m.der, "recipient1", &p), 0) << t.vector << str(p.getErrorInfo());
        B514Q::ByteString oid, data;
        ASSERT_EQ(p.getSignerInfo_SignAlg(0, &oid), 0);
        EXPECT_EQ(str(oid), t.oid);
        p.getContent(nullptr, &data);
        EXPECT_EQ(bytes(data), content());

        // The same message around other content: the signature no longer holds.
        RSignedAndEnvelopedData rec;
        ASSERT_EQ(rec.fromASN1Object(m.der), 0);
        // eci points into rec, so setting the ciphertext through it changes what rec encodes;
        // nothing has to be set back.
        REncryptedContentInfo* eci = rec.getEncryptContentInfo();
        std::vector<uint8_t> other = content();
        other[10] ^= 1;
        B514Q::ByteString otherData = bsOf(other), cipher;
        QXEncrypt e;
        // Encrypted with the same cipher, mode, key and IV as the original, so the message
        // decrypts cleanly and only the signature check can refuse it. The signer info still holds
        // the signature over the unchanged content.
        ASSERT_EQ(e.EncryptData(3020, 4, cek, iv, otherData, &cipher, 2), 0);
        ASSERT_EQ(eci->setEncryptedContent(cipher), 0);
        B514Q::ByteString changed = rec.toASN1Object();
        PSignedAndEnvelopedDataProcess q;
        EXPECT_EQ(open(changed, "recipient1", &q), 13) << t.vector << str(q.getErrorInfo());
    }
}

}  // namespace
