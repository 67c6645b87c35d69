// Content infos and signed data: everything `openssl cms -sign` (attached,
// detached, without attributes, with key identifiers, streamed BER),
// `openssl crl2pkcs7` and `openssl smime -pk7out` write decodes, the DER forms
// re-encode byte for byte and streamed content is joined; a SignedData built
// from these records passes `openssl cms -verify`; the edge cases and error
// codes of content info, signed data, encapsulated content and the
// certificate choice and set records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "Asn1Parse.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificateList.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncapsulatedContentInfo.h"
#include "RSignedData.h"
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
// Copies the record's error text into a std::string, so a test can search it or stream it after a
// failed assertion without holding on to the record's own buffer.
std::string chainOf(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

// TLV helpers for hand-made inputs (definite lengths, minimal form).
std::string tlv(const std::string& id, const std::string& inner) {
    // inner is hex text, two characters for each octet, so the length to encode is half the string
    // size. 3 octets give 03, 200 give 81c8 and 300 give 82012c. The last form has room for two
    // length octets, so contents must stay below 65536 octets.
    size_t n = inner.size() / 2;
    char len[32];
    if (n < 128)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 256)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    // The result is hex again, so calls nest: the output of one tlv is the inner of the next, and
    // every outer length follows from the text it encloses.
    return id + len + inner;
}
std::string seq(const std::string& inner) { return tlv("30", inner); }

// Object identifiers as arcs separated by spaces: the form setContentType takes and the form the
// content type getters are compared with.
const char* kSignedDataOid = "1 2 840 113549 1 7 2";
const char* kDataOid = "1 2 840 113549 1 7 1";
// The hex constants are complete TLVs, tag 06 and length 09 included, so they can be placed
// directly inside seq() or tlv(). The two differ only in the last octet, 01 for data and 02 for
// signed data.
const std::string kDataOidHex = "06092a864886f70d010701";
const std::string kSignedDataOidHex = "06092a864886f70d010702";

// One CA with a CRL, two signers, and what openssl makes with them.
class OpensslMessages : public ::testing::Test {
protected:
    // googletest calls this once for each suite, and the parameterized suite derived from this
    // fixture is a suite of its own. The directory and all messages are therefore made anew for
    // it, and no test may count on files written by a test of the other suite.
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir();
        std::string out;
        // ASSERT_EQ needs a function returning void and, on failure, leaves only this lambda. The
        // set-up goes on with the next command, so one failed openssl call can be followed by
        // further failures that depend on its output.
        auto ok = [&](const std::string& args) {
            ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
        };
        // The critical CA:TRUE constraint lets this certificate act as issuer when a later test
        // verifies a message with the full chain check against ca.pem.
        qxtest::OpensslCa ca(*dir, "rsa:2048", "/C=KR/O=Test/CN=CMS-CA", "30",
                             "-addext basicConstraints=critical,CA:TRUE");
        // Both signers get a subject key identifier because cms -sign -keyid names the signer by
        // that extension and fails on a certificate that lacks it. The serial numbers differ in
        // size on purpose of coverage: 4097 fits two octets, the other one takes six.
        ca.issue("alice", "rsa:2048", "/C=KR/CN=alice", "4097", "subjectKeyIdentifier=hash\n");
        ca.issue("bob", "rsa:2048", "/C=KR/CN=bob", "0x7FEEDDCCBBAA", "subjectKeyIdentifier=hash\n");
        // A CRL with two revoked entries.
        ca.crl("crl", "R\t301231000000Z\t260101000000Z,keyCompromise\t1001\tunknown\t/CN=x\n"
                      "R\t301231000000Z\t260102000000Z\t1002\tunknown\t/CN=y\n");
        ASSERT_TRUE(ca.ok()) << ca.error();

        // 300 lines make 9190 octets: 28 fixed characters a line plus 790 digits. That needs two
        // length octets in DER and is long enough for openssl to cut the streamed form into
        // several segments, which the streaming test relies on.
        std::string content;
        for (int i = 0; i < 300; ++i) content += "line " + std::to_string(i) + " of the signed content\n";
        qxtest::writeFile(f("msg.txt"), content);
        // -binary keeps the content octet for octet. Without it openssl turns line ends into CRLF
        // before signing, and the comparisons of decoded content with msg.txt would fail.
        const std::string sign = "cms -sign -binary -in " + f("msg.txt") + " -outform DER -signer " + f("alice.pem") +
                                 " -inkey " + f("alice.key") + " ";
        // -nodetach puts the content into the message. The next command leaves it out, since cms
        // -sign writes a detached signature by default, so its encapsulated content carries only a
        // type.
        ok(sign + "-nodetach -out " + f("attached.der"));
        ok(sign + "-out " + f("detached.der"));
        ok(sign + "-nodetach -noattr -out " + f("noattr.der"));
        ok(sign + "-nodetach -keyid -out " + f("keyid.der"));
        // -stream makes openssl write BER with indefinite lengths. It is the one message here that
        // cannot come back byte for byte, because the records write definite lengths.
        ok(sign + "-nodetach -stream -out " + f("stream.der"));
        // The second -signer and -inkey pair is added to the pair already in sign. Two signer
        // certificates and the CA from -certfile give the three certificates that the table and
        // the order test expect.
        ok(sign + "-nodetach -certfile " + f("ca.pem") + " -signer " + f("bob.pem") + " -inkey " + f("bob.key") +
           " -out " + f("two.der"));
        ok("crl2pkcs7 -in " + f("crl.pem") + " -certfile " + f("alice.pem") + " -certfile " + f("ca.pem") +
           " -outform DER -out " + f("crl2p7.der"));
        // -nocrl leaves a message with certificates but neither CRLs nor signers, so the signer
        // infos are an empty SET that still has to be read and written.
        ok("crl2pkcs7 -nocrl -certfile " + f("bob.pem") + " -outform DER -out " + f("certsonly.der"));
        // Without -outform the result is a MIME text message with a detached signature, not DER.
        // The -pk7out step below takes the signature structure out of it.
        ok("smime -sign -binary -in " + f("msg.txt") + " -signer " + f("bob.pem") + " -inkey " + f("bob.key") +
           " -out " + f("msg.smime"));
        // -pk7out writes PEM: its Base64 body is the exact structure.
        ok("smime -pk7out -in " + f("msg.smime") + " -out " + f("pk7out.pem"));
        ok("base64 -d -in " + f("pk7out.pem") + " -out " + f("pk7out.der"));
        ok("smime -sign -binary -nodetach -in " + f("msg.txt") + " -signer " + f("bob.pem") + " -inkey " +
           f("bob.key") + " -outform DER -out " + f("smime_attached.der"));
    }
    // Resetting the pointer matters because the static is shared with the derived suite, whose
    // set-up assigns it again.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Gives the path of a name inside the shared directory. It dereferences dir, so it may be used
    // only between the set-up and the tear-down of a suite.
    static std::string f(const std::string& name) { return dir->file(name); }
    static qxtest::TempDir* dir;
};

