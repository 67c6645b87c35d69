// Components behind the last field a record knows: a table-driven record
// whose count is not bounded keeps them and re-encodes them unchanged after
// its own fields; one whose count is bounded refuses them with its count
// code. No record decodes such an input with 0 and then drops the extra
// components from its encoding.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "RAlgorithmIdentifier.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RContentInfo.h"
#include "REncapsulatedContentInfo.h"
#include "REncryptedContentInfo.h"
#include "RKeyAgreeRecipientInfo.h"
#include "REnvelopedData.h"
#include "RIssuerAndSerialNumber.h"
#include "RPBKDF2_params.h"
#include "RPrivateKeyInfo.h"
#include "RSignedAndEnvelopedData.h"
#include "RSafeBag.h"
#include "RSignedData.h"
#include "RRSASSA_PSS_params.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTimeStampReq.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using qxtest::hexOf;

// Decodes the bytes (by copy or by reference) into a fresh record and gives
// the code and, on success, the record's encoding.
struct Outcome {
    int code;
    std::string encoding;
    std::string errorInfo;
};

template <class R>
Outcome decodeAndEncode(const std::vector<uint8_t>& der, bool copy) {
    R r;
    Outcome o;
    o.code = r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy);
    B514Q::ByteString& info = r.getErrorInfo();
    o.errorInfo.assign(reinterpret_cast<const char*>(info.getBuffer()), static_cast<size_t>(info.getLength()));
    if (o.code == 0) o.encoding = hexOf(r.toASN1Object());
    return o;
}

struct KeptCase {
    const char* name;
    std::function<Outcome(const std::vector<uint8_t>&, bool)> run;
    const char* input;
    int code;                 // 0: kept and re-encoded byte for byte
    const char* infoPart;     // part of the error info of a refused input
    const char* reencoded = nullptr;  // the encoding when it is not the input
};

