// Proofs of possession and encrypted values against the openssl command
// line: our POPs verify with `openssl dgst -verify` over the signed bytes
// built here by hand, the POPs of requests written by `openssl cmp` verify
// here, our EncryptedValues open with `openssl pkeyutl` and `openssl enc`, and
// values built with those open here. Fixtures: data/pop (make_pop.sh).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Asn1Parse.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "PCryptUtil.h"
#include "TestUtil.h"

namespace {

using B514Q::ByteString;
using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) { return qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/pop/" + name); }
ByteString bs(const Bytes& v) { return ByteString(v.data(), static_cast<long>(v.size())); }
Bytes vec(const ByteString& b) { return qxtest::vecOf(b); }
std::string path(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/pop/" + name; }

std::vector<qxtest::ParsedElem> parseBytes(const Bytes& der, Bytes* file) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("x.der"), der);
    *file = der;
    return qxtest::asn1parse(d.file("x.der"));
}

// The signature of a DER ProofOfPossession as asn1parse finds it: the last
// BIT STRING, without its unused-bits octet.
Bytes popSignature(const Bytes& pop) {
    Bytes file;
    auto all = parseBytes(pop, &file);
    Bytes sig;
    for (const auto& e : all)
        if (e.type == "BIT STRING") sig = e.content(file);
    if (!sig.empty()) sig.erase(sig.begin());
    return sig;
}

// openssl dgst -verify with the public key of a SubjectPublicKeyInfo.
bool opensslVerifies(const std::string& digest, const Bytes& spki, const Bytes& data, const Bytes& sig) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("pub.der"), spki);
    qxtest::writeFile(d.file("data"), data);
    qxtest::writeFile(d.file("sig"), sig);
    std::string out;
    return qxtest::openssl("dgst -" + digest + " -keyform DER -verify " + d.file("pub.der") + " -signature " +
                               d.file("sig") + " " + d.file("data"),
                           &out) == 0 &&
           out.find("Verified OK") != std::string::npos;
}

Bytes opensslSign(const std::string& digest, const Bytes& data) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("data"), data);
    std::string out;
    if (qxtest::openssl("dgst -" + digest + " -keyform DER -sign " + path("new_key.der") + " -out " + d.file("sig") +
                            " " + d.file("data"),
                        &out) != 0)
        return {};
    return qxtest::readFile(d.file("sig"));
}

