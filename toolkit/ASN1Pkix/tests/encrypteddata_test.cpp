// EncryptedContentInfo and EncryptedData. openssl cms -EncryptedData_encrypt
// messages (DER and streamed BER) are read here: the ciphertext and IV taken
// from the records decrypt with `openssl enc -d` to the original content.
// EncryptedData built here opens with `openssl cms -EncryptedData_decrypt`.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RContentInfo.h"
#include "REncryptedContentInfo.h"
#include "REncryptedData.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

// Checks two record classes, one nested in the other, against openssl and against hand-built DER.
// The openssl tests run both ways: messages made by the command line tool are decoded and their
// ciphertext decrypted, and messages made by the setters are handed back to the tool. The table
// tests build their input as hex with tlv, decode it, and compare the return code, the mask of
// optional fields and the re-encoding, or the recorded error text on failure. The data decoded by
// reference is kept alive until the record has been read, while one test frees its input early to
// prove the copy mode.
const char* kDataOid = "1 2 840 113549 1 7 1";
// OIDs are decimal arcs separated by spaces, the form the setters take here and the content type
// getters give back. It differs from the names asn1parse prints, so tests that look at both sides
// need both spellings.
const char* kEncryptedDataOid = "1 2 840 113549 1 7 6";

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
using qxtest::vecOf;
using qxtest::textOf;
// Turns the recorded error text into a std::string so that it can be searched and streamed. A
// nested record has entries of its own, so pass the member itself to see why it failed.
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// Gives the shortest definite length, as DER demands. Below 0x80 the length is one byte; above
// that, a first byte of 0x80 plus the number of length bytes precedes them, highest byte first.
// For 300 (0x12C) the loop collects 01 2c and the result is 82012c. Zero takes the short branch
// and gives 00.
std::string lenHex(size_t n) {
    if (n < 0x80) return qxtest::toHex(std::vector<uint8_t>{static_cast<uint8_t>(n)});
    std::vector<uint8_t> l;
    for (size_t v = n; v; v >>= 8) l.insert(l.begin(), static_cast<uint8_t>(v & 0xFF));
    l.insert(l.begin(), static_cast<uint8_t>(0x80 | l.size()));
    return qxtest::toHex(l);
}
// Hex of a TLV from the identifier and the content, both in hex.
std::string tlv(const std::string& idHex, const std::string& contentHex) {
    // Two hex digits make one byte, so the length is half the digit count. With a0 and the 14
    // digits 0402a1b20401c3 the result is a0 07 followed by those digits. The content must have an
    // even number of digits, and nested calls give correct outer lengths because the inner text is
    // complete first.
    return idHex + lenHex(contentHex.size() / 2) + contentHex;
}

