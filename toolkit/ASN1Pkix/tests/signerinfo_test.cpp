// Signer infos, signer identifiers, issuer-and-serial-number values and
// attributes: signer infos cut out of `openssl cms -sign` output decode to the
// fields `openssl asn1parse` shows and re-encode byte for byte; their signed
// attributes, re-tagged as a SET, verify with `openssl dgst`; the edge cases
// and error codes of each record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RIssuerAndSerialNumber.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"
#include "OpensslCa.h"

namespace {

using qxtest::ParsedElem;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::bsHex;
using qxtest::vecOf;
using qxtest::textOf;
// Decodes with copy from a vector.
template <class R>
int decodeVec(R& r, const std::vector<uint8_t>& v) {
    // tmp ends with this function while the record is read afterwards, so the decode used here
    // must not leave references to it.
    B514Q::ByteString tmp = bsOf(v);
    return r.fromASN1Object(tmp);
}
// Returns the error chain as a string; the tests search it for an entry such as "asnSeq(5)" to
// learn which step failed.
std::string chainOf(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// Object identifiers written as arcs separated by spaces, the form in which the records take them
// and give them back, so they can be compared as text.
const char* kSha256 = "2 16 840 1 101 3 4 2 1";
const char* kMessageDigest = "1 2 840 113549 1 9 4";
const char* kContentType = "1 2 840 113549 1 9 3";
const char* kSigningTime = "1 2 840 113549 1 9 5";

// A CA, an RSA signer and an EC signer made once for the whole suite, and the
// messages openssl signs with them.
class OpensslSigned : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        // An ASSERT inside a lambda returns from the lambda and not from the function around it.
        // After a failed command the later ones still run, and each reports its own failure.
        auto ok = [&](const std::string& args) {
            ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
        };
        qxtest::OpensslCa ca(*dir, "rsa:2048", "/C=KR/O=Test/CN=Test-CA");
        // The serial has its top bit set, so DER needs a leading 00 to keep it positive and the
        // INTEGER takes nine octets. The issuer and serial test depends on both properties.
        ca.issue("rsa", "rsa:2048", "/C=KR/O=Test/OU=Signers/CN=RSA-Signer", "0x00F1E2D3C4B5A69788");
        // The subjectKeyIdentifier extension is needed for keyid.der below, where the signer is
        // named by that identifier instead of by issuer and serial.
        ca.issue("ec", "ec -pkeyopt ec_paramgen_curve:P-256", "/C=KR/CN=EC-Signer", "77", "subjectKeyIdentifier=hash\n");
        ASSERT_TRUE(ca.ok()) << ca.error();
        ok("x509 -in " + f("rsa.pem") + " -pubkey -noout -out " + f("rsa.pub"));
        ok("x509 -in " + f("ec.pem") + " -pubkey -noout -out " + f("ec.pub"));
        qxtest::writeFile(f("msg.txt"), std::string("Signed content for the signer info tests.\n"));
        // With -binary openssl signs the file as it is, without translating line ends, so a digest
        // taken directly over msg.txt matches the messageDigest attribute.
        const std::string base = "cms -sign -binary -in " + f("msg.txt") + " -outform DER ";
        ok(base + "-nodetach -signer " + f("rsa.pem") + " -inkey " + f("rsa.key") + " -out " + f("attached.der"));
        ok(base + "-signer " + f("rsa.pem") + " -inkey " + f("rsa.key") + " -out " + f("detached.der"));
        // With -noattr the SignerInfo has no signed attributes, which gives the case with five
        // fields and mask 0.
        ok(base + "-nodetach -noattr -signer " + f("rsa.pem") + " -inkey " + f("rsa.key") + " -out " + f("noattr.der"));
        ok(base + "-nodetach -keyid -signer " + f("ec.pem") + " -inkey " + f("ec.key") + " -out " + f("keyid.der"));
        ok(base + "-nodetach -signer " + f("ec.pem") + " -inkey " + f("ec.key") + " -out " + f("ec.der"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string f(const std::string& name) { return dir->file(name); }

    // The first SignerInfo of a DER SignedData ContentInfo, with asn1parse's
    // view of its elements (offsets relative to the file).
    struct Cut {
        std::vector<uint8_t> file;
        // In document order, each element before its children. The offsets count from the start of
        // file, so content must be cut from file and not from tlv.
        std::vector<ParsedElem> elems;
        size_t signerIndex = 0;  // index of the SignerInfo SEQUENCE in elems
        std::vector<uint8_t> tlv;
    };
    // signerInfos is the last field of SignedData, so the last element at depth 3 is that set, and
    // the element listed right after a constructed one is its first child. The two type checks
    // confirm this for the message at hand.
    static Cut cutSignerInfo(const std::string& name) {
        Cut c;
        c.file = qxtest::readFile(f(name));
        c.elems = qxtest::asn1parse(f(name));
        size_t lastSet = 0;
        for (size_t i = 0; i < c.elems.size(); ++i)
            if (c.elems[i].depth == 3) lastSet = i;
        c.signerIndex = lastSet + 1;
        EXPECT_EQ(c.elems[lastSet].type, "SET");
        EXPECT_EQ(c.elems[c.signerIndex].type, "SEQUENCE");
        c.tlv = c.elems[c.signerIndex].tlv(c.file);
        return c;
    }
    // Direct children of element `parent`.
    static std::vector<size_t> children(const Cut& c, size_t parent) {
        // In a listing in document order the descendants of an element follow it directly and end
        // at the first element that is no deeper than the parent. Among them, those exactly one
        // level down are the direct children: for a parent at depth 4 and following depths 5, 6,
        // 6, 5, 4 it returns the two at depth 5.
        std::vector<size_t> out;
        for (size_t i = parent + 1; i < c.elems.size() && c.elems[i].depth > c.elems[parent].depth; ++i)
            if (c.elems[i].depth == c.elems[parent].depth + 1) out.push_back(i);
        return out;
    }

    static qxtest::TempDir* dir;
};

qxtest::TempDir* OpensslSigned::dir = nullptr;

TEST_F(OpensslSigned, SignerInfosDecodeToAsn1parseFieldsAndReencode) {
    struct Case {
        const char* file;
        // A signer named by issuer and serial has version 1, and one named by its key identifier
        // has version 3.
        long version;
        unsigned char sid;
        unsigned char mask;
    };
    const Case cases[] = {
        {"attached.der", 1, RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL, 0x01},
        {"detached.der", 1, RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL, 0x01},
        {"noattr.der", 1, RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL, 0x00},
        {"keyid.der", 3, RSignerIdentifier::CHOICE_SUBJECT_KEY_ID, 0x01},
        {"ec.der", 1, RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL, 0x01},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        Cut c = cutSignerInfo(tc.file);
        std::vector<size_t> kids = children(c, c.signerIndex);
        // Without optional fields there are version, sid, digestAlgorithm, signatureAlgorithm and
        // signature. Signed attributes add a sixth at index 3, which is why kids[3] is read below
        // only when the mask has bit 0x01.
        ASSERT_EQ(kids.size(), tc.mask ? 6u : 5u);
        // The signature is the last child because these messages carry no unsigned attributes.
        const ParsedElem& sigElem = c.elems[kids.back()];
        ASSERT_EQ(sigElem.type.compare(0, 12, "OCTET STRING"), 0) << sigElem.type;
        for (bool copy : {true, false}) {
            SCOPED_TRACE(copy ? "copy" : "reference");
            // Declared before si and so destroyed after it. In the reference pass the record may
            // point into this buffer, which has to stay alive and unchanged until the last getter
            // has run.
            std::vector<uint8_t> buf = c.tlv;
            RSignerInfo si;
            ASSERT_EQ(si.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << chainOf(si);
            EXPECT_EQ(si.getVersion(), tc.version);
            EXPECT_EQ(si.getErrorCode(), 0);
            EXPECT_EQ(si.getBitMask(), tc.mask);
            EXPECT_EQ(si.getSid()->getBitMask(), tc.sid);
            EXPECT_EQ(textOf(si.getDigestAlgorithm()->getAlgorithm()), kSha256);
            EXPECT_EQ(hexOf(si.getSignature()), hexOf(sigElem.content(c.file)));
            // The whole element must come back byte for byte, with the signed attributes in the
            // order received, or the signature over them would no longer verify.
            EXPECT_EQ(hexOf(si.toASN1Object()), hexOf(c.tlv));
            EXPECT_EQ(si.getErrorCode(), 0);
            if (tc.mask & 0x01) {
                // The [0] field as received, tag included.
                EXPECT_EQ(hexOf(si.getSignedAttres()->toASN1Object()), hexOf(c.elems[kids[3]].tlv(c.file)));
            }
        }
    }
}

TEST_F(OpensslSigned, IssuerAndSerialNumberNamesTheSignerCertificate) {
    Cut c = cutSignerInfo("attached.der");
    RSignerInfo si;
    ASSERT_EQ(decodeVec(si, (c.tlv)), 0) << chainOf(si);
    RIssuerAndSerialNumber* ias = si.getSid()->getIssuerAndSerialNumber();
    EXPECT_EQ(ias->getBitMask(), 0x01);
    // With false the sign octet is dropped and the eight octets of the magnitude remain. With true
    // the INTEGER content is returned with its leading 00.
    EXPECT_EQ(hexOf(ias->getSerialNumber(false)), "f1e2d3c4b5a69788");
    EXPECT_EQ(ias->getErrorCode(), 0);
    EXPECT_EQ(hexOf(ias->getSerialNumber(true)), "00f1e2d3c4b5a69788");
    EXPECT_EQ(hexOf(ias->getSerialNumberValue()), "00f1e2d3c4b5a69788");
    // Nine octets do not fit a long: no 0, a failure, and the octets stay readable.
    EXPECT_EQ(ias->getIntSerialNumber(), -1);
    EXPECT_EQ(ias->getErrorCode(), 1);
    EXPECT_NE(chainOf(*ias).find("getIntSerialNumber-m_serialNumber(1)"), std::string::npos) << chainOf(*ias);
    // The failed conversion to a number has not disturbed the stored octets.
    EXPECT_EQ(hexOf(ias->getSerialNumber(false)), "f1e2d3c4b5a69788");

    // The issuer is the CA's subject as the certificate carries it.
    ASSERT_EQ(qxtest::openssl("x509 -in " + f("rsa.pem") + " -outform DER -out " + f("rsa.der")), 0);
    auto cert = qxtest::readFile(f("rsa.der"));
    auto ce = qxtest::asn1parse(f("rsa.der"));
    // tbsCertificate children: [0] version, serial, signature alg, issuer ...
    std::vector<size_t> tbs;  // from the serial number on (a v1 certificate has no [0] version)
    // The certificate has depth 0 and tbsCertificate depth 1, so its fields are at depth 2. The
    // version INTEGER of a v3 certificate lies inside [0] at depth 3, so the first INTEGER found
    // at depth 2 is the serial. From there the indexes are 0 serial, 1 signature algorithm, 2
    // issuer, 3 validity and 4 subject. Later elements at this depth are collected too but not
    // used.
    for (size_t i = 0; i < ce.size(); ++i)
        if (ce[i].depth == 2 && (!tbs.empty() || ce[i].type == "INTEGER")) tbs.push_back(i);
    ASSERT_GE(tbs.size(), 5u);
    std::vector<uint8_t> issuerDer = ce[tbs[2]].tlv(cert);
    EXPECT_EQ(hexOf(ias->getIssuer()->toASN1Object()), hexOf(issuerDer));
    RRDNSequence certIssuer;
    ASSERT_EQ(decodeVec(certIssuer, (issuerDer)), 0);
    B514Q::ByteString serial = bsOf(ce[tbs[0]].content(cert));
    EXPECT_EQ(hexOf(serial), "00f1e2d3c4b5a69788");
    EXPECT_TRUE(ias->matches(&certIssuer, serial));
    B514Q::ByteString bare = bsHex("f1e2d3c4b5a69788");
    // matches takes the serial with or without its leading 00, so a caller may pass the INTEGER
    // content or the bare magnitude.
    EXPECT_TRUE(ias->matches(&certIssuer, bare));
    // Differs from the real serial in the last digit alone and must not match, although the issuer
    // is right.
    B514Q::ByteString other = bsHex("f1e2d3c4b5a69789");
    EXPECT_FALSE(ias->matches(&certIssuer, other));
    RRDNSequence otherIssuer;
    // The serial is right and the name is wrong: both have to agree for a match.
    ASSERT_EQ(decodeVec(otherIssuer, (ce[tbs[4]].tlv(cert))), 0);  // the subject
    EXPECT_FALSE(ias->matches(&otherIssuer, serial));
}

TEST_F(OpensslSigned, SubjectKeyIdentifierSignerReadsImplicitAndWritesItBack) {
    Cut c = cutSignerInfo("keyid.der");
    std::vector<size_t> kids = children(c, c.signerIndex);
    // Index 1 is the signer identifier, after the version.
    const ParsedElem& sidElem = c.elems[kids[1]];
    ASSERT_EQ(sidElem.type, "cont [ 0 ]");
    RSignerInfo si;
    ASSERT_EQ(decodeVec(si, (c.tlv)), 0) << chainOf(si);
    RSignerIdentifier* sid = si.getSid();
    EXPECT_EQ(hexOf(sid->getSubjectKeyIdentifier()), hexOf(sidElem.content(c.file)));
    EXPECT_EQ(hexOf(sid->toASN1Object()), hexOf(sidElem.tlv(c.file)));
    // 80 is the primitive [0], an IMPLICIT OCTET STRING. A decoded identifier is written back in
    // this form, while one built with setSubjectKeyIdentifier is written as A0 around an OCTET
    // STRING.
    EXPECT_EQ(sid->toASN1Object().getBuffer()[0], 0x80);
    // The identifier is the certificate's subjectKeyIdentifier extension.
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -in " + f("ec.pem") + " -noout -ext subjectKeyIdentifier", &out), 0);
    std::string ski;
    // openssl prints a heading line and then the identifier as hex pairs. The heading is skipped
    // because it contains letters that count as hex digits, and the rest is reduced to lower-case
    // digits to match hexOf. The casts to unsigned char are needed because isxdigit is undefined
    // for negative values other than EOF.
    for (char ch : out.substr(out.find('\n') + 1))
        if (isxdigit(static_cast<unsigned char>(ch))) ski += static_cast<char>(tolower(ch));
    EXPECT_EQ(hexOf(sid->getSubjectKeyIdentifier()), ski);
}

TEST_F(OpensslSigned, SignedAttributesAsASetVerifyWithOpenssl) {
    struct Case {
        const char* file;
        const char* pub;
    };
    // noattr.der is left out: it has no signed attributes, so there is no attribute set to verify.
    const Case cases[] = {{"attached.der", "rsa.pub"}, {"detached.der", "rsa.pub"}, {"ec.der", "ec.pub"},
                          {"keyid.der", "ec.pub"}};
    std::string out;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + f("msg.sha256") + " " + f("msg.txt"), &out), 0);
    std::vector<uint8_t> digest = qxtest::readFile(f("msg.sha256"));
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        Cut c = cutSignerInfo(tc.file);
        std::vector<size_t> kids = children(c, c.signerIndex);
        RSignerInfo si;
        std::vector<uint8_t> buf = c.tlv;
        ASSERT_EQ(si.fromASN1Object(buf.data(), static_cast<int>(buf.size()), false), 0) << chainOf(si);
        // The signature covers the attributes encoded as a SET OF, with identifier 31, while the
        // message carries them under the [0] tag. This getter delivers the form that has to be
        // hashed.
        B514Q::ByteString input = si.getSignedAttrsDigestInput();
        ASSERT_EQ(si.getErrorCode(), 0) << chainOf(si);
        // The received [0] field with the SET identifier in place of its tag.
        std::vector<uint8_t> received = c.elems[kids[3]].tlv(c.file);
        // Both identifiers are one octet long, so the length octets and the attributes behind them
        // stay as they are.
        received[0] = 0x31;
        EXPECT_EQ(hexOf(input), hexOf(received));
        // The same through the attribute list, as a verifier would take it.
        B514Q::ByteString viaList = si.getSignedAttres()->toASN1Object();
        viaList.setAt(0, 0x31);
        EXPECT_EQ(hexOf(viaList), hexOf(received));

        // attrs.bin and sig.bin are overwritten in each round, so they have to be written before
        // the verify command of the same round.
        qxtest::writeFile(f("attrs.bin"), vecOf(input));
        qxtest::writeFile(f("sig.bin"), vecOf(si.getSignature()));
        // openssl hashes attrs.bin itself and checks the signature with the signer's public key.
        // It therefore judges the digest input without relying on the code under test.
        ASSERT_EQ(qxtest::openssl("dgst -sha256 -verify " + f(tc.pub) + " -signature " + f("sig.bin") + " " +
                                      f("attrs.bin"),
                                  &out),
                  0)
            << out;
        EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;

        // The messageDigest attribute is the content's SHA-256.
        RAttributes* attrs = si.getSignedAttres();
        bool found = false;
        for (int i = 0; i < attrs->count(); ++i) {
            RAttribute a;
            ASSERT_EQ(decodeVec(a, vecOf(attrs->get(i))), 0) << chainOf(a);
            // The attributes are searched by type, because their position in the set is not fixed.
            if (textOf(a.getAttrType()) != kMessageDigest) continue;
            found = true;
            ASSERT_EQ(a.getAttrValueCount(), 1);
            B514Q::ByteString v = a.getAttrValue(0);
            // 34 octets are the two header octets 04 20 and the 32 octets of a SHA-256 digest. The
            // comparison below skips the header by starting at offset 2.
            ASSERT_EQ(v.getLength(), 34);
            EXPECT_EQ(v.getBuffer()[0], 0x04);
            EXPECT_EQ(hexOf(std::vector<uint8_t>(v.getBuffer() + 2, v.getBuffer() + 34)), hexOf(digest));
        }
        // Without this check the loop would also pass when no messageDigest attribute was present.
        EXPECT_TRUE(found);
    }
}

TEST_F(OpensslSigned, TaggedAttributeListsCopyBetweenSignerInfos) {
    Cut c = cutSignerInfo("attached.der");
    RSignerInfo from;
    ASSERT_EQ(decodeVec(from, (c.tlv)), 0);
    RSignerInfo to;
    // The list as the getter hands it out carries [0] IMPLICIT.
    ASSERT_EQ(from.getSignedAttres()->toASN1Object().getBuffer()[0], 0xA0);
    ASSERT_EQ(to.setSignedAttres(from.getSignedAttres()), 0) << chainOf(to);
    // The same list, still tagged A0, is stored as the unsigned attributes. It has to be written
    // with A1, and this must not alter the signed list set one line earlier.
    ASSERT_EQ(to.setUnsignedAttrs(from.getSignedAttres()), 0) << chainOf(to);
    EXPECT_EQ(to.getBitMask(), 0x03);
    // Equal digest inputs mean that the copy kept the attributes and their order, so a signature
    // made over the source would also hold for the copy.
    EXPECT_EQ(hexOf(to.getSignedAttrsDigestInput()), hexOf(from.getSignedAttrsDigestInput()));
    B514Q::ByteString un = to.getUnsignedAttrs()->toASN1Object();
    EXPECT_EQ(un.getBuffer()[0], 0xA1);
    EXPECT_EQ(to.getUnsignedAttrs()->count(), from.getSignedAttres()->count());
}

// ---- hand-made inputs ------------------------------------------------------

// A minimal SignerInfo: version 1, sid {NULL, 1}, sha256, [sigalg], signature.
const std::string kSid = "30050500020101";
// 30 0b is a SEQUENCE of 11 octets that holds just an OID: the algorithm comes without a
// parameters field.
const std::string kAlg = "300b0609608648016503040201";
const std::string kSigAlg = "300b06092a864886f70d01010b";
// An OCTET STRING of three arbitrary octets. The tests that use it check structure and never
// verify it.
const std::string kSig = "0403010203";
const std::string kVersion = "020101";

// Wraps hex text in a SEQUENCE header. Two digits make one octet, so the length is half the text
// size: 26 octets give 301a, 200 give 3081c8 and 300 give 3082012c. The inner text must have an
// even number of digits and stay below 65536 octets, the limit of the 82 form with four digits.
std::string seq(const std::string& inner) {
    size_t n = inner.size() / 2;
    char len[32];
    if (n < 128)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 256)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return std::string("30") + len + inner;
}
// Replaces the first two hex digits, the identifier octet, and keeps the length. seq followed by
// this makes a SET or an IMPLICIT context tag: retag(seq(x), "a0") is [0] IMPLICIT around x.
std::string retag(const std::string& tlvHex, const std::string& id) { return id + tlvHex.substr(2); }

