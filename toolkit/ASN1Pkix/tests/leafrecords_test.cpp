// Algorithm identifiers, public key infos and names made by the openssl
// command line: every field equals what `openssl asn1parse` reports, and every
// DER input re-encodes byte for byte, decoded by copy and by reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RAlgorithmIdentifier.h"
#include "RAttributeTypeAndValue.h"
#include "RRDNSequence.h"
#include "RRelativeDistinguishedName.h"
#include "RSubjectPublicKeyInfo.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsOf;

// One generated key: the openssl arguments that make it and what its decoded algorithm must look
// like.
struct KeyCase {
    const char* name;
    const char* genpkey;    // arguments of openssl genpkey
    // Compared with the OBJECT that asn1parse prints, and turned into a numeric OID by oidOfName
    // for comparison with the decoder. It must therefore be spelled exactly as openssl prints it.
    const char* algorithm;  // asn1parse name of the key algorithm
    // True when any element follows the OID, including an explicit NULL as in the RSA rows. False
    // means the algorithm SEQUENCE holds the OID alone, as for Ed25519 or unrestricted RSA-PSS.
    bool hasParameters;
    // Rows that leave this out get the default. The compressed-point row replaces it because the
    // point form is chosen when the public key is written, not when the key is generated.
    const char* pubout = "pkey -pubout";  // command that writes the public key
};
// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// KeyCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The rows vary what the decoder has to carry through: absent, NULL, OID and SEQUENCE parameters,
// prime and binary curves, compressed points, and keys long enough to need multi-byte DER lengths.
const KeyCase kKeys[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "rsaEncryption", true},
    {"rsa1024e3", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:3", "rsaEncryption", true},
    {"rsapss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048", "rsassaPss", false},
    {"rsapss_params",
     "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt "
     "rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32",
     "rsassaPss", true},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "id-ecPublicKey", true},
    {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "id-ecPublicKey", true},
    {"p224", "-algorithm EC -pkeyopt ec_paramgen_curve:secp224r1", "id-ecPublicKey", true},
    {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", "id-ecPublicKey", true},
    {"k233", "-algorithm EC -pkeyopt ec_paramgen_curve:sect233k1", "id-ecPublicKey", true},
    {"p256_compressed", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "id-ecPublicKey", true,
     "ec -pubout -conv_form compressed"},
    {"p256_explicit",
     "-algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:explicit", "id-ecPublicKey", true},
    {"ed25519", "-algorithm ED25519", "ED25519", false},
    {"ed448", "-algorithm ED448", "ED448", false},
    {"x25519", "-algorithm X25519", "X25519", false},
    {"x448", "-algorithm X448", "X448", false},
    {"k256", "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", "id-ecPublicKey", true},
    {"r233", "-algorithm EC -pkeyopt ec_paramgen_curve:sect233r1", "id-ecPublicKey", true},
    {"p384_explicit",
     "-algorithm EC -pkeyopt ec_paramgen_curve:P-384 -pkeyopt ec_param_enc:explicit", "id-ecPublicKey", true},
    {"rsa3072", "-algorithm RSA -pkeyopt rsa_keygen_bits:3072", "rsaEncryption", true},
};

class SpkiFromOpenssl : public ::testing::TestWithParam<KeyCase> {};

