// KCDSA signatures and HAS-160 digests, which no peer knows: round trips,
// and the SignatureValue checked by the toolkit over the SignedInfo octets
// that xmllint's canonicaliser prints; the HAS-160 DigestValue checked over
// xmllint's canonical form of the document.
#include <gtest/gtest.h>

#include "DsigFixtures.h"
#include "QXToolkit.h"
#include "XMLDSIGDriver.h"

using namespace dsigtest;

namespace {

// The content is kept free of namespaces, comments and an XML declaration, so the only namespace
// in scope for SignedInfo is the one the Signature brings.
const char kDoc[] = "<doc><a Id=\"a1\">hello</a><b>world</b></doc>";

// The signing exports and the toolkit number their algorithms differently, so a row carries both
// codes: digest 3 is hash 4 in the toolkit and digest 2 is hash 3, while 1 is 1 in both. A new row
// must give the pair that belongs together, or the DigestValue comparison fails.
struct KcdsaCase {
    const char* name;
    int sigAlg;
    int digest;
    int toolkitHash;     // of the signature (0: the toolkit's functions take no HAS-160 with KCDSA)
    int toolkitDigest;   // of the Reference
    const char* signer;  // fixture base name
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const KcdsaCase& c, std::ostream* os) { *os << c.name; }

// The hash of the signature and the digest of the Reference vary independently. Rows with sigAlg 4
// carry toolkitHash 0, so their SignatureValue is checked by the round trip alone, while their
// DigestValue is still compared with the toolkit's.
const KcdsaCase kCases[] = {
    {"Sha1", 3, 1, 1, 1, "kcdsa"},
    {"Sha1With1024", 3, 3, 1, 4, "kcdsa1024"},
    {"Has160Digest", 3, 2, 1, 3, "kcdsa1024"},
    {"Has160Digest2048", 3, 2, 1, 3, "kcdsa"},
    {"Has160Signature", 4, 2, 0, 3, "kcdsa1024"},
    {"Has160Signature2048", 4, 3, 0, 4, "kcdsa"},
};

// Gives the first match with both tags included, or an empty string when either is absent. The
// closing tag is searched from the opening one onwards, so an earlier closing tag cannot match.
std::string between(const std::string& s, const std::string& open, const std::string& close) {
    const size_t a = s.find(open), b = s.find(close, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return std::string();
    return s.substr(a, b + close.size() - a);
}

// A failing xmllint is recorded as a test failure, but whatever it printed is still returned.
std::string c14nByXmllint(const std::string& xml) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in.xml"), xml);
    std::string out;
    EXPECT_EQ(qxtest::runCommand("xmllint --c14n " + dir.file("in.xml"), &out), 0);
    return out;
}

std::vector<unsigned char> toolkitDigest(int alg, const std::string& data) {
    void* ctx = nullptr;
    char dir[] = ".";
    EXPECT_EQ(QXTK_API_Init(&ctx, dir), 0u);
    // The BINSTR points into the caller's string without copying it, hence the const_cast; the
    // string must outlive the call.
    BINSTR in{const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(data.data())),
              static_cast<int>(data.size())};
    BINSTR out;
    QXTK_BINSTR_Create(&out);
    EXPECT_EQ(QXTK_CRYPT_Hash(ctx, alg, &in, &out), 0u);
    // The digest is copied out before the BINSTR is deleted, as the vector must outlive the
    // toolkit's buffer.
    std::vector<unsigned char> d(out.data, out.data + out.length);
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    return d;
}

bool toolkitVerify(const char* signer, int hash, const std::string& data, const std::vector<unsigned char>& sig) {
    void* ctx = nullptr;
    char dir[] = ".";
    EXPECT_EQ(QXTK_API_Init(&ctx, dir), 0u);
    std::vector<uint8_t> cert = fixture(std::string(signer) + ".der");
    BINSTR c{cert.data(), static_cast<int>(cert.size())};
    BINSTR in{const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(data.data())),
              static_cast<int>(data.size())};
    BINSTR s{const_cast<unsigned char*>(sig.data()), static_cast<int>(sig.size())};
    // The code is kept in a variable so that the context can be finished before the result is
    // returned.
    const unsigned rc = QXTK_CRYPT_Verify(ctx, &c, hash, &in, &s);
    QXTK_API_Finish(&ctx);
    return rc == 0;
}

class Kcdsa : public ::testing::TestWithParam<KcdsaCase> {};

TEST_P(Kcdsa, SignedCheckedOutsideAndRoundTrip) {
    const KcdsaCase& c = GetParam();
    SignSpec spec;
    spec.document = kDoc;
    spec.sigAlg = c.sigAlg;
    spec.c14n = 1;
    spec.digest = c.digest;
    spec.refC14n = 1;
    spec.signer = c.signer;
    spec.keyName = nullptr;
    const std::string signedDoc = sign(spec);
    ASSERT_FALSE(signedDoc.empty());

    // SignatureValue over the SignedInfo as xmllint canonicalises it.
    std::string signedInfo = between(signedDoc, "<ds:SignedInfo>", "</ds:SignedInfo>");
    ASSERT_FALSE(signedInfo.empty());
    // Cut out of the document, SignedInfo loses the ds declaration it inherits from the Signature.
    // Inclusive canonicalisation writes inherited declarations on the top element of the subset,
    // so the signed octets contain it. It goes in at offset 14, between the element name and its
    // ">".
    signedInfo.insert(std::string("<ds:SignedInfo").size(), " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"");
    const std::string canonical = c14nByXmllint(signedInfo);
    const std::string value = between(signedDoc, "<ds:SignatureValue>", "</ds:SignatureValue>");
    // The opening tag has 19 characters and the closing one 20, which leaves the Base64 text
    // between them.
    const std::string b64 = value.substr(19, value.size() - 19 - 20);
    if (c.toolkitHash != 0) {
        EXPECT_TRUE(toolkitVerify(c.signer, c.toolkitHash, canonical, XMLDSIGDriver::base64Decode(b64))) << canonical;
    }

    // DigestValue over the document without the Signature, canonicalised by xmllint.
    std::string content = signedDoc;
    // The blank after the name keeps the search off ds:SignatureMethod and ds:SignatureValue.
    // Removing the whole element leaves the content that the Reference digests.
    const std::string sig = between(content, "<ds:Signature ", "</ds:Signature>");
    content.erase(content.find(sig), sig.size());
    const std::string digest = between(signedDoc, "<ds:DigestValue>", "</ds:DigestValue>");
    EXPECT_EQ(XMLDSIGDriver::base64Decode(digest.substr(16, digest.size() - 16 - 17)),
              toolkitDigest(c.toolkitDigest, c14nByXmllint(content)));

    // And back through the verifier, which takes the key of the certificate.
    const Verified v = verify(signedDoc);
    EXPECT_EQ(v.code, 0) << v.error;
    std::string changed = signedDoc;
    // "hello" becomes "jello": the document stays well-formed and SignedInfo is untouched, so what
    // no longer agrees is the digest of the content.
    changed[changed.find("hello")] = 'j';
    EXPECT_EQ(verify(changed).code, 11213);
}

INSTANTIATE_TEST_SUITE_P(Table, Kcdsa, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KcdsaCase>& i) { return std::string(i.param.name); });

}  // namespace
