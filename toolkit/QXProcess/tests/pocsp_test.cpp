// OCSP requests and responses. Requests: read back by `openssl ocsp
// -req_text`, answered by `openssl ocsp -index` as a responder, their
// signature checked by `openssl dgst -verify` over the TBSRequest that
// `openssl asn1parse` cuts out. Responses: the committed answers
// of `openssl ocsp -index` (tests/data/make_ocsp.sh) against openssl's own
// text, and answers it will not give (make_ocsp.py).
#include <ctime>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "POCSPReq.h"
#include "POCSPResProcess.h"
#include "ROCSPResponse.h"
#include "RResponseBytes.h"
#include "TestUtil.h"

namespace {

using qxtest::bsOf;
using qxtest::hexOf;
using qxtest::shq;
using qxtest::textOf;

// OIDs are written as arcs separated by spaces, the form the request builder takes. The SHA1Dotted
// row below shows that the dotted form is refused.
const char kSHA1[] = "1 3 14 3 2 26";
const char kSHA256[] = "2 16 840 1 101 3 4 2 1";
const char kSHA384[] = "2 16 840 1 101 3 4 2 2";
const char kBasic[] = "1 3 6 1 5 5 7 48 1 1";

std::string ocspFile(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/ocsp/" + name; }
B514Q::ByteString ocspBytes(const std::string& name) { return bsOf(qxtest::readFile(ocspFile(name))); }
std::string ocspText(const std::string& name) {
    const std::vector<uint8_t> v = qxtest::readFile(ocspFile(name));
    return std::string(v.begin(), v.end());
}

// The cast to unsigned char is needed because tolower is undefined for negative char values other
// than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// openssl prints hashes, serials and nonces in capitals while hexOf gives small letters, so
// comparisons go through this.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every "<label>: value" line end of an openssl text, in order.
std::vector<std::string> allOf(const std::string& text, const std::string& label) {
    std::vector<std::string> found;
    const std::string key = label + ":";
    // The label may stand anywhere in a line, so indentation does not matter. One blank after the
    // colon is dropped, and a last line without a newline is taken to the end of the text.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t from = at + key.size();
        if (from < text.size() && text[from] == ' ') ++from;
        const size_t end = text.find('\n', from);
        found.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    }
    return found;
}

// openssl's "Dec 15 04:10:17 2026 GMT".
time_t gmtOf(const std::string& text) {
    // The struct is zeroed because strptime sets only the fields its format names. timegm then
    // reads it as UTC, so the result does not depend on the local time zone; text that does not
    // fit gives -1.
    struct tm tm = {};
    if (!strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm)) return -1;
    return timegm(&tm);
}

// The certificate ID blocks of a -resp_text or -req_text, one text each.
std::vector<std::string> certIdBlocks(const std::string& text) {
    // Each block runs from its heading to the next one. The last runs to the end of the text, so
    // it also holds whatever follows the final entry, and text before the first heading belongs to
    // no block.
    std::vector<std::string> blocks;
    size_t at = text.find("Certificate ID:");
    while (at != std::string::npos) {
        const size_t next = text.find("Certificate ID:", at + 1);
        blocks.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return blocks;
}

// Leaves the request behind as req.der in the given directory. The tests that run asn1parse on
// that file afterwards rely on this call having come first.
std::string reqText(qxtest::TempDir& dir, B514Q::ByteString& der) {
    qxtest::writeFile(dir.file("req.der"), qxtest::vecOf(der));
    std::string out;
    EXPECT_EQ(qxtest::openssl("ocsp -reqin " + shq(dir.file("req.der")) + " -req_text", &out), 0) << out;
    return out;
}

// ---- request builder --------------------------------------------------------

struct HashFormCase {
    const char* name;
    const char* oid;  // null: the default
    // Here the caller supplies finished hashes, so the builder only has to know the algorithm's
    // OID.
    int bySN;         // addTargetCertBySN with hashes
    // Here the builder must compute the issuer hashes itself, so it can refuse an algorithm that
    // the other form takes.
    int byIssuer;     // addTargetCertBySN / addTargetCertByCert with the issuer
};

// SHA384 separates the two forms: it is taken with ready hashes (0) but refused when the hashes
// must be computed (1). The dotted SHA-1 OID and SHA224 are refused by both, with 3 and 1. For the
// accepted rows that name an OID, the row name in small letters is also used as openssl's digest
// option, so it must be a digest name openssl knows.
const HashFormCase kHashForms[] = {
    {"Default", nullptr, 0, 0},
    {"SHA1", kSHA1, 0, 0},
    {"MD5", "1 2 840 113549 2 5", 0, 0},
    {"SHA256", kSHA256, 0, 0},
    {"SHA384", kSHA384, 0, 1},
    {"SHA512", "2 16 840 1 101 3 4 2 3", 0, 0},
    {"SHA1Dotted", "1.3.14.3.2.26", 3, 1},
    {"SHA224", "2 16 840 1 101 3 4 2 4", 3, 1},
};

class OcspHashForm : public ::testing::TestWithParam<HashFormCase> {};

TEST_P(OcspHashForm, AcceptedWhereTheFormTakesIt) {
    const HashFormCase& c = GetParam();
    // The builder takes a non-const char pointer, hence the cast; a null pointer selects the
    // default, SHA-1.
    char* oid = const_cast<char*>(c.oid);
    B514Q::ByteString ca = ocspBytes("ca.der"), good = ocspBytes("good.der");
    // Four-byte values are far shorter than any of these digests, yet the ready-hash form is
    // expected to return 0 for them: it does not hold the length against the algorithm.
    B514Q::ByteString nameHash = qxtest::bsHex("00112233"), keyHash = qxtest::bsHex("44556677");
    B514Q::ByteString serial = qxtest::bsHex("1001");
    POCSPReq bySN, byIssuer, byCert;
    EXPECT_EQ(bySN.addTargetCertBySN(nameHash, keyHash, serial, oid), c.bySN);
    EXPECT_EQ(byIssuer.addTargetCertBySN(ca, serial, oid), c.byIssuer);
    EXPECT_EQ(byCert.addTargetCertByCert(good, ca, oid), c.byIssuer);
    if (c.byIssuer != 0) {
        EXPECT_NE(textOf(byCert.getErrorInfo()).find("is not suported hash algorithm."), std::string::npos);
        return;
    }
    // openssl names the hash, takes no NULL parameter and computes the same
    // issuer hashes from the same certificates.
    qxtest::TempDir dir;
    B514Q::ByteString der;
    ASSERT_EQ(byCert.makeOcspReq(&der, false), 0);
    B514Q::ByteString bySerial;
    ASSERT_EQ(byIssuer.makeOcspReq(&bySerial, false), 0);
    // Naming the target by issuer and serial 1001 must give the same bytes as passing good.der
    // with its issuer, so the comparison with openssl below covers both forms.
    EXPECT_EQ(hexOf(bySerial), hexOf(der));
    const std::string ours = reqText(dir, der);
    const std::string digest = c.oid == nullptr ? "sha1" : lower(c.name);
    std::string theirs;
    // The option order matters to openssl: the digest applies to the certificate IDs after it, and
    // -serial uses the issuer given before it.
    ASSERT_EQ(qxtest::openssl("ocsp -" + digest + " -issuer " + shq(ocspFile("ca.pem")) + " -serial 0x1001 -no_nonce" +
                                  " -reqout " + shq(dir.file("theirs.der")) + " -req_text",
                              &theirs),
              0)
        << theirs;
    EXPECT_EQ(allOf(ours, "Issuer Name Hash"), allOf(theirs, "Issuer Name Hash"));
    EXPECT_EQ(allOf(ours, "Issuer Key Hash"), allOf(theirs, "Issuer Key Hash"));
    EXPECT_EQ(allOf(ours, "Hash Algorithm"), allOf(theirs, "Hash Algorithm"));
    EXPECT_EQ(allOf(ours, "Serial Number"), std::vector<std::string>{"1001"});
    std::string parsed;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + shq(dir.file("req.der")), &parsed), 0);
    // The request is unsigned, so there is no signature algorithm whose NULL parameter could show
    // up in this listing.
    EXPECT_EQ(parsed.find("NULL"), std::string::npos) << parsed;
}