// Makes a fresh key, exports its public half as DER, and uses the element list from asn1parse as
// an independent reference for the decoded fields.
TEST_P(SpkiFromOpenssl, FieldsAndReencoding) {
    const KeyCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    // The captured output is streamed into the assertion, so a rejected option shows openssl's own
    // message. Later steps need k.pem, hence ASSERT and not EXPECT.
    ASSERT_EQ(qxtest::openssl("genpkey " + std::string(c.genpkey) + " -out " + dir.file("k.pem"), &out), 0) << out;
    ASSERT_EQ(qxtest::openssl(std::string(c.pubout) + " -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("pub.der"),
                              &out),
              0)
        << out;
    auto der = qxtest::readFile(dir.file("pub.der"));
    auto elems = qxtest::asn1parse(dir.file("pub.der"));
    // The smallest valid structure has exactly four elements: outer SEQUENCE, algorithm SEQUENCE,
    // OBJECT and BIT STRING. This check also makes the indexing of elems[1] and elems[2] below
    // valid.
    ASSERT_GE(elems.size(), 4u);
    // 0 SEQUENCE, 1 SEQUENCE (algorithm), 2 OBJECT, [3 parameters ...], then the BIT STRING at depth 1
    const ParsedElem& algSeq = elems[1];
    const ParsedElem* bits = nullptr;
    // The depth test matters: explicit curve parameters can hold a BIT STRING of their own, the
    // curve seed, nested deeper inside the algorithm.
    for (const auto& e : elems)
        if (e.depth == 1 && e.type == "BIT STRING") bits = &e;
    ASSERT_NE(bits, nullptr);
    ASSERT_EQ(elems[2].type, "OBJECT");
    EXPECT_EQ(elems[2].value, c.algorithm);

    // With copy=false the object may refer to the input buffer, so der is declared outside the
    // loop and outlives each spki.
    for (bool copy : {true, false}) {
        RSubjectPublicKeyInfo spki;
        ASSERT_EQ(spki.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0)
            << static_cast<char*>(spki.getErrorInfo());
        RAlgorithmIdentifier* alg = spki.getAlgorithm();
        EXPECT_EQ(std::string(static_cast<char*>(alg->getAlgorithm())), qxtest::oidOfName(c.algorithm));
        // Only bit 0, which marks the parameters as present, is looked at here.
        EXPECT_EQ(alg->getBitMask() & 1, c.hasParameters ? 1 : 0);
        if (c.hasParameters) {
            // the parameters TLV is everything in the algorithm SEQUENCE after the OID
            auto algTlv = algSeq.tlv(der);
            auto oidTlv = elems[2].tlv(der);
            // Offsets count from the start of der. For a named P-256 key the OID starts at 4 and
            // takes 9 bytes, and the algorithm SEQUENCE starts at 2 and takes 21, so the
            // parameters are bytes 13 up to 23: a 10-byte curve OID.
            std::vector<uint8_t> params(der.begin() + elems[2].offset + static_cast<long>(oidTlv.size()),
                                        der.begin() + algSeq.offset + static_cast<long>(algTlv.size()));
            EXPECT_EQ(hexOf(alg->getParameters()), hexOf(params));
        }
        auto content = bits->content(der);
        // The first content octet of a BIT STRING is the number of unused bits, not key data.
        // getSubjectPublicKey returns the key without it, so it is dropped from the reference too.
        std::vector<uint8_t> key(content.begin() + 1, content.end());
        EXPECT_EQ(hexOf(spki.getSubjectPublicKey()), hexOf(key));
        EXPECT_EQ(spki.getErrorCode(), 0);
        EXPECT_EQ(hexOf(spki.toASN1Object()), hexOf(der)) << "re-encoding, copy=" << copy;
        // toASN1Object returns bytes, not a status, so an encoding failure has to be read from the
        // error code afterwards.
        EXPECT_EQ(spki.getErrorCode(), 0);
    }
}

// ByName supplies the test-name suffixes. gtest requires these to be unique and made of ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, SpkiFromOpenssl, ::testing::ValuesIn(kKeys),
                         qxtest::ByName());

