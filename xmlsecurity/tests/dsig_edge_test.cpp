// XML Signature edge cases: the order of the code checks, URI forms,
// placement, Objects, KeyInfo contents, loading and the KeyInfo getters.
#include <gtest/gtest.h>

#include <cstring>

#include "DsigFixtures.h"

using namespace dsigtest;

namespace {

const char kDoc[] = "<doc><a Id=\"a1\">hello</a></doc>";

// A handle with a document loaded and the signature method set.
struct Started : xmltest::Handle {
    // The prefix is set before the method because SignatureMethod already puts the Signature
    // element into the document, named with that prefix. The checks are EXPECT since a constructor
    // cannot use ASSERT, so a test goes on after a failed setup.
    explicit Started(const std::string& doc = kDoc, int sigAlg = 5, int c14n = 1) {
        std::string copy = doc;
        EXPECT_EQ(QXTK_XMLDSIG_SetXMLDocument(h, cs(copy), static_cast<int>(copy.size())), 0);
        EXPECT_EQ(QXTK_XMLDSIG_SetPrefix(h, cs("ds")), 0);
        EXPECT_EQ(QXTK_XMLDSIG_SignatureMethod(h, sigAlg, c14n), 0) << errText();
    }
};

// When digest and refC14n are both 0 the case ends after SignatureMethod. One of them alone may be
// 0: RefDigest0 has digest 0 with refC14n 1, so createReference is still called.
struct CodeCase {
    const char* name;
    int sigAlg, sigC14n;  // SignatureMethod
    int digest, refC14n;  // createReference (0/0: not called)
    int expected;
};
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

// Rows with two bad values fix the order of the checks. SigAlg6BadC14n gives 10201, so the
// algorithm is looked at before the canonicalization; RefC14n7Digest9 gives 10202, so
// createReference looks at the canonicalization before the digest.
const CodeCase kCodeCases[] = {
    {"SigAlg6", 6, 1, 0, 0, 10201},         {"SigAlg6BadC14n", 6, 9, 0, 0, 10201},
    {"SigAlg0", 0, 1, 0, 0, 10201},         {"C14n5", 1, 5, 0, 0, 10202},
    {"C14nNegative", 5, -1, 0, 0, 10202},   {"RefC14n7Digest9", 5, 1, 9, 7, 10202},
    {"RefDigest9", 5, 1, 9, 1, 10203},      {"RefDigest0", 5, 1, 0, 1, 10203},
    {"RefDigest4", 5, 1, 4, 1, 10203},      {"Good", 5, 1, 3, 4, 0},
};

class CodeOrder : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeOrder, FirstCheckWins) {
    const CodeCase& c = GetParam();
    xmltest::Handle h;
    std::string doc = kDoc;
    ASSERT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    int rc = QXTK_XMLDSIG_SignatureMethod(h.h, c.sigAlg, c.sigC14n);
    // A case for createReference needs a good SignatureMethod first, hence the ASSERT. From here
    // rc holds the code of the last call made, and that is the one compared at the end.
    if (c.digest != 0 || c.refC14n != 0) {
        ASSERT_EQ(rc, 0);
        rc = QXTK_XMLDSIG_createReference(h.h, cs(""), c.digest, c.refC14n, nullptr);
        if (rc != 0) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the text begins with the name of the step that failed.
            EXPECT_EQ(h.errText().rfind("XMLDSIG_createReference > ", 0), 0u);
        }
    } else if (rc != 0) {
        // The step is named setSignatureAlg in the error text although the function called is
        // QXTK_XMLDSIG_SignatureMethod.
        EXPECT_EQ(h.errText().rfind("XMLDSIG_setSignatureAlg > ", 0), 0u);
    }
    EXPECT_EQ(rc, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CodeOrder, ::testing::ValuesIn(kCodeCases),
                         [](const ::testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

struct UriCase {
    const char* name;
    const char* given;
    const char* written;
};
void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

const UriCase kUriCases[] = {
    {"Null", nullptr, ""},          {"Empty", "", ""},
    {"Blank", " ", ""},             {"HashId", "#a1", "#a1"},
    {"BareId", "a1", "#a1"},        {"Http", "http://example.org/x", "http://example.org/x"},
    {"File", "file:/etc/x", "file:/etc/x"}, {"HttpUpper", "HTTP://example.org/x", "#HTTP://example.org/x"},
    {"FileUpper", "FILE:/x", "#FILE:/x"},
};

class UriForms : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriForms, Written) {
    const UriCase& c = GetParam();
    Started h;
    // The cast is there because the function takes a plain char pointer; it also lets the null row
    // through as a real null. A refC14n of 0 is accepted here.
    ASSERT_EQ(QXTK_XMLDSIG_createReference(h.h, const_cast<char*>(c.given), 3, 0, nullptr), 0);
    const std::string doc = h.serialise();
    EXPECT_NE(doc.find(std::string("<ds:Reference URI=\"") + c.written + "\">"), std::string::npos) << doc;
}

INSTANTIATE_TEST_SUITE_P(Table, UriForms, ::testing::ValuesIn(kUriCases),
                         [](const ::testing::TestParamInfo<UriCase>& i) { return std::string(i.param.name); });

// Other References are written as asked but never signed.
TEST(UriForms, ForeignReferenceFailsSigning) {
    for (const char* uri : {"http://127.0.0.1:9/x", "file:///etc/hostname"}) {
        Started h;
        // createReference returns 0 for such a URI, so a caller learns of the refusal only from
        // sign, after the signer has been set.
        ASSERT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(uri), 3, 1, nullptr), 0);
        std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
        ASSERT_EQ(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                         static_cast<int>(key.size())),
                  0);
        EXPECT_EQ(QXTK_XMLDSIG_sign(h.h), 31) << uri;  // the library's URI error
        EXPECT_EQ(h.errText().rfind("XMLDSIG_sign > ", 0), 0u);
    }
}

