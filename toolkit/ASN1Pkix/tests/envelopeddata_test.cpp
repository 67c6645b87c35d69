// Enveloped data and originator info: openssl cms -encrypt messages taken
// apart field by field against openssl asn1parse and opened with the fields
// read here (pkeyutl for the key, enc for the content); messages built here
// open with openssl cms -decrypt and print with openssl cms -cmsout -print;
// the decoding rules for optional and unknown components on hand-made input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RCertificateChoices.h"
#include "RCertificateList.h"
#include "RContentInfo.h"
#include "REnvelopedData.h"
#include "RIssuerAndSerialNumber.h"
#include "RKeyTransRecipientInfo.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
using qxtest::vecOf;
using qxtest::textOf;
// Error texts carry parts that can change, such as the source position after
// "[ROriginatorInfo.cpp:", so the tests look for a fixed piece instead of comparing the whole
// text. An empty part is found in every text.
bool contains(const B514Q::ByteString& text, const std::string& part) { return textOf(text).find(part) != std::string::npos; }

// DER TLV with a definite length.
std::string tlv(int tag, const std::string& contentHex) {
    // The content is hex, two digits to an octet, so it must have an even number of digits for the
    // length to be right.
    size_t n = contentHex.size() / 2;
    char buf[32];
    std::string len;
    // DER wants the shortest length form: one octet below 128, 81 xx up to 255, 82 xxxx above
    // that. The table needs the switch: the three plain components make 101 octets and start 3065,
    // while the added 28 octets of the [1] list make 129 and start 308181. The mask keeps the last
    // form to four digits, so content must stay below 65536 octets.
    if (n < 0x80)
        snprintf(buf, sizeof buf, "%02zx", n);
    else if (n < 0x100)
        snprintf(buf, sizeof buf, "81%02zx", n);
    else
        snprintf(buf, sizeof buf, "82%04zx", n & 0xFFFF);
    // The length is copied out here because the same buffer is used again for the tag.
    len = buf;
    snprintf(buf, sizeof buf, "%02x", tag);
    return std::string(buf) + len + contentHex;
}

// Pieces of hand-made EnvelopedData values.
const std::string kVersion0 = "020100";
// A key transport recipient: version 0, an issuer and serial pair with NULL where a name would be
// and serial 1000 (03e8), the rsaEncryption algorithm with NULL parameters, and a four-octet
// encrypted key. It has the right shape only; no key could be recovered from it.
const std::string kKtri = tlv(0x30, "020100" + tlv(0x30, "0500020203e8") + tlv(0x30, "06092a864886f70d0101010500") +
                                        tlv(0x04, "01020304"));
// The SET holds exactly one recipient, which is the count the decoding test expects in each
// accepted row.
const std::string kRecipients = tlv(0x31, kKtri);
// Content type data, AES-128-CBC with a 16-octet IV as its parameters, and one 16-octet block
// under [0] IMPLICIT, so 0x80 stands in place of the OCTET STRING tag.
const std::string kEci = tlv(0x30, "06092a864886f70d010701" + tlv(0x30, "0609608648016503040102" + tlv(0x04, "000102030405060708090a0b0c0d0e0f")) +
                                       tlv(0x80, "a1a2a3a4a5a6a7a8a9aaabacadaeafb0"));
// One attribute: contentType with the data OID.
const std::string kAttr = tlv(0x30, "06092a864886f70d010903" + tlv(0x31, "06092a864886f70d010701"));