struct NameCase {
    const char* name;
    // In openssl's -subj syntax a slash starts a new RDN and a plus adds another attribute to the
    // current one.
    const char* subj;
    // Adds -utf8 to the request command. Without it openssl reads the subject bytes as single-byte
    // characters and would encode the Korean text wrongly.
    bool utf8;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// A \x escape swallows every hex digit after it, so each one here is followed by a backslash, a
// slash or the closing quote. Text starting with 0-9 or a-f straight after an escape would need
// the literal to be split.
const NameCase kNames[] = {
    {"simple", "/C=KR/O=Example/CN=Test", false},
    {"multivalued", "/C=KR/O=Example/OU=Dev+CN=Kim/emailAddress=kim@example.test", false},
    {"korean_utf8", "/C=KR/O=\xed\x95\x9c\xea\xb5\xad\xec\xa0\x84\xec\x9e\x90/CN=\xed\x99\x8d\xea\xb8\xb8\xeb\x8f\x99", true},
    {"domain_components", "/DC=test/DC=example/UID=u1/CN=Svc", false},
    {"many_attributes", "/C=KR/ST=Seoul/L=Jung-gu/O=Org/OU=A/OU=B/OU=C/serialNumber=1234/title=T/CN=Long Name", false},
    {"three_in_one_rdn", "/O=Org/OU=X+OU=Y+CN=Z", false},
    {"single_cn", "/CN=only", false},
    {"punctuation", "/C=KR/O=A, B & C (Test)/CN=x.y-z 1", false},
    {"korean_mixed", "/C=KR/L=\xec\x84\x9c\xec\x9a\xb8/O=Test \xed\x85\x8c\xec\x8a\xa4\xed\x8a\xb8/CN=abc", true},
    {"long_value", "/CN=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
};

class NameFromOpenssl : public ::testing::TestWithParam<NameCase> {};

// openssl has no command that writes a bare name, so the subject is cut out of a certificate
// request and then compared at three levels: the whole name, each RDN and each attribute.
TEST_P(NameFromOpenssl, RdnsAttributesAndReencoding) {
    const NameCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    // The subject needs shell quoting because some rows contain spaces, an ampersand and
    // parentheses.
    std::string args = "req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("k.pem") +
                       " -subj " + qxtest::shq(c.subj) + (c.utf8 ? " -utf8" : "") + " -outform DER -out " +
                       dir.file("req.der");
    ASSERT_EQ(qxtest::openssl(args, &out), 0) << out;
    auto reqDer = qxtest::readFile(dir.file("req.der"));
    auto reqElems = qxtest::asn1parse(dir.file("req.der"));
    // the subject is the second element at depth 2 (after the version INTEGER)
    const ParsedElem* subject = nullptr;
    int seen = 0;
    // The counter moves only for depth-2 elements, since && skips the increment otherwise. The
    // version is 1 and the subject is 2.
    for (const auto& e : reqElems)
        if (e.depth == 2 && ++seen == 2) {
            subject = &e;
            break;
        }
    ASSERT_NE(subject, nullptr);
    auto nameDer = subject->tlv(reqDer);
    // The name is parsed again from its own file so that depths start at 0 and offsets count from
    // nameDer. Offsets taken from the request would point to the wrong bytes.
    qxtest::writeFile(dir.file("name.der"), nameDer);
    auto elems = qxtest::asn1parse(dir.file("name.der"));

    for (bool copy : {true, false}) {
        RRDNSequence name;
        ASSERT_EQ(name.fromASN1Object(nameDer.data(), static_cast<int>(nameDer.size()), copy), 0);
        // RDNs are the SETs at depth 1, attributes the SEQUENCEs at depth 2
        std::vector<const ParsedElem*> sets, attrs, oids, values;
        // oids and values stay parallel to attrs because each attribute has one type and one value
        // at depth 3, and no value in these subjects is itself an OBJECT.
        for (const auto& e : elems) {
            if (e.depth == 1) sets.push_back(&e);
            if (e.depth == 2) attrs.push_back(&e);
            if (e.depth == 3 && e.type == "OBJECT") oids.push_back(&e);
            if (e.depth == 3 && e.type != "OBJECT") values.push_back(&e);
        }
        // Must stop the test on a mismatch, because the loop below indexes sets by the decoder's
        // count.
        ASSERT_EQ(name.count(), static_cast<int>(sets.size()));
        EXPECT_FALSE(name.isNullDN());
        // Runs on across RDNs while j restarts in each. In the multivalued row the third RDN uses
        // a=2 and a=3, and the e-mail address in the fourth uses a=4.
        size_t a = 0;
        for (int i = 0; i < name.count(); ++i) {
            B514Q::ByteString rdnTlv = name.get(i);
            EXPECT_EQ(hexOf(rdnTlv), hexOf(sets[static_cast<size_t>(i)]->tlv(nameDer)));
            // The constructor decodes but cannot return a status, so getErrorCode is checked
            // before the object is used.
            RRelativeDistinguishedName rdn(rdnTlv);
            ASSERT_EQ(rdn.getErrorCode(), 0);
            for (int j = 0; j < rdn.count(); ++j, ++a) {
                ASSERT_LT(a, attrs.size());
                B514Q::ByteString atvTlv = rdn.get(j);
                RAttributeTypeAndValue atv(atvTlv);
                ASSERT_EQ(atv.getErrorCode(), 0);
                EXPECT_EQ(std::string(static_cast<char*>(atv.getType())), qxtest::oidOfName(oids[a]->type == "OBJECT" ? oids[a]->value : ""));
                // The value is compared as a complete TLV, so the string type chosen by openssl
                // must survive as well as the text.
                EXPECT_EQ(hexOf(atv.getValue()), hexOf(values[a]->tlv(nameDer)));
                EXPECT_EQ(hexOf(atv.toASN1Object()), hexOf(attrs[a]->tlv(nameDer)));
            }
            EXPECT_EQ(hexOf(rdn.toASN1Object()), hexOf(rdnTlv));
        }
        // Catches a decoder that returns too few attributes; the bound check inside the loop
        // catches only too many.
        EXPECT_EQ(a, attrs.size());
        EXPECT_EQ(hexOf(name.toASN1Object()), hexOf(nameDer));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NameFromOpenssl, ::testing::ValuesIn(kNames),
                         qxtest::ByName());

// One object is decoded three times, so the test also shows that the parameter bit from an earlier
// decode does not leak into a later one.
TEST(RAlgorithmIdentifier, NullParametersAndAbsentParameters) {
    auto withNull = hexv("300d06092a864886f70d01010b0500");
    RAlgorithmIdentifier a;
    ASSERT_EQ(a.fromASN1Object(withNull.data(), static_cast<int>(withNull.size()), false), 0);
    EXPECT_EQ(a.getBitMask(), 1);
    EXPECT_EQ(hexOf(a.getParameters()), "0500");
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(withNull));
    auto without = hexv("300b06092a864886f70d01010b");
    ASSERT_EQ(a.fromASN1Object(without.data(), static_cast<int>(without.size()), true), 0);
    EXPECT_EQ(a.getBitMask(), 0);
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(without));
    // a third component is kept and written back
    auto three = hexv("300f06092a864886f70d01010b05000500");
    ASSERT_EQ(a.fromASN1Object(three.data(), static_cast<int>(three.size()), true), 0);
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(three));
}

