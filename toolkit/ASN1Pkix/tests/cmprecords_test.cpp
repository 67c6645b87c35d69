// The CMP and CRMF content records on hand-made encodings: the decode checks
// with their codes, labels and messages, the presence bits and CHOICE
// selectors, what is kept for re-encoding, and the setters with the bytes
// they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "RCAKeyUpdAnnContent.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPBMParameter.h"
#include "RPKIArchiveOptions.h"
#include "RPKIFreeText.h"
#include "RPKIHeader.h"
#include "RPKIStatusInfo.h"
#include "TestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qxtest::bsHex;
using qxtest::bsOf;
using qxtest::hexOf;
using qxtest::hexv;

// Builds the string from pointer and length, so a zero octet inside the value does not cut it
// short.
std::string text(const B514Q::ByteString& b) {
    return std::string(reinterpret_cast<const char*>(b.getBuffer()), b.getLength());
}
// Copies the record's error text into a string of its own, so it can still be compared after
// further calls on the record.
std::string chain(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// What one decode leaves behind, gathered in a plain struct so that records of different types can
// be checked by the same test body. The -1 defaults match no row of the table, whose codes and
// masks are all zero or above.
struct Outcome {
    int code = -1;
    int mask = -1;  // presence bits or selector
    std::string chain;
    // Stays empty when the decode fails, because the record is encoded again only after code 0.
    std::string reencoding;
};

// Brings the different mask types to int, so one table column can hold them. Presence masks
// combine bits, such as 0x60 for 0x20 and 0x40. For a CHOICE the number is the selector itself,
// and 255 means that none was taken.
template <class R>
int maskOf(R& r) {
    return static_cast<int>(r.getBitMask());
}
template <>
int maskOf(RCertRequest& r) {
    return r.getBitMask();
}
// No mask is asked of this record; the fixed 0 is what its table rows must carry in the mask
// column. Such a specialization has to be declared before the table below instantiates decode for
// the type.
template <>
int maskOf(RPKMACValue&) {
    return 0;
}
// Fixed at 0 for the same reason; the certificate test compares only the code, the chain and the
// re-encoding.
template <>
int maskOf(RCAKeyUpdAnnContent&) {
    return 0;
}

// Decodes into a fresh record, so no state passes from one row to the next. Mask and chain are
// read before toASN1Object runs, because encoding can set an error of its own and would then hide
// what the decode reported.
template <class R>
Outcome decode(const Bytes& der) {
    Outcome o;
    R r;
    o.code = r.fromASN1Object(der.data(), static_cast<int>(der.size()), true);
    o.mask = maskOf(r);
    o.chain = chain(r);
    if (o.code == 0) o.reencoding = hexOf(r.toASN1Object());
    return o;
}
// This record is decoded through the overload that takes a ByteString, and its mask is fixed at 0.
// Otherwise the order is the same as in the general template: code, chain, then the re-encoding on
// success.
template <>
Outcome decode<RPBMParameter>(const Bytes& der) {
    Outcome o;
    RPBMParameter r;
    B514Q::ByteString b = bsOf(der);
    o.code = r.fromASN1Object(b);
    o.mask = 0;
    o.chain = chain(r);
    if (o.code == 0) o.reencoding = hexOf(r.toASN1Object());
    return o;
}

// One row of the decode table. The function pointer hides the record type, which lets rows for
// unrelated records share one array and one test body.
struct DecodeCase {
    const char* name;
    // An instantiation of decode; it selects the record type that reads the octets.
    Outcome (*run)(const Bytes&);
    // The complete encoding. Adjacent string literals are joined by the compiler, so the outer
    // length must count the octets of every macro used in the row.
    const char* hex;
    // 0 means the decode must succeed. The other numbers belong to the record under test, so the
    // same number can stand for different failures in two records.
    int code;
    // Compared on failure as well. A refused CHOICE can still show its tag number: pop_tag4
    // expects code 8 together with selector 4, while pop_sequence, which has no context tag,
    // expects 255.
    int mask;
    const char* inChain;  // a label or message the error chain holds ("" for none)
    // Set to false only for validity_other_tag: that decode succeeds but takes neither bound, so
    // there is no bound to write back and the comparison is skipped.
    bool reencodes = true;
};
// GoogleTest finds this by its name and prints the row's name in failure messages instead of a
// dump of the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Pieces of the inputs.
#define SHA256_ALG "300b0609608648016503040201"
// A SEQUENCE with only an OID, 12 octets in all. In pbm_valid the outer length 0x21 is 33: 4 for
// the salt, 13 for the hash algorithm, 4 for the count and these 12. Changing a macro's size means
// recounting each row that uses it.
#define HMAC_SHA1_ALG "300a06082b06010505080102"
// Seven octets in all: two for the SEQUENCE header and five for the OID. Under an IMPLICIT tag
// only the leading 30 changes, under an EXPLICIT tag all seven are wrapped, which is why a107
// appears in front of it in some rows.
#define ED25519_ALG "300506032b6570"
// The content length 0x0c is 12: the 7 octets of the algorithm plus a 5 octet BIT STRING with no
// unused bits. The whole is 14 octets, or 28 hex digits, a number that the signing-key test relies
// on.
#define SPKI "300c" ED25519_ALG "030300aabb"
// The UTCTime 260101000000Z: tag 17, length 13, then the characters. With its header it is 15
// octets, hence the 0f in the a00f and a10f wrappers around it.
#define UTC_2026 "170d3236303130313030303030305a"

// Rows are grouped by record. Valid rows also pin which extra or reordered components are
// tolerated and kept; failing rows pin the code and a piece of the chain. For CertTemplate, bit n
// stands for the field tagged [n]: subject [5] and key [6] give 0x20 + 0x40 = 0x60, and all ten
// fields give 0x3ff. The iteration count is bounded too: 0x989680, which is 10000000, passes and
// 0x989681 gives code 15.
const DecodeCase kDecodes[] = {
    // PBMParameter
    {"pbm_valid", decode<RPBMParameter>, "3021" "0402aabb" SHA256_ALG "020201f4" HMAC_SHA1_ALG, 0, 0, ""},
    {"pbm_three", decode<RPBMParameter>, "3015" "0402aabb" SHA256_ALG "020201f4", 2, 0,
     "The number of components is not 4."},
    {"pbm_five", decode<RPBMParameter>, "3023" "0402aabb" SHA256_ALG "020201f4" HMAC_SHA1_ALG "0500", 2, 0,
     "The number of components is not 4."},
    {"pbm_count_octets", decode<RPBMParameter>, "3021" "0402aabb" SHA256_ALG "040201f4" HMAC_SHA1_ALG, 11, 0,
     "iterationCount component is not ASN1_TAG_INTEGER."},
    {"pbm_mac_integer", decode<RPBMParameter>, "3018" "0402aabb" SHA256_ALG "020201f4" "020101", 14, 0,
     "mac component is not ASN1_TAG_SEQUENCE."},
    {"pbm_salt_integer", decode<RPBMParameter>, "3021" "0202aabb" SHA256_ALG "020201f4" HMAC_SHA1_ALG, 5, 0,
     "salt component is not ASN1_TAG_OCTECSTRING."},
    {"pbm_count_zero", decode<RPBMParameter>, "3020" "0402aabb" SHA256_ALG "020100" HMAC_SHA1_ALG, 15, 0,
     "The iteration count is out of range."},
    {"pbm_count_negative", decode<RPBMParameter>, "3020" "0402aabb" SHA256_ALG "0201ff" HMAC_SHA1_ALG, 15, 0,
     "m_iterationCount"},
    {"pbm_count_above_bound", decode<RPBMParameter>, "3023" "0402aabb" SHA256_ALG "020400989681" HMAC_SHA1_ALG, 15, 0,
     "The iteration count is out of range."},
    {"pbm_count_at_bound", decode<RPBMParameter>, "3023" "0402aabb" SHA256_ALG "020400989680" HMAC_SHA1_ALG, 0, 0, ""},
    {"pbm_count_huge", decode<RPBMParameter>, "3027" "0402aabb" SHA256_ALG "0208" "7fffffffffffffff" HMAC_SHA1_ALG, 15,
     0, "m_iterationCount"},
    // PKIStatusInfo
    {"status_only", decode<RPKIStatusInfo>, "3003020100", 0, 0, ""},
    {"status_failinfo", decode<RPKIStatusInfo>, "3007020100" "03020780", 0, 2, ""},
    {"status_text_failinfo", decode<RPKIStatusInfo>, "300c020102" "30030c0161" "03020780", 0, 3, ""},
    {"status_fourth_kept", decode<RPKIStatusInfo>, "300e020102" "30030c0161" "03020780" "0500", 0, 3, ""},
    {"status_empty", decode<RPKIStatusInfo>, "3000", 2, 0, "At least 1 component is required."},
    {"status_missing_text_first", decode<RPKIStatusInfo>, "300530030c0161", 9, 0,
     "status component is not ASN1_TAG_INTEGER."},
    {"status_missing_failinfo_only", decode<RPKIStatusInfo>, "300403020780", 9, 0,
     "status component is not ASN1_TAG_INTEGER."},
    {"status_not_sequence", decode<RPKIStatusInfo>, "020100", 1, 0, "asnSeq"},
    {"status_empty_integer", decode<RPKIStatusInfo>, "30020200", 4, 0, "m_status"},
    {"status_oversized", decode<RPKIStatusInfo>, "3007020500ffffffff", 4, 0, "The status is not a 32-bit INTEGER."},
    // ErrorMsgContent
    {"error_status_details", decode<RErrorMsgContent>, "300b3003020100" "30040c026162", 0, 2, ""},
    {"error_all", decode<RErrorMsgContent>, "300e3003020100" "020107" "30040c026162", 0, 3, ""},
    {"error_first_integer", decode<RErrorMsgContent>, "3003020100", 5, 0,
     "pKIStatusInfo component is not ASN1_TAG_SEQUENCE."},
    {"error_status_octets", decode<RErrorMsgContent>, "30083003020100040100", 0, 0, ""},
    {"error_empty", decode<RErrorMsgContent>, "3000", 2, 0, "nCount"},
    {"error_status_without_status", decode<RErrorMsgContent>, "3006300403020780", 4, 0, "m_pKIStatusInfo"},
    // InfoTypeAndValue
    {"itav_oid_only", decode<RInfoTypeAndValue>, "30050603550403", 0, 0, ""},
    {"itav_null_value", decode<RInfoTypeAndValue>, "300706035504030500", 0, 1, ""},
    {"itav_third_kept", decode<RInfoTypeAndValue>, "3009060355040305000500", 0, 1, ""},
    {"itav_empty", decode<RInfoTypeAndValue>, "3000", 2, 0, "At least 1 component is required."},
    {"itav_first_integer", decode<RInfoTypeAndValue>, "3003020100", 5, 0, "infoType component is not ASN1_TAG_OID."},
    // CertReqMsg
    {"reqmsg_certreq_only", decode<RCertReqMsg>, "30073005020100" "3000", 0, 0, ""},
    {"reqmsg_reginfo_second", decode<RCertReqMsg>, "30093005020100" "3000" "3000", 0, 2, ""},
    {"reqmsg_pop_reginfo", decode<RCertReqMsg>, "300b3005020100" "3000" "8000" "3000", 0, 3, ""},
    {"reqmsg_pop_only", decode<RCertReqMsg>, "30093005020100" "3000" "8000", 0, 1, ""},
    {"reqmsg_empty", decode<RCertReqMsg>, "3000", 2, 0, "At least 1 component is required."},
    {"reqmsg_first_integer", decode<RCertReqMsg>, "3003020100", 5, 0, "certReq component is not ASN1_TAG_SEQUENCE"},
    {"reqmsg_reginfo_integer", decode<RCertReqMsg>, "300a3005020100" "3000" "020100", 9, 0, "m_regInfo"},
    {"reqmsg_pop_unknown", decode<RCertReqMsg>, "30093005020100" "3000" "8400", 7, 0, "Unknown component is chosen."},
    // popo is taken under an [n] of any class; its own table then refuses what it does not know
    {"reqmsg_pop_application", decode<RCertReqMsg>, "30093005020100" "3000" "4000", 7, 0, "Unknown component is chosen."},
    // CertRequest
    {"certreq_four_kept", decode<RCertRequest>, "3009020100" "3000" "3000" "0500", 0, 1, ""},
    {"certreq_one", decode<RCertRequest>, "3003020100", 2, 0, "At least 2 components are required."},
    {"certreq_third_integer", decode<RCertRequest>, "3008020100" "3000" "020101", 11, 0,
     "controls component is not ASN1_TAG_SEQUENCE."},
    {"certreq_first_sequence", decode<RCertRequest>, "300430003000", 5, 0,
     "certReqId component is not ASN1_TAG_INTEGER."},
    {"certreq_template_null", decode<RCertRequest>, "3005020100" "0500", 8, 0,
     "certTemplate component is not ASN1_TAG_SEQUENCE."},
    // CertTemplate
    {"template_subject_key", decode<RCertTemplate>, "3012a5023000a60c" ED25519_ALG "030300aabb", 0, 0x60, ""},
    {"template_out_of_order_kept", decode<RCertTemplate>, "3008a5023000a3023000", 0, 0x20, ""},
    {"template_empty", decode<RCertTemplate>, "3000", 0, 0, ""},
    {"template_every_field", decode<RCertTemplate>,
     "3040" "800102" "810105" "a20506032b6570" "a3023000" "a411a00f" UTC_2026 "a5023000" "a60c" ED25519_ALG
     "030300aabb" "870200aa" "880200bb" "a900",
     0, 0x3ff, ""},
    {"template_bad_key", decode<RCertTemplate>, "3004a6020500", 15, 0, "m_publicKey"},
    {"template_primitive_subject", decode<RCertTemplate>, "300485023000", 13, 0, "The component is not constructed."},
    {"template_primitive_key", decode<RCertTemplate>, "300486023000", 15, 0, "The component is not constructed."},
    {"template_application_tag_kept", decode<RCertTemplate>, "3006a50230006300", 0, 0x20, ""},
    {"template_application_first_kept", decode<RCertTemplate>, "30066300a5023000", 0, 0, ""},
    {"template_subject_uid_extensions", decode<RCertTemplate>, "3006880200bba900", 0, 0x300, ""},
    {"template_primitive_extensions", decode<RCertTemplate>, "30028900", 21, 0, "The component is not constructed."},
    // PKIHeader: pvno, two directoryName GeneralNames, then generalInfo [8]
    {"header_general_info", decode<RPKIHeader>, "300f020101a4023000a4023000a8023000", 0, 0x100, ""},
    {"header_general_info_then_kept", decode<RPKIHeader>, "3011020101a4023000a4023000a80230000500", 0, 0x100, ""},
    {"header_free_text_general_info", decode<RPKIHeader>, "3013020101a4023000a4023000a7023000a8023000", 0, 0x180,
     ""},
    {"header_general_info_not_list", decode<RPKIHeader>, "3010020101a4023000a4023000a803020101", 27, 0,
     "m_generalInfo"},
    // OptionalValidity
    {"validity_not_after_only", decode<ROptionalValidity>, "3011a10f" UTC_2026, 0, 2, ""},
    {"validity_other_tag", decode<ROptionalValidity>, "3004a2020500", 0, 0, "", false},
    {"validity_empty", decode<ROptionalValidity>, "3000", 2, 0, "At least 1 component is required."},
    {"validity_both", decode<ROptionalValidity>, "3022a00f" UTC_2026 "a10f" UTC_2026, 0, 3, ""},
    // ProofOfPossession
    {"pop_raverified", decode<RProofOfPossession>, "8000", 0, 0, ""},
    {"pop_tag4", decode<RProofOfPossession>, "8400", 8, 4, "Unknown component is chosen."},
    {"pop_sequence", decode<RProofOfPossession>, "3000", 8, 255, "m_ucBitMask"},
    {"pop_keyenc_subsequent", decode<RProofOfPossession>, "a203810100", 0, 2, ""},
    {"pop_keyagree_dhmac", decode<RProofOfPossession>, "a30482020011", 0, 3, ""},
    {"pop_signature", decode<RProofOfPossession>, "a10a" ED25519_ALG "030100", 0, 1, ""},
    {"pop_keyenc_two_inside", decode<RProofOfPossession>, "a206810100810101", 4, 2, "this"},
    {"pop_high_tag", decode<RProofOfPossession>, "9f820000", 8, 255, "Unknown component is chosen."},
    // POPOSigningKey
    {"poposk_two_first_tagged", decode<RPOPOSigningKey>, "3005a000030100", 7, 0,
     "algorithmIdentifier component is not ASN1_TAG_SEQUENCE."},
    {"poposk_three_first_sequence", decode<RPOPOSigningKey>, "300c" ED25519_ALG "030100" "0500", 0, 0, ""},
    {"poposk_one", decode<RPOPOSigningKey>, "3003030100", 2, 0, "At least 2 components are required."},
    {"poposk_signature_octets", decode<RPOPOSigningKey>, "300a" ED25519_ALG "040100", 10, 0,
     "signature component is not ASN1_TAG_BITSTRING."},
    // POPOSigningKeyInput
    {"poposkinput_authinfo_tag1", decode<RPOPOSigningKeyInput>, "3010a100" SPKI, 8, 255,
     "Unknown component is chosen in authInfo component."},
    {"poposkinput_three", decode<RPOPOSigningKeyInput>, "3012a100" SPKI "0500", 2, 255,
     "The number of components is not 2."},
    {"poposkinput_sender", decode<RPOPOSigningKeyInput>, "3014a0048202782e" SPKI, 0, 0, ""},
    {"poposkinput_sender_primitive", decode<RPOPOSigningKeyInput>, "30108000" SPKI, 4, 255, "this"},
    {"poposkinput_key_missing", decode<RPOPOSigningKeyInput>, "3008a00482027 82e0500", 11, 0,
     "publicKey component is not ASN1_TAG_SEQUENCE."},
    // PKMACValue
    {"pkmac_valid", decode<RPKMACValue>, "300a" ED25519_ALG "030100", 0, 0, ""},
    {"pkmac_value_octets", decode<RPKMACValue>, "300a" ED25519_ALG "040100", 8, 0,
     "value component is not ASN1_TAG_BITSTRING."},
    {"pkmac_three", decode<RPKMACValue>, "300c" ED25519_ALG "0301000500", 2, 0, "The number of components is not 2."},
    // POPOPrivKey
    {"privkey_subsequent_5", decode<RPOPOPrivKey>, "810105", 0, 1, ""},
    {"privkey_this_message", decode<RPOPOPrivKey>, "800200aa", 0, 0, ""},
    {"privkey_agree_mac_tag3", decode<RPOPOPrivKey>, "830100", 5, 3,
     "Unknown component is chosen. (or Any component is not chosen.)"},
    {"privkey_universal", decode<RPOPOPrivKey>, "030100", 5, 255, "m_ucBitMask"},
    // EncryptedValue
    {"encvalue_only", decode<REncryptedValue>, "3004030200cc", 0, 0, ""},
    {"encvalue_symmkey", decode<REncryptedValue>, "300ba205030300aabb030200cc", 0, 4, ""},
    {"encvalue_symmkey_primitive", decode<REncryptedValue>, "3009820300aabb030200cc", 0, 4, ""},
    {"encvalue_intended_implicit", decode<REncryptedValue>, "300ba00506032b6570030200cc", 4, 0, "m_intendedAlg"},
    {"encvalue_all_explicit", decode<REncryptedValue>,
     "302ca007" ED25519_ALG "a107" ED25519_ALG "a205030300aabb" "a307" ED25519_ALG "a40404020102" "030200cc", 0, 0x1f,
     ""},
    {"encvalue_last_octets", decode<REncryptedValue>, "3003040100", 15, 0,
     "encValue component is not ASN1_TAG_BITSTRING."},
    {"encvalue_after_kept", decode<REncryptedValue>, "3006030200cc0500", 0, 0, ""},
    {"encvalue_empty", decode<REncryptedValue>, "3000", 2, 0, "At least 1 component is required."},
    // PKIArchiveOptions
    {"archive_primitive", decode<RPKIArchiveOptions>, "810100", 2, 255,
     "The PKIArchiveOptions component's tag type is not EXPLICIT."},
    {"archive_cut", decode<RPKIArchiveOptions>, "a1030401", 1, 255, "asnPKIArchOpt"},
    {"archive_keygen_00", decode<RPKIArchiveOptions>, "a103040100", 0, 1, ""},
    {"archive_remgen_01", decode<RPKIArchiveOptions>, "a203010101", 0, 2, ""},
    {"archive_encrypted", decode<RPKIArchiveOptions>, "a0063004030200cc", 0, 0, ""},
    {"archive_tag3", decode<RPKIArchiveOptions>, "a3020500", 6, 3, "Any component is not chosen."},
};

// Carries no state of its own; it only ties the table's row type to the parameterized test.
class RecordDecode : public ::testing::TestWithParam<DecodeCase> {};

// Runs one row. The code and the mask are compared in both outcomes; after that a failing row is
// judged by its error chain and a successful one by its re-encoding.
TEST_P(RecordDecode, CodeMaskAndReencoding) {
    const DecodeCase& c = GetParam();
    std::string hex = c.hex;
    // A row may contain a space, as poposkinput_key_missing does. std::remove only moves the kept
    // characters forward and returns the new end, so erase is needed to cut off the tail.
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    const Bytes der = hexv(hex);
    Outcome o = c.run(der);
    EXPECT_EQ(o.code, c.code) << o.chain;
    EXPECT_EQ(o.mask, c.mask);
    if (c.code != 0) {
        // A substring is enough, since the chain can hold several labels and messages. An empty
        // inChain would be found in any chain, so a failing row needs a real text for this check
        // to tell anything.
        EXPECT_NE(o.chain.find(c.inChain), std::string::npos) << o.chain;
    } else if (c.reencodes) {
        // Nothing read is lost: the re-encoding is the input.
        EXPECT_EQ(o.reencoding, hexOf(der));
    }
}

// Instantiated once over the whole array. Test names come from the rows, and GoogleTest demands
// that they be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cmp, RecordDecode, ::testing::ValuesIn(kDecodes), qxtest::ByName());

// Three certificates of a CA key update: openssl-made certificates; two of
// them fail on the missing third, a fourth is kept.
TEST(CAKeyUpdAnnContent, ThreeCertificates) {
    qxtest::TempDir dir;
    std::string out;
    // Makes a self-signed P-256 certificate in DER. The -nodes option leaves the key unencrypted,
    // so the command does not stop to ask for a passphrase. The test needs a working openssl
    // command, and its output is shown when the call fails.
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("k.pem") +
                                  " -subj /CN=ca -days 5 -outform DER -out " + dir.file("c.der"),
                              &out),
              0)
        << out;
    const Bytes cert = qxtest::readFile(dir.file("c.der"));
    // Joins the parts and puts a SEQUENCE header in front. Content below 128 octets gets a
    // one-octet length; anything longer gets 82 and two octets, which reaches up to 65535. For
    // example, 1100 octets become 30 82 04 4c. Three or four small certificates fit well within
    // that.
    auto seqOf = [](const std::vector<Bytes>& parts) {
        Bytes c;
        for (const Bytes& p : parts) c.insert(c.end(), p.begin(), p.end());
        Bytes out{0x30};
        size_t n = c.size();
        if (n < 0x80) {
            out.push_back(static_cast<uint8_t>(n));
        } else {
            out.push_back(0x82);
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.push_back(static_cast<uint8_t>(n));
        }
        out.insert(out.end(), c.begin(), c.end());
        return out;
    };
    Outcome three = decode<RCAKeyUpdAnnContent>(seqOf({cert, cert, cert}));
    EXPECT_EQ(three.code, 0) << three.chain;
    EXPECT_EQ(three.reencoding, hexOf(seqOf({cert, cert, cert})));
    // With only two certificates the first two slots are filled and the failure is reported for
    // the third, so the chain must name newWithNew.
    Outcome two = decode<RCAKeyUpdAnnContent>(seqOf({cert, cert}));
    EXPECT_EQ(two.code, 10);
    EXPECT_NE(two.chain.find("newWithNew component is not ASN1_TAG_SEQUENCE."), std::string::npos) << two.chain;
    // A fourth component is no error, and it has to survive: the re-encoding must contain it as
    // well.
    Outcome four = decode<RCAKeyUpdAnnContent>(seqOf({cert, cert, cert, cert}));
    EXPECT_EQ(four.code, 0);
    EXPECT_EQ(four.reencoding, hexOf(seqOf({cert, cert, cert, cert})));
    // An INTEGER in the first place is refused with a code different from the one for a missing
    // third certificate.
    Outcome first = decode<RCAKeyUpdAnnContent>(seqOf({hexv("020100"), cert, cert}));
    EXPECT_EQ(first.code, 4);

    B514Q::ByteString certDer = bsOf(cert);
    RCertificate c(certDer);
    ASSERT_EQ(c.getErrorCode(), 0);
    RCAKeyUpdAnnContent ann;
    // A record with no certificates encodes to an empty result and sets error 1, so a caller can
    // tell from either one that nothing was produced.
    EXPECT_EQ(ann.toASN1Object().getLength(), 0);
    EXPECT_EQ(ann.getErrorCode(), 1);
    // The same certificate goes into all three slots, which makes the expected encoding equal to
    // the hand-joined sequence used for decoding above.
    ASSERT_EQ(ann.setOldWithNew(&c), 0);
    ASSERT_EQ(ann.setNewWithOld(&c), 0);
    ASSERT_EQ(ann.setNewWithNew(&c), 0);
    EXPECT_EQ(hexOf(ann.toASN1Object()), hexOf(seqOf({cert, cert, cert})));
    RCertificate empty;
    // A certificate object that was never filled is refused by the setter itself, before any
    // encoding is tried.
    EXPECT_EQ(ann.setNewWithNew(&empty), 1);
}

