// The SignedData builder's own output read by openssl: signed attributes in
// DER order, messageDigest and certHash as `openssl dgst` computes them, the
// signature checked by `openssl dgst -verify` over the attributes re-tagged
// as a SET; the subjectKeyIdentifier signer form, signingTime after 2049,
// two-step signing, signing a hash, the log, and the parser's edge cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CmsTestPki.h"
#include "ErrorChain.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"
#include "ULog.h"

namespace {

using namespace qxcms;
using qxproc::atDepth;
using qxproc::hexOf;
using qxtest::openssl;
using qxtest::ParsedElem;
using qxtest::readFile;
using qxtest::writeFile;

// Object identifiers are written with spaces between the arcs, the form the parser also gives
// back. Most tests pass nullptr as the content type; the one that signs a ready hash names it with
// this constant.
const char kOidData[] = "1 2 840 113549 1 7 1";

// asn1parse writes "OCTET STRING      [HEX DUMP]" for binary values.
bool isOctets(const ParsedElem& e) { return e.type.rfind("OCTET STRING", 0) == 0; }

// Builds the tag and the shortest definite length that DER allows, choosing the branch by the size
// of len. The widest branch writes three length octets, so len has to stay below 0x1000000.
std::vector<uint8_t> derHeader(uint8_t tag, size_t len) {
    std::vector<uint8_t> h = {tag};
    if (len < 0x80) {
        // Up to 127 the length is its own single octet: 22 becomes 16.
        h.push_back(static_cast<uint8_t>(len));
    } else if (len < 0x100) {
        h.push_back(0x81);
        h.push_back(static_cast<uint8_t>(len));
    } else if (len < 0x10000) {
        // The low octet of the lead byte counts the length octets that follow, highest first: 1024
        // is 0x0400 and becomes 82 04 00.
        h.push_back(0x82);
        h.push_back(static_cast<uint8_t>(len >> 8));
        h.push_back(static_cast<uint8_t>(len));
    } else {
        // 70000 is 0x011170 and becomes 83 01 11 70.
        h.push_back(0x83);
        h.push_back(static_cast<uint8_t>(len >> 16));
        h.push_back(static_cast<uint8_t>(len >> 8));
        h.push_back(static_cast<uint8_t>(len));
    }
    return h;
}

// Every test gets a fresh fixture object with its own content, while the keys and certificates
// come from the one Pki that Pki::get() hands out. Files such as v.der, cert.der or pub.pem have
// fixed names in dir, so a second call within a test overwrites what the first one wrote.
class SignedDataBuild : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps googletest from running the test body, so a PKI that could
    // not be made shows as its own error text and not as a series of odd signature failures.
    void SetUp() override {
        ASSERT_TRUE(Pki::get().error().empty()) << Pki::get().error();
        content = qxtest::testBytes(1024, 5);
        data = bsOf(content);
        // data.bin is what dgst() hashes and what a detached verification reads. It keeps these
        // 1024 bytes even when a test later puts something else into content and data.
        writeFile(dir.file("data.bin"), content);
    }
    const Signer& signer(const std::string& name) { return Pki::get().signer(name); }
    // The builder with one signer; options and attributes set by `prepare`.
    template <class F>
    B514Q::ByteString build(const std::string& name, int hash, unsigned char options, F prepare) {
        // The order matters: options and attributes are in place before addSignerCert, because
        // that call already works with them and refuses, for instance, too many attributes. EXPECT
        // is used throughout since ASSERT needs a function returning void; after a failure the
        // message shows and der is returned as it stands.
        PSignedData sd;
        sd.addOption(options);
        EXPECT_EQ(sd.setTobeSignedData(data, nullptr), 0);
        prepare(sd);
        B514Q::ByteString cert = signer(name).cert, key = signer(name).pkcs8, der;
        EXPECT_EQ(sd.addSignerCert(cert, key, hash), 0) << str(sd.getErrorInfo());
        EXPECT_EQ(sd.makeSignedData(&der), 0) << str(sd.getErrorInfo());
        return der;
    }
    // openssl reads a ContentInfo: a bare SignedData is wrapped first.
    std::string opensslVerify(const B514Q::ByteString& der, bool detached) {
        // Takes both output forms of the builder, so a caller need not say whether
        // OPT_CONTENT_INFO was set. The result is empty on success and the text captured from
        // openssl otherwise, which lets EXPECT_EQ against "" print the reason.
        std::vector<uint8_t> msg = bytes(der);
        const std::vector<uint8_t> oid = qxtest::hexv("06092a864886f70d010702");
        // In a ContentInfo the type identifier comes straight after the outer header: at 2 behind
        // a two-octet header, at 4 behind 30 82 and two length octets. A bare SignedData starts
        // with its version instead, so the identifier is not found there.
        if (findBytes(msg, oid) != 2 && findBytes(msg, oid) != 4) {
            // Wrapping goes from the inside out, as each header needs the finished length of what
            // it encloses. For a message of 1600 octets the [0] header is A0 82 06 40, the body is
            // 11 + 4 + 1600 = 1615 octets, and the outer header is 30 82 06 4F.
            std::vector<uint8_t> tagged = derHeader(0xA0, msg.size());
            tagged.insert(tagged.end(), msg.begin(), msg.end());
            std::vector<uint8_t> body = oid;
            body.insert(body.end(), tagged.begin(), tagged.end());
            msg = derHeader(0x30, body.size());
            msg.insert(msg.end(), body.begin(), body.end());
        }
        writeFile(dir.file("v.der"), msg);
        std::string out;
        // The signer has to chain up to the test root given with -CAfile. For a detached message
        // the content comes from data.bin, so this only fits messages signed over the fixture's
        // original content.
        const int rc = openssl("cms -verify -inform DER -binary -CAfile " + Pki::get().rootPem() + " -in " +
                                   dir.file("v.der") + (detached ? " -content " + dir.file("data.bin") : "") +
                                   " -out " + dir.file("v.out"),
                               &out);
        return rc == 0 ? "" : out;
    }
    // Gives the raw digest octets, not hex. The output file is reused, but its bytes are read into
    // the returned vector before the next call, so several digests can be held side by side.
    std::vector<uint8_t> dgst(const std::string& md, const std::string& file) {
        std::string out;
        EXPECT_EQ(openssl("dgst -" + md + " -binary -out " + dir.file("dgst.bin") + " " + file, &out), 0) << out;
        return readFile(dir.file("dgst.bin"));
    }
    qxtest::TempDir dir;
    // content and data hold the same bytes in two types; a test that replaces one has to replace
    // the other, since the build signs data and the comparisons use content.
    std::vector<uint8_t> content;
    B514Q::ByteString data;
};

