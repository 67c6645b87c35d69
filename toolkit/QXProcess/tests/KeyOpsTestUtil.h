// Keys for the key-operation tests: RSA keys made once per size by the
// openssl command line (PKCS#8 and SubjectPublicKeyInfo DER beside the PEM
// files openssl reads back), KCDSA keys built from a published vector, and
// the error-info chain without its line numbers.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ASN1Integer.h"
#include "ByteString.h"
#include "ErrorChain.h"
#include "PPrivateKeyUtil.h"
#include "PPublicKeyUtil.h"
#include "ProcessTestUtil.h"
#include "QXBigNum.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace qxkeyops {

using qxproc::bsHex;
using qxproc::bsOf;
using qxproc::bytes;
using qxproc::hexOf;
using qxproc::str;

struct RsaKey {
    std::unique_ptr<qxtest::TempDir> dir;
    std::string pem;  // private key, PEM
    std::string pub;  // public key, PEM
    B514Q::ByteString pkcs8;
    B514Q::ByteString spki;
};

// One key per size for the whole test program.
inline const RsaKey& rsaKey(int bits) {
    static std::map<int, RsaKey> keys;
    auto it = keys.find(bits);
    if (it != keys.end()) return it->second;
    RsaKey& k = keys[bits];
    k.dir.reset(new qxtest::TempDir);
    k.pem = k.dir->file("key.pem");
    k.pub = k.dir->file("pub.pem");
    std::string out;
    EXPECT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
                                  k.pem,
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::openssl("pkey -in " + k.pem + " -pubout -out " + k.pub, &out), 0) << out;
    EXPECT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + k.pem + " -outform DER -out " + k.dir->file("p8.der"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::openssl("pkey -in " + k.pem + " -pubout -outform DER -out " + k.dir->file("spki.der"), &out),
              0)
        << out;
    k.pkcs8 = bsOf(qxtest::readFile(k.dir->file("p8.der")));
    k.spki = bsOf(qxtest::readFile(k.dir->file("spki.der")));
    return k;
}

using qxtest::noLines;

inline bool contains(const B514Q::ByteString& chain, const std::string& part) {
    return str(chain).find(part) != std::string::npos;
}

inline B514Q::ByteString derInteger(const B514Q::ByteString& value) {
    ASN1Integer i;
    B514Q::ByteString v = value;
    i.setBigInteger(v, 0);
    return B514Q::ByteString(i.toASN1Object());
}

// A KCDSA key pair of a published vector: PrivateKeyInfo (x mod q, as the
// vectors' notes ask) and SubjectPublicKeyInfo, both with the KCDSA1 OID.
struct KcdsaKey {
    B514Q::ByteString pkcs8;
    B514Q::ByteString spki;
};

inline KcdsaKey kcdsaKey(const qxtest::VectorRecord& r) {
    KcdsaKey k;
    B514Q::ByteString p = bsOf(r.bytes("p")), q = bsOf(r.bytes("q")), g = bsOf(r.bytes("g"));
    B514Q::ByteString x = bsOf(r.bytes("x")), y = bsOf(r.bytes("y"));
    QXBigNum big;
    B514Q::ByteString quotient, xmodq;
    EXPECT_EQ(big.divide(x, q, &quotient, &xmodq), 0);
    PPrivateKeyUtil pri;
    EXPECT_EQ(pri.setKCDSAAlgorithm(p, q, g), 0);
    B514Q::ByteString xDer = derInteger(xmodq);
    pri.setPriKey(xDer);
    EXPECT_EQ(pri.makePriKeyInfo(&k.pkcs8), 0) << str(pri.getErrorInfo());
    PPublicKeyUtil pub;
    EXPECT_EQ(pub.setKCDSAAlgorithm(p, q, g), 0);
    EXPECT_EQ(pub.setKCDSAPubKey(y), 0);
    EXPECT_EQ(pub.makePublicKeyInfo(&k.spki), 0) << str(pub.getErrorInfo());
    return k;
}

inline std::vector<qxtest::VectorRecord> kcdsaVectors(const std::map<std::string, std::string>& where) {
    std::vector<qxtest::VectorRecord> all = qxtest::loadVectors("kcdsa.txt");
    EXPECT_FALSE(all.empty());
    return qxtest::selectVectors(all, where);
}

}  // namespace qxkeyops