// Failure bits: the named-bit form written, and the 32-bit value read.
TEST(PKIStatusInfo, FailureBits) {
    // Bit 0 of the BIT STRING is the highest bit of the 32-bit value, and trailing zero bits are
    // dropped. 0x80000000 is written as one octet 80 with 7 unused bits. In 0xA0000040 the lowest
    // set bit is bit 6, so all four octets are needed and 6 bits are unused. Zero leaves no
    // octets, only the unused-bits count. The last value is masked to 32 bits before the call and
    // so is another zero.
    struct {
        unsigned long value;
        const char* failInfo;
    } writes[] = {{0x80000000UL, "03020780"},
                  {0x40000000UL, "03020640"},
                  {0x00000001UL, "030500000000" "01"},
                  {0, "030100"},
                  {0xA0000040UL, "030506a0000040"},
                  {0x1234567800000000ULL & 0xFFFFFFFFUL, "030100"}};
    for (const auto& w : writes) {
        RPKIStatusInfo s;
        ASSERT_EQ(s.setPKIStatus(2), 0);
        ASSERT_EQ(s.setPKIFailureInfo(w.value), 0);
        // The presence bit is set even when the value is 0: a present but empty failure field
        // differs from an absent one.
        EXPECT_EQ(s.getBitMask(), 0x02);
        const std::string enc = hexOf(s.toASN1Object());
        // The first 10 hex digits are the SEQUENCE header and the status INTEGER, five octets such
        // as 30 07 02 01 02; the failure field starts right after them.
        EXPECT_EQ(enc.substr(10), w.failInfo) << w.value;
        EXPECT_EQ(s.getPKIFailureInfo(), w.value);
    }
    // Octets are read from the top of the value downwards. The two octets 01 80 give 0x01800000,
    // not 0x0180. Of the five octets 01 02 03 04 05 only the first four count, which gives
    // 0x01020304.
    struct {
        const char* failInfo;
        unsigned long value;
    } reads[] = {{"03020780", 0x80000000UL}, {"0306000102030405", 0x01020304UL}, {"030100", 0}, {"0303070180", 0x01800000UL}};
    for (const auto& r : reads) {
        Bytes der = hexv(std::string("020100") + r.failInfo);
        // The size is taken before insert changes the vector, so it is the length of the content
        // alone. The content is at most 11 octets here, so one length octet is enough.
        der.insert(der.begin(), {0x30, static_cast<uint8_t>(der.size())});
        RPKIStatusInfo s;
        ASSERT_EQ(s.fromASN1Object(der.data(), static_cast<int>(der.size()), false), 0) << hexOf(der);
        EXPECT_EQ(s.getPKIFailureInfo(), r.value) << r.failInfo;
    }
    RPKIStatusInfo fresh;
    // Reading an absent failure field gives 0, the same value as a present empty one; only the
    // presence bit tells them apart.
    EXPECT_EQ(fresh.getPKIFailureInfo(), 0UL);
    fresh.toASN1Object();
    EXPECT_EQ(fresh.getErrorCode(), 1);  // no status
}