INSTANTIATE_TEST_SUITE_P(Hashes, OcspHashForm, ::testing::ValuesIn(kHashForms),
                         [](const ::testing::TestParamInfo<HashFormCase>& i) { return std::string(i.param.name); });

// A requestor name does not stand in for a target: the builder still returns 1, here with the flag
// set as well as without it.
TEST(OcspRequest, NoTargetIsRefused) {
    B514Q::ByteString out, requestor = ocspBytes("requester.der");
    POCSPReq fresh;
    EXPECT_EQ(fresh.makeOcspReq(&out, false), 1);
    EXPECT_NE(textOf(fresh.getErrorInfo()).find("Add target certificate."), std::string::npos);
    POCSPReq nameOnly;
    ASSERT_EQ(nameOnly.setRequestorCert(requestor), 0);
    EXPECT_EQ(nameOnly.makeOcspReq(&out, true), 1);
}

TEST(OcspRequest, TwoTargetsNonceAndAcceptableTypesAsOpensslReadsThem) {
    B514Q::ByteString ca = ocspBytes("ca.der"), good = ocspBytes("good.der"), revoked = ocspBytes("revoked.der");
    // The response type is passed as the text of its OID, not as DER.
    B514Q::ByteString nonce = qxtest::bsHex("0102030405060708"), basic = qxtest::bsText(kBasic);
    B514Q::ByteString requestor = ocspBytes("requester.der");
    POCSPReq req;
    ASSERT_EQ(req.setRequestorCert(requestor), 0);
    ASSERT_EQ(req.addTargetCertByCert(good, ca, nullptr), 0);
    // The hash is chosen per target, so one request may mix algorithms; the Hash Algorithm check
    // below expects sha1 and then sha256, in the order the targets were added.
    ASSERT_EQ(req.addTargetCertByCert(revoked, ca, const_cast<char*>(kSHA256)), 0);
    ASSERT_EQ(req.setNonce(nonce), 0);
    ASSERT_EQ(req.addAcceptableResponseType(basic), 0);
    B514Q::ByteString der;
    ASSERT_EQ(req.makeOcspReq(&der, false), 0);
    qxtest::TempDir dir;
    const std::string text = reqText(dir, der);
    EXPECT_NE(text.find("Requestor Name: DirName:C = KR, O = QX Test, CN = OCSP Requester"), std::string::npos)
        << text;
    EXPECT_EQ(allOf(text, "Serial Number"), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_EQ(allOf(text, "Hash Algorithm"), (std::vector<std::string>{"sha1", "sha256"}));
    // The nonce first, then the acceptable types; neither critical.
    const size_t n = text.find("OCSP Nonce:");
    const size_t a = text.find("Acceptable OCSP Responses:");
    ASSERT_NE(n, std::string::npos) << text;
    ASSERT_NE(a, std::string::npos) << text;
    EXPECT_LT(n, a);
    // Searching from the heading's position makes sure the value belongs to the nonce and not to
    // something printed earlier.
    EXPECT_NE(text.find("0102030405060708", n), std::string::npos) << text;
    EXPECT_NE(text.find("Basic OCSP Response", a), std::string::npos) << text;
    EXPECT_EQ(text.find("critical"), std::string::npos) << text;
    EXPECT_EQ(text.find("Signature Algorithm"), std::string::npos) << text;
}

// With neither a nonce nor a response type the extensions field has to be left out altogether, not
// written as an empty list.
TEST(OcspRequest, NoExtensionsWithoutNonceOrTypes) {
    B514Q::ByteString ca = ocspBytes("ca.der"), good = ocspBytes("good.der");
    POCSPReq req;
    ASSERT_EQ(req.addTargetCertByCert(good, ca, nullptr), 0);
    B514Q::ByteString der;
    ASSERT_EQ(req.makeOcspReq(&der, false), 0);
    qxtest::TempDir dir;
    EXPECT_EQ(reqText(dir, der).find("Request Extensions"), std::string::npos);
}

// Without an issuer certificate there is no key to hash, so the authority key identifier of the
// certificate serves as the issuer key hash. That works only if the identifier has the 20 bytes of
// a SHA-1 digest; the shorter one in short.der gives 6.
TEST(OcspRequest, CertAloneUsesItsAuthorityKeyIdentifier) {
    B514Q::ByteString good = ocspBytes("good.der"), shortAki = ocspBytes("short.der");
    POCSPReq req;
    ASSERT_EQ(req.addTargetCertByCert(good), 0);
    B514Q::ByteString der;
    ASSERT_EQ(req.makeOcspReq(&der, false), 0);
    qxtest::TempDir dir;
    const std::string ours = reqText(dir, der);
    // The responder's own text names the same issuer hashes.
    const std::string resp = ocspText("status.txt");
    // The entries in status.txt come from openssl, so its first block can serve as the reference
    // for both hashes.
    EXPECT_EQ(allOf(ours, "Issuer Key Hash"), std::vector<std::string>{allOf(resp, "Issuer Key Hash")[0]});
    EXPECT_EQ(allOf(ours, "Issuer Name Hash"), std::vector<std::string>{allOf(resp, "Issuer Name Hash")[0]});
    POCSPReq shortReq;
    EXPECT_EQ(shortReq.addTargetCertByCert(shortAki), 6);
    EXPECT_NE(textOf(shortReq.getErrorInfo()).find("Issuer Key Id's length is not 20."), std::string::npos);
    POCSPReq noAki;
    B514Q::ByteString ca = ocspBytes("ca.der");
    EXPECT_EQ(noAki.addTargetCertByCert(ca), 4);
    // A SEQUENCE holding the INTEGER 1: well-formed DER, but not a certificate, which gives a
    // different code from a real certificate that cannot be used alone.
    B514Q::ByteString junk = qxtest::bsHex("3003020101");
    EXPECT_EQ(noAki.addTargetCertByCert(junk), 1);
}

struct Asn1Line {
    // The offset is that of the tag, the header counts the tag and length octets, and the length
    // is the content alone. An item at offset 4 with header 4 and length 100 therefore ends before
    // offset 108.
    size_t offset, header, length;
    int depth;
    std::string kind;
};

// The items of `openssl asn1parse` over a DER file.
std::vector<Asn1Line> asn1Lines(const std::string& path) {
    std::string out;
    EXPECT_EQ(qxtest::openssl("asn1parse -inform DER -in " + shq(path), &out), 0) << out;
    std::vector<Asn1Line> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        Asn1Line l{};
        char form[8] = {0}, kind[256] = {0};
        // The first five fields must match; the description after the colon may be missing. It
        // keeps its padding and any printed value, so users compare only its beginning. The widths
        // 7 and 255 leave room for the terminating zero in both buffers.
        if (std::sscanf(line.c_str(), " %zu:d=%d hl=%zu l=%zu %7[a-z]: %255[^\n]", &l.offset, &l.depth, &l.header,
                        &l.length, form, kind) >= 5) {
            l.kind = kind;
            lines.push_back(l);
        }
    }
    return lines;
}

