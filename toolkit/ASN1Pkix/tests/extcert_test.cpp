// Extended certificates (PKCS #6) and the PKCS#7 set that carries them: an
// extended certificate built around an openssl certificate, signed with
// `openssl dgst -sign` over its info and verified by openssl; the [0] IMPLICIT
// alternative round trip; the certificate-choice forms; codes and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificates.h"
#include "RExtendedCertificate.h"
#include "RExtendedCertificateInfo.h"
#include "RExtendedCertificateOrCertificate.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
using qxtest::vecOf;
// Copies the record's error text into a string of its own, so the tests can search it with find()
// and stream it into a failure message.
std::string chainOf(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// Works on hex text, not on octets: id and inner are hex digits without blanks, and inner has an
// even number of them because two digits make one octet. The length takes the shortest DER form.
// For example tlv("30", "020100") has six digits inside, so n is 3 and the result is "3003020100".
std::string tlv(const std::string& id, const std::string& inner) {
    size_t n = inner.size() / 2;
    // Below 128 the length is a single octet; 200 octets give 81c8 and 300 give 82012c. The 82
    // prefix announces exactly two length octets, so inner may hold at most 65535 octets.
    char len[32];
    if (n < 128)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 256)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return id + len + inner;
}
std::string seq(const std::string& inner) { return tlv("30", inner); }

// One key and one certificate serve the whole suite, because they are made once and reached
// through the static dir. The tests exchange data with openssl through files in that directory,
// and build() rewrites info.der and info.sig each time it is called.
class ExtendedCertificates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        // -x509 makes the certificate self-signed, so no CA is needed, and -nodes leaves k.pem
        // unencrypted so that build() can sign without a passphrase prompt. The captured output is
        // shown only if the command fails.
        ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + f("k.pem") +
                                      " -out " + f("c.pem") + " -subj /C=KR/O=Test/CN=Extended -days 30",
                                  &out),
                  0)
            << out;
        // The decoders take DER, and the tests also compare their output with this file octet for
        // octet.
        ASSERT_EQ(qxtest::openssl("x509 -in " + f("c.pem") + " -outform DER -out " + f("c.der"), &out), 0) << out;
        // dgst -verify takes a public key rather than a certificate, so the key is extracted here
        // once.
        ASSERT_EQ(qxtest::openssl("x509 -in " + f("c.pem") + " -pubkey -noout -out " + f("pub.pem"), &out), 0) << out;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Dereferences dir, so it may be called only between SetUpTestSuite and TearDownTestSuite.
    static std::string f(const std::string& name) { return dir->file(name); }

    // An extended certificate around the openssl certificate, its info signed by openssl.
    static void build(RExtendedCertificate& ext) {
        // The steps below have a fixed order: the signature covers the exact DER of the info, so
        // version, certificate and attributes must all be set before the info is encoded and
        // signed. The function returns void because ASSERT_* needs that; a failed assertion leaves
        // build() only, and the calling test goes on.
        B514Q::ByteString certDer = bsOf(qxtest::readFile(f("c.der")));
        RCertificate cert;
        ASSERT_EQ(cert.fromASN1Object(certDer), 0) << chainOf(cert);
        RExtendedCertificateInfo info;
        ASSERT_EQ(info.setVersion(0), 0);
        ASSERT_EQ(info.setCertificate(&cert), 0) << chainOf(info);
        RAttribute email;
        ASSERT_EQ(email.setAttrType("1 2 840 113549 1 9 1"), 0);
        B514Q::ByteString value = bsHex(tlv("16", "6140622e74657374"));  // IA5String "a@b.test"
        ASSERT_EQ(email.addAttrValue(value), 0);
        RAttributes attrs;
        ASSERT_EQ(attrs.add(&email), 0);
        ASSERT_EQ(info.setattributes(&attrs), 0) << chainOf(info);
        // toASN1Object hands back the octets themselves, so a failure shows in getErrorCode(),
        // which is why the next line checks it before the octets are used.
        B514Q::ByteString infoDer = info.toASN1Object();
        ASSERT_EQ(info.getErrorCode(), 0) << chainOf(info);
        qxtest::writeFile(f("info.der"), vecOf(infoDer));
        std::string out;
        ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + f("k.pem") + " -out " + f("info.sig") + " " + f("info.der"),
                                  &out),
                  0)
            << out;
        // The record receives the same info that was signed. The signature stays valid only if
        // encoding ext reproduces these info octets unchanged.
        ASSERT_EQ(ext.setExtendedCertificateInfo(&info), 0) << chainOf(ext);
        RAlgorithmIdentifier alg;
        // This is ecdsa-with-SHA256, which matches the P-256 key and the -sha256 digest used for
        // signing.
        ASSERT_EQ(alg.setAlgorithm("1 2 840 10045 4 3 2", true), 0);
        ASSERT_EQ(ext.setSignatureAlgorithm(&alg), 0);
        // For an EC key openssl writes the signature as a DER SEQUENCE of two integers. The whole
        // file goes into the BIT STRING as it is.
        B514Q::ByteString sig = bsOf(qxtest::readFile(f("info.sig")));
        ASSERT_EQ(ext.setSignature(sig), 0);
    }

    static qxtest::TempDir* dir;
};