// Free text: the 16-bit form converted to UTF-8 on the way in and back.
TEST(PKIFreeText, ConversionBothWays) {
    RPKIFreeText t;
    B514Q::ByteString a = bsHex("4100");
    // The flag true marks the input as 16-bit text, low octet first. 41 00 is stored as the single
    // octet 41, and 00 ac, which is U+AC00, as the three octets ea b0 80.
    ASSERT_EQ(t.add(a, true), 0);
    B514Q::ByteString ga = bsHex("00ac");
    ASSERT_EQ(t.add(ga, true), 0);
    B514Q::ByteString odd = bsHex("410042");
    // Three octets cannot be whole 16-bit units. The text is refused and the count stays at 2, so
    // a failed add leaves the list as it was.
    EXPECT_EQ(t.add(odd, true), 1);
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(hexOf(t.get(0)), "0c0141");
    EXPECT_EQ(hexOf(t.get(1)), "0c03eab080");
    B514Q::ByteString eAcute = bsHex("c3a9");
    // With false the octets are stored exactly as given, without conversion or a check: the lone
    // 80 and the text with a zero octet inside are both accepted.
    ASSERT_EQ(t.add(eAcute, false), 0);
    B514Q::ByteString raw80 = bsHex("80");
    ASSERT_EQ(t.add(raw80, false), 0);
    B514Q::ByteString withZero = bsHex("410042");
    ASSERT_EQ(t.add(withZero, false), 0);
    EXPECT_EQ(hexOf(t.getUTF8String(1, true)), "00ac");
    // The conversion back does not bring out every character: c3 a9 comes back as two question
    // marks, one for each octet, and no error is set. Passing false returns the stored octets
    // unchanged.
    EXPECT_EQ(hexOf(t.getUTF8String(2, true)), "3f003f00");
    EXPECT_EQ(hexOf(t.getUTF8String(2, false)), "c3a9");
    EXPECT_EQ(t.getErrorCode(), 0);
    // Starts as true so that the false expected below must have been written by the call; the next
    // call then has to turn it back to true.
    bool utf8 = true;
    // This overload converts only well-formed text. The lone 80 is returned as it is with the flag
    // cleared, while 41 00 42 becomes three 16-bit units, so a zero octet does not end the text.
    EXPECT_EQ(hexOf(t.getUTF8String(3, &utf8)), "80");
    EXPECT_FALSE(utf8);
    EXPECT_EQ(hexOf(t.getUTF8String(4, &utf8)), "410000004200");
    EXPECT_TRUE(utf8);
    EXPECT_EQ(hexOf(t.toASN1Object()), "3014" "0c0141" "0c03eab080" "0c02c3a9" "0c0180" "0c03410042");
    // Below the range, exactly at the count of 5, and far above it. The error code is the only
    // sign checked: both getUTF8String overloads give 1, but get gives 2.
    for (int bad : {-1, 5, 1 << 30}) {
        t.getUTF8String(bad, false);
        EXPECT_EQ(t.getErrorCode(), 1) << bad;
        t.getUTF8String(bad, &utf8);
        EXPECT_EQ(t.getErrorCode(), 1) << bad;
        t.get(bad);
        EXPECT_EQ(t.getErrorCode(), 2) << bad;
    }
    // An element that is no UTF8String.
    B514Q::ByteString list = bsHex("3003020100");
    RPKIFreeText notText(list);
    // The list accepts an element of another type when it is decoded; the type is noticed only
    // when that element is read as text, with code 2 rather than the 1 of a bad index.
    ASSERT_EQ(notText.getErrorCode(), 0);
    notText.getUTF8String(0, true);
    EXPECT_EQ(notText.getErrorCode(), 2);
}