// Parameters belong to a particular algorithm, so changing the OID clears the presence bit and the
// encoder leaves them out, although getParameters still returns the old bytes.
TEST(RAlgorithmIdentifier, SetAlgorithmDropsParameters) {
    auto withNull = hexv("300d06092a864886f70d01010b0500");
    RAlgorithmIdentifier a;
    ASSERT_EQ(a.fromASN1Object(withNull.data(), static_cast<int>(withNull.size()), true), 0);
    EXPECT_EQ(a.setAlgorithm("1.2.840.113549.1.1.1", true), 0);
    EXPECT_EQ(a.getBitMask(), 0);
    EXPECT_EQ(hexOf(a.getParameters()), "0500") << "bytes stay, bit cleared";
    // The length falls from 0d to 0b because the two NULL bytes are no longer written.
    EXPECT_EQ(hexOf(a.toASN1Object()), "300b06092a864886f70d010101");
    // OIDs are accepted with dots but returned with spaces between the arcs.
    EXPECT_STREQ(static_cast<char*>(a.getAlgorithm()), "1 2 840 113549 1 1 1");
    B514Q::ByteString p = bsOf(hexv("0500"));
    a.setParameters(p);
    // A single arc is not a valid OID, which needs at least two. The call fails and keeps the old
    // OID, yet the parameter bit is 0 afterwards.
    EXPECT_EQ(a.setAlgorithm("5", true), 1);
    EXPECT_EQ(a.getBitMask(), 0);
    EXPECT_STREQ(static_cast<char*>(a.getAlgorithm()), "1 2 840 113549 1 1 1") << "OID unchanged";
    std::string chain = static_cast<char*>(a.getErrorInfo());
    EXPECT_EQ(chain.find("[RAlgorithmIdentifier.cpp:"), 0u) << chain;
    EXPECT_NE(chain.find("RAlgorithmIdentifier::setAlgorithm-m_algorithm(1),"), std::string::npos) << chain;
}