// 30 len A0 03 81 01 20 SubjectPublicKeyInfo, written out by hand.
Bytes signingKeyInput(const Bytes& spki) {
    Bytes content = {0xA0, 0x03, 0x81, 0x01, 0x20};
    content.insert(content.end(), spki.begin(), spki.end());
    Bytes out = {0x30};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

bool hasOid(const Bytes& der, const std::string& name) {
    Bytes file;
    for (const auto& e : parseBytes(der, &file))
        if (e.type == "OBJECT" && e.value == name) return true;
    return false;
}

// ---------------------------------------------------------------------------
// makePOP

TEST(MakePOP, WithoutCertReqSignsTheKeyInput) {
    ByteString key = bs(fixture("new_key.der")), spki = bs(fixture("new_spki.der")), none, pop;
    PCryptUtil util;
    ASSERT_EQ(util.makePOP(key, spki, none, &pop, 0), 0) << qxtest::textOf(util.getErrorInfo());
    Bytes der = vec(pop);
    EXPECT_EQ(der[0], 0xA1);
    EXPECT_TRUE(hasOid(der, "sha1WithRSAEncryption"));  // hash 0: SHA-1 for RSA
    EXPECT_TRUE(opensslVerifies("sha1", fixture("new_spki.der"), signingKeyInput(fixture("new_spki.der")),
                                popSignature(der)));
    // And here: the embedded key comes back.
    ByteString empty, out;
    PCryptUtil check;
    ASSERT_EQ(check.verifyPOP(pop, empty, out), 0) << qxtest::textOf(check.getErrorInfo());
    EXPECT_EQ(vec(out), fixture("new_spki.der"));
}

TEST(MakePOP, WithCertReqSignsItsBytes) {
    Bytes certReq = {0x30, 0x0b, 0x02, 0x01, 0x05, 0x30, 0x06, 0xa5, 0x04, 0x30, 0x02, 0x31, 0x00};
    ByteString key = bs(fixture("new_key.der")), spki = bs(fixture("new_spki.der")), req = bs(certReq), pop;
    PCryptUtil util;
    ASSERT_EQ(util.makePOP(key, spki, req, &pop, 1012), 0) << qxtest::textOf(util.getErrorInfo());
    Bytes der = vec(pop);
    EXPECT_TRUE(hasOid(der, "sha256WithRSAEncryption"));
    EXPECT_TRUE(opensslVerifies("sha256", fixture("new_spki.der"), certReq, popSignature(der)));
    EXPECT_FALSE(opensslVerifies("sha256", fixture("new_spki.der"), signingKeyInput(fixture("new_spki.der")),
                                 popSignature(der)));
    PCryptUtil check;
    ByteString given = spki;
    EXPECT_EQ(check.verifyPOP(pop, req, given), 0) << qxtest::textOf(check.getErrorInfo());
    ByteString other = bs(fixture("other_spki.der"));
    EXPECT_EQ(check.verifyPOP(pop, req, other), 10);
    ByteString none;
    EXPECT_EQ(check.verifyPOP(pop, req, none), 9);
    EXPECT_NE(qxtest::textOf(check.getErrorInfo()).find("The PublicKeyInfo's data is needed."), std::string::npos);
}

TEST(MakePOP, Refusals) {
    ByteString key = bs(fixture("new_key.der")), spki = bs(fixture("new_spki.der")), none, pop;
    ByteString junk("junk");
    PCryptUtil util;
    EXPECT_EQ(util.makePOP(key, junk, none, &pop, 0), 7);
    EXPECT_EQ(util.makePOP(key, spki, none, &pop, 4242), 8);
    EXPECT_EQ(util.makePOP(junk, spki, none, &pop, 0), 9);
    EXPECT_EQ(pop.getLength(), 0);
}

// ---------------------------------------------------------------------------
// composePOP: a signature made outside (openssl) over makeTBSDataForPOP's data.

TEST(ComposePOP, OutsideSignature) {
    ByteString spki = bs(fixture("new_spki.der")), none, tbs, pop;
    PCryptUtil util;
    ASSERT_EQ(util.makeTBSDataForPOP(spki, none, &tbs), 0);
    EXPECT_EQ(vec(tbs), signingKeyInput(fixture("new_spki.der")));
    ByteString sig = bs(opensslSign("sha256", vec(tbs)));
    ASSERT_EQ(util.composePOP(spki, 1012, sig, &pop), 0) << qxtest::textOf(util.getErrorInfo());
    ByteString out;
    PCryptUtil check;
    EXPECT_EQ(check.verifyPOP(pop, none, out), 0) << qxtest::textOf(check.getErrorInfo());
    // No default hash: 0 names no signature algorithm.
    PCryptUtil again;
    ASSERT_EQ(again.makeTBSDataForPOP(spki, none, &tbs), 0);
    EXPECT_EQ(again.composePOP(spki, 0, sig, &pop), 8);
}

TEST(ComposePOP, NeedsTheDataFirst) {
    ByteString spki = bs(fixture("new_spki.der")), sig("x"), pop;
    PCryptUtil util;
    EXPECT_NE(util.composePOP(spki, 1011, sig, &pop), 0);
    EXPECT_EQ(pop.getLength(), 0);
}

// ---------------------------------------------------------------------------
// verifyPOP over requests written by openssl cmp.

struct Request {
    const char* name;
    const char* file;
};
void PrintTo(const Request& r, std::ostream* os) { *os << r.name; }
const Request kRequests[] = {{"ir", "ir.der"}, {"kur", "kur.der"}};

// certReq and popo of the first CertReqMsg of a PKIMessage, cut out by
// asn1parse.
void requestParts(const Bytes& msg, Bytes* certReq, Bytes* popo) {
    Bytes file;
    auto all = parseBytes(msg, &file);
    int depth1 = 0;
    for (const auto& e : all) {
        if (e.depth == 1) ++depth1;
        if (depth1 != 2 || e.depth != 4) continue;  // inside the body
        if (certReq->empty() && e.type == "SEQUENCE") *certReq = e.tlv(file);
        if (popo->empty() && e.type == "cont [ 1 ]") *popo = e.tlv(file);
    }
}

class OpensslRequests : public ::testing::TestWithParam<Request> {};

TEST_P(OpensslRequests, PopVerifies) {
    Bytes certReq, popo;
    requestParts(fixture(GetParam().file), &certReq, &popo);
    ASSERT_FALSE(certReq.empty());
    ASSERT_FALSE(popo.empty());
    ByteString pop = bs(popo), req = bs(certReq), spki = bs(fixture("new_spki.der"));
    PCryptUtil util;
    EXPECT_EQ(util.verifyPOP(pop, req, spki), 0) << qxtest::textOf(util.getErrorInfo());
    ByteString other = bs(fixture("other_spki.der"));
    EXPECT_EQ(util.verifyPOP(pop, req, other), 10);
    Bytes changed = certReq;
    changed[changed.size() - 1] ^= 1;
    ByteString bad = bs(changed);
    EXPECT_EQ(util.verifyPOP(pop, bad, spki), 10);
}

INSTANTIATE_TEST_SUITE_P(Cmp, OpensslRequests, ::testing::ValuesIn(kRequests), qxtest::ByName());

TEST(VerifyPOP, OtherAlternativesAndJunk) {
    struct Case {
        const char* name;
        Bytes pop;
        int rc;
    } cases[] = {
        {"keyEncipherment", {0xA2, 0x03, 0x81, 0x01, 0x00}, 2},
        {"raVerified", {0x80, 0x00}, 2},
        {"junk", {0x04, 0x01, 0x00}, 1},
        {"empty", {}, 1},
        {"truncated", {0xA1, 0x10, 0x30}, 1},
    };
    for (const Case& c : cases) {
        ByteString pop = bs(c.pop), none, spki = bs(fixture("new_spki.der"));
        PCryptUtil util;
        EXPECT_EQ(util.verifyPOP(pop, none, spki), c.rc) << c.name;
    }
}

// ---------------------------------------------------------------------------
// EncryptedValue

std::string hex(const Bytes& b) { return qxtest::hexOf(b); }
std::string hexText(const char* t) { return hex(Bytes(t, t + std::char_traits<char>::length(t))); }

// EncryptedValue { [2] BIT STRING encSymmKey, BIT STRING encValue } built by
// `openssl asn1parse -genconf`.
Bytes encryptedValue(const Bytes& encSymmKey, const Bytes& encValue) {
    qxtest::TempDir d;
    std::string conf = "asn1=SEQUENCE:ev\n[ev]\nk=EXPLICIT:2,FORMAT:HEX,BITSTRING:" + hex(encSymmKey) +
                       "\nv=FORMAT:HEX,BITSTRING:" + hex(encValue) + "\n";
    qxtest::writeFile(d.file("conf"), conf);
    std::string out;
    if (qxtest::openssl("asn1parse -genconf " + d.file("conf") + " -out " + d.file("ev.der") + " -noout", &out) != 0)
        return {};
    return qxtest::readFile(d.file("ev.der"));
}

Bytes opensslRun(const std::string& args, const Bytes& in) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("in"), in);
    std::string out;
    if (qxtest::openssl(args + " -in " + d.file("in") + " -out " + d.file("out"), &out) != 0) return {0xde, 0xad};
    return qxtest::readFile(d.file("out"));
}