// One row of the decoding table. The mask is compared only when code is 0, and entry only when it
// is not.
struct EnvCase {
    const char* name;
    std::string der;
    // The value fromASN1Object must return. 0 is success; any other value names the step that
    // failed and shows up again in brackets in the error text.
    int code;
    // Which optional components were read: 0x01 for the originator info, 0x02 for the unprotected
    // attributes.
    unsigned char mask;
    std::string reencoded;  // empty: the input itself
    const char* entry;      // part of the error-info text on failure
};
// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the struct
// would be shown as a dump of its bytes.
void PrintTo(const EnvCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// Each failing row breaks one thing, so that its code points at one check. In
// trailing_tag_two_kept the [1] stands behind an unknown [2]: it is not taken as the attributes,
// hence mask 0, yet both are written back. In three_with_originator the a000 sits where the
// recipients are expected, hence 10. The truncated row keeps 20 hex digits, 10 octets, while its
// header still announces 101.
std::vector<EnvCase> envCases() {
    // The three mandatory components in order. Rows with trailing components append to it; rows
    // with an originator info have to be put together anew, since that goes between the version
    // and the recipients.
    const std::string base = kVersion0 + kRecipients + kEci;
    return {
        {"three_components", tlv(0x30, base), 0, 0x00, "", ""},
        {"unprotected_attrs", tlv(0x30, base + tlv(0xA1, kAttr)), 0, 0x02, "", ""},
        {"originator_info_empty", tlv(0x30, kVersion0 + "a000" + kRecipients + kEci), 0, 0x01, "", ""},
        {"originator_and_attrs", tlv(0x30, kVersion0 + "a000" + kRecipients + kEci + tlv(0xA1, kAttr)), 0, 0x03, "", ""},
        // components behind the fields are kept and written back
        {"trailing_tag_two_kept", tlv(0x30, base + tlv(0xA2, kAttr) + tlv(0xA1, kAttr)), 0, 0x00, "", ""},
        {"trailing_universal_kept", tlv(0x30, base + "0500"), 0, 0x00, "", ""},
        {"version_seven", tlv(0x30, "020107" + kRecipients + kEci), 0, 0x00, "", ""},
        {"wrapped_explicit", tlv(0xA0, tlv(0x30, base)), 0, 0x00, "", ""},
        {"two_components", tlv(0x30, kVersion0 + kRecipients), 2, 0, "", "-nCount(2),At least 3 components is required."},
        {"version_not_integer", tlv(0x30, "040100" + kRecipients + kEci), 5, 0, "",
         "-asnSeq(5),version component is not ASN1_TAG_INTEGER."},
        {"recipients_not_set", tlv(0x30, kVersion0 + kKtri + kEci), 10, 0, "",
         "-asnSeq(10),recipientInfos component is not ASN1_TAG_SET."},
        // With 3 components the [0] is not taken for an originator info.
        {"three_with_originator", tlv(0x30, kVersion0 + "a000" + kRecipients), 10, 0, "",
         "-asnSeq(10),recipientInfos component is not ASN1_TAG_SET."},
        {"eci_not_sequence", tlv(0x30, kVersion0 + kRecipients + kRecipients), 13, 0, "",
         "-asnSeq(13),encryptedContentInfo component is not ASN1_TAG_SEQUENCE."},
        {"eci_broken", tlv(0x30, kVersion0 + kRecipients + "3000"), 12, 0, "", "-m_encryptedContentInfo(12),"},
        {"recipients_broken", tlv(0x30, kVersion0 + "31021f01" + kEci), 9, 0, "", "-m_recipientInfos(9),"},
        // An originator info wrapped EXPLICIT: refused, never read as empty.
        {"originator_explicit", tlv(0x30, kVersion0 + "a0023000" + kRecipients + kEci), 7, 0x00, "",
         "-m_originatorInfo(7),[ROriginatorInfo.cpp:"},
        {"originator_explicit_with_certs", tlv(0x30, kVersion0 + tlv(0xA0, tlv(0x30, "a000")) + kRecipients + kEci), 7,
         0x00, "", "ROriginatorInfo::fromASN1Object-asnSeq(6),originatorInfo component is of universal class"},
        {"attrs_broken", tlv(0x30, base + "a1021f01"), 15, 0x00, "", "-m_unprotectedAttrs(15),"},
        {"not_a_sequence", tlv(0x31, base), 1, 0, "", "-asnSeq(1),"},
        {"truncated", tlv(0x30, base).substr(0, 20), 1, 0, "", "-asnSeq(1),"},
    };
}

class EnvelopedDataCases : public ::testing::TestWithParam<EnvCase> {};

// Decodes each row in both copy modes with the same expectations. Refused input must give the code
// and the text; accepted input must encode back to the same octets.
TEST_P(EnvelopedDataCases, DecodeAndReencode) {
    const EnvCase& c = GetParam();
    std::vector<uint8_t> in = qxtest::fromHex(c.der);
    for (bool copy : {true, false}) {
        // Each pass gets a fresh buffer, so nothing done to it in the first mode can reach the
        // second. It is declared before env and therefore outlives it, which matters if the record
        // refers to the caller's octets when copy is false.
        std::vector<uint8_t> buf = in;
        REnvelopedData env;
        ASSERT_EQ(env.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), c.code)
            << c.name << " " << textOf(env.getErrorInfo());
        if (c.code != 0) {
            EXPECT_TRUE(contains(env.getErrorInfo(), c.entry)) << textOf(env.getErrorInfo());
            // After a failed decode neither the mask nor the encoding is looked at, so the rows
            // make no promise about them.
            continue;
        }
        EXPECT_EQ(env.getBitMask(), c.mask);
        B514Q::ByteString& out = env.toASN1Object();
        // The encoder returns a reference, not a status, so its success has to be read from the
        // error code afterwards.
        EXPECT_EQ(env.getErrorCode(), 0) << textOf(env.getErrorInfo());
        // No row fills reencoded at present, so each accepted input must come back octet for
        // octet, including the [0] wrapper of wrapped_explicit and the unknown trailing
        // components.
        EXPECT_EQ(hexOf(out), c.reencoded.empty() ? c.der : c.reencoded);
        EXPECT_EQ(env.getRecipientInfos()->count(), 1);
    }
}

// The generator supplies the test name suffixes. gtest takes only unique ones made of letters,
// digits and underscores, so name new rows that way.
INSTANTIATE_TEST_SUITE_P(Table, EnvelopedDataCases, ::testing::ValuesIn(envCases()),
                         qxtest::ByName());

// Decoding is more lenient than setting: a decoded version 7 is kept and handed out, while
// setVersion takes only 0 to 4.
TEST(EnvelopedDataFields, VersionRangeAndWideVersion) {
    REnvelopedData env;
    B514Q::ByteString seven = bsHex(tlv(0x30, "020107" + kRecipients + kEci));
    ASSERT_EQ(env.fromASN1Object(seven), 0);
    EXPECT_EQ(env.getVersion(), 7);
    // 7 is refused even though it is the value held at that moment. A refused call must leave the
    // held version as it was.
    for (long bad : {5L, -1L, 7L}) {
        EXPECT_EQ(env.setVersion(bad), 1);
        EXPECT_TRUE(contains(env.getErrorInfo(), "REnvelopedData::setVersion-version(1),Data version is incorrect."));
        EXPECT_EQ(env.getVersion(), 7);
    }
    for (long v = 0; v <= 4; ++v) {
        EXPECT_EQ(env.setVersion(v), 0);
        EXPECT_EQ(env.getVersion(), v);
    }
    // Nine content octets, 01 followed by eight zeros, are 2^64 and do not fit a 64-bit integer.
    // The decode still succeeds; the trouble only appears when the value is asked for, as -1
    // together with error code 1.
    B514Q::ByteString wide = bsHex(tlv(0x30, "0209010000000000000000" + kRecipients + kEci));
    ASSERT_EQ(env.fromASN1Object(wide), 0);
    EXPECT_EQ(env.getVersion(), -1);
    EXPECT_EQ(env.getErrorCode(), 1);
}

