#include "QXXMLSafeParser.h"

#include "QXXMLLinkingParser.h"
#include "QXXMLMemoryManager.h"

#include <cstring>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

using namespace xercesc;

namespace {

// Answers every external entity, the external DTD subset included, with no
// bytes at all, so nothing outside the text is ever read.
class RefuseAllResolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override { throw QXXMLParseRefused(); }
};

class GuardedParser : public QXXMLLinkingParser<XercesDOMParser> {
public:
    using QXXMLLinkingParser<XercesDOMParser>::QXXMLLinkingParser;

    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                     const bool) override {
        throw QXXMLParseRefused();
    }
};

}  // namespace

int QXXMLSafeParser::parse(const char* text, int length, DOMDocument** out) {
    *out = nullptr;
    if (!text || length < 0) return 1;
    // The parser would take a NUL for the end of the text; XML allows none.
    if (std::memchr(text, 0, static_cast<size_t>(length))) return 1;

    RefuseAllResolver resolver;
    SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);

    GuardedParser parser(nullptr, &QXXMLMemoryManager::instance());
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(true);
    parser.setXMLEntityResolver(&resolver);
    parser.setSecurityManager(&security);

    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), static_cast<XMLSize_t>(length), "XSECMem",
                             false);
    // The parser reads the caller's text where it is: the text outlives the
    // parse, and a copy of a large document is a fresh block faulted in.
    source.setCopyBufToStream(false);
    int errors = 0;
    try {
        parser.parse(source);
        errors = static_cast<int>(parser.getErrorCount());
    } catch (const QXXMLParseRefused&) {
        errors = 1;
    } catch (const XMLException&) {
        errors = 1;
    }
    DOMDocument* doc = parser.adoptDocument();
    // Second guard: a document type node can only come from a declaration.
    if (doc && doc->getDoctype() && errors == 0) errors = 1;
    *out = doc;
    return errors;
}