qxtest::TempDir* OpensslMessages::dir = nullptr;

// What one openssl message must decode to. The fields depend on each other: bit 0x01 of mask
// stands for certificates and bit 0x02 for crls, so a count of -1 goes with a clear bit.
struct MessageCase {
    const char* file;
    bool der;             // re-encodes byte for byte
    bool attached;        // eContent present
    int certificates;     // -1: no certificates field
    int crls;             // -1: no crls field
    int signers;
    unsigned char mask;
};

// crl2p7.der shows how the columns combine: two -certfile options give 2 certificates, one CRL
// gives 1, nobody signs, and both optional fields are present, so the mask is 0x01 + 0x02 = 0x03.
// A new row also needs a command in the set-up that writes the file.
const MessageCase kMessages[] = {
    {"attached.der", true, true, 1, -1, 1, 0x01},
    {"detached.der", true, false, 1, -1, 1, 0x01},
    {"noattr.der", true, true, 1, -1, 1, 0x01},
    {"keyid.der", true, true, 1, -1, 1, 0x01},
    {"two.der", true, true, 3, -1, 2, 0x01},
    {"stream.der", false, true, 1, -1, 1, 0x01},
    {"crl2p7.der", true, false, 2, 1, 0, 0x03},
    {"certsonly.der", true, false, 1, -1, 0, 0x01},
    {"pk7out.der", true, false, 1, -1, 1, 0x01},
    {"smime_attached.der", true, true, 1, -1, 1, 0x01},
};

// Joins the shared openssl files with a table parameter. The base is a plain Test, so the
// parameter interface is mixed in separately and GetParam() becomes available.
class OpensslMessageCases : public OpensslMessages, public ::testing::WithParamInterface<MessageCase> {};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// MessageCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.file; }
INSTANTIATE_TEST_SUITE_P(Table, OpensslMessageCases, ::testing::ValuesIn(kMessages),
                         [](const ::testing::TestParamInfo<MessageCase>& i) {
                             // googletest allows only letters, digits and underscores in a case
                             // name, while the file names contain a dot, hence the conversion
                             // through nameOf.
                             const MessageCase& c = i.param;
                             return qxtest::nameOf(c.file);
                         });

// Works from the outside in: the content info yields the signed data, which yields signer infos,
// certificates and CRLs that are each decoded by their own record. Only then are the outer levels
// encoded again and compared, so a difference in the bytes can be traced to one level.
TEST_P(OpensslMessageCases, EveryFormDecodesAndDerReencodesByteForByte) {
    std::vector<uint8_t> msg = qxtest::readFile(f("msg.txt"));
    const MessageCase& mc = GetParam();
    SCOPED_TRACE(mc.file);
    std::vector<uint8_t> file = qxtest::readFile(f(mc.file));
    ASSERT_FALSE(file.empty());
    // Both decode modes must give the same results. Each pass gets its own buffer, declared before
    // the records, so that it outlives records that may point into it when copy is false.
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        std::vector<uint8_t> buf = file;
        RContentInfo ci;
        ASSERT_EQ(ci.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << chainOf(ci);
        EXPECT_EQ(textOf(ci.getContentType()), kSignedDataOid);
        EXPECT_EQ(ci.getBitMask(), 0x01);
        // A reference to what ci holds. sd is decoded from this buffer and may refer to it, so ci
        // has to stay alive and unchanged until the last use of sd.
        B514Q::ByteString& content = ci.getContent();
        RSignedData sd;
        ASSERT_EQ(sd.fromASN1Object(content.getBuffer(), static_cast<int>(content.getLength()), copy), 0)
            << chainOf(sd);
        // The messages made by the smime and crl2pkcs7 commands also read as the CMS form: their
        // content is of type data, either absent or an OCTET STRING, which the encapsulated
        // content record accepts.
        EXPECT_EQ(sd.isPKCS7(), 0);
        EXPECT_EQ(sd.getBitMask(), mc.mask);
        // Both values occur in valid messages: a signer named by key identifier, as in keyid.der,
        // raises the version to 3, while signers named by issuer and serial number leave it at 1.
        long version = sd.getVersion();
        EXPECT_TRUE(version == 1 || version == 3) << version;
        REncapsulatedContentInfo* eci = sd.getEncapContentInfo();
        EXPECT_EQ(textOf(eci->getContentType()), kDataOid);
        EXPECT_EQ(eci->getBitMask(), mc.attached ? 0x01 : 0x00);
        if (mc.attached) {
            EXPECT_EQ(hexOf(eci->getContent()), hexOf(msg));
        }
        // An absent field and an empty list both count 0, so the counts alone cannot tell them
        // apart. The mask check above does that.
        EXPECT_EQ(sd.getCertificates()->count(), mc.certificates < 0 ? 0 : mc.certificates);
        EXPECT_EQ(sd.getCrls()->count(), mc.crls < 0 ? 0 : mc.crls);
        EXPECT_EQ(sd.getSignerInfos()->count(), mc.signers);
        // The list hands out each signer as its encoding, and a separate record decodes it. The
        // byte comparison stands outside the mc.der branch, so it covers the signer in stream.der
        // too.
        for (int i = 0; i < sd.getSignerInfos()->count(); ++i) {
            RSignerInfo si;
            EXPECT_EQ(si.fromASN1Object(sd.getSignerInfos()->get(i)), 0) << chainOf(si);
            EXPECT_EQ(hexOf(si.toASN1Object()), hexOf(sd.getSignerInfos()->get(i))) << mc.file;
        }
        // An element of the set is a choice, not yet a certificate, so it takes two steps: the
        // choice record finds the kind by the tag, then the certificate record decodes the value
        // it holds.
        for (int i = 0; i < sd.getCertificates()->count(); ++i) {
            RCertificateChoices choice;
            ASSERT_EQ(choice.fromASN1Object(sd.getCertificates()->get(i)), 0) << chainOf(choice);
            EXPECT_EQ(choice.getBitMask(), RCertificateChoices::CHOICE_CERTIFICATE);
            RCertificate cert;
            EXPECT_EQ(cert.fromASN1Object(choice.getCertificate()), 0) << chainOf(cert);
        }
        for (int i = 0; i < sd.getCrls()->count(); ++i) {
            RCertificateList crl;
            EXPECT_EQ(crl.fromASN1Object(sd.getCrls()->get(i)), 0) << chainOf(crl);
            // The list must return the CRL with its own header and nothing else around it, exactly
            // the octets openssl stored in crl.der.
            EXPECT_EQ(hexOf(sd.getCrls()->get(i)), hexOf(qxtest::readFile(f("crl.der"))));
        }
        // The inner structure is compared first, then the wrapper. The error code is read after
        // toASN1Object because encoding returns a byte string and reports a failure only through
        // the code.
        if (mc.der) {
            EXPECT_EQ(hexOf(sd.toASN1Object()), hexOf(content));
            EXPECT_EQ(sd.getErrorCode(), 0) << chainOf(sd);
            EXPECT_EQ(hexOf(ci.toASN1Object()), hexOf(file));
        }
    }
}

