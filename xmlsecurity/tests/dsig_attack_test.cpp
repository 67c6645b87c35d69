// Signed documents changed by an attacker: wrapping, foreign References,
// refused algorithms, keys that are not allowed, two Signatures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DsigFixtures.h"

using namespace dsigtest;

namespace {

const char kDoc[] = "<doc><a Id=\"a\">signed</a><b/></doc>";

// The Reference covers only the element with Id "a" and no XPath is used, so text elsewhere in the
// document, such as <b/>, can change without disturbing the digest.
std::string signedById() {
    SignSpec spec;
    spec.document = kDoc;
    spec.uri = "a";
    spec.refC14n = 1;
    spec.xpath = nullptr;
    return sign(spec);
}

// Method 1 is the HMAC one and needs its key in the spec. The Refusal table edits this output, so
// it relies on the empty URI and the XPath transform that sign() writes here.
std::string signedWhole(int sigAlg = 5) {
    SignSpec spec;
    spec.document = kDoc;
    spec.sigAlg = sigAlg;
    if (sigAlg == 1) spec.hmacKey = "hmac-key";
    return sign(spec);
}

// Only the first match is changed. A pattern that is not found fails the test and returns the text
// as it was, so a table row cannot pass unnoticed on an unaltered document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Wrapping, MovedElementWithForgedTwinIsRefused) {
    const std::string good = signedById();
    ASSERT_EQ(verify(good).code, 0);
    // The signed element moves below <w> and a twin with the same Id takes its old place, so the
    // Reference "#a" now has two candidates.
    const std::string wrapped =
        replaced(good, "<a Id=\"a\">signed</a>", "<w><a Id=\"a\">signed</a></w><a Id=\"a\">forged</a>");
    const Verified v = verify(wrapped);
    EXPECT_EQ(v.code, 11213) << v.error;
    EXPECT_FALSE(v.hadResult);
}

TEST(Wrapping, UnsignedContentBesideIsNotHandedOut) {
    // The new element lies outside "a", so the signature still holds. What must not happen is that
    // the result carries <c> along with the signed element.
    const std::string added = replaced(signedById(), "<b/>", "<b/><c>unsigned</c>");
    const Verified v = verify(added);
    ASSERT_EQ(v.code, 0) << v.error;
    EXPECT_EQ(v.result, "<a Id=\"a\">signed</a>");
}

TEST(ForeignReferences, NothingIsFetched) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    // The port stays zero, so the system picks a free one and getsockname reads it back for the
    // URL. Listening starts before verify, so an attempted connection would wait in the queue.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t len = sizeof(addr);
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/doc.xml";

    qxtest::TempDir dir;
    // The file really exists, so a refusal of the file URI cannot come from a missing file.
    qxtest::writeFile(dir.file("marker"), std::string("<m/>"));
    const std::string good = signedWhole();
    for (const std::string& uri : {url, "file://" + dir.file("marker")}) {
        const Verified v = verify(replaced(good, "URI=\"\"", "URI=\"" + uri + "\""));
        EXPECT_EQ(v.code, 31) << uri << ": " << v.error;
    }
    // With an empty queue a blocking accept would hang the test. Non-blocking, it returns -1 at
    // once, which is the proof that nobody connected.
    fcntl(server, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "the loopback server saw a request";
    close(server);
}

struct Refusal {
    const char* name;
    const char* from;
    const char* to;
    int code;
    bool hmac;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const char kXPathTransform[] =
    "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><ds:XPath "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">not(ancestor-or-self::ds:Signature)</ds:XPath></ds:Transform>";

// Each row swaps one literal piece of the signed text, so "from" must match the writer's output
// byte for byte. The namespace row keeps the trailing "not" so that it hits the declaration on the
// XPath element and not an earlier one on the Signature.
const Refusal kRefusals[] = {
    {"Xslt", kXPathTransform,
     "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\"><xsl:stylesheet "
     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/></ds:Transform>",
     5, false},
    {"OtherXPath", "not(ancestor-or-self::ds:Signature)", "//a", 35, false},
    {"XPathSignatureOfOtherNamespace", "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">not",
     "xmlns:ds=\"urn:other\">not", 35, false},
    {"XPathFilter2", kXPathTransform,
     "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\"><f:XPath "
     "xmlns:f=\"http://www.w3.org/2002/06/xmldsig-filter2\" Filter=\"subtract\">//a</f:XPath></ds:Transform>",
     5, false},
    {"Md5Digest", "http://www.w3.org/2001/04/xmlenc#sha256\"", "http://www.w3.org/2001/04/xmldsig-more#md5\"", 15,
     false},
    {"RsaMd5", "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-md5\"", 15, false},
    {"HmacOutputLength80", "xmldsig#hmac-sha1\"/>",
     "xmldsig#hmac-sha1\"><ds:HMACOutputLength>80</ds:HMACOutputLength></ds:SignatureMethod>", 19, true},
    {"Manifest", "<ds:Reference URI=\"\">",
     "<ds:Reference URI=\"\" Type=\"http://www.w3.org/2000/09/xmldsig#Manifest\">", 4, false},
};

class Refused : public ::testing::TestWithParam<Refusal> {};

// The code is the allow-list's, not a failed digest's (11213).
TEST_P(Refused, BeforeAnyDigest) {
    const Refusal& r = GetParam();
    // The hmac flag switches the signing method and the verification key together, so the two
    // always fit and the code can only come from the edit.
    const Verified v = verify(replaced(signedWhole(r.hmac ? 1 : 5), r.from, r.to), r.hmac ? "hmac-key" : "");
    EXPECT_EQ(v.code, r.code) << v.error;
    EXPECT_FALSE(v.hadResult);
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(Keys, OnlyTheCertificateOrTheCallersHmacKey) {
    const std::string good = signedWhole();
    const size_t a = good.find("<ds:X509Data>"), b = good.find("</ds:X509Data>");
    ASSERT_NE(a, std::string::npos);
    std::string keyValueOnly = good;
    // The closing tag </ds:X509Data> is 14 characters long, so the cut takes the whole element.
    // The KeyValue of the same key remains, yet it is not accepted as a key: the result is 25, as
    // with no key at all.
    keyValueOnly.erase(a, b + 14 - a);
    EXPECT_EQ(verify(keyValueOnly).code, 25);

    const std::string hmac = signedWhole(1);
    EXPECT_EQ(verify(hmac).code, 25);              // no key set
    EXPECT_EQ(verify(hmac, "wrong-key").code, 11213);
    EXPECT_EQ(verify(hmac, "hmac-key").code, 0);
    // An RSA signature is not checked with an HMAC key.
    EXPECT_EQ(verify(good, "hmac-key").code, 10206);
}

TEST(TwoSignatures, FirstVerifiedAndXPathExcludesBoth) {
    SignSpec spec;
    spec.document = signedWhole();
    const std::string twice = sign(spec);
    ASSERT_FALSE(twice.empty());
    const Verified v = verify(twice);
    ASSERT_EQ(v.code, 0) << v.error;
    size_t count = 0;
    // The space after the name keeps ds:SignatureMethod and ds:SignatureValue out of the count.
    // Two Signatures went in and one is left in the result.
    for (size_t at = 0; (at = v.result.find("<ds:Signature ", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << v.result;
}

}  // namespace