TEST_F(SignedDataBuild, SignedAttributesAsOpensslReadsThem) {
    // A fixed time, 2023-11-14 22:13:20 UTC, so the value read back at the end is known in
    // advance.
    const time_t t = 1700000000;
    B514Q::ByteString der = build("rsa2048", 1012, 0, [&](PSignedData& sd) {
        sd.setSignedTime(&t);
        sd.setSigningCertificate();
    });
    EXPECT_EQ(opensslVerify(der, false), "");
    const std::vector<uint8_t> raw = bytes(der);
    writeFile(dir.file("sd.der"), raw);
    const std::vector<ParsedElem> all = qxtest::asn1parse(dir.file("sd.der"));
    ASSERT_FALSE(all.empty());
    // SignedData (0) > signerInfos SET (1) > SignerInfo (2) > [0] signedAttrs (3).
    long attrsIndex = -1;
    // The depths hold for the bare SignedData only; a ContentInfo around it would move everything
    // two levels down. The [0] around the content is at depth 2 and the one around the
    // certificates at depth 1, so neither is taken for the signed attributes.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].depth == 3 && all[i].type == "cont [ 0 ]") attrsIndex = static_cast<long>(i);
    ASSERT_GE(attrsIndex, 0);
    const ParsedElem& attrsElem = all[static_cast<size_t>(attrsIndex)];
    std::vector<uint8_t> attrs = attrsElem.tlv(raw);
    std::vector<ParsedElem> inAttrs;
    // Keeps the elements that start behind the header of [0] and before its end, which leaves out
    // the [0] itself and the signature algorithm and signature that follow it.
    for (const ParsedElem& e : all)
        if (e.offset > attrsElem.offset && e.offset < attrsElem.offset + attrsElem.headerLen + attrsElem.length)
            inAttrs.push_back(e);
    const std::vector<ParsedElem> attributes = atDepth(inAttrs, 4);
    // Two attributes were asked for, the signing time and the signing certificate; contentType and
    // messageDigest come along with them.
    ASSERT_EQ(attributes.size(), 4u);
    // DER order of a SET OF: each encoding not above the next one.
    for (size_t i = 1; i < attributes.size(); ++i)
        EXPECT_LE(attributes[i - 1].tlv(raw), attributes[i].tlv(raw)) << i;
    std::vector<std::string> types;
    for (const ParsedElem& e : atDepth(inAttrs, 5))
        if (e.type == "OBJECT") types.push_back(e.value);
    // Every attribute starts with 30, so here the length octet decides the order: contentType is
    // 30 18, signingTime 30 1c and messageDigest 30 2f. The signing certificate attribute is
    // longer still and comes last.
    EXPECT_EQ(types, (std::vector<std::string>{"contentType", "signingTime", "messageDigest",
                                               "id-smime-aa-signingCertificate"}));
    // messageDigest: the SHA-256 of the content.
    std::vector<uint8_t> md, certHash;
    // The listing is flat and in file order: the OBJECT at i is followed by the SET of values at i
    // + 1 and by the OCTET STRING with the digest at i + 2.
    for (size_t i = 0; i < inAttrs.size(); ++i)
        if (inAttrs[i].type == "OBJECT" && inAttrs[i].value == "messageDigest") md = inAttrs[i + 2].content(raw);
    EXPECT_EQ(md, dgst("sha256", dir.file("data.bin")));
    // certHash: the SHA-1 of the certificate.
    for (const ParsedElem& e : inAttrs)
        if (isOctets(e) && e.length == 20) certHash = e.content(raw);
    writeFile(dir.file("cert.der"), bytes(signer("rsa2048").cert));
    EXPECT_EQ(certHash, dgst("sha1", dir.file("cert.der")));
    // The signature over the attributes re-tagged as a SET.
    attrs[0] = 0x31;
    writeFile(dir.file("attrs.der"), attrs);
    std::vector<uint8_t> sig;
    // The content's OCTET STRING is at depth 3 as well. The signerInfos are written after the
    // content, so overwriting sig on each hit leaves the signature.
    for (const ParsedElem& e : all)
        if (e.depth == 3 && isOctets(e)) sig = e.content(raw);
    writeFile(dir.file("sig.bin"), sig);
    std::string out;
    ASSERT_EQ(openssl("x509 -in " + signer("rsa2048").certPem + " -pubkey -noout -out " + dir.file("pub.pem"), &out),
              0);
    EXPECT_EQ(openssl("dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " + dir.file("sig.bin") + " " +
                          dir.file("attrs.der"),
                      &out),
              0)
        << out;
    // The parser checks the ESS certHash and reads the signing time back.
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    // The start value is not a time the test expects, so a getter that returned 0 without writing
    // would still be noticed.
    long when = -1;
    ASSERT_EQ(p.getSigningTime(0, &when), 0);
    EXPECT_EQ(when, 1700000000L);
}