// Uses the openssl parser as an independent witness for the order of the certificates, then
// appends one and checks that neither the order nor the signature suffers.
TEST_F(OpensslMessages, CertificatesKeepTheOrderReceived) {
    // two.der carries bob, the CA and alice in the order openssl wrote them.
    std::vector<uint8_t> file = qxtest::readFile(f("two.der"));
    auto elems = qxtest::asn1parse(f("two.der"));
    std::vector<std::string> fromParse;
    // 0 can serve as the mark for nothing found, since element 0 is the outer SEQUENCE at depth 0
    // and cannot match.
    size_t certsAt = 0;
    // The content info is at depth 0, its [0] at 1, the SignedData at 2 and its components at 3.
    // Asking for depth 3 separates the certificates field from the [0] around the content, which
    // sits one level deeper inside the encapsulated content.
    for (size_t i = 0; i < elems.size(); ++i)
        if (elems[i].depth == 3 && elems[i].type == "cont [ 0 ]") certsAt = i;
    ASSERT_NE(certsAt, 0u);
    // The first element back at depth 3 ends the certificates field. Within it only depth 4 holds
    // whole certificates; anything deeper is a part of one.
    for (size_t i = certsAt + 1; i < elems.size() && elems[i].depth > 3; ++i)
        if (elems[i].depth == 4) fromParse.push_back(hexOf(elems[i].tlv(file)));
    ASSERT_EQ(fromParse.size(), 3u);
    // A named variable rather than a temporary, so the bytes stay valid as long as ci and sd,
    // which may refer to them.
    B514Q::ByteString fileBs = bsOf(file);
    RContentInfo ci(fileBs);
    RSignedData sd(ci.getContent());
    ASSERT_EQ(sd.getErrorCode(), 0) << chainOf(sd);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hexOf(sd.getCertificates()->get(i)), fromParse[static_cast<size_t>(i)]);

    // Take the set, add a certificate in front of none, set it again: the
    // order stays and the field keeps its [0] tag.
    RCertificateChoices extra;
    B514Q::ByteString caDer = bsOf(qxtest::readFile(f("ca.der")));
    extra.setCertificate(caDer);
    // The set comes from sd itself and goes back into sd, so the setter may be handed the very
    // object it is about to replace. All entries must survive that.
    RCertificateSet* set = sd.getCertificates();
    ASSERT_EQ(set->add(&extra), 0);
    ASSERT_EQ(sd.setCertificates(set), 0) << chainOf(sd);
    // two.der already holds the CA, so the added certificate is a duplicate. The set does not
    // merge equal entries: 3 + 1 gives 4, and the new one stands last, at index 3.
    EXPECT_EQ(sd.getCertificates()->count(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hexOf(sd.getCertificates()->get(i)), fromParse[static_cast<size_t>(i)]);
    EXPECT_EQ(hexOf(sd.getCertificates()->get(3)), hexOf(caDer));
    B514Q::ByteString enc = sd.toASN1Object();
    ASSERT_EQ(sd.getErrorCode(), 0);
    RSignedData back(enc);
    ASSERT_EQ(back.getErrorCode(), 0) << chainOf(back);
    EXPECT_EQ(back.getBitMask(), 0x01);
    EXPECT_EQ(back.getCertificates()->count(), 4);
    // Still a message openssl verifies (the certificates are not signed).
    RContentInfo out;
    ASSERT_EQ(out.setContentType(kSignedDataOid), 0);
    out.setContent(enc);
    qxtest::writeFile(f("more_certs.der"), vecOf(out.toASN1Object()));
    std::string res;
    // -noverify skips only the check of the signer's certificate chain. The signature and the
    // content digest are still verified, which is what this step needs.
    EXPECT_EQ(qxtest::openssl("cms -verify -noverify -binary -inform DER -in " + f("more_certs.der") + " -out " +
                                  f("more_certs.txt"),
                              &res),
              0)
        << res;
    EXPECT_EQ(qxtest::readFile(f("more_certs.txt")), qxtest::readFile(f("msg.txt")));
}

