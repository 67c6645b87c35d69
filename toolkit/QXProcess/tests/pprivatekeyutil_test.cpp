// Private-key structures against the openssl command line: RSA keys from
// `openssl genpkey`, their PKCS#8 form from `openssl pkcs8 -topk8 -nocrypt`
// and their PKCS#1 form are taken apart into the numbers asn1parse shows and
// rebuilt byte for byte; an encrypted PKCS#8 key splits into the parts
// asn1parse shows; KCDSA keys are built from published domain parameters and
// read back by asn1parse and by this class.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ASN1Integer.h"
#include "Asn1Parse.h"
#include "PPrivateKeyUtil.h"
#include "ProcessTestUtil.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using namespace qxproc;

using qxtest::ParsedElem;



// Encodes a hex magnitude as a complete DER INTEGER, tag and length included, which is the form
// the KCDSA test stores as its private key octets.
B514Q::ByteString derInteger(const std::string& hex) {
    ASN1Integer i;
    B514Q::ByteString v = bsHex(hex);
    i.setBigInteger(v, 0);
    return B514Q::ByteString(i.toASN1Object());
}

// One RSA key in the three forms openssl writes.
struct RsaFiles {
    std::vector<uint8_t> pkcs8;    // PrivateKeyInfo
    std::vector<uint8_t> pkcs1;    // RSAPrivateKey
    std::vector<ParsedElem> ints;  // asn1parse of the RSAPrivateKey: its nine INTEGERs
};

// Checks with EXPECT and not ASSERT because the function returns a value, and gtest's ASSERT
// macros need a void function. A failed openssl run is therefore recorded but does not stop here,
// so a caller that indexes into ints has to check its size first.
RsaFiles makeRsaKey(qxtest::TempDir& dir, int bits) {
    RsaFiles f;
    std::string out;
    // The PEM file is the single source for both DER files below, so the PKCS#8 and PKCS#1 octets
    // describe the same key and can be compared with each other.
    EXPECT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
                                  dir.file("k.pem"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") + " -outform DER -out " +
                                  dir.file("p8.der"),
                              &out),
              0)
        << out;
    // Without -traditional, newer openssl releases write PKCS#8 here and the PKCS#1 comparison
    // would have nothing to compare with.
    EXPECT_EQ(qxtest::openssl("rsa -in " + dir.file("k.pem") + " -traditional -outform DER -out " + dir.file("p1.der"),
                              &out),
              0)
        << out;
    f.pkcs8 = qxtest::readFile(dir.file("p8.der"));
    f.pkcs1 = qxtest::readFile(dir.file("p1.der"));
    // Depth 0 is the outer SEQUENCE, so depth 1 gives its members in order: version, modulus, the
    // two exponents, the two primes, the two CRT exponents and the coefficient.
    f.ints = atDepth(qxtest::asn1parse(dir.file("p1.der")), 1);
    return f;
}

// The parameter is the modulus size in bits.
class RsaPrivateKey : public ::testing::TestWithParam<int> {};

