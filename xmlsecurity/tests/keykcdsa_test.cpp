// The KCDSA key object on the published vectors: the hash it starts with Z
// gives the vectors' digest, the published signatures verify (the invalid
// ones do not), signing with the published k reproduces R and S, and a fresh
// signature verifies with the toolkit's own signature check over the message
// (an independent path that computes Z and H itself). HAS-160 (hash 7) comes
// from the (1024, 160) vector, SHA-256 from the (2048, 256) ones.
#include <xsec/enc/XSECCryptoException.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "KCDSA.h"
#include "KcdsaCertFixture.h"
#include "KeyOpsTestUtil.h"
#include "PPublicKey.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXXML_XMLSecurity.h"
#include "SignatureForms.h"
#include "XmlTestHandle.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Carries the vector's id next to its data, so a parameterised test can be named and printed
// without dumping the numbers.
struct VectorCase {
    std::string name;
    qxtest::VectorRecord record;
};
// googletest finds this function through the argument's namespace and uses it when it reports a
// parameter. Without it a failure would print the raw bytes of the object.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

// With validOnly set, records whose result is anything other than "valid" are left out. The
// signing tests use that set, and the verification tests take every record, so that bad signatures
// are covered as well.
std::vector<VectorCase> cases(bool validOnly) {
    std::vector<VectorCase> out;
    for (const qxtest::VectorRecord& r : qxtest::loadVectors("kcdsa.txt")) {
        if (!validOnly || r.str("result") == "valid") out.push_back({r.str("id"), r});
    }
    return out;
}

// Any hash name other than "HAS-160" is taken as SHA-256. A vector with a third hash would need a
// branch of its own here.
int hashTypeOf(const qxtest::VectorRecord& r) {
    return r.str("hash") == "HAS-160" ? QXTKCryptoHash::kHashHAS160 : XSECCryptoHash::HASH_SHA256;
}

// Holds the encoded certificate and private key as plain vectors. keyOf passes pointers into them,
// so the fixture must live at least until the key has been created.
struct Fixture {
    Bytes cert;
    Bytes pkcs8;
    B514Q::ByteString spki;
};

Fixture fixtureOf(const qxtest::VectorRecord& r) {
    qxkeyops::KcdsaKey k = qxkeyops::kcdsaKey(r);
    Fixture f;
    // The vectors give only key numbers, while the key object is loaded from a certificate, so one
    // is built around the vector's public key.
    B514Q::ByteString cert = qxkcdsa::kcdsaCertificate(k.spki);
    f.cert.assign(cert.getBuffer(), cert.getBuffer() + cert.getLength());
    f.pkcs8.assign(k.pkcs8.getBuffer(), k.pkcs8.getBuffer() + k.pkcs8.getLength());
    f.spki = k.spki;
    return f;
}

// Leaving out the private key means passing a null pointer together with length 0. The factory
// returns a raw pointer, which the unique_ptr takes over, so the key is freed even when a test
// stops early.
std::unique_ptr<QXTKCryptoKeyKCDSA> keyOf(const Fixture& f, bool withPrivate) {
    return std::unique_ptr<QXTKCryptoKeyKCDSA>(QXXML_XMLSecurity::createKCDSAKey(
        f.cert.data(), static_cast<int>(f.cert.size()), withPrivate ? f.pkcs8.data() : nullptr,
        withPrivate ? static_cast<int>(f.pkcs8.size()) : 0));
}

Bytes digestOf(const QXTKCryptoKeyKCDSA& k, int type, const Bytes& message) {
    // The hash is asked of the key and not created directly, because it is already fed with the
    // key's Z. The same message therefore gives another digest under another key, and a digest
    // made with one key cannot be used with the next.
    std::unique_ptr<QXTKCryptoHash> h(k.createHash(type));
    h->update(message.data(), message.size());
    // 64 bytes hold the longest digest used here, SHA-512. finish returns the real length, and
    // only that many bytes are kept.
    unsigned char out[64];
    const unsigned int n = h->finish(out, sizeof(out));
    return Bytes(out, out + n);
}

// The published k for the signer.
int publishedK(int what, uint8_t* out, int32_t len, void* arg) {
    // Answers only the request for k and returns 0 for any other, so this value never ends up in
    // another role.
    if (what != E_KCDSA_RAND_K) return 0;
    const Bytes* k = static_cast<const Bytes*>(arg);
    // A k longer than the space offered is refused instead of being cut, which would silently give
    // a different number.
    if (static_cast<int32_t>(k->size()) > len) return 0;
    std::memset(out, 0, static_cast<size_t>(len));
    // Right-aligns the number behind leading zeros. With a k of 28 bytes and a buffer of 32, bytes
    // 0 to 3 stay zero and k fills bytes 4 to 31, so its big-endian value is unchanged.
    std::memcpy(out + (len - static_cast<int32_t>(k->size())), k->data(), k->size());
    return 1;
}

// The handle is a member so that it is constructed before the test body creates any key and
// destroyed after the body's keys are gone.
class KcdsaVector : public ::testing::TestWithParam<VectorCase> {
protected:
    xmltest::Handle handle;
};

