// Document handling: the hardened parse against hostile documents, the
// encoding rule, the exact length, serialisation checked by xmllint's
// canonical form of the input and of our output, and the node searches.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/util/XMLString.hpp>

#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

using xercesc::DOMNode;
using xercesc::XMLString;
using xmltest::Handle;

namespace {

const std::string kData = QX_TEST_DATA_DIR;

std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Wide text for a name, released with the object.
struct Wide {
    // The text lives as long as the object, so a search that is given w has to run while the Wide
    // is in scope.
    XMLCh* w;
    explicit Wide(const char* s) : w(XMLString::transcode(s)) {}
    ~Wide() { XMLString::release(&w); }
};

// Gives the qualified name, prefix included, and "(none)" for a null node, which is how the search
// table writes a miss.
std::string nameOf(DOMNode* n) {
    if (!n) return "(none)";
    char* s = XMLString::transcode(n->getNodeName());
    std::string out(s);
    XMLString::release(&s);
    return out;
}

// A listening loopback socket that never answers: any connection a parser
// makes lands in its backlog and is counted.
class RecordingServer {
public:
    RecordingServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one. getsockname
        // reads it back afterwards, and the test documents are then built around that number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        EXPECT_EQ(listen(m_fd, 16), 0);
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Without this, accept() in connections() would wait for a client once the backlog is
        // empty, and a test that expects no connection would hang.
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~RecordingServer() { close(m_fd); }
    int port() const { return m_port; }
    // Takes the waiting connections off the backlog and closes them while counting, so a second
    // call counts only those that arrived since.
    int connections() {
        int n = 0;
        for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0; ++n) close(c);
        return n;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// --- Encoding rule -------------------------------------------------------

struct EncodingCase {
    // Becomes part of the gtest name, so it has to be alphanumeric and unique within the table.
    const char* name;
    const char* declaration;
    int code;
};

class DocumentEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The text after the declaration is plain ASCII in each case, so the declared name alone decides
// the result. "Utf-8" is refused with 10107 although XML itself compares encoding names without
// regard to case.
TEST_P(DocumentEncoding, OnlyUtf8SpelledExactly) {
    Handle h;
    const std::string doc = std::string(GetParam().declaration) + "<a>text</a>";
    EXPECT_EQ(h.load(doc), GetParam().code) << h.errText();
}

INSTANTIATE_TEST_SUITE_P(Declarations, DocumentEncoding,
                         ::testing::Values(EncodingCase{"Upper", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0},
                                           EncodingCase{"Lower", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0},
                                           EncodingCase{"NoEncoding", "<?xml version=\"1.0\"?>", 0},
                                           EncodingCase{"NoDeclaration", "", 0},
                                           EncodingCase{"Mixed", "<?xml version=\"1.0\" encoding=\"Utf-8\"?>", 10107},
                                           EncodingCase{"EucKr", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>", 10107},
                                           EncodingCase{"Latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                                        10107}),
                         [](const ::testing::TestParamInfo<EncodingCase>& i) { return std::string(i.param.name); });

// --- Exact length ------------------------------------------------------------

TEST(DocumentLength, ParsesExactlyLengthBytes) {
    Handle h;
    // The 24 bytes are 4 of document and 20 of text that would break the parse. Below, the same
    // buffer is passed with length 4, so reading even one byte too far would fail.
    const std::string text("<a/>trailing garbage <<<", 24);
    EXPECT_EQ(h.load(text.substr(0, 4)), 0);
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument(text.data(), 4, 10105); }), 0);
    // A NUL inside the length is part of the text, and not allowed in XML.
    const std::string withNul("<a/>\0<b/>", 9);
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument(withNul.data(), 9, 10105); }),
              10105);
    // Here the NUL stands inside element content, so stopping at it would leave an unclosed <a>;
    // the length 10 covers the whole text.
    const std::string nulInContent("<a>x\0y</a>", 10);
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument",
                                  [&] { h.x()->loadDocument(nulInContent.data(), 10, 10105); }),
              10105);
    // Eight bytes hold two complete elements; a document has one root, so the second makes it not
    // well-formed.
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument("<a/><b/>", 8, 10105); }),
              10105);
    // One byte short of the end tag.
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument("<a></a>", 6, 10105); }),
              10105);
    // A length below 1 is an empty text, whatever the pointer holds.
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument("<a></a>", -1, 10105); }), 0);
    // The negative length above succeeded, and what it leaves behind is no document rather than an
    // error.
    EXPECT_EQ(h.x()->getDocument(), nullptr);
}

