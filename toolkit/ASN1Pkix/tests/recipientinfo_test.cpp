// Recipient info records: the RecipientInfo and RecipientIdentifier CHOICEs,
// key transport recipients and the RecipientInfos list, taken from openssl
// cms -encrypt output and checked field by field against openssl asn1parse;
// what is built here is read back by openssl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "ASN1OctetString.h"
#include "Asn1Parse.h"
#include "RKEKRecipientInfo.h"
#include "RKeyAgreeRecipientInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "RRecipientIdentifier.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
bool contains(const B514Q::ByteString& text, const std::string& part) {
    return std::string(reinterpret_cast<const char*>(text.getBuffer()), static_cast<size_t>(text.getLength()))
               .find(part) != std::string::npos;
}

// ---- RecipientInfo CHOICE: the selector comes from the outer tag alone ----

struct ChoiceCase {
    const char* name;
    const char* tlv;
    int code;          // fromASN1Object result
    unsigned char sel; // selector after decoding
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

const ChoiceCase kRecipientInfoCases[] = {
    {"ktri_sequence", "3003020100", 0, 1},
    {"universal_non_sequence", "020100", 0, 1},
    {"kari_explicit", "a1053003020103", 0, 2},
    {"kari_implicit", "a103020103", 0, 2},
    {"kari_primitive", "8100", 0, 2},
    {"kekri_explicit", "a2053003020104", 0, 3},
    {"kekri_implicit", "a203020104", 0, 3},
    {"kekri_application_class", "6203020104", 0, 3},
    {"pwri", "a303020100", 5, 0},
    {"ori", "a403020100", 5, 0},
    {"context_zero", "a003020100", 5, 0},
    {"truncated", "30050201", 1, 0},
    {"one_octet", "30", 1, 0},
};

class RecipientInfoChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RecipientInfoChoice, SelectorAndStoredBytes) {
    const ChoiceCase& c = GetParam();
    B514Q::ByteString in = bsHex(c.tlv);
    for (bool copy : {true, false}) {
        RRecipientInfo ri;
        ASSERT_EQ(ri.fromASN1Object(in.getBuffer(), static_cast<int>(in.getLength()), copy), c.code) << c.name;
        EXPECT_EQ(ri.getBitMask(), c.sel);
        B514Q::ByteString& out = ri.toASN1Object();
        if (c.code == 0) {
            EXPECT_EQ(ri.getErrorCode(), 0);
            EXPECT_EQ(hexOf(out), c.tlv) << "stored exactly as received";
            // Every getter hands out the same stored bytes, whatever the selector.
            EXPECT_EQ(hexOf(ri.getKeyTransRecipientInfo()), c.tlv);
            EXPECT_EQ(hexOf(ri.getKeyAgreeRecipientInfo()), c.tlv);
            EXPECT_EQ(hexOf(ri.getKEKRecipientInfo()), c.tlv);
        } else {
            EXPECT_EQ(ri.getErrorCode(), 1);
            EXPECT_EQ(out.getLength(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecipientInfoChoice, ::testing::ValuesIn(kRecipientInfoCases),
                         qxtest::ByName());

TEST(RecipientInfoChoice, UnknownTagMessageAndStoredCopyOutlivesInput) {
    RRecipientInfo ri;
    B514Q::ByteString bad = bsHex("a303020100");
    EXPECT_EQ(ri.fromASN1Object(bad), 5);
    EXPECT_TRUE(contains(ri.getErrorInfo(), "-asnObj(5),Unknown component is chosen.")) << ri.getErrorInfo().getBuffer();

    std::vector<uint8_t>* buf = new std::vector<uint8_t>(qxtest::fromHex("a1053003020103"));
    ASSERT_EQ(ri.fromASN1Object(buf->data(), static_cast<int>(buf->size()), false), 0);
    delete buf;  // the stored alternative is a copy even when decoding by reference
    EXPECT_EQ(hexOf(ri.toASN1Object()), "a1053003020103");

    // A failed decode leaves nothing chosen.
    EXPECT_EQ(ri.fromASN1Object(bad), 5);
    EXPECT_EQ(ri.getBitMask(), 0);
}

TEST(RecipientInfoChoice, NothingChosenDoesNotEncode) {
    RRecipientInfo ri;
    B514Q::ByteString& out = ri.toASN1Object();
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_EQ(ri.getErrorCode(), 1);
    EXPECT_TRUE(contains(ri.getErrorInfo(), "-m_ucBitMask(1),Any component is not chosen."));
}

TEST(RecipientInfoChoice, TrailingBytesAreStoredToo) {
    RRecipientInfo ri;
    B514Q::ByteString in = bsHex("30030201000500");
    ASSERT_EQ(ri.fromASN1Object(in), 0);
    EXPECT_EQ(hexOf(ri.toASN1Object()), "30030201000500");
}

// ---- RecipientInfos list ----

TEST(RecipientInfosList, AddKeepsOrderAndRefusesNothingChosen) {
    const char* elems[] = {"a2053003020104", "3003020100", "a1053003020103"};
    RRecipientInfos list;
    for (const char* e : elems) {
        RRecipientInfo ri;
        B514Q::ByteString in = bsHex(e);
        ASSERT_EQ(ri.fromASN1Object(in), 0);
        ASSERT_EQ(list.addRecipientInfo(&ri), 0);
    }
    RRecipientInfo empty;
    EXPECT_EQ(list.addRecipientInfo(&empty), 1);
    EXPECT_TRUE(contains(list.getErrorInfo(), "RRecipientInfos::addRecipientInfo-data(1),"));
    EXPECT_EQ(list.addRecipientInfo(nullptr), 1);
    ASSERT_EQ(list.count(), 3);

    B514Q::ByteString enc = list.toASN1Object();
    ASSERT_EQ(list.getErrorCode(), 0);
    // A SET OF is written in the order of addition, never sorted.
    EXPECT_EQ(hexOf(enc), "3113a20530030201043003020100a1053003020103");

    RRecipientInfos back;
    ASSERT_EQ(back.fromASN1Object(enc), 0);
    ASSERT_EQ(back.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hexOf(back.get(i)), elems[i]);
    back.get(3);
    EXPECT_EQ(back.getErrorCode(), 2);
}

TEST(RecipientInfosList, ElementsAreNotExamined) {
    // A list whose element is no RecipientInfo at all decodes: the failure
    // shows only when the element is decoded with RRecipientInfo.
    B514Q::ByteString enc = bsHex("3105a403020100");
    RRecipientInfos list(enc);
    ASSERT_EQ(list.getErrorCode(), 0);
    ASSERT_EQ(list.count(), 1);
    RRecipientInfo ri;
    EXPECT_EQ(ri.fromASN1Object(list.get(0)), 5);
}

// ---- RecipientIdentifier CHOICE ----

const ChoiceCase kRidCases[] = {
    {"issuer_and_serial", "30060500020203e8", 0, 1},
    {"ski_implicit", "8003010203", 0, 2},
    {"ski_explicit_wrapper", "a0050403010203", 0, 2},
    {"ski_empty", "8000", 0, 2},
    {"tag_one", "8103010203", 3, 0},
    {"constructed_tag_two", "a2050403010203", 3, 0},
    {"length_past_end", "800501020304", 1, 0},
    {"empty_input", "", 1, 0},
};

class RecipientIdentifierChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RecipientIdentifierChoice, SelectorAndStoredBytes) {
    const ChoiceCase& c = GetParam();
    std::vector<uint8_t> in = qxtest::fromHex(c.tlv);
    in.reserve(1);
    for (bool copy : {true, false}) {
        RRecipientIdentifier rid;
        ASSERT_EQ(rid.fromASN1Object(in.data(), static_cast<int>(in.size()), copy), c.code) << c.name;
        EXPECT_EQ(rid.getBitMask(), c.sel);
        B514Q::ByteString& out = rid.toASN1Object();
        EXPECT_EQ(rid.getErrorCode(), c.code == 0 ? 0 : 1);
        EXPECT_EQ(hexOf(out), c.code == 0 ? std::string(c.tlv) : std::string());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecipientIdentifierChoice, ::testing::ValuesIn(kRidCases),
                         qxtest::ByName());

TEST(RecipientIdentifierChoice, KeyIdentifierWrittenImplicitAndReadBackInBothForms) {
    RRecipientIdentifier rid;
    B514Q::ByteString ski = bsHex("010203");
    ASSERT_EQ(rid.setSubjectKeyIdentifier(ski), 0);
    EXPECT_EQ(rid.getBitMask(), 2);
    EXPECT_EQ(hexOf(rid.toASN1Object()), "8003010203");
    // The caller reads the identifier with an ASN1OctetString, from the
    // primitive form written here and from an EXPLICIT wrapper alike.
    for (const char* form : {"8003010203", "a0050403010203"}) {
        RRecipientIdentifier r;
        B514Q::ByteString in = bsHex(form);
        ASSERT_EQ(r.fromASN1Object(in), 0);
        ASN1OctetString oct;
        ASSERT_EQ(oct.fromASN1Object(r.getSubjectKeyIdentifier()), 0) << form;
        EXPECT_EQ(hexOf(oct.getValue()), "010203") << form;
    }
}

TEST(RecipientIdentifierChoice, FailedSetterKeepsOldChoiceAndBytes) {
    RRecipientIdentifier rid;
    B514Q::ByteString ski = bsHex("0a0b0c");
    ASSERT_EQ(rid.setSubjectKeyIdentifier(ski), 0);
    EXPECT_EQ(rid.setIssuerAndSerialNumber(nullptr), 1);
    EXPECT_EQ(rid.getBitMask(), 2);
    EXPECT_EQ(hexOf(rid.toASN1Object()), "80030a0b0c");

    // An issuer and serial number that encodes replaces the choice.
    RIssuerAndSerialNumber ias;
    B514Q::ByteString name = bsHex("300f310d300b06035504030c0454657374");
    ASSERT_EQ(ias.setIssuer(name), 0);
    ASSERT_EQ(ias.setSerialNumber(1000L), 0);
    ASSERT_EQ(rid.setIssuerAndSerialNumber(&ias), 0);
    EXPECT_EQ(rid.getBitMask(), 1);
    EXPECT_EQ(hexOf(rid.toASN1Object()), "3015300f310d300b06035504030c0454657374020203e8");
}

// ---- KeyTransRecipientInfo: structure errors ----

struct KtriErrorCase {
    const char* name;
    const char* tlv;
    int code;
    const char* entry;  // part of the error-info text
};
void PrintTo(const KtriErrorCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

const KtriErrorCase kKtriErrors[] = {
    {"three_components", "301402010030060500020203e8300706052b0e03021a", 2,
     "-asnSeq(2),The number of components is not 4."},
    {"five_components", "302602010030060500020203e8300d06092a864886f70d0101010500040401020304040401020304", 2,
     "-asnSeq(2),The number of components is not 4."},
    {"version_not_integer", "302004010030060500020203e8300d06092a864886f70d0101010500040401020304", 5,
     "-asnSeq(5),version component is not ASN1_TAG_INTEGER."},
    {"rid_tagged_one", "301d0201008103010203300d06092a864886f70d0101010500040401020304", 7,
     "-m_rid(7),[RRecipientIdentifier.cpp:"},
    {"alg_is_oid", "301c02010030060500020203e806092a864886f70d010101040401020304", 10,
     "-asnSeq(10),keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE."},
    {"key_is_bitstring", "302002010030060500020203e8300d06092a864886f70d0101010500030401020304", 13,
     "-asSeq(13),encryptedKey component is not ASN1_TAG_OCTETSTRING."},
    {"not_a_sequence", "0403010203", 1, "-asnSeq(1),"},
};

std::string stripBlanks(const char* s) {
    std::string r;
    for (const char* p = s; *p; ++p)
        if (*p != ' ') r += *p;
    return r;
}

class KtriErrors : public ::testing::TestWithParam<KtriErrorCase> {};

TEST_P(KtriErrors, CodeAndEntry) {
    const KtriErrorCase& c = GetParam();
    std::vector<uint8_t> in = qxtest::fromHex(stripBlanks(c.tlv));
    for (bool copy : {true, false}) {
        RKeyTransRecipientInfo k;
        EXPECT_EQ(k.fromASN1Object(in.data(), static_cast<int>(in.size()), copy), c.code) << c.name;
        EXPECT_TRUE(contains(k.getErrorInfo(), c.entry)) << std::string(reinterpret_cast<const char*>(k.getErrorInfo().getBuffer()), static_cast<size_t>(k.getErrorInfo().getLength()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KtriErrors, ::testing::ValuesIn(kKtriErrors),
                         qxtest::ByName());

TEST(KtriErrors, RidTaggedOneNamesTheChoiceMessage) {
    std::vector<uint8_t> in = qxtest::fromHex(stripBlanks(kKtriErrors[3].tlv));
    RKeyTransRecipientInfo k;
    ASSERT_EQ(k.fromASN1Object(in.data(), static_cast<int>(in.size()), true), 7);
    EXPECT_TRUE(contains(k.getErrorInfo(), "RRecipientIdentifier::fromASN1Object-asnObj(3),Unknown component is chosen."));
}

TEST(KtriVersion, RangeAndOversizedValue) {
    RKeyTransRecipientInfo k;
    ASSERT_EQ(k.setVersion(2), 0);
    for (long bad : {5L, -1L, 100L}) {
        EXPECT_EQ(k.setVersion(bad), 1) << bad;
        EXPECT_TRUE(contains(k.getErrorInfo(), "-version(1),Data version is incorrect."));
        EXPECT_EQ(k.getVersion(), 2) << "unchanged";
    }
    for (long good : {0L, 1L, 3L, 4L}) {
        EXPECT_EQ(k.setVersion(good), 0);
        EXPECT_EQ(k.getVersion(), good);
    }
    // Any INTEGER is taken on decoding; one too wide for a long reads as a
    // failure, never as 0.
    std::vector<uint8_t> wide = qxtest::fromHex("3028020901020304050607080930060500020203e8300d06092a864886f70d0101010500040401020304");
    ASSERT_EQ(k.fromASN1Object(wide.data(), static_cast<int>(wide.size()), true), 0);
    EXPECT_EQ(k.getVersion(), -1);
    EXPECT_EQ(k.getErrorCode(), 1);
    std::vector<uint8_t> seven = qxtest::fromHex("302002010730060500020203e8300d06092a864886f70d0101010500040401020304");
    ASSERT_EQ(k.fromASN1Object(seven.data(), static_cast<int>(seven.size()), false), 0);
    EXPECT_EQ(k.getVersion(), 7);
}

// ---- Key transport recipients made by openssl cms -encrypt ----

class OpensslKtri : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=Recipient/O=Env -days 2 -keyout " +
                                      f("rsa.key") + " -out " + f("rsa.pem"),
                                  &out),
                  0)
            << out;
        qxtest::writeFile(f("msg.txt"), std::string("enveloped for one recipient\n"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string f(const std::string& n) { return dir->file(n); }
    static qxtest::TempDir* dir;
};
qxtest::TempDir* OpensslKtri::dir = nullptr;

const char kRsaEncryption[] = "1 2 840 113549 1 1 1";
const char kRsaesOaep[] = "1 2 840 113549 1 1 7";

struct KtriCase {
    const char* name;
    const char* extra;      // extra arguments of openssl cms -encrypt
    unsigned char ridSel;   // expected rid selector
    long version;
    const char* algorithm;  // the key encryption algorithm's OID
};
void PrintTo(const KtriCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

const KtriCase kOpensslKtri[] = {
    {"pkcs1_issuer_serial", "", 1, 0, kRsaEncryption},
    {"pkcs1_keyid", "-keyid", 2, 2, kRsaEncryption},
    {"oaep", "-keyopt rsa_padding_mode:oaep", 1, 0, kRsaesOaep},
    {"oaep_sha256_keyid", "-keyid -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256", 2, 2, kRsaesOaep},
};

class OpensslKtriCase : public OpensslKtri, public ::testing::WithParamInterface<KtriCase> {};

TEST_P(OpensslKtriCase, FieldsMatchAsn1parseAndKeyOpens) {
    const KtriCase& c = GetParam();
    std::string out;
    std::string der = f(std::string(c.name) + ".der");
    ASSERT_EQ(qxtest::openssl("cms -encrypt -aes128 -binary -outform DER -in " + f("msg.txt") + " -out " + der + " -recip " +
                                  f("rsa.pem") + " " + c.extra,
                              &out),
              0)
        << out;
    std::vector<uint8_t> file = qxtest::readFile(der);
    auto elems = qxtest::asn1parse(der);
    // ContentInfo > [0] > EnvelopedData > SET (recipientInfos) > ktri
    size_t setIdx = 0;
    for (size_t i = 0; i < elems.size(); ++i)
        if (elems[i].depth == 3 && elems[i].type == "SET") {
            setIdx = i;
            break;
        }
    ASSERT_GT(setIdx, 0u);
    const qxtest::ParsedElem& ktriElem = elems[setIdx + 1];
    ASSERT_EQ(ktriElem.type, "SEQUENCE");
    std::vector<const qxtest::ParsedElem*> kids;
    for (size_t i = setIdx + 2; i < elems.size() && elems[i].depth > ktriElem.depth; ++i)
        if (elems[i].depth == ktriElem.depth + 1) kids.push_back(&elems[i]);
    ASSERT_EQ(kids.size(), 4u);

    std::vector<uint8_t> tlv = ktriElem.tlv(file);
    for (bool copy : {true, false}) {
        std::vector<uint8_t> buf = tlv;
        RKeyTransRecipientInfo k;
        ASSERT_EQ(k.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << k.getErrorInfo().getBuffer();
        EXPECT_EQ(k.getVersion(), c.version);
        EXPECT_EQ(k.getRid()->getBitMask(), c.ridSel);
        EXPECT_EQ(hexOf(k.getRid()->toASN1Object()), qxtest::toHex(kids[1]->tlv(file)));
        B514Q::ByteString& oid = k.getKeyEncryptionAlgorithm()->getAlgorithm();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(oid.getBuffer()), static_cast<size_t>(oid.getLength())), c.algorithm);
        EXPECT_EQ(hexOf(k.getKeyEncryptionAlgorithm()->toASN1Object()), qxtest::toHex(kids[2]->tlv(file)));
        EXPECT_EQ(hexOf(k.getEncryptedKey()), qxtest::toHex(kids[3]->content(file)));
        EXPECT_EQ(hexOf(k.toASN1Object()), qxtest::toHex(tlv)) << "re-encodes byte for byte";

        // As a RecipientInfo it is the untagged alternative.
        RRecipientInfo ri;
        ASSERT_EQ(ri.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0);
        EXPECT_EQ(ri.getBitMask(), 1);
    }

    // The encrypted key taken from the record opens with the recipient's key:
    // a 16-octet AES-128 content key.
    RKeyTransRecipientInfo k;
    B514Q::ByteString t = bsOf(tlv);
    ASSERT_EQ(k.fromASN1Object(t), 0);
    B514Q::ByteString& ek = k.getEncryptedKey();
    qxtest::writeFile(f(std::string(c.name) + ".ek"), std::vector<uint8_t>(ek.getBuffer(), ek.getBuffer() + ek.getLength()));
    std::string opts = std::string(c.algorithm) == kRsaesOaep ? " -pkeyopt rsa_padding_mode:oaep" : "";
    if (std::string(c.extra).find("sha256") != std::string::npos) opts += " -pkeyopt rsa_oaep_md:sha256";
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + f("rsa.key") + opts + " -in " + f(std::string(c.name) + ".ek") +
                                  " -out " + f(std::string(c.name) + ".cek"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::readFile(f(std::string(c.name) + ".cek")).size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Table, OpensslKtriCase, ::testing::ValuesIn(kOpensslKtri),
                         qxtest::ByName());

TEST_F(OpensslKtri, BuiltRecipientReadByOpensslAndWrappedAsChoice) {
    // A key transport recipient built from parts: the key identifier of the
    // certificate, rsaEncryption and a key encrypted by openssl.
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -in " + f("rsa.pem") + " -noout -ext subjectKeyIdentifier", &out), 0) << out;
    std::string skiHex;
    for (char ch : out.substr(out.find('\n') + 1))
        if (isxdigit(static_cast<unsigned char>(ch))) skiHex += static_cast<char>(tolower(ch));
    ASSERT_EQ(skiHex.size(), 40u) << out;
    std::vector<uint8_t> cek = qxtest::testBytes(16, 7);
    qxtest::writeFile(f("cek.bin"), cek);
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -certin -inkey " + f("rsa.pem") + " -in " + f("cek.bin") + " -out " + f("ek.bin"), &out), 0) << out;
    std::vector<uint8_t> ekv = qxtest::readFile(f("ek.bin"));

    RRecipientIdentifier rid;
    B514Q::ByteString ski = bsHex(skiHex);
    ASSERT_EQ(rid.setSubjectKeyIdentifier(ski), 0);
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("1 2 840 113549 1 1 1", false), 0);
    B514Q::ByteString nullParams = bsHex("0500");
    alg.setParameters(nullParams);
    RKeyTransRecipientInfo k;
    // Nothing chosen in the rid: the record does not encode (code 2).
    ASSERT_EQ(k.setVersion(2), 0);
    k.toASN1Object();
    EXPECT_EQ(k.getErrorCode(), 2);
    EXPECT_TRUE(contains(k.getErrorInfo(), "-m_rid(2),"));
    ASSERT_EQ(k.setRid(&rid), 0);
    ASSERT_EQ(k.setKeyEncryptionAlgorithm(&alg), 0);
    B514Q::ByteString ek = bsOf(ekv);
    ASSERT_EQ(k.setEncryptedKey(ek), 0);

    RRecipientInfo ri;
    ASSERT_EQ(ri.setKeyTransRecipientInfo(&k), 0);
    EXPECT_EQ(ri.getBitMask(), 1);
    B514Q::ByteString enc = ri.toASN1Object();
    ASSERT_EQ(ri.getErrorCode(), 0);
    qxtest::writeFile(f("built.der"), std::vector<uint8_t>(enc.getBuffer(), enc.getBuffer() + enc.getLength()));
    auto elems = qxtest::asn1parse(f("built.der"));
    std::vector<uint8_t> file = qxtest::readFile(f("built.der"));
    ASSERT_GE(elems.size(), 6u);
    EXPECT_EQ(elems[0].type, "SEQUENCE");
    EXPECT_EQ(elems[0].length + elems[0].headerLen, static_cast<long>(file.size()));
    EXPECT_EQ(elems[1].type, "INTEGER");
    EXPECT_EQ(elems[1].value, "02");
    EXPECT_EQ(elems[2].type, "cont [ 0 ]");
    EXPECT_EQ(qxtest::toHex(elems[2].content(file)), skiHex);
    EXPECT_EQ(elems[4].value, "rsaEncryption");
    EXPECT_EQ(elems[6].type.rfind("OCTET STRING", 0), 0u);
    EXPECT_EQ(elems[6].content(file), ekv);
}

// Key agreement and KEK recipients are written [1] and [2] EXPLICIT (0xA1 or
// 0xA2 around the complete SEQUENCE). openssl writes the [1] and [2]
// IMPLICIT forms: the recipient info selects them by their tag, the records
// of the alternatives refuse them.
struct TaggedAltCase {
    const char* name;
    const char* args;  // recipient arguments of openssl cms -encrypt; ECCERT is replaced
    const char* asn1Type;
    unsigned char tagOctet;
    unsigned char selector;
};
void PrintTo(const TaggedAltCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

const TaggedAltCase kTaggedAlts[] = {
    {"kari", "-recip ECCERT", "cont [ 1 ]", 0xA1, 2},
    {"kekri", "-secretkey 000102030405060708090a0b0c0d0e0f -secretkeyid 6b656b31", "cont [ 2 ]", 0xA2, 3},
};

// Decodes with the record of the alternative.
int decodeAlternative(unsigned char selector, B514Q::ByteString& bytes) {
    if (selector == 2) {
        RKeyAgreeRecipientInfo kari;
        return kari.fromASN1Object(bytes);
    }
    RKEKRecipientInfo kek;
    return kek.fromASN1Object(bytes);
}

// Decodes the untagged bytes with the alternative's record and hands that
// record to the recipient info's setter.
int setAlternative(RRecipientInfo& ri, unsigned char selector, B514Q::ByteString& untagged) {
    if (selector == 2) {
        RKeyAgreeRecipientInfo kari;
        if (kari.fromASN1Object(untagged) != 0) return -1;
        return ri.setKeyAgreeRecipientInfo(&kari);
    }
    RKEKRecipientInfo kek;
    if (kek.fromASN1Object(untagged) != 0) return -1;
    return ri.setKEKRecipientInfo(&kek);
}

class TaggedAlternative : public OpensslKtri, public ::testing::WithParamInterface<TaggedAltCase> {};

TEST_P(TaggedAlternative, WrittenExplicitAndImplicitFormRefused) {
    const TaggedAltCase& c = GetParam();
    std::string out;
    std::string args = c.args;
    size_t at = args.find("ECCERT");
    if (at != std::string::npos) {
        ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=EC -days 2 -keyout " +
                                      f("ec.key") + " -out " + f("ec.pem"),
                                  &out),
                  0)
            << out;
        args.replace(at, 6, f("ec.pem"));
    }
    std::string der = f(std::string(c.name) + ".der");
    ASSERT_EQ(qxtest::openssl("cms -encrypt -aes128 -binary -outform DER -in " + f("msg.txt") + " -out " + der + " " + args, &out),
              0)
        << out;
    std::vector<uint8_t> file = qxtest::readFile(der);
    auto elems = qxtest::asn1parse(der);
    size_t setIdx = 0;
    for (size_t i = 0; i < elems.size(); ++i)
        if (elems[i].depth == 3 && elems[i].type == "SET") {
            setIdx = i;
            break;
        }
    ASSERT_GT(setIdx, 0u);
    ASSERT_EQ(elems[setIdx + 1].type, c.asn1Type);
    std::vector<uint8_t> rfc = elems[setIdx + 1].tlv(file);
    ASSERT_EQ(rfc[0], c.tagOctet);

    RRecipientInfo ri;
    B514Q::ByteString rfcBs = bsOf(rfc);
    ASSERT_EQ(ri.fromASN1Object(rfcBs), 0);
    EXPECT_EQ(ri.getBitMask(), c.selector);
    EXPECT_EQ(hexOf(ri.toASN1Object()), qxtest::toHex(rfc)) << "kept as received";
    EXPECT_EQ(decodeAlternative(c.selector, ri.getKeyAgreeRecipientInfo()), 1) << "IMPLICIT form refused";

    // The same fields untagged read, and the setter writes them EXPLICIT.
    std::vector<uint8_t> untagged = rfc;
    untagged[0] = 0x30;
    B514Q::ByteString untaggedBs = bsOf(untagged);
    RRecipientInfo built;
    ASSERT_EQ(setAlternative(built, c.selector, untaggedBs), 0);
    EXPECT_EQ(built.getBitMask(), c.selector);
    B514Q::ByteString enc = built.toASN1Object();
    std::string builtFile = f(std::string(c.name) + "_built.der");
    qxtest::writeFile(builtFile, std::vector<uint8_t>(enc.getBuffer(), enc.getBuffer() + enc.getLength()));
    auto be = qxtest::asn1parse(builtFile);
    ASSERT_GE(be.size(), 2u);
    EXPECT_EQ(be[0].type, c.asn1Type);
    EXPECT_TRUE(be[0].constructed);
    EXPECT_EQ(enc.getBuffer()[0], c.tagOctet);
    EXPECT_EQ(be[0].headerLen + be[0].length, static_cast<long>(enc.getLength()));
    EXPECT_EQ(be[1].type, "SEQUENCE");
    EXPECT_EQ(be[1].headerLen + be[1].length, be[0].length) << "one SEQUENCE inside the tag";
    EXPECT_EQ(qxtest::toHex(be[1].tlv(qxtest::readFile(builtFile))), qxtest::toHex(untagged));
    // The written form reads back through the alternative's record.
    EXPECT_EQ(decodeAlternative(c.selector, built.getKEKRecipientInfo()), 0);

    // Setters that fail leave the choice and its bytes as they were.
    EXPECT_EQ(built.setKEKRecipientInfo(nullptr), 1);
    EXPECT_EQ(built.setKeyAgreeRecipientInfo(nullptr), 1);
    EXPECT_EQ(built.getBitMask(), c.selector);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(enc));
}

INSTANTIATE_TEST_SUITE_P(Table, TaggedAlternative, ::testing::ValuesIn(kTaggedAlts),
                         qxtest::ByName());

TEST(RecipientInfoSetters, FailedKeyTransSetterKeepsOldChoiceAndBytes) {
    RRecipientInfo ri;
    B514Q::ByteString kek = bsHex("a2053003020104");
    ASSERT_EQ(ri.fromASN1Object(kek), 0);
    RKeyTransRecipientInfo broken;  // nothing chosen in its rid: does not encode
    EXPECT_EQ(ri.setKeyTransRecipientInfo(&broken), 1);
    EXPECT_TRUE(contains(ri.getErrorInfo(), "RRecipientInfo::setKeyTransRecipientInfo-data(1),[RKeyTransRecipientInfo.cpp:"));
    EXPECT_EQ(ri.getBitMask(), 3);
    EXPECT_EQ(hexOf(ri.toASN1Object()), "a2053003020104");
    EXPECT_EQ(ri.setKeyTransRecipientInfo(nullptr), 1);
    EXPECT_EQ(ri.getBitMask(), 3);
    RKeyAgreeRecipientInfo brokenKari;  // nothing chosen as originator: does not encode
    EXPECT_EQ(ri.setKeyAgreeRecipientInfo(&brokenKari), 1);
    EXPECT_TRUE(contains(ri.getErrorInfo(), "RRecipientInfo::setKeyAgreeRecipientInfo-data(1),"));
    EXPECT_EQ(ri.getBitMask(), 3);
    EXPECT_EQ(hexOf(ri.getKEKRecipientInfo()), "a2053003020104");
}

}  // namespace