// The rows are an empty SEQUENCE, an INTEGER where the OID belongs, an OCTET STRING as the outer
// type, and a tag with no length.
TEST(RAlgorithmIdentifier, FailuresAndChains) {
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        {"3000", 2, "RAlgorithmIdentifier::fromASN1Object-nCount(2),At least 1 component is required."},
        {"3003020101", 4, "RAlgorithmIdentifier::fromASN1Object-m_algorithm(4),"},
        {"0403020101", 1, "RAlgorithmIdentifier::fromASN1Object-asnSeq(1),"},
        {"30", 1, "-asnSeq(1),"},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RAlgorithmIdentifier a;
        EXPECT_EQ(a.fromASN1Object(d.data(), static_cast<int>(d.size()), false), c.code) << c.hex;
        EXPECT_NE(std::string(static_cast<char*>(a.getErrorInfo())).find(c.inChain), std::string::npos)
            << c.hex << ": " << static_cast<char*>(a.getErrorInfo());
    }
}

TEST(RAlgorithmIdentifier, ImplicitTagRoundTrip) {
    // [2] IMPLICIT AlgorithmIdentifier, read with the implicit-type flag set by a parent
    auto d = hexv("a20b06092a864886f70d01010b");
    RAlgorithmIdentifier a;
    a.setImplicitType();
    ASSERT_EQ(a.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    EXPECT_EQ(a.getTaggedType(), 1);
    EXPECT_EQ(a.getOptionTagNo(), 2);
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(d));
    // decoding untagged bytes afterwards drops the tagging
    auto u = hexv("300b06092a864886f70d01010b");
    ASSERT_EQ(a.fromASN1Object(u.data(), static_cast<int>(u.size()), true), 0);
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(u));
}

// Each failing row breaks one rule of the structure and has to give the matching code and message.
// Too many and too few components share code 2.
TEST(RSubjectPublicKeyInfo, StructureChecks) {
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    } cases[] = {
        {"300a300506032b6570030100", 0, ""},
        {"300c300506032b65700301000500", 2, "The number of components is not 2."},
        {"300a300506032b6570040100", 8, "subjectPublicKey component is not ASN1_TAG_BITSTRING."},
        {"3005300306012a", 2, "The number of components is not 2."},
        {"300806032b6570030100", 5, "algorithm component is not ASN1_TAG_SEQUENCE."},
        {"30053000030100", 4, "m_algorithm(4),[RAlgorithmIdentifier.cpp:"},
        {"3009300506032b657003", 1, "RSubjectPublicKeyInfo::fromASN1Object-asnSeq(1),"},
    };
    for (const auto& c : cases) {
        std::string h;
        for (char ch : std::string(c.hex))
            if (ch != ' ') h += ch;
        auto d = hexv(h);
        RSubjectPublicKeyInfo s;
        int rc = s.fromASN1Object(d.data(), static_cast<int>(d.size()), false);
        EXPECT_EQ(rc, c.code) << c.hex << " " << static_cast<char*>(s.getErrorInfo());
        if (c.code) {
            EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find(c.inChain), std::string::npos)
                << static_cast<char*>(s.getErrorInfo());
        }
    }
    // a BIT STRING of the unused-bits octet alone gives an empty key without error
    auto d = hexv("300a300506032b6570030100");
    RSubjectPublicKeyInfo s;
    ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    // Length 0 is also what a failure looks like, so the error code checked next is what tells an
    // empty key from an error.
    EXPECT_EQ(s.getSubjectPublicKey().getLength(), 0);
    EXPECT_EQ(s.getErrorCode(), 0);
}

TEST(RSubjectPublicKeyInfo, BuildAndDeepCopy) {
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("1 3 101 112", false), 0);
    RSubjectPublicKeyInfo s;
    ASSERT_EQ(s.setAlgorithm(&alg), 0);
    B514Q::ByteString key = bsOf(hexv("0102030405"));
    ASSERT_EQ(s.setSubjectPublicKey(key), 0);
    // The encoder adds the unused-bits octet 00 itself: five key bytes become 03 06 00 and the
    // key, 8 bytes in all. With the 7-byte algorithm that makes 15, hence 0f.
    EXPECT_EQ(hexOf(s.toASN1Object()), "300f300506032b6570030600" "0102030405");
    // a deep copy from an argument that fails to encode leaves the member as it was
    RAlgorithmIdentifier broken;
    broken.setImplicit(-1, 0x80);  // a tag number that cannot be written: its encoding fails
    EXPECT_EQ(s.setAlgorithm(&broken), 1);
    EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find("RSubjectPublicKeyInfo::setAlgorithm-data(1),"),
              std::string::npos);
    EXPECT_STREQ(static_cast<char*>(s.getAlgorithm()->getAlgorithm()), "1 3 101 112");
    // an algorithm that fails to encode makes the whole encoding fail with code 1
    s.getAlgorithm()->setImplicit(-1, 0x80);
    EXPECT_EQ(s.toASN1Object().getLength(), 0);
    EXPECT_EQ(s.getErrorCode(), 1);
    EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find("RSubjectPublicKeyInfo::toASN1Object-m_algorithm(1),"),
              std::string::npos);
}