// Decodes the streamed message by reference, checks the joined content and has openssl verify the
// definite-length form written from it.
TEST_F(OpensslMessages, StreamedContentIsJoinedAndRewrittenAsDer) {
    std::vector<uint8_t> file = qxtest::readFile(f("stream.der"));
    // The streamed form really is BER with indefinite lengths and segments.
    ASSERT_EQ(file[1], 0x80);
    auto elems = qxtest::asn1parse(f("stream.der"));
    int segments = 0;
    for (const auto& e : elems)
        if (e.type == "OCTET STRING" && e.depth >= 5) ++segments;
    EXPECT_GT(segments, 1);

    RContentInfo ci;
    // Decoding by reference is the harder mode here. The segments are separated by their own
    // headers in the input, so the joined content cannot be a view of file and needs a buffer of
    // its own.
    ASSERT_EQ(ci.fromASN1Object(file.data(), static_cast<int>(file.size()), false), 0) << chainOf(ci);
    RSignedData sd;
    B514Q::ByteString& content = ci.getContent();
    ASSERT_EQ(sd.fromASN1Object(content.getBuffer(), static_cast<int>(content.getLength()), false), 0)
        << chainOf(sd);
    EXPECT_EQ(sd.getEncapContentInfo()->getContent(), bsOf(qxtest::readFile(f("msg.txt"))));
    // Written back as DER that openssl verifies and that equals openssl's own
    // DER form of the same message.
    RContentInfo out;
    ASSERT_EQ(out.setContentType(kSignedDataOid), 0);
    B514Q::ByteString der = sd.toASN1Object();
    ASSERT_EQ(sd.getErrorCode(), 0) << chainOf(sd);
    out.setContent(der);
    qxtest::writeFile(f("restream.der"), vecOf(out.toASN1Object()));
    std::string res;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + f("restream.der") + " -out /dev/null", &res), 0) << res;
    // asn1parse prints l=inf for an element of indefinite length, so one such element anywhere in
    // the rewritten message would show up in this text.
    EXPECT_EQ(res.find("l=inf"), std::string::npos);
    // The digest covers only the content octets, not the way they were split into segments or how
    // lengths were written. The old signature therefore has to verify against the joined form.
    ASSERT_EQ(qxtest::openssl("cms -verify -noverify -binary -inform DER -in " + f("restream.der") + " -out " +
                                  f("restream.txt"),
                              &res),
              0)
        << res;
    EXPECT_EQ(qxtest::readFile(f("restream.txt")), qxtest::readFile(f("msg.txt")));
}

// Builds a SignedData from records: issuerAndSerialNumber signer, signed
// attributes whose DER (as a SET) openssl signs, the certificate in the set.
TEST_F(OpensslMessages, BuiltSignedDataPassesOpensslVerify) {
    std::string res;
    B514Q::ByteString certDer = bsOf(qxtest::readFile(f("alice.der")));
    RCertificate cert;
    ASSERT_EQ(cert.fromASN1Object(certDer), 0) << chainOf(cert);
    // The digest comes from openssl, not from the records. It becomes the value of the
    // messageDigest attribute, which verification compares with a digest of the content.
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + f("msg.sha256") + " " + f("msg.txt"), &res), 0);
    std::vector<uint8_t> digest = qxtest::readFile(f("msg.sha256"));

    for (bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attached" : "detached");
        RIssuerAndSerialNumber ias;
        // Verification finds the signer's certificate by issuer and serial number, so both are
        // taken from the decoded certificate instead of being written out by hand.
        ASSERT_EQ(ias.setIssuer(cert.getTBSCertificate()->getIssuer()), 0) << chainOf(ias);
        ASSERT_EQ(ias.setSerialNumber(cert.getTBSCertificate()->getSerialNumber(false)), 0);
        RSignerIdentifier sid;
        ASSERT_EQ(sid.setIssuerAndSerialNumber(&ias), 0);

        RAlgorithmIdentifier sha256;
        sha256.setAlgorithm("2 16 840 1 101 3 4 2 1", true);
        // The RSA identifier carries an explicit NULL parameter, TLV 0500, whereas the digest
        // identifier above has no parameters at all. Both forms have to pass through the records
        // unchanged.
        RAlgorithmIdentifier rsa;
        rsa.setAlgorithm("1 2 840 113549 1 1 1", true);
        B514Q::ByteString nul = bsHex("0500");
        rsa.setParameters(nul);

        RAttributes attrs;
        RAttribute contentType;
        contentType.setAttrType("1 2 840 113549 1 9 3");
        // Attribute values are given as complete TLVs. This one must name the same type as the
        // encapsulated content below, or verification fails.
        B514Q::ByteString dataOid = bsHex(kDataOidHex);
        contentType.addAttrValue(dataOid);
        RAttribute messageDigest;
        messageDigest.setAttrType("1 2 840 113549 1 9 4");
        // The raw digest needs its OCTET STRING header first: 32 octets become 0420 followed by
        // the digest.
        B514Q::ByteString md = bsHex(tlv("04", hexOf(digest)));
        messageDigest.addAttrValue(md);
        RAttribute signingTime;
        signingTime.setAttrType("1 2 840 113549 1 9 5");
        B514Q::ByteString when = bsHex("170d3236303130323033303430355a");
        signingTime.addAttrValue(when);
        // Added in ascending DER order. The three attributes have 24, 28 and 47 content octets, so
        // they begin with 3018, 301c and 302f. A signature over a differently ordered set, or the
        // final byte comparison with openssl's output, would suffer if this order changed.
        ASSERT_EQ(attrs.add(&contentType), 0);
        ASSERT_EQ(attrs.add(&signingTime), 0);
        ASSERT_EQ(attrs.add(&messageDigest), 0);

        RSignerInfo si;
        ASSERT_EQ(si.setVersion(1), 0);
        ASSERT_EQ(si.setSid(&sid), 0);
        ASSERT_EQ(si.setDigestAlgorithm(&sha256), 0);
        ASSERT_EQ(si.setSignedAttres(&attrs), 0);
        ASSERT_EQ(si.setSignatureAlgorithm(&rsa), 0);
        // Inside the signer info the attributes carry an implicit context tag, but the signature
        // is made over the form with the SET tag. The file must hold that form, and it can be
        // taken only after the attributes are set.
        qxtest::writeFile(f("tbs_attrs.der"), vecOf(si.getSignedAttrsDigestInput()));
        ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + f("alice.key") + " -out " + f("attrs.sig") + " " +
                                      f("tbs_attrs.der"),
                                  &res),
                  0)
            << res;
        B514Q::ByteString signature = bsOf(qxtest::readFile(f("attrs.sig")));
        // The signature goes in before si is added to the list, so the entry is complete whether
        // the list encodes it at once or later.
        ASSERT_EQ(si.setSignature(signature), 0);
        RSignerInfos signers;
        ASSERT_EQ(signers.add(&si), 0) << chainOf(signers);

        RDigestAlgorithmIdentifiers digests;
        ASSERT_EQ(digests.add(&sha256), 0);
        REncapsulatedContentInfo eci;
        ASSERT_EQ(eci.setContentType(kDataOid), 0);
        B514Q::ByteString msg = bsOf(qxtest::readFile(f("msg.txt")));
        // In the detached pass the content is never set, so the encapsulated content holds only
        // its type and the optional field stays absent.
        if (attached) eci.setContent(msg);
        RCertificateChoices choice;
        ASSERT_EQ(choice.setCertificate(&cert), 0) << chainOf(choice);
        RCertificateSet certs;
        ASSERT_EQ(certs.add(&choice), 0);

        RSignedData sd;
        // Version 1 fits what follows: content of type data, plain certificates and a signer named
        // by issuer and serial number.
        ASSERT_EQ(sd.setVersion(1), 0);
        // The digest set must contain the algorithm the signer uses. openssl prepares its digests
        // from this set while reading the content, before it reaches the signer infos.
        ASSERT_EQ(sd.setDigestAlgorithms(&digests), 0);
        ASSERT_EQ(sd.setEncapContentInfo(&eci), 0);
        ASSERT_EQ(sd.setCertificates(&certs), 0);
        ASSERT_EQ(sd.setSignerInfos(&signers), 0);
        EXPECT_EQ(sd.getBitMask(), 0x01);
        RContentInfo ci;
        ASSERT_EQ(ci.setContentType(kSignedDataOid), 0);
        ci.setContent(sd.toASN1Object());
        ASSERT_EQ(sd.getErrorCode(), 0) << chainOf(sd);
        B514Q::ByteString der = ci.toASN1Object();
        ASSERT_EQ(ci.getErrorCode(), 0);
        qxtest::writeFile(f("built.der"), vecOf(der));
        std::string args = "cms -verify -noverify -binary -inform DER -in " + f("built.der") + " -out " +
                           f("built.txt");
        // A detached message has nothing to digest, so openssl must be given the content
        // separately. Its -out file then holds that content, and the comparison below works for
        // both passes.
        if (!attached) args += " -content " + f("msg.txt");
        ASSERT_EQ(qxtest::openssl(args, &res), 0) << res;
        EXPECT_EQ(qxtest::readFile(f("built.txt")), qxtest::readFile(f("msg.txt")));
        // Also against the CA, with the full chain check.
        EXPECT_EQ(qxtest::openssl("cms -verify -binary -purpose any -inform DER -in " + f("built.der") +
                                      " -CAfile " + f("ca.pem") + " -out /dev/null" +
                                      (attached ? std::string() : " -content " + f("msg.txt")),
                                  &res),
                  0)
            << res;
        // openssl reads back what we wrote, field for field.
        ASSERT_EQ(qxtest::openssl("cms -cmsout -inform DER -in " + f("built.der") + " -outform DER -out " +
                                      f("built_again.der"),
                                  &res),
                  0)
            << res;
        // openssl decodes the message and writes it in its own encoding. Equal bytes mean the
        // records' lengths, tags and element order agree with what openssl produces.
        EXPECT_EQ(hexOf(qxtest::readFile(f("built_again.der"))), hexOf(der));
    }
}