// When code is not 0 no Signature is placed, so "before" is not looked at and is left empty.
struct PlaceCase {
    const char* name;
    const char* doc;
    const char* before;  // the Signature's place: text that follows it ("" = end of the document element)
    int code;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// A prefixed SOAP Envelope takes the Signature at the end of its Header, even with a
// TaxInvoiceDocument further down in the Body. Otherwise it goes in front of a TaxInvoiceDocument
// or an unprefixed Signature directly below the root, or else at the end of the root. The
// default-namespace Envelope follows this last rule. A TaxInvoiceDocument that is the root itself,
// or lies deeper than a child, gives 12011.
const PlaceCase kPlaceCases[] = {
    {"SoapHeader",
     "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Header><h/></env:Header>"
     "<env:Body><TaxInvoiceDocument/></env:Body></env:Envelope>",
     "</env:Header>", 0},
    {"SoapDefaultNamespace",
     "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Header/><Body/></Envelope>", "</Envelope>", 0},
    {"TaxInvoiceSecond", "<r><x/><TaxInvoiceDocument/><y/></r>", "<TaxInvoiceDocument/>", 0},
    {"UnprefixedSignature", "<r><x/><Signature/><TaxInvoiceDocument/></r>", "<Signature/>", 0},
    {"PrefixedSignatureDoesNotCount",
     "<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature/><z/></r>", "</r>", 0},
    {"PrefixedSignatureAndTax",
     "<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature/><TaxInvoiceDocument/></r>",
     "<TaxInvoiceDocument/>", 0},
    {"End", "<r><x/></r>", "</r>", 0},
    {"TaxIsRoot", "<TaxInvoiceDocument><x/></TaxInvoiceDocument>", "", 12011},
    {"TaxDeeper", "<r><x><TaxInvoiceDocument/></x></r>", "", 12011},
};

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, ByRule) {
    const PlaceCase& c = GetParam();
    xmltest::Handle h;
    std::string doc = c.doc;
    ASSERT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    ASSERT_EQ(QXTK_XMLDSIG_SetPrefix(h.h, cs("ds")), 0);
    // This call chooses the place and inserts the Signature, so no Reference or key is needed to
    // see where it lands.
    const int rc = QXTK_XMLDSIG_SignatureMethod(h.h, 5, 1);
    ASSERT_EQ(rc, c.code) << h.errText();
    if (rc != 0) {
        EXPECT_NE(h.errText().find("XMLDSIG_setSignatureAlg > "), std::string::npos);
        return;
    }
    const std::string out = h.serialise();
    // The ds:Signature already present in two of the rows is an empty element without a closing
    // tag, so the first closing tag found belongs to the new Signature.
    const size_t end = out.find("</ds:Signature>");
    ASSERT_NE(end, std::string::npos) << out;
    // The closing tag is 15 characters long, so the comparison starts right behind it and covers
    // exactly the length of "before". Whitespace between the two would fail the case.
    EXPECT_EQ(out.compare(end + 15, std::strlen(c.before), c.before), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, Placement, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

// A null content means that only the code is checked; otherwise the content is looked for even
// when the call failed.
struct ObjectCase {
    const char* name;
    const char* id;
    const char* xml;
    int code;
    const char* content;  // what the Object holds
};
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }

// Text that does not parse as XML is not an error: it is stored as escaped character data, so "a <
// b & c" comes out as "a &lt; b &amp; c". Empty or blank content is refused with 10209. The three
// rows with a bad Id show that a refused call still leaves an empty Object in the document.
const ObjectCase kObjectCases[] = {
    {"Fragment", "o1", "<v a=\"1\">x</v>", 0, "<ds:Object Id=\"o1\"><v a=\"1\">x</v>\n</ds:Object>"},
    {"NotWellFormed", "o1", "a < b & c", 0, "<ds:Object Id=\"o1\">a &lt; b &amp; c</ds:Object>"},
    {"EmptyContent", "o1", "", 10209, nullptr},
    {"BlankContent", "o1", " ", 10209, nullptr},
    {"NullId", nullptr, "<v/>", 10210, "<ds:Object/>"},
    {"BlankId", " ", "<v/>", 10210, "<ds:Object/>"},
    {"HashId", "#o1", "<v/>", 10211, "<ds:Object/>"},
};

class Objects : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(Objects, Appended) {
    const ObjectCase& c = GetParam();
    // The empty string is the document, not a prefix. Started expects loading and SignatureMethod
    // to succeed with it, so the Signature does not need a surrounding document.
    Started h("");
    const int len = c.xml ? static_cast<int>(std::strlen(c.xml)) : 0;
    // This is EXPECT and not ASSERT so that the check on the document below also runs for rows
    // with an error code.
    EXPECT_EQ(QXTK_XMLDSIG_appendObject(h.h, const_cast<char*>(c.id), const_cast<char*>(c.xml), len), c.code);
    if (c.content) {
        const std::string out = h.serialise();
        EXPECT_NE(out.find(c.content), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Objects, ::testing::ValuesIn(kObjectCases),
                         [](const ::testing::TestParamInfo<ObjectCase>& i) { return std::string(i.param.name); });

TEST(Signer, KeyKindMustFitTheMethod) {
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    {
        // Method 2 wants a certificate and key: an HMAC key is refused with 10206, and a signer
        // with neither part is refused with 10204.
        Started h(kDoc, 2);
        unsigned char k[] = "k";
        EXPECT_EQ(QXTK_XMLDSIG_SetHMACKey(h.h, k, 1), 10206);
        EXPECT_EQ(QXTK_XMLDSIG_SetSigner(h.h, nullptr, 0, nullptr, 0), 10204);
    }
    {
        // Method 1 wants an HMAC key, so a complete and otherwise usable signer is refused with
        // 10205.
        Started h(kDoc, 1);
        EXPECT_EQ(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                         static_cast<int>(key.size())),
                  10205);
        unsigned char empty[] = "";
        // The method fits an HMAC key here, so 10206 comes from the key itself: length 0 is
        // refused, and so is a null pointer with a length that is not 0.
        EXPECT_EQ(QXTK_XMLDSIG_SetHMACKey(h.h, empty, 0), 10206);
        EXPECT_EQ(QXTK_XMLDSIG_SetHMACKey(h.h, nullptr, 4), 10206);
    }
    {
        xmltest::Handle h;
        // Before a document is loaded the setter gives 10200 even for a good name. Once one is
        // loaded, the empty name and the empty prefix get codes of their own.
        EXPECT_EQ(QXTK_XMLDSIG_SetKeyName(h.h, cs("n")), 10200);
        std::string doc = kDoc;
        ASSERT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
        EXPECT_EQ(QXTK_XMLDSIG_SetKeyName(h.h, cs("")), 10208);
        EXPECT_EQ(QXTK_XMLDSIG_SetPrefix(h.h, cs("")), 10207);
    }
}

// The result starts at the opening tag and stops before the closing one. It is empty when either
// is missing, so a comparison by shape then fails instead of reading past the text.
std::string keyInfoOf(const std::string& doc) {
    const size_t a = doc.find("<ds:KeyInfo>"), b = doc.find("</ds:KeyInfo>");
    return a == std::string::npos || b == std::string::npos ? std::string() : doc.substr(a, b - a);
}

// The order of the KeyInfo children, as element names.
std::string shape(const std::string& keyInfo) {
    // Closing tags begin with "</ds:" and are not matched, so each element counts once, in
    // document order. For example "<ds:KeyInfo><ds:KeyName>n</ds:KeyName>" gives
    // "KeyInfo,KeyName,".
    std::string names;
    size_t at = 0;
    while ((at = keyInfo.find("<ds:", at)) != std::string::npos) {
        const size_t end = keyInfo.find_first_of(" >/", at);
        names += keyInfo.substr(at + 4, end - at - 4) + ",";
        at = end;
    }
    return names;
}

TEST(KeyInfo, RsaWithoutFlags) {
    SignSpec spec;
    spec.document = kDoc;
    const std::string doc = sign(spec);
    // The certificate and the KeyValue are written without being asked for; the subject name, the
    // issuer with serial and the key name appear only on request, as the next test shows.
    EXPECT_EQ(shape(keyInfoOf(doc)), "KeyInfo,X509Data,X509Certificate,KeyValue,RSAKeyValue,Modulus,Exponent,");
}

TEST(KeyInfo, RsaWithAllFlagsInOrder) {
    SignSpec spec;
    spec.document = kDoc;
    // The exact sequence is compared, not just the presence of the elements. The requested names
    // go before the certificate inside X509Data, while KeyName comes last, after KeyValue.
    spec.subjectName = spec.issuerSerial = true;
    spec.keyName = "my key";
    const std::string doc = sign(spec);
    EXPECT_EQ(shape(keyInfoOf(doc)),
              "KeyInfo,X509Data,X509SubjectName,X509IssuerSerial,X509IssuerName,X509SerialNumber,X509Certificate,"
              "KeyValue,RSAKeyValue,Modulus,Exponent,KeyName,");
    EXPECT_NE(doc.find("<ds:X509SerialNumber>140354535210543096</ds:X509SerialNumber>"), std::string::npos) << doc;

    // Read back by the getters.
    xmltest::Handle h;
    std::string copy = doc;
    // A fresh handle is used, so the values read below can come only from the signed text and not
    // from what the signing side still remembers.
    ASSERT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size())), 0) << h.errText();
    char *subject = nullptr, *issuer = nullptr, *serial = nullptr, *name = nullptr;
    unsigned char* cert = nullptr;
    int certLen = 0;
    EXPECT_EQ(QXTK_XMLDSIG_GetSubjectName(h.h, &subject), 0);
    EXPECT_EQ(QXTK_XMLDSIG_GetIssuerSerialNum(h.h, &issuer, &serial), 0);
    EXPECT_EQ(QXTK_XMLDSIG_GetKeyName(h.h, &name), 0);
    EXPECT_EQ(QXTK_XMLDSIG_GetSignCert(h.h, &cert, &certLen), 0);
    // Building a std::string from a null pointer is undefined, so a getter that gave nothing has
    // to end the test here.
    ASSERT_TRUE(subject && issuer && serial && name && cert);
    EXPECT_NE(std::string(subject).find("XML signer"), std::string::npos);
    EXPECT_STREQ(serial, "140354535210543096");
    EXPECT_STREQ(name, "my key");
    // The getter hands back the certificate in binary form, byte for byte the DER file that was
    // used for signing, and not the base64 text from the document.
    EXPECT_EQ(std::vector<uint8_t>(cert, cert + certLen), fixture("signer.der"));
    EXPECT_EQ(QXTK_XMLDSIG_Verify(h.h), 0) << h.errText();
}