struct SignCase {
    const char* name;
    // Passed on to makeSigOcspReq; 0 leaves the choice to the builder, and the first row expects
    // that to be SHA-1.
    int hashAlg;
    const char* hash;
    const char* algText;
    int caCerts;  // CA certificates given as an array (-1: as an empty caPubs)
};

const SignCase kSignCases[] = {
    {"DefaultHashNoCaPubs", 0, "sha1", "sha1WithRSAEncryption", -1},
    {"SHA256TwoCaCerts", 1012, "sha256", "sha256WithRSAEncryption", 2},
};

class OcspSignedRequest : public ::testing::TestWithParam<SignCase> {};

// Rather than trusting the builder's own parser, the test cuts the signed bytes and the signature
// out of the encoded request by the offsets openssl reports, then has openssl verify one against
// the other.
TEST_P(OcspSignedRequest, VerifiesAndCarriesTheCertificates) {
    const SignCase& c = GetParam();
    B514Q::ByteString ca = ocspBytes("ca.der"), good = ocspBytes("good.der");
    B514Q::ByteString key = ocspBytes("requester.p8"), cert = ocspBytes("requester.der");
    POCSPReq req;
    ASSERT_EQ(req.setRequestorCert(cert), 0);
    ASSERT_EQ(req.addTargetCertByCert(good, ca, nullptr), 0);
    B514Q::ByteString der;
    // The two overloads differ in how they take CA certificates: one encoded set, which may be
    // empty, or an array with its count.
    if (c.caCerts < 0) {
        B514Q::ByteString none;
        ASSERT_EQ(req.makeSigOcspReq(key, cert, none, &der, c.hashAlg), 0) << textOf(req.getErrorInfo());
    } else {
        B514Q::ByteString cas[2] = {ocspBytes("ca.der"), ocspBytes("ca8.der")};
        ASSERT_EQ(req.makeSigOcspReq(key, cert, cas, c.caCerts, &der, c.hashAlg), 0) << textOf(req.getErrorInfo());
    }
    qxtest::TempDir dir;
    const std::string text = reqText(dir, der);
    EXPECT_NE(text.find(std::string("Signature Algorithm: ") + c.algText), std::string::npos) << text;
    // openssl cuts out the TBSRequest, the signature bits and the certificates
    // and checks the signature with the requester's key.
    const std::vector<Asn1Line> lines = asn1Lines(dir.file("req.der"));
    const std::vector<uint8_t> sent = qxtest::readFile(dir.file("req.der"));
    ASSERT_GE(lines.size(), 2u);
    // Item 0 is the outer OCSPRequest, so item 1 is its first child, the TBSRequest. The signature
    // covers its tag and length octets too, which is why the slice starts at the offset and not
    // behind the header.
    const Asn1Line& tbs = lines[1];
    qxtest::writeFile(dir.file("tbs.der"), std::vector<uint8_t>(sent.begin() + tbs.offset,
                                                                sent.begin() + tbs.offset + tbs.header + tbs.length));
    size_t certs = 0;
    bool sigSeen = false;
    for (const Asn1Line& l : lines) {
        // Skips everything inside the TBSRequest, so that the depth tests below see only items of
        // the signature part.
        if (l.offset < tbs.offset + tbs.header + tbs.length) continue;
        // The request is at depth 0, the [0] wrapper at 1, the Signature SEQUENCE at 2, and its
        // algorithm, BIT STRING and certificate wrapper at 3.
        if (l.depth == 3 && l.kind.find("BIT STRING") == 0) {
            sigSeen = true;
            // The first content octet of a BIT STRING counts its unused bits and is not part of
            // the signature: content of 257 bytes yields 256 signature bytes.
            const size_t from = l.offset + l.header + 1;
            qxtest::writeFile(dir.file("sig.bin"),
                              std::vector<uint8_t>(sent.begin() + from, sent.begin() + l.offset + l.header + l.length));
        }
        // Below the certificate wrapper at depth 3 comes the list at 4 and each certificate at 5.
        // The fields inside a certificate lie deeper and are not counted.
        if (l.depth == 5 && l.kind.find("SEQUENCE") == 0) ++certs;
    }
    ASSERT_TRUE(sigSeen);
    // The signer's certificate is carried in each case, so two CA certificates make three and an
    // empty set leaves one.
    EXPECT_EQ(certs, 1u + (c.caCerts < 0 ? 0u : static_cast<size_t>(c.caCerts)));
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + shq(ocspFile("requester.der")) + " -pubkey -noout -out " +
                                  shq(dir.file("pub.pem")),
                              &out),
              0)
        << out;
    // openssl dgst exits with 0 only if the signature verifies, so the return code is the actual
    // check.
    EXPECT_EQ(qxtest::openssl(std::string("dgst -") + c.hash + " -verify " + shq(dir.file("pub.pem")) +
                                  " -signature " + shq(dir.file("sig.bin")) + " " + shq(dir.file("tbs.der")),
                              &out),
              0)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Forms, OcspSignedRequest, ::testing::ValuesIn(kSignCases),
                         [](const ::testing::TestParamInfo<SignCase>& i) { return std::string(i.param.name); });