TEST(EnvelopedDataFields, UnprotectedAttrsWrittenAsContextOne) {
    // Set from an untagged SET and from the [1] list a decode hands out, and
    // read with any [1] form: written 0xA1 each time.
    REnvelopedData env;
    B514Q::ByteString base = bsHex(tlv(0x30, kVersion0 + kRecipients + kEci));
    ASSERT_EQ(env.fromASN1Object(base), 0);
    // The list starts out with the universal SET tag 0x31. The encoder has to replace it with
    // 0xA1, not wrap it, as the expected octets show.
    B514Q::ByteString attrSet = bsHex(tlv(0x31, kAttr));
    RAttributes attrs(attrSet);
    ASSERT_EQ(attrs.getErrorCode(), 0);
    // Setting the list also raises its mask bit, which the next check relies on.
    ASSERT_EQ(env.setUnprotectedAttrs(&attrs), 0);
    EXPECT_EQ(env.getBitMask(), 0x02);
    const std::string expected = tlv(0x30, kVersion0 + kRecipients + kEci + tlv(0xA1, kAttr));
    EXPECT_EQ(hexOf(env.toASN1Object()), expected);

    REnvelopedData other;
    B514Q::ByteString otherBase = bsHex(tlv(0x30, kVersion0 + kRecipients + kEci));
    ASSERT_EQ(other.fromASN1Object(otherBase), 0);
    // The list is passed on from one record to another, and a second tag must not be added on the
    // way.
    ASSERT_EQ(other.setUnprotectedAttrs(env.getUnprotectedAttrs()), 0);
    EXPECT_EQ(hexOf(other.toASN1Object()), expected);

    // A primitive-looking [1] form: 0x81 is not a SET; a constructed
    // application [1] is read by number and written back as 0xA1.
    B514Q::ByteString appl = bsHex(tlv(0x30, kVersion0 + kRecipients + kEci + tlv(0x61, kAttr)));
    REnvelopedData third;
    // 0x61 is application class (0x40), constructed (0x20), number 1; 0xA1 is context class (0x80)
    // with the same low bits. Only the number and the constructed form count on reading, so the
    // output differs from this input in that octet.
    ASSERT_EQ(third.fromASN1Object(appl), 0);
    EXPECT_EQ(third.getBitMask(), 0x02);
    EXPECT_EQ(hexOf(third.toASN1Object()), expected);
}

// Builds the record with setters alone, with no decode before, then checks that it owns its parts
// and that a refused argument does no damage.
TEST(EnvelopedDataFields, SettersCopyAndFailedCopyKeepsMember) {
    REnvelopedData env;
    ASSERT_EQ(env.setVersion(0), 0);
    B514Q::ByteString r = bsHex(kRecipients);
    RRecipientInfos recips(r);
    ASSERT_EQ(env.setRecipientInfos(&recips), 0);
    B514Q::ByteString e = bsHex(kEci);
    REncryptedContentInfo eci(e);
    ASSERT_EQ(eci.getErrorCode(), 0);
    ASSERT_EQ(env.setEncryptedContentInfo(&eci), 0);
    // A copy: changing the argument afterwards changes nothing here.
    B514Q::ByteString other = bsHex(tlv(0x31, ""));
    // The list passed in earlier is now an empty SET (3100). If the record had kept a reference to
    // it, the recipients would vanish from the encoding below.
    ASSERT_EQ(recips.fromASN1Object(other), 0);
    EXPECT_EQ(hexOf(env.toASN1Object()), tlv(0x30, kVersion0 + kRecipients + kEci));

    // A null argument is answered with 1, and the member set before stays, as the unchanged
    // encoding shows.
    EXPECT_EQ(env.setRecipientInfos(nullptr), 1);
    EXPECT_EQ(env.setOriginatorInfo(nullptr), 1);
    // The refused originator info must not raise bit 0x01 either, or the record would claim a
    // component it does not have.
    EXPECT_EQ(env.getBitMask(), 0);
    EXPECT_EQ(hexOf(env.toASN1Object()), tlv(0x30, kVersion0 + kRecipients + kEci));
}

// ---- OriginatorInfo ----

