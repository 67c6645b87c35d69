// Texts of a signed document that the signature library hands to this
// library's crypto objects (the Base64 coder, the certificate, the RSA and
// HMAC keys, the hash), each damaged so that our object refuses it inside a
// call of that library: verification fails with a code, and the heap in use
// after many tries is what it was after the first. Each damaged text is
// 100 KB, so a leak of its length per try is far above what the heap varies
// by. Under the leak checker a leak fails the program as well.
#include <string>

#include <gtest/gtest.h>

#include "DsigFixtures.h"
#include "HeapInUse.h"

namespace {

constexpr size_t kLength = 100 * 1024;
constexpr int kTries = 40;

const char kDoc[] = "<m:Order xmlns:m=\"urn:m\"><m:Card>4111 1111</m:Card></m:Order>";

// text with what stands between the first open (after from) and the next
// '<' or '"' replaced by with.
std::string replaceAfter(const std::string& text, const std::string& open, const std::string& with) {
    const size_t at = text.find(open);
    EXPECT_NE(at, std::string::npos) << open << " in " << text;
    if (at == std::string::npos) return text;
    const size_t start = at + open.size();
    const size_t end = text.find_first_of("<\"", start);
    return text.substr(0, start) + with + text.substr(end);
}

// text with the content of the first element named name (with its prefix)
// replaced by content.
std::string withContent(const std::string& text, const std::string& name, const std::string& content) {
    const size_t at = text.find("<" + name);
    const size_t start = text.find('>', at);
    const size_t end = text.find("</" + name + ">", start);
    EXPECT_NE(end, std::string::npos) << name << " in " << text;
    if (end == std::string::npos) return text;
    return text.substr(0, start + 1) + content + text.substr(end);
}

TEST(LibraryCallbacks, DamagedSignatureTextsLeaveTheHeapFlat) {
    dsigtest::SignSpec rsa;
    rsa.document = kDoc;
    rsa.uri = "";
    dsigtest::SignSpec hmac = rsa;
    hmac.sigAlg = 1;
    hmac.hmacKey = "a key for the HMAC of the fixture";
    const std::string rsaDoc = dsigtest::sign(rsa);
    const std::string hmacDoc = dsigtest::sign(hmac);
    ASSERT_EQ(dsigtest::verify(rsaDoc).code, 0);
    ASSERT_EQ(dsigtest::verify(hmacDoc, hmac.hmacKey).code, 0);

    const std::string notB64(kLength, '!');
    const std::string zeros(kLength, 'A');  // Base64 of zero bytes
    const std::string longURI = "urn:x:" + std::string(kLength, 'x');
    const std::string keyValue =
        "<ds:KeyValue><ds:RSAKeyValue><ds:Modulus>" + notB64 +
        "</ds:Modulus><ds:Exponent>AQAB</ds:Exponent></ds:RSAKeyValue></ds:KeyValue>";
    struct Case {
        const char* name;
        bool hmacKey;
        std::string doc;
    };
    const Case cases[] = {
        {"signature_value_not_base64", false, replaceAfter(rsaDoc, "<ds:SignatureValue>", notB64)},
        {"signature_value_long", false, replaceAfter(rsaDoc, "<ds:SignatureValue>", zeros)},
        {"digest_value_not_base64", false, replaceAfter(rsaDoc, "<ds:DigestValue>", notB64)},
        {"digest_value_long", false, replaceAfter(rsaDoc, "<ds:DigestValue>", zeros)},
        {"certificate_not_base64", false, replaceAfter(rsaDoc, "<ds:X509Certificate>", notB64)},
        {"certificate_of_zeros", false, replaceAfter(rsaDoc, "<ds:X509Certificate>", zeros)},
        {"signature_method_unknown", false, replaceAfter(rsaDoc, "<ds:SignatureMethod Algorithm=\"", longURI)},
        {"digest_method_unknown", false, replaceAfter(rsaDoc, "<ds:DigestMethod Algorithm=\"", longURI)},
        {"modulus_not_base64", false, withContent(rsaDoc, "ds:KeyInfo", keyValue)},
        // The resolver opens nothing outside the document and its attachments.
        {"reference_uri_outside", false, replaceAfter(rsaDoc, "<ds:Reference URI=\"", "http://127.0.0.1:9/" + longURI)},
        {"reference_uri_no_attachment", false, replaceAfter(rsaDoc, "<ds:Reference URI=\"", "cid:" + longURI)},
        {"hmac_value_not_base64", true, replaceAfter(hmacDoc, "<ds:SignatureValue>", notB64)},
        {"hmac_value_long", true, replaceAfter(hmacDoc, "<ds:SignatureValue>", zeros)},
        {"hmac_without_key", false, hmacDoc},
    };
    for (const Case& c : cases) {
        dsigtest::Verified first;
        const std::string key = c.hmacKey ? hmac.hmacKey : std::string();
        const long grew = xmltest::heapGrowth([&] { first = dsigtest::verify(c.doc, key); }, kTries);
        EXPECT_NE(first.code, 0) << c.name;
        EXPECT_LT(grew, static_cast<long>(kLength)) << c.name << " over " << kTries << " tries";
    }
}

}  // namespace
