// KEK recipients: OtherKeyAttribute, KEKIdentifier and KEKRecipientInfo.
// openssl cms writes KEK recipients (-secretkey); their fields must match what
// `openssl asn1parse` reports and the wrapped key must unwrap (python
// cryptography) with the shared key. A recipient built here, put into an
// openssl message, must let `openssl cms -decrypt` open it. Inputs with dates
// and other-key attributes are assembled by `openssl asn1parse -genconf`.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RAlgorithmIdentifier.h"
#include "RKEKIdentifier.h"
#include "RKEKRecipientInfo.h"
#include "ROtherKeyAttribute.h"
#include "RRecipientInfo.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
// The type text is matched by prefix, so an OCTET STRING element still counts when the parser
// leaves more text after the type name.
bool isOctetString(const ParsedElem& e) { return e.type.rfind("OCTET STRING", 0) == 0; }
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// A DER length field.
std::vector<uint8_t> derLength(size_t n) {
    // Short form: lengths 0 to 127 take one octet that holds the length itself.
    if (n < 0x80) return {static_cast<uint8_t>(n)};
    std::vector<uint8_t> l;
    // Long form: the octets of n are taken from the low end and inserted at the front, which
    // leaves them big-endian without leading zeros. For n = 300 the loop yields 2C, then 01 2C.
    for (size_t v = n; v; v >>= 8) l.insert(l.begin(), static_cast<uint8_t>(v & 0xFF));
    // The first octet has its high bit set and counts the length octets that follow. l.size() is
    // read before the insert, so 300 becomes 82 01 2C.
    l.insert(l.begin(), static_cast<uint8_t>(0x80 | l.size()));
    return l;
}

// `tlv` wrapped in a constructed context tag [n].
std::vector<uint8_t> wrapExplicit(int n, const std::vector<uint8_t>& tlv) {
    // 0xA0 is the context class with the constructed bit, so n = 2 gives A2. The tag number must
    // stay below 31, because low bits of all ones announce a tag number in further octets.
    std::vector<uint8_t> out{static_cast<uint8_t>(0xA0 | n)};
    auto l = derLength(tlv.size());
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), tlv.begin(), tlv.end());
    return out;
}

// Hex of a TLV: identifier octet(s) and content given in hex.
std::string tlv(const std::string& idHex, const std::string& contentHex) {
    // Two hex digits make one octet, hence the halved size; contentHex must hold an even number of
    // digits. tlv("30", "020101") gives "3003020101".
    return idHex + qxtest::toHex(derLength(contentHex.size() / 2)) + contentHex;
}

// Lets openssl build a DER value from a genconf text. Each call overwrites g.cnf and g.der in dir,
// which is harmless for callers that use one directory twice, since the result is returned in
// memory.
std::vector<uint8_t> genconf(qxtest::TempDir& dir, const std::string& conf) {
    qxtest::writeFile(dir.file("g.cnf"), conf);
    std::string out;
    // A function that returns a value cannot use ASSERT_EQ, so a failed openssl run is recorded
    // here and execution goes on to the read. Callers that need the bytes check them for
    // emptiness.
    EXPECT_EQ(qxtest::openssl("asn1parse -genconf " + dir.file("g.cnf") + " -out " + dir.file("g.der") + " -noout", &out), 0)
        << out;
    return qxtest::readFile(dir.file("g.der"));
}