TEST(PKIFreeText, IsUTF8Encoded) {
    // Pairs stand on both sides of each limit. Tab, line feed and carriage return pass, but 01 and
    // 7f do not. c1a9, e08080 and f0808080 are overlong forms. ed9fbf is U+D7FF, the last code
    // point before the surrogates that start at eda080. f48fbfbf is U+10FFFF, and f4908080 lies
    // just above it. In the last case the zero octet ends the text, so the bad 80 behind it is not
    // looked at.
    struct {
        const char* hex;
        bool utf8;
    } cases[] = {{"", true},           {"41", true},         {"090a0d20", true},   {"7f", false},     {"01", false},
                 {"c3a9", true},       {"c1a9", false},      {"c3", false},        {"e0a080", true},  {"e08080", false},
                 {"eab080", true},     {"eda080", false},    {"ed9fbf", true},     {"f0908080", true}, {"f0808080", false},
                 {"f48fbfbf", true},   {"f4908080", false},  {"f5808080", false},  {"80", false},     {"41004280", true}};
    for (const auto& c : cases) {
        Bytes b = hexv(c.hex);
        // The overload without a length reads up to a zero octet, so one is appended. The bounded
        // call below subtracts it again, and both forms must agree on every case.
        b.push_back(0);
        EXPECT_EQ(RPKIFreeText::IsUTF8Encoded(b.data()), c.utf8) << c.hex;
        EXPECT_EQ(RPKIFreeText::IsUTF8Encoded(b.data(), static_cast<long>(b.size()) - 1), c.utf8) << c.hex;
    }
    EXPECT_FALSE(RPKIFreeText::IsUTF8Encoded(nullptr));
    // A sequence cut by the end of a bounded text is not well-formed.
    const unsigned char cut[] = {0xEA, 0xB0, 0x80};
    // The array has no closing zero, so only the overload with a length may be used on it. The
    // same three octets would be well-formed with a length of 3.
    EXPECT_FALSE(RPKIFreeText::IsUTF8Encoded(cut, 2));
}

