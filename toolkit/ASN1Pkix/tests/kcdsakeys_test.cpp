// KCDSA parameter, signature and key-form records. Outside truth: domain
// parameters and keys from openssl (dsaparam, genpkey DSA), KCDSA structures
// with j and validation parameters and signature values assembled by
// `openssl asn1parse -genconf` from the TTA ASN.1 forms, and the engine's own
// DER codec of KCDSA keys and signatures in both directions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ASN1_KCDSA.h"
#include "Asn1Parse.h"
#include "RDSAPrivateKey.h"
#include "RDSAPublicKey.h"
#include "RKCDSAParameters.h"
#include "RKCDSASignatureValue.h"
#include "RKCDSAValidationParms.h"
#include "RSubjectPublicKeyInfo.h"
#include "RPrivateKeyInfo.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string tlv(const std::string& id, const std::string& content) {
    size_t n = content.size() / 2;
    char len[32];
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return id + len + content;
}

// The content octets (hex) of a definite-length TLV.
std::string contentHex(const std::vector<uint8_t>& der) {
    size_t hdr = 2;
    if (der.size() > 1 && (der[1] & 0x80)) hdr += der[1] & 0x7f;
    return hexOf(std::vector<uint8_t>(der.begin() + static_cast<long>(hdr), der.end()));
}

template <class R>
int decodeHex(R& r, const std::string& h, bool copy = true) {
    static std::vector<uint8_t> keep;
    keep = qxtest::fromHex(h);
    return r.fromASN1Object(keep.data(), static_cast<int>(keep.size()), copy);
}

// The magnitude an INTEGER getter returns for an asn1parse INTEGER value (hex).
std::string magnitude(const std::string& asn1parseHex) {
    std::string h = lower(asn1parseHex);
    if (h.size() % 2) h = "0" + h;
    return h;
}

// Domain parameters and a key pair from openssl, as DER pieces.
struct OpensslDsa {
    std::vector<uint8_t> params;  // SEQUENCE { p, q, g }
    std::string p, q, g, x, y;    // magnitudes (hex)
    std::string xTlv, yTlv;       // INTEGER TLVs (hex)
    std::vector<uint8_t> spki;
};