// The combinations show which problem is reported first: a missing target (1) comes before
// unusable CA data, and an unreadable key (3) also comes before it. Only with a target and a good
// key does the CA data itself give 8.
TEST(OcspSignedRequestErrors, BadKeyAndBadCaCert) {
    B514Q::ByteString ca = ocspBytes("ca.der"), good = ocspBytes("good.der"), cert = ocspBytes("requester.der");
    // The SEQUENCE header promises three content bytes but only one follows, so this cannot be
    // read as a key or as a certificate.
    B514Q::ByteString key = ocspBytes("requester.p8"), junk = qxtest::bsHex("300301");
    B514Q::ByteString out;
    POCSPReq noTarget;
    EXPECT_EQ(noTarget.makeSigOcspReq(key, cert, junk, &out, 0), 1);
    POCSPReq req;
    ASSERT_EQ(req.addTargetCertByCert(good, ca, nullptr), 0);
    EXPECT_EQ(req.makeSigOcspReq(junk, cert, junk, &out, 0), 3);
    EXPECT_EQ(req.makeSigOcspReq(key, cert, junk, &out, 0), 8);
    B514Q::ByteString cas[1] = {junk};
    // This request has a target, so the 1 here is the array form's own answer to an unreadable CA
    // certificate, unlike the 8 from the form above.
    EXPECT_EQ(req.makeSigOcspReq(key, cert, cas, 1, &out, 0), 1);
}

// ---- the live responder and the responses it gives ----------------------------

struct StatusRow {
    std::string status;  // "0", "X" or the revocation time text
    // The CRL reason code, or -1 if there is none. Zero could not mean "none", because it is
    // itself a reason code, unspecified.
    int reason;
};

