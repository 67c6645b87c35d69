// Public-key structures against the openssl command line: the
// SubjectPublicKeyInfo of `openssl pkey -pubout -outform DER` is taken apart
// into the RSAPublicKey openssl writes and the numbers asn1parse shows, and
// rebuilt byte for byte; KCDSA keys are built from published values and
// read back by asn1parse and by this class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ASN1Integer.h"
#include "Asn1Parse.h"
#include "PPublicKeyUtil.h"
#include "ProcessTestUtil.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using namespace qxproc;

using qxtest::ParsedElem;


// DER from openssl's ASN.1 generator.
std::vector<uint8_t> generated(qxtest::TempDir& dir, const std::string& conf) {
    // The configuration describes the structure in openssl's own notation, which gives valid DER
    // with chosen contents, such as missing parameters, that the key commands would not write.
    qxtest::writeFile(dir.file("g.cnf"), conf);
    std::string out;
    EXPECT_EQ(qxtest::openssl("asn1parse -genconf " + dir.file("g.cnf") + " -noout -out " + dir.file("g.der"), &out), 0)
        << out;
    return qxtest::readFile(dir.file("g.der"));
}

// The parameter is the RSA key size in bits.
class RsaPublicKey : public ::testing::TestWithParam<int> {};

TEST_P(RsaPublicKey, TakenApartAndRebuiltByteForByte) {
    const int bits = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
                                  dir.file("k.pem"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("pkey -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("spki.der"),
                              &out),
              0)
        << out;
    // This option writes the inner RSAPublicKey alone, without the algorithm identifier. It is the
    // reference for the content of the BIT STRING in spki.der.
    ASSERT_EQ(qxtest::openssl("rsa -in " + dir.file("k.pem") + " -RSAPublicKey_out -outform DER -out " +
                                  dir.file("rsa.der"),
                              &out),
              0)
        << out;
    std::vector<uint8_t> spki = qxtest::readFile(dir.file("spki.der"));
    std::vector<uint8_t> rsa = qxtest::readFile(dir.file("rsa.der"));
    std::vector<ParsedElem> ints = atDepth(qxtest::asn1parse(dir.file("rsa.der")), 1);
    // Depth 1 holds the modulus and the exponent; the count is checked first because ints[0] is
    // read below.
    ASSERT_EQ(ints.size(), 2u);

    PPublicKeyUtil u;
    B514Q::ByteString in = bsOf(spki);
    ASSERT_EQ(u.parsePubKeyInfo(in), 0) << str(u.getErrorInfo());
    B514Q::ByteString oid, params, key;
    u.getAlgrithm(&oid, &params);
    u.getPubKey(&key);
    EXPECT_EQ(str(oid), "1 2 840 113549 1 1 1");
    // The parameters come back as a whole DER element, here the encoded NULL, and not as empty
    // content. This keeps them distinct from absent parameters, which have length 0.
    EXPECT_EQ(hexOf(params), "0500");
    EXPECT_EQ(hexOf(key), qxtest::toHex(rsa));

    B514Q::ByteString modulus, exponent;
    ASSERT_EQ(u.parseRSAPubKey(key, &modulus, &exponent), 0);
    // The INTEGER of a 1024-bit modulus has 129 content octets, the first a 00 for the sign. The
    // parser drops that octet, which leaves 1024 / 8 = 128.
    EXPECT_EQ(modulus.getLength(), bits / 8);
    EXPECT_EQ(hexOf(modulus), lower(ints[0].value));
    EXPECT_EQ(hexOf(exponent), "010001");

    // Rebuilt, with the exponent as a number and as octets.
    for (bool asLong : {true, false}) {
        PPublicKeyUtil b;
        ASSERT_EQ(b.setRSAAlgorithm(), 0);
        // The overload with a number has to encode 65537 as the same three octets 010001 that the
        // other one receives, or the rebuilt structure would differ from openssl's.
        ASSERT_EQ(asLong ? b.setRSAPubKey(modulus, 65537L) : b.setRSAPubKey(modulus, exponent), 0);
        B514Q::ByteString built;
        ASSERT_EQ(b.makePublicKeyInfo(&built), 0) << str(b.getErrorInfo());
        EXPECT_EQ(hexOf(built), qxtest::toHex(spki));
    }
}

INSTANTIATE_TEST_SUITE_P(Bits, RsaPublicKey, ::testing::Values(1024, 2048),
                         [](const ::testing::TestParamInfo<int>& i) { return "RSA" + std::to_string(i.param); });