// Drives the content info decoder through a table of inputs, each with its return code, presence
// mask and expected error text, then covers the setters and input longer than the structure.
TEST(RContentInfo, ContentTypeOnlyWrapperAndErrors) {
    struct Case {
        std::string hex;
        int code;
        unsigned char mask;
        // Null is allowed only with code 0. The failure branch passes this pointer to find(),
        // which needs a string.
        const char* inChain;
    };
    const std::string octets = tlv("04", "010203");
    const Case cases[] = {
        {seq(kDataOidHex), 0, 0x00, nullptr},
        {seq(kDataOidHex + tlv("a0", octets)), 0, 0x01, nullptr},
        {seq(kDataOidHex + tlv("a0", octets) + "0500"), 0, 0x01, nullptr},  // trailing component kept
        {seq(""), 2, 0, "fromASN1Object-asnSeq(2),At least 1 component is required."},
        {seq("0500"), 5, 0, "fromASN1Object-m_contentType(5),contentType component is not ASN1_TAG_OID."},
        {seq(kDataOidHex + seq(octets)), 10, 0, "fromASN1Object-asnSeq(10),content option number is not 0."},
        {seq(kDataOidHex + tlv("a1", octets)), 10, 0, "asnSeq(10),content option number is not 0."},
        {seq(kDataOidHex + tlv("a0", octets + octets)), 8, 0,
         "asnSeqContent(8),asnSeqContent does not have 1 component."},
        {seq(kDataOidHex + tlv("a0", "")), 8, 0, "asnSeqContent(8)"},
        {"0500", 1, 0, "fromASN1Object-asnSeq(1),"},
    };
    // A successful row must encode back to its own input. For the row with 0500 behind the content
    // this means the extra component is kept, not dropped.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        for (bool copy : {true, false}) {
            std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
            RContentInfo ci;
            EXPECT_EQ(ci.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), tc.code) << chainOf(ci);
            EXPECT_EQ(ci.getBitMask(), tc.mask);
            if (tc.code == 0) {
                EXPECT_EQ(textOf(ci.getContentType()), kDataOid);
                if (tc.mask) {
                    EXPECT_EQ(hexOf(ci.getContent()), octets);
                }
                EXPECT_EQ(hexOf(ci.toASN1Object()), tc.hex);  // a component behind the content written back
            } else {
                EXPECT_NE(chainOf(ci).find(tc.inChain), std::string::npos) << chainOf(ci);
                // rfind with position 0 can match only at the start, so this checks that the text
                // begins with the record's own source file name.
                EXPECT_EQ(chainOf(ci).rfind("[RContentInfo.cpp:", 0), 0u) << chainOf(ci);
            }
        }
    }
    // A primitive [0] is the same wrapper read in place: its content is one TLV.
    RContentInfo prim;
    // Here the input has 80 05 where the usual wrapper has a0 05, followed by the same five octets
    // 0403010203. Only the constructed bit of the tag differs.
    B514Q::ByteString p = bsHex(seq(kDataOidHex + tlv("80", octets)));
    ASSERT_EQ(prim.fromASN1Object(p), 0) << chainOf(prim);
    EXPECT_EQ(hexOf(prim.getContent()), octets);
    // Setters.
    RContentInfo made;
    // A single arc is no object identifier, which needs at least two, so the setter refuses it.
    // The valid call after it shows that the record remains usable after a refusal.
    EXPECT_EQ(made.setContentType("7"), 1);
    EXPECT_NE(chainOf(made).find("setContentType-m_contentType(1),"), std::string::npos);
    ASSERT_EQ(made.setContentType(kSignedDataOid), 0);
    EXPECT_EQ(hexOf(made.toASN1Object()), seq(kSignedDataOidHex));
    B514Q::ByteString content = bsHex(seq("020101"));
    made.setContent(content);
    EXPECT_EQ(hexOf(made.toASN1Object()), seq(kSignedDataOidHex + tlv("a0", seq("020101"))));
    // Bytes after the ContentInfo are not its business.
    std::vector<uint8_t> trailing = qxtest::fromHex(seq(kDataOidHex) + "ffff");
    RContentInfo t;
    EXPECT_EQ(t.fromASN1Object(trailing.data(), static_cast<int>(trailing.size()), false), 0);
}