// Sends one request for four certificates through a real responder, so that the builder and the
// reader are both tested against openssl and not merely against each other.
TEST(OcspExchange, OpensslResponderAnswersOurRequest) {
    const char* targets[] = {"good.der", "revoked.der", "revokednr.der", "unknown.der"};
    B514Q::ByteString ca = ocspBytes("ca.der");
    POCSPReq req;
    for (const char* t : targets) {
        B514Q::ByteString cert = ocspBytes(t);
        ASSERT_EQ(req.addTargetCertByCert(cert, ca, nullptr), 0) << t;
    }
    B514Q::ByteString nonce = qxtest::bsHex("a1a2a3a4a5a6a7a8"), basic = qxtest::bsText(kBasic);
    ASSERT_EQ(req.setNonce(nonce), 0);
    ASSERT_EQ(req.addAcceptableResponseType(basic), 0);
    B514Q::ByteString der;
    ASSERT_EQ(req.makeOcspReq(&der, false), 0);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("req.der"), qxtest::vecOf(der));
    std::string out;
    // The responder looks the serials up in index.txt and answers offline from the request file;
    // no server is started.
    ASSERT_EQ(qxtest::openssl("ocsp -index " + shq(ocspFile("index.txt")) + " -CA " + shq(ocspFile("ca.pem")) +
                                  " -rsigner " + shq(ocspFile("responder.pem")) + " -rkey " +
                                  shq(ocspFile("responder.key")) + " -reqin " + shq(dir.file("req.der")) +
                                  " -respout " + shq(dir.file("resp.der")) + " -ndays 1",
                              &out),
              0)
        << out;
    B514Q::ByteString resp = bsOf(qxtest::readFile(dir.file("resp.der")));
    POCSPResProcess proc;
    ASSERT_EQ(proc.parseOcspResponse(resp), 0) << textOf(proc.getErrorInfo());
    EXPECT_EQ(proc.getResponseStatus(), 0);
    ASSERT_EQ(proc.getSingleResCount(), 4);
    // The rows follow the order in which the targets were added. A revoked certificate has its
    // time as status text; the second has reason 1, the third was revoked without a reason, and
    // the last is not known to the responder.
    const StatusRow want[] = {{"0", -1}, {"20240115093000Z", 1}, {"20230301120000Z", -1}, {"X", -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(textOf(proc.getSingleRes(i)->bsStatus), want[i].status) << i;
        EXPECT_EQ(proc.getSingleRes(i)->nRevocationReason, want[i].reason) << i;
    }
    // As a positive DER INTEGER this serial needs a leading zero octet, 00 80 f1, because its top
    // bit is set; the record is expected without that octet.
    EXPECT_EQ(hexOf(proc.getSingleRes(3)->bsSerialNumber), "80f1");
    // openssl puts the nonce's extnValue content back as it came.
    EXPECT_EQ(hexOf(proc.getNonce()), "a1a2a3a4a5a6a7a8");
    EXPECT_EQ(hexOf(proc.getResponderCert()), hexOf(qxtest::readFile(ocspFile("responder.der"))));
}

struct CommittedCase {
    const char* name;
    // Tells which of the two ResponderID choices the response uses, by key hash or by name; the
    // getter for the other choice must come back empty.
    bool byKey;
};

const CommittedCase kCommitted[] = {{"status", false}, {"keyid", true}, {"nonext", false}};

class OcspCommittedResponse : public ::testing::TestWithParam<CommittedCase> {};

// Takes the expected values from openssl's text of the same response, so a new fixture needs only
// its .der and .txt files and a row in the table. Entries are matched by position, the i-th block
// with the i-th record.
TEST_P(OcspCommittedResponse, FieldsAgreeWithOpenssl) {
    const CommittedCase& c = GetParam();
    const std::string text = ocspText(std::string(c.name) + ".txt");
    B514Q::ByteString der = ocspBytes(std::string(c.name) + ".der");
    POCSPResProcess proc;
    ASSERT_EQ(proc.parseOcspResponse(der), 0) << textOf(proc.getErrorInfo());
    EXPECT_EQ(proc.getProducedAt(), gmtOf(allOf(text, "Produced At")[0]));
    const std::string responderId = allOf(text, "Responder Id")[0];
    if (c.byKey) {
        EXPECT_EQ(upper(hexOf(proc.getResponderKeyHash())), responderId);
        EXPECT_EQ(proc.getResponderName().getLength(), 0);
    } else {
        // The first RDN of C = KR, ...: a SET holding countryName KR.
        EXPECT_EQ(hexOf(proc.getResponderName()), "310b3009060355040613024b52");
        EXPECT_EQ(proc.getResponderKeyHash().getLength(), 0);
    }
    const std::vector<std::string> blocks = certIdBlocks(text);
    // Checked with ASSERT because the loop below indexes the records by block number.
    ASSERT_EQ(proc.getSingleResCount(), static_cast<int>(blocks.size()));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string& b = blocks[i];
        OCSP_SINGLE_RES* rec = proc.getSingleRes(static_cast<int>(i));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(upper(hexOf(rec->bsIssuerNameHash)), allOf(b, "Issuer Name Hash")[0]);
        EXPECT_EQ(upper(hexOf(rec->bsIssuerKeyHash)), allOf(b, "Issuer Key Hash")[0]);
        EXPECT_EQ(upper(hexOf(rec->bsSerialNumber)), allOf(b, "Serial Number")[0]);
        EXPECT_EQ(rec->tThisUpdate, gmtOf(allOf(b, "This Update")[0]));
        const std::vector<std::string> next = allOf(b, "Next Update");
        // nextUpdate is optional in a response; the record shows its absence as 0.
        EXPECT_EQ(rec->tNextUpdate, next.empty() ? 0 : gmtOf(next[0]));
        const std::string status = allOf(b, "Cert Status")[0];
        if (status == "good") {
            EXPECT_EQ(textOf(rec->bsStatus), "0");
        } else if (status == "unknown") {
            EXPECT_EQ(textOf(rec->bsStatus), "X");
        } else {
            // Anything other than good or unknown has to be a revocation, so unexpected wording in
            // the text fails here instead of being read as a time.
            ASSERT_EQ(status, "revoked");
            struct tm tm = {};
            const std::string s = textOf(rec->bsStatus);
            ASSERT_NE(strptime(s.c_str(), "%Y%m%d%H%M%SZ", &tm), nullptr) << s;
            EXPECT_EQ(timegm(&tm), gmtOf(allOf(b, "Revocation Time")[0]));
        }
        const std::vector<std::string> reason = allOf(b, "Revocation Reason");
        // openssl prints the name and then the code, as in "keyCompromise (0x1)". Skipping the
        // three characters "(0x" leaves "1)", and stoi in base 16 stops at the bracket and returns
        // 1.
        EXPECT_EQ(rec->nRevocationReason, reason.empty() ? -1 : std::stoi(reason[0].substr(reason[0].find("(0x") + 3),
                                                                           nullptr, 16));
    }
    const size_t n = text.find("OCSP Nonce:");
    if (n == std::string::npos) {
        EXPECT_EQ(proc.getNonce().getLength(), 0);
    } else {
        // The value stands on the line after the heading: getline drops the heading, and the
        // extraction operator skips the indentation and reads up to the next white space.
        std::istringstream lines(text.substr(n));
        std::string line, value;
        std::getline(lines, line);
        lines >> value;
        EXPECT_EQ(upper(hexOf(proc.getNonce())), value);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OcspCommittedResponse, ::testing::ValuesIn(kCommitted),
                         [](const ::testing::TestParamInfo<CommittedCase>& i) { return std::string(i.param.name); });