TEST(KeyInfo, KcdsaGetsNoKeyValue) {
    Started h(kDoc, 3);
    // Both names are requested before SetSigner brings the certificate they belong to.
    h.x()->appendX509SubjectName();
    h.x()->appendX509IssuerSerialNumber();
    std::vector<uint8_t> cert = fixture("kcdsa.der");
    // An empty DER SEQUENCE is enough as the key: SetSigner accepts it for this method, and the
    // test inspects KeyInfo without signing.
    unsigned char key[] = {0x30, 0x00};
    ASSERT_EQ(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key, sizeof(key)), 0)
        << h.errText();
    EXPECT_EQ(shape(keyInfoOf(h.serialise())),
              "KeyInfo,X509Data,X509SubjectName,X509IssuerSerial,X509IssuerName,X509SerialNumber,X509Certificate,");
}

TEST(KeyInfo, KeyWithoutCertificateSigns) {
    Started h(kDoc, 5);
    ASSERT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs("not(ancestor-or-self::ds:Signature)")), 0);
    std::vector<uint8_t> key = fixture("signer.key.der");
    // A key alone is accepted, unlike the call with neither certificate nor key that gets 10204 in
    // KeyKindMustFitTheMethod.
    ASSERT_EQ(QXTK_XMLDSIG_SetSigner(h.h, nullptr, 0, key.data(), static_cast<int>(key.size())), 0) << h.errText();
    ASSERT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    ASSERT_TRUE(out);
    const std::string doc(out, static_cast<size_t>(len));
    EXPECT_EQ(doc.find("X509Certificate"), std::string::npos);
    // The X509Data element is still written, with nothing but a line break in it, so a reader of
    // such a document has to cope with an X509Data that holds no certificate.
    EXPECT_NE(doc.find("<ds:X509Data>\n</ds:X509Data>"), std::string::npos) << doc;
}