TEST(PPublicKeyUtil, RsaParametersMustBeNull) {
    qxtest::TempDir dir;
    // The key is tiny because its numbers are not under test. The leading 00 in 0x00C5 does not
    // change the value; the encoder adds a sign octet itself because C5 has its top bit set.
    const std::string rsaKey = "[key]\nn=INTEGER:0x00C5\ne=INTEGER:3\n";
    struct Case {
        const char* name;
        const char* param;  // the parameter line of the AlgorithmIdentifier, "" for none
        int expected;
    } cases[] = {{"null", "p=NULL\n", 0}, {"absent", "", 2}, {"integer", "p=INTEGER:0\n", 2}};
    for (const Case& c : cases) {
        // The order of the pieces matters: the parameter line has to follow the oid line directly
        // so that it falls into the [alg] section, before rsaKey opens the [key] section.
        std::vector<uint8_t> der = generated(
            dir, std::string("asn1=SEQUENCE:spki\n[spki]\nalg=SEQUENCE:alg\nkey=BITWRAP,SEQUENCE:key\n[alg]\n"
                             "oid=OID:rsaEncryption\n") +
                     c.param + rsaKey);
        PPublicKeyUtil u;
        B514Q::ByteString before = bsHex("0102");
        // A key is set beforehand so that the test can see whether a refused parse overwrites it.
        u.setPubKey(before);
        B514Q::ByteString in = bsOf(der);
        EXPECT_EQ(u.parsePubKeyInfo(in), c.expected) << c.name;
        B514Q::ByteString oid, params, key;
        u.getAlgrithm(&oid, &params);
        u.getPubKey(&key);
        // The algorithm is taken over even when the parse returns 2, while the key is not. After
        // such a failure the object holds the new algorithm beside the old key, so it should not
        // be used for building.
        EXPECT_EQ(str(oid), "1 2 840 113549 1 1 1") << c.name;
        if (c.expected == 2) {
            EXPECT_NE(str(u.getErrorInfo()).find("parsePubKeyInfo-pubKeyInfo(2),The parameter of RSAEncryption is not NULL."),
                      std::string::npos);
            EXPECT_EQ(hexOf(key), "0102") << c.name;  // left as it was
        } else {
            // This is a SEQUENCE of 7 octets: 0202 00c5 for the modulus takes four and 0201 03 for
            // the exponent three. The octet for unused bits that starts the BIT STRING is not part
            // of the key returned.
            EXPECT_EQ(hexOf(key), "3007020200c5020103");
        }
    }
}

TEST(PPublicKeyUtil, CertificateIsNotAPublicKeyInfo) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:1024 -nodes -keyout " + dir.file("k.pem") +
                                  " -subj /CN=c -days 2 -outform DER -out " + dir.file("c.der"),
                              &out),
              0)
        << out;
    PPublicKeyUtil u;
    B514Q::ByteString cert = bsOf(qxtest::readFile(dir.file("c.der")));
    // A certificate is also a SEQUENCE, so the refusal has to come from what is inside it.
    EXPECT_EQ(u.parsePubKeyInfo(cert), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("PPublicKeyUtil::parsePubKeyInfo-pubKeyInfo(1),"), std::string::npos);
    B514Q::ByteString oid("unchanged");
    // The getter replaces the text with an empty value when no algorithm is held. The second
    // pointer may be null when the parameters are not wanted.
    u.getAlgrithm(&oid, nullptr);
    EXPECT_EQ(oid.getLength(), 0);  // a fresh object has no algorithm
}

