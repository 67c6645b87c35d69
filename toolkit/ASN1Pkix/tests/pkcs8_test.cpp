// PKCS#8 and PKCS#5 records against the openssl command line: plain and
// encrypted private keys written by `openssl pkey` / `openssl pkcs8` decode
// to the algorithm, salt, iteration count, PRF and IV that asn1parse shows,
// re-encode byte for byte, and the same structures rebuilt with the setters
// are the same bytes, which openssl decrypts again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ASN1OctetString.h"
#include "Asn1Parse.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RPBEParameter.h"
#include "RPBES2_params.h"
#include "RPBKDF2_params.h"
#include "RPrivateKeyInfo.h"
#include "RRC2_CBC_Parameter.h"
#include "RRSAPrivateKey.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
// Copies by pointer and length, so zero octets inside DER data survive, which a conversion through
// a C string would cut off.
std::vector<uint8_t> bytesOf(const B514Q::ByteString& b) {
    return std::vector<uint8_t>(b.getBuffer(), b.getBuffer() + b.getLength());
}
// The string ends at the first zero octet, so this suits dotted OID text. Binary values are
// compared through hexOf instead.
std::string text(B514Q::ByteString& b) { return std::string(static_cast<char*>(b)); }
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }
std::string lower(std::string s) {
    // The cast to unsigned char matters because tolower has undefined behaviour for negative
    // values other than EOF.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// With copy false the record may point into the input instead of owning it, so the octets live in
// a static buffer that outlasts the call. There is one buffer per record type R, and the next
// decodeHex for the same R overwrites it. Finish with a by-reference record before decoding
// another of its type.
template <class R>
int decodeHex(R& r, const std::string& h, bool copy = true) {
    static std::vector<uint8_t> keep;
    keep = qxtest::fromHex(h);
    return r.fromASN1Object(keep.data(), static_cast<int>(keep.size()), copy);
}

// A TLV with the given identifier (hex) around the content (hex).
std::string tlv(const std::string& id, const std::string& content) {
    // Two hex digits make one octet, so content must have an even number of digits.
    size_t n = content.size() / 2;
    char len[32];
    // DER wants the shortest length form: one octet below 0x80, then 81 with one octet, then 82
    // with two. Content of 34 octets gives 22, 200 gives 81c8 and 300 gives 82012c. The last form
    // holds for content up to 65535 octets.
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return id + len + content;
}

// Maps a name as asn1parse prints it to the space-separated OID text that getAlgorithm returns.
// Names outside the table, such as rsaEncryption or ED25519, go on to qxtest::oidOfName.
std::string oidOf(const std::string& name) {
    static const std::map<std::string, std::string> names = {
        {"PBES2", "1 2 840 113549 1 5 13"},
        {"PBKDF2", "1 2 840 113549 1 5 12"},
        {"hmacWithSHA1", "1 2 840 113549 2 7"},
        {"hmacWithSHA256", "1 2 840 113549 2 9"},
        {"hmacWithSHA512", "1 2 840 113549 2 11"},
        {"aes-128-cbc", "2 16 840 1 101 3 4 1 2"},
        {"aes-256-cbc", "2 16 840 1 101 3 4 1 42"},
        {"des-ede3-cbc", "1 2 840 113549 3 7"},
        {"rc2-cbc", "1 2 840 113549 3 2"},
        {"pbeWithSHA1And3-KeyTripleDES-CBC", "1 2 840 113549 1 12 1 3"},
        {"pbeWithSHA1And40BitRC2-CBC", "1 2 840 113549 1 12 1 6"},
    };
    auto it = names.find(name);
    return it != names.end() ? it->second : qxtest::oidOfName(name);
}

// rfind with start position 0 can match only at the beginning, so this is a prefix test and any
// text after the type name is ignored.
bool isType(const ParsedElem& e, const char* type) { return e.type.rfind(type, 0) == 0; }

// asn1parse prints INTEGER values in hex, hence base 16: 0800 gives 2048. std::stol throws when
// there are no digits or the value does not fit a long.
long intOf(const ParsedElem& e) { return std::stol(e.value, nullptr, 16); }

// ---- plain PrivateKeyInfo ----------------------------------------------------

struct PlainCase {
    const char* name;
    // Pasted unchanged into the genpkey command line, so it has to be a complete set of options.
    const char* genpkey;
    // Used twice: compared directly with the OID name from asn1parse, and passed to oidOf to get
    // the dotted form.
    const char* algorithm;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const PlainCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The key types differ in their algorithm parameters: NULL for RSA, a curve OID for EC, none for
// Ed25519 and X448, and a SEQUENCE for RSA-PSS. That exercises the AlgorithmIdentifier inside the
// record in each of these shapes.
const PlainCase kPlain[] = {
    {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024", "rsaEncryption"},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "id-ecPublicKey"},
    {"ed25519", "-algorithm ED25519", "ED25519"},
    {"x448", "-algorithm X448", "X448"},
    {"rsapss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_pss_keygen_md:sha256", "rsassaPss"},
};

class PrivateKeyInfoFromOpenssl : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PrivateKeyInfoFromOpenssl, FieldsAndReencoding) {
    const PlainCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey " + std::string(c.genpkey) + " -out " + dir.file("k.pem"), &out), 0) << out;
    // -topk8 -nocrypt writes an unencrypted PKCS#8 record in DER. The same file feeds both
    // asn1parse and the decoder, so the two views describe the same octets.
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("k.der"), &out), 0) << out;
    auto der = qxtest::readFile(dir.file("k.der"));
    auto elems = qxtest::asn1parse(dir.file("k.der"));
    const ParsedElem *version = nullptr, *alg = nullptr, *oid = nullptr, *key = nullptr;
    // Depth 0 is the outer SEQUENCE, depth 1 its components. The first-match guard on oid matters
    // for EC keys, where the curve is a second OBJECT at depth 2 after the algorithm OID. The
    // pointers refer into elems, so that vector must not change while they are in use.
    for (const auto& e : elems) {
        if (e.depth == 1 && e.type == "INTEGER" && !version) version = &e;
        if (e.depth == 1 && e.type == "SEQUENCE" && !alg) alg = &e;
        if (e.depth == 2 && e.type == "OBJECT" && !oid) oid = &e;
        if (e.depth == 1 && isType(e, "OCTET STRING")) key = &e;
    }
    ASSERT_TRUE(version && alg && oid && key);
    // Decoding by reference is valid here because der outlives pki, which is created anew in each
    // pass.
    for (bool copy : {true, false}) {
        RPrivateKeyInfo pki;
        ASSERT_EQ(pki.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(pki);
        EXPECT_EQ(pki.getVersion(), intOf(*version));
        EXPECT_EQ(text(pki.getPrivateKeyAlgorithm()->getAlgorithm()), oidOf(c.algorithm));
        EXPECT_EQ(oid->value, c.algorithm);
        // The nested algorithm is compared as a whole TLV, identifier and length included, while
        // the private key below is compared by content alone, because getPrivateKey returns the
        // octets without their header.
        EXPECT_EQ(hexOf(pki.getPrivateKeyAlgorithm()->toASN1Object()), hexOf(alg->tlv(der)));
        EXPECT_EQ(hexOf(pki.getPrivateKey()), hexOf(key->content(der)));
        EXPECT_EQ(pki.getErrorCode(), 0);
        EXPECT_EQ(pki.getAttributes()->count(), 0);
        EXPECT_EQ(hexOf(pki.toASN1Object()), hexOf(der));
    }
    // rebuilt with the setters: the same bytes
    RPrivateKeyInfo built;
    B514Q::ByteString derBs = bsOf(der);
    // A decode through the constructor has no return value, so its result has to be taken from
    // getErrorCode before the fields are used.
    RPrivateKeyInfo read(derBs);
    ASSERT_EQ(read.getErrorCode(), 0);
    ASSERT_EQ(built.setVersion(intOf(*version)), 0);
    ASSERT_EQ(built.setPrivateKeyAlgorithm(read.getPrivateKeyAlgorithm()), 0);
    B514Q::ByteString keyOctets = read.getPrivateKey();
    ASSERT_EQ(built.setPrivateKey(keyOctets), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(der));
}

INSTANTIATE_TEST_SUITE_P(Keys, PrivateKeyInfoFromOpenssl, ::testing::ValuesIn(kPlain),
                         qxtest::ByName());

// The privateKey octets of an RSA key are themselves a DER RSAPrivateKey. This decodes both layers
// and compares the modulus with the one openssl prints for the same key.
TEST(RPrivateKeyInfo, RsaKeyInsideMatchesOpensslText) {
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir.file("k.pem"), &out), 0);
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("k.der"), &out), 0);
    ASSERT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("k.der") + " -modulus -noout", &out), 0);
    auto der = qxtest::readFile(dir.file("k.der"));
    B514Q::ByteString derBs = bsOf(der);
    RPrivateKeyInfo pki(derBs);
    ASSERT_EQ(pki.getErrorCode(), 0);
    RRSAPrivateKey rsa(pki.getPrivateKey());
    ASSERT_EQ(rsa.getErrorCode(), 0) << info(rsa);
    // openssl prints the modulus as Modulus= followed by upper-case hex and a line end, so the
    // prefix and line end are removed and the digits lowered before comparing. The printed value
    // has no leading 00, so getModulus must leave out the sign octet that the DER INTEGER needs
    // for a 1024-bit modulus.
    std::string modulus = out.substr(out.find('=') + 1);
    while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r')) modulus.pop_back();
    EXPECT_EQ(hexOf(rsa.getModulus()), lower(modulus));
}