// AES key wrap (RFC 3394) through python cryptography; empty on failure.
std::string keyWrap(const char* op, const std::string& kekHex, const std::string& dataHex) {
    // op is "wrap" or "unwrap" and completes the function name aes_key_wrap or aes_key_unwrap.
    // Both take the key-encryption key first and the data second, so one script serves both
    // directions.
    std::string script = "from cryptography.hazmat.primitives import keywrap as w\n"
                         "import sys\n"
                         "print(w.aes_key_" + std::string(op) + "(bytes.fromhex('" + kekHex + "'), bytes.fromhex('" +
                         dataHex + "')).hex())\n";
    std::string out;
    // stderr is merged into out, but a Python exception makes the exit status nonzero and the text
    // is then dropped. Callers therefore see an empty string for a wrong key or damaged data.
    if (qxtest::runCommand("python3 -c " + qxtest::shq(script) + " 2>&1", &out) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// One shared-key setup for openssl cms. The wrap algorithm is given twice because the two readers
// spell it differently: asn1parse prints a name, while the record returns the arcs separated by
// spaces.
struct KekCase {
    const char* name;
    const char* cipher;   // content cipher option of openssl cms
    const char* kek;      // the shared key
    const char* keyId;    // -secretkeyid
    const char* wrapAlg;  // asn1parse name of the key-wrap algorithm
    const char* wrapOid;  // and its OID
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of KekCase.
void PrintTo(const KekCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The length of the shared key decides the wrap algorithm: 16, 24 and 32 octets go with the OIDs
// ending in 5, 25 and 45. The first row is also used by BuiltRecipientOpensWithOpenssl, whose
// replacement key and identifier have the sizes of this row, 16 and 3 octets.
const KekCase kKekCases[] = {
    {"aes128_short_id", "-aes128", "000102030405060708090a0b0c0d0e0f", "0a0b0c", "id-aes128-wrap", "2 16 840 1 101 3 4 1 5"},
    {"aes192", "-aes192", "8899aabbccddeeff00112233445566778899aabbccddeeff", "01", "id-aes192-wrap", "2 16 840 1 101 3 4 1 25"},
    {"aes256_long_id", "-aes256", "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff",
     "00112233445566778899aabbccddeeff0011223344556677", "id-aes256-wrap", "2 16 840 1 101 3 4 1 45"},
};

// One openssl message with a KEK recipient and what asn1parse says of it.
struct KekMessage {
    // The three pointers below point into elems. The vector must not grow after they are set, and
    // a copy of the struct would still point into the vector of its source, which is why the tests
    // fill one local object through a pointer.
    std::vector<uint8_t> der;
    std::vector<ParsedElem> elems;
    const ParsedElem* recipient = nullptr;  // the cont [ 2 ] of the recipient
    const ParsedElem* wrapOid = nullptr;
    const ParsedElem* wrappedKey = nullptr;
};

// Returns void because the ASSERT macros need it. A failure ends just this function, so callers
// wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void makeMessage(qxtest::TempDir& dir, const KekCase& c, KekMessage* m) {
    qxtest::writeFile(dir.file("p.txt"), std::string("key-encryption key recipient test content\n"));
    std::string out;
    // Without -binary openssl would convert line ends to the canonical text form, and the later
    // comparison of the decrypted text with its "\n" would fail.
    ASSERT_EQ(qxtest::openssl("cms -encrypt -binary -in " + dir.file("p.txt") + " -outform DER -out " + dir.file("env.der") + " " +
                                  c.cipher + " -secretkey " + c.kek + " -secretkeyid " + c.keyId,
                              &out),
              0)
        << out;
    m->der = qxtest::readFile(dir.file("env.der"));
    m->elems = qxtest::asn1parse(dir.file("env.der"));
    for (size_t i = 0; i < m->elems.size(); ++i) {
        const ParsedElem& e = m->elems[i];
        // Depth 4 follows from the nesting: ContentInfo 0, its [0] 1, EnvelopedData 2, the SET of
        // recipients 3, the recipient 4.
        if (e.type == "cont [ 2 ]" && e.depth == 4) m->recipient = &e;
        // Inside the recipient the fields are at depth 5, and the contents of the kekid and
        // algorithm sequences at depth 6. The first OBJECT there is the wrap algorithm, since this
        // kekid carries just an OCTET STRING.
        if (m->recipient && e.depth == 6 && e.type == "OBJECT" && !m->wrapOid) m->wrapOid = &e;
        // The key identifier is an OCTET STRING too, but at depth 6. The check for an unset
        // pointer matters: the IV of the content cipher, further on in the message, is again an
        // OCTET STRING at depth 5 and would replace the wrapped key.
        if (m->recipient && e.depth == 5 && isOctetString(e) && !m->wrappedKey) m->wrappedKey = &e;
    }
    ASSERT_NE(m->recipient, nullptr);
    ASSERT_NE(m->wrapOid, nullptr);
    ASSERT_NE(m->wrappedKey, nullptr);
}

class KekFromOpenssl : public ::testing::TestWithParam<KekCase> {};

// Takes one openssl recipient through three outer forms: the tag A2 in place of 30 is refused, the
// plain SEQUENCE is read, and A2 around the SEQUENCE is read and written back with its wrapper.
TEST_P(KekFromOpenssl, FieldsKeyUnwrapAndTagForms) {
    const KekCase& c = GetParam();
    qxtest::TempDir dir;
    KekMessage m;
    ASSERT_NO_FATAL_FAILURE(makeMessage(dir, c, &m));
    std::vector<uint8_t> rfcForm = m.recipient->tlv(m.der);
    ASSERT_EQ(rfcForm[0], 0xA2);

    // The RFC form: [2] IMPLICIT in place of the SEQUENCE identifier. It is
    // refused, even when the caller asks for implicit reading.
    for (bool implicitType : {false, true}) {
        RKEKRecipientInfo r;
        if (implicitType) r.setImplicitType();
        EXPECT_EQ(r.fromASN1Object(rfcForm.data(), static_cast<int>(rfcForm.size()), true), 1);
        EXPECT_NE(info(r).find("RKEKRecipientInfo::fromASN1Object-asnSeq(1)"), std::string::npos) << info(r);
    }

    std::vector<uint8_t> seq = rfcForm;
    // An implicit tag replaces the identifier octet and leaves length and content as they are, so
    // changing this one octet gives a valid plain SEQUENCE.
    seq[0] = 0x30;
    std::string wrapped = hexOf(m.wrappedKey->content(m.der));
    // Both input modes must give the same fields and bytes. seq outlives the records of both
    // passes, so the mode without copying has its buffer for as long as it may need it.
    for (bool copy : {true, false}) {
        RKEKRecipientInfo r;
        ASSERT_EQ(r.fromASN1Object(seq.data(), static_cast<int>(seq.size()), copy), 0) << info(r);
        EXPECT_EQ(r.getVersion(), 4);
        RKEKIdentifier* kid = r.getKekid();
        EXPECT_EQ(hexOf(kid->getKeyIdentifier()), c.keyId);
        // The mask shows the optional fields, date and other; openssl writes neither here.
        EXPECT_EQ(kid->getBitMask(), 0);
        EXPECT_EQ(std::string(static_cast<char*>(r.getKeyEncryptionAlgorithm()->getAlgorithm())), c.wrapOid);
        EXPECT_EQ(m.wrapOid->value, c.wrapAlg);
        EXPECT_EQ(hexOf(r.getencryptedKey()), wrapped);
        // Getters have no return code for a failure of their own, so the error code is checked
        // after they have run. getVersion, for one, can set it, as VersionSetterAndWideVersion
        // shows.
        EXPECT_EQ(r.getErrorCode(), 0);
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(seq)) << "copy=" << copy;
        EXPECT_EQ(r.getErrorCode(), 0);
    }

    // The form a RecipientInfo stores: [2] EXPLICIT around the SEQUENCE; kept.
    std::vector<uint8_t> explicitForm = wrapExplicit(2, seq);
    RKEKRecipientInfo e;
    ASSERT_EQ(e.fromASN1Object(explicitForm.data(), static_cast<int>(explicitForm.size()), false), 0) << info(e);
    EXPECT_EQ(e.getVersion(), 4);
    EXPECT_EQ(hexOf(e.getKekid()->getKeyIdentifier()), c.keyId);
    // The outer [2] belongs to what the record remembers: re-encoding gives A2 around 30, not the
    // bare SEQUENCE.
    EXPECT_EQ(hexOf(e.toASN1Object()), hexOf(explicitForm));

    // The wrapped key taken from the record opens with the shared key.
    std::string contentKey = keyWrap("unwrap", c.kek, hexOf(e.getencryptedKey()));
    // AES key wrap carries an integrity value, so unwrapping with the wrong key or altered octets
    // raises an error and keyWrap returns an empty string. A non-empty result thus shows that the
    // record returned the wrapped key unchanged.
    EXPECT_FALSE(contentKey.empty());
    EXPECT_EQ(contentKey.find("Error"), std::string::npos) << contentKey;
}

INSTANTIATE_TEST_SUITE_P(Openssl, KekFromOpenssl, ::testing::ValuesIn(kKekCases),
                         qxtest::ByName());

// A recipient built by the setters, in place of openssl's own (same sizes, a
// new shared key and key identifier), lets openssl open the message.
TEST(RKEKRecipientInfo, BuiltRecipientOpensWithOpenssl) {
    const KekCase& c = kKekCases[0];
    qxtest::TempDir dir;
    KekMessage m;
    ASSERT_NO_FATAL_FAILURE(makeMessage(dir, c, &m));
    // The content key is recovered and wrapped again under the new shared key. The encrypted
    // content of the message can then stay as it is, because its key does not change.
    std::string contentKey = keyWrap("unwrap", c.kek, hexOf(m.wrappedKey->content(m.der)));
    // An AES-128 content key is 16 octets, or 32 hex digits. Key wrap adds 8 octets, which is why
    // 48 digits are expected for wrapped2 below.
    ASSERT_EQ(contentKey.size(), 32u) << contentKey;
    const std::string kek2 = "5566778899aabbccddeeff0011223344";
    const std::string id2 = "c0ffee";
    std::string wrapped2 = keyWrap("wrap", kek2, contentKey);
    ASSERT_EQ(wrapped2.size(), 48u) << wrapped2;

    RKEKIdentifier kid;
    B514Q::ByteString idBytes = bsHex(id2);
    ASSERT_EQ(kid.setKeyIdentifier(idBytes), 0);
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm(c.wrapOid, true), 0);
    RKEKRecipientInfo r;
    ASSERT_EQ(r.setVersion(4), 0);
    ASSERT_EQ(r.setKekid(&kid), 0) << info(r);
    ASSERT_EQ(r.setKeyEncryptionAlgorithm(&alg), 0) << info(r);
    B514Q::ByteString w = bsHex(wrapped2);
    ASSERT_EQ(r.setencryptedKey(w), 0);
    B514Q::ByteString& enc = r.toASN1Object();
    ASSERT_EQ(r.getErrorCode(), 0) << info(r);
    // The encoding comes back by reference, so it is copied into a vector that can be written to a
    // file and changed later.
    std::vector<uint8_t> built(enc.getBuffer(), enc.getBuffer() + enc.getLength());

    // What asn1parse sees: an untagged SEQUENCE of the four fields.
    qxtest::writeFile(dir.file("ri.der"), built);
    auto el = qxtest::asn1parse(dir.file("ri.der"));
    // In order: the outer SEQUENCE, version, kekid, key identifier, algorithm, its OID and the
    // wrapped key. The last is read with el.back() rather than by index, so an algorithm parameter
    // between the OID and the key would not shift it.
    ASSERT_GE(el.size(), 7u);
    EXPECT_EQ(el[0].type, "SEQUENCE");
    EXPECT_EQ(el[1].type, "INTEGER");
    EXPECT_EQ(el[1].value, "04");
    EXPECT_EQ(el[2].type, "SEQUENCE");
    EXPECT_TRUE(isOctetString(el[3]));
    EXPECT_EQ(hexOf(el[3].content(built)), id2);
    EXPECT_EQ(el[5].value, c.wrapAlg);
    EXPECT_TRUE(isOctetString(el.back()));
    EXPECT_EQ(hexOf(el.back().content(built)), wrapped2);

    // Into the message in the RFC form, in place of openssl's recipient.
    std::vector<uint8_t> original = m.recipient->tlv(m.der);
    // The recipient is overwritten in place and no enclosing length is recomputed. One octet more
    // or less would break the lengths of the SET, the EnvelopedData and everything around them.
    ASSERT_EQ(built.size(), original.size());
    built[0] = 0xA2;
    std::vector<uint8_t> msg = m.der;
    std::copy(built.begin(), built.end(), msg.begin() + m.recipient->offset);
    qxtest::writeFile(dir.file("msg.der"), msg);
    std::string out;
    // openssl selects the recipient by the key identifier and unwraps with kek2. The original
    // recipient is gone from the message, so success depends on the built one.
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + dir.file("msg.der") + " -secretkey " + kek2 +
                                  " -secretkeyid " + id2 + " -out " + dir.file("plain.txt"),
                              &out),
              0)
        << out;
    auto plain = qxtest::readFile(dir.file("plain.txt"));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "key-encryption key recipient test content\n");
}