Bytes pkcs5Pad(Bytes v, size_t block) {
    size_t n = block - v.size() % block;
    v.insert(v.end(), n, static_cast<uint8_t>(n));
    return v;
}

struct ValueCase {
    const char* name;
    size_t length;
};
void PrintTo(const ValueCase& v, std::ostream* os) { *os << v.name; }
const ValueCase kValues[] = {{"empty", 0}, {"seven", 7}, {"eight", 8}, {"key_1218", 1218}};

class EncryptedValueDes : public ::testing::TestWithParam<ValueCase> {};

// Ours (DES, OFB) opens with openssl pkeyutl and openssl enc -des-ofb.
TEST_P(EncryptedValueDes, OursOpensWithOpenssl) {
    Bytes plain = qxtest::testBytes(GetParam().length, 3);
    ByteString data = bs(plain), spki = bs(fixture("new_spki.der")), ev, key;
    PCryptUtil util;
    ASSERT_EQ(util.makeEncryptedValue(2020, 3000, 6, spki, data, &ev, &key), 0) << qxtest::textOf(util.getErrorInfo());
    ASSERT_EQ(key.getLength(), 8);
    Bytes file;
    std::vector<Bytes> bits;
    for (const auto& e : parseBytes(vec(ev), &file))
        if (e.type == "BIT STRING") bits.push_back(e.content(file));
    ASSERT_EQ(bits.size(), 2u);
    for (Bytes& b : bits) b.erase(b.begin());
    Bytes symmKey = opensslRun("pkeyutl -decrypt -keyform DER -inkey " + path("new_key.der") +
                                   " -pkeyopt rsa_padding_mode:pkcs1",
                               bits[0]);
    EXPECT_EQ(symmKey, vec(key));
    Bytes padded = opensslRun("enc -d -des-ofb -nopad -K " + hex(symmKey) + " -iv " + hexText("73059162") +
                                  " -provider legacy -provider default",
                              bits[1]);
    EXPECT_EQ(padded, pkcs5Pad(plain, 8));
    // And here, with the same key reported.
    ByteString back, key2, priv = bs(fixture("new_key.der"));
    ASSERT_EQ(util.decryptEncryptedValue(3000, 6, priv, ev, &back, &key2), 0);
    EXPECT_EQ(vec(back), plain);
    EXPECT_EQ(vec(key2), vec(key));
    ByteString encSymmKey, encValue;
    ASSERT_EQ(util.parseEncryptedValue(ev, &encSymmKey, &encValue), 0);
    EXPECT_EQ(vec(encSymmKey), bits[0]);
    EXPECT_EQ(vec(encValue), bits[1]);
}