TEST_P(RsaPrivateKey, TakenApartAndRebuiltByteForByte) {
    const int bits = GetParam();
    qxtest::TempDir dir;
    RsaFiles f = makeRsaKey(dir, bits);
    // The loop further down reads ints[1] to ints[8], so a short list has to end the test here.
    ASSERT_EQ(f.ints.size(), 9u);

    PPrivateKeyUtil u;
    B514Q::ByteString p8 = bsOf(f.pkcs8);
    ASSERT_EQ(u.parsePriKeyInfo(p8), 0) << str(u.getErrorInfo());
    B514Q::ByteString oid, params, key;
    ASSERT_EQ(u.getAlgorithm(&oid, &params), 0);
    ASSERT_EQ(u.getPriKey(&key), 0);
    // The class gives an OID as arcs separated by spaces; this one is rsaEncryption. The
    // parameters come back as a whole element, 05 00 being a DER NULL, while the key is the
    // content of the OCTET STRING without its header.
    EXPECT_EQ(str(oid), "1 2 840 113549 1 1 1");
    EXPECT_EQ(hexOf(params), "0500");
    EXPECT_EQ(hexOf(key), qxtest::toHex(f.pkcs1));

    // Second stage: the octets unwrapped from the PrivateKeyInfo are themselves a DER structure,
    // and the number getters below need this parse to have run.
    ASSERT_EQ(u.parseRSAPriKey(key), 0) << str(u.getErrorInfo());
    std::vector<std::string> got;
    // The order of these pushes is the order of the integers in RSAPrivateKey. Both the comparison
    // with asn1parse and the setter calls on the second object depend on it.
    got.push_back(hexOf(u.getModulus()));
    // The getter returns a reference to the string, so success or failure has to be read from
    // getErrorCode.
    EXPECT_EQ(u.getErrorCode(), 0);
    got.push_back(hexOf(u.getPublicExponent()));
    got.push_back(hexOf(u.getPrivateExponent()));
    got.push_back(hexOf(u.getPrime1()));
    got.push_back(hexOf(u.getPrime2()));
    got.push_back(hexOf(u.getExponent1()));
    got.push_back(hexOf(u.getExponent2()));
    got.push_back(hexOf(u.getCoefficient()));
    // ints[0] is the version, hence the shift by one: got[0], the modulus, is compared with
    // ints[1]. The expected value is lowercased to match hexOf.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], lower(f.ints[i + 1].value)) << "integer " << i + 1;
    // Four bits make one hex digit: 1024 bits give 256 digits, where a leading 00 octet would make
    // it 258.
    EXPECT_EQ(got[0].size(), static_cast<size_t>(bits / 4));  // the modulus without its sign octet

    // Rebuilt from the numbers alone: the same RSAPrivateKey and PrivateKeyInfo.
    PPrivateKeyUtil b;
    std::vector<B514Q::ByteString> n;
    // The setters take a non-const reference, so the values need to be named objects and not
    // temporaries.
    for (const std::string& h : got) n.push_back(bsHex(h));
    // The modulus goes first because setModulus creates the record that the other setters fill;
    // without it they return 1.
    ASSERT_EQ(b.setModulus(n[0]), 0);
    ASSERT_EQ(b.setPublicExponent(n[1]), 0);
    ASSERT_EQ(b.setPrivateExponent(n[2]), 0);
    ASSERT_EQ(b.setPrime1(n[3]), 0);
    ASSERT_EQ(b.setPrime2(n[4]), 0);
    ASSERT_EQ(b.setExponent1(n[5]), 0);
    ASSERT_EQ(b.setExponent2(n[6]), 0);
    ASSERT_EQ(b.setCoefficient(n[7]), 0);
    B514Q::ByteString rsa = b.makeRSAPriKey();
    ASSERT_EQ(b.getErrorCode(), 0) << str(b.getErrorInfo());
    EXPECT_EQ(hexOf(rsa), qxtest::toHex(f.pkcs1));
    // Sets the OID together with the NULL parameters, as the byte comparison with openssl's PKCS#8
    // file below shows.
    ASSERT_EQ(b.setRSAAlgorithm(), 0);
    ASSERT_EQ(b.setPriKey(rsa), 0);
    B514Q::ByteString built;
    ASSERT_EQ(b.makePriKeyInfo(&built), 0) << str(b.getErrorInfo());
    EXPECT_EQ(hexOf(built), qxtest::toHex(f.pkcs8));
}

INSTANTIATE_TEST_SUITE_P(Bits, RsaPrivateKey, ::testing::Values(1024, 2048),
                         [](const ::testing::TestParamInfo<int>& i) { return "RSA" + std::to_string(i.param); });

// An ed25519 AlgorithmIdentifier has an OID and no parameters at all. Writing a NULL in their
// place would add 05 00 and change the enclosing lengths, so the byte comparison at the end
// catches it.
TEST(PPrivateKeyUtil, KeyWithoutParametersRebuildsWithout) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm ed25519 -outform DER -out " + dir.file("k.der"), &out), 0) << out;
    std::vector<uint8_t> der = qxtest::readFile(dir.file("k.der"));
    PPrivateKeyUtil u;
    B514Q::ByteString in = bsOf(der);
    ASSERT_EQ(u.parsePriKeyInfo(in), 0);
    // Both outputs start non-empty so that the length check proves getAlgorithm clears params when
    // the key has none, and does not just leave it alone.
    B514Q::ByteString oid("x"), params("x");
    u.getAlgorithm(&oid, &params);
    EXPECT_EQ(str(oid), "1 3 101 112");
    EXPECT_EQ(params.getLength(), 0);
    B514Q::ByteString built;
    ASSERT_EQ(u.makePriKeyInfo(&built), 0);
    EXPECT_EQ(hexOf(built), qxtest::toHex(der));
}