TEST(KeyInfo, EbXmlXPathHasNoNamespaceDeclaration) {
    for (bool ebxml : {false, true}) {
        Started h(kDoc, 5);
        // The switch has to be set before createReference, because that call writes the XPath
        // element with or without its namespace declaration.
        if (ebxml) h.x()->setEbXml();
        ASSERT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs("not(ancestor-or-self::ds:Signature)")), 0);
        const std::string out = h.serialise();
        // Both sides are booleans: the declaration must be found in the plain round and must be
        // missing in the ebXML round.
        EXPECT_EQ(out.find("<ds:XPath xmlns:ds=") != std::string::npos, !ebxml) << out;
    }
}

TEST(KeyInfo, OtherXPathRefusedWhenMade) {
    Started h(kDoc, 5);
    // The expression is checked when the Reference is made, not at signing. Another prefix in
    // place of ds is refused like a wholly different expression, while blanks around the
    // expression and inside the parentheses do not matter. The last call also shows that a refusal
    // leaves the handle usable.
    EXPECT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs("//a")), 35);
    EXPECT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs("not(ancestor-or-self::x:Signature)")), 35);
    EXPECT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs(" not( ancestor-or-self::ds:Signature ) ")), 0);
}

TEST(Loading, EmptyAndEncodings) {
    xmltest::Handle h;
    // An empty text and a null pointer with a length get the same code, and after the failure the
    // handle holds neither a document nor a Signature.
    EXPECT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(""), 0), 10212);
    EXPECT_EQ(h.x()->getDocument(), nullptr);
    EXPECT_EQ(h.x()->getSignature(), nullptr);
    EXPECT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, nullptr, 5), 10212);

    SignSpec spec;
    spec.document = kDoc;
    const std::string signedDoc = sign(spec);
    // Only the XML declaration is exchanged, the rest of the text stays the same. The refusal with
    // 10107 therefore depends on the declared encoding alone.
    const std::string korean = "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>" + signedDoc.substr(signedDoc.find("?>") + 2);
    std::string copy = korean;
    EXPECT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size())), 10107);
    // Canonicalization drops the XML declaration, so removing it does not change what was signed
    // and the document still verifies. The same handle is used again after the refused load.
    const std::string bare = signedDoc.substr(signedDoc.find("?>") + 2);
    copy = bare;
    EXPECT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size())), 0) << h.errText();
    EXPECT_EQ(QXTK_XMLDSIG_Verify(h.h), 0) << h.errText();
    // A well-formed document without any Signature fails at loading with 13, before Verify is
    // reached.
    copy = "<doc/>";
    EXPECT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size())), 13);
}