struct OrigCase {
    const char* name;
    std::string der;
    // True when the record is to be read with [0] standing in place of its SEQUENCE tag, as it
    // does inside EnvelopedData.
    bool implicitType;
    int code;
    // 0x01 for certs, 0x02 for crls. Unlike in the envelope table, it is compared for refused rows
    // too.
    unsigned char mask;
};
void PrintTo(const OrigCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The same octets, a0063004a000a100, appear twice. With the flag the outer [0] is the record
// itself and its first component is a universal SEQUENCE, hence 6; without it the [0] is a wrapper
// around a normal record and both fields are read.
std::vector<OrigCase> origCases() {
    // Empty lists are enough here: a field counts as present, and sets its bit, even with no
    // elements.
    const std::string certs = tlv(0xA0, "");
    const std::string crls = tlv(0xA1, "");
    return {
        {"empty", "3000", false, 0, 0},
        {"empty_implicit", "a000", true, 0, 0},
        {"certs_and_crls", tlv(0x30, certs + crls), false, 0, 0x03},
        {"crls_only", tlv(0xA0, crls), true, 0, 0x02},
        {"unknown_context_ignored", tlv(0x30, certs + tlv(0xA5, "")), false, 0, 0x01},
        {"universal_component", tlv(0x30, certs + "0500"), false, 6, 0},
        {"explicit_wrapper", tlv(0xA0, tlv(0x30, certs + crls)), true, 6, 0},
        // Without the implicit-type flag a [0] wrapper is EXPLICIT and holds the record itself.
        {"explicit_read_without_flag", tlv(0xA0, tlv(0x30, certs + crls)), false, 0, 0x03},
    };
}

class OriginatorInfoCases : public ::testing::TestWithParam<OrigCase> {};

TEST_P(OriginatorInfoCases, Decode) {
    const OrigCase& c = GetParam();
    std::vector<uint8_t> in = qxtest::fromHex(c.der);
    ROriginatorInfo oi;
    // This has to come before the decode, because it decides how the outer tag is read.
    if (c.implicitType) oi.setImplicitType();
    ASSERT_EQ(oi.fromASN1Object(in.data(), static_cast<int>(in.size()), false), c.code) << textOf(oi.getErrorInfo());
    // Refused rows expect 0: in universal_component the certs come first and are valid, yet the
    // mask must not report them after the failure.
    EXPECT_EQ(oi.getBitMask(), c.mask);
    if (c.code == 6) {
        EXPECT_TRUE(contains(oi.getErrorInfo(), "ROriginatorInfo::fromASN1Object-asnSeq(6),originatorInfo component is of "
                                                "universal class: only [0] certs and [1] crls are valid."));
    }
    if (c.code == 0) {
        B514Q::ByteString& out = oi.toASN1Object();
        EXPECT_EQ(oi.getErrorCode(), 0);
        // The row with the unknown [5] only has to encode without an error; its octets are not
        // compared. The other accepted rows must come back unchanged, whichever outer tag they
        // were read with.
        if (std::string(c.name) != "unknown_context_ignored") {
            EXPECT_EQ(hexOf(out), c.der);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OriginatorInfoCases, ::testing::ValuesIn(origCases()),
                         qxtest::ByName());

// ---- openssl as the peer ----

class OpensslEnvelope : public ::testing::Test {
protected:
    // gtest runs this once for each suite, so the plain tests and the parameterized ones each get
    // their own directory and keys. An ASSERT here leaves only this function.
    static void SetUpTestSuite() {
        // The directory must exist before the first call of f(), which goes through this pointer.
        dir = new qxtest::TempDir();
        std::string out;
        // -nodes leaves the key without a passphrase, so no later command stops to ask for one.
        // The double backslash reaches the shell as an escaped space, giving the name "Env
        // Recipient" that the last test looks for in the printed message. The certificate is
        // self-signed and can therefore issue the CRL there.
        ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=Env\\ Recipient -days 2 -keyout " +
                                      f("rsa.key") + " -out " + f("rsa.pem"),
                                  &out),
                  0)
            << out;
        ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=Second -days 2 -keyout " + f("rsa2.key") +
                                      " -out " + f("rsa2.pem"),
                                  &out),
                  0)
            << out;
        // 67 octets with the line end, which is no multiple of 16: the CBC ciphertext takes five
        // blocks, 80 octets, and the last one is padded.
        qxtest::writeFile(f("msg.txt"), std::string("The enveloped content: seventy octets of text to fill some blocks.\n"));
    }
    static void TearDownTestSuite() {
        delete dir;
        // Reset so that the next suite does not start with a pointer to the deleted directory.
        dir = nullptr;
    }
    static std::string f(const std::string& n) { return dir->file(n); }
    // The EnvelopedData TLV inside an openssl ContentInfo, read with RContentInfo.
    static std::vector<uint8_t> envelopedOf(const std::string& derFile) {
        B514Q::ByteString all = bsOf(qxtest::readFile(derFile));
        RContentInfo ci(all);
        // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(ci.getErrorCode(), 0) << textOf(ci.getErrorInfo());
        EXPECT_EQ(textOf(ci.getContentType()), "1 2 840 113549 1 7 3");
        // The content is copied into a vector before ci and the octets it was read from go out of
        // scope.
        return vecOf(ci.getContent());
    }
    static qxtest::TempDir* dir;
};
qxtest::TempDir* OpensslEnvelope::dir = nullptr;

