// SignedAndEnvelopedData. Neither the openssl command line nor python writes
// this content type, so its parts are cut from openssl output (the recipients
// and encrypted content of an `openssl smime -encrypt` message, the digest
// algorithms, certificates and signer infos of an `openssl smime -sign`
// message, a CRL made by python cryptography) and joined; what is read must
// be those parts, and what is written must parse with `openssl pkcs7`, which
// knows the type.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RCertificateRevocationLists.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncryptedContentInfo.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "RRecipientInfos.h"
#include "RSignedAndEnvelopedData.h"
#include "RSignerInfos.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using Bytes = std::vector<uint8_t>;

using qxtest::hexOf;
using qxtest::bsOf;
using qxtest::vecOf;
// Copies the record's error chain into a string of its own, so it can be searched or streamed into
// a failure message whatever happens to the record afterwards.
std::string info(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// Writes one DER element with a definite length in its shortest form. Up to 127 octets of content
// take a single length octet. Longer content takes a count octet followed by the length, so 200
// octets give 81 C8 and 300 octets give 82 01 2C.
Bytes tlv(uint8_t id, const Bytes& content) {
    Bytes out{id};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes l;
        // Takes the low octet first and inserts it at the front, which leaves the length
        // big-endian without leading zeros. For n = 300 it inserts 2C, then puts 01 before it.
        for (size_t v = n; v; v >>= 8) l.insert(l.begin(), static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | l.size()));
        out.insert(out.end(), l.begin(), l.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
// Joins encodings end to end without adding a header. The result is the content of a SEQUENCE
// until tlv wraps it.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Swaps the identifier octet and leaves length and content alone, which is how an IMPLICIT tag
// replaces the universal one. b is a copy, so the caller's part is unchanged, and it must not be
// empty.
Bytes retag(Bytes b, uint8_t id) {
    b[0] = id;
    return b;
}

// The parts cut from openssl and python output, made once for the suite.
struct Parts {
    // Stays false when make returns early, and SetUp reads it to stop a test from running on
    // half-filled parts.
    bool ok = false;
    Bytes recipientInfos;  // SET OF RecipientInfo (two recipients)
    // The same recipients as in recipientInfos, each as a whole element with its header and in the
    // order received, so they can be compared with what RRecipientInfos::get returns.
    std::vector<Bytes> recipients;
    Bytes encryptedContentInfo;
    Bytes digestAlgorithms;
    // Keeps the A0 identifier it has in the signed message, so message can append it unchanged.
    // The setter test has to give it the SET identifier first.
    Bytes certificates;  // [0] IMPLICIT set of the signed message (two certificates)
    int certificateCount = 0;
    Bytes signerInfos;
    Bytes crl;  // one CertificateList
    // The content octets of the [0] field alone, without identifier and length, to match
    // getEncryptedContent.
    Bytes ciphertext;
};

class SignedAndEnveloped : public ::testing::Test {
protected:
    // Key generation and the openssl and python runs happen once here. The tests share the result
    // through the static pointers and read the parts without changing them.
    static void SetUpTestSuite() {
        s_dir = new qxtest::TempDir();
        s_parts = new Parts();
        make(*s_dir, *s_parts);
    }
    static void TearDownTestSuite() {
        delete s_parts;
        delete s_dir;
        s_parts = nullptr;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test works on empty parts
    // after make has failed.
    void SetUp() override { ASSERT_TRUE(s_parts->ok) << "fixtures could not be made"; }

    // Fills p step by step and returns at the first problem, after reporting it. Since ok is set
    // in the last statement, an early return leaves it false.
    static void make(qxtest::TempDir& d, Parts& p) {
        std::string out;
        auto f = [&](const char* n) { return d.file(n); };
        qxtest::writeFile(f("p.txt"), std::string("signed and enveloped\n"));
        const std::string req = "req -x509 -nodes -days 30 -newkey ";
        // Each command returns nonzero on failure, so the chain stops at the first one that fails
        // and out holds its output. The order matters: the encrypt and sign commands read the
        // certificates and keys made by the first three. Adding c1.pem with -certfile gives the
        // signed message its second certificate.
        if (qxtest::openssl(req + "rsa:2048 -keyout " + f("k1.pem") + " -out " + f("c1.pem") + " -subj /CN=recipient1", &out) ||
            qxtest::openssl(req + "rsa:2048 -keyout " + f("k3.pem") + " -out " + f("c3.pem") + " -subj /CN=recipient2", &out) ||
            qxtest::openssl(req + "ec -pkeyopt ec_paramgen_curve:P-256 -keyout " + f("k2.pem") + " -out " + f("c2.pem") +
                                " -subj /CN=signer",
                            &out) ||
            qxtest::openssl("smime -encrypt -binary -aes128 -in " + f("p.txt") + " -outform DER -out " + f("env.der") + " " +
                                f("c1.pem") + " " + f("c3.pem"),
                            &out) ||
            qxtest::openssl("smime -sign -binary -nodetach -in " + f("p.txt") + " -signer " + f("c2.pem") + " -inkey " +
                                f("k2.pem") + " -certfile " + f("c1.pem") + " -outform DER -out " + f("sig.der"),
                            &out)) {
            ADD_FAILURE() << out;
            return;
        }
        // The CRL is issued under the signer's own name and signed with its key. It revokes serial
        // 4660, which is 0x1234, the number that ReadsTheJoinedParts looks for in the text openssl
        // prints.
        std::string script =
            "import datetime\n"
            "from cryptography import x509\n"
            "from cryptography.hazmat.primitives import hashes, serialization\n"
            "key = serialization.load_pem_private_key(open('" + f("k2.pem") + "','rb').read(), None)\n"
            "cert = x509.load_pem_x509_certificate(open('" + f("c2.pem") + "','rb').read())\n"
            "now = datetime.datetime(2025, 1, 2, tzinfo=datetime.timezone.utc)\n"
            "r = x509.RevokedCertificateBuilder().serial_number(4660).revocation_date(now).build()\n"
            "crl = x509.CertificateRevocationListBuilder().issuer_name(cert.subject).last_update(now)"
            ".next_update(now + datetime.timedelta(days=7)).add_revoked_certificate(r).sign(key, hashes.SHA256())\n"
            "open('" + f("crl.der") + "','wb').write(crl.public_bytes(serialization.Encoding.DER))\n";
        // The script contains single quotes and line breaks, so it is passed through shq before it
        // becomes a shell argument. Sending stderr to stdout puts a Python traceback into out,
        // where the failure message shows it.
        if (qxtest::runCommand("python3 -c " + qxtest::shq(script) + " 2>&1", &out) != 0) {
            ADD_FAILURE() << out;
            return;
        }
        p.crl = qxtest::readFile(f("crl.der"));

        auto env = qxtest::readFile(f("env.der"));
        auto envEl = qxtest::asn1parse(f("env.der"));
        std::vector<const qxtest::ParsedElem*> d3;
        // In the listing ContentInfo has depth 0, its OID and [0] wrapper depth 1, and the
        // EnvelopedData SEQUENCE depth 2, so depth 3 holds the fields: version, recipientInfos,
        // encryptedContentInfo. d3 points into envEl, which must not change while the pointers are
        // in use.
        for (const auto& e : envEl)
            if (e.depth == 3) d3.push_back(&e);
        if (d3.size() != 3 || d3[1]->type != "SET" || d3[2]->type != "SEQUENCE") {
            ADD_FAILURE() << "unexpected enveloped data layout";
            return;
        }
        p.recipientInfos = d3[1]->tlv(env);
        p.encryptedContentInfo = d3[2]->tlv(env);
        for (const auto& e : envEl) {
            // Elements one level below the fields belong to the recipient set when they start
            // after its header and before the encryptedContentInfo. The listing has no parent
            // links, so the offsets decide.
            if (e.depth == 4 && e.offset > d3[1]->offset && e.offset < d3[2]->offset) p.recipients.push_back(e.tlv(env));
            // Inside encryptedContentInfo the [0] field is the encrypted content. The offset test
            // keeps out [0] elements at the same depth that belong to an earlier field.
            if (e.depth == 4 && e.type == "cont [ 0 ]" && e.offset > d3[2]->offset) p.ciphertext = e.content(env);
        }

        auto sig = qxtest::readFile(f("sig.der"));
        auto sigEl = qxtest::asn1parse(f("sig.der"));
        std::vector<const qxtest::ParsedElem*> s3;
        // A SignedData without CRLs has five fields at depth 3: version, digestAlgorithms, the
        // inner content, the [0] certificates and signerInfos. The indexes 1, 3 and 4 used below
        // rest on this layout, which is why the count and two of the types are checked first.
        for (const auto& e : sigEl)
            if (e.depth == 3) s3.push_back(&e);
        if (s3.size() != 5 || s3[3]->type != "cont [ 0 ]" || s3[4]->type != "SET") {
            ADD_FAILURE() << "unexpected signed data layout";
            return;
        }
        p.digestAlgorithms = s3[1]->tlv(sig);
        p.certificates = s3[3]->tlv(sig);
        // Counts the direct children of the certificates field, again by depth and by the offsets
        // of the fields on both sides.
        for (const auto& e : sigEl)
            if (e.depth == 4 && e.offset > s3[3]->offset && e.offset < s3[4]->offset) ++p.certificateCount;
        p.signerInfos = s3[4]->tlv(sig);
        // The tests index recipients 0 and 1 and expect two certificates, so other counts make the
        // whole fixture unusable.
        p.ok = p.recipients.size() == 2 && p.certificateCount == 2 && !p.ciphertext.empty() && !p.crl.empty();
    }

    // A SignedAndEnvelopedData of version 1 from the parts.
    static Bytes message(bool withCerts, bool withCrls) {
        // The field order is fixed: version, recipientInfos, digestAlgorithms,
        // encryptedContentInfo, optional [0] certificates, optional [1] CRLs, signerInfos. The
        // signer infos are therefore appended last, after both optional sets.
        const Parts& p = *s_parts;
        Bytes body = cat({{0x02, 0x01, 0x01}, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo});
        if (withCerts) body = cat({body, p.certificates});
        // The [1] IMPLICIT tag stands in place of the SET identifier, so A1 directly wraps the one
        // CertificateList with no 31 header between them.
        if (withCrls) body = cat({body, tlv(0xA1, p.crl)});
        return tlv(0x30, cat({body, p.signerInfos}));
    }

    // `openssl pkcs7` reads the message wrapped in a ContentInfo; its text.
    static std::string opensslView(const Bytes& sed, const std::string& options) {
        RContentInfo ci;
        // The checks here are EXPECT because gtest's fatal assertions need a function returning
        // void, and this one returns the text.
        EXPECT_EQ(ci.setContentType("1 2 840 113549 1 7 4"), 0);
        B514Q::ByteString content = bsOf(sed);
        ci.setContent(content);
        // Each call overwrites the same sed.der, so the file belongs to the latest message viewed.
        qxtest::writeFile(s_dir->file("sed.der"), vecOf(ci.toASN1Object()));
        std::string out;
        int rc = qxtest::openssl("pkcs7 -inform DER -in " + s_dir->file("sed.der") + " -noout " + options, &out);
        EXPECT_EQ(rc, 0) << out;
        return out;
    }

    static qxtest::TempDir* s_dir;
    static Parts* s_parts;
};

qxtest::TempDir* SignedAndEnveloped::s_dir = nullptr;
Parts* SignedAndEnveloped::s_parts = nullptr;

TEST_F(SignedAndEnveloped, ReadsTheJoinedParts) {
    const Parts& p = *s_parts;
    struct Case {
        const char* name;
        bool certs, crls;
        // Expected getBitMask value: 0x01 stands for certificates and 0x02 for CRLs, so both
        // together give 0x03.
        unsigned char mask;
    } cases[] = {{"five_components", false, false, 0x00},
                 {"certificates", true, false, 0x01},
                 {"crls_only", false, true, 0x02},
                 {"both", true, true, 0x03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes der = message(c.certs, c.crls);
        // Carries the encoding out of the copy loop. After it, written holds the bytes from the
        // pass without copying, and openssl reads those.
        Bytes written;
        // In the pass with copy false the record may refer to the input, so der is declared
        // outside this loop and outlives r.
        for (bool copy : {true, false}) {
            RSignedAndEnvelopedData r;
            ASSERT_EQ(r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << info(r);
            EXPECT_EQ(r.getBitMask(), c.mask);
            EXPECT_EQ(r.getVersion(), 1);
            RRecipientInfos* ris = r.getRecipientInfos();
            ASSERT_EQ(ris->count(), 2);
            for (int i = 0; i < 2; ++i) EXPECT_EQ(hexOf(ris->get(i)), hexOf(p.recipients[static_cast<size_t>(i)]));
            EXPECT_EQ(hexOf(r.getDigestAlgorithms()->toASN1Object()), hexOf(p.digestAlgorithms));
            REncryptedContentInfo* eci = r.getEncryptContentInfo();
            EXPECT_EQ(std::string(static_cast<char*>(eci->getContentType())), "1 2 840 113549 1 7 1");
            EXPECT_EQ(hexOf(eci->toASN1Object()), hexOf(p.encryptedContentInfo));
            EXPECT_EQ(hexOf(eci->getEncryptedContent()), hexOf(p.ciphertext));
            if (c.certs) {
                EXPECT_EQ(r.getCertificates()->count(), p.certificateCount);
            }
            if (c.crls) {
                ASSERT_EQ(r.getCrls()->count(), 1);
                EXPECT_EQ(hexOf(r.getCrls()->get(0)), hexOf(p.crl));
            }
            EXPECT_EQ(hexOf(r.getSignerInfos()->toASN1Object()), hexOf(p.signerInfos));
            written = vecOf(r.toASN1Object());
            EXPECT_EQ(hexOf(written), hexOf(der));
            // Checked after the getters and the encoder have run, so it also shows that none of
            // them left an error on the record.
            EXPECT_EQ(r.getErrorCode(), 0);
        }
        // openssl takes apart what the record wrote.
        std::string certsText = opensslView(written, "-print_certs");
        // Comparing the search result with the flag tests both directions: the subject must appear
        // when certificates were included and must be absent when they were not. The CRL line
        // below works the same way with the revoked serial.
        EXPECT_EQ(certsText.find("subject=CN = signer") != std::string::npos, c.certs) << certsText;
        EXPECT_EQ(certsText.find("subject=CN = recipient1") != std::string::npos, c.certs) << certsText;
        EXPECT_EQ(certsText.find("Serial Number: 1234") != std::string::npos, c.crls) << certsText;
        std::string printed = opensslView(written, "-print");
        EXPECT_NE(printed.find("signed_and_enveloped"), std::string::npos) << printed;
    }
}

// Built by the setters from the parts: the same bytes as the joined message,
// whether the sets come untagged or as a decoded message hands them out.
TEST_F(SignedAndEnveloped, BuiltBySettersEqualsTheJoinedMessage) {
    const Parts& p = *s_parts;
    Bytes expected = message(true, true);
    RSignedAndEnvelopedData decoded;
    ASSERT_EQ(decoded.fromASN1Object(expected.data(), static_cast<int>(expected.size()), true), 0) << info(decoded);

    // The stand-alone set classes are given universal SET encodings here. The certificates
    // therefore lose their A0 identifier for 31, and the single CRL is wrapped in a 31 header. The
    // record has to put the [0] and [1] tags back when it encodes.
    B514Q::ByteString riBs = bsOf(p.recipientInfos), daBs = bsOf(p.digestAlgorithms),
                      eciBs = bsOf(p.encryptedContentInfo), siBs = bsOf(p.signerInfos),
                      certBs = bsOf(retag(p.certificates, 0x31)), crlBs = bsOf(tlv(0x31, p.crl));
    RRecipientInfos ris(riBs);
    RDigestAlgorithmIdentifiers das(daBs);
    REncryptedContentInfo eci(eciBs);
    RSignerInfos sis(siBs);
    RExtendedCertificatesAndCertificates certs(certBs);
    RCertificateRevocationLists crls(crlBs);
    // Constructors cannot return a code, so decoding failures are read from the objects. A sum of
    // 0 stands for six successful decodes.
    ASSERT_EQ(ris.getErrorCode() + das.getErrorCode() + eci.getErrorCode() + sis.getErrorCode() + certs.getErrorCode() +
                  crls.getErrorCode(),
              0);

    for (bool fromDecoded : {false, true}) {
        SCOPED_TRACE(fromDecoded ? "sets from a decoded message" : "untagged sets");
        RSignedAndEnvelopedData r;
        ASSERT_EQ(r.setVersion(1), 0);
        ASSERT_EQ(r.setRecipientInfos(fromDecoded ? decoded.getRecipientInfos() : &ris), 0) << info(r);
        ASSERT_EQ(r.setDigestAlgorithms(fromDecoded ? decoded.getDigestAlgorithms() : &das), 0) << info(r);
        ASSERT_EQ(r.setEncryptContentInfo(fromDecoded ? decoded.getEncryptContentInfo() : &eci), 0) << info(r);
        ASSERT_EQ(r.setSignerInfos(fromDecoded ? decoded.getSignerInfos() : &sis), 0) << info(r);
        EXPECT_EQ(r.getBitMask(), 0);
        // without the optional sets: the five mandatory fields
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(message(false, false)));
        // The CRLs are set before the certificates, yet the final encoding has the certificates
        // first. The position of a field comes from the record's layout and not from the order of
        // the setter calls.
        ASSERT_EQ(r.setCrls(fromDecoded ? decoded.getCrls() : &crls), 0) << info(r);
        EXPECT_EQ(r.getBitMask(), 0x02);
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(message(false, true)));
        ASSERT_EQ(r.setCertificates(fromDecoded ? decoded.getCertificates() : &certs), 0) << info(r);
        EXPECT_EQ(r.getBitMask(), 0x03);
        B514Q::ByteString& enc = r.toASN1Object();
        ASSERT_EQ(r.getErrorCode(), 0) << info(r);
        EXPECT_EQ(hexOf(enc), hexOf(expected));
    }
    // A set that does not encode is refused and leaves the record as it was.
    RSignedAndEnvelopedData r;
    ASSERT_EQ(r.fromASN1Object(expected.data(), static_cast<int>(expected.size()), true), 0);
    // A null set is refused with code 1. The comparison at the end shows that the certificates and
    // CRLs decoded earlier are still in the record.
    EXPECT_EQ(r.setCertificates(nullptr), 1);
    EXPECT_EQ(r.setCrls(nullptr), 1);
    EXPECT_NE(info(r).find("RSignedAndEnvelopedData::setCrls-data(1)"), std::string::npos) << info(r);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(expected));
}

TEST_F(SignedAndEnveloped, TaggingAndFailures) {
    const Parts& p = *s_parts;
    const Bytes ver = {0x02, 0x01, 0x01};
    // Each case changes one part of a well-formed message and expects one return code, which names
    // the place of the failure. With exactly five components the last one is taken as signerInfos,
    // so certificates in that position give 21. In implicit_outer, A3 replaces the SEQUENCE
    // identifier and fails with 1, whereas A3 wrapped around the SEQUENCE is accepted further
    // down.
    struct Case {
        const char* name;
        Bytes der;
        int code;
        const char* entry;
        const char* message;
    } cases[] = {
        {"four_components", tlv(0x30, cat({ver, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo})), 2,
         "nCount(2)", "At least 5 components are required."},
        {"version_not_integer",
         tlv(0x30, cat({{0x04, 0x01, 0x01}, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo, p.signerInfos})),
         5, "asnSeq(5)", "version component is not ASN1_TAG_INTEGER."},
        {"recipients_not_set",
         tlv(0x30, cat({ver, retag(p.recipientInfos, 0x30), p.digestAlgorithms, p.encryptedContentInfo, p.signerInfos})),
         8, "asnSeq(8)", "recipientInfos component is not ASN1_TAG_SET."},
        {"digests_not_set",
         tlv(0x30, cat({ver, p.recipientInfos, retag(p.digestAlgorithms, 0x30), p.encryptedContentInfo, p.signerInfos})),
         11, "asnSeq(11)", "digestAlgorithms component is not ASN1_TAG_SET."},
        {"content_not_sequence",
         tlv(0x30, cat({ver, p.recipientInfos, p.digestAlgorithms, retag(p.encryptedContentInfo, 0x31), p.signerInfos})),
         14, "asnSeq(14)", "encryptedContentInfo component is not ASN1_TAG_SEQUENCE."},
        {"content_fails",
         tlv(0x30, cat({ver, p.recipientInfos, p.digestAlgorithms, {0x30, 0x00}, p.signerInfos})), 13,
         "m_encryptedContentInfo(13)", "At least 2 component is required."},
        {"signers_sequence",
         tlv(0x30, cat({ver, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo, retag(p.signerInfos, 0x30)})),
         21, "asnSeq(21)", "signerInfos component is not ASN1_TAG_SET."},
        {"five_with_certificates_last",
         tlv(0x30, cat({ver, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo, p.certificates})), 21,
         "asnSeq(21)", "signerInfos component is not ASN1_TAG_SET."},
        {"certificates_unparsable",
         tlv(0x30, cat({ver, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo, {0xA0, 0x02, 0x30, 0x80},
                        p.signerInfos})),
         16, "m_certificates(16)", ""},
        {"implicit_outer", retag(message(false, false), 0xA3), 1, "asnSeq(1)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool copy : {true, false}) {
            RSignedAndEnvelopedData r;
            EXPECT_EQ(r.fromASN1Object(c.der.data(), static_cast<int>(c.der.size()), copy), c.code) << info(r);
            // The class and method name are part of the searched text, so the entry must come from
            // this record's own decoder and not just from a nested one.
            EXPECT_NE(info(r).find(std::string("RSignedAndEnvelopedData::fromASN1Object-") + c.entry), std::string::npos)
                << info(r);
            EXPECT_NE(info(r).find(c.message), std::string::npos) << info(r);
        }
    }
    // An EXPLICIT [3] wrapper is read and written again; an unknown trailing
    // component is kept and written back.
    Bytes wrapped = tlv(0xA3, message(true, false));
    RSignedAndEnvelopedData r;
    ASSERT_EQ(r.fromASN1Object(wrapped.data(), static_cast<int>(wrapped.size()), false), 0) << info(r);
    EXPECT_EQ(r.getBitMask(), 0x01);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(wrapped));
    Bytes trailing = message(false, false);
    // Drops the outer header 30 82 hi lo, four octets, to get at the bare components. This holds
    // for content of 256 to 65535 octets, and the next line confirms the 82 before body is used.
    Bytes body(trailing.begin() + 4, trailing.end());  // long-form header of two length octets
    ASSERT_EQ(trailing[1], 0x82);
    Bytes longer = tlv(0x30, cat({body, {0x05, 0x00}}));
    // Decodes into the record that just held certificates. The mask must fall from 0x01 to 0, so a
    // second decode may not keep optional fields of the first.
    ASSERT_EQ(r.fromASN1Object(longer.data(), static_cast<int>(longer.size()), true), 0) << info(r);
    EXPECT_EQ(r.getBitMask(), 0);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(longer));
}