TEST(DocumentLength, EmptyInputLeavesNoDocument) {
    Handle h;
    // A document is loaded first so that the null check after the empty text proves the old one
    // was dropped, not that none had ever been set.
    ASSERT_EQ(h.load("<a/>"), 0);
    EXPECT_NE(h.x()->getDocument(), nullptr);
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument("", 0, 10105); }), 0);
    EXPECT_EQ(h.x()->getDocument(), nullptr);
    // A null pointer counts as empty text even with a positive length, so the 5 must not lead to a
    // read.
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument(nullptr, 5, 10105); }), 0);
}

TEST(DocumentParse, NotWellFormedGetsTheSettersCode) {
    Handle h;
    EXPECT_EQ(h.load("<a><b></a>"), 10105);
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test: the error text opens with the operation's name.
    EXPECT_EQ(h.errText().rfind("XMLDSIG_setXMLDocument > ", 0), 0u);
    // The same broken text under another operation: the caller's own code and name come back, so
    // neither is fixed inside the load.
    EXPECT_EQ(h.load("<a><b></a>", 10401, "SOAPSEC_setSOAPDocument"), 10401);
    EXPECT_EQ(h.errText().rfind("SOAPSEC_setSOAPDocument > ", 0), 0u);
}

// --- Hostile documents ---------------------------------------------------------

struct SetterCase {
    const char* op;
    int code;
};
// Five of the six operations report a bad document as 10105; SOAPSEC_setSOAPDocument reports
// 10401. The hostile cases run once with each pair, checking the code and the name in the error
// text.
const SetterCase kSetters[] = {
    {"XMLDSIG_setXMLDocument", 10105},   {"XMLDSIG_setSignXMLDocument", 10105}, {"XMLENC_setXMLDocument", 10105},
    {"XMLENC_setEncXMLDocument", 10105}, {"SOAPSEC_setSOAPDocument", 10401},    {"SOAPSEC_setSOAPSecDocument", 10105},
};

struct HostileCase {
    const char* name;
    // A function rather than a text, because the port is known only once the test's server is
    // listening. The lambdas in the table capture nothing, so they convert to this plain pointer.
    std::string (*make)(int port);
};

std::string markerUrl() { return "file://" + kData + "/xxe_marker.txt"; }

const HostileCase kHostile[] = {
    {"ExternalEntityFile",
     [](int) { return "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + markerUrl() + "\">]><r>&x;</r>"; }},
    {"ExternalEntityFileInAttribute",
     [](int) {
         // The reference appears in an attribute value as well as in content, so the case does not
         // depend on content handling alone.
         return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"" + markerUrl() +
                "\">]><r a=\"&x;\">&x;</r>";
     }},
    {"ExternalDtd",
     [](int port) { return "<!DOCTYPE r SYSTEM \"http://127.0.0.1:" + std::to_string(port) + "/x.dtd\"><r/>"; }},
    {"ParameterEntity",
     [](int port) {
         // A parameter entity is used inside the DTD, so a fetch would happen before the root
         // element is reached. The document itself does not declare e; only the fetched text
         // could.
         return "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:" + std::to_string(port) +
                "/p.ent\"> %p;]><r>&e;</r>";
     }},
    {"BillionLaughs",
     [](int) {
         // Each level holds ten references to the one before, so &lol9; comes to 10^9 copies of
         // three bytes, about 3 GB if it were expanded.
         std::string d = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
         for (int i = 1; i <= 9; ++i) {
             d += "<!ENTITY lol" + std::to_string(i) + " \"";
             const std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
             for (int k = 0; k < 10; ++k) d += "&" + prev + ";";
             d += "\">";
         }
         return d + "]><lolz>&lol9;</lolz>";
     }},
    {"DeepNesting",
     [](int) {
         // 100000 start tags of 3 bytes and as many end tags of 4 make about 700 kB of well-formed
         // text, so it is the depth that has to be refused, not the syntax.
         std::string d;
         for (int i = 0; i < 100000; ++i) d += "<e>";
         for (int i = 0; i < 100000; ++i) d += "</e>";
         return d;
     }},
};

class DocumentHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(DocumentHostile, EverySetterRefusesWithoutFetching) {
    RecordingServer server;
    const std::string doc = GetParam().make(server.port());
    for (const SetterCase& s : kSetters) {
        // A new handle for each operation, so no error text or document of the previous one can
        // satisfy the checks below.
        Handle h;
        EXPECT_EQ(h.load(doc, s.code, s.op), s.code) << s.op;
        EXPECT_EQ(h.errText().rfind(std::string(s.op) + " > ", 0), 0u) << h.errText();
        // The marker belongs to the file the entity points at. It must not reach the caller
        // through the error message, nor through a document that is still set.
        EXPECT_EQ(h.errText().find("QX-XXE-MARKER"), std::string::npos);
        if (h.x()->getDocument()) {
            EXPECT_EQ(h.serialise().find("QX-XXE-MARKER"), std::string::npos) << s.op;
        }
    }
    // Checked after all six operations have run, since a connection made by any of them stays in
    // the backlog until it is counted.
    EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocumentHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// Peak resident memory in kB since the last reset (VmHWM); -1 when the
// kernel does not let the test reset it.
long peakKbAfterReset(bool reset) {
    if (reset) {
        // Writing 5 to clear_refs makes Linux set the peak back to the present resident size. The
        // write is buffered, so a refusal by the kernel may show up only at fclose, and both
        // results are tested.
        FILE* f = std::fopen("/proc/self/clear_refs", "w");
        if (!f) return -1;
        const bool ok = std::fputs("5", f) >= 0;
        if (std::fclose(f) != 0 || !ok) return -1;
    }
    FILE* st = std::fopen("/proc/self/status", "r");
    if (!st) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof(line), st)) {
        // Only the line that starts with "VmHWM:" matches, and the space in the format takes up
        // the padding before the number. If no such line exists, kb stays -1.
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(st);
    return kb;
}

TEST(DocumentHostile, MemoryStaysBounded) {
    Handle h;
    std::vector<std::string> docs;
    // The documents are built before the base is taken, so their own size is not counted as
    // growth. The port only fills in the URLs; no server is started here.
    for (const HostileCase& c : kHostile) docs.push_back(c.make(1));
    const long base = peakKbAfterReset(true);
    if (base < 0) GTEST_SKIP() << "peak memory cannot be reset here";
    for (const std::string& d : docs) EXPECT_EQ(h.load(d), 10105);
    // Read without a reset, so it is the highest point reached during all the loads above. The
    // allowance of 128 * 1024 kB is 128 MB, far under the 3 GB of one expansion.
    const long peak = peakKbAfterReset(false);
    // A billion laughs expanded would take gigabytes; the refused documents
    // take no more than a few copies of their own text.
    EXPECT_LT(peak - base, 128 * 1024) << "peak grew by " << (peak - base) << " kB";
}

TEST(DocumentHostile, NestingUpToTheLimitIsAccepted) {
    Handle h;
    std::string d;
    for (int i = 0; i < 2000; ++i) d += "<e>";
    d += "<leaf/>";
    for (int i = 0; i < 2000; ++i) d += "</e>";
    EXPECT_EQ(h.load(d), 10105);  // the leaf is element 2001
    std::string ok;
    // 1999 elements and the leaf make 2000 levels, the deepest that is accepted, against 2001 in
    // the text above.
    for (int i = 0; i < 1999; ++i) ok += "<e>";
    ok += "<leaf/>";
    for (int i = 0; i < 1999; ++i) ok += "</e>";
    EXPECT_EQ(h.load(ok), 0);
    // The searches walk it without recursion.
    Wide leaf("leaf");
    EXPECT_EQ(nameOf(QXXML_XMLSecurity::findNode(h.x()->getDocument(), leaf.w)), "leaf");
}