TEST(InfoTypeAndValue, SettersAndGetters) {
    RInfoTypeAndValue a, b;
    // The arcs may be separated by spaces or by dots, and both forms must give the same encoding.
    ASSERT_EQ(a.setInfoType("1 2 410"), 0);
    B514Q::ByteString dotted("1.2.410");
    ASSERT_EQ(b.setInfoType(dotted), 0);
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(b.toASN1Object()));
    // The first two arcs share one octet, 1 * 40 + 2 = 42 = 2a. The arc 410 is 3 * 128 + 26, which
    // gives 83 1a.
    EXPECT_EQ(hexOf(a.toASN1Object()), "300506032a831a");
    EXPECT_EQ(a.setInfoType("1"), 1);
    // Twenty arcs are refused and nineteen are accepted, which fixes the upper limit; a single arc
    // is below the lower one. The refused calls leave the old OID in place, as the later encodings
    // of this record show.
    EXPECT_EQ(a.setInfoType("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"), 1);
    EXPECT_EQ(b.setInfoType("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19"), 0);
    ASSERT_EQ(b.setInfoType(dotted), 0);
    EXPECT_NE(chain(a).find("m_infoType"), std::string::npos);
    B514Q::ByteString value = bsHex("0500");
    // This setter returns the stored value instead of an error code, so its result is compared
    // with octets and not with 0.
    EXPECT_EQ(hexOf(a.setInfoValue(value)), "0500");
    EXPECT_EQ(a.getBitMask(), 1);
    EXPECT_EQ(hexOf(a.toASN1Object()), "300706032a831a0500");
    B514Q::ByteString cn = bsHex("30050603550403");
    RInfoTypeAndValue c(cn);
    EXPECT_EQ(text(c.getInfoType()), "2 5 4 3");
    // An absent value reads as an empty ByteString, not as a NULL element of two octets.
    EXPECT_EQ(c.getInfoValue().getLength(), 0);

    RGenMsgContent g;
    ASSERT_EQ(g.add(&a), 0);
    ASSERT_EQ(g.add(&c), 0);
    // The elements stand in the order in which they were added: 9 octets with a value and 7
    // without make the length 0x10.
    EXPECT_EQ(hexOf(g.toASN1Object()), "3010" "300706032a831a0500" "30050603550403");
    EXPECT_EQ(g.count(), 2);
}

TEST(ErrorMsgContent, Setters) {
    RPKIStatusInfo status;
    ASSERT_EQ(status.setPKIStatus(2), 0);
    RPKIFreeText details;
    B514Q::ByteString ab("ab");
    ASSERT_EQ(details.add(ab, false), 0);
    RErrorMsgContent e;
    ASSERT_EQ(e.setPKIStatusInfo(&status), 0);
    // Both optional parts are still absent, so only the status SEQUENCE is written.
    EXPECT_EQ(hexOf(e.toASN1Object()), "30053003020102");
    // The details are set before the code on purpose: the encoding further down still puts the
    // code first, so the order of setter calls does not decide the order of components.
    ASSERT_EQ(e.setErrorDetails(&details), 0);
    EXPECT_EQ(e.getBitMask(), 2);
    ASSERT_EQ(e.setErrorDetailsCode(7), 0);
    EXPECT_EQ(e.getBitMask(), 3);
    EXPECT_EQ(hexOf(e.toASN1Object()), "300e3003020102" "020107" "30040c026162");
    RPKIStatusInfo noStatus;
    // A status record without a status cannot be encoded, and the setter refuses it here instead
    // of leaving that to a later encoding.
    EXPECT_EQ(e.setPKIStatusInfo(&noStatus), 1);
    EXPECT_NE(chain(e).find("data"), std::string::npos);
}