TEST(RSignerInfo, ComponentsByPositionAndErrorCodes) {
    // Signing time first, content type second: an order DER would sort.
    std::string signingTime = seq("06092a864886f70d010905" "310f170d3236303130313030303030305a");
    std::string contentType = seq("06092a864886f70d010903" "310b06092a864886f70d010701");
    std::string attrs = signingTime + contentType;
    std::string signedAttrs = retag(seq(attrs), "a0");
    std::string unsignedAttrs = retag(seq(contentType), "a1");

    // code is the return value expected from fromASN1Object, and mask is 0x01 for signed and 0x02
    // for unsigned attributes. inChain is a piece of the error chain, or null where decoding
    // succeeds.
    struct Case {
        std::string hex;
        int code;
        unsigned char mask;
        const char* inChain;
    };
    // The number of components does not settle which optional fields are there. Six components may
    // mean signed attributes at index 3 or unsigned attributes after the signature, and the tag at
    // index 3 decides. A tag of a2 there is taken as a misplaced signatureAlgorithm and fails with
    // 15, while a0 with broken content fails with 12.
    const Case cases[] = {
        {seq(kVersion + kSid + kAlg + kSigAlg + kSig), 0, 0x00, nullptr},
        {seq(kVersion + kSid + kAlg + signedAttrs + kSigAlg + kSig), 0, 0x01, nullptr},
        {seq(kVersion + kSid + kAlg + signedAttrs + kSigAlg + kSig + unsignedAttrs), 0, 0x03, nullptr},
        {seq(kVersion + kSid + kAlg + kSigAlg + kSig + unsignedAttrs), 0, 0x02, nullptr},
        {seq(kVersion + kSid + kAlg + kSigAlg), 2, 0, "fromASN1Object-asnSeq(2),At least 5 components are required."},
        {seq(kVersion + kSid + kAlg + kSigAlg + "030201ff"), 18, 0,
         "asnSeq(18),signature component is not ASN1_TAG_OCTETSTRING."},
        {seq("0401ff" + kSid + kAlg + kSigAlg + kSig), 5, 0, "asnSeq(5),version component is not ASN1_TAG_INTEGER."},
        {seq(kVersion + "0400" + kAlg + kSigAlg + kSig), 7, 0, "m_sid(7),"},
        {seq(kVersion + kSid + "0500" + kSigAlg + kSig), 10, 0,
         "asnSeq(10),digestAlgorithm component is not ASN1_TAG_SEQUENCE."},
        // Five components leave no room for signed attributes: the [0] stands where the algorithm must.
        {seq(kVersion + kSid + kAlg + signedAttrs + kSigAlg), 15, 0,
         "asnSeq(15),signatureAlgorithm component is not ASN1_TAG_SEQUENCE."},
        // A wrongly tagged component 3 is not taken as attributes.
        {seq(kVersion + kSid + kAlg + retag(seq(attrs), "a2") + kSigAlg + kSig), 15, 0, "asnSeq(15)"},
        {seq(kVersion + kSid + kAlg + "a0020f00" + kSigAlg + kSig), 12, 0, "m_signedAttrs(12)"},
        {"0400", 1, 0, "fromASN1Object-asnSeq(1),"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        for (bool copy : {true, false}) {
            // Made anew for each pass and declared before si, so it outlives a record that refers
            // to it.
            std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
            RSignerInfo si;
            int rc = si.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy);
            EXPECT_EQ(rc, tc.code) << chainOf(si);
            if (rc == 0) {
                EXPECT_EQ(si.getBitMask(), tc.mask);
                EXPECT_EQ(hexOf(si.toASN1Object()), tc.hex);
            } else if (tc.inChain) {
                EXPECT_NE(chainOf(si).find(tc.inChain), std::string::npos) << chainOf(si);
                // rfind with position 0 can match only at the start of the text, so this is a
                // prefix test: the chain must begin with an entry from RSignerInfo.cpp, with
                // entries of nested records after it.
                EXPECT_EQ(chainOf(si).rfind("[RSignerInfo.cpp:", 0), 0u) << chainOf(si);
            }
        }
    }
    // The received order of the signed attributes is the order hashed.
    RSignerInfo si;
    B514Q::ByteString in = bsHex(seq(kVersion + kSid + kAlg + signedAttrs + kSigAlg + kSig));
    ASSERT_EQ(si.fromASN1Object(in), 0);
    // Only the leading a0 becomes 31. Sorting the attributes here would change the octets and
    // break the signature over them.
    EXPECT_EQ(hexOf(si.getSignedAttrsDigestInput()), retag(signedAttrs, "31"));
    B514Q::ByteString viaList = si.getSignedAttres()->toASN1Object();
    viaList.setAt(0, 0x31);
    EXPECT_EQ(hexOf(viaList), retag(signedAttrs, "31"));
    // Without signed attributes there is nothing to hash but the content.
    RSignerInfo bare;
    B514Q::ByteString in2 = bsHex(seq(kVersion + kSid + kAlg + kSigAlg + kSig));
    ASSERT_EQ(bare.fromASN1Object(in2), 0);
    // The result is empty and the error code is 1. A caller must check the code before hashing,
    // since the digest of empty input is also a well-formed digest.
    EXPECT_EQ(bare.getSignedAttrsDigestInput().getLength(), 0);
    EXPECT_EQ(bare.getErrorCode(), 1);
}