TEST_F(SignedDataBuild, ContentInfoHoldsTheBareSignedData) {
    const time_t t = 1700000000;
    // Both builds need the same signing time. The RSA signatures of this form have no random part,
    // so equal attributes give equal signatures and the two SignedData can be compared octet by
    // octet.
    auto prepare = [&](PSignedData& sd) { sd.setSignedTime(&t); };
    B514Q::ByteString bare = build("rsa1024", 1011, 0, prepare);
    B514Q::ByteString wrapped = build("rsa1024", 1011, PSignedData::OPT_CONTENT_INFO, prepare);
    writeFile(dir.file("ci.der"), bytes(wrapped));
    const auto all = qxtest::asn1parse(dir.file("ci.der"));
    // ContentInfo is at depth 0, its type and the [0] at depth 1, and the SignedData is the only
    // element at depth 2.
    const auto inner = atDepth(all, 2);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].tlv(bytes(wrapped)), bytes(bare));
    EXPECT_EQ(atDepth(all, 1)[0].value, "pkcs7-signedData");
}

// The content is put into the written message after the records have made
// the rest: for lengths of every width of the length octets, openssl reads
// the message and writes the very same octets back, and the bare SignedData
// is the one inside the ContentInfo.
TEST_F(SignedDataBuild, ContentOfEveryLengthWidthAsOpensslWritesIt) {
    const time_t t = 1700000000;
    auto prepare = [&](PSignedData& sd) { sd.setSignedTime(&t); };
    // The content's OCTET STRING header takes each width once: 04 00 for 0, 04 81 80 for 128, 04
    // 82 01 2c for 300 and 04 83 01 11 70 for 70000. The lengths of the enclosing elements have to
    // grow along with it.
    for (size_t size : {size_t(0), size_t(128), size_t(300), size_t(70000)}) {
        for (unsigned char form : {static_cast<unsigned char>(0), static_cast<unsigned char>(PSignedData::OPT_PKCS7)}) {
            // Names the size and the form in any failure inside the loops, which would otherwise
            // look alike for all eight rounds.
            SCOPED_TRACE(std::to_string(size) + (form ? " pkcs7" : " cms"));
            // content and data change together here, while data.bin keeps the old bytes; the
            // checks below therefore compare against content and not against the file.
            content = qxtest::testBytes(size, static_cast<uint32_t>(size));
            data = bsOf(content);
            B514Q::ByteString bare = build("rsa1024", 1011, form, prepare);
            B514Q::ByteString wrapped =
                build("rsa1024", 1011, static_cast<unsigned char>(form | PSignedData::OPT_CONTENT_INFO), prepare);
            writeFile(dir.file("ci.der"), bytes(wrapped));
            std::string out;
            // With -cmsout openssl decodes the message and encodes it anew without checking the
            // signature. A length written in more octets than needed, or one that does not match
            // its contents, would fail here or come back different.
            ASSERT_EQ(openssl("cms -cmsout -inform DER -outform DER -in " + dir.file("ci.der") + " -out " +
                                  dir.file("again.der"),
                              &out),
                      0)
                << out;
            EXPECT_EQ(readFile(dir.file("again.der")), bytes(wrapped));
            const auto all = qxtest::asn1parse(dir.file("ci.der"));
            const auto inner = atDepth(all, 2);
            ASSERT_EQ(inner.size(), 1u);
            EXPECT_EQ(inner[0].tlv(bytes(wrapped)), bytes(bare));
            // An empty content is covered by the re-encoding and the comparison of the two forms;
            // the signature check runs for the other sizes. -noverify skips only the signer's
            // certificate chain, the signature and digest are still checked.
            if (size > 0) {
                EXPECT_EQ(openssl("cms -verify -inform DER -binary -noverify -in " + dir.file("ci.der") + " -out " +
                                      dir.file("v.out"),
                                  &out),
                          0)
                    << out;
                EXPECT_EQ(readFile(dir.file("v.out")), content);
            }
        }
    }
}

// One moment and the tag its encoding must carry: 0x17 is UTCTime, 0x18 is GeneralizedTime. The
// name is the same moment in UTC and serves only to label failures.
struct TimeCase {
    const char* name;
    long long t;
    uint8_t tag;
};

TEST_F(SignedDataBuild, SigningTimeFrom2050IsGeneralizedTime) {
    // UTCTime has a two-digit year that CMS reads as 1950 to 2049, so the form must change between
    // the first two cases, which are one second apart. The third lies after February 2100, which
    // has 28 days, and would be a day off if 2100 were counted as a leap year.
    const TimeCase cases[] = {
        {"2049-12-31T23:59:59", 2524607999LL, 0x17},
        {"2050-01-01T00:00:00", 2524608000LL, 0x18},
        {"2100-03-01T12:00:00", 4107585600LL, 0x18},
    };
    for (const TimeCase& c : cases) {
        const time_t t = static_cast<time_t>(c.t);
        B514Q::ByteString der = build("rsa1024", 1012, 0, [&](PSignedData& sd) { sd.setSignedTime(&t); });
        PSignedDataProcess p;
        ASSERT_EQ(p.parseSignedData(der, true), 0) << c.name << str(p.getErrorInfo());
        B514Q::ByteString type, value;
        bool seen = false;
        // The three attributes are contentType, signingTime and messageDigest. The loop searches
        // by type and does not rely on a position, and seen makes sure that the tag check was
        // really reached.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(p.getSignerInfo_SignedAttribute(0, i, &type, &value), 0);
            if (str(type) == "1 2 840 113549 1 9 5") {
                seen = true;
                // The value is handed out with its own header but without the SET around it, so
                // its first octet is the tag of the time.
                EXPECT_EQ(value.getBuffer()[0], c.tag) << c.name;
            }
        }
        EXPECT_TRUE(seen);
        long when = 0;
        ASSERT_EQ(p.getSigningTime(0, &when), 0);
        EXPECT_EQ(static_cast<long long>(when), c.t) << c.name;
        EXPECT_EQ(opensslVerify(der, false), "") << c.name;
    }
}