// Values made with openssl (DES-OFB, and SEED-CBC with its 16-byte IV) open here.
TEST_P(EncryptedValueDes, OpensslValueOpensHere) {
    Bytes plain = qxtest::testBytes(GetParam().length, 5);
    struct Cipher {
        int alg, mode;
        const char* enc;
        const char* iv;
        size_t keyLen, block;
    } ciphers[] = {{3000, 6, "des-ofb", "73059162", 8, 8}, {3020, 4, "seed-cbc", "7305916248370592", 16, 16}};
    for (const Cipher& c : ciphers) {
        Bytes symm = qxtest::testBytes(c.keyLen, 11);
        Bytes encKey = opensslRun("pkeyutl -encrypt -pubin -keyform DER -inkey " + path("new_spki.der") +
                                      " -pkeyopt rsa_padding_mode:pkcs1",
                                  symm);
        Bytes encValue = opensslRun(std::string("enc -") + c.enc + " -nopad -K " + hex(symm) + " -iv " + hexText(c.iv) +
                                        " -provider legacy -provider default",
                                    pkcs5Pad(plain, c.block));
        Bytes ev = encryptedValue(encKey, encValue);
        ASSERT_FALSE(ev.empty());
        ByteString value = bs(ev), priv = bs(fixture("new_key.der")), out, key;
        PCryptUtil util;
        ASSERT_EQ(util.decryptEncryptedValue(c.alg, c.mode, priv, value, &out, &key), 0)
            << c.enc << qxtest::textOf(util.getErrorInfo());
        EXPECT_EQ(vec(out), plain) << c.enc;
        EXPECT_EQ(vec(key), symm) << c.enc;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, EncryptedValueDes, ::testing::ValuesIn(kValues), qxtest::ByName());

TEST(EncryptedValue, Refusals) {
    ByteString priv = bs(fixture("new_key.der")), out, key;
    PCryptUtil util;
    // No encSymmKey.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("conf"), std::string("asn1=SEQUENCE:ev\n[ev]\nv=FORMAT:HEX,BITSTRING:0102\n"));
    std::string log;
    ASSERT_EQ(qxtest::openssl("asn1parse -genconf " + d.file("conf") + " -out " + d.file("ev") + " -noout", &log), 0);
    ByteString noKey = bs(qxtest::readFile(d.file("ev")));
    EXPECT_EQ(util.decryptEncryptedValue(3000, 6, priv, noKey, &out, &key), 6);
    EXPECT_EQ(util.parseEncryptedValue(noKey, &out, &key), 3);
    // A key that decrypts to zero bytes.
    Bytes emptyKey = opensslRun("pkeyutl -encrypt -pubin -keyform DER -inkey " + path("new_spki.der") +
                                    " -pkeyopt rsa_padding_mode:pkcs1",
                                Bytes());
    ByteString zero = bs(encryptedValue(emptyKey, Bytes(8, 0)));
    EXPECT_EQ(util.decryptEncryptedValue(3000, 6, priv, zero, &out, &key), 4);
    // Another recipient's key.
    ByteString other = bs(fixture("other_key.der")), spki = bs(fixture("new_spki.der")), data("secret"), ev, k;
    ASSERT_EQ(util.makeEncryptedValue(2020, 3000, 6, spki, data, &ev, &k), 0);
    EXPECT_EQ(util.decryptEncryptedValue(3000, 6, other, ev, &out, &key), 3);
    ByteString junk("junk");
    EXPECT_EQ(util.decryptEncryptedValue(3000, 6, priv, junk, &out, &key), 1);
    EXPECT_EQ(util.parseEncryptedValue(junk, &out, &key), 1);
    EXPECT_EQ(util.makeEncryptedValue(2020, 3000, 6, junk, data, &ev, &k), 2);
}

TEST(KeyPair, MatchesCertificate) {
    ByteString cert = bs(fixture("new_cert.der")), key = bs(fixture("new_key.der")), other = bs(fixture("other_key.der"));
    PCryptUtil util;
    EXPECT_EQ(util.verifyKeyPairsWithCert(cert, key), 0) << qxtest::textOf(util.getErrorInfo());
    EXPECT_EQ(util.verifyKeyPairsWithCert(cert, other), 2);
    ByteString junk("junk");
    EXPECT_EQ(util.verifyKeyPairsWithCert(cert, junk), 1);
}

}  // namespace