TEST(RSignerInfo, VersionsAndSetters) {
    RSignerInfo si;
    // The setter refuses these values with code 1, although decoding does not limit the version in
    // the same way: the record big at the end of this test decodes a version far above them.
    for (long v : {5L, -1L, 100L}) {
        EXPECT_EQ(si.setVersion(v), 1) << v;
        EXPECT_NE(chainOf(si).find("setVersion-version(1),Data version is incorrect."), std::string::npos);
    }
    for (long v : {0L, 1L, 3L, 4L}) {
        EXPECT_EQ(si.setVersion(v), 0);
        EXPECT_EQ(si.getVersion(), v);
    }
    EXPECT_EQ(si.setVersion(9), 1);
    EXPECT_EQ(si.getVersion(), 4);  // unchanged by the refused value

    // A sid with nothing chosen does not encode: the deep copy fails with 1 and keeps the old sid.
    RSignerIdentifier good;
    RIssuerAndSerialNumber ias;
    // No issuer is set, so the identifier encodes with NULL in its place: 30 05, then 05 00, then
    // 02 01 07.
    ias.setSerialNumber(7);
    ASSERT_EQ(good.setIssuerAndSerialNumber(&ias), 0);
    ASSERT_EQ(si.setSid(&good), 0);
    RSignerIdentifier none;
    EXPECT_EQ(si.setSid(&none), 1);
    EXPECT_NE(chainOf(si).find("setSid-data(1),"), std::string::npos) << chainOf(si);
    EXPECT_NE(chainOf(si).find("Any component is not chosen."), std::string::npos) << chainOf(si);
    // The identifier with serial 7 is still in place after the refused call.
    EXPECT_EQ(hexOf(si.getSid()->toASN1Object()), "30050500020107");

    RAlgorithmIdentifier alg;
    alg.setAlgorithm(kSha256, true);
    ASSERT_EQ(si.setDigestAlgorithm(&alg), 0);
    // alg is used again for the signature algorithm. The expected encoding below still has SHA-256
    // without parameters as the digest algorithm, so setDigestAlgorithm must have stored its own
    // copy.
    alg.setAlgorithm("1 2 840 113549 1 1 11", true);
    B514Q::ByteString nul = bsHex("0500");
    alg.setParameters(nul);
    ASSERT_EQ(si.setSignatureAlgorithm(&alg), 0);
    B514Q::ByteString sig = bsHex("a1b2c3");
    EXPECT_EQ(si.setSignature(sig), 0);
    EXPECT_EQ(hexOf(si.getSignature()), "a1b2c3");
    RAttributes attrs;
    RAttribute ct;
    ASSERT_EQ(ct.setAttrType(kContentType), 0);
    B514Q::ByteString dataOid = bsHex("06092a864886f70d010701");
    ASSERT_EQ(ct.addAttrValue(dataOid), 0);
    ASSERT_EQ(attrs.add(&ct), 0);
    ASSERT_EQ(si.setSignedAttres(&attrs), 0);
    EXPECT_EQ(si.getBitMask(), 0x01);
    std::string ctHex = "301806092a864886f70d010903310b06092a864886f70d010701";
    // The expected bytes are version 4, the sid with serial 7, kAlg, the attributes, the signature
    // algorithm with NULL parameters and the signature. a01a covers the 26 octets of ctHex: its
    // two header octets and 24 of content.
    EXPECT_EQ(hexOf(si.toASN1Object()),
              seq(std::string("020104" "30050500020107") + kAlg +
                  "a01a" + ctHex + "300d06092a864886f70d01010b0500" "0403a1b2c3"));
    EXPECT_EQ(si.getErrorCode(), 0);
    // The tag the encoder put on the member stays on it.
    EXPECT_EQ(si.getSignedAttres()->toASN1Object().getBuffer()[0], 0xA0);
    // Same length and content as the a01a field above, with the SET identifier in front.
    EXPECT_EQ(hexOf(si.getSignedAttrsDigestInput()), "311a" + ctHex);

    // A version of more than 4 octets reads as a failure, not as 0.
    RSignerInfo big;
    // The version INTEGER has the five octets 01 00 00 00 00, which is 4294967296. Decoding
    // succeeds, getVersion fails, and the octets are still written back unchanged.
    B514Q::ByteString in = bsHex(seq("02050100000000" + kSid + kAlg + kSigAlg + kSig));
    ASSERT_EQ(big.fromASN1Object(in), 0);
    EXPECT_EQ(big.getVersion(), -1);
    EXPECT_EQ(big.getErrorCode(), 1);
    EXPECT_EQ(hexOf(big.toASN1Object()), hexOf(in));
}