// Null until SetUpTestSuite runs and again after TearDownTestSuite.
qxtest::TempDir* ExtendedCertificates::dir = nullptr;

// Checks the encoding from two sides: openssl parses the structure and verifies the signature, and
// the library decodes its own output and must give the same octets again.
TEST_F(ExtendedCertificates, BuiltFromAnOpensslCertificateAndVerifiedByOpenssl) {
    RExtendedCertificate ext;
    build(ext);
    B514Q::ByteString der = ext.toASN1Object();
    ASSERT_EQ(ext.getErrorCode(), 0) << chainOf(ext);
    qxtest::writeFile(f("ext.der"), vecOf(der));
    // openssl parses the structure: info { version, certificate, attributes }, algorithm, BIT STRING.
    auto elems = qxtest::asn1parse(f("ext.der"));
    // Stops early if openssl listed too little, before the elements are sorted out by depth.
    ASSERT_GT(elems.size(), 6u);
    std::vector<std::string> top;
    // The outer SEQUENCE is at depth 0, so depth 1 holds its direct components only and leaves out
    // what is nested inside the info.
    for (const auto& e : elems)
        if (e.depth == 1) top.push_back(e.type);
    EXPECT_EQ(top, (std::vector<std::string>{"SEQUENCE", "SEQUENCE", "BIT STRING"}));

    // Read back, field for field; the signature checks out with openssl.
    for (bool copy : {true, false}) {
        // Declared before back, and so destroyed after it: with copy == false the decoded record
        // may still point into this buffer.
        std::vector<uint8_t> buf = vecOf(der);
        RExtendedCertificate back;
        ASSERT_EQ(back.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << chainOf(back);
        EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(der));
        RExtendedCertificateInfo* info = back.getExtendedCertificateInfo();
        EXPECT_EQ(info->getVersion(), 0);
        EXPECT_EQ(hexOf(info->getCertificate()->toASN1Object()), hexOf(qxtest::readFile(f("c.der"))));
        EXPECT_EQ(info->getattributes()->count(), 1);
        // The getter gives the signature octets without the BIT STRING's leading unused-bits
        // octet; otherwise it would not equal the file openssl wrote.
        EXPECT_EQ(hexOf(back.getSignature()), hexOf(qxtest::readFile(f("info.sig"))));
        // The info is encoded again from the decoded record and not cut out of der, so a single
        // octet changed by decoding or encoding would make the verification below fail.
        qxtest::writeFile(f("info2.der"), vecOf(info->toASN1Object()));
        qxtest::writeFile(f("sig2.bin"), vecOf(back.getSignature()));
        std::string out;
        ASSERT_EQ(qxtest::openssl("dgst -sha256 -verify " + f("pub.pem") + " -signature " + f("sig2.bin") + " " +
                                      f("info2.der"),
                                  &out),
                  0)
            << out;
        EXPECT_NE(out.find("Verified OK"), std::string::npos);
    }
}