TEST(PPublicKeyUtil, KeyWithoutParametersRebuildsWithout) {
    qxtest::TempDir dir;
    std::string out;
    // Ed25519 identifiers carry no parameters at all. Rebuilding must leave them out; writing a
    // NULL instead would add two octets and break the comparison with openssl's output.
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm ed25519 -out " + dir.file("k.pem"), &out), 0) << out;
    ASSERT_EQ(qxtest::openssl("pkey -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("p.der"), &out), 0);
    std::vector<uint8_t> der = qxtest::readFile(dir.file("p.der"));
    PPublicKeyUtil u;
    B514Q::ByteString in = bsOf(der);
    ASSERT_EQ(u.parsePubKeyInfo(in), 0);
    B514Q::ByteString oid, params;
    u.getAlgrithm(&oid, &params);
    EXPECT_EQ(str(oid), "1 3 101 112");
    EXPECT_EQ(params.getLength(), 0);
    B514Q::ByteString built;
    ASSERT_EQ(u.makePublicKeyInfo(&built), 0);
    EXPECT_EQ(hexOf(built), qxtest::toHex(der));
}

TEST(PPublicKeyUtil, ModulusWithTopBitGetsItsSignOctet) {
    PPublicKeyUtil u;
    // The first octet 80 has its top bit set, so a plain copy into an INTEGER would read as a
    // negative number. The caller passes the bare modulus and the class puts the 00 in front.
    B514Q::ByteString modulus = bsHex("80112233445566778899aabbccddeeff");
    ASSERT_EQ(u.setRSAAlgorithm(), 0);
    ASSERT_EQ(u.setRSAPubKey(modulus, 65537L), 0);
    B514Q::ByteString built;
    ASSERT_EQ(u.makePublicKeyInfo(&built), 0);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.der"), bytes(built));
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkey -pubin -inform DER -in " + dir.file("k.der") + " -noout -text", &out), 0) << out;
    EXPECT_NE(out.find("00:80:11:22:33"), std::string::npos) << out;
    EXPECT_NE(out.find("Exponent: 65537"), std::string::npos) << out;
    // asn1parse lists the elements in file order: the outer SEQUENCE, the algorithm SEQUENCE, its
    // identifier, then the parameters at index 3. At least four entries must exist before that
    // index is used.
    std::vector<ParsedElem> all = qxtest::asn1parse(dir.file("k.der"));
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[3].type, "NULL");
}

TEST(PPublicKeyUtil, BuildFailures) {
    PPublicKeyUtil u;
    B514Q::ByteString key = bsHex("020105");
    // A key is set but no algorithm, so the build fails on the algorithm part with 1 and leaves
    // the output alone.
    u.setPubKey(key);
    B514Q::ByteString out("x");
    EXPECT_EQ(u.makePublicKeyInfo(&out), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("makePublicKeyInfo-algId(1),"), std::string::npos);
    EXPECT_EQ(str(out), "x");
    B514Q::ByteString empty, one = bsHex("01");
    // The setters refuse empty numbers, whichever argument is the empty one. The key set above is
    // read back afterwards to show that a refused call stores nothing.
    EXPECT_EQ(u.setRSAPubKey(empty, 3L), 1);
    EXPECT_EQ(u.setRSAPubKey(one, empty), 1);
    EXPECT_EQ(u.setKCDSAPubKey(empty), 1);
    EXPECT_EQ(u.setKCDSAAlgorithm(one, one, empty), 1);
    B514Q::ByteString held;
    u.getPubKey(&held);
    EXPECT_EQ(hexOf(held), "020105");  // unchanged by the refusals
    // With the algorithm in place the object can be built, so the null output is the one remaining
    // cause of code 4.
    u.setRSAAlgorithm();
    EXPECT_EQ(u.makePublicKeyInfo(nullptr), 4);
}

TEST(PPublicKeyUtil, ParseRefusals) {
    PPublicKeyUtil u;
    B514Q::ByteString out("keep");
    // An RSAPublicKey has exactly two INTEGERs; a third one makes the structure invalid and is not
    // skipped.
    B514Q::ByteString threeInts = bsHex("3009020101020101020101");
    EXPECT_EQ(u.parseRSAPubKey(threeInts, &out, &out), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("parseRSAPubKey-rsaPublicKey(1),"), std::string::npos);
    // The content ff is the INTEGER -1, and a public value cannot be negative, so it gets its own
    // code 2. An element of another type and empty input both give 1.
    EXPECT_EQ(u.parseKCDSAPubKey(bsHex("0201ff"), &out), 2);
    EXPECT_NE(str(u.getErrorInfo()).find("parseKCDSAPubKey-pubKey(2)"), std::string::npos);
    EXPECT_EQ(u.parseKCDSAPubKey(bsHex("0401ff"), &out), 1);
    EXPECT_EQ(u.parseKCDSAPubKey(B514Q::ByteString(), &out), 1);
    B514Q::ByteString notParams = bsHex("0500");
    EXPECT_EQ(u.parseKCDSAParam(notParams, &out, &out, &out), 1);
    EXPECT_NE(str(u.getErrorInfo()).find("parseKCDSAParam-kcdsaParams(1),"), std::string::npos);
    EXPECT_EQ(str(out), "keep");
    B514Q::ByteString curve;
    // Elliptic-curve parameters are refused in both directions, reading here with 2 and setting
    // below with 3, even for a well-known curve name.
    EXPECT_EQ(u.parseECCParam(curve, &out), 2);
    EXPECT_NE(str(u.getErrorInfo()).find("parseECCParam-this(2),The ECDSA and ECKCDSA are not supported"),
              std::string::npos);
    EXPECT_EQ(u.setECCAlgorithm("prime256v1"), 3);
    EXPECT_NE(str(u.getErrorInfo()).find("setECCAlgorithm-this(3)"), std::string::npos);
}

// KCDSA: a SubjectPublicKeyInfo built from the published p, q, g and y.
TEST(PPublicKeyUtil, KcdsaBuiltAndReadBack) {
    std::vector<qxtest::VectorRecord> recs =
        qxtest::selectVectors(qxtest::loadVectors("kcdsa.txt"), {{"id", "kcdsa-0001"}});
    // The test reads recs[0] next, so the identifier has to select exactly one record.
    ASSERT_EQ(recs.size(), 1u);
    const qxtest::VectorRecord& r = recs[0];
    B514Q::ByteString p = bsOf(r.bytes("p")), q = bsOf(r.bytes("q")), g = bsOf(r.bytes("g")), y = bsOf(r.bytes("y"));

    PPublicKeyUtil u;
    ASSERT_EQ(u.setKCDSAAlgorithm(p, q, g), 0);
    ASSERT_EQ(u.setKCDSAPubKey(y), 0);
    B514Q::ByteString built;
    ASSERT_EQ(u.makePublicKeyInfo(&built), 0) << str(u.getErrorInfo());

    qxtest::TempDir dir;
    std::vector<uint8_t> der = bytes(built);
    qxtest::writeFile(dir.file("k.der"), der);
    std::vector<ParsedElem> all = qxtest::asn1parse(dir.file("k.der"));
    std::vector<ParsedElem> d1 = atDepth(all, 1), d2 = atDepth(all, 2), d3 = atDepth(all, 3);
    // The depths mirror the structure: the algorithm and the BIT STRING at 1, the identifier and
    // the parameter SEQUENCE at 2, and the numbers p, q and g at 3.
    ASSERT_EQ(d1.size(), 2u);
    ASSERT_EQ(d2.size(), 2u);
    // openssl prints the identifier with dots, while getAlgrithm below returns the same one with
    // spaces.
    EXPECT_EQ(d2[0].value, "1.2.410.200004.1.21");
    expectKcdsaDomain(d3, r);
    EXPECT_EQ(d1[1].type, "BIT STRING");
    // the bit string holds 00 (no unused bits) and INTEGER y with its sign octet
    std::vector<uint8_t> bits = d1[1].content(der);
    ASSERT_GT(bits.size(), 4u);
    // The octets are 00 for no unused bits, 02 for an INTEGER, 81 81 for a length of 129 in long
    // form, and 00 as the sign octet. The 129 octets are that sign octet and the 128 of a 1024-bit
    // y.
    EXPECT_EQ(qxtest::toHex(std::vector<uint8_t>(bits.begin(), bits.begin() + 5)), "0002818100");

    // A fresh object does the reading, so nothing set while building can make the result look
    // right.
    PPublicKeyUtil v;
    ASSERT_EQ(v.parsePubKeyInfo(built), 0);
    B514Q::ByteString oid, params, key, gy;
    v.getAlgrithm(&oid, &params);
    v.getPubKey(&key);
    EXPECT_EQ(str(oid), "1 2 410 200004 1 21");
    expectKcdsaDomain(v, params, r);
    ASSERT_EQ(v.parseKCDSAPubKey(key, &gy), 0);
    EXPECT_EQ(hexOf(gy), r.str("y"));  // without the leading 00
}

// The parameters may carry a further number j behind p, q and g. Reading them must accept it and
// still return the same three values.
TEST(PPublicKeyUtil, KcdsaParametersWithAFourthComponent) {
    std::vector<qxtest::VectorRecord> recs =
        qxtest::selectVectors(qxtest::loadVectors("kcdsa.txt"), {{"id", "kcdsa-0001"}});
    ASSERT_EQ(recs.size(), 1u);
    const qxtest::VectorRecord& r = recs[0];
    qxtest::TempDir dir;
    std::vector<uint8_t> der = generated(dir, "asn1=SEQUENCE:prm\n[prm]\np=INTEGER:0x" + r.str("p") + "\nq=INTEGER:0x" +
                                                  r.str("q") + "\ng=INTEGER:0x" + r.str("g") + "\nj=INTEGER:0x" +
                                                  r.str("j") + "\n");
    PPublicKeyUtil u;
    B514Q::ByteString in = bsOf(der);
    // The parameters go straight to the parser, so u needs no algorithm or key beforehand.
    expectKcdsaDomain(u, in, r);
}

}  // namespace