TEST(RPrivateKeyInfo, AttributesAndOneAsymmetricKey) {
    std::string version = "020100";
    std::string alg = "300506032b6570";  // Ed25519
    // An OCTET STRING of 0x22 = 34 octets holding another of 0x20 = 32 octets; the 64 digits are
    // 32 octets of value 0x11.
    std::string key = "04220420" + std::string(64, '1');
    // [0] IMPLICIT attributes: friendlyName, then localKeyId (not in sorted order)
    std::string a1 = "3013" "06092a864886f70d010914" "3106" "1e0400410042";
    std::string a2 = "3010" "06092a864886f70d010915" "3103" "040101";
    // The [0] tag is IMPLICIT, so a0 stands in place of the SET tag and the attributes follow it
    // directly. Sorted order would put a2 (3010...) before a1 (3013...), so an encoder that sorted
    // the attributes would fail the byte comparison below.
    std::string der = tlv("30", version + alg + key + tlv("a0", a1 + a2));
    for (bool copy : {true, false}) {
        RPrivateKeyInfo pki;
        ASSERT_EQ(decodeHex(pki, der, copy), 0) << info(pki);
        RPKCS12Attributes* list = pki.getAttributes();
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(hexOf(list->get(0)), a1);
        EXPECT_EQ(hexOf(list->get(1)), a2);
        EXPECT_EQ(hexOf(pki.toASN1Object()), der);
    }
    // the attributes of one decoded key set on another: the [0] they were read
    // with does not get in the way
    {
        RPrivateKeyInfo from, to;
        ASSERT_EQ(decodeHex(from, der), 0);
        // The target is decoded without attributes, so whatever appears under [0] afterwards comes
        // from setAttributes. The result must equal der, the record the list was taken from.
        ASSERT_EQ(decodeHex(to, tlv("30", version + alg + key)), 0);
        ASSERT_EQ(to.setAttributes(from.getAttributes()), 0) << info(to);
        EXPECT_EQ(to.getAttributes()->count(), 2);
        EXPECT_EQ(hexOf(to.toASN1Object()), der);
        EXPECT_EQ(to.setAttributes(nullptr), 1);
    }
    // a fourth component [1] (publicKey of a version 1 key) is kept and written back
    std::string oak = tlv("30", "020101" + alg + key + "8121" "00" + std::string(64, '2'));
    // The last component of oak is 81 21: 33 octets, made of a zero count of unused bits and then
    // 32 octets of public key.
    RPrivateKeyInfo pki;
    // This first decode leaves two attributes in pki, so the next one, on the same object, shows
    // that decoding clears earlier state.
    ASSERT_EQ(decodeHex(pki, der), 0);
    ASSERT_EQ(decodeHex(pki, oak), 0) << info(pki);
    EXPECT_EQ(pki.getVersion(), 1);
    EXPECT_EQ(pki.getAttributes()->count(), 0) << "attributes of the earlier decode do not survive";
    EXPECT_EQ(hexOf(pki.toASN1Object()), oak);

    // attributes set on a record: written under [0] in the order added
    RPKCS12Attributes fresh;
    // The attributes are added as a2 then a1, the reverse of the order in der, so the expected
    // bytes can come only from the order of the add calls.
    B514Q::ByteString b2 = bsHex(a2), b1 = bsHex(a1);
    ASSERT_EQ(fresh.add(b2), 0);
    ASSERT_EQ(fresh.add(b1), 0);
    // pki still holds the [1] component from oak. The new [0] has to be written between the
    // private key and that component, not appended after it.
    ASSERT_EQ(pki.setAttributes(&fresh), 0);
    EXPECT_EQ(hexOf(pki.toASN1Object()),
              tlv("30", "020101" + alg + key + tlv("a0", a2 + a1) + "8121" "00" + std::string(64, '2')));
    // Encoded by itself the list still starts with 30, so using it in the record did not change
    // the tag of the caller's object.
    EXPECT_EQ(hexOf(fresh.toASN1Object()), tlv("30", a2 + a1));
}