// Empty elements open and close in one step; they must not lower the depth
// counted for the elements that follow.
TEST(DocumentHostile, EmptyElementsDoNotLiftTheNestingLimit) {
    Handle h;
    std::string d = "<r>";
    // If each empty element lowered the count by one, it would stand at 1 - 3000 = -2999 here, and
    // the 2500 levels that follow would reach just -499 and pass. Counted rightly, they reach 2501
    // and are refused.
    for (int i = 0; i < 3000; ++i) d += "<x/>";
    for (int i = 0; i < 2500; ++i) d += "<e>";
    for (int i = 0; i < 2500; ++i) d += "</e>";
    d += "</r>";
    EXPECT_EQ(h.load(d), 10105);
    std::string wide = "<r>";
    // The opposite mistake: 5000 empty elements must not raise the count either. The real depth is
    // r, 1998 e and the leaf, exactly 2000, so this text has to load.
    for (int i = 0; i < 5000; ++i) wide += "<x/>";
    for (int i = 0; i < 1998; ++i) wide += "<e>";
    wide += "<leaf/>";
    for (int i = 0; i < 1998; ++i) wide += "</e>";
    wide += "</r>";
    EXPECT_EQ(h.load(wide), 0);
}

TEST(DocumentHostile, InternalEntityFreeDocumentKeepsCharacterReferences) {
    Handle h;
    ASSERT_EQ(h.load("<r a=\"&#x41;&amp;\">&#xAC00;&lt;</r>"), 0);
    const std::string s = h.serialise();
    // &#x41; comes back as the plain letter A, while the ampersand has to be escaped again or the
    // output would not parse.
    EXPECT_NE(s.find("A&amp;"), std::string::npos) << s;
    // U+AC00 is written as its three UTF-8 bytes, EA B0 80, not as a reference; the less-than sign
    // stays escaped.
    EXPECT_NE(s.find("\xea\xb0\x80&lt;"), std::string::npos) << s;
}

// --- Serialisation against xmllint -----------------------------------------------

class DocumentC14n : public ::testing::TestWithParam<const char*> {};

// Output bytes may differ from the input in ways XML does not count, such as quotes or the
// declaration. Comparing canonical forms ignores those and still shows any change of content.
TEST_P(DocumentC14n, CanonicalFormOfOutputEqualsThatOfInput) {
    const std::string input = kData + "/c14n/" + GetParam() + ".xml";
    Handle h;
    ASSERT_EQ(h.load(fileText(input)), 0) << h.errText();
    // No signature is made here: the operation just stores the loaded document as the result,
    // which the export below then hands out.
    ASSERT_EQ(h.x()->runOperation("XMLDSIG_sign", [&] { h.x()->storeResult(h.x()->getDocument()); }), 0);
    char* out = nullptr;
    int len = 0;
    ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("out.xml"), std::string(out, static_cast<size_t>(len)));
    std::string want, got;
    ASSERT_EQ(qxtest::runCommand("xmllint --c14n " + qxtest::shq(input), &want), 0);
    ASSERT_EQ(qxtest::runCommand("xmllint --c14n " + qxtest::shq(dir.file("out.xml")), &got), 0);
    EXPECT_EQ(got, want);
    // Two empty outputs would also be equal, so this rules out a comparison of nothing with
    // nothing.
    EXPECT_FALSE(want.empty());
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentC14n,
                         ::testing::Values("pis_comments", "whitespace", "namespaces", "crlf", "korean", "refs_cdata"));

TEST(DocumentSerialise, NoIndentationAdded) {
    Handle h;
    ASSERT_EQ(h.load("<a><b>x</b><c/></a>"), 0);
    const std::string s = h.serialise();
    EXPECT_NE(s.find("<a><b>x</b><c/></a>"), std::string::npos) << s;
    // The input has no XML declaration, yet the output begins with one.
    EXPECT_EQ(s.rfind("<?xml", 0), 0u) << s;
}

TEST(DocumentSerialise, ResultReplacesThePrevious) {
    Handle h;
    ASSERT_EQ(h.load("<first/>"), 0);
    ASSERT_EQ(h.x()->runOperation("XMLDSIG_sign", [&] { h.x()->storeResult(h.x()->getDocument()); }), 0);
    ASSERT_EQ(h.load("<second/>"), 0);
    ASSERT_EQ(h.x()->runOperation("XMLDSIG_sign", [&] { h.x()->storeResult(h.x()->getDocument()); }), 0);
    const std::string r(h.x()->getXMLDocument(), static_cast<size_t>(h.x()->getXMLDocumentLength()));
    EXPECT_NE(r.find("<second/>"), std::string::npos);
    // Looks for the bare name, so a remnant of the earlier result anywhere in the text would be
    // found, not just a whole element.
    EXPECT_EQ(r.find("first"), std::string::npos);
}