TEST_P(KcdsaVector, DigestAndPublishedSignature) {
    const qxtest::VectorRecord& r = GetParam().record;
    const Fixture f = fixtureOf(r);
    std::unique_ptr<QXTKCryptoKeyKCDSA> pub = keyOf(f, false);
    const int type = hashTypeOf(r);
    // Compares the key's own Z-prefixed hash with the published digest. If this fails while the
    // signature checks below pass, the fault lies in Z or the hash and not in the signature
    // arithmetic.
    EXPECT_EQ(digestOf(*pub, type, r.bytes("message")), r.bytes("digest"));
    const Bytes digest = r.bytes("digest");
    const Bytes sig = qxtest::kcdsaSignatureDer(r.bytes("r"), r.bytes("s"));
    const bool valid = r.str("result") == "valid";
    // Compares with the expected answer instead of demanding true, so for an invalid vector the
    // method has to return false. An exception would fail the test too.
    EXPECT_EQ(pub->verifyDigest(digest.data(), static_cast<unsigned int>(digest.size()), sig.data(),
                                static_cast<unsigned int>(sig.size()), type),
              valid);
    // The same signature once more through the Base64 entry point, which must agree with the DER
    // one for valid and invalid vectors alike.
    const std::string b64 = QXTKCryptoBase64::encodeAll(sig.data(), sig.size(), true);
    EXPECT_EQ(pub->verifyBase64Signature(digest.data(), static_cast<unsigned int>(digest.size()), b64.c_str(),
                                         static_cast<unsigned int>(b64.size()), type),
              valid);
}

// A separate class only because googletest ties a set of parameters to a suite name: this suite
// gets the valid vectors, its base gets all of them.
class KcdsaValidVector : public KcdsaVector {};

TEST_P(KcdsaValidVector, SigningReproducesAndVerifiesElsewhere) {
    const qxtest::VectorRecord& r = GetParam().record;
    const Fixture f = fixtureOf(r);
    std::unique_ptr<QXTKCryptoKeyKCDSA> k = keyOf(f, true);
    ASSERT_TRUE(k->hasPrivateKey());
    const int type = hashTypeOf(r);
    const Bytes message = r.bytes("message");
    const Bytes digest = digestOf(*k, type, message);
    // A published R and S can be reproduced only when the record also gives k, since a fresh k
    // changes both. Records without one skip to the fresh signature.
    if (r.has("k")) {
        Bytes kValue = r.bytes("k");
        // The hook keeps the address of kValue, a local of this block. It has to be cleared before
        // the block ends, and before the signature below, which is meant to use a fresh k.
        E_KCDSA_SetTestRandom(publishedK, &kValue);
        const Bytes sig = k->signDigest(digest.data(), static_cast<unsigned int>(digest.size()), type);
        E_KCDSA_SetTestRandom(nullptr, nullptr);
        EXPECT_EQ(sig, qxtest::kcdsaSignatureDer(r.bytes("r"), r.bytes("s")));
    }
    char b64[1024];
    const unsigned int n = k->signBase64Signature(digest.data(), static_cast<unsigned int>(digest.size()), b64,
                                                  sizeof(b64), type);
    // The returned length counts the characters without the terminating zero. Callers pass it on
    // as the signature's length, so it must match exactly.
    ASSERT_EQ(n, std::strlen(b64));
    EXPECT_TRUE(k->verifyBase64Signature(digest.data(), static_cast<unsigned int>(digest.size()), b64, n, type));
    // The toolkit's signature check over the message (SHA-256 only there).
    if (type == XSECCryptoHash::HASH_SHA256) {
        // The toolkit's check takes the DER signature and not its Base64 text. It also gets the
        // message instead of the digest, so it does not depend on the hash made above.
        const Bytes der = QXTKCryptoBase64::decodeAll(b64, n);
        B514Q::ByteString sigBs(der.data(), static_cast<long>(der.size()));
        B514Q::ByteString msgBs(message.data(), static_cast<long>(message.size()));
        B514Q::ByteString spki = f.spki;
        PPublicKey check;
        // In this interface 0 means that the signature is good, the reverse of the key object's
        // true.
        EXPECT_EQ(check.verifySignature(spki, msgBs, sigBs, 1012, 0), 0);
    }
    // Another message's digest does not verify.
    Bytes other = message;
    // Flips a single bit of the first byte, the smallest possible change. It requires that no
    // valid vector has an empty message.
    other[0] ^= 1;
    const Bytes otherDigest = digestOf(*k, type, other);
    EXPECT_FALSE(k->verifyBase64Signature(otherDigest.data(), static_cast<unsigned int>(otherDigest.size()), b64, n, type));
}

INSTANTIATE_TEST_SUITE_P(Published, KcdsaVector, ::testing::ValuesIn(cases(false)), qxtest::ByName());
INSTANTIATE_TEST_SUITE_P(Published, KcdsaValidVector, ::testing::ValuesIn(cases(true)), qxtest::ByName());