// setVersion accepts 4 and refuses 5, 7 and -1 with return code 1. A refused call leaves the
// stored version alone, which is why 4 is still there after the attempt with 7.
TEST(RPrivateKeyInfo, VersionCountsAndTags) {
    RPrivateKeyInfo pki;
    EXPECT_EQ(pki.setVersion(5), 1);
    EXPECT_NE(info(pki).find("setVersion-version(1),Data version is incorrect."), std::string::npos);
    EXPECT_EQ(pki.setVersion(-1), 1);
    EXPECT_EQ(pki.setVersion(4), 0);
    EXPECT_EQ(pki.getVersion(), 4);
    EXPECT_EQ(pki.setVersion(7), 1);
    EXPECT_EQ(pki.getVersion(), 4);

    const std::string alg = "300506032b6570";
    // The expected code is the return value and also the number in brackets in the message, so
    // both are checked against one another. Version 7 is accepted when decoding although
    // setVersion refuses it: the row with 020107 and an empty algorithm fails with 7 because of
    // the algorithm, and the next row, with a valid one, returns 0.
    struct Case {
        std::string hex;
        int code;
        const char* text;
    } cases[] = {
        {tlv("30", "020100" + alg), 2, "RPrivateKeyInfo::fromASN1Object-nCount(2),At least 3 components are required."},
        {tlv("30", "020100" + alg + "0300"), 11, "asnSeq(11),privateKey component is not ASN1_TAG_OCTETSTRING."},
        {tlv("30", "040100" + alg + "0400"), 5, "asnSeq(5),version component is not ASN1_TAG_INTEGER."},
        {tlv("30", "020100" "020100" "0400"), 8, "asnSeq(8),privateKeyAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {tlv("30", "020107" "3000" "0400"), 7, "m_privateKeyAlgorithm(7),"},
        {tlv("30", "020107" + alg + "0400" "a0023000"), 0, ""},
        {"0400", 1, "asnSeq(1),"},
    };
    for (const auto& c : cases) {
        RPrivateKeyInfo r;
        EXPECT_EQ(decodeHex(r, c.hex), c.code) << c.hex << " " << info(r);
        if (c.code) {
            EXPECT_NE(info(r).find(c.text), std::string::npos) << info(r);
        }
    }
    // a version that does not fit in 32 bits is reported, not given as 0
    RPrivateKeyInfo big;
    // The INTEGER is 01 00 00 00 00, or 2 to the power 32, whose low 32 bits are all zero; plain
    // truncation would look like a valid version 0. The decode itself succeeds and the problem is
    // reported by getVersion, so the error code is read after that call.
    ASSERT_EQ(decodeHex(big, tlv("30", "02050100000000" + alg + "0400")), 0);
    EXPECT_EQ(big.getVersion(), -1);
    EXPECT_EQ(big.getErrorCode(), 1);
}

// A key info built without setVersion is written with version 0, an INTEGER
// that it (and any PKCS#8 reader) reads back, never an INTEGER of no octets.
TEST(RPrivateKeyInfo, UnsetVersionWrittenAsZero) {
    const std::string alg = "300506032b6570";
    RAlgorithmIdentifier algorithm;
    ASSERT_EQ(decodeHex(algorithm, alg), 0);
    RPrivateKeyInfo built;
    ASSERT_EQ(built.setPrivateKeyAlgorithm(&algorithm), 0);
    B514Q::ByteString key = bsHex("0420" "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    ASSERT_EQ(built.setPrivateKey(key), 0);
    EXPECT_EQ(built.getVersion(), 0);
    const std::string der = hexOf(built.toASN1Object());
    ASSERT_EQ(built.getErrorCode(), 0) << info(built);
    // setPrivateKey takes the content and the encoder adds the outer OCTET STRING: the 34 octets
    // of key, which already begin with 04 20, are written behind 04 22.
    EXPECT_EQ(der, tlv("30", "020100" + alg + tlv("04", hexOf(key))));
    RPrivateKeyInfo again;
    ASSERT_EQ(decodeHex(again, der), 0) << info(again);
    EXPECT_EQ(again.getVersion(), 0);
}

// ---- encrypted keys --------------------------------------------------------

struct EncCase {
    const char* name;
    const char* pkcs8;  // openssl pkcs8 -topk8 options
    // Selects the parameter structure: PBES2 with a nested key derivation function and scheme, or
    // when false the plain salt and iteration count of RPBEParameter.
    bool pbes2;
    const char* scheme;  // asn1parse name of the encryption scheme or PBE algorithm
    const char* prf;     // asn1parse name of the PRF, or "" when absent
    // True when a keyLength INTEGER is expected after the iteration count, which moves each later
    // element one place on.
    bool keyLength;
    // True when the scheme parameters are a SEQUENCE of version and IV instead of a bare IV. It
    // also allows the case to be skipped and adds the provider options for decrypting.
    bool rc2;
};
void PrintTo(const EncCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The hmacWithSHA1 row expects no PRF element, because that is the PBKDF2 default and DER leaves
// defaults out. The two rows with -iter 1 sit on the lowest iteration count the decoders accept.
const EncCase kEnc[] = {
    {"aes256_sha256", "-v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 2048", true, "aes-256-cbc", "hmacWithSHA256", false, false},
    {"aes128_sha1", "-v2 aes-128-cbc -v2prf hmacWithSHA1 -iter 1000", true, "aes-128-cbc", "", false, false},
    {"des3_sha512", "-v2 des3 -v2prf hmacWithSHA512 -iter 5000", true, "des-ede3-cbc", "hmacWithSHA512", false, false},
    {"aes256_iter1", "-v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 1", true, "aes-256-cbc", "hmacWithSHA256", false, false},
    {"rc2_legacy", "-v2 rc2-cbc -iter 1000 -provider legacy -provider default", true, "rc2-cbc", "hmacWithSHA256", true, true},
    {"v1_sha1_3des", "-v1 PBE-SHA1-3DES -iter 2048", false, "pbeWithSHA1And3-KeyTripleDES-CBC", "", false, false},
    {"v1_sha1_3des_iter1", "-v1 PBE-SHA1-3DES -iter 1", false, "pbeWithSHA1And3-KeyTripleDES-CBC", "", false, false},
};

class EncryptedFromOpenssl : public ::testing::TestWithParam<EncCase> {};

TEST_P(EncryptedFromOpenssl, ParametersEqualAsn1parse) {
    const EncCase& c = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir.file("k.pem"), &out), 0);
    int rc = qxtest::openssl("pkcs8 -topk8 -in " + dir.file("k.pem") + " " + c.pkcs8 +
                                 " -passout pass:secret -outform DER -out " + dir.file("e.der"),
                             &out);
    // RC2 lives in the legacy provider, which an openssl installation may lack, so an RC2 failure
    // skips the case. For the other rows a failure fails the test.
    if (rc != 0 && c.rc2) GTEST_SKIP() << "no RC2 in this openssl: " << out;
    ASSERT_EQ(rc, 0) << out;
    auto der = qxtest::readFile(dir.file("e.der"));
    auto e = qxtest::asn1parse(dir.file("e.der"));
    // Guards the fixed indices below: the PBE branch reads as far as e[i + 3], which is element 5.
    ASSERT_GE(e.size(), 6u);
    // Walk the elements in order: [1] outer algorithm SEQUENCE, [2] its OID ...
    size_t i = 2;
    ASSERT_EQ(e[i].type, "OBJECT");
    // In a version 1 scheme the encryption algorithm is itself the outer OID, while PBES2 names
    // its cipher further inside.
    EXPECT_EQ(e[i].value, c.pbes2 ? "PBES2" : c.scheme);
    const ParsedElem& outerParams = e[i + 1];
    // encryptedData closes the record, so it is the last element however many parameters come
    // before it.
    const ParsedElem& data = e.back();
    ASSERT_TRUE(isType(data, "OCTET STRING"));

    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "by reference");
        REncryptedPrivateKeyInfo epki;
        ASSERT_EQ(epki.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(epki);
        RAlgorithmIdentifier* alg = epki.getEncryptionAlgorithm();
        EXPECT_EQ(text(alg->getAlgorithm()), oidOf(e[i].value));
        // getParameters returns the complete TLV, so it is compared with tlv(der), while
        // getEncryptedData returns content alone.
        EXPECT_EQ(hexOf(alg->getParameters()), hexOf(outerParams.tlv(der)));
        EXPECT_EQ(hexOf(epki.getEncryptedData()), hexOf(data.content(der)));
        EXPECT_EQ(hexOf(epki.toASN1Object()), hexOf(der));

        // This refers to the parameters held by epki. When copy is false the records decoded from
        // it below may point into the same octets, so der and epki must both outlive them.
        B514Q::ByteString& paramsTlv = alg->getParameters();
        // For version 1 schemes the salt and iteration count follow the parameter SEQUENCE
        // directly, at i + 2 and i + 3, and the rest of the loop body does not apply.
        if (!c.pbes2) {
            RPBEParameter pbe;
            ASSERT_EQ(pbe.fromASN1Object(paramsTlv.getBuffer(), static_cast<int>(paramsTlv.getLength()), copy), 0);
            ASSERT_TRUE(isType(e[i + 2], "OCTET STRING"));
            EXPECT_EQ(hexOf(pbe.getSalt()), hexOf(e[i + 2].content(der)));
            EXPECT_EQ(pbe.getIterationCount(), intOf(e[i + 3]));
            EXPECT_EQ(hexOf(pbe.toASN1Object()), hexOf(outerParams.tlv(der)));
            continue;
        }
        RPBES2_params pbes2;
        ASSERT_EQ(pbes2.fromASN1Object(paramsTlv.getBuffer(), static_cast<int>(paramsTlv.getLength()), copy), 0)
            << info(pbes2);
        EXPECT_EQ(text(pbes2.getKeyDerivationFunc()->getAlgorithm()), oidOf("PBKDF2"));
        // elements: i+2 kdf SEQUENCE, i+3 PBKDF2 OID, i+4 params SEQUENCE, i+5 salt, i+6 iterations ...
        size_t k = i + 5;
        ASSERT_TRUE(isType(e[k], "OCTET STRING"));
        RPBKDF2_params kdf(pbes2.getKeyDerivationFunc()->getParameters());
        ASSERT_EQ(kdf.getErrorCode(), 0) << info(kdf);
        EXPECT_EQ(hexOf(kdf.getSpecified()), hexOf(e[k].content(der)));
        EXPECT_EQ(kdf.getIterationCount(), intOf(e[k + 1]));
        // next walks over the optional fields and ends on the SEQUENCE of the encryption scheme.
        // For aes256_sha256, k is 7 and next starts at 9, the PRF SEQUENCE; it passes the OID at
        // 10 and the NULL at 11 and stops at 12, so the scheme OID is at 13 and the IV at 14.
        size_t next = k + 2;
        // Expected bits: 0x01 for a salt given as octets, 0x04 for keyLength and 0x08 for a PRF
        // that is present in the encoding.
        unsigned char mask = 0x01;
        if (c.keyLength) {
            ASSERT_EQ(e[next].type, "INTEGER");
            EXPECT_EQ(kdf.getKeyLength(), intOf(e[next]));
            mask |= 0x04;
            ++next;
        }
        if (*c.prf) {
            ASSERT_EQ(e[next + 1].type, "OBJECT");
            EXPECT_EQ(e[next + 1].value, c.prf);
            EXPECT_EQ(text(kdf.getPRF()->getAlgorithm()), oidOf(c.prf));
            mask |= 0x08;
            // Steps over the PRF SEQUENCE and its OID; the NULL parameters are an element of their
            // own and are passed separately if present.
            next += 2;
            if (e[next].type == "NULL") ++next;
        } else {
            // the default is filled in, but never written back
            EXPECT_EQ(text(kdf.getPRF()->getAlgorithm()), oidOf("hmacWithSHA1"));
            EXPECT_EQ(hexOf(kdf.getPRF()->getParameters()), "0500");
        }
        // Bit 0x08 must stay clear when getPRF returns the filled-in default, since the encoder
        // would otherwise write a field that the input does not have.
        EXPECT_EQ(kdf.getBitMask(), mask);
        EXPECT_EQ(hexOf(kdf.toASN1Object()), hexOf(e[i + 4].tlv(der)));
        // the encryption scheme and its IV
        RAlgorithmIdentifier* scheme = pbes2.getEncryptionScheme();
        ASSERT_EQ(e[next + 1].type, "OBJECT");
        EXPECT_EQ(e[next + 1].value, c.scheme);
        EXPECT_EQ(text(scheme->getAlgorithm()), oidOf(c.scheme));
        // RC2 parameters take three elements: the SEQUENCE at next + 2, the version at next + 3
        // and the IV at next + 4. The other ciphers have a single OCTET STRING at next + 2.
        if (c.rc2) {
            RRC2_CBC_Parameter rc2(scheme->getParameters());
            ASSERT_EQ(rc2.getErrorCode(), 0) << info(rc2);
            EXPECT_EQ(rc2.getBitMask(), 0x01);
            EXPECT_EQ(rc2.getVersion(), intOf(e[next + 3]));
            EXPECT_EQ(hexOf(rc2.getIV()), hexOf(e[next + 4].content(der)));
            EXPECT_EQ(hexOf(rc2.toASN1Object()), hexOf(e[next + 2].tlv(der)));
        } else {
            ASN1OctetString iv(scheme->getParameters());
            EXPECT_EQ(hexOf(iv.getValue()), hexOf(e[next + 2].content(der)));
        }
        EXPECT_EQ(hexOf(pbes2.toASN1Object()), hexOf(outerParams.tlv(der)));
    }

    // Rebuilt from the values read, with the setters only: the same bytes,
    // and openssl decrypts them.
    B514Q::ByteString derBs = bsOf(der);
    REncryptedPrivateKeyInfo read(derBs);
    ASSERT_EQ(read.getErrorCode(), 0);
    RAlgorithmIdentifier outer;
    ASSERT_EQ(outer.setAlgorithm(read.getEncryptionAlgorithm()->getAlgorithm(), true), 0);
    if (c.pbes2) {
        RPBES2_params readPbes2(read.getEncryptionAlgorithm()->getParameters());
        RPBKDF2_params readKdf(readPbes2.getKeyDerivationFunc()->getParameters());
        RPBKDF2_params kdf;
        B514Q::ByteString salt = readKdf.getSpecified();
        kdf.setSpecified(salt);
        kdf.setIterationCount(readKdf.getIterationCount());
        // Optional fields are copied only if their bit is set. For aes128_sha1, getPRF would
        // return the default, and passing it to setPRF would write it out and break the byte
        // comparison.
        if (readKdf.getBitMask() & 0x04) kdf.setKeyLength(readKdf.getKeyLength());
        if (readKdf.getBitMask() & 0x08) {
            ASSERT_EQ(kdf.setPRF(readKdf.getPRF()), 0);
        }
        RAlgorithmIdentifier kdfAlg;
        kdfAlg.setAlgorithm("1 2 840 113549 1 5 12", true);
        // The structure is built from the inside out: parameters go into an algorithm as finished
        // DER, so kdf must be complete before it is encoded here.
        kdfAlg.setParameters(kdf.toASN1Object());
        // Checked after encoding, because toASN1Object reports a failure through the error code
        // and an empty result.
        ASSERT_EQ(kdf.getErrorCode(), 0);
        RAlgorithmIdentifier scheme;
        scheme.setAlgorithm(readPbes2.getEncryptionScheme()->getAlgorithm(), true);
        if (c.rc2) {
            RRC2_CBC_Parameter readRc2(readPbes2.getEncryptionScheme()->getParameters());
            RRC2_CBC_Parameter rc2;
            rc2.setVersion(static_cast<int>(readRc2.getVersion()));
            B514Q::ByteString iv = readRc2.getIV();
            ASSERT_EQ(rc2.setIV(iv), 0);
            scheme.setParameters(rc2.toASN1Object());
        } else {
            ASN1OctetString readIv(readPbes2.getEncryptionScheme()->getParameters());
            ASN1OctetString iv;
            // getValue gives the bare IV; the new OCTET STRING puts the header back when it is
            // encoded as the scheme parameters.
            iv.setValue(readIv.getValue());
            scheme.setParameters(iv.toASN1Object());
        }
        RPBES2_params pbes2;
        ASSERT_EQ(pbes2.setKeyDerivationFunc(&kdfAlg), 0);
        ASSERT_EQ(pbes2.setEncryptionScheme(&scheme), 0);
        outer.setParameters(pbes2.toASN1Object());
    } else {
        RPBEParameter readPbe(read.getEncryptionAlgorithm()->getParameters());
        RPBEParameter pbe;
        B514Q::ByteString salt = readPbe.getSalt();
        pbe.setSalt(salt);
        pbe.setIterationCount(readPbe.getIterationCount());
        outer.setParameters(pbe.toASN1Object());
    }
    REncryptedPrivateKeyInfo built;
    ASSERT_EQ(built.setEncryptionAlgorithm(&outer), 0);
    B514Q::ByteString enc = read.getEncryptedData();
    ASSERT_EQ(built.setEncryptedData(enc), 0);
    B514Q::ByteString builtDer = built.toASN1Object();
    ASSERT_EQ(built.getErrorCode(), 0);
    EXPECT_EQ(hexOf(builtDer), hexOf(der));
    qxtest::writeFile(dir.file("built.der"), bytesOf(builtDer));
    // Decrypting RC2 needs the legacy provider too. The default provider is named with it because
    // loading a provider explicitly stops openssl from loading the default one by itself.
    std::string extra = c.rc2 ? " -provider legacy -provider default" : "";
    ASSERT_EQ(qxtest::openssl("pkcs8 -inform DER -in " + dir.file("built.der") + " -passin pass:secret -out " +
                                  dir.file("plain.pem") + extra,
                              &out),
              0)
        << out;
    std::string a, b;
    qxtest::openssl("pkey -in " + dir.file("plain.pem") + " -text -noout", &a);
    qxtest::openssl("pkey -in " + dir.file("k.pem") + " -text -noout", &b);
    EXPECT_EQ(a, b);
}