TEST(Loading, KeyNameOnlyAndIssuerSerialAsWritten) {
    // Loading reads KeyInfo without checking digest or signature, so this text loads although it
    // could not verify. The double blank, the blank before the comma and the leading zeros are
    // there to show that the getters return the text unnormalised.
    const std::string doc =
        "<doc><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
        "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue>AAAA</ds:DigestValue>"
        "</ds:Reference></ds:SignedInfo><ds:SignatureValue>AAAA</ds:SignatureValue><ds:KeyInfo>"
        "<ds:X509Data><ds:X509IssuerSerial><ds:X509IssuerName>CN=Some  CA , O=Org</ds:X509IssuerName>"
        "<ds:X509SerialNumber>000123</ds:X509SerialNumber></ds:X509IssuerSerial></ds:X509Data>"
        "<ds:KeyName>the key</ds:KeyName></ds:KeyInfo></ds:Signature></doc>";
    xmltest::Handle h;
    std::string copy = doc;
    ASSERT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size())), 0) << h.errText();
    char *issuer = nullptr, *serial = nullptr, *name = nullptr;
    // The outputs start with values the getter would not produce, so null and 0 afterwards prove
    // that it wrote them and did not just leave them alone.
    unsigned char* cert = reinterpret_cast<unsigned char*>(1);
    int certLen = -1;
    QXTK_XMLDSIG_GetIssuerSerialNum(h.h, &issuer, &serial);
    QXTK_XMLDSIG_GetKeyName(h.h, &name);
    QXTK_XMLDSIG_GetSignCert(h.h, &cert, &certLen);
    EXPECT_STREQ(issuer, "CN=Some  CA , O=Org");
    EXPECT_STREQ(serial, "000123");
    EXPECT_STREQ(name, "the key");
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(certLen, 0);
    // No certificate and no HMAC key: never verified.
    EXPECT_EQ(QXTK_XMLDSIG_Verify(h.h), 25);
}