struct OutcomeCase {
    const char* name;  // fixture
    // 0 means the response could be read, not that the responder gave an answer: trylater returns
    // 0 with status 3.
    int code;          // parseOcspResponse
    int64_t status;
    const char* text;  // expected in the error chain, or ""
};

// In the rows that fail with 3 or 4 the outer response is a successful one, so the status stays 0
// and the fault lies in what it carries. many128 and many129 stand on either side of the limit on
// single responses.
const OutcomeCase kOutcomes[] = {
    {"trylater", 0, 3, ""},
    {"status4", 0, 4, ""},
    {"crafted", 0, 0, ""},
    {"badtype", 3, 0, "Response type is not OID_id_pkix_ocsp_basic."},
    {"version2", 4, 0, "ResponseData Version is not v1(0)."},
    {"nocerts", 4, 0, "Responder Cert is required."},
    {"badsig", 4, 0, ""},
    {"foreignname", 4, 0, "is not the responder"},
    {"foreignkey", 4, 0, "is not the responder"},
    {"otherbykey", 0, 0, ""},
    {"many128", 0, 0, ""},
    {"many129", 4, 0, "SingleResponse count over(128)"},
};

class OcspOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OcspOutcome, CodeStatusAndText) {
    const OutcomeCase& c = GetParam();
    B514Q::ByteString der = ocspBytes(std::string(c.name) + ".der");
    POCSPResProcess proc;
    EXPECT_EQ(proc.parseOcspResponse(der), c.code) << textOf(proc.getErrorInfo());
    EXPECT_EQ(proc.getResponseStatus(), c.status);
    // An empty expected text is found in every string, so rows without one pass here.
    EXPECT_NE(textOf(proc.getErrorInfo()).find(c.text), std::string::npos) << textOf(proc.getErrorInfo());
    EXPECT_LE(proc.getSingleResCount(), POCSPResProcess::MAX_SINGLE_RES);
    if (c.code != 0) {
        // A failed parse must leave no records behind, including those of a response that fails
        // only on its record count.
        EXPECT_EQ(proc.getSingleResCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OcspOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<OutcomeCase>& i) { return std::string(i.param.name); });

// The basic-response step codes behind parseOcspResponse's 4.
TEST(OcspBasicResponse, StepCodes) {
    const std::pair<const char*, int> cases[] = {{"crafted", 0},   {"version2", 2},    {"nocerts", 6},
                                                 {"badsig", 13},   {"foreignname", 13}, {"foreignkey", 13},
                                                 {"many129", 14}};
    for (const auto& c : cases) {
        B514Q::ByteString der = ocspBytes(std::string(c.first) + ".der");
        // The outer layer is taken off with the ASN.1 class itself, because parseBasicOCSPResponse
        // expects just the inner BasicOCSPResponse bytes.
        ROCSPResponse outer;
        ASSERT_EQ(outer.fromASN1Object(der), 0) << c.first;
        B514Q::ByteString basic = outer.getResponseBytes()->getResponse();
        POCSPResProcess proc;
        EXPECT_EQ(proc.parseBasicOCSPResponse(basic), c.second) << c.first << textOf(proc.getErrorInfo());
    }
}

// ---- a responder named in another encoding ---------------------------------

std::string derLen(size_t n) {
    if (n < 0x80) return std::string(1, static_cast<char>(n));
    std::string b;
    for (; n > 0; n >>= 8) b.insert(b.begin(), static_cast<char>(n & 0xff));
    return std::string(1, static_cast<char>(0x80 | b.size())) + b;
}
// The tag is written as one octet, which covers tag numbers up to 30. The length comes from the
// finished body, so nested structures are built from the inside out.
std::string tlv(int tag, const std::string& body) { return std::string(1, static_cast<char>(tag)) + derLen(body.size()) + body; }
std::string seqOf(const std::string& body) { return tlv(0x30, body); }
std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// One attribute of a Name: its type (the last arc under 2.5.4), string tag
// and value, as one RDN.
std::string rdn(int arc, int tag, const std::string& value) {
    return tlv(0x31, seqOf(tlv(0x06, std::string("\x55\x04", 2) + static_cast<char>(arc)) + tlv(tag, value)));
}

const int kPrintable = 0x13, kUtf8 = 0x0c;

// A successful response naming its responder by the Name given, signed with
// the responder's key by openssl, the responder's certificate first.
std::string responseNamedBy(qxtest::TempDir& dir, const std::string& name) {
    // The CertID uses SHA-1 without parameters, made-up 20-byte issuer hashes and serial 1001. The
    // issuer need not exist, as these tests look only at who signed the response.
    const std::string certId = seqOf(seqOf(tlv(0x06, "\x2b\x0e\x03\x02\x1a")) + tlv(0x04, std::string(20, '\x11')) +
                                     tlv(0x04, std::string(20, '\x22')) + tlv(0x02, "\x10\x01"));
    // The empty [0] is the status good, followed by thisUpdate; nextUpdate is left out.
    const std::string single = seqOf(certId + tlv(0x80, "") + tlv(0x18, "20240201000000Z"));
    // Tag a1 is the byName choice of ResponderID, followed by producedAt and the list with the one
    // entry.
    const std::string tbs = seqOf(tlv(0xa1, name) + tlv(0x18, "20240201000000Z") + seqOf(single));
    qxtest::writeFile(dir.file("tbs.der"), tbs);
    std::string out;
    // Signs the complete encoding of the response data including its header. The digest has to
    // match the algorithm identifier written below, sha256WithRSAEncryption.
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -sign " + shq(ocspFile("responder.key")) + " -out " +
                                  shq(dir.file("sig")) + " " + shq(dir.file("tbs.der")), &out), 0) << out;
    const std::string sig = fileText(dir.file("sig"));
    const std::string alg = seqOf(tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b") + tlv(0x05, ""));
    // The zero octet before the signature is the BIT STRING's count of unused bits. It is built
    // with an explicit length because the literal "\0" would convert to an empty string.
    const std::string basic = seqOf(tbs + alg + tlv(0x03, std::string(1, '\0') + sig) +
                                    tlv(0xa0, seqOf(fileText(ocspFile("responder.der")))));
    const std::string bytes = seqOf(tlv(0x06, "\x2b\x06\x01\x05\x05\x07\x30\x01\x01") + tlv(0x04, basic));
    // ENUMERATED 0 is the status successful, and the [0] wrapper holds the response bytes.
    return seqOf(tlv(0x0a, std::string(1, '\0')) + tlv(0xa0, bytes));
}