const KeptCase kCases[] = {
    // sha256WithRSAEncryption, NULL parameters, then one more NULL
    {"algid_third_null", decodeAndEncode<RAlgorithmIdentifier>, "300f06092a864886f70d01010b05000500", 0, ""},
    // short OID, NULL parameters and a third component of another type
    {"algid_third_octets", decodeAndEncode<RAlgorithmIdentifier>, "300b06032a03040500040201ff", 0, ""},
    // two extra components
    {"algid_two_extra", decodeAndEncode<RAlgorithmIdentifier>, "300e06032a0304050004020102020105", 0, ""},
    // BasicConstraints: neither optional field matches an OCTET STRING
    {"basic_constraints_unknown", decodeAndEncode<RBasicConstraints>, "30060101ff040100", 0, ""},
    {"basic_constraints_after_path", decodeAndEncode<RBasicConstraints>, "30090101ff020100040100", 0, ""},
    // PBKDF2: salt, count, then an extra BOOLEAN behind the optional fields
    {"pbkdf2_extra", decodeAndEncode<RPBKDF2_params>, "30110408010203040506070802020800010100", 0, ""},
    // PKCS#8 v0 with a [5] component behind the key
    {"pkcs8_extra_tagged", decodeAndEncode<RPrivateKeyInfo>,
     "3016020100300706032a030405000402aabb850401020304", 0, ""},
    // PSS parameters: an unknown [5] after the trailer field
    {"pss_extra_tagged", decodeAndEncode<RRSASSA_PSS_params>, "3008a303020101850100", 0, ""},
    // SubjectPublicKeyInfo counts exactly two components: a third is refused
    {"spki_third_refused", decodeAndEncode<RSubjectPublicKeyInfo>, "300f300506032a03040303000102040100", 2,
     "The number of components is not 2."},
    // Parameters longer than what remains of the SEQUENCE: kept as received
    // they would be a cut-off element, so they are refused.
    {"algid_params_past_end", decodeAndEncode<RAlgorithmIdentifier>, "300506012a307f", 5,
     "m_parameters(5),ASN1 Format(Length) Error"},
    {"algid_params_length_cut", decodeAndEncode<RAlgorithmIdentifier>, "300606012a048201", 5,
     "m_parameters(5),ASN1 Format(Length) Error"},
    // A last component behind the fields that runs past the end of the
    // SEQUENCE (its length octet, or its contents, in the bytes behind it) is
    // no component: without a count rule the whole ones before it are kept
    // and it is left out; with a count rule the input is refused.
    {"basic_constraints_cut_leftover", decodeAndEncode<RBasicConstraints>, "30040101ff0400", 0, "",
     "30030101ff"},
    {"basic_constraints_cut_after_whole", decodeAndEncode<RBasicConstraints>, "30060101ff0500040201aa", 0, "",
     "30050101ff0500"},
    {"algid_cut_leftover", decodeAndEncode<RAlgorithmIdentifier>, "300706012a05000405aabbccdd", 1,
     "asnSeq(1),ASN1 Format(Length) Error"},
    {"algid_cut_after_whole", decodeAndEncode<RAlgorithmIdentifier>, "300906012a05000500048201", 1,
     "asnSeq(1),ASN1 Format(Length) Error"},
    {"tsq_cut_leftover", decodeAndEncode<RTimeStampReq>,
     "3018020101300b300706052b0e03021a0400010101010101010101", 1, "asnSeq(1),ASN1 Format(Length) Error"},
    // A DEFAULT or dependent field the record leaves out of a plain encoding
    // is written when kept components follow it: left out, the first of them
    // would take its place on the next reading.
    {"tsq_certreq_false_before_kept", decodeAndEncode<RTimeStampReq>,
     "3016020101300b300706052b0e03021a0400010100010101", 0, ""},
    {"tsq_certreq_ber_true", decodeAndEncode<RTimeStampReq>, "3013020101300b300706052b0e03021a0400010101", 0,
     ""},
    {"basic_constraints_pathlen_before_kept", decodeAndEncode<RBasicConstraints>, "3006020101020102", 0, ""},
    {"basic_constraints_false_pathlen_before_kept", decodeAndEncode<RBasicConstraints>, "3009010100020101020102",
     0, ""},
    // AuthorityKeyIdentifier: a BOOLEAN behind the three fields, a [3] behind
    // the key identifier, fields out of order (the [0] behind [2] is no field
    // any more), and an EXPLICIT [1] issuer list followed by an extra component
    {"aki_extra_after_serial", decodeAndEncode<RAuthorityKeyIdentifier>,
     "30148002abcda1078205612e746573820200800101ff", 0, ""},
    {"aki_unknown_context", decodeAndEncode<RAuthorityKeyIdentifier>, "30078002abcd830101", 0, ""},
    {"aki_key_id_after_serial", decodeAndEncode<RAuthorityKeyIdentifier>,
     "3011a1078205612e746573820200808002abcd", 0, ""},
    {"aki_wrapped_issuer_then_extra", decodeAndEncode<RAuthorityKeyIdentifier>,
     "3010a10930078205612e7465738201010400", 0, "", "300ea1078205612e7465738201010400"},
    // SignedData (version 1, no digest algorithms, id-data content, no
    // signers) with a NULL behind signerInfos; crls [1] then a [0] behind
    // signerInfos; a cut-off component behind them is refused
    {"signeddata_extra", decodeAndEncode<RSignedData>, "30160201013100300b06092a864886f70d01070131000500", 0, ""},
    {"signeddata_certificates_after_signers", decodeAndEncode<RSignedData>,
     "30180201013100300b06092a864886f70d010701a1003100a000", 0, ""},
    {"signeddata_cut_extra", decodeAndEncode<RSignedData>, "30160201013100300b06092a864886f70d01070131000482", 1,
     "asnSeq(1),ASN1 Format(Length) Error"},
    // EnvelopedData with a NULL behind the content, and a second [1] behind unprotectedAttrs
    {"enveloped_extra", decodeAndEncode<REnvelopedData>, "301b0201003100301206092a864886f70d010701300506032a03040500", 0, ""},
    {"enveloped_second_attrs", decodeAndEncode<REnvelopedData>, "301d0201003100301206092a864886f70d010701300506032a0304a100a100", 0, ""},
    // KeyAgreeRecipientInfo (originator by issuer and serial, ECDH with AES
    // key wrap, no keys) with a NULL behind the keys; with a ukm and a [0] behind
    {"kari_extra", decodeAndEncode<RKeyAgreeRecipientInfo>,
     "303b020103a01830163010310e300c06035504030c055465737443020212"
     "34301806092b81051086483f0002300b060960864801650304010530000500",
     0, ""},
    {"kari_ukm_extra", decodeAndEncode<RKeyAgreeRecipientInfo>,
     "3041020103a01830163010310e300c06035504030c05546573744302021234a1040402"
     "aabb301806092b81051086483f0002300b06096086480165030401053000a000",
     0, ""},
    // ContentInfo with a NULL behind the content; a cut-off one is refused
    {"contentinfo_extra", decodeAndEncode<RContentInfo>, "301406092a864886f70d010701a00504030102030500", 0, ""},
    {"contentinfo_cut_extra", decodeAndEncode<RContentInfo>, "301406092a864886f70d010701a00504030102030482", 1, "asnSeq(1),ASN1 Format(Length) Error"},
    // SafeBag with a NULL where the attributes' SET may stand, and a NULL behind the attributes
    {"safebag_third_not_set", decodeAndEncode<RSafeBag>, "3014060b2a864886f70d010c0a0101a0030401aa0500", 0, ""},
    {"safebag_extra_after_attributes", decodeAndEncode<RSafeBag>, "3016060b2a864886f70d010c0a0101a0030401aa31000500", 0, ""},
    // SignedAndEnvelopedData with a BOOLEAN behind signerInfos
    {"signed_enveloped_extra", decodeAndEncode<RSignedAndEnvelopedData>,
     "302002010131003100301206092a864886f70d010701300506032a030431000101ff", 0, ""},
    // IssuerAndSerialNumber (a Name, serial 5) with a NULL behind the serial
    {"issuer_serial_extra", decodeAndEncode<RIssuerAndSerialNumber>, "3013300c310a300806035504030c01540201050500", 0, ""},
    // EncapsulatedContentInfo with a NULL behind the content; a cut-off one is refused
    {"encapsulated_extra", decodeAndEncode<REncapsulatedContentInfo>, "301406092a864886f70d010701a00504030102030500", 0, ""},
    {"encapsulated_cut_extra", decodeAndEncode<REncapsulatedContentInfo>, "301406092a864886f70d010701a00504030102030482", 1,
     "asnSeq(1),ASN1 Format(Length) Error"},
    // EncryptedContentInfo: a [1] where the content may stand, a NULL behind the
    // content, the same behind content in segments (written back in one piece),
    // and a cut-off component behind the content
    {"encrypted_ci_not_content", decodeAndEncode<REncryptedContentInfo>,
     "301506092a864886f70d010701300506032a03048101aa", 0, ""},
    {"encrypted_ci_extra", decodeAndEncode<REncryptedContentInfo>,
     "301806092a864886f70d010701300506032a03048002bbcc0500", 0, ""},
    {"encrypted_ci_segments_extra", decodeAndEncode<REncryptedContentInfo>,
     "301a06092a864886f70d010701300506032a0304a0040402bbcc0500", 0, "",
     "301806092a864886f70d010701300506032a03048002bbcc0500"},
    {"encrypted_ci_cut_extra", decodeAndEncode<REncryptedContentInfo>,
     "301806092a864886f70d010701300506032a03048002bbcc0482", 1, "asnSeq(1),ASN1 Format(Length) Error"},
};