// Takes one extended certificate through the PKCS #6 choice, the PKCS#7 set and the CMS choice.
// plain (identifier 0x30) and tagged (identifier 0xA0) are the two reference encodings for all of
// them.
TEST_F(ExtendedCertificates, ChoiceAlternativesRoundTrip) {
    RExtendedCertificate ext;
    build(ext);
    B514Q::ByteString plain = ext.toASN1Object();

    RExtendedCertificateOrCertificate choice;
    ASSERT_EQ(choice.setExtendedCertificate(&ext), 0) << chainOf(choice);
    EXPECT_EQ(choice.getBitMask(), RExtendedCertificateOrCertificate::CHOICE_EXTENDED_CERTIFICATE);
    B514Q::ByteString tagged = choice.toASN1Object();
    ASSERT_EQ(choice.getErrorCode(), 0) << chainOf(choice);
    // 0xA0 in place of the SEQUENCE identifier, the rest unchanged.
    B514Q::ByteString expect = plain;
    // 0xA0 is the context class 0x80 plus the constructed bit 0x20 plus tag number 0. An implicit
    // tag replaces the identifier only, so length and content stay equal to plain.
    expect.setAt(0, 0xA0);
    EXPECT_EQ(hexOf(tagged), hexOf(expect));
    for (bool copy : {true, false}) {
        std::vector<uint8_t> buf = vecOf(tagged);
        RExtendedCertificateOrCertificate back;
        ASSERT_EQ(back.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << chainOf(back);
        // The mask is 2 because the 0xA0 identifier alone selected the extended certificate.
        EXPECT_EQ(back.getBitMask(), 2);
        EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(tagged));
        // The member handed out keeps its [0] and copies into another choice.
        RExtendedCertificateOrCertificate again;
        // The source already carries the [0], so this shows that the setter does not tag it a
        // second time: the result equals tagged, not a wrapper around it.
        ASSERT_EQ(again.setExtendedCertificate(back.getExtendedCertificate()), 0) << chainOf(again);
        EXPECT_EQ(hexOf(again.toASN1Object()), hexOf(tagged));
    }
    // A plain certificate is alternative 1.
    std::vector<uint8_t> certDer = qxtest::readFile(f("c.der"));
    RExtendedCertificateOrCertificate certChoice;
    // Decoded by reference, so certDer has to outlive certChoice. It is declared earlier in the
    // same scope, which ensures that.
    ASSERT_EQ(certChoice.fromASN1Object(certDer.data(), static_cast<int>(certDer.size()), false), 0)
        << chainOf(certChoice);
    EXPECT_EQ(certChoice.getBitMask(), 1);
    EXPECT_EQ(hexOf(certChoice.toASN1Object()), hexOf(certDer));
    RExtendedCertificateOrCertificate viaSetter;
    ASSERT_EQ(viaSetter.setCertificate(certChoice.getCertificate()), 0);
    EXPECT_EQ(hexOf(viaSetter.toASN1Object()), hexOf(certDer));

    // The PKCS#7 set of both, in the order added.
    RExtendedCertificatesAndCertificates set;
    ASSERT_EQ(set.add(&choice), 0);
    ASSERT_EQ(set.add(&certChoice), 0);
    RExtendedCertificateOrCertificate none;
    // With nothing chosen there is nothing to encode, so add returns 1 and the count below stays
    // at 2.
    EXPECT_EQ(set.add(&none), 1);
    EXPECT_EQ(set.count(), 2);
    B514Q::ByteString setDer = set.toASN1Object();
    // A constructor cannot return a code, so the result of this decoding is read from
    // getErrorCode().
    RExtendedCertificatesAndCertificates setBack(setDer);
    ASSERT_EQ(setBack.getErrorCode(), 0);
    // Each element keeps its own identifier, 0xA0 first and 0x30 second. Sorting the elements by
    // their octets would put 0x30 first, so these two lines also prove that the order of the add
    // calls is kept.
    EXPECT_EQ(hexOf(setBack.get(0)), hexOf(tagged));
    EXPECT_EQ(hexOf(setBack.get(1)), hexOf(certDer));

    // The CMS certificate choice: [0] for an extended certificate, handed out
    // as a SEQUENCE that the untagged record reads.
    RCertificateChoices cc;
    ASSERT_EQ(cc.setExtendedCertificate(&ext), 0) << chainOf(cc);
    EXPECT_EQ(cc.getBitMask(), 2);
    EXPECT_EQ(hexOf(cc.toASN1Object()), hexOf(tagged));
    RExtendedCertificate fromChoice;
    EXPECT_EQ(fromChoice.fromASN1Object(cc.getExtendedCertificate()), 0) << chainOf(fromChoice);
    EXPECT_EQ(hexOf(fromChoice.toASN1Object()), hexOf(plain));
    // The getter above gave out a SEQUENCE identifier, but the choice itself must still encode
    // with its [0] afterwards.
    EXPECT_EQ(cc.toASN1Object().getBuffer()[0], 0xA0);
    // A [0]-tagged argument works as well.
    RCertificateChoices cc2;
    ASSERT_EQ(cc2.setExtendedCertificate(choice.getExtendedCertificate()), 0) << chainOf(cc2);
    EXPECT_EQ(hexOf(cc2.toASN1Object()), hexOf(tagged));

    // [1]: a certificate with its certification path.
    RCertificates certs;
    RCertificate cert;
    B514Q::ByteString cbs = bsOf(certDer);
    ASSERT_EQ(cert.fromASN1Object(cbs), 0);
    // Only the user certificate is set; this is enough for RCertificates to encode.
    ASSERT_EQ(certs.setUserCertificate(&cert), 0);
    B514Q::ByteString certsDer = certs.toASN1Object();
    ASSERT_EQ(certs.getErrorCode(), 0) << chainOf(certs);
    {
        RCertificateChoices c4;
        ASSERT_EQ(c4.setCertificates(&certs), 0) << chainOf(c4);
        // The mask is a bit for the alternative and not its tag number: 4 goes with tag [1] here,
        // as 2 goes with [0] above.
        EXPECT_EQ(c4.getBitMask(), 4);
        B514Q::ByteString w = c4.toASN1Object();
        EXPECT_EQ(w.getBuffer()[0], 0xA1);
        B514Q::ByteString expect4 = certsDer;
        expect4.setAt(0, 0xA1);
        EXPECT_EQ(hexOf(w), hexOf(expect4));
        RCertificates back;
        // As with the extended certificate, the getter's octets are readable by a record that has
        // no tag set.
        EXPECT_EQ(back.fromASN1Object(c4.getCertificates()), 0) << chainOf(back);
        EXPECT_EQ(hexOf(back.toASN1Object()), hexOf(certsDer));
    }
}