// Assembles signed data from small fragments, so each row changes one component or its position.
// The later part switches one record between the CMS and the PKCS#7 content by its setters.
TEST(RSignedData, ComponentsByPositionFormsAndErrors) {
    const std::string version = "020101";
    const std::string digests = tlv("31", seq("0609608648016503040201"));
    const std::string ecDetached = seq(kDataOidHex);
    const std::string ecAttached = seq(kDataOidHex + tlv("a0", tlv("04", "414243")));
    // The entries are only placeholder SEQUENCEs, not certificates or CRLs. The signed data
    // decoder takes list elements as they are, so this is enough to test tags and positions.
    const std::string certs = tlv("a0", seq("020101"));
    const std::string crls = tlv("a1", seq("020102"));
    const std::string signers = tlv("31", "");
    // PKCS#7 form: the [0] content is a SEQUENCE, not an OCTET STRING.
    const std::string p7content = seq("06092a864886f70d010705" + tlv("a0", seq("020105")));
    struct Case {
        std::string hex;
        int code;
        unsigned char mask;
        unsigned char pkcs7;
        const char* inChain;
    };
    // The first three components are fixed, [0] and [1] are optional in that order, and the next
    // must be the signer infos SET. Any component that does not fit an optional place is therefore
    // tried as signer infos, which is why so many different inputs end with code 18.
    const Case cases[] = {
        {seq(version + digests + ecDetached + signers), 0, 0x00, 0, nullptr},
        {seq(version + digests + ecAttached + certs + crls + signers), 0, 0x03, 0, nullptr},
        {seq(version + digests + ecAttached + crls + signers), 0, 0x02, 0, nullptr},
        {seq(version + digests + ecAttached + certs + signers), 0, 0x01, 0, nullptr},
        {seq(version + digests + p7content + certs + signers), 0, 0x01, 1, nullptr},
        {seq(version + digests + ecAttached + signers + "0500"), 0, 0x00, 0, nullptr},  // trailing kept
        {seq(version + digests + ecAttached), 2, 0, 0, "fromASN1Object-nCount(2),At least 4 components are required."},
        {seq(version + digests + ecAttached + seq("")), 18, 0, 0,
         "asnSeq(18),signerInfos component is not ASN1_TAG_SET."},
        // [0] where the signer infos must stand: with four components there is no room for certificates.
        {seq(version + digests + ecAttached + certs), 18, 0, 0, "asnSeq(18)"},
        // certificates and crls only in that order.
        {seq(version + digests + ecAttached + crls + certs + signers), 18, 0x02, 0, "asnSeq(18)"},
        {seq(version + digests + ecAttached + tlv("a2", "") + signers), 18, 0, 0, "asnSeq(18)"},
        {seq("0500" + digests + ecAttached + signers), 5, 0, 0, "asnSeq(5),version component is not ASN1_TAG_INTEGER."},
        {seq(version + seq("") + ecAttached + signers), 8, 0, 0, "asnSeq(8),"},
        {seq(version + digests + tlv("31", "") + signers), 11, 0, 0,
         "asnSeq(11),encapContentInfo(or contentInfo) component is not ASN1_TAG_SEQUENCE."},
        // Neither form: the ContentInfo attempt is reported.
        {seq(version + digests + seq("0500") + signers), 10, 0, 0, "fromASN1Object-m_contentInfo(10),[RContentInfo.cpp:"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        for (bool copy : {true, false}) {
            std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
            RSignedData sd;
            EXPECT_EQ(sd.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), tc.code) << chainOf(sd);
            // The mask is checked after failures as well. With crls before certificates the crls
            // are accepted before the decode stops, so the mask reads 0x02 although the call
            // returned 18. Callers must look at the return code before they use the mask.
            EXPECT_EQ(sd.getBitMask(), tc.mask);
            EXPECT_EQ(sd.isPKCS7(), tc.pkcs7);
            if (tc.code == 0) {
                EXPECT_EQ(hexOf(sd.toASN1Object()), tc.hex);
                EXPECT_EQ(sd.getErrorCode(), 0) << chainOf(sd);
            } else {
                EXPECT_NE(chainOf(sd).find(tc.inChain), std::string::npos) << chainOf(sd);
            }
        }
    }
    // The PKCS#7 content is handed out as its TLV.
    RSignedData p7;
    B514Q::ByteString in = bsHex(seq(version + digests + p7content + signers));
    ASSERT_EQ(p7.fromASN1Object(in), 0);
    EXPECT_EQ(textOf(p7.getContentInfo()->getContentType()), "1 2 840 113549 1 7 5");
    EXPECT_EQ(hexOf(p7.getContentInfo()->getContent()), seq("020105"));
    // A content setter moves between the forms.
    REncapsulatedContentInfo eci;
    B514Q::ByteString eciDer = bsHex(ecAttached);
    ASSERT_EQ(eci.fromASN1Object(eciDer), 0);
    // Setting one form has to displace the other: the encoding must contain one content component,
    // while version, digests and signer infos stay as decoded.
    ASSERT_EQ(p7.setEncapContentInfo(&eci), 0);
    EXPECT_EQ(p7.isPKCS7(), 0);
    EXPECT_EQ(hexOf(p7.toASN1Object()), seq(version + digests + ecAttached + signers));
    RContentInfo ci;
    B514Q::ByteString ciDer = bsHex(p7content);
    ASSERT_EQ(ci.fromASN1Object(ciDer), 0);
    ASSERT_EQ(p7.setContentInfo(&ci), 0);
    EXPECT_EQ(p7.isPKCS7(), 1);
    EXPECT_EQ(hexOf(p7.toASN1Object()), seq(version + digests + p7content + signers));
}