// Decoded by copy, the record keeps nothing of the input: it is freed before
// any field is read (a reference left behind shows under AddressSanitizer).
TEST_F(SignedAndEnveloped, CopyOutlivesTheInput) {
    const Parts& p = *s_parts;
    Bytes expected = message(true, true);
    RSignedAndEnvelopedData r;
    {
        // The input lives on the heap so that its lifetime can end before the record's.
        auto* der = new Bytes(expected);
        ASSERT_EQ(r.fromASN1Object(der->data(), static_cast<int>(der->size()), true), 0) << info(r);
        // Overwriting the octets before the delete makes a leftover reference show up as wrong
        // field values even where no sanitizer is running.
        std::fill(der->begin(), der->end(), 0xEE);
        delete der;
    }
    EXPECT_EQ(r.getBitMask(), 0x03);
    EXPECT_EQ(hexOf(r.getRecipientInfos()->get(1)), hexOf(p.recipients[1]));
    EXPECT_EQ(hexOf(r.getEncryptContentInfo()->getEncryptedContent()), hexOf(p.ciphertext));
    EXPECT_EQ(hexOf(r.getCrls()->get(0)), hexOf(p.crl));
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(expected));
}

// Decoding accepts each of these versions, and trouble shows only when the number is read. The
// INTEGER FF is a real -1 with error code 0. The five octets 01 00 00 00 00 are 4294967296, which
// getVersion reports as -1 with error code 1, so a caller needs the code to tell the two apart.
TEST_F(SignedAndEnveloped, VersionIsNotChecked) {
    struct Case {
        Bytes version;
        long expected;
        int errorCode;
    } cases[] = {{{0x02, 0x01, 0x00}, 0, 0}, {{0x02, 0x01, 0x07}, 7, 0}, {{0x02, 0x01, 0xFF}, -1, 0},
                 {{0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, -1, 1}};
    const Parts& p = *s_parts;
    for (const auto& c : cases) {
        SCOPED_TRACE(hexOf(c.version));
        Bytes der = tlv(0x30, cat({c.version, p.recipientInfos, p.digestAlgorithms, p.encryptedContentInfo, p.signerInfos}));
        RSignedAndEnvelopedData r;
        ASSERT_EQ(r.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0) << info(r);
        EXPECT_EQ(r.getVersion(), c.expected);
        // Read directly after getVersion, because the code belongs to that call and the encoding
        // below is a further call on the record.
        EXPECT_EQ(r.getErrorCode(), c.errorCode);
        // Even the version that getVersion cannot deliver is written back with its original five
        // octets.
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(der));
    }
    RSignedAndEnvelopedData r;
    // The setter applies no range either: 9 and -3 are both stored and read back.
    EXPECT_EQ(r.setVersion(9), 0);
    EXPECT_EQ(r.getVersion(), 9);
    EXPECT_EQ(r.setVersion(-3), 0);
    EXPECT_EQ(r.getVersion(), -3);
}

}  // namespace
