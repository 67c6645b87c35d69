// XML Signature creation: signatures made here checked by xmlsec1 over a
// table of methods, canonicalisations and References; the code tables and
// their order of checks; placement; URI forms; Objects; KeyInfo.
#include <gtest/gtest.h>

#include <cstring>

#include "DsigFixtures.h"

using namespace dsigtest;

namespace {

// The comment, the inherited prefix and the white space between elements are there because the
// canonicalisation codes treat them differently or must preserve them.
const char kDoc[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<doc xmlns:p=\"urn:p\"><!-- note --><a Id=\"a1\"><p:x>hello</p:x></a>\n  <b>world</b></doc>";
const char kHmacKey[] = "secret-hmac-key-0123";

// The field c14n applies to SignedInfo and refC14n to the Reference, and the two are independent.
// The flag enveloping replaces the document with an Object, and sigAlg 1 switches both sides to
// the HMAC key.
struct PeerCase {
    const char* name;
    int sigAlg;
    int c14n;
    const char* uri;
    int refC14n;
    bool xpath;
    bool enveloping;
    bool keyInfoFlags;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// The URI forms "a1" and "#a1", and likewise "obj" and "#obj", both occur because the signer takes
// an Id with or without the "#".
const PeerCase kPeerCases[] = {
    {"AgentSequence", 5, 2, "", 2, true, false, false},
    {"RsaSha1C14n", 2, 1, "", 1, true, false, false},
    {"ExclusiveXPath", 5, 3, "", 3, true, false, false},
    {"ExclusiveCommentsId", 5, 4, "#a1", 4, false, false, false},
    {"BareIdNoTransform", 2, 0, "a1", 0, false, false, false},
    {"IdWithXPath", 5, 1, "a1", 1, true, false, false},
    {"Enveloping", 5, 2, "obj", 1, false, true, false},
    {"EnvelopingExclusive", 2, 3, "#obj", 3, false, true, false},
    {"HmacDocument", 1, 1, "", 2, true, false, false},
    {"HmacEnveloping", 1, 3, "obj", 3, false, true, false},
    {"KeyInfoFlags", 5, 2, "", 2, true, false, true},
};

class SignedHereVerifiedByPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(SignedHereVerifiedByPeer, Verifies) {
    const PeerCase& c = GetParam();
    SignSpec spec;
    spec.document = c.enveloping ? "" : kDoc;
    spec.sigAlg = c.sigAlg;
    spec.c14n = c.c14n;
    spec.uri = c.uri;
    spec.refC14n = c.refC14n;
    // For the whole document this keeps the Signature out of its own digest; otherwise filling in
    // DigestValue and SignatureValue would change what was digested.
    spec.xpath = c.xpath ? "not(ancestor-or-self::ds:Signature)" : nullptr;
    if (c.enveloping) {
        spec.objectId = "obj";
        spec.objectXml = "<p:data xmlns:p=\"urn:p\"><v>42</v></p:data>";
    }
    if (c.sigAlg == 1) spec.hmacKey = kHmacKey;
    spec.subjectName = spec.issuerSerial = c.keyInfoFlags;
    if (c.keyInfoFlags) spec.keyName = "signing key";
    const std::string signedDoc = sign(spec);
    ASSERT_FALSE(signedDoc.empty());

    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), signedDoc);
    // Limits the peer to References within the document, and names the Id attributes, which it
    // cannot recognise without a DTD.
    std::string args = "--verify --enabled-reference-uris empty,same-doc --id-attr:Id a "
                       "--id-attr:Id http://www.w3.org/2000/09/xmldsig#:Object ";
    if (c.sigAlg == 1) {
        qxtest::writeFile(dir.file("k.bin"), std::string(kHmacKey));
        args += "--hmackey " + dir.file("k.bin") + " ";
    } else {
        args += "--pubkey-cert-pem " + dataDir() + "/signer.pem ";
    }
    std::string out;
    EXPECT_EQ(xmlsec1(args + dir.file("s.xml"), &out), 0) << out << "\n" << signedDoc;

    // And here, with the content back.
    const Verified v = verify(signedDoc, c.sigAlg == 1 ? kHmacKey : "");
    EXPECT_EQ(v.code, 0) << v.error;
    if (c.enveloping) {
        EXPECT_EQ(v.result, "<p:data xmlns:p=\"urn:p\"><v>42</v></p:data>");
    } else if (std::strlen(c.uri) == 0) {
        EXPECT_EQ(v.result.find("Signature"), std::string::npos) << v.result;
        EXPECT_NE(v.result.find("<b>world</b>"), std::string::npos);
    } else {
        // The same text is expected for every way of canonicalising the Reference. In the
        // IdWithXPath row the inclusive form would write xmlns:p on a, yet the content given back
        // has it on p:x.
        EXPECT_EQ(v.result, "<a Id=\"a1\"><p:x xmlns:p=\"urn:p\">hello</p:x></a>");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SignedHereVerifiedByPeer, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