TEST(PBMParameter, SettersWriteWhatTheyAreGiven) {
    RPBMParameter p;
    B514Q::ByteString salt = bsHex("aabb");
    B514Q::ByteString sha = bsHex(SHA256_ALG), hmac = bsHex(HMAC_SHA1_ALG);
    RAlgorithmIdentifier owf(sha), mac(hmac);
    ASSERT_EQ(p.setSalt(salt), 0);
    ASSERT_EQ(p.setOWF(&owf), 0);
    // 500 is 0x01f4, so the INTEGER takes two content octets.
    ASSERT_EQ(p.setIterationCount(500), 0);
    ASSERT_EQ(p.setMAC(&mac), 0);
    EXPECT_EQ(hexOf(p.toASN1Object()), "3021" "0402aabb" SHA256_ALG "020201f4" HMAC_SHA1_ALG);
    // Encoding does not judge the count; only a decode does.
    ASSERT_EQ(p.setIterationCount(0), 0);
    B514Q::ByteString zero = p.toASN1Object();
    EXPECT_EQ(p.getErrorCode(), 0);
    RPBMParameter q;
    // The same octets that were just written without an error are refused on the way in with code
    // 15, as in the table's rows for a count out of range.
    EXPECT_EQ(q.fromASN1Object(zero), 15);
}

TEST(CertTemplate, SerialNumberAndUniqueIds) {
    RCertTemplate t;
    B514Q::ByteString serial = bsHex("8001");
    ASSERT_EQ(t.setSerialNumber(serial), 0);
    // The serial 80 01 has its top bit set and would read as negative, so a 00 is put in front and
    // the length grows to 3. The getter removes that octet again, and the integer form is the
    // positive 0x8001.
    EXPECT_EQ(hexOf(t.toASN1Object()), "3005" "8103008001");
    EXPECT_EQ(hexOf(t.getSerialNumber()), "8001");
    EXPECT_EQ(t.getErrorCode(), 0);
    EXPECT_EQ(t.getIntSerialNumber(), 0x8001);
    B514Q::ByteString negative = bsHex("30048102ff01");
    RCertTemplate n(negative);
    ASSERT_EQ(n.getErrorCode(), 0);
    EXPECT_EQ(hexOf(n.getSerialNumber()), "01");
    // The decode lets a negative serial pass and only the getter reports it. It still returns
    // octets, so callers have to look at the error code and not just at the result.
    EXPECT_EQ(n.getErrorCode(), 1);
    EXPECT_NE(chain(n).find("SerialNumber is negative."), std::string::npos);
    ASSERT_EQ(t.setVersion(2), 0);
    B514Q::ByteString uid = bsHex("0102");
    ASSERT_EQ(t.setIssuerUniqueID(uid), 0);
    ASSERT_EQ(t.setSubjectUniqueID(uid), 0);
    // Bits 0, 1, 7 and 8 stand for version, serial number and the two unique IDs: 1 + 2 + 0x80 +
    // 0x100 = 0x183.
    EXPECT_EQ(t.getBitMask(), 0x0183);
    // The unique IDs are BIT STRINGs under IMPLICIT tags, so a 00 for the unused bits comes before
    // the data and the length is 3 for two octets. The getter returns the data without it.
    EXPECT_EQ(hexOf(t.toASN1Object()), "3012" "800102" "8103008001" "8703000102" "8803000102");
    EXPECT_EQ(hexOf(t.getSubjectUniqueID()), "0102");
    EXPECT_EQ(t.getVersion(), 2);
    RCertTemplate fresh;
    fresh.getIssuerUniqueID();
    EXPECT_EQ(fresh.getErrorCode(), 1);
    // All fields of a template are optional, so an untouched one encodes to an empty SEQUENCE
    // without any setter call. An absent version reads as 0.
    EXPECT_EQ(hexOf(fresh.toASN1Object()), "3000");
    EXPECT_EQ(fresh.getVersion(), 0);
    // A certReqId of five content octets reads as 0.
    B514Q::ByteString big = bsHex("30090205010000000030" "00");
    RCertRequest r(big);
    ASSERT_EQ(r.getErrorCode(), 0) << chain(r);
    EXPECT_EQ(r.getCertReqId(), 0);
}

// Tags the encoder puts on ([2], [4], [6], [9]) hold however the member was
// filled; setter-made names are [3]/[5] EXPLICIT.
TEST(CertTemplate, EncoderAndSetterTags) {
    B514Q::ByteString algDer = bsHex(ED25519_ALG), spkiDer = bsHex(SPKI), nameDer = bsHex("3000");
    RAlgorithmIdentifier alg(algDer);
    RSubjectPublicKeyInfo key(spkiDer);
    RRDNSequence name(nameDer);
    ROptionalValidity v;
    ASSERT_EQ(v.setNotBeforeUTCTime(1767225600L), 0);  // 2026-01-01 00:00:00Z
    RExtensions ext;
    RCertTemplate t;
    ASSERT_EQ(t.setSigningAlg(&alg), 0);
    ASSERT_EQ(t.setIssuer(&name), 0);
    ASSERT_EQ(t.setValidity(&v), 0);
    ASSERT_EQ(t.setSubject(&name), 0);
    ASSERT_EQ(t.setPublicKey(&key), 0);
    ASSERT_EQ(t.setExtensions(&ext), 0);
    // IMPLICIT tags replace the outer tag: 30 05 06 03 ... becomes a2 05 06 03 ... for the
    // algorithm. Names are wrapped instead, so 30 00 becomes a3 02 30 00. The extensions were
    // never filled and still appear as a9 00. The parts add up to 7 + 4 + 19 + 4 + 14 + 2 = 50
    // octets, or 0x32.
    const std::string want = "3032" "a20506032b6570" "a3023000" "a411a00f" UTC_2026 "a5023000" "a60c" ED25519_ALG
                             "030300aabb" "a900";
    EXPECT_EQ(hexOf(t.toASN1Object()), want);
    // The getters hand out the tagged members; setting them again changes nothing.
    RCertTemplate u;
    ASSERT_EQ(u.setSigningAlg(t.getSigningAlg()), 0);
    ASSERT_EQ(u.setIssuer(t.getIssuer()), 0);
    ASSERT_EQ(u.setValidity(t.getValidity()), 0);
    ASSERT_EQ(u.setSubject(t.getSubject()), 0);
    ASSERT_EQ(u.setPublicKey(t.getPublicKey()), 0);
    ASSERT_EQ(u.setExtensions(t.getExtensions()), 0);
    EXPECT_EQ(hexOf(u.toASN1Object()), want);
    B514Q::ByteString bad = bsHex("3000");
    // An empty SEQUENCE is no public key. The setter refuses it and the key set before stays, so
    // the encoding does not change.
    EXPECT_EQ(u.setPublicKey(bad), 1);
    EXPECT_EQ(hexOf(u.toASN1Object()), want);
}