TEST(RSignerInfos, ListKeepsOrderAndAddsEncodings) {
    RSignerInfos list;
    B514Q::ByteString a = bsHex(seq(kVersion + kSid + kAlg + kSigAlg + kSig));
    RSignerInfo si(a);
    ASSERT_EQ(si.getErrorCode(), 0);
    ASSERT_EQ(list.add(&si), 0);
    // si is changed after it was added. The list must keep the encoding taken at the time of the
    // first add, so its first entry still has version 1 and the second has version 3.
    ASSERT_EQ(si.setVersion(3), 0);
    ASSERT_EQ(list.add(&si), 0);
    EXPECT_EQ(list.count(), 2);
    std::string second = seq("020103" + kSid + kAlg + kSigAlg + kSig);
    // seq supplies the length for both entries together. Dropping its leading 30 and putting 31 in
    // front turns the SEQUENCE into a SET.
    EXPECT_EQ(hexOf(list.toASN1Object()), "31" + seq(hexOf(a) + second).substr(2));
    RSignerInfo empty;  // nothing chosen for its sid: it does not encode, and nothing is added
    EXPECT_EQ(list.add(&empty), 1);
    EXPECT_NE(chainOf(list).find("RSignerInfos::add-data(1),"), std::string::npos) << chainOf(list);
    EXPECT_EQ(list.count(), 2);
    RSignerInfos back(list.toASN1Object());
    EXPECT_EQ(back.getErrorCode(), 0);
    EXPECT_EQ(hexOf(back.get(1)), second);
    // The list has two entries, so index 3 is out of range. The returned value is ignored, and the
    // failure shows as error code 2.
    back.get(3);
    EXPECT_EQ(back.getErrorCode(), 2);
}