// A certificate in KeyInfo that the crypto provider cannot decode fails the
// loading of the signature itself, with the library's code.
TEST(Loading, UndecodableCertificateFailsLoading) {
    SignSpec spec;
    spec.document = kDoc;
    std::string doc = sign(spec);
    // The opening tag is 20 characters long, so a points at the first character of the base64 text
    // and the replacement leaves both tags in place.
    const size_t a = doc.find("<ds:X509Certificate>") + 20, b = doc.find("</ds:X509Certificate>");
    ASSERT_LT(a, b);
    // The new text is well-formed base64, so what fails is reading the bytes as a certificate.
    doc.replace(a, b - a, "AAAA");
    xmltest::Handle h;
    const int rc = QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(doc), static_cast<int>(doc.size()));
    // The exact code is left open because it comes from the library. Verify afterwards must fail
    // too, so a caller that ignores the first result does not get a success.
    EXPECT_NE(rc, 0) << h.errText();
    EXPECT_NE(QXTK_XMLDSIG_Verify(h.h), 0);
}

// A KeyInfo whose reading fails (an EncryptedKey wrapped with AES, a key
// wrap the library does not take, in an HMAC signature made by xmlsec1)
// leaves the document loaded: the failure stays in the last error, what was
// read before it (the KeyName) stays, and with the shared key given the
// signature verifies.
TEST(Loading, UnreadableKeyInfoStaysInTheLastError) {
    const std::vector<uint8_t> bytes = fixture("hmac_wrapped_key.xml");
    std::string doc(bytes.begin(), bytes.end());
    // The test means something only while the fixture holds the AES key wrap, so this is made sure
    // of first.
    ASSERT_NE(doc.find("xmlenc#kw-aes128"), std::string::npos);
    xmltest::Handle h;
    EXPECT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0) << h.errText();
    // Loading returned 0, so the last error is the only trace of the failure. It is read before
    // further calls on the handle can replace it. The text lists the nested steps from the
    // outermost inwards.
    EXPECT_EQ(h.x()->getLaseErrorCode(), 11304);
    EXPECT_EQ(h.errText(), "getKeyInfoListData > getEncryptedKeyInfo > Unsupported key transport algorithm");
    char* name = nullptr;
    EXPECT_EQ(QXTK_XMLDSIG_GetKeyName(h.h, &name), 0);
    EXPECT_STREQ(name, "shared key");
    std::string key = "the shared hmac key 24 b";
    // The length passed is that of the text without its terminating zero; counting the zero would
    // make it a different HMAC key.
    ASSERT_EQ(QXTK_XMLDSIG_SetHMACKey(h.h, reinterpret_cast<unsigned char*>(cs(key)), static_cast<unsigned>(key.size())),
              0)
        << h.errText();
    EXPECT_EQ(QXTK_XMLDSIG_Verify(h.h), 0) << h.errText();
    char* out = nullptr;
    int len = 0;
    ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
    const std::string result(out, static_cast<size_t>(len));
    // After Verify the same getter gives the verified content: <item> directly between the doc
    // tags, with no Signature inside.
    EXPECT_NE(result.find("<doc><item>signed content</item></doc>"), std::string::npos) << result;
}