std::string caseName(const testing::TestParamInfo<KeptCase>& info) { return info.param.name; }

class KeptComponents : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptComponents, ByCopyAndByReference) {
    const KeptCase& c = GetParam();
    const std::vector<uint8_t> der = qxtest::fromHex(c.input);
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        Outcome o = c.run(der, copy);
        ASSERT_EQ(o.code, c.code) << o.errorInfo;
        if (c.code == 0)
            EXPECT_EQ(o.encoding, c.reencoded ? c.reencoded : c.input);
        else
            EXPECT_NE(o.errorInfo.find(c.infoPart), std::string::npos) << o.errorInfo;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, KeptComponents, testing::ValuesIn(kCases), caseName);

// The kept components belong to the decode that found them: a later decode
// without them does not write them again; setters leave them behind the fields.
TEST(KeptComponentsLifetime, CopiedOutAndDroppedByTheNextDecode) {
    RAlgorithmIdentifier a;
    const std::vector<uint8_t> three = qxtest::fromHex("300f06092a864886f70d01010b05000500");
    ASSERT_EQ(a.fromASN1Object(three.data(), static_cast<int>(three.size()), false), 0);
    const std::vector<uint8_t> two = qxtest::fromHex("300a06082a8648ce3d040302");
    ASSERT_EQ(a.fromASN1Object(two.data(), static_cast<int>(two.size()), true), 0);
    EXPECT_EQ(hexOf(a.toASN1Object()), "300a06082a8648ce3d040302");

    // set through the setters after a decode with extras: the extras follow the fields
    const std::vector<uint8_t> extra = qxtest::fromHex("300b06032a03040500040201ff");
    RAlgorithmIdentifier b;
    ASSERT_EQ(b.fromASN1Object(extra.data(), static_cast<int>(extra.size()), true), 0);
    ASSERT_EQ(b.setAlgorithm("1 2 4", true), 0);
    EXPECT_EQ(hexOf(b.toASN1Object()), "300806022a04040201ff");
}

}  // namespace