struct OpensslEnvCase {
    const char* name;
    // RECIP1 and RECIP2 are placeholders. The certificate paths are in a temporary directory that
    // does not exist yet when this table is set up, so the test fills them in.
    const char* args;  // recipients and options of openssl cms -encrypt
    // The version openssl is expected to write: 0 when the recipient is named by issuer and serial
    // number, 2 for a key identifier or a KEK recipient.
    long version;
    int recipients;
    bool der;          // false: streamed (BER, indefinite lengths)
};
void PrintTo(const OpensslEnvCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

const OpensslEnvCase kOpensslEnv[] = {
    {"one_rsa", "-aes128 RECIP1", 0, 1, true},
    {"two_rsa_keyid", "-aes256 -keyid RECIP1 RECIP2", 2, 2, true},
    {"oaep", "-aes128 -recip RECIP1 -keyopt rsa_padding_mode:oaep", 0, 1, true},
    {"kek", "-aes128 -secretkey 00112233445566778899aabbccddeeff -secretkeyid 01020304", 2, 1, true},
    {"streamed", "-aes128 -stream -indef RECIP1", 0, 1, false},
};

class OpensslEnvelopeCase : public OpensslEnvelope, public ::testing::WithParamInterface<OpensslEnvCase> {};

// Works in three stages on one message from openssl: the fields are compared with what asn1parse
// shows, the record is written again and opened by openssl cms, and the content is opened by hand
// from the single fields.
TEST_P(OpensslEnvelopeCase, FieldsMatchAsn1parseAndContentOpens) {
    const OpensslEnvCase& c = GetParam();
    std::string args = c.args;
    for (auto rep : {std::make_pair(std::string("RECIP1"), f("rsa.pem")), std::make_pair(std::string("RECIP2"), f("rsa2.pem"))}) {
        size_t at = args.find(rep.first);
        // A placeholder that is not in the arguments is skipped; the kek row has neither. The
        // search is case-sensitive, so the -recip option itself is left alone.
        if (at != std::string::npos) args.replace(at, rep.first.size(), rep.second);
    }
    std::string out;
    std::string der = f(std::string(c.name) + ".der");
    // -binary stops openssl from turning line ends into CR LF, which would make the decrypted text
    // differ from msg.txt. The row's arguments go last because certificate names are operands, and
    // openssl stops reading options at the first of those.
    ASSERT_EQ(qxtest::openssl("cms -encrypt -binary -outform DER -in " + f("msg.txt") + " -out " + der + " " + args, &out), 0)
        << out;
    std::vector<uint8_t> env = envelopedOf(der);
    // Only the EnvelopedData is written out, without its ContentInfo, so the offsets asn1parse
    // reports fit the octets in env.
    qxtest::writeFile(f(std::string(c.name) + ".env"), env);
    auto elems = qxtest::asn1parse(f(std::string(c.name) + ".env"));
    ASSERT_FALSE(elems.empty());
    std::vector<size_t> top;  // the EnvelopedData's own components
    for (size_t i = 1; i < elems.size(); ++i)
        if (elems[i].depth == 1) top.push_back(i);
    // Neither optional component is there, so the positions are fixed: 0 is the version, 1 the
    // recipient SET, 2 the encrypted content info.
    ASSERT_EQ(top.size(), 3u);

    for (bool copy : {true, false}) {
        std::vector<uint8_t> buf = env;
        REnvelopedData rec;
        ASSERT_EQ(rec.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << textOf(rec.getErrorInfo());
        EXPECT_EQ(rec.getBitMask(), 0);
        EXPECT_EQ(rec.getVersion(), c.version);
        ASSERT_EQ(rec.getRecipientInfos()->count(), c.recipients);
        // The elements of the SET, as asn1parse cuts them.
        std::vector<std::vector<uint8_t>> elemTlvs;
        // Elements at depth 2 between the SET and the next component are the recipients
        // themselves; anything inside a recipient is deeper and is passed over.
        for (size_t i = top[1] + 1; i < elems.size() && i < top[2]; ++i)
            if (elems[i].depth == 2) elemTlvs.push_back(elems[i].tlv(env));
        ASSERT_EQ(elemTlvs.size(), static_cast<size_t>(c.recipients));
        for (int r = 0; r < c.recipients; ++r) {
            std::vector<uint8_t> got = vecOf(rec.getRecipientInfos()->get(r));
            // Octets are compared only for DER input. The streamed message is checked by its
            // fields here and by opening it below.
            if (c.der) {
                EXPECT_EQ(qxtest::toHex(got), qxtest::toHex(elemTlvs[r]));
            }
            RRecipientInfo ri(rec.getRecipientInfos()->get(r));
            ASSERT_EQ(ri.getErrorCode(), 0);
            // The value tells which kind of recipient was read: 1 for key transport, 3 for a KEK
            // recipient. The choice of how to get the content key further down depends on it.
            EXPECT_EQ(ri.getBitMask(), std::string(c.name) == "kek" ? 3 : 1);
        }
        REncryptedContentInfo* eci = rec.getEncryptedContentInfo();
        EXPECT_EQ(textOf(eci->getContentType()), "1 2 840 113549 1 7 1");
        if (c.der) {
            EXPECT_EQ(hexOf(eci->toASN1Object()), qxtest::toHex(elems[top[2]].tlv(env)));
            EXPECT_EQ(hexOf(rec.toASN1Object()), qxtest::toHex(env)) << "re-encodes byte for byte";
        }
    }

    // What is written here again (DER, also for the streamed input) opens
    // with openssl.
    {
        REnvelopedData rec;
        B514Q::ByteString in = bsOf(env);
        ASSERT_EQ(rec.fromASN1Object(in), 0);
        RContentInfo ci;
        ASSERT_EQ(ci.setContentType("1 2 840 113549 1 7 3"), 0);
        ci.setContent(rec.toASN1Object());
        // Checked after the call above because toASN1Object hands back its octets whether or not
        // encoding worked.
        ASSERT_EQ(rec.getErrorCode(), 0);
        B514Q::ByteString msg = ci.toASN1Object();
        ASSERT_EQ(ci.getErrorCode(), 0);
        std::string again = f(std::string(c.name) + ".again.der");
        qxtest::writeFile(again, vecOf(msg));
        // -recip lets openssl pick the matching entry, so the same options serve one recipient and
        // two. The KEK row has no certificate and is opened with its secret and key identifier.
        std::string open = std::string(c.name) == "kek"
                               ? " -secretkey 00112233445566778899aabbccddeeff -secretkeyid 01020304"
                               : " -inkey " + f("rsa.key") + " -recip " + f("rsa.pem");
        ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + again + open + " -out " + f(std::string(c.name) + ".again.pt"),
                                  &out),
                  0)
            << out;
        EXPECT_EQ(qxtest::readFile(f(std::string(c.name) + ".again.pt")), qxtest::readFile(f("msg.txt")));
    }

    // Open the content with what the records hold: the key from the first
    // recipient (pkeyutl, or the KEK's own secret), the IV from the
    // algorithm parameters, the ciphertext from the encrypted content info.
    B514Q::ByteString envBs = bsOf(env);
    REnvelopedData rec(envBs);
    ASSERT_EQ(rec.getErrorCode(), 0);
    // The recipient for rsa.pem: the only one, or the one whose key
    // identifier is that certificate's (openssl sorts the recipients).
    int mine = 0;
    if (c.recipients > 1) {
        ASSERT_EQ(qxtest::openssl("x509 -in " + f("rsa.pem") + " -noout -ext subjectKeyIdentifier", &out), 0) << out;
        std::string ski;
        // The output is a heading line and then the identifier as colon-separated upper-case hex.
        // The heading goes first because its words contain hex letters too; the rest is stripped
        // and put in lower case to match hexOf, so AB:01 becomes ab01.
        for (char ch : out.substr(out.find('\n') + 1))
            if (isxdigit(static_cast<unsigned char>(ch))) ski += static_cast<char>(tolower(ch));
        // Stays -1 if no identifier matches, and the ASSERT after the loop then stops the test
        // before it is used as an index.
        mine = -1;
        for (int r = 0; r < c.recipients; ++r) {
            RKeyTransRecipientInfo k(rec.getRecipientInfos()->get(r));
            // The getter returns the identifier with its header: 80 is the [0] IMPLICIT tag, 14
            // the length of 20 octets. The SET element can be read directly as a key transport
            // recipient because that choice carries no tag of its own.
            if (hexOf(k.getRid()->getSubjectKeyIdentifier()) == "8014" + ski) mine = r;
        }
        ASSERT_GE(mine, 0);
    }
    RRecipientInfo ri(rec.getRecipientInfos()->get(mine));
    std::string keyHex;
    if (ri.getBitMask() == 1) {
        RKeyTransRecipientInfo ktri(ri.getKeyTransRecipientInfo());
        ASSERT_EQ(ktri.getErrorCode(), 0);
        qxtest::writeFile(f(std::string(c.name) + ".ek"), vecOf(ktri.getEncryptedKey()));
        // pkeyutl assumes PKCS #1 v1.5 padding unless told otherwise, so the OAEP row has to name
        // its padding or the key will not come out.
        std::string opts = std::string(c.name) == "oaep" ? " -pkeyopt rsa_padding_mode:oaep" : "";
        ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + f("rsa.key") + opts + " -in " + f(std::string(c.name) + ".ek") +
                                      " -out " + f(std::string(c.name) + ".cek"),
                                  &out),
                  0)
            << out;
        keyHex = qxtest::toHex(qxtest::readFile(f(std::string(c.name) + ".cek")));
    } else {
        // The KEK unwraps the content key with AES key wrap (RFC 3394).
        RKEKRecipientInfo kek;
        B514Q::ByteString& stored = ri.getKEKRecipientInfo();
        // A copy, so that changing the tag does not touch the record. Only the first octet differs
        // between the [2] IMPLICIT form and a plain SEQUENCE; length and content stay the same.
        std::vector<uint8_t> untagged = vecOf(stored);
        untagged[0] = 0x30;  // openssl writes the [2] IMPLICIT form
        B514Q::ByteString u = bsOf(untagged);
        ASSERT_EQ(kek.fromASN1Object(u), 0) << textOf(kek.getErrorInfo());
        std::string wrapped = hexOf(kek.getencryptedKey());
        // This row needs python3 with its cryptography package on the machine. Key wrap adds 8
        // octets, so the 16-octet content key arrives here as 24.
        std::string py = "python3 -c \"from cryptography.hazmat.primitives.keywrap import aes_key_unwrap as u;"
                         "print(u(bytes.fromhex('00112233445566778899aabbccddeeff'),bytes.fromhex('" +
                         wrapped + "')).hex())\"";
        ASSERT_EQ(qxtest::runCommand(py, &out), 0) << out;
        // Drops the line end that print adds, which would otherwise end up in the enc command
        // line.
        for (char ch : out)
            if (isxdigit(static_cast<unsigned char>(ch))) keyHex += ch;
    }
    REncryptedContentInfo* eci = rec.getEncryptedContentInfo();
    ASN1OctetString iv;
    // The parameters of AES-CBC are a complete OCTET STRING. It is decoded to get at the 16 IV
    // octets without their header, 32 hex digits for the -iv option.
    ASSERT_EQ(iv.fromASN1Object(eci->getContentEncryptionAlgorithm()->getParameters()), 0);
    std::string ivHex = hexOf(iv.getValue());
    EXPECT_EQ(ivHex.size(), 32u);
    // enc needs the bare ciphertext. If the [0] header were still in front, the blocks would be
    // shifted and the text would not come out.
    qxtest::writeFile(f(std::string(c.name) + ".ct"), vecOf(eci->getEncryptedContent()));
    // 64 hex digits are a 32-octet key, which is the row encrypted with -aes256; the other rows
    // have 16-octet keys.
    std::string cipher = keyHex.size() == 64 ? "-aes-256-cbc" : "-aes-128-cbc";
    ASSERT_EQ(qxtest::openssl("enc -d " + cipher + " -K " + keyHex + " -iv " + ivHex + " -in " + f(std::string(c.name) + ".ct") +
                                  " -out " + f(std::string(c.name) + ".pt"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::readFile(f(std::string(c.name) + ".pt")), qxtest::readFile(f("msg.txt")));
}

INSTANTIATE_TEST_SUITE_P(Table, OpensslEnvelopeCase, ::testing::ValuesIn(kOpensslEnv),
                         qxtest::ByName());

// An EnvelopedData built here from parts, with originator certificates and
// CRLs and an unprotected attribute: openssl opens it and prints the parts.
TEST_F(OpensslEnvelope, BuiltMessageOpensWithOpenssl) {
    // openssl makes the raw pieces here (ciphertext, wrapped key, certificate, CRL), and the
    // records supply only the structure around them. A failure to open the result therefore points
    // at the encoding.
    std::string out;
    // The content: AES-128-CBC by openssl enc with a known key and IV.
    const std::string keyHex = "2b7e151628aed2a6abf7158809cf4f3c";
    const std::string ivHex = "000102030405060708090a0b0c0d0e0f";
    ASSERT_EQ(qxtest::openssl("enc -e -aes-128-cbc -K " + keyHex + " -iv " + ivHex + " -in " + f("msg.txt") + " -out " +
                                  f("built.ct"),
                              &out),
              0)
        << out;
    qxtest::writeFile(f("built.cek"), qxtest::fromHex(keyHex));
    // -certin takes the public key from the certificate. The default PKCS #1 v1.5 padding fits the
    // rsaEncryption algorithm put into the recipient below.
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -certin -inkey " + f("rsa.pem") + " -in " + f("built.cek") + " -out " +
                                  f("built.ek"),
                              &out),
              0)
        << out;
    // A CRL of the recipient's own CA (self-signed) for the originator info.
    qxtest::writeFile(f("ca.cnf"), "[ca]\ndefault_ca=d\n[d]\ndatabase=" + f("index.txt") +
                                       "\ncrlnumber=" + f("crlnumber") + "\ndefault_md=sha256\ndefault_crl_days=2\n");
    // An empty database means no revoked certificates, so the CRL has no entries. openssl ca still
    // needs this file and the number file to exist.
    qxtest::writeFile(f("index.txt"), std::string());
    qxtest::writeFile(f("crlnumber"), std::string("01\n"));
    ASSERT_EQ(qxtest::openssl("ca -gencrl -config " + f("ca.cnf") + " -keyfile " + f("rsa.key") + " -cert " + f("rsa.pem") +
                                  " -out " + f("crl.pem"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("crl -in " + f("crl.pem") + " -outform DER -out " + f("crl.der"), &out), 0) << out;
    ASSERT_EQ(qxtest::openssl("x509 -in " + f("rsa.pem") + " -outform DER -out " + f("cert.der"), &out), 0) << out;
    std::vector<uint8_t> certDer = qxtest::readFile(f("cert.der"));
    std::vector<uint8_t> crlDer = qxtest::readFile(f("crl.der"));

    // Recipient: issuer and serial number of the certificate.
    auto certElems = qxtest::asn1parse(f("cert.der"));
    ASSERT_GT(certElems.size(), 6u);
    // Certificate > TBSCertificate > [0] version, INTEGER serial, SEQUENCE sigalg, SEQUENCE issuer
    std::vector<size_t> tbsKids;
    // Index 0 is the Certificate and 1 the TBSCertificate. The parts of the outer signature
    // algorithm are at depth 2 as well, but they come after all the TBSCertificate fields and so
    // do not shift the first four entries.
    for (size_t i = 2; i < certElems.size(); ++i)
        if (certElems[i].depth == 2) tbsKids.push_back(i);
    ASSERT_GE(tbsKids.size(), 4u);
    RIssuerAndSerialNumber ias;
    // The issuer is passed as a complete TLV, header included, while the serial number below is
    // passed as content octets only. Mixing the two up would give an identifier that matches no
    // certificate.
    B514Q::ByteString issuer = bsOf(certElems[tbsKids[3]].tlv(certDer));
    ASSERT_EQ(ias.setIssuer(issuer), 0);
    B514Q::ByteString serial = bsOf(certElems[tbsKids[1]].content(certDer));
    ASSERT_EQ(ias.setSerialNumber(serial), 0);
    RRecipientIdentifier rid;
    ASSERT_EQ(rid.setIssuerAndSerialNumber(&ias), 0);
    RKeyTransRecipientInfo ktri;
    // Version 0 goes with a recipient named by issuer and serial number; a key identifier would
    // call for 2.
    ASSERT_EQ(ktri.setVersion(0), 0);
    ASSERT_EQ(ktri.setRid(&rid), 0);
    RAlgorithmIdentifier rsa;
    ASSERT_EQ(rsa.setAlgorithm("1 2 840 113549 1 1 1", false), 0);
    B514Q::ByteString nullParams = bsHex("0500");
    rsa.setParameters(nullParams);
    ASSERT_EQ(ktri.setKeyEncryptionAlgorithm(&rsa), 0);
    B514Q::ByteString ek = bsOf(qxtest::readFile(f("built.ek")));
    ASSERT_EQ(ktri.setEncryptedKey(ek), 0);
    RRecipientInfo ri;
    ASSERT_EQ(ri.setKeyTransRecipientInfo(&ktri), 0);
    RRecipientInfos recips;
    ASSERT_EQ(recips.addRecipientInfo(&ri), 0);

    REncryptedContentInfo eci;
    B514Q::ByteString dataType("1 2 840 113549 1 7 1");
    ASSERT_EQ(eci.setContentType(dataType), 0);
    RAlgorithmIdentifier aes;
    ASSERT_EQ(aes.setAlgorithm("2 16 840 1 101 3 4 1 2", false), 0);
    // The IV must go in as an OCTET STRING, so the bare 16 octets get the header 0410 first.
    B514Q::ByteString ivParam = bsHex(tlv(0x04, ivHex));
    aes.setParameters(ivParam);
    ASSERT_EQ(eci.setContentEncryptionAlgorithm(&aes), 0);
    B514Q::ByteString ct = bsOf(qxtest::readFile(f("built.ct")));
    ASSERT_EQ(eci.setEncryptedContent(ct), 0);

    RCertificateSet certs;
    RCertificateChoices choice;
    B514Q::ByteString certBs = bsOf(certDer);
    choice.setCertificate(certBs);
    ASSERT_EQ(certs.add(&choice), 0);
    RCertificateRevocationLists crls;
    B514Q::ByteString crlBs = bsOf(crlDer);
    RCertificateList crl(crlBs);
    ASSERT_EQ(crl.getErrorCode(), 0);
    ASSERT_EQ(crls.add(&crl), 0);
    ROriginatorInfo oi;
    ASSERT_EQ(oi.setCerts(&certs), 0);
    ASSERT_EQ(oi.setCrls(&crls), 0);
    EXPECT_EQ(oi.getBitMask(), 0x03);

    RAttributes attrs;
    // An unprotected attribute: signingTime would need a time; use
    // contentType, which openssl prints by name.
    B514Q::ByteString attr = bsHex(kAttr);
    ASSERT_EQ(attrs.add(attr), 0);

    REnvelopedData env;
    // CMS asks for version 2 here because an originator info and unprotected attributes are
    // present, even though the only recipient has version 0.
    ASSERT_EQ(env.setVersion(2), 0);
    ASSERT_EQ(env.setOriginatorInfo(&oi), 0);
    ASSERT_EQ(env.setRecipientInfos(&recips), 0);
    ASSERT_EQ(env.setEncryptedContentInfo(&eci), 0);
    ASSERT_EQ(env.setUnprotectedAttrs(&attrs), 0);
    // Only the two optional components have bits, so 0x03 is the full mask although four parts
    // were set.
    EXPECT_EQ(env.getBitMask(), 0x03);
    B514Q::ByteString envDer = env.toASN1Object();
    ASSERT_EQ(env.getErrorCode(), 0) << textOf(env.getErrorInfo());

    // asnparse view: [0] originator info (certs [0], crls [1]), SET, SEQUENCE, [1].
    qxtest::writeFile(f("built.env"), vecOf(envDer));
    auto elems = qxtest::asn1parse(f("built.env"));
    std::vector<const qxtest::ParsedElem*> top;
    // The list holds pointers into elems, which must not change while they are in use.
    for (const auto& e : elems)
        if (e.depth == 1) top.push_back(&e);
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0]->type, "INTEGER");
    EXPECT_EQ(top[1]->type, "cont [ 0 ]");
    EXPECT_EQ(top[2]->type, "SET");
    EXPECT_EQ(top[3]->type, "SEQUENCE");
    EXPECT_EQ(top[4]->type, "cont [ 1 ]");
    std::vector<const qxtest::ParsedElem*> origKids;
    // Depth 2 alone would also catch the parts of the recipients and of the content info, so the
    // offsets limit the search to the octets between the originator info and the SET.
    for (const auto& e : elems)
        if (e.depth == 2 && e.offset > top[1]->offset && e.offset < top[2]->offset) origKids.push_back(&e);
    ASSERT_EQ(origKids.size(), 2u);
    EXPECT_EQ(origKids[0]->type, "cont [ 0 ]");
    EXPECT_EQ(origKids[1]->type, "cont [ 1 ]");
    std::vector<uint8_t> envBytes = vecOf(envDer);
    // The [0] takes the place of the SET tag, so its content is directly the one certificate, with
    // no further header in between. The same goes for the CRL under [1].
    EXPECT_EQ(origKids[0]->content(envBytes), certDer);
    EXPECT_EQ(origKids[1]->content(envBytes), crlDer);

    // Read back here: the same fields.
    REnvelopedData back(envDer);
    ASSERT_EQ(back.getErrorCode(), 0) << textOf(back.getErrorInfo());
    EXPECT_EQ(back.getBitMask(), 0x03);
    EXPECT_EQ(back.getOriginatorInfo()->getBitMask(), 0x03);
    EXPECT_EQ(back.getOriginatorInfo()->getCerts()->count(), 1);
    EXPECT_EQ(qxtest::toHex(vecOf(back.getOriginatorInfo()->getCerts()->get(0))), qxtest::toHex(certDer));
    EXPECT_EQ(qxtest::toHex(vecOf(back.getOriginatorInfo()->getCrls()->get(0))), qxtest::toHex(crlDer));
    EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(envDer));
    // The originator info a decode hands out can be set again.
    REnvelopedData copy;
    // A new record is filled only with parts handed out by a decoded one. Here the originator info
    // is set before the version, and the encoding still has to come out in the standard order and
    // with the same octets.
    ASSERT_EQ(copy.setOriginatorInfo(back.getOriginatorInfo()), 0);
    ASSERT_EQ(copy.setVersion(2), 0);
    ASSERT_EQ(copy.setRecipientInfos(back.getRecipientInfos()), 0);
    ASSERT_EQ(copy.setEncryptedContentInfo(back.getEncryptedContentInfo()), 0);
    ASSERT_EQ(copy.setUnprotectedAttrs(back.getUnprotectedAttrs()), 0);
    EXPECT_EQ(hexOf(copy.toASN1Object()), hexOf(envDer));

    // openssl opens it and sees the parts.
    RContentInfo ci;
    ASSERT_EQ(ci.setContentType("1 2 840 113549 1 7 3"), 0);
    // The octets from the first encoding go into the ContentInfo, so openssl judges exactly what
    // was checked above.
    ci.setContent(envDer);
    B514Q::ByteString msg = ci.toASN1Object();
    ASSERT_EQ(ci.getErrorCode(), 0);
    qxtest::writeFile(f("built.der"), vecOf(msg));
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + f("built.der") + " -inkey " + f("rsa.key") + " -recip " +
                                  f("rsa.pem") + " -out " + f("built.pt"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::readFile(f("built.pt")), qxtest::readFile(f("msg.txt")));
    ASSERT_EQ(qxtest::openssl("cms -cmsout -print -inform DER -in " + f("built.der"), &out), 0) << out;
    // These labels come from openssl's own reading of the message, so they show that it recognized
    // the optional parts in their places and did not merely pass over them while decrypting.
    EXPECT_NE(out.find("originatorInfo"), std::string::npos) << out;
    EXPECT_NE(out.find("CN=Env Recipient"), std::string::npos) << out;
    EXPECT_NE(out.find("crls"), std::string::npos) << out;
    EXPECT_NE(out.find("unprotectedAttrs"), std::string::npos) << out;
    EXPECT_NE(out.find("contentType"), std::string::npos) << out;
}

}  // namespace