TEST(OptionalValidity, BoundsAndForms) {
    ROptionalValidity v;
    v.toASN1Object();
    // The record needs at least one of its two bounds; with neither, encoding fails.
    EXPECT_EQ(v.getErrorCode(), 1);
    EXPECT_NE(chain(v).find("Any component does not chosen."), std::string::npos);
    ASSERT_EQ(v.setNotAfterUTCTime(1767225600L), 0);
    // One stored instant can be read in both text forms, whichever setter was used: four year
    // digits for GeneralizedTime, two for UTCTime.
    EXPECT_EQ(text(v.getNotAfterGeneralizedTime()), "20260101000000Z");
    EXPECT_EQ(text(v.getNotAfterUTCTime()), "260101000000Z");
    EXPECT_EQ(hexOf(v.toASN1Object()), "3011a10f" UTC_2026);
    ASSERT_EQ(v.setNotBeforeGeneralizedTime(1767225600L), 0);
    // The setter decides the form that is written: this bound is a GeneralizedTime, tag 18, and
    // the other stays a UTCTime. notBefore comes first although it was set later. The sizes are 19
    // + 17 = 36 octets, or 0x24.
    EXPECT_EQ(hexOf(v.toASN1Object()), "3024a011180f32303236303130313030303030305aa10f" UTC_2026);
    B514Q::ByteString bad("2601");
    EXPECT_EQ(v.setNotBeforeUTCTime(bad), 1);
    // The text was too short to be a time, and the earlier instant is still there after the
    // refused call.
    EXPECT_EQ(v.getNotBeforeTime(), 1767225600L);
    B514Q::ByteString good("20300101000000Z");
    ASSERT_EQ(v.setNotBeforeGeneralizedTime(good), 0);
    EXPECT_EQ(text(v.getNotBeforeUTCTime()), "300101000000Z");
}

TEST(CertReqMsg, RegInfoAndPop) {
    B514Q::ByteString der = bsHex("3010" "30050201003000" "3007" "30050603550403");
    RCertReqMsg m(der);
    ASSERT_EQ(m.getErrorCode(), 0) << chain(m);
    // The second component is a SEQUENCE and not a context tag, so it is taken as regInfo, bit 1,
    // and the proof of possession counts as absent.
    EXPECT_EQ(m.getBitMask(), 2);
    ASSERT_EQ(m.getRegInfoCount(), 1);
    EXPECT_EQ(hexOf(m.getRegInfo(0)), "30050603550403");
    // The list has one element, so 1 is the first index past its end. A bad index gives an empty
    // result together with error 1.
    for (int bad : {-1, 1, 1 << 30}) {
        EXPECT_EQ(m.getRegInfo(bad).getLength(), 0);
        EXPECT_EQ(m.getErrorCode(), 1) << bad;
    }
    B514Q::ByteString atvDer = bsHex("300706035504030500");
    RAttributeTypeAndValue atv(atvDer);
    RCertReqMsg built;
    RCertRequest req;
    ASSERT_EQ(req.setCertReqId(0), 0);
    RCertTemplate empty;
    // An empty template is accepted here, since none of its fields is required.
    ASSERT_EQ(req.setCertTemplate(&empty), 0);
    ASSERT_EQ(built.setCertReq(&req), 0);
    B514Q::ByteString pop = bsHex("8000"), badPop = bsHex("8400");
    // The setter decodes the proof before taking it. Tag [4] is not known, so the call fails and
    // the presence bit stays clear.
    EXPECT_EQ(built.setPop(badPop), 1);
    EXPECT_EQ(built.getBitMask(), 0);
    ASSERT_EQ(built.setPop(pop), 0);
    ASSERT_EQ(built.addRegInfo(&atv), 0);
    EXPECT_EQ(built.getBitMask(), 3);
    // The length 0x14 is 20: 7 octets for the request, 2 for the proof and 11 for the list with
    // one attribute.
    EXPECT_EQ(hexOf(built.toASN1Object()), "30143005020100" "3000" "8000" "3009" "300706035504030500");
    RControls controls;
    ASSERT_EQ(controls.add(&atv), 0);
    ASSERT_EQ(req.setControls(&controls), 0);
    EXPECT_EQ(hexOf(req.toASN1Object()), "3010020100" "3000" "3009" "300706035504030500");
}

TEST(ProofOfPossession, SettersAndFreshRecords) {
    RProofOfPossession pop;
    pop.toASN1Object();
    // A CHOICE with no alternative selected cannot be encoded.
    EXPECT_EQ(pop.getErrorCode(), 7);
    EXPECT_NE(chain(pop).find("Any component is not chosen."), std::string::npos);
    pop.setRaVerified();
    // The raVerified alternative has no content; the tag 80 with length 0 is the whole message.
    EXPECT_EQ(hexOf(pop.toASN1Object()), "8000");
    EXPECT_TRUE(pop.getRaVerified());

    RPOPOPrivKey key;
    key.toASN1Object();
    EXPECT_EQ(key.getErrorCode(), 4);
    // Only 0 and 1 are accepted. A refused value must not select the alternative either, so the
    // selector stays at none.
    for (long bad : {2L, -1L}) {
        EXPECT_EQ(key.setSubsequentMessage(bad), 1);
        EXPECT_NE(chain(key).find("SubsequentMessage only encrCert(0) or challengeResp(1) are supported."),
                  std::string::npos);
        EXPECT_EQ(key.getBitMask(), RPOPOPrivKey::CHOICE_NONE);
    }
    ASSERT_EQ(key.setSubsequentMessage(0), 0);
    ASSERT_EQ(pop.setKeyEncipherment(&key), 0);
    // The inner CHOICE keeps its own tag 81 and is wrapped whole by a2, since an IMPLICIT tag
    // would wipe out which inner alternative was chosen.
    EXPECT_EQ(hexOf(pop.toASN1Object()), "a203810100");
    ASSERT_EQ(key.setSubsequentMessage(1), 0);
    ASSERT_EQ(pop.setKeyAgreement(&key), 0);
    EXPECT_EQ(hexOf(pop.toASN1Object()), "a303810101");
    // The key record was changed to 1 after it had been handed over, yet the first alternative
    // still reads 0. The setter therefore keeps its own copy, and choosing another alternative
    // does not erase it.
    EXPECT_EQ(pop.getKeyEncipherment()->getSubsequentMessage(), 0);
    B514Q::ByteString bits = bsHex("aa");
    // Each setter also moves the selector, so the next encoding shows only the alternative set
    // last. The 00 in front of aa counts the unused bits.
    key.setThisMessage(bits);
    EXPECT_EQ(hexOf(key.toASN1Object()), "800200aa");
    EXPECT_EQ(hexOf(key.getThisMessage()), "aa");
    key.setDH_MAC(bits);
    EXPECT_EQ(hexOf(key.toASN1Object()), "820200aa");
    EXPECT_EQ(hexOf(key.getDH_MAC()), "aa");
    RPOPOPrivKey other;
    other.getThisMessage();
    // Reading an alternative that was not chosen sets error 1.
    EXPECT_EQ(other.getErrorCode(), 1);
}