TEST(Loading, TwoX509DataTheSecondWins) {
    xmltest::Handle h;
    std::string doc = kDoc;
    ASSERT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    ASSERT_EQ(QXTK_XMLDSIG_SetPrefix(h.h, cs("ds")), 0);
    ASSERT_EQ(QXTK_XMLDSIG_SignatureMethod(h.h, 5, 1), 0);
    ASSERT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs("not(ancestor-or-self::ds:Signature)")), 0);
    // Each SetSigner call adds an X509Data of its own and does not replace the earlier one, so the
    // signed document carries both certificates, "other" last.
    for (const char* who : {"signer", "other"}) {
        std::vector<uint8_t> cert = fixture(std::string(who) + ".der"), key = fixture(std::string(who) + ".key.der");
        ASSERT_EQ(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                         static_cast<int>(key.size())),
                  0);
    }
    ASSERT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    const std::string signedDoc(out, static_cast<size_t>(len));
    xmltest::Handle v;
    std::string copy = signedDoc;
    ASSERT_EQ(QXTK_XMLDSIG_SetSignXMLDocument(v.h, cs(copy), static_cast<int>(copy.size())), 0);
    unsigned char* cert = nullptr;
    int certLen = 0;
    QXTK_XMLDSIG_GetSignCert(v.h, &cert, &certLen);
    // The getter must return the second certificate. Verify then succeeds only if the certificate
    // it uses matches the key that sign used, so both sides have to agree on which signer counts.
    EXPECT_EQ(std::vector<uint8_t>(cert, cert + certLen), fixture("other.der"));
    EXPECT_EQ(QXTK_XMLDSIG_Verify(v.h), 0) << v.errText();
}

}  // namespace