TEST(RSignerIdentifier, BothKeyIdentifierFormsAndErrors) {
    struct Case {
        const char* hex;
        int code;
        unsigned char choice;
        const char* reencoded;
    };
    // Choice 1 is issuer and serial, choice 2 the key identifier. The code tells how far decoding
    // got: 4 for a tag that belongs to neither choice, such as 04, 81 or a1, 3 for an a0 wrapper
    // without an OCTET STRING inside, 2 for a broken issuer and serial, and 1 for input that is
    // not a complete element.
    const Case cases[] = {
        {"800401020304", 0, 2, "800401020304"},
        {"a006040401020304", 0, 2, "a006040401020304"},
        {"a00a2408040201020402030404", 0, 2, "a006040401020304"},  // BER segments joined
        {"30050500020101", 0, 1, "30050500020101"},
        {"040401020304", 4, 0, nullptr},
        {"810401020304", 4, 0, nullptr},
        {"a106040401020304", 4, 0, nullptr},
        {"a0050201010203", 3, 0, nullptr},
        {"3003050002", 2, 0, nullptr},
        {"30", 1, 0, nullptr},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        for (bool copy : {true, false}) {
            RSignerIdentifier sid;
            EXPECT_EQ(sid.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), tc.code) << chainOf(sid);
            // Checked for failures as well: a refused input must leave the record with nothing
            // chosen.
            EXPECT_EQ(sid.getBitMask(), tc.choice);
            if (tc.code == 0) {
                EXPECT_EQ(hexOf(sid.toASN1Object()), tc.reencoded);
                if (tc.choice == 2) {
                    EXPECT_EQ(hexOf(sid.getSubjectKeyIdentifier()), "01020304");
                }
            } else if (tc.code == 4) {
                EXPECT_NE(chainOf(sid).find("asnObj(4),Unknown component is chosen."), std::string::npos);
            }
        }
    }
    RSignerIdentifier sid;
    // With nothing chosen the encoder returns an empty string and sets code 3, so the caller has
    // to look at the code and not just at the result.
    EXPECT_EQ(sid.toASN1Object().getLength(), 0);
    EXPECT_EQ(sid.getErrorCode(), 3);
    EXPECT_NE(chainOf(sid).find("m_ucBitMask(3),Any component is not chosen."), std::string::npos);
    // The written key identifier form: [0] EXPLICIT around an OCTET STRING.
    B514Q::ByteString id = bsHex("0a0b0c");
    EXPECT_EQ(sid.setSubjectKeyIdentifier(id), 0);
    EXPECT_EQ(hexOf(sid.toASN1Object()), "a00504030a0b0c");
    // Switching alternatives keeps the other member, but only the chosen one is written.
    RIssuerAndSerialNumber ias;
    // 300 is 0x012c and takes two octets, so the record becomes 30 06, 05 00, 02 02 01 2c.
    ias.setSerialNumber(300);
    ASSERT_EQ(sid.setIssuerAndSerialNumber(&ias), 0);
    EXPECT_EQ(sid.getBitMask(), 1);
    EXPECT_EQ(hexOf(sid.toASN1Object()), "300605000202012c");
    // The getter still returns the earlier key identifier although issuer and serial are now
    // chosen. Callers must ask getBitMask which member counts.
    EXPECT_EQ(hexOf(sid.getSubjectKeyIdentifier()), "0a0b0c");
}