TEST_F(SignedDataBuild, SubjectKeyIdentifierSignerIsExplicitAndPinned) {
    // Method 2 names the signer by key identifier in place of issuer and serial number. It has to
    // be chosen before the signer is added, which build() does by running this lambda first.
    B514Q::ByteString der = build("rsa2048", 1012, 0, [](PSignedData& sd) { EXPECT_EQ(sd.setSignerIdentifierMethod(2), 0); });
    // The key identifier: SHA-1 of the subjectPublicKey bits, as openssl sees them.
    std::string out;
    writeFile(dir.file("cert.der"), bytes(signer("rsa2048").cert));
    ASSERT_EQ(openssl("x509 -inform DER -in " + dir.file("cert.der") + " -pubkey -noout -out " + dir.file("pub.pem"),
                      &out),
              0);
    ASSERT_EQ(openssl("pkey -pubin -in " + dir.file("pub.pem") + " -outform DER -out " + dir.file("spki.der"), &out),
              0);
    const std::vector<uint8_t> spki = readFile(dir.file("spki.der"));
    std::vector<uint8_t> bits;
    for (const ParsedElem& e : qxtest::asn1parse(dir.file("spki.der")))
        if (e.type == "BIT STRING") bits = e.content(spki);
    // The contents of a BIT STRING begin with an octet that counts the unused bits. It is not part
    // of the key, so the digest is taken from the second octet on.
    ASSERT_GT(bits.size(), 1u);
    writeFile(dir.file("bits.bin"), std::vector<uint8_t>(bits.begin() + 1, bits.end()));
    const std::vector<uint8_t> keyId = dgst("sha1", dir.file("bits.bin"));
    // The identifier keeps its own OCTET STRING header inside the [0]: 04 14 announces the 20
    // octets of the SHA-1, and A0 16 the 22 octets these make with the inner header.
    std::vector<uint8_t> pinned = {0xA0, 0x16, 0x04, 0x14};
    pinned.insert(pinned.end(), keyId.begin(), keyId.end());
    EXPECT_GE(findBytes(bytes(der), pinned), 0) << hexOf(der);

    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    // CMS gives a SignerInfo version 3 when it names its signer by key identifier, and a
    // SignedData that holds such a SignerInfo is version 3 too.
    EXPECT_EQ(p.getSignedDataVersion(), 3);
    int version = 0;
    ASSERT_EQ(p.getSignerInfo_Version(0, &version), 0);
    EXPECT_EQ(version, 3);
    B514Q::ByteString id, cert;
    ASSERT_EQ(p.getSignerInfo_SID_SubjectKeyID(0, &id), 0);
    EXPECT_EQ(bytes(id), keyId);
    // The identifier read from the SignerInfo must lead back to the signer's certificate among
    // those in the message.
    ASSERT_EQ(p.getCertsBySubjectkey(id, &cert), 0);
    EXPECT_EQ(bytes(cert), bytes(signer("rsa2048").cert));
    B514Q::ByteString issuer, serial;
    // Asking for the form of name the signer does not have is answered with an error code, not
    // with empty values and 0.
    EXPECT_EQ(p.getSignerInfo_SID_IssAndSerialNum(0, &issuer, &serial), 3);
}

TEST_F(SignedDataBuild, KeyIdentifierOfAnotherKindDoesNotMatchTheExtension) {
    // The certificate's extension holds another identifier: the parser goes by
    // the extension, so the SHA-1 form the builder writes finds no signer.
    B514Q::ByteString der =
        build("rsa2048ski", 1012, 0, [](PSignedData& sd) { EXPECT_EQ(sd.setSignerIdentifierMethod(2), 0); });
    PSignedDataProcess p;
    EXPECT_EQ(p.parseSignedData(der, true), 0x1011);
}

TEST_F(SignedDataBuild, ContentTypeOtherThanDataByExactText) {
    // "1 2 840 113549 1 7 10" shares its first 20 characters with id-data.
    B514Q::ByteString der;
    // A comparison that stopped after those 20 characters would treat this content as id-data and
    // give version 1 without signed attributes; the checks below tell the two apart.
    PSignedData sd;
    ASSERT_EQ(sd.setTobeSignedData(data, "1 2 840 113549 1 7 10"), 0);
    B514Q::ByteString cert = signer("rsa1024").cert, key = signer("rsa1024").pkcs8;
    ASSERT_EQ(sd.addSignerCert(cert, key, 1012), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&der), 0);
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    // Version 3 comes from the content type alone: the signer is named by issuer and serial number
    // here, and with id-data the SignedData would be version 1.
    EXPECT_EQ(p.getSignedDataVersion(), 3);
    B514Q::ByteString type;
    p.getEContentType(&type);
    EXPECT_EQ(str(type), "1 2 840 113549 1 7 10");
    int count = 0;
    ASSERT_EQ(p.getSignerInfo_SignedAttributeCnt(0, &count), 0);
    EXPECT_EQ(count, 2);  // contentType and messageDigest, turned on by the type
}

TEST_F(SignedDataBuild, EachSignerCarriesItsOwnAttributes) {
    PSignedData sd;
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    const time_t t = 1700000000;
    // The time and the caller's attribute are set once, before the loop, and have to reach both
    // signers. Each then has four: contentType, messageDigest, signingTime and this one.
    sd.setSignedTime(&t);
    B514Q::ByteString value("caller value");
    ASSERT_EQ(sd.addSignedAttribute("1 2 410 200004 10 1 1 99", value, 2), 0);
    for (const char* name : {"rsa1024", "rsa2048"}) {
        B514Q::ByteString cert = signer(name).cert, key = signer(name).pkcs8;
        ASSERT_EQ(sd.addSignerCert(cert, key, 1012), 0) << str(sd.getErrorInfo());
    }
    B514Q::ByteString der;
    ASSERT_EQ(sd.makeSignedData(&der), 0);
    EXPECT_EQ(opensslVerify(der, false), "");
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    ASSERT_EQ(p.getSignerInfoCnt(), 2);
    for (int i = 0; i < 2; ++i) {
        int count = 0;
        ASSERT_EQ(p.getSignerInfo_SignedAttributeCnt(i, &count), 0);
        EXPECT_EQ(count, 4) << i;
    }
    // Both signers use the same hash, so the set of digest algorithms must hold it once and not
    // once per signer.
    EXPECT_EQ(p.getDigestAlgorithmCnt(), 1);
    B514Q::ByteString oid;
    ASSERT_EQ(p.getDigestAlgorithm(0, &oid), 0);
    EXPECT_EQ(str(oid), "2 16 840 1 101 3 4 2 1");
}