INSTANTIATE_TEST_SUITE_P(Keys, EncryptedFromOpenssl, ::testing::ValuesIn(kEnc),
                         qxtest::ByName());

// ---- the two-field records ----------------------------------------------------

TEST(TwoFieldRecords, CountsAndTags) {
    const std::string alg = "300506032b6570";
    // three components: the count message, and the tagging is not taken over
    REncryptedPrivateKeyInfo epki;
    // Here the record is wrapped in an explicit [0]. The inner count is wrong, so the decode fails
    // with 2 and getTaggedType must still be 0; otherwise a failed decode would affect how the
    // object is encoded later.
    EXPECT_EQ(decodeHex(epki, tlv("a0", tlv("30", alg + "0400" "0400"))), 2);
    EXPECT_NE(info(epki).find("REncryptedPrivateKeyInfo::fromASN1Object-asnSeq(2),The number of components is not 2."),
              std::string::npos);
    EXPECT_EQ(epki.getTaggedType(), 0);
    EXPECT_EQ(decodeHex(epki, tlv("30", "0400" "0400")), 5);
    EXPECT_NE(info(epki).find("encryptionAlgorithm component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    EXPECT_EQ(decodeHex(epki, tlv("30", alg + "0500")), 8);
    EXPECT_NE(info(epki).find("encryptedData component is not ASN1_TAG_OCTETSTRING."), std::string::npos);
    // The same wrapper around a valid record is remembered and written back: 9 octets of content
    // give a0 0b 30 09 and then the two components.
    ASSERT_EQ(decodeHex(epki, tlv("a0", tlv("30", alg + "0400"))), 0);
    EXPECT_EQ(hexOf(epki.toASN1Object()), tlv("a0", tlv("30", alg + "0400")));

    RPBEParameter pbe;
    EXPECT_EQ(decodeHex(pbe, tlv("30", "0400" "020101" "020101")), 2);
    EXPECT_NE(info(pbe).find("The number of components is not 2."), std::string::npos);
    EXPECT_EQ(decodeHex(pbe, tlv("30", "0500" "020101")), 5);
    EXPECT_NE(info(pbe).find("salt component is not ASN1_TAG_OCTETSTRING."), std::string::npos);
    EXPECT_EQ(decodeHex(pbe, tlv("30", "0400" "0400")), 8);
    EXPECT_NE(info(pbe).find("iterationCount component is not ASN1_TAG_INTEGER."), std::string::npos);

    RPBES2_params pbes2;
    EXPECT_EQ(decodeHex(pbes2, tlv("30", alg + alg + alg)), 2);
    EXPECT_EQ(decodeHex(pbes2, tlv("30", "0400" + alg)), 5);
    EXPECT_NE(info(pbes2).find("keyDerivationFunc component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    EXPECT_EQ(decodeHex(pbes2, tlv("30", alg + "0400")), 8);
    EXPECT_NE(info(pbes2).find("encryptionScheme component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    // 3000 has the right tag and so passes the check that gives 8, but an empty algorithm cannot
    // be decoded, which is reported as 7 from the nested record.
    EXPECT_EQ(decodeHex(pbes2, tlv("30", alg + "3000")), 7);
    EXPECT_NE(info(pbes2).find("m_encryptionScheme(7),"), std::string::npos);
}

// Accepted counts run from 1 to 10,000,000 inclusive. The rows include 2 to the power 32, which
// would truncate to 0 in 32 bits, and 0203989680, which has the digits of the upper limit without
// the leading 00 and is therefore negative.
TEST(IterationCounts, BoundedOnReading) {
    struct Case {
        const char* count;  // INTEGER TLV
        bool accepted;
    } cases[] = {
        {"020101", true},         {"020100", false},         {"0201ff", false},
        {"020400989680", true},   // 10,000,000
        {"020400989681", false},  // one more
        {"0203989680", false},    // negative
        {"02047fffffff", false},  {"02050100000000", false}, {"0202ffff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        RPBEParameter pbe;
        // The salt is fixed and valid, so the count alone decides the result.
        std::string pbeDer = tlv("30", "04081122334455667788" + std::string(c.count));
        // Both records apply the same range but number the failure differently: 9 in RPBEParameter
        // and 16 in RPBKDF2_params.
        EXPECT_EQ(decodeHex(pbe, pbeDer), c.accepted ? 0 : 9);
        if (!c.accepted) {
            EXPECT_NE(info(pbe).find("m_iterationCount(9),The iteration count is out of range."), std::string::npos);
        }

        RPBKDF2_params kdf;
        EXPECT_EQ(decodeHex(kdf, tlv("30", "04081122334455667788" + std::string(c.count))), c.accepted ? 0 : 16);
        if (!c.accepted) {
            EXPECT_NE(info(kdf).find("m_iterationCount(16),The iteration count is out of range."), std::string::npos);
        }
    }
    // the setters still take what the caller gives
    RPBEParameter pbe;
    B514Q::ByteString salt = bsHex("0102030405060708");
    pbe.setSalt(salt);
    // The range applies when decoding, not here: a count of 0 is stored and written as 020100,
    // which the decoder refuses in the table above.
    EXPECT_EQ(pbe.setIterationCount(0), 0);
    EXPECT_EQ(hexOf(pbe.toASN1Object()), "300d04080102030405060708020100");
}

// ---- PBKDF2-params -----------------------------------------------------------

TEST(RPBKDF2_params, OptionalFieldsAndDefaultPrf) {
    const std::string salt = "04081122334455667788";
    const std::string iter = "02020800";
    const std::string sha256 = "300c06082a864886f70d02090500";
    RPBKDF2_params p;
    // With neither optional field present, the mask holds only the salt bit and getPRF supplies
    // HMAC-SHA1 with NULL parameters, which the encoder then leaves out.
    ASSERT_EQ(decodeHex(p, tlv("30", salt + iter)), 0);
    EXPECT_EQ(p.getBitMask(), 0x01);
    EXPECT_EQ(text(p.getPRF()->getAlgorithm()), "1 2 840 113549 2 7");
    EXPECT_EQ(hexOf(p.getPRF()->getParameters()), "0500");
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", salt + iter));
    EXPECT_EQ(p.getIterationCount(), 2048);

    for (bool copy : {true, false}) {
        ASSERT_EQ(decodeHex(p, tlv("30", salt + iter + "020120" + sha256), copy), 0);
        // 0x0D is 0x01 for the salt, 0x04 for keyLength and 0x08 for the PRF.
        EXPECT_EQ(p.getBitMask(), 0x0D);
        EXPECT_EQ(p.getKeyLength(), 32);
        EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", salt + iter + "020120" + sha256));
    }
    // p still holds keyLength 32 from the loop, so this decode must clear both the value and bit
    // 0x04, giving 0x09.
    ASSERT_EQ(decodeHex(p, tlv("30", salt + iter + sha256)), 0);
    EXPECT_EQ(p.getBitMask(), 0x09);
    EXPECT_EQ(p.getKeyLength(), 0) << "the key length of the earlier decode does not survive";
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", salt + iter + sha256));

    // a third component of another type is skipped
    ASSERT_EQ(decodeHex(p, tlv("30", salt + iter + "0500" + sha256)), 0);
    // The PRF behind the skipped component is not read either: bit 0x08 is clear and getPRF gives
    // the SHA-1 default although the input names SHA-256.
    EXPECT_EQ(p.getBitMask(), 0x01);
    EXPECT_EQ(text(p.getPRF()->getAlgorithm()), "1 2 840 113549 2 7");

    // The salt is a choice made by tag: OCTET STRING selects specified, SEQUENCE selects
    // otherSource. A BOOLEAN is neither and gives 7.
    EXPECT_EQ(decodeHex(p, tlv("30", "0101ff" + iter)), 7);
    EXPECT_NE(info(p).find("asnSeq(7),Any component does not choesen(salt component)."), std::string::npos);
    EXPECT_EQ(decodeHex(p, tlv("30", salt)), 2);
    EXPECT_NE(info(p).find("asnSeq(2),At least 2 components are required."), std::string::npos);
    EXPECT_EQ(decodeHex(p, tlv("30", salt + "0400")), 10);
    EXPECT_NE(info(p).find("iterationCount component is not ASN1_TAG_INTEGER."), std::string::npos);
    // The iteration count must be the second component, so a PRF placed before it fails the
    // INTEGER check.
    EXPECT_EQ(decodeHex(p, tlv("30", salt + sha256 + iter)), 10);
    // The empty SEQUENCE is taken as otherSource by its tag and then fails as an algorithm, hence
    // 6 and not 7. In third place the same two octets are read as the PRF and give 14.
    EXPECT_EQ(decodeHex(p, tlv("30", "3000" + iter)), 6);
    EXPECT_NE(info(p).find("m_otherSource(6),"), std::string::npos);
    EXPECT_EQ(decodeHex(p, tlv("30", salt + iter + "3000")), 14);
    // An algorithm in first place is a valid otherSource, so the mask is 0x02 and the same octets
    // that serve as a PRF elsewhere are written back as the salt.
    ASSERT_EQ(decodeHex(p, tlv("30", sha256 + iter)), 0);
    EXPECT_EQ(p.getBitMask(), 0x02);
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", sha256 + iter));
}

TEST(RPBKDF2_params, SettersAndTheSaltChoice) {
    RPBKDF2_params p;
    // Encoding before a salt alternative is chosen yields an empty result and error 3.
    EXPECT_EQ(p.toASN1Object().getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 3);
    EXPECT_NE(info(p).find("toASN1Object-m_ucBitMask(3),Any component does not chosen."), std::string::npos);

    B514Q::ByteString salt = bsHex("0102030405060708");
    p.setSpecified(salt);
    p.setIterationCount(2048);
    EXPECT_EQ(hexOf(p.toASN1Object()), "300e" "04080102030405060708" "02020800");
    RAlgorithmIdentifier other;
    other.setAlgorithm("1 2 3 4", true);
    // The two salt alternatives exclude each other: setting otherSource clears 0x01 and sets 0x02,
    // and calling setSpecified again reverses that. The iteration count is kept through both
    // changes.
    ASSERT_EQ(p.setOtherSource(&other), 0);
    EXPECT_EQ(p.getBitMask(), 0x02);
    EXPECT_EQ(hexOf(p.toASN1Object()), "300b" "300506032a0304" "02020800");
    p.setSpecified(salt);
    EXPECT_EQ(p.getBitMask(), 0x01);

    // a PRF given by the setter is written even when it is the default
    RAlgorithmIdentifier sha1;
    sha1.setAlgorithm("1 2 840 113549 2 7", true);
    B514Q::ByteString null = bsHex("0500");
    sha1.setParameters(null);
    ASSERT_EQ(p.setPRF(&sha1), 0);
    p.setKeyLength(16);
    EXPECT_EQ(p.getBitMask(), 0x0D);
    // Fields are written in the order of the structure, not of the setter calls: keyLength was set
    // after the PRF but comes before it. The lengths 10 + 4 + 3 + 14 add up to 31, or 0x1f.
    EXPECT_EQ(hexOf(p.toASN1Object()), "301f" "04080102030405060708" "02020800" "020110" "300c06082a864886f70d02070500");

    // A null PRF is refused with 1 and leaves the one set before in place, so the mask does not
    // change.
    EXPECT_EQ(p.setPRF(nullptr), 1);
    EXPECT_EQ(p.getBitMask(), 0x0D);
}

// ---- RC2-CBC-Parameter ---------------------------------------------------------

TEST(RRC2_CBC_Parameter, VersionIvAndSetter) {
    const std::string iv = "04080102030405060708";
    RRC2_CBC_Parameter p;
    // The version is optional: without it bit 0x01 stays clear and nothing is written in its
    // place.
    ASSERT_EQ(decodeHex(p, tlv("30", iv)), 0);
    EXPECT_EQ(p.getBitMask(), 0);
    EXPECT_EQ(hexOf(p.getIV()), "0102030405060708");
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", iv));
    ASSERT_EQ(decodeHex(p, tlv("30", "02013a" + iv)), 0);
    EXPECT_EQ(p.getBitMask(), 0x01);
    EXPECT_EQ(p.getVersion(), 58);
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", "02013a" + iv));
    ASSERT_EQ(decodeHex(p, tlv("30", iv)), 0);
    EXPECT_EQ(p.getVersion(), 0) << "the version of the earlier decode does not survive";
    // After a version the next component must be the IV, so a version alone fails with 7. An empty
    // SEQUENCE fails earlier, on the component count, with 2.
    EXPECT_EQ(decodeHex(p, tlv("30", "02013a")), 7);
    EXPECT_NE(info(p).find("asnSeq(7),iv component is not ASN1_TAG_OCTETSTRING."), std::string::npos);
    EXPECT_EQ(decodeHex(p, "3000"), 2);
    EXPECT_NE(info(p).find("asnSeq(2),At least 1 component is required."), std::string::npos);
    // any IV length is kept when decoded, and trailing components are kept
    std::string iv16 = "0410" + std::string(32, 'a');
    ASSERT_EQ(decodeHex(p, tlv("30", iv16 + "0500")), 0);
    EXPECT_EQ(hexOf(p.getIV()), std::string(32, 'a'));

    B514Q::ByteString sixteen = bsHex(std::string(32, 'b'));
    // The setter insists on 8 octets although decoding accepts other lengths. The refused call
    // leaves the decoded 16-octet IV in place.
    EXPECT_EQ(p.setIV(sixteen), 1);
    EXPECT_NE(info(p).find("setIV-data(1),iv's length must be 8."), std::string::npos);
    EXPECT_EQ(hexOf(p.getIV()), std::string(32, 'a'));
    B514Q::ByteString eight = bsHex("1112131415161718");
    EXPECT_EQ(p.setIV(eight), 0);
    p.setVersion(160);
    // 160 is 0xa0, whose top bit is set, so the INTEGER needs a leading 00 to stay positive. The
    // trailing 0500 comes from the last decode: the setters replace version and IV but keep the
    // extra components.
    EXPECT_EQ(hexOf(p.toASN1Object()), tlv("30", "020200a0" "04081112131415161718" "0500"));
}

}  // namespace
