// The record shapes of the shared skeleton, each through the record that is
// its worked example: the list template (RGeneralNames reading its elements
// into RGeneralName records) and the [n] EXPLICIT wrapper the skeleton takes
// off and puts back around a CHOICE member (RDistributionPoint's name), and
// the CHOICE decoded into its members (RResponderID, RCertStatus,
// RProofOfPossession, RPOPOPrivKey, RPKIArchiveOptions, RCertOrEncCert,
// RDistributionPointName) or kept as its alternative's TLV (RPKIBody).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "ErrorChain.h"
#include "RCertOrEncCert.h"
#include "RCertStatus.h"
#include "RDistributionPoint.h"
#include "RDistributionPointName.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RPKIArchiveOptions.h"
#include "RPKIBody.h"
#include "RPOPOPrivKey.h"
#include "RProofOfPossession.h"
#include "RResponderID.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;

std::string chainOf(SETCodeBase& r) { return qxtest::noLines(r.getErrorInfo()); }

// ---- ListOf: an element read into its record ----

// GeneralNames { dNSName "a.example", rfc822Name "x@y", x400Address [3] (not read) }
const char* kNames = "3012" "8209612e6578616d706c65" "8103784079" "8300";

struct ElementCase {
    const char* name;
    int index;
    int code;
    const char* text;       // the name read (code 0)
    const char* entry;      // part of the error chain (code != 0)
};

const ElementCase kElementCases[] = {
    {"dns_name", 0, 0, "a.example", ""},
    {"rfc822_name", 1, 0, "x@y", ""},
    {"element_not_read", 2, 2, "", "RGeneralNames::get-element(2),"},
    {"past_the_end", 3, 1, "", "RGeneralNames::get-m_sequence(1),"},
    {"negative_index", -1, 1, "", "RGeneralNames::get-m_sequence(1),"},
};

class ListElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ListElement, ReadIntoItsRecord) {
    const ElementCase& c = GetParam();
    const std::vector<uint8_t> der = hexv(kNames);
    RGeneralNames names;
    ASSERT_EQ(names.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0) << chainOf(names);
    ASSERT_EQ(names.count(), 3);
    RGeneralName name;
    EXPECT_EQ(names.getRecord(c.index, &name), c.code) << chainOf(names);
    if (c.code == 0) {
        B514Q::ByteString& text = c.index == 0 ? name.getDNSName() : name.getRFC822Name();
        EXPECT_EQ(qxtest::textOf(text), c.text);
    } else {
        EXPECT_NE(chainOf(names).find(c.entry), std::string::npos) << chainOf(names);
    }
    EXPECT_EQ(hexOf(names.toASN1Object()), kNames) << "reading an element changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListElement, ::testing::ValuesIn(kElementCases), qxtest::ByName());

TEST(ListElementArgument, NullRecordRefused) {
    const std::vector<uint8_t> der = hexv(kNames);
    RGeneralNames names;
    ASSERT_EQ(names.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0);
    EXPECT_EQ(names.getRecord(0, static_cast<RGeneralName*>(nullptr)), 2);
    EXPECT_NE(chainOf(names).find("RGeneralNames::get-element(2),The argument is NULL pointer."), std::string::npos);
}

// ---- Tagging::Wrapped: [0] around the DistributionPointName CHOICE ----

struct WrappedCase {
    const char* name;
    const char* der;
    int code;             // 0: read, then written back byte for byte
    unsigned char mask;
    const char* entry;    // part of the error chain (code != 0)
};

const WrappedCase kWrappedCases[] = {
    // [0] { fullName [0] { uniformResourceIdentifier "u" } }
    {"full_name", "3007" "a005a003860175", 0, 0x01, ""},
    // [0] { nameRelativeToCRLIssuer [1] { cn=z } }
    {"relative_name", "300e" "a00ca10a3008060355040313017a", 0, 0x01, ""},
    // the wrapper, then reasons [1] and cRLIssuer [2] { dNSName "c" }
    {"with_reasons_and_issuer", "3010" "a005a003860175" "810206c0" "a203820163", 0, 0x07, ""},
    // an indefinite-length wrapper is read, and written back in DER
    {"indefinite_wrapper", "3009" "a080a0038601750000", 0, 0x01, ""},
    // inside the wrapper, a name form DistributionPointName does not have
    {"unknown_name_form", "3004" "a0028500", 4, 0, "RDistributionPoint::fromASN1Object-m_distributionPoint(4),"},
    // an empty wrapper
    {"empty_wrapper", "3002" "a000", 4, 0, "RDistributionPoint::fromASN1Object-m_distributionPoint(4),"},
};

class WrappedField : public ::testing::TestWithParam<WrappedCase> {};

TEST_P(WrappedField, TakenOffAndPutBack) {
    const WrappedCase& c = GetParam();
    const std::vector<uint8_t> der = hexv(c.der);
    for (bool copy : {true, false}) {
        RDistributionPoint dp;
        ASSERT_EQ(dp.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), c.code) << chainOf(dp);
        if (c.code != 0) {
            EXPECT_NE(chainOf(dp).find(c.entry), std::string::npos) << chainOf(dp);
            continue;
        }
        EXPECT_EQ(dp.getBitMask(), c.mask);
        // the member holds the bare CHOICE: no tag of its own
        EXPECT_EQ(dp.getDistributionPoint()->getTaggedType(), 0);
        std::string expected = c.der;
        if (std::string(c.name) == "indefinite_wrapper") expected = "3007a005a003860175";
        EXPECT_EQ(hexOf(dp.toASN1Object()), expected) << chainOf(dp);
        RDistributionPoint again;
        B514Q::ByteString& enc = dp.toASN1Object();
        ASSERT_EQ(again.fromASN1Object(enc), 0) << chainOf(again);
        EXPECT_EQ(hexOf(again.toASN1Object()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WrappedField, ::testing::ValuesIn(kWrappedCases), qxtest::ByName());


// ---- a CHOICE decoded into its members ----

struct ChosenCase {
    const char* name;
    const char* record;
    const char* der;
    int code;             // of the decode
    unsigned char mask;   // the selector after the decode, whatever its result
    const char* entry;    // part of the error chain (code != 0)
    int encodeCode;       // of toASN1Object after the decode (0: written back byte for byte)
};

#define GT_2026 "180f32303236303130313030303030305a"

const ChosenCase kChosenCases[] = {
    // ResponderID: byName [1] EXPLICIT Name, byKey [2] EXPLICIT OCTET STRING
    {"responder_by_name", "RResponderID", "a1023000", 0, RResponderID::CHOICE_BY_NAME, "", 0},
    {"responder_by_key", "RResponderID", "a2060404aabbccdd", 0, RResponderID::CHOICE_BY_KEY, "", 0},
    // a member that does not decode leaves its alternative chosen
    {"responder_name_not_sequence", "RResponderID", "a1020400", 2, RResponderID::CHOICE_BY_NAME,
     "RResponderID::fromASN1Object-m_byName(2),", 0},
    {"responder_key_not_octets", "RResponderID", "a2030201 05", 3, RResponderID::CHOICE_BY_KEY,
     "RResponderID::fromASN1Object-m_byKey(3),", 0},
    // an unknown [n] leaves n as the selector, an untagged element 255
    {"responder_tag5", "RResponderID", "a5023000", 4, 5, "-m_ucBitMask(4),Unknown component is chosen.", 3},
    // a tag number of 255 and above selects nothing (its low octet would name an alternative)
    {"responder_tag257", "RResponderID", "bf8201023000", 4, 255, "-m_ucBitMask(4),Unknown component is chosen.", 3},
    {"status_tag258", "RCertStatus", "9f820200", 3, 255, "-m_ucBitMask(3),CHOICE error.", 4},
    {"responder_untagged", "RResponderID", "3000", 4, 255, "-m_ucBitMask(4),Unknown component is chosen.", 3},
    {"responder_cut", "RResponderID", "a10330", 1, 0, "RResponderID::fromASN1Object-asnObj(1),", 3},
    // CertStatus: good [0] and unknown [2] chosen by their tag alone, revoked [1] IMPLICIT RevokedInfo
    {"status_good", "RCertStatus", "8000", 0, RCertStatus::CHOICE_GOOD, "", 0},
    {"status_unknown", "RCertStatus", "8200", 0, RCertStatus::CHOICE_UNKNOWN, "", 0},
    {"status_revoked", "RCertStatus", "a111" GT_2026, 0, RCertStatus::CHOICE_REVOKED, "", 0},
    {"status_revoked_reason", "RCertStatus", "a116" GT_2026 "a0030a0101", 0, RCertStatus::CHOICE_REVOKED, "", 0},
    {"status_revoked_empty", "RCertStatus", "a100", 2, RCertStatus::CHOICE_REVOKED,
     "RCertStatus::fromASN1Object-m_revoked(2),", 0},
    {"status_tag4", "RCertStatus", "8400", 3, 4, "-m_ucBitMask(3),CHOICE error.", 4},
    // ProofOfPossession: raVerified [0] NULL, signature [1] IMPLICIT, two [n] EXPLICIT around POPOPrivKey
    {"pop_keyagree_wrapper_primitive", "RProofOfPossession", "8303810100", 6, RProofOfPossession::CHOICE_KEYAGREEMENT,
     "RProofOfPossession::fromASN1Object-this(6),", 0},
    {"pop_keyenc_empty_wrapper", "RProofOfPossession", "a200", 4, RProofOfPossession::CHOICE_KEYENCIPHERMENT,
     "RProofOfPossession::fromASN1Object-this(4),", 0},
    {"pop_keyagree_inner_unknown", "RProofOfPossession", "a303850100", 7, RProofOfPossession::CHOICE_KEYAGREEMENT,
     "RProofOfPossession::fromASN1Object-m_keyAgreement(7),", 0},
    {"pop_application_tag", "RProofOfPossession", "4000", 8, RProofOfPossession::CHOICE_NONE,
     "-m_ucBitMask(8),Unknown component is chosen.", 7},
    // POPOPrivKey: only context-specific tags choose
    {"privkey_dhmac", "RPOPOPrivKey", "820300aabb", 0, RPOPOPrivKey::CHOICE_DHMAC, "", 0},
    {"privkey_application_tag", "RPOPOPrivKey", "410100", 5, RPOPOPrivKey::CHOICE_NONE, "-m_ucBitMask(5),", 4},
    {"privkey_subsequent_not_integer", "RPOPOPrivKey", "a1020500", 3, RPOPOPrivKey::CHOICE_SUBSEQUENTMESSAGE,
     "RPOPOPrivKey::fromASN1Object-m_subsequentMessage(3),", 0},
    // PKIArchiveOptions: every alternative a constructed [n]
    {"archive_application_constructed", "RPKIArchiveOptions", "6103040100", 2, RPKIArchiveOptions::CHOICE_NONE,
     "-asnPKIArchOpt(2),The PKIArchiveOptions component's tag type is not EXPLICIT.", 4},
    {"archive_remgen_not_boolean", "RPKIArchiveOptions", "a203020101", 5, RPKIArchiveOptions::CHOICE_ARCHIVEREMGENPRIVKEY,
     "RPKIArchiveOptions::fromASN1Object-m_archiveRemGenPrivKey(5),", 0},
    // CertOrEncCert: [0] EXPLICIT Certificate, [1] EXPLICIT EncryptedValue, the member reading the whole element
    {"certorenc_encrypted", "RCertOrEncCert", "a106 3004 030200aa", 0, RCertOrEncCert::CHOICE_ENCRYPTED_CERT, "", 0},
    {"certorenc_application_class", "RCertOrEncCert", "6106 3004 030200aa", 0, RCertOrEncCert::CHOICE_ENCRYPTED_CERT,
     "", 0},
    {"certorenc_primitive", "RCertOrEncCert", "800100", 2, RCertOrEncCert::CHOICE_NONE,
     "RCertOrEncCert::fromASN1Object-asnObj(2),The component tag is not EXPLICIT", 3},
    {"certorenc_universal", "RCertOrEncCert", "30020500", 2, RCertOrEncCert::CHOICE_NONE, "-asnObj(2),", 3},
    {"certorenc_tag2", "RCertOrEncCert", "a2020500", 5, 2, "-m_ucBitMask(5),Unknown TAG type.", 0},
    {"certorenc_tag256", "RCertOrEncCert", "bf8200020500", 5, RCertOrEncCert::CHOICE_NONE,
     "-m_ucBitMask(5),Unknown TAG type.", 3},
    {"certorenc_not_certificate", "RCertOrEncCert", "a0020500", 3, RCertOrEncCert::CHOICE_CERTIFICATE,
     "RCertOrEncCert::fromASN1Object-m_certificate(3),", 0},
    {"certorenc_cut", "RCertOrEncCert", "a00330", 1, RCertOrEncCert::CHOICE_NONE, "-asnObj(1),", 3},
    // DistributionPointName: [0] IMPLICIT GeneralNames, [1] IMPLICIT RDN; an unknown tag chooses nothing
    {"dpname_full", "RDistributionPointName", "a003860175", 0, RDistributionPointName::CHOICE_FULL_NAME, "", 0},
    {"dpname_relative", "RDistributionPointName", "a10a300806035504030c0178", 0,
     RDistributionPointName::CHOICE_RELATIVE_NAME, "", 0},
    {"dpname_tag2", "RDistributionPointName", "a2023000", 5, RDistributionPointName::CHOICE_NONE,
     "RDistributionPointName::fromASN1Object-m_ucBitMask(5),Any component dose not chosen.", 3},
    {"dpname_cut", "RDistributionPointName", "a0058601", 3, RDistributionPointName::CHOICE_NONE,
     "RDistributionPointName::fromASN1Object-asnObj(3),", 3},
    // PKIBody: any [n] EXPLICIT below 24 kept whole, the tag number the selector (0 is ir)
    {"body_ir", "RPKIBody", "a0023000", 0, 0, "", 0},
    {"body_conf", "RPKIBody", "b3020500", 0, 19, "", 0},
    {"body_application_class", "RPKIBody", "73020500", 0, 19, "", 0},
    {"body_implicit_null", "RPKIBody", "9300", 2, RPKIBody::CHOICE_NONE,
     "RPKIBody::fromASN1Object-asnPKIBody(2),The PKIBody tag type is not EXPLICIT.", 1},
    {"body_universal", "RPKIBody", "30020500", 2, RPKIBody::CHOICE_NONE, "-asnPKIBody(2),", 1},
    {"body_tag24", "RPKIBody", "b8020500", 3, 24,
     "-asnPKIBody(3),Unknown component is chosen. (or Any component does not chosen.)", 0},
    {"body_tag256", "RPKIBody", "bf8200020500", 3, RPKIBody::CHOICE_NONE, "-asnPKIBody(3),", 1},
    {"body_data_behind", "RPKIBody", "b30205000000", 1, RPKIBody::CHOICE_NONE, "RPKIBody::fromASN1Object-asnPKIBody(1),",
     1},
};

#undef GT_2026

template <class R>
void checkChosen(const ChosenCase& c, const std::vector<uint8_t>& der, bool copy) {
    R r;
    EXPECT_EQ(r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), c.code) << chainOf(r);
    EXPECT_EQ(r.getBitMask(), c.mask);
    if (c.code != 0) {
        EXPECT_NE(chainOf(r).find(c.entry), std::string::npos) << chainOf(r);
        if (c.encodeCode == 0) return;
    }
    B514Q::ByteString& enc = r.toASN1Object();
    EXPECT_EQ(r.getErrorCode(), c.encodeCode) << chainOf(r);
    if (c.encodeCode != 0) {
        EXPECT_EQ(enc.getLength(), 0u);
        EXPECT_NE(chainOf(r).find("::toASN1Object-m_ucBitMask("), std::string::npos) << chainOf(r);
        return;
    }
    std::string expected = c.der;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    EXPECT_EQ(hexOf(enc), expected);
    R again;
    ASSERT_EQ(again.fromASN1Object(enc), 0) << chainOf(again);
    EXPECT_EQ(again.getBitMask(), c.mask);
}

void PrintTo(const ChosenCase& c, std::ostream* os) { *os << c.name; }

class DecodedChoice : public ::testing::TestWithParam<ChosenCase> {};

TEST_P(DecodedChoice, SelectorCodeAndWriteBack) {
    const ChosenCase& c = GetParam();
    std::string hex = c.der;
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    const std::vector<uint8_t> der = hexv(hex.c_str());
    const std::string record = c.record;
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        if (record == "RResponderID") checkChosen<RResponderID>(c, der, copy);
        if (record == "RCertStatus") checkChosen<RCertStatus>(c, der, copy);
        if (record == "RProofOfPossession") checkChosen<RProofOfPossession>(c, der, copy);
        if (record == "RPOPOPrivKey") checkChosen<RPOPOPrivKey>(c, der, copy);
        if (record == "RPKIArchiveOptions") checkChosen<RPKIArchiveOptions>(c, der, copy);
        if (record == "RCertOrEncCert") checkChosen<RCertOrEncCert>(c, der, copy);
        if (record == "RDistributionPointName") checkChosen<RDistributionPointName>(c, der, copy);
        if (record == "RPKIBody") checkChosen<RPKIBody>(c, der, copy);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DecodedChoice, ::testing::ValuesIn(kChosenCases), qxtest::ByName());

// Nothing chosen: each record's own code and message.
template <class R>
void refusesNothingChosen(int code, const char* entry) {
    SCOPED_TRACE(entry);
    R r;
    EXPECT_EQ(r.toASN1Object().getLength(), 0u);
    EXPECT_EQ(r.getErrorCode(), code);
    EXPECT_NE(chainOf(r).find(entry), std::string::npos) << chainOf(r);
}

TEST(DecodedChoiceNone, FreshRecordsRefuseToEncode) {
    refusesNothingChosen<RResponderID>(3, "RResponderID::toASN1Object-m_ucBitMask(3),Any component is not chosen.");
    refusesNothingChosen<RCertStatus>(4, "RCertStatus::toASN1Object-m_ucBitMask(4),Any component does not chosen.");
    refusesNothingChosen<RProofOfPossession>(
        7, "RProofOfPossession::toASN1Object-m_ucBitMask(7),Any component is not chosen.");
    refusesNothingChosen<RPOPOPrivKey>(4, "RPOPOPrivKey::toASN1Object-m_ucBitMask(4),Any component is not chosen.");
    refusesNothingChosen<RPKIArchiveOptions>(
        4, "RPKIArchiveOptions::toASN1Object-m_ucBitMask(4),Any component does not chosen.");
}

}  // namespace