TEST_F(SignedDataBuild, NinthAttributeIsRefused) {
    PSignedData sd;
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    sd.setSignedTime(nullptr);
    // contentType, messageDigest and signingTime count too: 3 + 6 = 9. Each addSignedAttribute
    // still succeeds, as the total is checked only when a signer is added.
    for (int i = 0; i < 6; ++i) {
        B514Q::ByteString v("x");
        ASSERT_EQ(sd.addSignedAttribute(("1 2 3 " + std::to_string(i)).c_str(), v, 2), 0);
    }
    B514Q::ByteString cert = signer("rsa1024").cert, key = signer("rsa1024").pkcs8;
    EXPECT_EQ(sd.addSignerCert(cert, key, 1012), 3);
    EXPECT_NE(str(sd.getErrorInfo()).find("The supported attribute maximum count is 8."), std::string::npos)
        << str(sd.getErrorInfo());
}

TEST_F(SignedDataBuild, RefusedInputs) {
    PSignedData sd;
    // The same builder goes through several refusals, so each error text is read right after the
    // call it belongs to. The codes count per method: the same number means something else for
    // another call.
    EXPECT_EQ(sd.setSignerIdentifierMethod(3), 1);
    EXPECT_NE(str(sd.getErrorInfo()).find("mode(3) is unknown signer identifier method."), std::string::npos);
    B514Q::ByteString empty, v("v");
    EXPECT_EQ(sd.addSignedAttribute("1 2 3", empty, 2), 1);
    EXPECT_EQ(sd.addSignedAttribute("1 2 3", v, 9), 2);
    EXPECT_NE(str(sd.getErrorInfo()).find("ntype(9) is not supported."), std::string::npos);
    B514Q::ByteString cert = signer("rsa1024").cert, key = signer("rsa1024").pkcs8;
    EXPECT_EQ(sd.addSignerCert(cert, key, 1013), 1);
    // The same octets are refused in all three roles, as signer certificate, as plain certificate
    // and as CRL, though with different codes.
    B514Q::ByteString garbage = qxproc::bsHex("3003020101");
    EXPECT_EQ(sd.addSignerCert(garbage, key, 1012), 3);
    EXPECT_EQ(sd.addCert(garbage, false), 2);
    EXPECT_EQ(sd.addCRL(garbage), 2);
    // PKCS #7 form with a non-data content that is not one DER value.
    PSignedData p7;
    p7.addOption(PSignedData::OPT_PKCS7);
    B514Q::ByteString notDer("plain text");
    // Setting the content succeeds whatever its bytes are. Its form is examined when the signer is
    // added, since the digest in the PKCS #7 form needs the header to be taken off.
    ASSERT_EQ(p7.setTobeSignedData(notDer, "1 2 840 113549 1 7 5"), 0);
    EXPECT_EQ(p7.addSignerCert(cert, key, 1012), 3);
    EXPECT_NE(str(p7.getErrorInfo()).find("The content is not asn.1 format."), std::string::npos);
    // One DER value followed by more bytes is not one DER value either.
    PSignedData trailing;
    trailing.addOption(PSignedData::OPT_PKCS7);
    // The header 30 0a announces ten octets but eleven follow, so one is left over behind the
    // value.
    B514Q::ByteString twoValues = qxproc::bsHex("300a0c0868656c6c6f20373031");
    ASSERT_EQ(trailing.setTobeSignedData(twoValues, "1 2 840 113549 1 7 5"), 0);
    EXPECT_EQ(trailing.addSignerCert(cert, key, 1012), 3);
    EXPECT_NE(str(trailing.getErrorInfo()).find("The content is not asn.1 format."), std::string::npos);
}

TEST_F(SignedDataBuild, SignedHashIsVerifiedWithTheContent) {
    const std::vector<uint8_t> hash = dgst("sha256", dir.file("data.bin"));
    B514Q::ByteString h = bsOf(hash), der;
    PSignedData sd;
    // The builder is given only the digest and the number of its hash, so the message it writes
    // holds no content. That is why openssl is called in its detached form and both parsers below
    // are given something to compare with.
    ASSERT_EQ(sd.setTobeSignedData_Hash(h, 1012, kOidData), 0);
    B514Q::ByteString cert = signer("rsa2048").cert, key = signer("rsa2048").pkcs8;
    ASSERT_EQ(sd.addSignerCert(cert, key, 1012), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&der), 0);
    EXPECT_EQ(opensslVerify(der, true), "");
    PSignedDataProcess p;
    // The parser accepts either the digest or the whole content for a detached message. Both have
    // to be set before parseSignedData, which does the comparison.
    p.setContent_Hash(h);
    EXPECT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    PSignedDataProcess q;
    q.setContent(data);
    EXPECT_EQ(q.parseSignedData(der, true), 0) << str(q.getErrorInfo());
}

TEST_F(SignedDataBuild, TwoStepSigningChecksTheOutsideSignature) {
    for (bool right : {true, false}) {
        // The attributes prepared by getTBSData stay in the builder until composeSignedData joins
        // them with the signature, so each round needs its own builder and the two calls must go
        // to the same one.
        PSignedData sd;
        ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
        const time_t t = 1700000000;
        sd.setSignedTime(&t);
        B514Q::ByteString cert = signer("rsa2048").cert, tbs;
        ASSERT_EQ(sd.getTBSData(cert, &tbs, 1012), 0) << str(sd.getErrorInfo());
        ASSERT_GT(tbs.getLength(), 0);
        // The octets handed out already carry the SET tag and not the A0 of the message, so an
        // outside signer can hash and sign them as they are.
        EXPECT_EQ(tbs.getBuffer()[0], 0x31);
        writeFile(dir.file("tbs.der"), bytes(tbs));
        std::string out;
        const std::string key = right ? signer("rsa2048").keyPem : signer("other2048").keyPem;
        ASSERT_EQ(openssl("dgst -sha256 -sign " + key + " -out " + dir.file("s.bin") + " " + dir.file("tbs.der"), &out),
                  0)
            << out;
        // A known text in der shows that a refused signature leaves the caller's output unchanged.
        B514Q::ByteString sig = bsOf(readFile(dir.file("s.bin"))), der("untouched");
        if (right) {
            ASSERT_EQ(sd.composeSignedData(sig, &der), 0) << str(sd.getErrorInfo());
            EXPECT_EQ(opensslVerify(der, false), "");
        } else {
            // Signed with another signer's key, the signature does not fit the certificate given
            // to getTBSData, and it is refused before a message is written.
            EXPECT_EQ(sd.composeSignedData(sig, &der), 10);
            EXPECT_EQ(str(der), "untouched");
        }
    }
    // Without a getTBSData call first there is nothing to join the signature with.
    PSignedData fresh;
    B514Q::ByteString sig("x"), der;
    EXPECT_EQ(fresh.composeSignedData(sig, &der), 3);
}