OpensslDsa makeDsa(qxtest::TempDir& dir, int bits) {
    OpensslDsa d;
    std::string out;
    EXPECT_EQ(qxtest::openssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" + std::to_string(bits) +
                                  " -out " + dir.file("dp.pem"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::openssl("dsaparam -in " + dir.file("dp.pem") + " -outform DER -out " + dir.file("dp.der"), &out), 0)
        << out;
    EXPECT_EQ(qxtest::openssl("genpkey -paramfile " + dir.file("dp.pem") + " -out " + dir.file("k.pem"), &out), 0) << out;
    EXPECT_EQ(qxtest::openssl("pkey -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("pub.der"), &out), 0);
    EXPECT_EQ(qxtest::openssl("dsa -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("trad.der"), &out), 0);
    d.params = qxtest::readFile(dir.file("dp.der"));
    d.spki = qxtest::readFile(dir.file("pub.der"));
    // traditional form: SEQUENCE { 0, p, q, g, y, x }
    auto trad = qxtest::readFile(dir.file("trad.der"));
    auto e = qxtest::asn1parse(dir.file("trad.der"));
    if (e.size() < 7) return d;
    d.p = magnitude(e[2].value);
    d.q = magnitude(e[3].value);
    d.g = magnitude(e[4].value);
    d.y = magnitude(e[5].value);
    d.x = magnitude(e[6].value);
    d.yTlv = hexOf(e[5].tlv(trad));
    d.xTlv = hexOf(e[6].tlv(trad));
    return d;
}

// ---- key forms -------------------------------------------------------------

TEST(DsaKeyForms, FromOpensslKeyParts) {
    qxtest::TempDir dir;
    OpensslDsa d = makeDsa(dir, 1024);
    ASSERT_FALSE(d.p.empty());
    const std::string paramsHex = hexOf(d.params);

    // The public key form, built the way the key services build it: from the
    // public key info's parameters and the INTEGER inside its BIT STRING.
    B514Q::ByteString spkiBs = bsOf(d.spki);
    RSubjectPublicKeyInfo spki(spkiBs);
    ASSERT_EQ(spki.getErrorCode(), 0);
    EXPECT_EQ(hexOf(spki.getAlgorithm()->getParameters()), paramsHex);
    B514Q::ByteString yTlv = spki.getSubjectPublicKey();
    EXPECT_EQ(hexOf(yTlv), d.yTlv);

    RDSAPublicKey pub;
    ASSERT_EQ(pub.setParam(spki.getAlgorithm()->getParameters()), 0) << info(pub);
    ASSERT_EQ(pub.setKey(yTlv), 0);
    B514Q::ByteString pubDer = pub.toASN1Object();
    ASSERT_EQ(pub.getErrorCode(), 0);
    // SEQUENCE { p, q, g } content followed by y
    const std::string pqg = contentHex(d.params);
    EXPECT_EQ(hexOf(pubDer), tlv("30", pqg + d.yTlv));
    for (bool copy : {true, false}) {
        RDSAPublicKey back;
        ASSERT_EQ(back.fromASN1Object(pubDer.getBuffer(), static_cast<int>(pubDer.getLength()), copy), 0);
        EXPECT_EQ(hexOf(back.getParam_p()), d.p);
        EXPECT_EQ(hexOf(back.getParam_q()), d.q);
        EXPECT_EQ(hexOf(back.getParam_g()), d.g);
        EXPECT_EQ(hexOf(back.getKey_y()), d.y);
        EXPECT_EQ(hexOf(back.getParam()), paramsHex);
        EXPECT_EQ(hexOf(back.getKey()), d.yTlv);
        EXPECT_EQ(back.getErrorCode(), 0);
        EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(pubDer));
    }

    // The private key form from the same parts.
    RDSAPrivateKey priv;
    B514Q::ByteString params = bsOf(d.params), x = bsHex(d.xTlv);
    ASSERT_EQ(priv.setParam(params), 0);
    ASSERT_EQ(priv.setKey(x), 0);
    EXPECT_EQ(priv.getBitMask(), 0);
    EXPECT_EQ(hexOf(priv.toASN1Object()), tlv("30", pqg + d.xTlv)) << "x only: four INTEGERs";
    ASSERT_EQ(priv.setKey(x, yTlv), 0);
    EXPECT_EQ(priv.getBitMask(), 1);
    B514Q::ByteString privDer = priv.toASN1Object();
    EXPECT_EQ(hexOf(privDer), tlv("30", pqg + d.xTlv + d.yTlv));
    RDSAPrivateKey back(privDer);
    ASSERT_EQ(back.getErrorCode(), 0);
    EXPECT_EQ(hexOf(back.getKey_x()), d.x);
    EXPECT_EQ(hexOf(back.getKey_y()), d.y);
    EXPECT_EQ(hexOf(back.getKey()), d.xTlv);
    EXPECT_EQ(hexOf(back.getParam()), paramsHex);
    EXPECT_EQ(back.getErrorCode(), 0);

    // The parameters of openssl dsaparam as KCDSA parameters without j.
    for (bool copy : {true, false}) {
        RKCDSAParameters kp;
        ASSERT_EQ(kp.fromASN1Object(d.params.data(), static_cast<int>(d.params.size()), copy), 0);
        EXPECT_EQ(kp.getBitMask(), 0);
        EXPECT_EQ(hexOf(kp.getP()), d.p);
        EXPECT_EQ(hexOf(kp.getQ()), d.q);
        EXPECT_EQ(hexOf(kp.getG()), d.g);
        EXPECT_EQ(hexOf(kp.toASN1Object()), paramsHex);
    }
}

// Writes a -genconf description and returns the DER openssl assembles.
std::vector<uint8_t> genconf(qxtest::TempDir& dir, const std::string& conf) {
    qxtest::writeFile(dir.file("g.cnf"), conf);
    std::string out;
    EXPECT_EQ(qxtest::openssl("asn1parse -genconf " + dir.file("g.cnf") + " -out " + dir.file("g.der") + " -noout", &out), 0)
        << out;
    return qxtest::readFile(dir.file("g.der"));
}

TEST(RKCDSAParameters, TtaFormsAssembledByOpenssl) {
    qxtest::TempDir dir;
    OpensslDsa d = makeDsa(dir, 1024);
    ASSERT_FALSE(d.p.empty());
    const std::string j = "3f0a5c7e9b1d2f4a6c8e0b2d4f6a8c0e";
    const std::string seed = "00112233445566778899aabbccddeeff01234567";
    struct Case {
        const char* name;
        bool withJ, withVp;
        unsigned char mask;
    } cases[] = {{"p_q_g_j_vp", true, true, 0x03}, {"p_q_g_j", true, false, 0x01}, {"p_q_g_vp", false, true, 0x02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string conf = "asn1=SEQUENCE:params\n[params]\np=INTEGER:0x" + d.p + "\nq=INTEGER:0x" + d.q +
                           "\ng=INTEGER:0x" + d.g + "\n";
        if (c.withJ) conf += "j=INTEGER:0x" + j + "\n";
        if (c.withVp) conf += "vp=SEQUENCE:vp\n[vp]\nseed=FORMAT:HEX,OCTETSTRING:" + seed + "\ncount=INTEGER:1234\n";
        auto der = genconf(dir, conf);
        ASSERT_FALSE(der.empty());
        for (bool copy : {true, false}) {
            RKCDSAParameters kp;
            ASSERT_EQ(kp.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(kp);
            EXPECT_EQ(kp.getBitMask(), c.mask);
            EXPECT_EQ(hexOf(kp.getP()), d.p);
            EXPECT_EQ(hexOf(kp.getG()), d.g);
            if (c.withJ) {
                EXPECT_EQ(hexOf(kp.getJ()), j);
            }
            if (c.withVp) {
                RKCDSAValidationParms* vp = kp.getValidationParms();
                EXPECT_EQ(hexOf(vp->getSEED()), seed);
                EXPECT_EQ(vp->getIntCount(), 1234);
                EXPECT_EQ(hexOf(vp->getCount()), "04d2");
            }
            EXPECT_EQ(kp.getErrorCode(), 0);
            EXPECT_EQ(hexOf(kp.toASN1Object()), hexOf(der));
        }
        // built with the setters: the same bytes
        RKCDSAParameters built;
        B514Q::ByteString p = bsHex(d.p), q = bsHex(d.q), g = bsHex(d.g), jj = bsHex(j), s = bsHex(seed);
        built.setP(p);
        built.setQ(q);
        built.setG(g);
        if (c.withJ) built.setJ(jj);
        if (c.withVp) {
            RKCDSAValidationParms vp;
            vp.setSeed(s);
            vp.setCount(1234L);
            ASSERT_EQ(built.setValidationParms(&vp), 0);
        }
        EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(der));
        // the key forms take p, q and g of such parameters: the private form
        // ignores the rest, the public form refuses it
        B514Q::ByteString derBs = bsOf(der);
        RDSAPrivateKey priv;
        EXPECT_EQ(priv.setParam(derBs), 0);
        EXPECT_EQ(hexOf(priv.getParam_q()), d.q);
        RDSAPublicKey pub;
        EXPECT_EQ(pub.setParam(derBs), 2);
        EXPECT_NE(info(pub).find("setParam-asnSeq(2),The number of components is not 3."), std::string::npos);
    }
}

TEST(RKCDSASignatureValue, TtaFormAssembledByOpenssl) {
    qxtest::TempDir dir;
    const std::string r = "8899aabbccddeeff00112233445566778899aabb";
    const std::string s = "9f00112233445566778899aabbccddeeff001122";
    auto der = genconf(dir, "asn1=SEQUENCE:sig\n[sig]\nr=FORMAT:HEX,BITSTRING:" + r + "\ns=INTEGER:0x" + s + "\n");
    ASSERT_FALSE(der.empty());
    for (bool copy : {true, false}) {
        RKCDSASignatureValue v;
        ASSERT_EQ(v.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(v);
        EXPECT_EQ(hexOf(v.getR()), r);
        EXPECT_EQ(hexOf(v.getS()), s);
        EXPECT_EQ(v.getErrorCode(), 0);
        EXPECT_EQ(hexOf(v.toASN1Object()), hexOf(der));
    }
    RKCDSASignatureValue built;
    B514Q::ByteString rb = bsHex(r), sb = bsHex(s);
    built.setR(rb);
    built.setS(sb);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(der));
}

// ---- the engine's DER codec as a second peer --------------------------------

struct EngineKey {
    KCDSAKEY key;
};

void loadEnum(ENUM* e, const std::string& hex) {
    auto b = qxtest::fromHex(hex);
    ASSERT_EQ(U8ToENUM(e, b.data(), static_cast<int32_t>(b.size())), 1);
}

std::string enumHex(const ENUM* e) {
    std::vector<uint8_t> b(ENUM_MAX_BYTES);
    int n = ENUMToU8(b.data(), e);
    b.resize(static_cast<size_t>(n));
    return hexOf(b);
}

TEST(DsaKeyForms, EngineCodecBothWays) {
    qxtest::TempDir dir;
    OpensslDsa d = makeDsa(dir, 2048);
    ASSERT_FALSE(d.p.empty());
    std::unique_ptr<EngineKey> k(new EngineKey());
    loadEnum(&k->key.p, d.p);
    loadEnum(&k->key.q, d.q);
    loadEnum(&k->key.g, d.g);
    loadEnum(&k->key.x, d.x);
    loadEnum(&k->key.y, d.y);

    // engine -> records
    std::vector<uint8_t> priv(static_cast<size_t>(E_ASN1_GetKCDSAPrivateKeyBytes(&k->key)));
    int32_t n = E_ASN1_PutKCDSAPrivateKey(&k->key, priv.data());
    ASSERT_GT(n, 0);
    priv.resize(static_cast<size_t>(n));
    RDSAPrivateKey r;
    ASSERT_EQ(r.fromASN1Object(priv.data(), n, false), 0) << info(r);
    EXPECT_EQ(r.getBitMask(), 1);
    EXPECT_EQ(hexOf(r.getKey_x()), d.x);
    EXPECT_EQ(hexOf(r.getKey_y()), d.y);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(priv));

    std::vector<uint8_t> pub(static_cast<size_t>(E_ASN1_GetKCDSAPublicKeyBytes(&k->key)));
    n = E_ASN1_PutKCDSAPublicKey(&k->key, pub.data());
    ASSERT_GT(n, 0);
    pub.resize(static_cast<size_t>(n));
    RDSAPublicKey rp;
    ASSERT_EQ(rp.fromASN1Object(pub.data(), n, true), 0) << info(rp);
    EXPECT_EQ(hexOf(rp.getKey_y()), d.y);
    EXPECT_EQ(hexOf(rp.toASN1Object()), hexOf(pub));

    std::vector<uint8_t> params(static_cast<size_t>(E_ASN1_GetKCDSAParamsBytes(&k->key)));
    n = E_ASN1_PutKCDSAParams(&k->key, params.data());
    ASSERT_GT(n, 0);
    params.resize(static_cast<size_t>(n));
    EXPECT_EQ(hexOf(rp.getParam()), hexOf(params));
    EXPECT_EQ(hexOf(params), hexOf(d.params));

    // records -> engine
    RDSAPrivateKey built;
    B514Q::ByteString p = bsHex(d.p), q = bsHex(d.q), g = bsHex(d.g), x = bsHex(d.x), y = bsHex(d.y);
    built.setParam_p(p);
    built.setParam_q(q);
    built.setParam_g(g);
    built.setKey_x(x);
    built.setKey_y(y);
    B514Q::ByteString der = built.toASN1Object();
    std::unique_ptr<EngineKey> back(new EngineKey());
    ASSERT_EQ(E_ASN1_GetKCDSAPrivateKey(&back->key, der.getBuffer(), static_cast<int32_t>(der.getLength())), 1);
    EXPECT_EQ(enumHex(&back->key.p), d.p);
    EXPECT_EQ(enumHex(&back->key.x), d.x);
    EXPECT_EQ(enumHex(&back->key.y), d.y);
    RDSAPublicKey builtPub;
    ASSERT_EQ(builtPub.setParam(built.getParam()), 0);
    B514Q::ByteString yv = built.getKey_y();
    builtPub.setKey_y(yv);
    B514Q::ByteString pubDer = builtPub.toASN1Object();
    std::unique_ptr<EngineKey> backPub(new EngineKey());
    ASSERT_EQ(E_ASN1_GetKCDSAPublicKey(&backPub->key, pubDer.getBuffer(), static_cast<int32_t>(pubDer.getLength())), 1);
    EXPECT_EQ(enumHex(&backPub->key.g), d.g);
    EXPECT_EQ(enumHex(&backPub->key.y), d.y);

    // signatures: R of a SHA-256 sized hash and an S
    const std::string rHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    const std::string sHex = d.x;
    auto rBytes = qxtest::fromHex(rHex), sBytes = qxtest::fromHex(sHex);
    const uint8_t* values[2] = {rBytes.data(), sBytes.data()};
    int32_t bits[2] = {static_cast<int32_t>(rBytes.size() * 8), static_cast<int32_t>(sBytes.size() * 8)};
    int32_t size = E_ASN1_PutKCDSASign(values, bits, nullptr);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> sig(static_cast<size_t>(size));
    ASSERT_EQ(E_ASN1_PutKCDSASign(values, bits, sig.data()), size);
    RKCDSASignatureValue sv;
    ASSERT_EQ(sv.fromASN1Object(sig.data(), size, true), 0) << info(sv);
    EXPECT_EQ(hexOf(sv.getR()), rHex);
    EXPECT_EQ(hexOf(sv.getS()), sHex);
    EXPECT_EQ(hexOf(sv.toASN1Object()), hexOf(sig));
}

// ---- edge cases -------------------------------------------------------------

TEST(RKCDSAParameters, OptionalFieldsAndStaleMembers) {
    const std::string pqg = "020117" "02010b" "020102";
    RKCDSAParameters kp;
    ASSERT_EQ(decodeHex(kp, tlv("30", pqg + "0401aa")), 0);
    EXPECT_EQ(kp.getBitMask(), 0);
    EXPECT_EQ(hexOf(kp.toASN1Object()), tlv("30", pqg + "0401aa")) << "the unknown fourth component is written back";
    const std::string vp = tlv("30", "0402abcd" "020105");
    ASSERT_EQ(decodeHex(kp, tlv("30", pqg + "020103" + vp)), 0);
    EXPECT_EQ(kp.getBitMask(), 0x03);
    EXPECT_EQ(kp.getIntJ(), 3);
    ASSERT_EQ(decodeHex(kp, tlv("30", pqg)), 0);
    EXPECT_EQ(kp.getBitMask(), 0);
    EXPECT_EQ(kp.getJ().getLength(), 0) << "j of the earlier decode does not survive";
    EXPECT_EQ(kp.getValidationParms()->getSEED().getLength(), 0);

    // a BIT STRING seed is refused inside the parameters
    std::string bitSeed = tlv("30", "030300abcd" "020105");
    EXPECT_EQ(decodeHex(kp, tlv("30", pqg + bitSeed)), 15);
    std::string chain = info(kp);
    EXPECT_NE(chain.find("RKCDSAParameters::fromASN1Object-m_validationParms(15),"), std::string::npos) << chain;
    EXPECT_NE(chain.find("asnSeq(5),seed is not ASN1_TAG_OCTETSTRING."), std::string::npos) << chain;

    EXPECT_EQ(decodeHex(kp, tlv("30", "020117" "02010b")), 2);
    EXPECT_NE(info(kp).find("nCount(2),At least 3 components are required."), std::string::npos);
    EXPECT_EQ(decodeHex(kp, tlv("30", "0400" "02010b" "020102")), 5);
    EXPECT_NE(info(kp).find("p component is not ASN1_TAG_INTEGER."), std::string::npos);
    EXPECT_EQ(decodeHex(kp, tlv("30", "020117" "0400" "020102")), 8);
    EXPECT_EQ(decodeHex(kp, tlv("30", "020117" "02010b" "0400")), 11);
    EXPECT_NE(info(kp).find("g component is not ASN1_TAG_INTEGER."), std::string::npos);

    // setValidationParms without j: p, q, g, then the validation SEQUENCE
    RKCDSAParameters b;
    b.setP(23L);
    b.setQ(11L);
    b.setG(2L);
    RKCDSAValidationParms v;
    B514Q::ByteString seed = bsHex("abcd");
    v.setSeed(seed);
    v.setCount(5L);
    ASSERT_EQ(b.setValidationParms(&v), 0);
    EXPECT_EQ(b.getBitMask(), 0x02);
    EXPECT_EQ(hexOf(b.toASN1Object()), tlv("30", pqg + vp));
    EXPECT_EQ(b.setValidationParms(nullptr), 1);
}

TEST(RKCDSAParameters, NegativeValuesKeepTheErrorCode) {
    RKCDSAParameters kp;
    ASSERT_EQ(decodeHex(kp, tlv("30", "02028001" "02010b" "020102" "020180")), 0);
    EXPECT_EQ(hexOf(kp.getP()), "8001");
    EXPECT_EQ(kp.getErrorCode(), 1);
    EXPECT_NE(info(kp).find("getP-m_p(1),OddPrime(P) is negative."), std::string::npos);
    EXPECT_EQ(hexOf(kp.getQ()), "0b");
    EXPECT_EQ(kp.getErrorCode(), 1) << "the octet getters do not clear";
    EXPECT_EQ(hexOf(kp.getJ()), "80");
    EXPECT_NE(info(kp).find("OddPrime(J) is negative."), std::string::npos);
    EXPECT_EQ(kp.getIntP(), -32767);
    EXPECT_EQ(kp.getErrorCode(), 0);
}

TEST(RKCDSAValidationParms, CountsAndTags) {
    RKCDSAValidationParms v;
    EXPECT_EQ(decodeHex(v, tlv("30", "0401aa")), 2);
    EXPECT_NE(info(v).find("asnSeq(2),The number of components is not 2."), std::string::npos);
    EXPECT_EQ(decodeHex(v, tlv("30", "0401aa" "0401aa")), 8);
    EXPECT_NE(info(v).find("count is not ASN1_TAG_INTEGER."), std::string::npos);
    // a constructed OCTET STRING seed is joined
    for (bool copy : {true, false}) {
        ASSERT_EQ(decodeHex(v, tlv("30", "2408" "0402aabb" "0402ccdd" "020181"), copy), 0) << info(v);
        EXPECT_EQ(hexOf(v.getSEED()), "aabbccdd");
        EXPECT_EQ(hexOf(v.getCount()), "81");
        EXPECT_EQ(v.getErrorCode(), 1);
        EXPECT_NE(info(v).find("Count is negative."), std::string::npos);
        EXPECT_EQ(hexOf(v.toASN1Object()), tlv("30", "0404aabbccdd" "020181"));
    }
}

TEST(RKCDSASignatureValue, SettersAndEmptyR) {
    RKCDSASignatureValue v;
    B514Q::ByteString r = bsHex("0102"), s = bsHex("80");
    v.setR(r);
    v.setS(s);
    EXPECT_EQ(hexOf(v.toASN1Object()), "3009" "0303000102" "02020080");
    EXPECT_EQ(hexOf(v.getR()), "0102");
    ASSERT_EQ(decodeHex(v, tlv("30", "030100" "020101")), 0);
    EXPECT_EQ(v.getR().getLength(), 0);
    EXPECT_EQ(v.getErrorCode(), 0);
    ASSERT_EQ(decodeHex(v, tlv("30", "0300" "020101")), 0);
    EXPECT_EQ(v.getR().getLength(), 0);
    EXPECT_EQ(v.getErrorCode(), 1);
    EXPECT_NE(info(v).find("getR-m_r(1),"), std::string::npos);
    EXPECT_NE(info(v).find("ASN1BitString Format Error(Length = 0)"), std::string::npos);
    ASSERT_EQ(decodeHex(v, tlv("30", "030100" "020180")), 0);
    EXPECT_EQ(hexOf(v.getS()), "80");
    EXPECT_NE(info(v).find("getS-m_s(1),Integer(S) is negative."), std::string::npos);
    EXPECT_EQ(decodeHex(v, tlv("30", "040100" "020101")), 5);
    EXPECT_NE(info(v).find("R is not ASN1_TAG_BITSTRING."), std::string::npos);
    EXPECT_EQ(decodeHex(v, tlv("30", "030100" "040101")), 8);
    EXPECT_NE(info(v).find("S is not ASN1_TAG_INTEGER."), std::string::npos);
    EXPECT_EQ(decodeHex(v, tlv("30", "030100")), 2);
}

TEST(DsaKeyForms, CountsCodesAndViews) {
    const std::string four = "020117" "02010b" "020102" "020105";
    RDSAPublicKey pub;
    EXPECT_EQ(decodeHex(pub, tlv("30", four + "020101")), 2);
    EXPECT_NE(info(pub).find("asnSeq(2),The number of components is not 4."), std::string::npos);
    for (bool copy : {true, false}) {
        ASSERT_EQ(decodeHex(pub, tlv("30", four), copy), 0);
        EXPECT_EQ(hexOf(pub.getKey()), "020105");
        EXPECT_EQ(hexOf(pub.getParam()), tlv("30", "020117" "02010b" "020102"));
    }
    const char* pubTags[] = {"p", "q", "g", "y"};
    for (int k = 0; k < 4; ++k) {
        std::string content;
        for (int i = 0; i < 4; ++i) content += (i == k) ? "0400" : "020101";
        EXPECT_EQ(decodeHex(pub, tlv("30", content)), 8 + 3 * k);
        EXPECT_NE(info(pub).find(std::string(pubTags[k]) + " component is not ASN1_TAG_INTEGER."), std::string::npos);
    }

    RDSAPrivateKey priv;
    EXPECT_EQ(decodeHex(priv, tlv("30", "020117" "02010b" "020102")), 2);
    EXPECT_NE(info(priv).find("asnSeq(2),At least 4 components are required."), std::string::npos);
    const char* privTags[] = {"p", "q", "g", "x"};
    for (int k = 0; k < 4; ++k) {
        std::string content;
        for (int i = 0; i < 4; ++i) content += (i == k) ? "0400" : "020101";
        EXPECT_EQ(decodeHex(priv, tlv("30", content)), 3 + 3 * k);
        EXPECT_NE(info(priv).find(std::string(privTags[k]) + " component is not ASN1_TAG_INTEGER."), std::string::npos);
    }
    ASSERT_EQ(decodeHex(priv, tlv("30", four + "020109")), 0);
    EXPECT_EQ(priv.getBitMask(), 1);
    EXPECT_EQ(hexOf(priv.getKey_y()), "09");
    ASSERT_EQ(decodeHex(priv, tlv("30", four + "0500")), 0);
    EXPECT_EQ(priv.getBitMask(), 0);
    EXPECT_EQ(priv.getKey_y().getLength(), 0) << "y of the earlier decode does not survive";
    EXPECT_EQ(hexOf(priv.toASN1Object()), tlv("30", four + "0500"));
    EXPECT_EQ(hexOf(priv.getKey()), "020105");

    // setKey takes an INTEGER TLV; the octet setter takes the same bytes as a value
    B514Q::ByteString notTlv = bsHex("010203");
    EXPECT_EQ(priv.setKey(notTlv), 1);
    EXPECT_NE(info(priv).find("setKey-m_x(1),"), std::string::npos);
    EXPECT_EQ(hexOf(priv.getKey_x()), "05") << "x unchanged after a failed setKey";
    EXPECT_EQ(priv.setKey_x(notTlv), 0);
    EXPECT_EQ(hexOf(priv.getKey_x()), "010203");
    B514Q::ByteString goodX = bsHex("020107");
    EXPECT_EQ(priv.setKey(goodX, notTlv), 2);
    EXPECT_EQ(priv.getBitMask(), 0);
    EXPECT_EQ(hexOf(priv.getKey_x()), "010203") << "nothing changes when y does not decode";

    // setParam: an empty SEQUENCE fails at p's tag check; the failing call changes nothing
    B514Q::ByteString empty = bsHex("3000");
    EXPECT_EQ(priv.setParam(empty), 5);
    EXPECT_NE(info(priv).find("setParam-asnSeq(5),p component is not ASN1_TAG_INTEGER."), std::string::npos);
    B514Q::ByteString half = bsHex(tlv("30", "020163" "020161" "0400"));
    EXPECT_EQ(priv.setParam(half), 11);
    EXPECT_EQ(hexOf(priv.getParam_p()), "17") << "p unchanged after a failed setParam";
    B514Q::ByteString bad = bsHex("0400");
    EXPECT_EQ(pub.setParam(bad), 1);

    // the version field lies beside the DER
    B514Q::ByteString before = priv.toASN1Object();
    ASSERT_EQ(priv.setVersion(3), 0);
    EXPECT_EQ(hexOf(priv.toASN1Object()), hexOf(before));
    EXPECT_EQ(hexOf(priv.getVersion()), "03");

    // a fresh private form filled by setParam and setKey(x) encodes four INTEGERs
    RDSAPrivateKey fresh;
    B514Q::ByteString pqg = bsHex(tlv("30", "020117" "02010b" "020102")), x = bsHex("020105");
    ASSERT_EQ(fresh.setParam(pqg), 0);
    ASSERT_EQ(fresh.setKey(x), 0);
    EXPECT_EQ(hexOf(fresh.toASN1Object()), tlv("30", four));
    EXPECT_EQ(hexOf(fresh.getParam_g()), "02");

    // negative values: the getters' own messages
    ASSERT_EQ(decodeHex(priv, tlv("30", "020181" "020182" "020183" "020184" "020185")), 0);
    struct {
        B514Q::ByteString& (RDSAPrivateKey::*get)();
        const char* message;
    } getters[] = {
        {&RDSAPrivateKey::getParam_p, "getParam_p-m_p(1),p is negative."},
        {&RDSAPrivateKey::getParam_q, "q is negative."},
        {&RDSAPrivateKey::getParam_g, "g is negative."},
        {&RDSAPrivateKey::getKey_x, "getKey_x-m_x(1),x is negative."},
        {&RDSAPrivateKey::getKey_y, "y is negative."},
    };
    for (auto& g : getters) {
        (priv.*g.get)();
        EXPECT_EQ(priv.getErrorCode(), 1);
        EXPECT_NE(info(priv).find(g.message), std::string::npos) << g.message;
    }
    priv.setVersion(-2);
    EXPECT_EQ(hexOf(priv.getVersion()), "fe");
    EXPECT_NE(info(priv).find("getVersion-m_ver(1),ver is negative."), std::string::npos);
}

}  // namespace