class KeyKCDSA : public ::testing::Test {
protected:
    xmltest::Handle handle;
};

TEST_F(KeyKCDSA, NamesAndRefusals) {
    const std::vector<qxtest::VectorRecord> all = qxtest::loadVectors("kcdsa.txt");
    // The test picks records by position: all[1] as the main key and all[0] as one with other
    // parameters. Reordering the vector file changes what the checks below mean.
    ASSERT_GE(all.size(), 3u);
    const Fixture f = fixtureOf(all[1]);
    std::unique_ptr<QXTKCryptoKeyKCDSA> k = keyOf(f, true);
    EXPECT_STREQ(k->getSubjectName(), "CN=KCDSA Signer,O=QX Test");
    EXPECT_STREQ(k->getIssuerName(), "CN=KCDSA Signer,O=QX Test");
    EXPECT_STREQ(k->getSerialNumber(), "77");
    EXPECT_EQ(k->getCertificate(), f.cert);
    // The type is expected to be KEY_NONE even with both halves loaded, so code that receives an
    // XSECCryptoKey cannot tell this key by its type. The cast below is the way to recognise it.
    EXPECT_EQ(k->getKeyType(), XSECCryptoKey::KEY_NONE);
    std::unique_ptr<XSECCryptoKey> copy(k->clone());
    // The clone comes back as the base class. The cast proves that its real type survived, and the
    // next check that the private half was copied along.
    auto* c = dynamic_cast<QXTKCryptoKeyKCDSA*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->hasPrivateKey());

    // The private key needs the certificate first.
    QXTKCryptoKeyKCDSA alone;
    EXPECT_THROW(alone.loadPrivateKey(f.pkcs8.data(), static_cast<unsigned int>(f.pkcs8.size())), XSECCryptoException);
    // Another vector's private key (other parameters) is refused.
    const Fixture g = fixtureOf(all[0]);
    EXPECT_THROW(QXXML_XMLSecurity::createKCDSAKey(f.cert.data(), static_cast<int>(f.cert.size()), g.pkcs8.data(),
                                                   static_cast<int>(g.pkcs8.size())),
                 XSECCryptoException);
    // Same parameters, another x: the fresh signature's self-check refuses it.
    qxtest::VectorRecord changed = all[1];
    std::string& x = changed.fields["x"];
    // Changes the last digit to one that surely differs: a '0' becomes '1', and anything else
    // becomes '0'.
    x.back() = x.back() == '0' ? '1' : '0';
    const Fixture h = fixtureOf(changed);
    // Creating this key must succeed, because only the parameters are compared at that point. The
    // wrong x shows up first when the key signs and checks its own result.
    std::unique_ptr<QXTKCryptoKeyKCDSA> wrong(QXXML_XMLSecurity::createKCDSAKey(
        f.cert.data(), static_cast<int>(f.cert.size()), h.pkcs8.data(), static_cast<int>(h.pkcs8.size())));
    // 32 bytes of value 7, the right length for SHA-256. The parentheses matter, since braces
    // would make a vector of two bytes.
    const Bytes digest(32, 7);
    EXPECT_THROW(wrong->signDigest(digest.data(), 32, XSECCryptoHash::HASH_SHA256), XSECCryptoException);
    // MD5 and a digest of the wrong length are refused; garbage does not verify.
    EXPECT_THROW(k->createHash(XSECCryptoHash::HASH_MD5), XSECCryptoException);
    // The buffer is complete and only the stated length is one byte short, so the length check
    // alone can cause this refusal.
    EXPECT_THROW(k->signDigest(digest.data(), 31, XSECCryptoHash::HASH_SHA256), XSECCryptoException);
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    // A malformed signature is answered with false, while a wrong hash or digest length throws.
    // Callers may treat false as "not valid" and an exception as misuse.
    EXPECT_FALSE(k->verifyDigest(digest.data(), 32, junk, sizeof(junk), XSECCryptoHash::HASH_SHA256));
    EXPECT_FALSE(k->verifyBase64Signature(digest.data(), 32, "!!", 2, XSECCryptoHash::HASH_SHA256));
    // An RSA certificate is not a KCDSA key.
    const Bytes rsa = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/keys/rsa.der");
    EXPECT_THROW(alone.loadCertificate(rsa.data(), static_cast<unsigned int>(rsa.size())), XSECCryptoException);
    // SHA-1 and SHA-512 sign and verify with the (2048, 256) key.
    for (int type : {static_cast<int>(XSECCryptoHash::HASH_SHA1), static_cast<int>(XSECCryptoHash::HASH_SHA512)}) {
        // The digest comes from the same key that signs it, as its Z is part of the hash.
        const Bytes d = digestOf(*k, type, Bytes{'m'});
        const Bytes sig = k->signDigest(d.data(), static_cast<unsigned int>(d.size()), type);
        EXPECT_TRUE(k->verifyDigest(d.data(), static_cast<unsigned int>(d.size()), sig.data(),
                                    static_cast<unsigned int>(sig.size()), type))
            << type;
    }
}

}  // namespace