TEST_F(SignedDataBuild, CertificateOnlyAndEmptyBuilders) {
    PSignedData sd;
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    B514Q::ByteString root = Pki::get().rootDer(), der;
    // A certificate without a signer: the message is still complete, with empty sets for digest
    // algorithms and signerInfos, and is parsed without verification.
    ASSERT_EQ(sd.addCert(root, false), 0);
    ASSERT_EQ(sd.makeSignedData(&der), 0);
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, false), 0) << str(p.getErrorInfo());
    EXPECT_EQ(p.getSignedDataVersion(), 1);
    EXPECT_EQ(p.getDigestAlgorithmCnt(), 0);
    EXPECT_EQ(p.getSignerInfoCnt(), 0);
    B514Q::ByteString c;
    ASSERT_EQ(p.getCert(0, &c), 0);
    EXPECT_EQ(bytes(c), bytes(root));

    // Nothing at all: the OPTIONAL certificates field is left out.
    PSignedData empty;
    B514Q::ByteString none;
    ASSERT_EQ(empty.makeSignedData(&none), 0) << str(empty.getErrorInfo());
    writeFile(dir.file("e.der"), bytes(none));
    // Depth 1 is where the certificates would stand. The [0] of a content is one level deeper and
    // would not be mistaken for them.
    for (const ParsedElem& e : atDepth(qxtest::asn1parse(dir.file("e.der")), 1)) EXPECT_NE(e.type, "cont [ 0 ]");
    PSignedDataProcess q;
    EXPECT_EQ(q.parseSignedData(none, false), 0x1011);
}

TEST_F(SignedDataBuild, SignerWithItsPathAsOneCertificatePair) {
    // Certificates ::= SEQUENCE { userCertificate, certificationPath SEQUENCE OF Certificate }
    const std::vector<uint8_t> user = bytes(signer("rsa2048").cert), root = bytes(Pki::get().rootDer());
    // The path is a SEQUENCE holding just the root. The pair is a second SEQUENCE around the
    // signer's certificate and that path, each header made from the finished length of its
    // contents.
    std::vector<uint8_t> path = derHeader(0x30, root.size());
    path.insert(path.end(), root.begin(), root.end());
    std::vector<uint8_t> body = user;
    body.insert(body.end(), path.begin(), path.end());
    std::vector<uint8_t> pair = derHeader(0x30, body.size());
    pair.insert(pair.end(), body.begin(), body.end());
    B514Q::ByteString certs = bsOf(pair), key = signer("rsa2048").pkcs8, der;
    PSignedData sd;
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    sd.setSignedTime(nullptr);
    ASSERT_EQ(sd.addSignerCerts(certs, key, 1012), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&der), 0);
    // The pair is written as the [1] alternative.
    std::vector<uint8_t> tagged = pair;
    // The implicit [1] replaces the SEQUENCE tag, so the rest of the pair must appear in the
    // message octet for octet.
    tagged[0] = 0xA1;
    EXPECT_GE(findBytes(bytes(der), tagged), 0);
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    // The signer and the first certificate are each the single user certificate, so the parser
    // must open the pair and not return it whole.
    EXPECT_EQ(bytes(p.getSignerCert(0)), user);
    B514Q::ByteString first, caPubs;
    ASSERT_EQ(p.getCert(0, &first), 0);
    EXPECT_EQ(bytes(first), user);
    ASSERT_EQ(p.getCaPubs(&caPubs), 0) << str(p.getErrorInfo());
    // The CA certificates come back as a SEQUENCE with the root alone, the same octets as the path
    // that went in.
    std::vector<uint8_t> expected = derHeader(0x30, root.size());
    expected.insert(expected.end(), root.begin(), root.end());
    EXPECT_EQ(bytes(caPubs), expected);
}