// Covers the limits of the version number, null arguments to the content setters, and lists that
// are decoded on their own and then put into the signed data.
TEST(RSignedData, VersionsAndSetterCodes) {
    RSignedData sd;
    // One value beyond each end of the accepted range. Refusing -1 also keeps it free as the
    // failure result of getVersion.
    for (long v : {5L, -1L}) {
        EXPECT_EQ(sd.setVersion(v), 1);
        EXPECT_NE(chainOf(sd).find("setVersion-version(1),Data version is incorrect."), std::string::npos);
    }
    EXPECT_EQ(sd.setVersion(4), 0);
    EXPECT_EQ(sd.getVersion(), 4);
    // A version of more than four octets reads as a failure, never as 0.
    B514Q::ByteString big = bsHex(seq("02050100000000" + tlv("31", "") + seq(kDataOidHex) + tlv("31", "")));
    // The version is the five octets 01 00 00 00 00. Cut to its low four octets it would read as
    // 0, so this value exposes a silent truncation. Decoding succeeds, getVersion reports the
    // failure, and encoding still writes all five octets.
    ASSERT_EQ(sd.fromASN1Object(big), 0);
    EXPECT_EQ(sd.getVersion(), -1);
    EXPECT_EQ(sd.getErrorCode(), 1);
    EXPECT_EQ(hexOf(sd.toASN1Object()), hexOf(big));

    // Content setters number their failures 2 and 3; null arguments fail with 2.
    EXPECT_EQ(sd.setEncapContentInfo(nullptr), 2);
    EXPECT_EQ(sd.setContentInfo(nullptr), 2);
    EXPECT_NE(chainOf(sd).find("setContentInfo-data(2),"), std::string::npos);
    // A deep copy that fails leaves the member as it was.
    RSignerInfos signers;
    B514Q::ByteString one = bsHex(tlv("31", seq("020101")));
    ASSERT_EQ(signers.fromASN1Object(one), 0);
    ASSERT_EQ(sd.setSignerInfos(&signers), 0);
    EXPECT_EQ(sd.getSignerInfos()->count(), 1);
    // Crls set by the setter are written with [1].
    RCertificateRevocationLists crls;
    // The list is decoded from a plain SET with tag 31, yet must appear as a1 inside the signed
    // data. The position in the structure decides the tag, not the form in which the list was
    // read.
    B514Q::ByteString crlSet = bsHex(tlv("31", seq("020107")));
    ASSERT_EQ(crls.fromASN1Object(crlSet), 0);
    ASSERT_EQ(sd.setCrls(&crls), 0);
    EXPECT_EQ(sd.getBitMask(), 0x02);
    B514Q::ByteString enc = sd.toASN1Object();
    EXPECT_NE(hexOf(enc).find(tlv("a1", seq("020107"))), std::string::npos);
}

// Each row pairs an input with the encoding expected afterwards, since BER input comes back as DER
// and so differs from what was read.
TEST(REncapsulatedContentInfo, SegmentsJoinedAndTagForms) {
    struct Case {
        std::string hex;
        int code;
        const char* content;  // null: no eContent
        std::string reencoded;
        const char* inChain;
    };
    // The DER target of the BER rows. The segments 0402aabb and 0401cc lose their headers and
    // become one string 0403aabbcc. In the indefinite row the three 0000 pairs close the
    // constructed string, the [0] and the SEQUENCE, in that order.
    const std::string one = tlv("a0", tlv("04", "aabbcc"));
    const Case cases[] = {
        {seq(kDataOidHex), 0, nullptr, seq(kDataOidHex), nullptr},
        {seq(kDataOidHex + one), 0, "aabbcc", seq(kDataOidHex + one), nullptr},
        // BER: a constructed OCTET STRING of two segments, two octets and one.
        {seq(kDataOidHex + tlv("a0", tlv("24", tlv("04", "aabb") + tlv("04", "cc")))), 0, "aabbcc",
         seq(kDataOidHex + one), nullptr},
        // The same with indefinite lengths throughout.
        {"3080" + kDataOidHex + "a080" "2480" "0402aabb" "0401cc" "0000" "0000" "0000", 0, "aabbcc",
         seq(kDataOidHex + one), nullptr},
        // A primitive [0] is read as the OCTET STRING itself and written back so.
        {seq(kDataOidHex + tlv("80", "aabbcc")), 0, "aabbcc", seq(kDataOidHex + tlv("80", "aabbcc")), nullptr},
        {seq(""), 2, nullptr, "", "fromASN1Object-nCount(2),At least 1 component is required."},
        {seq("020101"), 5, nullptr, "", "asnSeq(5),eContentType component is not ASN1_TAG_OID."},
        {seq(kDataOidHex + tlv("04", "aa")), 8, nullptr, "", "asnSeq(8),eContent option number is not 0."},
        {seq(kDataOidHex + tlv("a0", tlv("02", "01"))), 7, nullptr, "", "fromASN1Object-m_eContent(7),"},
        {seq(kDataOidHex + tlv("a0", tlv("24", tlv("02", "01")))), 7, nullptr, "", "m_eContent(7),"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        for (bool copy : {true, false}) {
            std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
            REncapsulatedContentInfo eci;
            EXPECT_EQ(eci.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), tc.code) << chainOf(eci);
            if (tc.code == 0) {
                // Presence is judged by the null pointer in the table, so a row without content
                // must also leave the mask clear.
                EXPECT_EQ(eci.getBitMask(), tc.content ? 0x01 : 0x00);
                if (tc.content) {
                    EXPECT_EQ(hexOf(eci.getContent()), tc.content);
                }
                EXPECT_EQ(hexOf(eci.toASN1Object()), tc.reencoded);
            } else {
                EXPECT_NE(chainOf(eci).find(tc.inChain), std::string::npos) << chainOf(eci);
            }
        }
    }
    REncapsulatedContentInfo made;
    ASSERT_EQ(made.setContentType(kDataOid), 0);
    const unsigned char bytes[] = {1, 2, 3};
    // This overload takes bare content octets and a count. The record adds the OCTET STRING header
    // and the [0] around it: 010203 becomes a0050403010203.
    made.setContent(bytes, 3);
    EXPECT_EQ(hexOf(made.toASN1Object()), seq(kDataOidHex + tlv("a0", tlv("04", "010203"))));
    EXPECT_EQ(made.setContentType("x"), 1);
    // The refused text must not clear or overwrite the type that was set before.
    EXPECT_EQ(textOf(made.getContentType()), kDataOid);
}