TEST(PPrivateKeyUtil, EncryptedPrivateKeyInfoSplitsAsAsn1parseShows) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir.file("k.pem"), &out), 0);
    // The -v2 option selects PBES2, which is the OID 1 2 840 113549 1 5 13 expected below.
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -v2 aes-128-cbc -passout pass:secret -in " + dir.file("k.pem") +
                                  " -outform DER -out " + dir.file("e.der"),
                              &out),
              0)
        << out;
    std::vector<uint8_t> der = qxtest::readFile(dir.file("e.der"));
    std::vector<ParsedElem> all = qxtest::asn1parse(dir.file("e.der"));
    // The encryptedData is a primitive OCTET STRING, so everything at depth 2 belongs to the
    // algorithm.
    std::vector<ParsedElem> d2 = atDepth(all, 2);  // OID, parameters
    std::vector<ParsedElem> d1 = atDepth(all, 1);  // algorithm, encryptedData
    ASSERT_EQ(d2.size(), 2u);
    ASSERT_EQ(d1.size(), 2u);

    PPrivateKeyUtil u;
    B514Q::ByteString in = bsOf(der);
    ASSERT_EQ(u.parseEncPriKeyInfo(in), 0) << str(u.getErrorInfo());
    B514Q::ByteString oid, params, data;
    u.getAlgorithm(&oid, &params);
    u.getPriKey(&data);
    EXPECT_EQ(str(oid), "1 2 840 113549 1 5 13");
    // Parameters are compared with tlv, header included, and the encrypted data with content,
    // header excluded, because the two getters differ in the same way.
    EXPECT_EQ(hexOf(params), qxtest::toHex(d2[1].tlv(der)));
    EXPECT_EQ(hexOf(data), qxtest::toHex(d1[1].content(der)));
    // a PrivateKeyInfo parse of it fails and keeps the fields
    EXPECT_EQ(u.parsePriKeyInfo(in), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("PPrivateKeyUtil::parsePriKeyInfo-priKeyInfo(1),"), std::string::npos);
    B514Q::ByteString again;
    // An output that is not wanted may be passed as null.
    u.getAlgorithm(&again, nullptr);
    EXPECT_EQ(str(again), "1 2 840 113549 1 5 13");
}

TEST(PPrivateKeyUtil, ParseFailuresAndTheirLabels) {
    PPrivateKeyUtil u;
    // A well-formed SEQUENCE of three octets holding one INTEGER 0. It passes as DER, so the
    // failure comes from the component count.
    B514Q::ByteString junk = bsHex("3003020100");
    EXPECT_EQ(u.parsePriKeyInfo(junk), 1);
    // rfind with position 0 can match at the start alone, so this is a prefix test: the error text
    // opens with the source file name.
    EXPECT_EQ(str(u.getErrorInfo()).rfind("[PPrivateKeyUtil.cpp:", 0), 0u);
    EXPECT_NE(str(u.getErrorInfo()).find("At least 3 components are required."), std::string::npos);
    EXPECT_EQ(u.parseEncPriKeyInfo(junk), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("parseEncPriKeyInfo-encPriKeyInfo(1)"), std::string::npos);
    B514Q::ByteString empty;
    EXPECT_EQ(u.parsePriKeyInfo(empty), 1);
    // The number in brackets in the error label is the return code, here 2.
    EXPECT_EQ(u.parseRSAPriKey(junk), 2);
    EXPECT_NE(str(u.getErrorInfo()).find("parseRSAPriKey-m_pRSAPriKey(2),"), std::string::npos);
    // a failed RSA parse leaves the record allocated: getters no longer refuse
    u.getModulus();
    // On a fresh object the same getter sets the code to 1, as the next test shows.
    EXPECT_EQ(u.getErrorCode(), 0);
}

TEST(PPrivateKeyUtil, RSARecordMustExistFirst) {
    PPrivateKeyUtil u;
    // With no record the getter still returns a valid reference, to an empty string, and reports
    // the refusal through the error code.
    B514Q::ByteString& m = u.getModulus();
    EXPECT_EQ(u.getErrorCode(), 1);
    EXPECT_EQ(m.getLength(), 0);
    EXPECT_NE(str(u.getErrorInfo()).find("PPrivateKeyUtil::getModulus-m_pRSAPriKey(1),First use parseRSAPriKey."),
              std::string::npos);

    // A new object is needed because u already carries error code 1, which would hide whether the
    // setters touch it.
    PPrivateKeyUtil v;
    B514Q::ByteString p = bsHex("c3");
    EXPECT_EQ(v.setPrime1(p), 1);
    // The long overload is refused like the ByteString one, and the error text is replaced even
    // though the error code stays 0.
    EXPECT_EQ(v.setCoefficient(5L), 1);
    EXPECT_EQ(v.getErrorCode(), 0);  // setters do not set it
    EXPECT_NE(str(v.getErrorInfo()).find("setCoefficient-m_pRSAPriKey(1),First use setModulus."), std::string::npos);
    // makeRSAPriKey returns the encoding itself, so unlike the setters it has to report failure
    // through getErrorCode.
    v.makeRSAPriKey();
    EXPECT_EQ(v.getErrorCode(), 1);
    EXPECT_NE(str(v.getErrorInfo()).find("makeRSAPriKey-m_pRSAPriKey(1),First use setModulus."), std::string::npos);
}