TEST_F(SignedDataBuild, Pkcs7FormWithOtherContent) {
    // A content type other than id-data: in the PKCS #7 form the content is
    // written as it is and the digest covers its contents octets only.
    B514Q::ByteString inner = qxproc::bsHex("300a0c0868656c6c6f203730"), der;
    {
        PSignedData sd;
        sd.addOption(PSignedData::OPT_PKCS7 | PSignedData::OPT_CONTENT_INFO);
        ASSERT_EQ(sd.setTobeSignedData(inner, "1 2 840 113549 1 7 5"), 0);
        B514Q::ByteString cert = signer("rsa2048").cert, key = signer("rsa2048").pkcs8;
        ASSERT_EQ(sd.addSignerCert(cert, key, 1012), 0) << str(sd.getErrorInfo());
        ASSERT_EQ(sd.makeSignedData(&der), 0) << str(sd.getErrorInfo());
    }
    EXPECT_GE(findBytes(bytes(der), bytes(inner)), 0);
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    // The PKCS #7 form stays at version 1 here, whereas the CMS form moves to version 3 for a
    // content type other than id-data.
    EXPECT_EQ(p.getSignedDataVersion(), 1);
    B514Q::ByteString back;
    p.getTobeSignedData(&back);
    EXPECT_EQ(bytes(back), bytes(inner));
    // The messageDigest is the SHA-256 of the contents octets (inside 30 0a).
    const std::vector<uint8_t> innerBytes = bytes(inner);
    writeFile(dir.file("inner.bin"), std::vector<uint8_t>(innerBytes.begin() + 2, innerBytes.end()));
    B514Q::ByteString type, value;
    bool seen = false;
    // No signing time was set, so there are just contentType and messageDigest, and the digest is
    // found by type and not by position.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p.getSignerInfo_SignedAttribute(0, i, &type, &value), 0);
        if (str(type) != "1 2 840 113549 1 9 4") continue;
        seen = true;
        const std::vector<uint8_t> octets = bytes(value);
        // The value still has its OCTET STRING header 04 20; the 32 digest octets start at the
        // third octet.
        EXPECT_EQ(std::vector<uint8_t>(octets.begin() + 2, octets.end()), dgst("sha256", dir.file("inner.bin")));
    }
    EXPECT_TRUE(seen);

    // The same form naming its signer by key identifier writes a version 3
    // SignerInfo, which the PKCS #7 form does not read.
    PSignedData sd;
    sd.addOption(PSignedData::OPT_PKCS7);
    ASSERT_EQ(sd.setTobeSignedData(inner, "1 2 840 113549 1 7 5"), 0);
    ASSERT_EQ(sd.setSignerIdentifierMethod(2), 0);
    B514Q::ByteString cert = signer("rsa2048").cert, key = signer("rsa2048").pkcs8, v3;
    ASSERT_EQ(sd.addSignerCert(cert, key, 1012), 0);
    // Building succeeds; it is only the parser that turns the message down, with its own code and
    // text.
    ASSERT_EQ(sd.makeSignedData(&v3), 0);
    PSignedDataProcess q;
    EXPECT_EQ(q.parseSignedData(v3, true), 6);
    EXPECT_NE(str(q.getErrorInfo()).find("Only v1 signerInfo supported."), std::string::npos);
}

TEST_F(SignedDataBuild, ChangedCertHashIsInvalid) {
    // Ours (ESSCertID, SHA-1) and openssl's CAdES form (ESSCertIDv2 naming SHA-512).
    const time_t t = 1700000000;
    B514Q::ByteString ours = build("rsa2048", 1012, 0, [&](PSignedData& sd) {
        sd.setSignedTime(&t);
        sd.setSigningCertificate();
    });
    std::string out;
    ASSERT_EQ(openssl("cms -sign -binary -outform DER -nodetach -cades -md sha512 -in " + dir.file("data.bin") +
                          " -signer " + signer("rsa2048").certPem + " -inkey " + signer("rsa2048").keyPem + " -out " +
                          dir.file("cades.der"),
                      &out),
              0)
        << out;
    B514Q::ByteString cades = bsOf(readFile(dir.file("cades.der")));
    writeFile(dir.file("cert.der"), bytes(signer("rsa2048").cert));
    const struct {
        const char* name;
        B514Q::ByteString msg;
        std::vector<uint8_t> hash;
    } cases[] = {{"ess_v1_sha1", ours, dgst("sha1", dir.file("cert.der"))},
                 {"ess_v2_sha512", cades, dgst("sha512", dir.file("cert.der"))}};
    for (const auto& c : cases) {
        // The unchanged message must pass first, otherwise the refusal further down could have a
        // cause other than the altered hash.
        PSignedDataProcess ok;
        EXPECT_EQ(ok.parseSignedData(const_cast<B514Q::ByteString&>(c.msg), true), 0) << c.name;
        std::vector<uint8_t> m = bytes(c.msg);
        const long at = findBytes(m, c.hash);
        ASSERT_GE(at, 0) << c.name;
        // Flips one bit in the fifth octet of the hash, so the structure and all lengths stay
        // valid. The hash lies inside the signed attributes, so their signature no longer fits
        // either; the code and text checked below require that the certificate hash is what gets
        // reported.
        m[static_cast<size_t>(at) + 4] ^= 0x01;
        B514Q::ByteString changed = bsOf(m);
        PSignedDataProcess p;
        EXPECT_EQ(p.parseSignedData(changed, true), 24) << c.name << str(p.getErrorInfo());
        EXPECT_NE(str(p.getErrorInfo()).find("Invalid CertHash value."), std::string::npos) << c.name;
    }
}

TEST_F(SignedDataBuild, LogHoldsNoContentByte) {
    // A recognisable content: neither its bytes nor their hex may reach the log.
    std::string marker = "CONTENT-MARKER-0123456789-must-not-be-logged";
    B514Q::ByteString secret = qxtest::bsText(marker);
    const std::string log = dir.file("qx.log");
    // Logging is on only for this part and is switched off before the file is read, so that later
    // tests do not write into it. The builder and the parser both end within the inner scope,
    // while the log is still open.
    ULog::setPath(log.c_str(), "INFO");
    B514Q::ByteString der;
    {
        PSignedData sd;
        ASSERT_EQ(sd.setTobeSignedData(secret, nullptr), 0);
        sd.setSignedTime(nullptr);
        B514Q::ByteString cert = signer("rsa1024").cert, key = signer("rsa1024").pkcs8;
        ASSERT_EQ(sd.addSignerCert(cert, key, 1012), 0);
        ASSERT_EQ(sd.makeSignedData(&der), 0);
        PSignedDataProcess p;
        ASSERT_EQ(p.parseSignedData(der, true), 0);
    }
    ULog::setPath(nullptr, "OFF");
    const std::vector<uint8_t> text = readFile(log);
    // An empty log would pass every search below without proving anything.
    ASSERT_FALSE(text.empty());
    const std::string logged(text.begin(), text.end());
    EXPECT_EQ(logged.find("CONTENT-MARKER"), std::string::npos);
    const std::string hex = hexOf(qxtest::bsText("CONTENT-MARKER"));
    std::string upper = hex;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // A dump may put spaces, colons or line breaks between octets. Keeping only hex digits joins
    // them again: "43 4F" becomes "434F", the first two letters of the marker. Lower and upper
    // case are searched separately.
    auto squeeze = [](std::string s) {
        std::string o;
        for (char ch : s)
            if (isxdigit(static_cast<unsigned char>(ch))) o += ch;
        return o;
    };
    const std::string flat = squeeze(logged);
    EXPECT_EQ(flat.find(hex), std::string::npos);
    EXPECT_EQ(flat.find(upper), std::string::npos);
}