// The signed input: a sender name (written A0 { A4 { Name } }) or a MAC over
// the key, each carried through a POPOSigningKey and back.
TEST(POPOSigningKey, InputWithSenderOrMac) {
    B514Q::ByteString spkiDer = bsHex(SPKI), algDer = bsHex(ED25519_ALG), sig = bsHex("0102");
    RAlgorithmIdentifier alg(algDer);
    RPOPOSigningKeyInput in;
    in.toASN1Object();
    EXPECT_EQ(in.getErrorCode(), 4);
    EXPECT_NE(chain(in).find("Any component is not chosen in authInfo component."), std::string::npos);
    ASSERT_EQ(in.setPublicKey(spkiDer), 0);
    B514Q::ByteString cut = bsHex("300c");
    // The header promises 12 octets and none follow. The key set just before must survive this,
    // which the check of the last 28 digits confirms.
    EXPECT_EQ(in.setPublicKey(cut), 1);
    RGeneralName sender;
    B514Q::ByteString dn("CN=leaf");
    ASSERT_EQ(sender.setDirectoryName(dn), 0);
    const std::string name = hexOf(sender.toASN1Object());
    ASSERT_EQ(name.substr(0, 2), "a4");
    ASSERT_EQ(in.setSender(&sender), 0);
    const std::string senderInput = hexOf(in.toASN1Object());
    char len[8];
    // The name's size in hex digits, halved, is its length in octets. It is written as one octet,
    // which is right only for a name shorter than 128 octets.
    snprintf(len, sizeof len, "%02x", static_cast<unsigned>(name.size() / 2));
    // Skips the four digits of the outer header. The a0 wrapper and its length take four more
    // digits, so the compared piece is 4 + name.size() long.
    EXPECT_EQ(senderInput.substr(4, 4 + name.size()), std::string("a0") + len + name);
    EXPECT_EQ(senderInput.substr(senderInput.size() - 28), SPKI);

    RPKMACValue mac;
    ASSERT_EQ(mac.setAlgId(&alg), 0);
    ASSERT_EQ(mac.setValue(sig), 0);
    EXPECT_EQ(hexOf(mac.getValue()), "0102");
    RPOPOSigningKeyInput macInput;
    ASSERT_EQ(macInput.setPublicKeyMAC(&mac), 0);
    B514Q::ByteString spki2 = bsHex(SPKI);
    ASSERT_EQ(macInput.setPublicKey(spki2), 0);

    // Both forms of the signed input go through the same round trip: into a signing key, out as
    // octets, back into a new record, and then once more inside a proof of possession.
    for (RPOPOSigningKeyInput* input : {&in, &macInput}) {
        RPOPOSigningKey sk;
        ASSERT_EQ(sk.setPOPOSigningKeyInput(input), 0) << chain(sk);
        ASSERT_EQ(sk.setAlgorithmIdentifier(&alg), 0);
        ASSERT_EQ(sk.setSignature(sig), 0);
        // Bit 0 says that the optional signed input is present; algorithm and signature are
        // required and have no bit.
        EXPECT_EQ(sk.getBitMask(), 1);
        const B514Q::ByteString first = sk.toASN1Object();
        ASSERT_EQ(sk.getErrorCode(), 0) << chain(sk);
        EXPECT_EQ(hexOf(first).substr(4, 2), "a0");  // [0] IMPLICIT in place of the SEQUENCE tag
        B514Q::ByteString copy = first;
        RPOPOSigningKey again(copy);
        ASSERT_EQ(again.getErrorCode(), 0) << chain(again);
        EXPECT_EQ(again.getBitMask(), 1);
        // The choice between sender and MAC must survive the round trip, not only the octets.
        EXPECT_EQ(again.getPOPOSigningKeyInput()->getBitMask(), input->getBitMask());
        EXPECT_EQ(hexOf(again.toASN1Object()), hexOf(first));
        EXPECT_EQ(hexOf(again.getSignature()), "0102");
        RProofOfPossession pop;
        ASSERT_EQ(pop.setSignature(&again), 0) << chain(pop);
        B514Q::ByteString popDer = pop.toASN1Object();
        // The signing key is tagged [1] IMPLICIT, so a1 takes the place of its SEQUENCE tag.
        EXPECT_EQ(hexOf(popDer).substr(0, 2), "a1");
        RProofOfPossession back(popDer);
        ASSERT_EQ(back.getErrorCode(), 0) << chain(back);
        EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(popDer));
    }
}

TEST(EncryptedValue, SettersAndArchiveOptions) {
    REncryptedValue v;
    B514Q::ByteString key = bsHex("aabb"), value = bsHex("cc");
    v.setEncSymmKey(key);
    ASSERT_EQ(v.setEncValue(value), 0);
    // The key and the value are both BIT STRINGs, but only the key is optional. It is wrapped in
    // [2], sets bit 2, and the required value at the end has no presence bit.
    EXPECT_EQ(hexOf(v.toASN1Object()), "300b" "a205030300aabb" "030200cc");
    EXPECT_EQ(v.getBitMask(), 4);
    B514Q::ByteString algDer = bsHex(ED25519_ALG);
    RAlgorithmIdentifier alg(algDer);
    ASSERT_EQ(v.setIntendedAlg(&alg), 0);
    ASSERT_EQ(v.setSymmAlg(&alg), 0);
    ASSERT_EQ(v.setKeyAlg(&alg), 0);
    B514Q::ByteString hint = bsHex("0102");
    v.setValueHint(hint);
    EXPECT_EQ(v.getBitMask(), 0x1f);
    // Fields [0] to [4] in tag order, each wrapped by an EXPLICIT tag, although the setters were
    // called in another order. The sizes 9 + 9 + 7 + 9 + 6 + 4 give 44, or 0x2c.
    const std::string all = "302ca007" ED25519_ALG "a107" ED25519_ALG "a205030300aabb" "a307" ED25519_ALG "a40404020102"
                            "030200cc";
    EXPECT_EQ(hexOf(v.toASN1Object()), all);
    EXPECT_EQ(hexOf(v.getEncSymmKey()), "aabb");
    EXPECT_EQ(hexOf(v.getValueHint()), "0102");
    EXPECT_EQ(hexOf(v.getEncValue()), "cc");
    REncryptedValue fresh;
    fresh.getEncValue();
    EXPECT_EQ(fresh.getErrorCode(), 1);

    RPKIArchiveOptions o;
    o.toASN1Object();
    EXPECT_EQ(o.getErrorCode(), 4);
    EXPECT_NE(chain(o).find("Any component does not chosen."), std::string::npos);
    B514Q::ByteString der = v.toASN1Object();
    ASSERT_EQ(o.setEncryptedPrivKey(der), 0);
    // The complete value is wrapped in [0], tag and all: 44 content octets plus a 2 octet header
    // are 46, or 0x2e.
    EXPECT_EQ(hexOf(o.toASN1Object()), "a02e" + all);
    B514Q::ByteString bad = bsHex("3000");
    // An empty SEQUENCE lacks the required encrypted value. It is refused, and the option chosen
    // before stays as it was.
    EXPECT_EQ(o.setEncryptedPrivKey(bad), 1);
    EXPECT_EQ(hexOf(o.toASN1Object()), "a02e" + all);
    ASSERT_EQ(o.setEncryptedPrivKey(&v), 0);
    EXPECT_EQ(hexOf(o.toASN1Object()), "a02e" + all);
    // Setting another alternative replaces the chosen one, so the encrypted key no longer appears.
    // TRUE is written as ff.
    o.setArchiveRemGenPrivKey(true);
    EXPECT_EQ(hexOf(o.toASN1Object()), "a2030101ff");
    EXPECT_TRUE(o.getArchiveRemGenPrivKey());
    o.setKeyGenParameters(hint);
    EXPECT_EQ(hexOf(o.toASN1Object()), "a10404020102");
    EXPECT_EQ(hexOf(o.getKeyGenParameters()), "0102");
    B514Q::ByteString archived = o.toASN1Object();
    RPKIArchiveOptions back(archived);
    EXPECT_EQ(back.getBitMask(), 1);
    B514Q::ByteString falseBool = bsHex("a203010101");
    RPKIArchiveOptions notFF(falseBool);
    // The content octet 01 is not the ff that stands for TRUE in DER and reads as false. The
    // table's archive_remgen_01 row shows that the octet itself is still kept for re-encoding.
    EXPECT_FALSE(notFF.getArchiveRemGenPrivKey());
}

}  // namespace