TEST(RIssuerAndSerialNumber, NullIssuerSerialsAndErrors) {
    struct Case {
        const char* hex;
        int code;
        unsigned char mask;
    };
    // Mask 0x01 means that a Name was read as issuer, and 0 that it was NULL. An empty Name (3000)
    // still sets the bit. Code 4 points at the first component and code 7 at the serial. The last
    // case has an a0 wrapper around the whole record, which is accepted and written back.
    const Case cases[] = {
        {"30050500020101", 0, 0x00},
        {"3009" "3004" "3102" "3000" "0201ff", 0, 0x01},
        {"3000", 4, 0},
        {"30030101ff", 4, 0},
        {"30050101ff0201", 4, 0},
        {"3002" "3000", 7, 0x01},  // the issuer read before the failure stays
        {"3004" "0500" "0400", 7, 0},
        {"0500", 1, 0},
        {"a007" "30050500020101", 0, 0x00},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        RIssuerAndSerialNumber r;
        int rc = r.fromASN1Object(buf.data(), static_cast<int>(buf.size()), true);
        EXPECT_EQ(rc, tc.code) << chainOf(r);
        EXPECT_EQ(r.getBitMask(), tc.mask);
        if (rc == 0) {
            EXPECT_EQ(hexOf(r.toASN1Object()), tc.hex);
        }
    }
    RIssuerAndSerialNumber one;
    B514Q::ByteString onlyName = bsHex("3002" "3000");
    EXPECT_EQ(one.fromASN1Object(onlyName), 7);
    EXPECT_NE(chainOf(one).find("asnSeq(7),serialNumber component is not ASN1_TAG_INTEGER."), std::string::npos);
    B514Q::ByteString empty = bsHex("3000");
    // The same record now fails earlier, with code 4 instead of 7, and the chain must describe
    // this latest failure.
    EXPECT_EQ(one.fromASN1Object(empty), 4);
    EXPECT_NE(chainOf(one).find("asnSeq(4),issuer component is not ASN1_TAG_SEQUENCE or ASN1_TAG_NULLTAG."),
              std::string::npos);

    // A default record with only a serial: SEQUENCE { NULL, INTEGER }.
    RIssuerAndSerialNumber made;
    // 80 has its top bit set, and the setter takes these octets as an unsigned number. It stores
    // 00 80 01, so the serial stays positive: 32769 and not a negative value.
    B514Q::ByteString s = bsHex("8001");
    EXPECT_EQ(made.setSerialNumber(s), 0);
    EXPECT_EQ(hexOf(made.toASN1Object()), "30070500020300" "8001");
    EXPECT_EQ(hexOf(made.getSerialNumber(false)), "8001");
    EXPECT_EQ(hexOf(made.getSerialNumber(true)), "008001");
    EXPECT_EQ(made.getIntSerialNumber(), 0x8001);
    // Storing nothing is refused and keeps the serial.
    B514Q::ByteString none;
    EXPECT_EQ(made.setSerialNumber(none), 1);
    EXPECT_EQ(hexOf(made.getSerialNumberValue()), "008001");
    // A negative serial is delivered, with error code 1.
    B514Q::ByteString neg = bsHex("30060500" "0202ff01");
    ASSERT_EQ(made.fromASN1Object(neg), 0);
    EXPECT_EQ(hexOf(made.getSerialNumber(false)), "01");
    EXPECT_EQ(made.getErrorCode(), 1);
    EXPECT_NE(chainOf(made).find("getSerialNumber-m_serialNumber(1)"), std::string::npos);
    EXPECT_EQ(made.getIntSerialNumber(), -255);
    // The successful call has replaced the error code 1 left by getSerialNumber.
    EXPECT_EQ(made.getErrorCode(), 0);
}