// Needs no keys or files, so it runs without the fixture. Before a parse the counting methods
// return 0 and leave the reason in the error text, while the methods that fetch an item return
// code 1.
TEST(SignedDataParse, EdgeCases) {
    PSignedDataProcess p;
    EXPECT_EQ(p.getSignerInfoCnt(), 0);
    EXPECT_NE(str(p.getErrorInfo()).find("First, Use parseSignedData()."), std::string::npos);
    EXPECT_EQ(p.getSignerCertCnt(), 0);
    EXPECT_EQ(p.getDigestAlgorithmCnt(), 0);
    EXPECT_EQ(p.getCRLCnt(), 0);
    B514Q::ByteString out;
    EXPECT_EQ(p.getSignerInfo(0, &out), 1);
    EXPECT_EQ(p.getDigestAlgorithm(0, &out), 1);
    int v = 0;
    EXPECT_EQ(p.getSignerInfo_Version(0, &v), 1);
    // This getter returns the certificate itself and not a code, so the failure can be seen only
    // through getErrorCode.
    p.getSignerCert(0);
    EXPECT_EQ(p.getErrorCode(), 1);
    // A ContentInfo of another type.
    B514Q::ByteString dataCi = qxproc::bsHex("301306092a864886f70d010701a00604046869686f");
    EXPECT_EQ(p.parseSignedData(dataCi, true), 4);
    EXPECT_NE(str(p.getErrorInfo()).find("It is not signedData."), std::string::npos);
    B514Q::ByteString garbage = qxproc::bsHex("0401ff");
    PSignedDataProcess q;
    EXPECT_EQ(q.parseSignedData(garbage, true), 1);
}

TEST_F(SignedDataBuild, ReadersAgreeWithOpensslPrint) {
    const time_t t = 1700000000;
    // Hash 1014 is the SHA-512 that openssl prints below, and the signature algorithm must follow
    // the hash. The parser separates the arcs with spaces and openssl with dots, so the two
    // spellings are checked one by one.
    B514Q::ByteString der = build("rsa2048", 1014, PSignedData::OPT_CONTENT_INFO, [&](PSignedData& sd) { sd.setSignedTime(&t); });
    writeFile(dir.file("m.der"), bytes(der));
    std::string printed;
    ASSERT_EQ(openssl("cms -cmsout -print -inform DER -in " + dir.file("m.der"), &printed), 0) << printed;
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    B514Q::ByteString issuer, serial, digestOid, signOid;
    ASSERT_EQ(p.getSignerInfo_SID_IssAndSerialNum(0, &issuer, &serial), 0);
    // The serial number comes as its contents octets without the INTEGER header: 3 * 256 + 234 =
    // 1002.
    EXPECT_EQ(hexOf(serial), "03ea");  // serial 1002
    EXPECT_NE(printed.find("serialNumber: 1002"), std::string::npos);
    ASSERT_EQ(p.getSignerInfo_DigestAlg(0, &digestOid), 0);
    EXPECT_EQ(str(digestOid), "2 16 840 1 101 3 4 2 3");
    EXPECT_NE(printed.find("algorithm: sha512 (2.16.840.1.101.3.4.2.3)"), std::string::npos);
    ASSERT_EQ(p.getSignerInfo_SignAlg(0, &signOid), 0);
    EXPECT_EQ(str(signOid), "1 2 840 113549 1 1 13");
    EXPECT_NE(printed.find("sha512WithRSAEncryption (1.2.840.113549.1.1.13)"), std::string::npos);
    EXPECT_NE(printed.find("UTCTIME:Nov 14 22:13:20 2023 GMT"), std::string::npos) << printed;
    B514Q::ByteString si;
    EXPECT_EQ(p.getIssuerAndSerialNumSignerInfo(issuer, serial, &si), 0) << str(issuer);
    B514Q::ByteString cert;
    ASSERT_EQ(p.getCertsByIssueandSerialNumber(issuer, serial, &cert), 0);
    EXPECT_EQ(bytes(cert), bytes(signer("rsa2048").cert));
    // 1003 with the right issuer: the lookups must compare the serial number as well and may not
    // settle for a matching name.
    B514Q::ByteString wrongSerial = qxproc::bsHex("03eb");
    EXPECT_EQ(p.getCertsByIssueandSerialNumber(issuer, wrongSerial, &cert), 6);
    EXPECT_EQ(p.getIssuerAndSerialNumSignerInfo(issuer, wrongSerial, &si), 6);
    int count = 0;
    ASSERT_EQ(p.getSignerInfo_UnSignedAttributeCnt(0, &count), 0);
    EXPECT_EQ(count, 0);
    B514Q::ByteString type, value;
    // With no unsigned attributes even index 0 is out of range and gives an error code.
    EXPECT_EQ(p.getSignerInfo_UnSignedAttribute(0, 0, &type, &value), 4);
    B514Q::ByteString caPubs;
    // The message was verified, but it carries the signer's certificate without a path, so there
    // is no CA set to give out; the test with the certificate pair shows the successful case.
    EXPECT_EQ(p.getCaPubs(&caPubs), 5);
    // Without verification the CA set is not known.
    PSignedDataProcess unverified;
    ASSERT_EQ(unverified.parseSignedData(der, false), 0);
    EXPECT_EQ(unverified.getCaPubs(&caPubs), 1);
    EXPECT_NE(str(unverified.getErrorInfo()).find("You must processSignerInfos."), std::string::npos);
    // Finding the signer's certificate does not depend on verification: it is there after a parse
    // with false.
    EXPECT_EQ(bytes(unverified.getSignerCert(0)), bytes(signer("rsa2048").cert));
}

}  // namespace