TEST(PPrivateKeyUtil, SetModulusAddsTheSignOctet) {
    PPrivateKeyUtil u;
    // The top bit is set, so a DER INTEGER needs a leading 00 to stay positive. The getter gives
    // the value back without that octet.
    B514Q::ByteString m = bsHex("8000000000000001");
    ASSERT_EQ(u.setModulus(m), 0);
    EXPECT_EQ(hexOf(u.getModulus()), "8000000000000001");
    // These numbers do not form a real RSA key; makeRSAPriKey encodes them without checking how
    // they relate.
    u.setPublicExponent(65537L);
    u.setPrivateExponent(3L);
    u.setPrime1(5L);
    u.setPrime2(7L);
    u.setExponent1(11L);
    u.setExponent2(13L);
    u.setCoefficient(17L);
    // The outer length 0x25 is 37: 3 octets for the version, 11 for the modulus (two of header,
    // one 00, eight of value), 5 for 65537 and six times 3 for the small integers.
    B514Q::ByteString der = u.makeRSAPriKey();
    ASSERT_EQ(u.getErrorCode(), 0);
    // version 0 (never an INTEGER without content), then 00 80 00 ... 01
    EXPECT_EQ(hexOf(der), "3025020100020900800000000000000102030100010201030201050201070201"
                          "0b02010d020111");
}

// A key built here, or read with a version INTEGER that has no content, is
// written with version 0, never with an empty INTEGER; openssl reads it.
TEST(PPrivateKeyUtil, UnsetVersionIsWrittenAsZero) {
    qxtest::TempDir dir;
    RsaFiles f = makeRsaKey(dir, 1024);
    std::vector<uint8_t> noVersion = f.pkcs1;
    // 30 82 LL LL 02 01 00 ...: drop the content octet of the version
    ASSERT_EQ(qxtest::toHex(std::vector<uint8_t>(noVersion.begin() + 4, noVersion.begin() + 7)), "020100");
    // Offset 4 is the INTEGER tag, 5 its length and 6 its content. Erasing 6 and setting 5 to zero
    // turns 02 01 00 into 02 00.
    noVersion.erase(noVersion.begin() + 6);
    noVersion[5] = 0x00;
    // The outer length leaves out its own four header octets and has to shrink by one with the
    // content; for example 605 (02 5D) becomes 604 (02 5C). It stays above 255, so the two-octet
    // form still fits.
    const size_t len = noVersion.size() - 4;
    noVersion[2] = static_cast<uint8_t>(len >> 8);
    noVersion[3] = static_cast<uint8_t>(len & 0xFF);

    PPrivateKeyUtil u;
    B514Q::ByteString in = bsOf(noVersion);
    ASSERT_EQ(u.parseRSAPriKey(in), 0) << str(u.getErrorInfo());  // BER leniency: an empty INTEGER reads
    B514Q::ByteString rewritten = u.makeRSAPriKey();
    ASSERT_EQ(u.getErrorCode(), 0);
    // Equality with openssl's file shows that the version octet is back and the outer length is
    // corrected again.
    EXPECT_EQ(hexOf(rewritten), qxtest::toHex(f.pkcs1));

    // Second case: c gets its numbers through setters alone, so its version is not set by a parse
    // or by the test.
    PPrivateKeyUtil b;
    B514Q::ByteString in1 = bsOf(f.pkcs1);
    ASSERT_EQ(b.parseRSAPriKey(in1), 0);
    PPrivateKeyUtil c;
    B514Q::ByteString n = b.getModulus();
    // Done before the loop because it creates the record the other setters need; after it their
    // order does not matter.
    ASSERT_EQ(c.setModulus(n), 0);
    using Get = B514Q::ByteString& (PPrivateKeyUtil::*)();
    using Set = int (PPrivateKeyUtil::*)(B514Q::ByteString&);
    // The setters also have a long overload. The Set type in the pair picks the ByteString one,
    // which a plain member address could not do by itself.
    const std::pair<Get, Set> rest[] = {
        {&PPrivateKeyUtil::getPublicExponent, &PPrivateKeyUtil::setPublicExponent},
        {&PPrivateKeyUtil::getPrivateExponent, &PPrivateKeyUtil::setPrivateExponent},
        {&PPrivateKeyUtil::getPrime1, &PPrivateKeyUtil::setPrime1},
        {&PPrivateKeyUtil::getPrime2, &PPrivateKeyUtil::setPrime2},
        {&PPrivateKeyUtil::getExponent1, &PPrivateKeyUtil::setExponent1},
        {&PPrivateKeyUtil::getExponent2, &PPrivateKeyUtil::setExponent2},
        {&PPrivateKeyUtil::getCoefficient, &PPrivateKeyUtil::setCoefficient},
    };
    for (const auto& gs : rest) {
        n = (b.*gs.first)();
        ASSERT_EQ((c.*gs.second)(n), 0);
    }
    B514Q::ByteString built = c.makeRSAPriKey();
    ASSERT_EQ(c.getErrorCode(), 0);
    // Eight hex digits skip the four octets of the SEQUENCE header, leaving the version element.
    EXPECT_EQ(hexOf(built).substr(8, 6), "020100");
    qxtest::writeFile(dir.file("b.der"), std::vector<uint8_t>(built.getBuffer(), built.getBuffer() + built.getLength()));
    std::string out;
    // The -check option makes openssl test the numbers against each other, so a value stored in
    // the wrong field fails here as well as a bad encoding.
    EXPECT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("b.der") + " -check -noout", &out), 0) << out;
}