// The code alone does not identify a failure: 3 means "nothing chosen" from toASN1Object and
// "certificate refused" from fromASN1Object. The tests therefore check the label in the error text
// too.
TEST(RExtendedCertificateOrCertificate, NothingChosenAndErrors) {
    RExtendedCertificateOrCertificate none;
    EXPECT_EQ(none.toASN1Object().getLength(), 0);
    EXPECT_EQ(none.getErrorCode(), 3);
    EXPECT_NE(chainOf(none).find("toASN1Object-m_ucBitMask(3),Any component does not choosen"), std::string::npos)
        << chainOf(none);
    struct Case {
        std::string hex;
        int code;
        const char* inChain;
    };
    // The identifier decides which decoder runs. a0 leads to the extended certificate, which fails
    // with 2, while 30 and also a1 go to the plain certificate and fail with 3. A lone a0 has no
    // length octet, so it fails with 1 before an alternative is tried.
    const Case cases[] = {
        {tlv("a0", "020100"), 2, "fromASN1Object-m_extendedCertificate(2),[RExtendedCertificate.cpp:"},
        {seq("020100"), 3, "fromASN1Object-m_certificate(3),"},
        {tlv("a1", seq("")), 3, "m_certificate(3)"},
        {"a0", 1, "fromASN1Object-asnObj(1),"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        RExtendedCertificateOrCertificate c;
        EXPECT_EQ(c.fromASN1Object(buf.data(), static_cast<int>(buf.size()), true), tc.code) << chainOf(c);
        // A failed decoding must not leave an alternative marked as chosen, even though its
        // decoder was already entered.
        EXPECT_EQ(c.getBitMask(), 0);
        EXPECT_NE(chainOf(c).find(tc.inChain), std::string::npos) << chainOf(c);
    }
}

// Each row breaks one thing in an otherwise well-formed structure. The real certificate of the
// fixture is needed so that decoding gets past the info and reaches the later components.
TEST_F(ExtendedCertificates, CountsTagsAndVersions) {
    const std::string alg = seq("06082a8648ce3d040302");
    // The leading 00 says that no bits are unused. The two octets after it are made up, since no
    // signature is verified in this test.
    const std::string bits = tlv("03", "00aabb");
    const std::string cert = hexOf(qxtest::readFile(f("c.der")));
    const std::string info = seq("020100" + cert + tlv("31", ""));
    const std::string badInfo = seq("020100" + seq("") + tlv("31", ""));
    struct Case {
        std::string hex;
        int code;
        const char* inChain;
    };
    // The codes follow the component order: 4 and 5 for the info, 7 and 8 for the algorithm, 11
    // for the signature's tag. The lower number of a pair means that the nested decoder refused
    // the content, the higher one that the tag was wrong. A wrong count gives 2, for two
    // components as well as for four.
    const Case cases[] = {
        {seq(info + alg), 2, "fromASN1Object-nCount(2),The number of components is not 3."},
        {seq(info + alg + bits + bits), 2, "The number of components is not 3."},
        {seq(tlv("31", "") + alg + bits), 5, "asnSeq(5),extendedCertificateInfo component is not ASN1_TAG_SEQUENCE."},
        {seq(info + "0500" + bits), 8, "asnSeq(8),signatureAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {seq(info + alg + tlv("04", "aabb")), 11, "asnSeq(11),signature component is not ASN1_TAG_BITSTRING."},
        // The info's certificate is an empty SEQUENCE: its own decoder refuses it.
        {seq(badInfo + alg + bits), 4,
         "fromASN1Object-m_extendedCertificateInfo(4),[RExtendedCertificateInfo.cpp:"},
        {seq(info + seq("") + bits), 7, "fromASN1Object-m_signatureAlgorithm(7),"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        RExtendedCertificate e;
        EXPECT_EQ(e.fromASN1Object(buf.data(), static_cast<int>(buf.size()), true), tc.code) << chainOf(e);
        EXPECT_NE(chainOf(e).find(tc.inChain), std::string::npos) << chainOf(e);
    }
    // Same scheme one level down. The first row also has an empty certificate, yet it reports the
    // count (2) and not the certificate (7). The row with wrong attributes needs the real
    // certificate, because an empty SEQUENCE in its place is refused with 7.
    const Case infoCases[] = {
        {seq("020100" + seq("")), 2, "fromASN1Object-nCount(2),The number of components is not 3."},
        {seq("0500" + seq("") + tlv("31", "")), 5, "asnSeq(5),version component is not ASN1_TAG_INTEGER."},
        {seq("020100" + tlv("31", "") + tlv("31", "")), 8, "asnSeq(8),certificate component is not ASN1_TAG_SEQUENCE."},
        {seq("020100" + cert + seq("")), 11, "asnSeq(11),attributes component is not ASN1_TAG_SET."},
        {seq("020100" + seq("") + tlv("31", "")), 7, "fromASN1Object-m_certificate(7),"},
    };
    for (const Case& tc : infoCases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        RExtendedCertificateInfo i;
        EXPECT_EQ(i.fromASN1Object(buf.data(), static_cast<int>(buf.size()), false), tc.code) << chainOf(i);
        EXPECT_NE(chainOf(i).find(tc.inChain), std::string::npos) << chainOf(i);
    }
    RExtendedCertificateInfo i;
    EXPECT_EQ(i.setVersion(4), 0);
    EXPECT_EQ(i.getVersion(), 4);
    // These are the values just outside the accepted ends, 0 in build() and 4 above. A refused
    // version leaves the stored 4 in place.
    for (long v : {5L, -1L}) {
        EXPECT_EQ(i.setVersion(v), 1);
        EXPECT_NE(chainOf(i).find("setVersion-version(1),Data version is incorrect."), std::string::npos);
        EXPECT_EQ(i.getVersion(), 4);
    }
    // The signature getter on an empty BIT STRING reports the failure.
    RExtendedCertificate e;
    EXPECT_EQ(e.getSignature().getLength(), 0);
    EXPECT_EQ(e.getErrorCode(), 1);
    EXPECT_NE(chainOf(e).find("getSignature-m_signature(1),"), std::string::npos);
    B514Q::ByteString sig = bsHex("0102");
    // The failed read above does not block the record: once a signature is set, the same getter
    // returns it.
    EXPECT_EQ(e.setSignature(sig), 0);
    EXPECT_EQ(hexOf(e.getSignature()), "0102");
}

}  // namespace