// Through a RecipientInfo: stored as [2] EXPLICIT around the complete SEQUENCE
// and read back from there; openssl's [2] IMPLICIT form, which the choice keeps
// as received, is refused by the KEK record.
TEST(RKEKRecipientInfo, ThroughRecipientInfo) {
    RKEKIdentifier kid;
    B514Q::ByteString id = bsHex("0a0b0c");
    ASSERT_EQ(kid.setKeyIdentifier(id), 0);
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("2 16 840 1 101 3 4 1 5", true), 0);
    RKEKRecipientInfo r;
    ASSERT_EQ(r.setVersion(4), 0);
    ASSERT_EQ(r.setKekid(&kid), 0);
    ASSERT_EQ(r.setKeyEncryptionAlgorithm(&alg), 0);
    // 24 octets, the size of a wrapped 16-octet key. The value is arbitrary because nothing in
    // this test unwraps it.
    B514Q::ByteString key = bsHex("000102030405060708090a0b0c0d0e0f1011121314151617");
    ASSERT_EQ(r.setencryptedKey(key), 0);
    const std::string seq = hexOf(r.toASN1Object());
    ASSERT_EQ(seq.substr(0, 2), "30");

    RRecipientInfo ri;
    ASSERT_EQ(ri.setKEKRecipientInfo(&r), 0) << info(ri);
    EXPECT_EQ(ri.getBitMask(), RRecipientInfo::CHOICE_KEKRI);
    B514Q::ByteString stored = ri.getKEKRecipientInfo();
    // The SEQUENCE has 3 + 7 + 13 + 26 = 49 content octets and starts 30 31; the stored form puts
    // a2 33 in front, 0x33 being the 51 octets of the complete SEQUENCE.
    EXPECT_EQ(hexOf(stored), tlv("a2", seq));
    RKEKRecipientInfo back;
    ASSERT_EQ(back.fromASN1Object(stored), 0) << info(back);
    EXPECT_EQ(back.getVersion(), 4);
    EXPECT_EQ(hexOf(back.getKekid()->getKeyIdentifier()), "0a0b0c");
    EXPECT_EQ(hexOf(back.getencryptedKey()), hexOf(key));
    EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(stored));

    std::vector<uint8_t> rfc = qxtest::fromHex(seq);
    // Same fields as the record accepted above, with just the tag changed, so the refusal below
    // can come from nothing but the outer form.
    rfc[0] = 0xA2;
    RRecipientInfo received;
    ASSERT_EQ(received.fromASN1Object(rfc.data(), static_cast<int>(rfc.size()), true), 0) << info(received);
    EXPECT_EQ(received.getBitMask(), RRecipientInfo::CHOICE_KEKRI);
    RKEKRecipientInfo refused;
    EXPECT_EQ(refused.fromASN1Object(received.getKEKRecipientInfo()), 1);
}