// Six integers are absent, and the error names the first of them in encoding order. The result is
// an empty string, not a partial structure.
TEST(PPrivateKeyUtil, MissingIntegerIsNotWritten) {
    PPrivateKeyUtil u;
    B514Q::ByteString m = bsHex("c5");
    u.setModulus(m);
    u.setPublicExponent(3L);
    B514Q::ByteString der = u.makeRSAPriKey();
    EXPECT_EQ(u.getErrorCode(), 2);
    EXPECT_EQ(der.getLength(), 0);
    EXPECT_NE(str(u.getErrorInfo()).find("makeRSAPriKey-m_pRSAPriKey(2),The privateExponent is not set."),
              std::string::npos);
}

TEST(PPrivateKeyUtil, MakePriKeyInfoNeedsAnAlgorithm) {
    PPrivateKeyUtil u;
    B514Q::ByteString key = bsHex("020105");
    u.setPriKey(key);
    // A non-empty start value shows that a failed call leaves the output untouched.
    B514Q::ByteString out("x");
    EXPECT_EQ(u.makePriKeyInfo(&out), 2);
    EXPECT_NE(str(u.getErrorInfo()).find("makePriKeyInfo-algID(2),"), std::string::npos);
    EXPECT_EQ(str(out), "x");
    // With the algorithm set, the earlier refusal no longer applies and the null output is what
    // gets reported, as 5.
    u.setRSAAlgorithm();
    EXPECT_EQ(u.makePriKeyInfo(nullptr), 5);
}