// The responder's certificate names it C=KR (PrintableString), O=QX Test and
// CN=OCSP Responder (UTF8String). A ResponderID holding the same name in
// other string types, ASCII case or blank runs names the same responder, as
// openssl finds it among the response's certificates; another name does not.
TEST(OcspResponse, TheResponderNamedInAnotherEncodingIsTheFirstCertificate) {
    struct Row {
        const char* what;
        std::string name;
        // Expected of openssl and of our reader alike. The last row shows that the order of the
        // RDNs counts, even though the attributes are the same.
        bool same;
    } rows[] = {
        {"as in the certificate",
         seqOf(rdn(6, kPrintable, "KR") + rdn(10, kUtf8, "QX Test") + rdn(3, kUtf8, "OCSP Responder")), true},
        {"other string types",
         seqOf(rdn(6, kUtf8, "KR") + rdn(10, kPrintable, "QX Test") + rdn(3, kPrintable, "OCSP Responder")), true},
        {"other case and spacing",
         seqOf(rdn(6, kPrintable, "kr") + rdn(10, kUtf8, " QX  Test") + rdn(3, kPrintable, "ocsp   RESPONDER ")),
         true},
        {"another name",
         seqOf(rdn(6, kPrintable, "KR") + rdn(10, kUtf8, "QX Test") + rdn(3, kUtf8, "OCSP Responder 2")), false},
        {"the attributes in another order",
         seqOf(rdn(10, kUtf8, "QX Test") + rdn(6, kPrintable, "KR") + rdn(3, kUtf8, "OCSP Responder")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        qxtest::TempDir dir;
        const std::string der = responseNamedBy(dir, row.name);
        qxtest::writeFile(dir.file("resp.der"), der);
        // openssl looks for the signer by the ResponderID among the carried
        // certificates; trusted as it is, it then checks the signature.
        std::string out;
        const int verified = qxtest::openssl("ocsp -respin " + shq(dir.file("resp.der")) + " -VAfile " +
                                                 shq(ocspFile("responder.pem")) + " -no_nonce -no_cert_checks",
                                             &out);
        // The row's expectation is first confirmed with openssl. Both the exit code and the
        // message are needed, so that a response which merely parses does not count as verified.
        EXPECT_EQ(verified == 0 && out.find("Response verify OK") != std::string::npos, row.same) << out;
        B514Q::ByteString bs = bsOf(std::vector<uint8_t>(der.begin(), der.end()));
        POCSPResProcess proc;
        EXPECT_EQ(proc.parseOcspResponse(bs), row.same ? 0 : 4) << textOf(proc.getErrorInfo());
        if (!row.same)
            EXPECT_NE(textOf(proc.getErrorInfo()).find("is not the responder the ResponderID names"), std::string::npos);
        else
            EXPECT_EQ(proc.getSingleResCount(), 1);
    }
}

// The inputs are nothing at all, a lone tag, an INTEGER where the ENUMERATED status belongs, and a
// SEQUENCE announcing 10 content bytes of which 8 are there.
TEST(OcspResponse, MalformedInput) {
    const char* inputs[] = {"", "30", "3003020100", "300a0a01003005060100"};
    for (const char* hex : inputs) {
        B514Q::ByteString der = qxtest::bsHex(hex);
        POCSPResProcess proc;
        EXPECT_EQ(proc.parseOcspResponse(der), 1) << hex;
    }
    B514Q::ByteString truncated = ocspBytes("status.der");
    // The outer length still counts the ten bytes cut off, so the response runs past the end of
    // its input.
    truncated.setLength(truncated.getLength() - 10);
    POCSPResProcess proc;
    EXPECT_EQ(proc.parseOcspResponse(truncated), 1);
}

TEST(OcspResponse, TwoNoncesKeepTheSecond) {
    B514Q::ByteString der = ocspBytes("twononce.der");
    POCSPResProcess proc;
    ASSERT_EQ(proc.parseOcspResponse(der), 0) << textOf(proc.getErrorInfo());
    EXPECT_EQ(textOf(proc.getNonce()), "second-nonce");
}

// One reader is used for several responses in a row, each lacking something the one before it had.
// Whatever a response does not set must come back empty and not keep its earlier value.
TEST(OcspResponse, ALaterParseKeepsNothingOfTheFirst) {
    B514Q::ByteString withNonce = ocspBytes("status.der"), keyId = ocspBytes("keyid.der");
    B514Q::ByteString without = ocspBytes("nonext.der"), crafted = ocspBytes("crafted.der");
    POCSPResProcess proc;
    ASSERT_EQ(proc.parseOcspResponse(keyId), 0);
    // These two checks make sure there is something to clear; without them the empty results after
    // the next parse would prove nothing.
    ASSERT_GT(proc.getNonce().getLength(), 0);
    ASSERT_GT(proc.getResponderKeyHash().getLength(), 0);
    ASSERT_EQ(proc.parseOcspResponse(crafted), 0);
    EXPECT_EQ(proc.getNonce().getLength(), 0);
    EXPECT_EQ(proc.getResponderKeyHash().getLength(), 0);
    EXPECT_EQ(proc.getSingleResCount(), 1);
    ASSERT_EQ(proc.parseOcspResponse(withNonce), 0);
    EXPECT_EQ(proc.getSingleResCount(), 4);
    ASSERT_EQ(proc.parseOcspResponse(without), 0);
    EXPECT_EQ(proc.getNonce().getLength(), 0);
    EXPECT_EQ(proc.getSingleResCount(), 1);
    // The one record has index 0, so 1 is just past the end; an index outside the range gives a
    // null pointer.
    EXPECT_EQ(proc.getSingleRes(1), nullptr);
    EXPECT_EQ(proc.getSingleRes(-1), nullptr);
    // An unsuccessful answer after a full one: no record, nonce or responder of the first.
    B514Q::ByteString tryLater = ocspBytes("trylater.der");
    ASSERT_EQ(proc.parseOcspResponse(keyId), 0);
    ASSERT_EQ(proc.parseOcspResponse(tryLater), 0);
    EXPECT_EQ(proc.getResponseStatus(), 3);
    EXPECT_EQ(proc.getSingleResCount(), 0);
    EXPECT_EQ(proc.getNonce().getLength(), 0);
    EXPECT_EQ(proc.getResponderKeyHash().getLength(), 0);
}

TEST(OcspResponse, ResponderCertificates) {
    // On a reader that has parsed nothing, both getters return normally and report the wrong call
    // order through the error code, 1.
    POCSPResProcess none;
    EXPECT_EQ(none.getResponderCert().getLength(), 0);
    EXPECT_EQ(none.getErrorCode(), 1);
    EXPECT_NE(textOf(none.getErrorInfo()).find("Use parseOcspResponse() at first."), std::string::npos);
    none.getResponderCaPubs();
    EXPECT_EQ(none.getErrorCode(), 1);

    B514Q::ByteString one = ocspBytes("status.der"), three = ocspBytes("threecerts.der");
    POCSPResProcess proc;
    ASSERT_EQ(proc.parseOcspResponse(one), 0);
    // The first certificate is the responder's and only those after it count as CA certificates. A
    // response with just one therefore gives an empty set and code 2, although the parse itself
    // succeeded.
    EXPECT_EQ(proc.getResponderCaPubs().getLength(), 0);
    EXPECT_EQ(proc.getErrorCode(), 2);
    EXPECT_NE(textOf(proc.getErrorInfo()).find("There is not Responder CaPubs."), std::string::npos);
    ASSERT_EQ(proc.parseOcspResponse(three), 0) << textOf(proc.getErrorInfo());
    EXPECT_EQ(hexOf(proc.getResponderCert()), hexOf(qxtest::readFile(ocspFile("responder.der"))));
    B514Q::ByteString caPubs = proc.getResponderCaPubs();
    // The 2 from the earlier call on the same reader must be gone once the getter succeeds.
    EXPECT_EQ(proc.getErrorCode(), 0);
    // openssl reads the set as a SEQUENCE of the second and third certificate.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("capubs.der"), qxtest::vecOf(caPubs));
    const std::vector<uint8_t> ca = qxtest::readFile(ocspFile("ca.der"));
    const std::vector<uint8_t> other = qxtest::readFile(ocspFile("other.der"));
    std::vector<uint8_t> body(ca);
    body.insert(body.end(), other.begin(), other.end());
    // Compares only the tail, at two hex digits per byte, so the header around the certificates is
    // not fixed here. Their order is: ca.der, then other.der.
    EXPECT_EQ(hexOf(caPubs).substr(hexOf(caPubs).size() - 2 * body.size()), hexOf(body));
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + shq(dir.file("capubs.der")), &out), 0) << out;
}

}  // namespace