// Checks how the outer tag selects the kind of certificate, how the tag is swapped between the
// untagged and the tagged form, and that refused values do not disturb a stored one.
TEST(RCertificateChoices, SelectorsTagsAndErrors) {
    // Two small SEQUENCEs, no real certificate. The choice looks only at the outer tag, so the
    // content just has to be well-formed.
    const std::string body = seq("020101") + seq("0500");
    struct Case {
        std::string hex;
        int code;
        // One bit for each kind: 1 for the untagged certificate, 2 for [0] and 4 for [1]. 0 means
        // nothing chosen.
        unsigned char choice;
    };
    // The last two rows differ in kind: 9f1f is a readable tag in the multi-octet form that no
    // choice uses, giving code 2, while a0 alone has no length octet and cannot be read at all,
    // giving code 1.
    const Case cases[] = {
        {seq(body), 0, 1},
        {tlv("a0", body), 0, 2},
        {tlv("a1", body), 0, 4},
        {tlv("a2", body), 2, 0},
        {tlv("9f1f", ""), 2, 0},
        {"a0", 1, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.hex);
        std::vector<uint8_t> buf = qxtest::fromHex(tc.hex);
        RCertificateChoices c;
        EXPECT_EQ(c.fromASN1Object(buf.data(), static_cast<int>(buf.size()), false), tc.code) << chainOf(c);
        EXPECT_EQ(c.getBitMask(), tc.choice);
        if (tc.code == 2) {
            EXPECT_NE(chainOf(c).find("fromASN1Object-asnObj(2),Unknown component type."), std::string::npos);
        }
        if (tc.code == 0) {
            EXPECT_EQ(hexOf(c.toASN1Object()), tc.hex);
        }
    }
    // [0]: handed out as a SEQUENCE for the untagged record, written as [0] again.
    RCertificateChoices ext;
    B514Q::ByteString in = bsHex(tlv("a0", body));
    ASSERT_EQ(ext.fromASN1Object(in), 0);
    EXPECT_EQ(hexOf(ext.getExtendedCertificate()), seq(body));
    EXPECT_EQ(hexOf(ext.toASN1Object()), tlv("a0", body));
    // A refused input leaves nothing of the earlier decode: nothing chosen.
    B514Q::ByteString bad = bsHex(tlv("a2", body));
    EXPECT_EQ(ext.fromASN1Object(bad), 2);
    EXPECT_EQ(ext.getBitMask(), 0);
    EXPECT_EQ(ext.toASN1Object().getLength(), 0);
    // Decoded again because the refusal above emptied ext, and the set further down needs it with
    // a value.
    ASSERT_EQ(ext.fromASN1Object(in), 0);
    // An attribute certificate given untagged is written with [1].
    RCertificateChoices ac;
    B514Q::ByteString acDer = bsHex(seq(body));
    EXPECT_EQ(ac.setAttributeCert(acDer), 0);
    EXPECT_EQ(ac.getBitMask(), 4);
    EXPECT_EQ(hexOf(ac.toASN1Object()), tlv("a1", body));
    // The getter gives back the SEQUENCE form although the encoding carries a1, so the caller can
    // pass the value to a record that knows nothing of the tag.
    EXPECT_EQ(hexOf(ac.getAttributeCert()), seq(body));
    B514Q::ByteString none;
    EXPECT_EQ(ac.setAttributeCert(none), 1);  // nothing to store: refused, the old value stays
    EXPECT_EQ(hexOf(ac.toASN1Object()), tlv("a1", body));
    // Nothing chosen: no encoding, and a set refuses the element with 1.
    RCertificateChoices empty;
    EXPECT_EQ(empty.toASN1Object().getLength(), 0);
    EXPECT_EQ(empty.getErrorCode(), 1);
    EXPECT_NE(chainOf(empty).find("m_ucBitMask(1),Any certificate does not setting."), std::string::npos);
    RCertificateSet set;
    EXPECT_EQ(set.add(&empty), 1);
    EXPECT_EQ(set.count(), 0);
    ASSERT_EQ(set.add(&ac), 0);
    ASSERT_EQ(set.add(&ext), 0);
    // Each element keeps its own tag inside the SET, and a1 stays before a0 because it was added
    // first.
    EXPECT_EQ(hexOf(set.toASN1Object()), tlv("31", tlv("a1", body) + tlv("a0", body)));
    // A certificate that does not encode leaves the choice as it was.
    RCertificate unset;  // no validity chosen: does not encode
    RCertificateChoices keep;
    B514Q::ByteString cert = bsHex(seq(body));
    keep.setCertificate(cert);
    // The record overload has to encode its argument and can fail. It must do so before touching
    // the stored value, so both the selector and the bytes of the earlier certificate are still
    // there afterwards.
    EXPECT_EQ(keep.setCertificate(&unset), 1);
    EXPECT_NE(chainOf(keep).find("setCertificate-data(1),"), std::string::npos) << chainOf(keep);
    EXPECT_EQ(keep.getBitMask(), 1);
    EXPECT_EQ(hexOf(keep.getCertificate()), seq(body));
}

// Covers what the list records share: the order of entries, the refusal of an entry that cannot be
// encoded, and the choice of the outer tag.
TEST(ListRecords, AddAndOrder) {
    RDigestAlgorithmIdentifiers digests;
    RAlgorithmIdentifier a, b;
    // The first entry encodes with 11 content octets (300b), the second with 7 (3007). DER order
    // would put the second first, so this pair shows that the list does not sort.
    a.setAlgorithm("2 16 840 1 101 3 4 2 3", true);
    b.setAlgorithm("1 3 14 3 2 26", true);
    ASSERT_EQ(digests.add(&a), 0);
    ASSERT_EQ(digests.add(&b), 0);
    // Kept in the order added, not in DER SET order.
    EXPECT_EQ(hexOf(digests.toASN1Object()),
              tlv("31", seq("0609608648016503040203") + seq("06052b0e03021a")));
    RCertificateRevocationLists crls;
    RCertificateList unset;  // no thisUpdate chosen: does not encode
    EXPECT_EQ(crls.add(&unset), 1);
    EXPECT_NE(chainOf(crls).find("RCertificateRevocationLists::add-data(1),"), std::string::npos) << chainOf(crls);
    // A refused entry must not leave an empty or partial element behind.
    EXPECT_EQ(crls.count(), 0);
    // Tagged [1] IMPLICIT on input, the list writes the tag it read.
    RCertificateRevocationLists tagged;
    // Has to come before the decode, since it makes the list accept a context tag in place of the
    // SET tag 31.
    tagged.setImplicitType();
    B514Q::ByteString in = bsHex(tlv("a1", seq("020101")));
    ASSERT_EQ(tagged.fromASN1Object(in), 0);
    EXPECT_EQ(hexOf(tagged.toASN1Object()), tlv("a1", seq("020101")));
}

}  // namespace