// KCDSA: a PrivateKeyInfo built from the published domain parameters and x.
TEST(PPrivateKeyUtil, KcdsaBuiltAndReadBack) {
    std::vector<qxtest::VectorRecord> recs =
        qxtest::selectVectors(qxtest::loadVectors("kcdsa.txt"), {{"id", "kcdsa-0001"}});
    // The record is indexed next, so anything but one match has to stop the test.
    ASSERT_EQ(recs.size(), 1u);
    const qxtest::VectorRecord& r = recs[0];
    // The domain parameters go in as plain magnitudes, whereas x is wrapped as a DER INTEGER
    // first, since setPriKey stores the octets as they are given.
    B514Q::ByteString p = bsOf(r.bytes("p")), q = bsOf(r.bytes("q")), g = bsOf(r.bytes("g"));

    PPrivateKeyUtil u;
    ASSERT_EQ(u.setKCDSAAlgorithm(p, q, g), 0);
    B514Q::ByteString x = derInteger(r.str("x"));
    u.setPriKey(x);
    B514Q::ByteString built;
    ASSERT_EQ(u.makePriKeyInfo(&built), 0) << str(u.getErrorInfo());

    qxtest::TempDir dir;
    std::vector<uint8_t> der(built.getBuffer(), built.getBuffer() + built.getLength());
    qxtest::writeFile(dir.file("k.der"), der);
    std::vector<ParsedElem> all = qxtest::asn1parse(dir.file("k.der"));
    // Depth 1 holds version, algorithm and privateKey; depth 2 the OID and the parameter SEQUENCE;
    // depth 3 the domain integers inside it. The privateKey is an OCTET STRING that asn1parse does
    // not descend into, so x does not show up as an element.
    std::vector<ParsedElem> d1 = atDepth(all, 1), d2 = atDepth(all, 2), d3 = atDepth(all, 3);
    ASSERT_EQ(d1.size(), 3u);
    EXPECT_EQ(d1[0].type, "INTEGER");
    EXPECT_EQ(d1[0].value, "00");
    ASSERT_EQ(d2.size(), 2u);
    // asn1parse prints the arcs with dots, the class with spaces; both checks in this test mean
    // the same OID.
    EXPECT_EQ(d2[0].value, "1.2.410.200004.1.21");
    expectKcdsaDomain(d3, r);
    EXPECT_EQ(qxtest::toHex(d1[2].content(der)), hexOf(x));

    // A fresh object, so whatever it returns comes from the encoded octets and not from values set
    // on u.
    PPrivateKeyUtil v;
    ASSERT_EQ(v.parsePriKeyInfo(built), 0);
    B514Q::ByteString oid, params, key, gx;
    v.getAlgorithm(&oid, &params);
    v.getPriKey(&key);
    EXPECT_EQ(str(oid), "1 2 410 200004 1 21");
    expectKcdsaDomain(v, params, r);
    // Undoes derInteger: the key octets are a DER INTEGER, and the output is its magnitude, equal
    // to the x of the vector.
    ASSERT_EQ(v.parseKCDSAPriKey(key, &gx), 0);
    EXPECT_EQ(hexOf(gx), r.str("x"));
}

TEST(PPrivateKeyUtil, KcdsaValuesRefused) {
    PPrivateKeyUtil u;
    B514Q::ByteString out("keep");
    // 02 01 ff is the INTEGER -1, right in type but negative, and is refused with 2. 04 01 00 is
    // an OCTET STRING, the wrong type, and is refused with 1.
    B514Q::ByteString minusOne = bsHex("0201ff"), octets = bsHex("040100");
    EXPECT_EQ(u.parseKCDSAPriKey(minusOne, &out), 2);
    EXPECT_NE(str(u.getErrorInfo()).find("parseKCDSAPriKey-priKey(2)"), std::string::npos);
    EXPECT_EQ(u.parseKCDSAPriKey(octets, &out), 1);
    EXPECT_EQ(str(out), "keep");
    // Three components of three octets each, in the order p, q, g; the middle one has tag 04, so
    // the error has to name q.
    B514Q::ByteString notInts = bsHex("3009020101040101020101");
    EXPECT_EQ(u.parseKCDSAParam(notInts, &out, &out, &out), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("q component is not ASN1_TAG_INTEGER."), std::string::npos);
    B514Q::ByteString empty;
    B514Q::ByteString one = bsHex("01");
    // An empty q is refused when the algorithm is set, before anything is encoded.
    EXPECT_EQ(u.setKCDSAAlgorithm(one, empty, one), 1);
}

TEST(PPrivateKeyUtil, EllipticCurveKeysRefused) {
    PPrivateKeyUtil u;
    // A well-formed OBJECT IDENTIFIER, tag 06 with eight content octets, so the refusal is about
    // elliptic curves and not about syntax.
    B514Q::ByteString in = bsHex("06082a8648ce3d030107"), out;
    EXPECT_EQ(u.parseECCParam(in, &out), 2);
    EXPECT_NE(str(u.getErrorInfo()).find("parseECCParam-this(2),The ECDSA and ECKCDSA are not supported"),
              std::string::npos);
    // The input is not a PrivateKeyInfo, yet the result is the ECC refusal and not a parse error.
    EXPECT_EQ(u.priKeyInfo2LunaPriKeyInfo(in, &out), 4);
    EXPECT_NE(str(u.getErrorInfo()).find("priKeyInfo2LunaPriKeyInfo-ecc(4),The ECC is not supported."),
              std::string::npos);
}

}  // namespace