// KEKIdentifiers with the optional fields, assembled by openssl.
TEST(RKEKIdentifier, OptionalFieldsAssembledByOpenssl) {
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2025, 03:04:05. timegm
    // reads it as UTC whatever the local time zone is; the result is 1735787045, the constant used
    // by later tests.
    struct tm t2025 = {};
    t2025.tm_year = 125;
    t2025.tm_mon = 0;
    t2025.tm_mday = 2;
    t2025.tm_hour = 3;
    t2025.tm_min = 4;
    t2025.tm_sec = 5;
    const long when = static_cast<long>(timegm(&t2025));
    // One KEKIdentifier variant. In mask, bit 0x01 stands for the date and 0x02 for the other-key
    // attribute; keyIdentifier has no bit because it is mandatory.
    struct Case {
        const char* name;
        const char* fields;  // genconf lines of the KEKIdentifier after keyIdentifier
        unsigned char mask;
        bool hasDate;
        const char* attrOid;      // "" when no other
        const char* attrConf;     // genconf of the keyAttr alone ("" when none)
        // False for rows with an element the record does not know. The bytes must equal the input
        // in either case; false adds a second decoding of the output.
        bool reencodesAsInput;
    } cases[] = {
        {"id_only", "", 0x00, false, "", "", true},
        {"date", "d=GENERALIZEDTIME:20250102030405Z\n", 0x01, true, "", "", true},
        {"other_oid_only", "o=SEQUENCE:other\n[other]\noid=OID:1.2.840.113549.1.9.16.3.6\n", 0x02, false,
         "1 2 840 113549 1 9 16 3 6", "", true},
        {"date_and_other",
         "d=GENERALIZEDTIME:20250102030405Z\no=SEQUENCE:other\n[other]\noid=OID:1.2.3.4\nattr=UTF8String:label\n",
         0x03, true, "1 2 3 4", "asn1=UTF8String:label\n", true},
        {"other_with_sequence_attr",
         "o=SEQUENCE:other\n[other]\noid=OID:1.3.6.1.4.1.99999.1\nattr=SEQUENCE:attr\n[attr]\na=INTEGER:5\nb=NULL\n", 0x02,
         false, "1 3 6 1 4 1 99999 1", "asn1=SEQUENCE:attr\n[attr]\na=INTEGER:5\nb=NULL\n", true},
        {"other_attr_then_extra",
         "o=SEQUENCE:other\n[other]\noid=OID:1.2.3\nattr=OCTETSTRING:abc\nextra=INTEGER:7\n", 0x02, false, "1 2 3",
         "asn1=OCTETSTRING:abc\n", false},
        {"second_is_integer", "x=INTEGER:9\n", 0x00, false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::TempDir dir;
        // The fields are appended while [kekid] is the open section, so a row must put its d= and
        // o= lines before it opens a section such as [other].
        std::string conf = std::string("asn1=SEQUENCE:kekid\n[kekid]\nid=FORMAT:HEX,OCTETSTRING:a1b2c3d4\n") + c.fields;
        auto der = genconf(dir, conf);
        ASSERT_FALSE(der.empty());
        std::vector<uint8_t> attrTlv;
        // keyAttr is assembled alone to get its exact octets, since getKeyAttr returns the
        // complete value with identifier and length. Rows without an attribute leave attrTlv
        // empty, which the comparison below expects as well.
        if (*c.attrConf) attrTlv = genconf(dir, c.attrConf);
        for (bool copy : {true, false}) {
            RKEKIdentifier k;
            ASSERT_EQ(k.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(k);
            EXPECT_EQ(k.getBitMask(), c.mask);
            EXPECT_EQ(hexOf(k.getKeyIdentifier()), "a1b2c3d4");
            if (c.hasDate) {
                EXPECT_EQ(k.getDate(), when);
            }
            if (*c.attrOid) {
                ROtherKeyAttribute* o = k.getOther();
                EXPECT_EQ(std::string(static_cast<char*>(o->getKeyAttrId())), c.attrOid);
                // The attribute record has a mask of its own, where bit 0x01 says that keyAttr is
                // present.
                EXPECT_EQ(o->getBitMask(), attrTlv.empty() ? 0 : 1);
                EXPECT_EQ(hexOf(o->getKeyAttr()), hexOf(attrTlv));
            }
            B514Q::ByteString& re = k.toASN1Object();
            ASSERT_EQ(k.getErrorCode(), 0) << info(k);
            if (c.reencodesAsInput) {
                EXPECT_EQ(hexOf(re), hexOf(der));
            } else {
                // what the record does not know is kept and written back
                RKEKIdentifier again;
                ASSERT_EQ(again.fromASN1Object(re), 0) << info(again);
                EXPECT_EQ(again.getBitMask(), c.mask);
                EXPECT_EQ(hexOf(re), hexOf(der));
                if (*c.attrOid) {
                    EXPECT_EQ(hexOf(again.getOther()->getKeyAttr()), hexOf(attrTlv));
                }
            }
        }
    }
}

// Decoding failures: code, label and message of the failed check.
TEST(KekRecords, DecodeFailures) {
    // Each constant is one complete, valid component. A row replaces, drops or adds a single part,
    // so the check named in the row is the first to fail.
    const std::string ver = "020104";
    const std::string kid = "30050403010203";              // KEKIdentifier
    const std::string alg = "300b0609608648016503040105";  // id-aes128-wrap
    const std::string key = "04080001020304050607";
    // Codes rise with the position of the check: 1 for the outer value, 2 for the component count,
    // then the fields in order. When a nested record fails, the outer one reports its own code,
    // such as 7 for m_kekid, and the message of the inner check stays in the text. An empty
    // message matches any text, so those rows test code and label alone.
    struct Case {
        const char* name;
        int record;  // 0 KEKRecipientInfo, 1 KEKIdentifier, 2 OtherKeyAttribute
        std::string hex;
        int code;
        const char* entry;  // "<label>(<code>)" expected in the first entry
        const char* message;
    } cases[] = {
        {"three_components", 0, tlv("30", ver + kid + key), 2, "asnSeq(2)", "The number of components is not 4."},
        {"five_components", 0, tlv("30", ver + kid + alg + key + "0500"), 2, "asnSeq(2)",
         "The number of components is not 4."},
        {"version_not_integer", 0, tlv("30", "040104" + kid + alg + key), 5, "asnSeq(5)",
         "version component is not ASN1_TAG_INTEGER."},
        {"kekid_octet_string", 0, tlv("30", ver + "0403010203" + alg + key), 8, "asnSeq(8)",
         "kekid component is not ASN1_TAG_SEQUENCE."},
        {"algorithm_not_sequence", 0, tlv("30", ver + kid + "0603290401" + key), 11, "asnSeq(11)",
         "keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {"key_not_octet_string", 0, tlv("30", ver + kid + alg + "03080001020304050607"), 14, "asnSeq(14)",
         "encryptedKey component is not ASN1_TAG_OCTETSTRING."},
        {"kekid_empty", 0, tlv("30", ver + "3000" + alg + key), 7, "m_kekid(7)", "At least 1 component is required."},
        {"algorithm_empty", 0, tlv("30", ver + kid + "3000" + key), 10, "m_keyEncryptionAlgorithm(10)", ""},
        {"rfc_implicit", 0, tlv("a2", ver + kid + alg + key), 1, "asnSeq(1)", ""},
        {"truncated", 0, "3027020104", 1, "asnSeq(1)", ""},
        {"kekid_no_components", 1, "3000", 2, "asnSeq(2)", "At least 1 component is required."},
        {"kekid_first_integer", 1, "3003020101", 5, "asnSeq(5)", "keyIdentifier component is not ASN1_TAG_OCTETSTRING."},
        {"kekid_bad_date", 1, tlv("30", "040101" + tlv("18", "32303235313333323939393939395a")), 7, "m_date(7)", ""},
        {"kekid_other_without_oid", 1, tlv("30", "040101" + tlv("30", "020101")), 9, "m_other(9)",
         "keyAttrId component is not ASN1_TAG_OID."},
        {"attr_empty", 2, "3000", 2, "asnSeq(2)", "At least 1 component is required."},
        {"attr_first_octet_string", 2, "3003040100", 5, "asnSeq(5)", "keyAttrId component is not ASN1_TAG_OID."},
        {"attr_truncated", 2, "300506032a03", 1, "asnSeq(1)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto der = qxtest::fromHex(c.hex);
        for (bool copy : {true, false}) {
            // New records for every row and mode, so error text left by an earlier failure cannot
            // satisfy the searches below.
            RKEKRecipientInfo r;
            RKEKIdentifier k;
            ROtherKeyAttribute o;
            // The error text is read through the common base class, while decoding is called on
            // the concrete record that the row selects.
            SETCodeBase* rec = c.record == 0 ? static_cast<SETCodeBase*>(&r)
                                             : c.record == 1 ? static_cast<SETCodeBase*>(&k) : &o;
            int rc = c.record == 0   ? r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy)
                     : c.record == 1 ? k.fromASN1Object(der.data(), static_cast<int>(der.size()), copy)
                                     : o.fromASN1Object(der.data(), static_cast<int>(der.size()), copy);
            EXPECT_EQ(rc, c.code);
            std::string text = info(*rec);
            EXPECT_NE(text.find(std::string("::fromASN1Object-") + c.entry), std::string::npos) << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
    // The same fields in a valid recipient decode (version 9 is not checked).
    auto der = qxtest::fromHex(tlv("30", "020109" + kid + alg + key));
    RKEKRecipientInfo r;
    ASSERT_EQ(r.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0) << info(r);
    // Decoding takes a version that setVersion would refuse, and the value survives re-encoding.
    // Code that relies on the range 0 to 4 must check it after decoding.
    EXPECT_EQ(r.getVersion(), 9);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(der));
}

// Decoded by copy, the records keep nothing of the input: it is freed before
// any field is read (a reference left behind shows under AddressSanitizer).
TEST(RKEKRecipientInfo, CopyOutlivesTheInput) {
    const std::string kid = tlv("30", "0402a1b2" "180f" "32303235303130323033303430355a" +
                                          tlv("30", "06032a0304" "0c036b6579"));
    const std::string hex =
        tlv("30", "020104" + kid + "300b0609608648016503040105" "04080001020304050607");
    RKEKRecipientInfo r;
    {
        // The input lives on the heap so that it can be really freed. Filling it with 0xEE first
        // gives a reference left behind a good chance of showing as a wrong value even without
        // AddressSanitizer.
        auto* der = new std::vector<uint8_t>(qxtest::fromHex(hex));
        ASSERT_EQ(r.fromASN1Object(der->data(), static_cast<int>(der->size()), true), 0) << info(r);
        std::fill(der->begin(), der->end(), 0xEE);
        delete der;
    }
    EXPECT_EQ(r.getVersion(), 4);
    RKEKIdentifier* k = r.getKekid();
    EXPECT_EQ(k->getBitMask(), 0x03);
    EXPECT_EQ(hexOf(k->getKeyIdentifier()), "a1b2");
    EXPECT_EQ(k->getDate(), 1735787045L);
    EXPECT_EQ(std::string(static_cast<char*>(k->getOther()->getKeyAttrId())), "1 2 3 4");
    EXPECT_EQ(hexOf(k->getOther()->getKeyAttr()), "0c036b6579");
    EXPECT_EQ(hexOf(r.getencryptedKey()), "0001020304050607");
    EXPECT_EQ(hexOf(r.toASN1Object()), hex);
}

// The setter accepts the tested values from 0 to 4 and refuses 5, negatives and the extremes of
// long. The getter is then tried on a decoded version that is too wide.
TEST(RKEKRecipientInfo, VersionSetterAndWideVersion) {
    struct Case {
        long v;
        int rc;
    } cases[] = {{0, 0}, {4, 0}, {2, 0}, {5, 1}, {-1, 1}, {LONG_MAX, 1}, {LONG_MIN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        RKEKRecipientInfo r;
        // 3 is not in the table, so the getter tells a refused call, which must leave 3, from an
        // accepted one, which must replace it.
        ASSERT_EQ(r.setVersion(3), 0);
        EXPECT_EQ(r.setVersion(c.v), c.rc);
        EXPECT_EQ(r.getVersion(), c.rc == 0 ? c.v : 3);
        if (c.rc) {
            EXPECT_NE(info(r).find("RKEKRecipientInfo::setVersion-version(1),Data version is incorrect."),
                      std::string::npos)
                << info(r);
        }
    }
    // A version of five octets cannot be read as a long: reported, and kept.
    auto der = qxtest::fromHex(
        tlv("30", "02050100000004" "30050403010203" "300b0609608648016503040105" "04080001020304050607"));
    RKEKRecipientInfo wide;
    ASSERT_EQ(wide.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0) << info(wide);
    // The last four octets of this version are 00000004, so dropping the leading 01 would give a
    // believable 4. The getter returns -1 and sets the error code, which callers have to look at;
    // the stored octets stay untouched and re-encode as received.
    EXPECT_EQ(wide.getVersion(), -1);
    EXPECT_EQ(wide.getErrorCode(), 1);
    EXPECT_EQ(hexOf(wide.toASN1Object()), hexOf(der));
}

TEST(RKEKIdentifier, DateAndOtherSettersCheckedByAsn1parse) {
    qxtest::TempDir dir;
    RKEKIdentifier k;
    B514Q::ByteString id = bsHex("0102");
    ASSERT_EQ(k.setKeyIdentifier(id), 0);
    EXPECT_EQ(k.getBitMask(), 0);
    ASSERT_EQ(k.setDate(1735787045L), 0);  // 2025-01-02 03:04:05 UTC
    EXPECT_EQ(k.getBitMask(), 0x01);
    EXPECT_EQ(k.getDate(), 1735787045L);

    ROtherKeyAttribute o;
    // The setter takes the OID with dots here and with spaces in OidTextAndRefusedOid.
    ASSERT_EQ(o.setKeyAttrId("1.2.3.4.5"), 0);
    // keyAttr is passed as a complete encoded value: tag 0c, length 03, then the three letters.
    B514Q::ByteString attr = bsHex("0c036b6579");  // UTF8String "key"
    o.setKeyAttr(attr);
    EXPECT_EQ(o.getBitMask(), 0x01);
    ASSERT_EQ(k.setOther(&o), 0) << info(k);
    EXPECT_EQ(k.getBitMask(), 0x03);

    B514Q::ByteString& enc = k.toASN1Object();
    ASSERT_EQ(k.getErrorCode(), 0) << info(k);
    std::vector<uint8_t> der(enc.getBuffer(), enc.getBuffer() + enc.getLength());
    qxtest::writeFile(dir.file("k.der"), der);
    auto el = qxtest::asn1parse(dir.file("k.der"));
    ASSERT_EQ(el.size(), 6u);
    EXPECT_TRUE(isOctetString(el[1]));
    EXPECT_EQ(el[2].type, "GENERALIZEDTIME");
    EXPECT_EQ(el[2].value, "20250102030405Z");
    EXPECT_EQ(el[3].type, "SEQUENCE");
    EXPECT_EQ(el[4].type, "OBJECT");
    EXPECT_EQ(el[4].value, "1.2.3.4.5");
    EXPECT_EQ(el[5].type, "UTF8STRING");
    EXPECT_EQ(el[5].value, "key");

    // Times that cannot be written: refused, the record unchanged.
    for (long bad : {LONG_MAX, LONG_MIN, 253402300800L /* year 10000 */}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(k.setDate(bad), 1);
        EXPECT_NE(info(k).find("RKEKIdentifier::setDate-m_date(1)"), std::string::npos) << info(k);
        EXPECT_EQ(k.getDate(), 1735787045L);
        // The encoding is compared as well as the date, which shows that the refused calls changed
        // no other field either.
        EXPECT_EQ(hexOf(k.toASN1Object()), hexOf(der));
    }
}

TEST(RKEKIdentifier, FailedDeepCopiesChangeNothing) {
    RKEKIdentifier k;
    B514Q::ByteString id = bsHex("0102");
    k.setKeyIdentifier(id);
    // Kept as text, so the later call of toASN1Object on the same record cannot alter the value to
    // compare with.
    std::string before = hexOf(k.toASN1Object());

    EXPECT_EQ(k.setOther(nullptr), 1);
    // A keyAttr of indefinite length without its end: the argument encodes,
    // but the copy cannot be read.
    ROtherKeyAttribute broken;
    ASSERT_EQ(broken.setKeyAttrId("1.2.3"), 0);
    // 30 80 opens a SEQUENCE of indefinite length, which must end with the octets 00 00; they are
    // missing. setKeyAttr takes the value as given, and the damage shows when setOther reads its
    // copy.
    B514Q::ByteString junk = bsHex("3080");
    broken.setKeyAttr(junk);
    // Code 1 means a null argument and 2 a copy that failed. In both cases the mask bit for other
    // must stay clear, or the encoder would count on a field that is not there.
    EXPECT_EQ(k.setOther(&broken), 2);
    EXPECT_NE(info(k).find("RKEKIdentifier::setOther-m_other(2)"), std::string::npos) << info(k);
    EXPECT_EQ(k.getBitMask(), 0);
    EXPECT_EQ(hexOf(k.toASN1Object()), before);

    RKEKRecipientInfo r;
    EXPECT_EQ(r.setKekid(nullptr), 1);
    RAlgorithmIdentifier* none = nullptr;
    EXPECT_EQ(r.setKeyEncryptionAlgorithm(none), 1);
    EXPECT_NE(info(r).find("setKeyEncryptionAlgorithm-data(1)"), std::string::npos) << info(r);
}

TEST(ROtherKeyAttribute, OidTextAndRefusedOid) {
    ROtherKeyAttribute o;
    // The first two arcs of an OID are encoded together, as 40 times the first plus the second, so
    // a single arc has no encoding.
    EXPECT_EQ(o.setKeyAttrId("1"), 1);  // one arc
    EXPECT_NE(info(o).find("ROtherKeyAttribute::setKeyAttrId-m_keyAttrId(1)"), std::string::npos) << info(o);
    B514Q::ByteString text("1 2 840 113549 1 9 16 3 6");
    ASSERT_EQ(o.setKeyAttrId(text), 0);
    EXPECT_EQ(std::string(static_cast<char*>(o.getKeyAttrId())), "1 2 840 113549 1 9 16 3 6");
    EXPECT_EQ(o.getBitMask(), 0);
    EXPECT_EQ(o.getKeyAttr().getLength(), 0);
    // Traced: 1 and 2 give 2a, 840 gives 8648, 113549 gives 86f70d, and 1, 9, 16, 3, 6 take one
    // octet each. That makes 11 octets (0b) in the OID and 13 (0d) in the SEQUENCE, with nothing
    // written for the absent keyAttr.
    EXPECT_EQ(hexOf(o.toASN1Object()), "300d060b2a864886f70d0109100306");
}

}  // namespace