TEST(RIssuerAndSerialNumber, NoIssuerNeverMatchesOnTheSerialAlone) {
    // An issuer name, then a NULL issuer read into the same record.
    B514Q::ByteString named = bsHex("3012" "300d310b300906035504030c024341" "020105");
    B514Q::ByteString nulled = bsHex("30050500" "020105");
    RRDNSequence ca;
    B514Q::ByteString caDer = bsHex("300d310b300906035504030c024341");
    ASSERT_EQ(ca.fromASN1Object(caDer), 0);
    B514Q::ByteString serial = bsHex("05");
    RIssuerAndSerialNumber r;
    ASSERT_EQ(r.fromASN1Object(named), 0) << chainOf(r);
    EXPECT_TRUE(r.matches(&ca, serial));
    // Read into the record that has just matched on the issuer "CA". If the old name stayed behind
    // the NULL issuer, the matches call below would wrongly succeed on the same serial.
    ASSERT_EQ(r.fromASN1Object(nulled), 0);
    EXPECT_EQ(r.getBitMask(), 0);
    EXPECT_EQ(r.getIssuer()->count(), 0);  // nothing left of the earlier name
    EXPECT_FALSE(r.matches(&ca, serial));
    RRDNSequence emptyName;
    // An absent issuer and an empty name both have no entries, yet they must not count as equal.
    EXPECT_FALSE(r.matches(&emptyName, serial));
    // Names compare by the name rules, not byte for byte: a PrintableString
    // "ca" names the same issuer as a UTF8String "CA".
    RRDNSequence printable;
    B514Q::ByteString printableDer = bsHex("300d310b3009060355040313026361");
    ASSERT_EQ(printable.fromASN1Object(printableDer), 0);
    ASSERT_EQ(r.fromASN1Object(named), 0);
    EXPECT_TRUE(r.matches(&printable, serial));
    // 01 05 ends in the same octet as the stored 05. The whole number is compared, so this is 261
    // against 5 and no match.
    B514Q::ByteString otherSerial = bsHex("0105");
    EXPECT_FALSE(r.matches(&printable, otherSerial));
    // The leading 00 is just a sign octet, so 00 05 is the same serial as 05.
    B514Q::ByteString signedSerial = bsHex("0005");
    EXPECT_TRUE(r.matches(&printable, signedSerial));
    ASSERT_EQ(r.fromASN1Object(nulled), 0);
    // An empty Name is no issuer either.
    B514Q::ByteString emptyIssuer = bsHex("30053000" "020105");
    // Here the issuer is present, as the mask shows, but names nobody. Comparing it with an
    // equally empty name must still fail.
    ASSERT_EQ(r.fromASN1Object(emptyIssuer), 0);
    EXPECT_EQ(r.getBitMask(), 0x01);
    EXPECT_FALSE(r.matches(&emptyName, serial));
    // A default record has no issuer.
    RIssuerAndSerialNumber fresh;
    fresh.setSerialNumber(5);
    EXPECT_FALSE(fresh.matches(&ca, serial));

    // The issuer setters: a refused Name leaves the issuer as it was.
    ASSERT_EQ(r.fromASN1Object(named), 0);
    // A SET where a Name must be a SEQUENCE, so the setter returns 1.
    B514Q::ByteString bad = bsHex("3103020101");
    EXPECT_EQ(r.setIssuer(bad), 1);
    EXPECT_NE(chainOf(r).find("setIssuer-m_issuer(1)"), std::string::npos);
    EXPECT_EQ(hexOf(r.getIssuer()->toASN1Object()), hexOf(caDer));
    RIssuerAndSerialNumber built;
    // This overload takes a decoded name and the one used for built2 takes its encoding. Both must
    // lead to the same bytes as the decoded record.
    ASSERT_EQ(built.setIssuer(&ca), 0);
    EXPECT_EQ(built.getBitMask(), 0x01);
    built.setSerialNumber(5);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(named));
    RIssuerAndSerialNumber built2;
    ASSERT_EQ(built2.setIssuer(caDer), 0);
    built2.setSerialNumber(5);
    EXPECT_EQ(hexOf(built2.toASN1Object()), hexOf(named));
}