// --- Node searches -----------------------------------------------------------------

struct SearchCase {
    const char* name;
    const char* doc;
    const char* wanted;  // qualified name for findNode; "#soap" / "#header" for the SOAP searches
    const char* found;   // qualified name of the hit, "(none)" when there is none
};

// findNode compares qualified names of elements: "x" misses p:x, and a processing instruction
// whose target is c is no hit for "c". The SOAP searches accept both envelope namespaces, but the
// header must have the prefix of the SOAP element. So t:Header under s:Envelope is missed although
// both prefixes name the same namespace, and a SOAP element without a prefix yields no header.
const SearchCase kSearches[] = {
    {"DocumentElementFromDocument", "<p:root xmlns:p=\"urn:p\"><p:x/></p:root>", "p:root", "p:root"},
    {"DocumentNodeIsNotAnElementName", "<root/>", "document", "(none)"},
    {"LocalNameDoesNotMatchPrefixed", "<p:root xmlns:p=\"urn:p\"><p:x/></p:root>", "x", "(none)"},
    {"FirstInDocumentOrder", "<a><b><c id=\"1\"/></b><c id=\"2\"/></a>", "c", "c"},
    {"TextNotDescended", "<a>c<!--c--><?c c?></a>", "c", "(none)"},
    {"Soap11Prefixed",
     "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><h/></s:Header><s:Body/>"
     "</s:Envelope>",
     "#header", "s:Header"},
    {"Soap12Prefixed",
     "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Header/><env:Body/></env:Envelope>",
     "#header", "env:Header"},
    {"SoapDefaultNamespaceFindsNoHeader",
     "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Header/><Body/></Envelope>", "#header",
     "(none)"},
    {"HeaderWithOtherPrefixNotFound",
     "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
     "xmlns:t=\"http://schemas.xmlsoap.org/soap/envelope/\"><t:Header/></s:Envelope>",
     "#header", "(none)"},
    {"SoapElementBelowOthers",
     "<w><x/><s:Body xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"/></w>", "#soap", "s:Body"},
    {"NoSoap", "<w><x/></w>", "#soap", "(none)"},
};

class DocumentSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DocumentSearch, Finds) {
    Handle h;
    ASSERT_EQ(h.load(GetParam().doc), 0) << h.errText();
    DOMNode* doc = h.x()->getDocument();
    DOMNode* hit = nullptr;
    const std::string wanted = GetParam().wanted;
    // "#" cannot occur in an element name, so these two markers cannot clash with a name meant for
    // findNode.
    if (wanted == "#header") {
        hit = QXXML_XMLSecurity::findSOAPHeaderNode(doc);
    } else if (wanted == "#soap") {
        hit = QXXML_XMLSecurity::findNameSpaceNode(doc);
    } else {
        Wide w(GetParam().wanted);
        hit = QXXML_XMLSecurity::findNode(doc, w.w);
    }
    EXPECT_EQ(nameOf(hit), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentSearch, ::testing::ValuesIn(kSearches),
                         [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

// Both hits are named c, so the table above cannot tell them apart. The id shows that the search
// goes down into b before it moves on to b's sibling.
TEST(DocumentSearch, FirstHitInOrderIsTheFirstC) {
    Handle h;
    ASSERT_EQ(h.load("<a><b><c id=\"1\"/></b><c id=\"2\"/></a>"), 0);
    Wide c("c"), id("id");
    auto* hit = static_cast<xercesc::DOMElement*>(QXXML_XMLSecurity::findNode(h.x()->getDocument(), c.w));
    ASSERT_NE(hit, nullptr);
    char* v = XMLString::transcode(hit->getAttribute(id.w));
    EXPECT_STREQ(v, "1");
    XMLString::release(&v);
}

TEST(DocumentEncodingText, DeclaredEncodingIsReported) {
    Handle h;
    ASSERT_EQ(h.load("<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"), 0);
    // The name is reported as the document spelled it, in lower case here, not in a normalised
    // form.
    EXPECT_STREQ(h.x()->getXMLEncoding(), "utf-8");
    ASSERT_EQ(h.load("<a/>"), 0);
    // Loaded on the same handle, so an empty string also shows that the earlier document's
    // encoding was not left behind.
    EXPECT_STREQ(h.x()->getXMLEncoding(), "");
}

}  // namespace