TEST(RAttributeTypeAndValue, AnyValueAndChecks) {
    // The value may be any type: here the INTEGER 10, returned with its tag and length as 02010a.
    auto anyInt = hexv("3008060355040302010a");
    RAttributeTypeAndValue a;
    ASSERT_EQ(a.fromASN1Object(anyInt.data(), static_cast<int>(anyInt.size()), false), 0);
    EXPECT_EQ(hexOf(a.getValue()), "02010a");
    EXPECT_STREQ(static_cast<char*>(a.getType()), "2 5 4 3");
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(anyInt));
    // The first component is a three-character PrintableString, as long as the OID it replaces, so
    // only the tag check can reject it.
    auto firstNotOid = hexv("3008130353656f02010a");
    EXPECT_EQ(a.fromASN1Object(firstNotOid.data(), static_cast<int>(firstNotOid.size()), false), 5);
    EXPECT_NE(std::string(static_cast<char*>(a.getErrorInfo())).find("First component is not ASN1_TAG_OID."),
              std::string::npos);
    auto three = hexv("300a060355040302010a0500");
    EXPECT_EQ(a.fromASN1Object(three.data(), static_cast<int>(three.size()), false), 2);
    EXPECT_NE(std::string(static_cast<char*>(a.getErrorInfo())).find("The number of components is not 2."),
              std::string::npos);
}

TEST(NameLists, NullDnOrderAndIndexErrors) {
    // A newly built name already counts as the null DN and encodes as an empty SEQUENCE.
    RRDNSequence dn;
    EXPECT_TRUE(dn.isNullDN());
    EXPECT_EQ(hexOf(dn.toASN1Object()), "3000");
    auto nul = hexv("3000");
    ASSERT_EQ(dn.fromASN1Object(nul.data(), 2, true), 0);
    EXPECT_TRUE(dn.isNullDN());

    RAttributeTypeAndValue cn, ou;
    cn.setType("2.5.4.3");
    // Values are passed as full TLVs, here a UTF8String of two characters, because setValue is not
    // told a string type.
    B514Q::ByteString v1 = bsOf(hexv("0c024b6d"));
    cn.setValue(v1);
    ou.setType("2.5.4.11");
    B514Q::ByteString v2 = bsOf(hexv("0c0141"));
    ou.setValue(v2);
    RRelativeDistinguishedName rdn;
    ASSERT_EQ(rdn.add(&cn), 0);
    ASSERT_EQ(rdn.add(&ou), 0);
    // CN first, then OU: insertion order, not DER sort order
    EXPECT_EQ(hexOf(rdn.toASN1Object()), "3115" "300906035504030c024b6d" "3008060355040b0c0141");
    ASSERT_EQ(dn.add(&rdn), 0);
    EXPECT_EQ(dn.count(), 1);
    EXPECT_FALSE(dn.isNullDN());
    EXPECT_EQ(hexOf(dn.get(0)), "3115" "300906035504030c024b6d" "3008060355040b0c0141");
    EXPECT_EQ(dn.getErrorCode(), 0);
    // With one RDN the only valid index is 0. A bad index gives an empty ByteString and error code
    // 2, so callers must check the code.
    EXPECT_EQ(dn.get(1).getLength(), 0);
    EXPECT_EQ(dn.getErrorCode(), 2);
    EXPECT_NE(std::string(static_cast<char*>(dn.getErrorInfo())).find("Component No(1) <= index(1) Error"),
              std::string::npos);
    dn.setNullDN();
    EXPECT_TRUE(dn.isNullDN());
    EXPECT_EQ(hexOf(dn.toASN1Object()), "3000");

    RAttributeTypeAndValue broken;
    broken.setImplicit(-1, 0x80);
    EXPECT_EQ(rdn.add(&broken), 1);
    EXPECT_EQ(rdn.count(), 2) << "a failed add leaves the list unchanged";
}

}  // namespace