TEST(RAttribute, CountsTypesAndValues) {
    struct Case {
        const char* hex;
        int code;
        const char* inChain;
    };
    // An attribute must have exactly two components, an OID and a SET. A third component or a
    // single one gives 2, a first component that is no OID gives 5, and values in a SEQUENCE
    // instead of a SET give 7. The SET itself may be empty.
    const Case cases[] = {
        {"300f06092a864886f70d0109033102" "0500", 0, nullptr},
        {"300d06092a864886f70d0109033100", 0, nullptr},  // an empty value SET
        {"300f" "06092a864886f70d010903" "3100" "0500", 2, "asnSeq(2),The number of components is not 2."},
        {"3002" "3100", 2, "asnSeq(2),The number of components is not 2."},
        {"300d06092a864886f70d0109033000", 7, "m_attrValues(7),"},
        {"3005" "0201013100", 5, "asnSeq(5),First component is not ASN1_TAG_OID."},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        for (bool copy : {true, false}) {
            RAttribute a;
            EXPECT_EQ(a.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), tc.code) << chainOf(a);
            if (tc.code == 0) {
                EXPECT_EQ(hexOf(a.toASN1Object()), tc.hex);
            } else {
                EXPECT_NE(chainOf(a).find(tc.inChain), std::string::npos) << chainOf(a);
            }
        }
    }
    RAttribute a;
    ASSERT_EQ(a.setAttrType(kSigningTime), 0);
    EXPECT_EQ(a.setAttrType("1"), 1);  // one arc is no OID; the type stays
    EXPECT_EQ(textOf(a.getAttrType()), kSigningTime);
    B514Q::ByteString v1 = bsHex("170d3236303130313030303030305a");
    B514Q::ByteString v0 = bsHex("0500");
    ASSERT_EQ(a.addAttrValue(v1), 0);
    ASSERT_EQ(a.addAttrValue(v0), 0);  // kept in the order added, unsorted
    EXPECT_EQ(a.getAttrValueCount(), 2);
    EXPECT_EQ(hexOf(a.getAttrValue(1)), "0500");
    // Valid indexes are 0 and 1 here. Index 2 returns an empty string and sets code 1, and the
    // message checked below names both the count and the index.
    EXPECT_EQ(a.getAttrValue(2).getLength(), 0);
    EXPECT_EQ(a.getErrorCode(), 1);
    EXPECT_NE(chainOf(a).find("getAttrValue-m_attrValues(1),"), std::string::npos);
    EXPECT_NE(chainOf(a).find("Component No(2) <= index(2) Error"), std::string::npos) << chainOf(a);
    // The value SET holds 15 + 2 = 17 octets (3111). With its header and the 11 octets of the type
    // that makes 30, hence 301e.
    EXPECT_EQ(hexOf(a.toASN1Object()), "301e" "06092a864886f70d010905" "3111" "170d3236303130313030303030305a" "0500");
    RAttributes list;
    ASSERT_EQ(list.add(&a), 0);
    // The list accepts an encoded attribute as well as an RAttribute object, and returns it
    // unchanged at the next index.
    B514Q::ByteString raw = bsHex("300d06092a864886f70d0109033100");
    ASSERT_EQ(list.add(raw), 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(hexOf(list.get(1)), "300d06092a864886f70d0109033100");
}

}  // namespace