// One openssl run. The cipher is named four ways because the cms option, the enc option, the
// asn1parse output and the record's own OID text each use their own spelling; the four must agree
// within a row.
struct CipherCase {
    const char* name;
    const char* cmsOption;  // content cipher of openssl cms
    const char* encName;    // the same cipher for openssl enc
    const char* oidName;    // asn1parse name of its OID
    const char* oid;
    const char* key;
    bool stream;            // BER output with the ciphertext in segments
    size_t contentSize;
};
// GoogleTest finds this overload by argument lookup and shows the row's name in place of the
// struct's raw bytes.
void PrintTo(const CipherCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

// The sizes reach the edges of CBC padding, which always adds at least one byte: 100 bytes become
// 112 and 15 become 16 under AES, and 33 become 40 under triple DES with its 8-byte block. Empty
// content still yields one full block of 16 bytes, so its ciphertext is present and not empty.
const CipherCase kCiphers[] = {
    {"aes128_der", "-aes128", "aes-128-cbc", "aes-128-cbc", "2 16 840 1 101 3 4 1 2", "000102030405060708090a0b0c0d0e0f", false, 100},
    {"aes256_der", "-aes256", "aes-256-cbc", "aes-256-cbc", "2 16 840 1 101 3 4 1 42",
     "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", false, 4000},
    {"des3_der", "-des3", "des-ede3-cbc", "des-ede3-cbc", "1 2 840 113549 3 7", "0123456789abcdeffedcba98765432100011223344556677", false, 33},
    {"aes128_stream", "-aes128", "aes-128-cbc", "aes-128-cbc", "2 16 840 1 101 3 4 1 2", "000102030405060708090a0b0c0d0e0f", true, 9000},
    {"aes192_stream_short", "-aes192", "aes-192-cbc", "aes-192-cbc", "2 16 840 1 101 3 4 1 22",
     "000102030405060708090a0b0c0d0e0f1011121314151617", true, 15},
    {"empty_content", "-aes128", "aes-128-cbc", "aes-128-cbc", "2 16 840 1 101 3 4 1 2", "000102030405060708090a0b0c0d0e0f", false, 0},
};

class EncryptedDataFromOpenssl : public ::testing::TestWithParam<CipherCase> {};

// The proof does not rest on the records alone: openssl encrypts, the records only take the
// message apart, and openssl decrypts the extracted pieces. An error in the ciphertext's bounds or
// in the IV therefore shows as a failed or different decryption.
TEST_P(EncryptedDataFromOpenssl, DecryptsWithTheFieldsRead) {
    const CipherCase& c = GetParam();
    qxtest::TempDir dir;
    auto plain = qxtest::testBytes(c.contentSize, 7);
    qxtest::writeFile(dir.file("p.bin"), plain);
    std::string out;
    // The -binary option keeps openssl from converting line endings in the content, which is later
    // compared byte for byte with the original.
    ASSERT_EQ(qxtest::openssl("cms -EncryptedData_encrypt -binary -in " + dir.file("p.bin") + " -outform DER -out " +
                                  dir.file("m.der") + " " + c.cmsOption + " -secretkey " + c.key +
                                  (c.stream ? " -stream" : ""),
                              &out),
              0)
        << out;
    auto der = qxtest::readFile(dir.file("m.der"));
    RContentInfo ci;
    B514Q::ByteString derBs = bsOf(der);
    ASSERT_EQ(ci.fromASN1Object(derBs), 0) << info(ci);
    EXPECT_EQ(textOf(ci.getContentType()), kEncryptedDataOid);
    std::vector<uint8_t> ed = vecOf(ci.getContent());
    if (c.stream) {
        // The second octet is the length octet behind the one-byte tag, and 0x80 there means
        // indefinite length. Without this check the stream rows could pass on plain DER and never
        // exercise the segmented form.
        ASSERT_EQ(ed[1], 0x80) << "expected indefinite-length BER";
    }

    // asn1parse's view of the algorithm and the IV.
    auto elems = qxtest::asn1parse(dir.file("m.der"));
    std::string iv;
    // The IV is the content of the element that directly follows the cipher's OID. Stopping at i +
    // 1 < size keeps that neighbour inside the list, and the assertion below catches an OID name
    // that never matched.
    for (size_t i = 0; i + 1 < elems.size(); ++i)
        if (elems[i].type == "OBJECT" && elems[i].value == c.oidName) iv = hexOf(elems[i + 1].content(der));
    ASSERT_FALSE(iv.empty());

    // The same expectations hold in both modes. In reference mode the record may point into ed,
    // which is why ed is declared outside the loop and left unchanged.
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        REncryptedData rec;
        ASSERT_EQ(rec.fromASN1Object(ed.data(), static_cast<int>(ed.size()), copy), 0) << info(rec);
        EXPECT_EQ(rec.getVersion(), 0);
        // The mask covers optional fields only, and each record has its own. Here 0 means no
        // unprotected attributes, while 0x01 on the nested record below means that a ciphertext is
        // present.
        EXPECT_EQ(rec.getBitMask(), 0);
        REncryptedContentInfo* eci = rec.getEncryptedContentInfo();
        EXPECT_EQ(eci->getBitMask(), 0x01);
        EXPECT_EQ(textOf(eci->getContentType()), kDataOid);
        RAlgorithmIdentifier* alg = eci->getContentEncryptionAlgorithm();
        EXPECT_EQ(textOf(alg->getAlgorithm()), c.oid);
        B514Q::ByteString& params = alg->getParameters();
        // Two octets are four hex digits, the least that substr(4) below accepts without throwing.
        ASSERT_GE(params.getLength(), 2);
        // The parameters are a whole OCTET STRING, so the first four digits are its tag and
        // length, 0410 for a 16-byte IV or 0408 for an 8-byte one. Dropping them leaves the bare
        // IV that asn1parse gave.
        EXPECT_EQ(hexOf(params).substr(4), iv);

        // The ciphertext read here decrypts with the key and the IV read here.
        std::vector<uint8_t> ct = vecOf(eci->getEncryptedContent());
        // The getter returns bytes and no status, so a failure while reading the ciphertext has to
        // be looked up in the error code.
        EXPECT_EQ(eci->getErrorCode(), 0);
        qxtest::writeFile(dir.file("ct.bin"), ct);
        // No -nopad is given, so openssl also checks and strips the padding; a ciphertext that is
        // cut off within a block makes the command fail.
        ASSERT_EQ(qxtest::openssl(std::string("enc -d -") + c.encName + " -K " + c.key + " -iv " + iv + " -in " +
                                      dir.file("ct.bin") + " -out " + dir.file("dec.bin"),
                                  &out),
                  0)
            << out;
        EXPECT_EQ(qxtest::readFile(dir.file("dec.bin")), plain);

        // DER input is written back unchanged; BER input is written as DER
        // with the ciphertext in one primitive [0], which openssl still opens.
        B514Q::ByteString& re = rec.toASN1Object();
        ASSERT_EQ(rec.getErrorCode(), 0) << info(rec);
        if (!c.stream) {
            EXPECT_EQ(hexOf(re), hexOf(ed));
        } else {
            // openssl cms reads a ContentInfo, not a bare EncryptedData, so the re-encoded record
            // is wrapped again before it is written out.
            RContentInfo wrap;
            ASSERT_EQ(wrap.setContentType(kEncryptedDataOid), 0);
            wrap.setContent(re);
            B514Q::ByteString& msg = wrap.toASN1Object();
            ASSERT_EQ(wrap.getErrorCode(), 0) << info(wrap);
            qxtest::writeFile(dir.file("re.der"), vecOf(msg));
            auto reElems = qxtest::asn1parse(dir.file("re.der"));
            bool primitive0 = false;
            // Depth 4 is the level of the encrypted content info's fields: ContentInfo is at 0,
            // its [0] at 1, EncryptedData at 2 and the encrypted content info at 3. This keeps the
            // outer [0] from matching, and the length check shows that the segments were joined
            // without their headers.
            for (const auto& e : reElems)
                if (e.type == "cont [ 0 ]" && !e.constructed && e.depth == 4 && e.length == static_cast<long>(ct.size()))
                    primitive0 = true;
            EXPECT_TRUE(primitive0);
            ASSERT_EQ(qxtest::openssl("cms -EncryptedData_decrypt -inform DER -in " + dir.file("re.der") +
                                          " -secretkey " + c.key + " -out " + dir.file("dec2.bin"),
                                      &out),
                      0)
                << out;
            EXPECT_EQ(qxtest::readFile(dir.file("dec2.bin")), plain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Openssl, EncryptedDataFromOpenssl, ::testing::ValuesIn(kCiphers),
                         qxtest::ByName());

// An EncryptedData built by the setters, with and without unprotected
// attributes, opens with openssl.
TEST(REncryptedData, BuiltMessageOpensWithOpenssl) {
    const std::string key = "8899aabbccddeeff0011223344556677";
    const std::string iv = "0f0e0d0c0b0a09080706050403020100";
    qxtest::TempDir dir;
    std::string content = "EncryptedData built by the toolkit records\n";
    qxtest::writeFile(dir.file("p.txt"), content);
    std::string out;
    ASSERT_EQ(qxtest::openssl("enc -aes-128-cbc -K " + key + " -iv " + iv + " -in " + dir.file("p.txt") + " -out " +
                                  dir.file("ct.bin"),
                              &out),
              0)
        << out;
    B514Q::ByteString ct = bsOf(qxtest::readFile(dir.file("ct.bin")));

    for (bool withAttrs : {false, true}) {
        SCOPED_TRACE(withAttrs ? "with unprotected attributes" : "plain");
        RAlgorithmIdentifier alg;
        ASSERT_EQ(alg.setAlgorithm("2 16 840 1 101 3 4 1 2", true), 0);
        // The parameters are set as a complete TLV: 04 is OCTET STRING and 10 is its length of 16
        // bytes. The bare IV would not be a valid parameters element.
        B514Q::ByteString params = bsHex("0410" + iv);
        alg.setParameters(params);
        REncryptedContentInfo eci;
        B514Q::ByteString dataOid(kDataOid);
        ASSERT_EQ(eci.setContentType(dataOid), 0);
        ASSERT_EQ(eci.setContentEncryptionAlgorithm(&alg), 0) << info(eci);
        ASSERT_EQ(eci.setEncryptedContent(ct), 0);
        EXPECT_EQ(eci.getBitMask(), 0x01);

        REncryptedData ed;
        // CMS ties the version to the attributes: 2 when unprotected attributes are present, 0
        // when not. The test sets it itself, along with the attributes.
        ASSERT_EQ(ed.setVersion(withAttrs ? 2 : 0), 0);
        ASSERT_EQ(ed.setEncryptedContentInfo(&eci), 0) << info(ed);
        if (withAttrs) {
            RAttribute attr;
            ASSERT_EQ(attr.setAttrType("1 2 840 113549 1 9 20"), 0);  // friendlyName
            B514Q::ByteString value = bsHex("1e0a00740061006700310032");  // BMPString "tag12"
            ASSERT_EQ(attr.addAttrValue(value), 0);
            // attr and attrs are destroyed at the end of this block, before ed is encoded. The
            // test thus depends on add and setUnprotectedAttrs keeping no pointer to them.
            RAttributes attrs;
            ASSERT_EQ(attrs.add(&attr), 0);
            ASSERT_EQ(ed.setUnprotectedAttrs(&attrs), 0) << info(ed);
            EXPECT_EQ(ed.getBitMask(), 0x01);
        }
        B514Q::ByteString& edDer = ed.toASN1Object();
        ASSERT_EQ(ed.getErrorCode(), 0) << info(ed);
        RContentInfo ci;
        ASSERT_EQ(ci.setContentType(kEncryptedDataOid), 0);
        ci.setContent(edDer);
        B514Q::ByteString& msg = ci.toASN1Object();
        ASSERT_EQ(ci.getErrorCode(), 0) << info(ci);
        qxtest::writeFile(dir.file("m.der"), vecOf(msg));

        auto el = qxtest::asn1parse(dir.file("m.der"));
        // 0 SEQ, 1 OID, 2 [0], 3 SEQ (EncryptedData), 4 INTEGER, 5 SEQ (eci), 6 OID, 7 SEQ, 8 OID, 9 IV, 10 [0] ...
        ASSERT_GE(el.size(), 11u);
        EXPECT_EQ(el[4].value, withAttrs ? "02" : "00");
        EXPECT_EQ(el[5].type, "SEQUENCE");
        EXPECT_EQ(el[6].value, "pkcs7-data");
        EXPECT_EQ(el[8].value, "aes-128-cbc");
        EXPECT_EQ(hexOf(el[9].content(vecOf(msg))), iv);
        EXPECT_EQ(el[10].type, "cont [ 0 ]");
        // IMPLICIT tagging replaces the OCTET STRING tag, so [0] is primitive and holds the
        // ciphertext directly, with no inner header.
        EXPECT_FALSE(el[10].constructed);
        EXPECT_EQ(hexOf(el[10].content(vecOf(msg))), hexOf(ct));
        if (withAttrs) {
            // After the ciphertext come [1] at index 11, the attribute SEQUENCE at 12, its OID at
            // 13 and the value SET at 14. Depth 3 places [1] beside the encrypted content info
            // inside EncryptedData, not within it.
            ASSERT_GE(el.size(), 15u);
            EXPECT_EQ(el[11].type, "cont [ 1 ]");
            EXPECT_TRUE(el[11].constructed);
            EXPECT_EQ(el[11].depth, 3);
            EXPECT_EQ(el[13].value, "friendlyName");
        } else {
            EXPECT_EQ(el.size(), 11u);
        }
        ASSERT_EQ(qxtest::openssl("cms -EncryptedData_decrypt -inform DER -in " + dir.file("m.der") + " -secretkey " +
                                      key + " -out " + dir.file("dec.txt"),
                                  &out),
                  0)
            << out;
        auto dec = qxtest::readFile(dir.file("dec.txt"));
        EXPECT_EQ(std::string(dec.begin(), dec.end()), content);
    }
}

// EncryptedContentInfo forms and failures.
TEST(REncryptedContentInfo, FormsAndFailures) {
    const std::string oid = "06092a864886f70d010701";
    const std::string alg = "301d060960864801650304010204100f0e0d0c0b0a09080706050403020100";
    // The ciphertext may be a primitive [0] or a constructed one made of OCTET STRING segments,
    // which may themselves be constructed. The segments 0402a1b2 and 0401c3 join to a1b2c3 and are
    // written back as 8003a1b2c3. An empty a000 counts as present and becomes 8000, whereas a
    // missing field gives the same empty content with mask 0, so only the mask tells the two
    // apart.
    struct Case {
        const char* name;
        std::string hex;
        int code;
        unsigned char mask;
        const char* content;   // ciphertext expected (hex)
        std::string reencoded;  // expected re-encoding ("" for the input itself)
        const char* entry;     // on failure: "<label>(<code>)"
        const char* message;
    } cases[] = {
        {"primitive", tlv("30", oid + alg + "8003a1b2c3"), 0, 0x01, "a1b2c3", "", "", ""},
        {"segments_2_and_1", tlv("30", oid + alg + tlv("a0", "0402a1b2" "0401c3")), 0, 0x01, "a1b2c3",
         tlv("30", oid + alg + "8003a1b2c3"), "", ""},
        {"segments_indefinite", "3080" + oid + alg + "a080" "0402a1b2" "0401c3" "0000" "0000", 0, 0x01, "a1b2c3",
         tlv("30", oid + alg + "8003a1b2c3"), "", ""},
        {"segment_constructed_itself", tlv("30", oid + alg + tlv("a0", tlv("24", "0401a1" "0401b2") + "0401c3")), 0,
         0x01, "a1b2c3", tlv("30", oid + alg + "8003a1b2c3"), "", ""},
        {"no_segments", tlv("30", oid + alg + "a000"), 0, 0x01, "", tlv("30", oid + alg + "8000"), "", ""},
        {"absent", tlv("30", oid + alg), 0, 0x00, "", "", "", ""},
        // components behind the fields are kept and written back
        {"third_tagged_1", tlv("30", oid + alg + "8103a1b2c3"), 0, 0x00, "", "", "", ""},
        {"fourth_kept", tlv("30", oid + alg + "8001aa" "0500"), 0, 0x01, "aa", "", "", ""},
        {"segment_cut_short", tlv("30", oid + alg + tlv("a0", "0405a1")), 11, 0, "", "", "octString(11)", ""},
        {"segment_integer", tlv("30", oid + alg + tlv("a0", "0402a1b2" "020101")), 11, 0, "", "", "octString(11)", ""},
        {"segments_unparsable", tlv("30", oid + alg + tlv("a0", "0402a1b2" "3080")), 10, 0, "", "", "m_encryptedContent2(10)", ""},
        {"one_component", tlv("30", oid), 2, 0, "", "", "nCount(2)", "At least 2 component is required."},
        {"type_not_oid", tlv("30", "0401aa" + alg), 5, 0, "", "", "asnSeq(5)", "contentType component is not ASN1_TAG_OID."},
        {"algorithm_not_sequence", tlv("30", oid + oid), 8, 0, "", "", "asnSeq(8)",
         "contentEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {"algorithm_empty", tlv("30", oid + "3000"), 7, 0, "", "", "m_contentEncryptionAlgorithm(7)",
         "At least 1 component is required."},
        {"not_sequence", tlv("31", oid + alg), 1, 0, "", "", "asnSeq(1)", ""},
        {"truncated", "3040" + oid, 1, 0, "", "", "asnSeq(1)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto der = qxtest::fromHex(c.hex);
        for (bool copy : {true, false}) {
            REncryptedContentInfo r;
            int rc = r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy);
            EXPECT_EQ(rc, c.code) << info(r);
            if (c.code != 0) {
                // An error entry reads class::method-label(code), with any message after a comma.
                // The label and code together show which step refused the input, since several
                // rows share a return code.
                EXPECT_NE(info(r).find(std::string("REncryptedContentInfo::fromASN1Object-") + c.entry), std::string::npos)
                    << info(r);
                // Rows without a message hold an empty string, which find locates at position 0,
                // so this check has effect only where a message is given.
                EXPECT_NE(info(r).find(c.message), std::string::npos) << info(r);
                EXPECT_EQ(r.getBitMask(), 0);
                continue;
            }
            EXPECT_EQ(r.getBitMask(), c.mask);
            EXPECT_EQ(hexOf(r.getEncryptedContent()), c.content);
            // An empty reencoded means the output must equal the input. That is how the rows with
            // extra components prove that nothing behind the known fields is dropped.
            EXPECT_EQ(hexOf(r.toASN1Object()), c.reencoded.empty() ? c.hex : c.reencoded);
        }
    }
}

// A failed segmented ciphertext leaves nothing of the earlier decode.
TEST(REncryptedContentInfo, FailedSegmentsLeaveNoOldCiphertext) {
    const std::string head = "06092a864886f70d010701" "300b0609608648016503040102";
    auto good = qxtest::fromHex(tlv("30", head + "8002beef"));
    // The first segment, 0401aa, is valid and the second, 0101ff, is a BOOLEAN. The failure thus
    // comes after one segment has been accepted, so neither the old beef nor a partial aa may
    // remain.
    auto bad = qxtest::fromHex(tlv("30", head + tlv("a0", "0401aa" "0101ff")));
    REncryptedContentInfo r;
    ASSERT_EQ(r.fromASN1Object(good.data(), static_cast<int>(good.size()), true), 0);
    EXPECT_EQ(r.fromASN1Object(bad.data(), static_cast<int>(bad.size()), true), 11);
    EXPECT_EQ(r.getBitMask(), 0);
    EXPECT_EQ(hexOf(r.getEncryptedContent()), "");
    // present again once set, with the [0] IMPLICIT tag
    B514Q::ByteString ct = bsHex("0102");
    ASSERT_EQ(r.setEncryptedContent(ct), 0);
    // Content type and algorithm are the same in both inputs, so the expected head is still there
    // after the failed decode, and only the ciphertext is new.
    EXPECT_EQ(hexOf(r.toASN1Object()), tlv("30", head + "80020102"));
}

TEST(REncryptedContentInfo, SettersAndRefusedOid) {
    REncryptedContentInfo r;
    B514Q::ByteString good("1 2 840 113549 1 7 1");
    ASSERT_EQ(r.setContentType(good), 0);
    // An OID needs at least two arcs because the first two share one encoded number, so a lone 7
    // cannot be encoded. The setter returns 1 and the earlier value stays.
    B514Q::ByteString bad("7");
    EXPECT_EQ(r.setContentType(bad), 1);
    EXPECT_NE(info(r).find("REncryptedContentInfo::setContentType-m_contentType(1)"), std::string::npos) << info(r);
    EXPECT_EQ(textOf(r.getContentType()), "1 2 840 113549 1 7 1");
    EXPECT_EQ(r.setContentEncryptionAlgorithm(nullptr), 1);
    EXPECT_NE(info(r).find("setContentEncryptionAlgorithm-data(1)"), std::string::npos) << info(r);
    // Without a ciphertext the field is not written.
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("1 2 3", true), 0);
    ASSERT_EQ(r.setContentEncryptionAlgorithm(&alg), 0);
    // The OID 1 2 3 encodes as 2a03, since 1 * 40 + 2 is 42, or 0x2a. No parameters were set, so
    // the algorithm SEQUENCE holds the OID alone and is 4 bytes long.
    EXPECT_EQ(hexOf(r.toASN1Object()), tlv("30", "06092a864886f70d010701" "3004" "06022a03"));
}

// EncryptedData forms and failures.
TEST(REncryptedData, FormsAndFailures) {
    const std::string eci = tlv("30", "06092a864886f70d010701" "300b0609608648016503040102" "8002beef");
    const std::string attr = tlv("30", "06092a864886f70d010914" + tlv("31", "1e020041"));
    // Unlike the nested record, this one refuses components behind its known fields with code 11.
    // Attributes keep their input order: the first starts 3011 and the second 300a, so sorting
    // them as a DER SET OF would swap them, yet the output must equal the input. Decoding accepts
    // version 99 (0x63), although the setter refuses values as low as 5.
    struct Case {
        const char* name;
        std::string hex;
        int code;
        unsigned char mask;
        long version;
        std::string reencoded;
        const char* entry;
        const char* message;
    } cases[] = {
        {"version0_two_components", tlv("30", "020100" + eci), 0, 0x00, 0, "", "", ""},
        {"unprotected_attrs", tlv("30", "020102" + eci + tlv("a1", attr)), 0, 0x01, 2, "", "", ""},
        {"two_attrs_kept_in_order", tlv("30", "020102" + eci + tlv("a1", attr + tlv("30", "0603550403" + tlv("31", "0c0162")))),
         0, 0x01, 2, "", "", ""},
        {"version_any", tlv("30", "020163" + eci), 0, 0x00, 99, "", "", ""},
        // A component behind the fields would be lost on re-encoding: refused.
        {"third_tagged_0_refused", tlv("30", "020100" + eci + tlv("a0", attr)), 11, 0, 0, "", "asnSeq(11)",
         "A component follows the fields of EncryptedData."},
        {"third_universal_refused", tlv("30", "020100" + eci + "0500"), 11, 0, 0, "", "asnSeq(11)",
         "A component follows the fields of EncryptedData."},
        {"fourth_behind_attrs_refused", tlv("30", "020100" + eci + tlv("a1", attr) + "0500"), 11, 0, 0, "", "asnSeq(11)",
         "A component follows the fields of EncryptedData."},
        {"second_attrs_refused", tlv("30", "020100" + eci + tlv("a1", attr) + tlv("a1", attr)), 11, 0, 0, "",
         "asnSeq(11)", "A component follows the fields of EncryptedData."},
        {"one_component", tlv("30", "020100"), 2, 0, 0, "", "nCount(2)", "At least 2 component is required."},
        {"version_not_integer", tlv("30", "0500" + eci), 5, 0, 0, "", "asnSeq(5)", "version is not ASN1_TAG_INTEGER."},
        {"eci_octet_string", tlv("30", "020100" + tlv("04", "00")), 8, 0, 0, "", "asnSeq(8)",
         "encryptedContentInfo is not ASN1_TAG_SEQUENCE."},
        {"eci_fails", tlv("30", "020100" + tlv("30", "06092a864886f70d010701")), 7, 0, 0, "", "asnSeq(7)", ""},
        {"attrs_unparsable", tlv("30", "020100" + eci + tlv("a1", "3080")), 10, 0, 0, "", "m_unprotectedAttrs(10)", ""},
        {"rfc_implicit_outer", tlv("a3", "020100" + eci), 1, 0, 0, "", "asnSeq(1)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto der = qxtest::fromHex(c.hex);
        for (bool copy : {true, false}) {
            REncryptedData r;
            int rc = r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy);
            EXPECT_EQ(rc, c.code) << info(r);
            if (c.code != 0) {
                EXPECT_NE(info(r).find(std::string("REncryptedData::fromASN1Object-") + c.entry), std::string::npos)
                    << info(r);
                EXPECT_NE(info(r).find(c.message), std::string::npos) << info(r);
                continue;
            }
            EXPECT_EQ(r.getBitMask(), c.mask);
            EXPECT_EQ(r.getVersion(), c.version);
            // The rows that decode all share the same encrypted content info, so one ciphertext
            // fits them all.
            EXPECT_EQ(hexOf(r.getEncryptedContentInfo()->getEncryptedContent()), "beef");
            EXPECT_EQ(hexOf(r.toASN1Object()), c.reencoded.empty() ? c.hex : c.reencoded);
        }
    }
    // A failed encrypted content info: the reason is in the member's own entries.
    auto der = qxtest::fromHex(tlv("30", "020100" + tlv("30", "06092a864886f70d010701")));
    REncryptedData r;
    // Code 7 on the outer record carries no message about the cause. The nested SEQUENCE has only
    // an OID, and that detail is found through getEncryptedContentInfo, which can still be called
    // after the failure.
    ASSERT_EQ(r.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 7);
    EXPECT_NE(info(*r.getEncryptedContentInfo()).find("At least 2 component is required."), std::string::npos);
    // An EXPLICIT wrapper around the whole is kept.
    auto wrapped = qxtest::fromHex(tlv("a3", tlv("30", "020100" + eci)));
    // The same record is used again after its failed decode. The a3 here encloses a complete
    // SEQUENCE, whereas the refused row rfc_implicit_outer has a3 in place of the SEQUENCE tag.
    // Since this decodes by reference, wrapped has to outlive the re-encoding below.
    ASSERT_EQ(r.fromASN1Object(wrapped.data(), static_cast<int>(wrapped.size()), false), 0) << info(r);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(wrapped));
}

// Decoded by copy, the records keep nothing of the input: it is freed before
// any field is read (a reference left behind shows under AddressSanitizer).
TEST(REncryptedData, CopyOutlivesTheInput) {
    const std::string head = "06092a864886f70d010701" "300b0609608648016503040102";
    const std::string attr = tlv("30", "06092a864886f70d010914" + tlv("31", "1e020041"));
    // The two rows reach the ciphertext by different paths: one is a single primitive value, the
    // other has to be joined from segments. Neither may depend on the input buffer.
    struct Case {
        const char* name;
        std::string hex;
        long version;
        const char* content;
        std::string reencoded;
    } cases[] = {
        {"primitive", tlv("30", "020102" + tlv("30", head + "8003a1b2c3") + tlv("a1", attr)), 2, "a1b2c3", ""},
        {"segments", tlv("30", "020100" + tlv("30", head + tlv("a0", "0402a1b2" "0401c3"))), 0, "a1b2c3",
         tlv("30", "020100" + tlv("30", head + "8003a1b2c3"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REncryptedData r;
        {
            auto* der = new std::vector<uint8_t>(qxtest::fromHex(c.hex));
            ASSERT_EQ(r.fromASN1Object(der->data(), static_cast<int>(der->size()), true), 0) << info(r);
            // Overwriting before the release makes a field that still points here compare wrong,
            // instead of matching bytes that happen to be intact.
            std::fill(der->begin(), der->end(), 0xEE);
            delete der;
        }
        EXPECT_EQ(r.getVersion(), c.version);
        // Only the row with version 2 carries attributes, so the version decides whether there is
        // an element 0 to read.
        if (c.version == 2) {
            EXPECT_EQ(hexOf(r.getUnprotectedAttrs()->get(0)), attr);
        }
        EXPECT_EQ(hexOf(r.getEncryptedContentInfo()->getEncryptedContent()), c.content);
        EXPECT_EQ(std::string(static_cast<char*>(r.getEncryptedContentInfo()->getContentType())), kDataOid);
        EXPECT_EQ(hexOf(r.toASN1Object()), c.reencoded.empty() ? c.hex : c.reencoded);
    }
}

TEST(REncryptedData, VersionSetter) {
    struct Case {
        int v;
        int rc;
    } cases[] = {{0, 0}, {2, 0}, {4, 0}, {5, 1}, {-1, 1}, {0x7fffffff, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        REncryptedData r;
        // Starting from 1, a value not among the cases, tells a stored version from a refused one.
        // Setting 0 must change it to 0, while setting 5 returns 1 and leaves 1 in place. The
        // accepted cases reach 4, and the refused ones start right outside at -1 and 5.
        ASSERT_EQ(r.setVersion(1), 0);
        EXPECT_EQ(r.setVersion(c.v), c.rc);
        EXPECT_EQ(r.getVersion(), c.rc == 0 ? c.v : 1);
        if (c.rc) {
            EXPECT_NE(info(r).find("REncryptedData::setVersion-version(1),Data version is incorrect."), std::string::npos)
                << info(r);
        }
    }
    // A version too wide for a long is reported, not read as 0, and kept.
    const std::string eci = tlv("30", "06092a864886f70d010701" "300b0609608648016503040102");
    // The five content octets ff00000000 are -4294967296, whose low 32 bits are all zero, so plain
    // truncation would give a believable version 0.
    auto der = qxtest::fromHex(tlv("30", "0205ff00000000" + eci));
    REncryptedData wide;
    ASSERT_EQ(wide.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0);
    // The decode itself succeeds and the trouble shows when the version is read. An INTEGER ff
    // would also mean -1, so the error code checked next is what marks this value as a failure.
    EXPECT_EQ(wide.getVersion(), -1);
    EXPECT_EQ(wide.getErrorCode(), 1);
    EXPECT_EQ(hexOf(wide.toASN1Object()), hexOf(der));
}

// Unprotected attributes set from a new list or from a decoded message's list
// are written [1] IMPLICIT; the encrypted content info is written untagged.
TEST(REncryptedData, UnprotectedAttrsTagging) {
    const std::string eciBody = "06092a864886f70d010701" "300b0609608648016503040102" "8002beef";
    const std::string attr = tlv("30", "06092a864886f70d010914" + tlv("31", "1e020041"));
    // This message is both the input for the decoded list and the expected output for the two
    // lists below.
    auto source = qxtest::fromHex(tlv("30", "020102" + tlv("30", eciBody) + tlv("a1", attr)));
    REncryptedData decoded;
    ASSERT_EQ(decoded.fromASN1Object(source.data(), static_cast<int>(source.size()), true), 0) << info(decoded);

    RAttributes fresh;
    B514Q::ByteString attrBs = bsHex(attr);
    ASSERT_EQ(fresh.add(attrBs), 0);
    // The fresh list was never inside a message, while the decoded one was read from a [1] field.
    // Both must come out with exactly one a1 tag. The second pointer belongs to decoded, which
    // therefore has to live through the loop.
    struct {
        const char* name;
        RAttributes* list;
    } sources[] = {{"new list", &fresh}, {"decoded list", decoded.getUnprotectedAttrs()}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        REncryptedData r;
        ASSERT_EQ(r.setVersion(2), 0);
        REncryptedContentInfo plainEci;
        auto untagged = qxtest::fromHex(tlv("30", eciBody));
        ASSERT_EQ(plainEci.fromASN1Object(untagged.data(), static_cast<int>(untagged.size()), true), 0);
        ASSERT_EQ(r.setEncryptedContentInfo(&plainEci), 0);
        // The encrypted content info is mandatory and has no bit in the mask; only setting the
        // attributes turns on 0x01.
        EXPECT_EQ(r.getBitMask(), 0);
        ASSERT_EQ(r.setUnprotectedAttrs(s.list), 0) << info(r);
        EXPECT_EQ(r.getBitMask(), 0x01);
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(source));
    }
    // A list that does not encode is refused and nothing changes.
    REncryptedData r;
    ASSERT_EQ(r.setVersion(0), 0);
    // The refused list here is a null pointer: the setter returns 1 and the mask stays 0, as if it
    // had not been called.
    EXPECT_EQ(r.setUnprotectedAttrs(nullptr), 1);
    EXPECT_EQ(r.getBitMask(), 0);
}

}  // namespace
