#include "QXXMLContextParser.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMLSException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/parsers/DOMLSParserImpl.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstring>

#include "QXXMLLinkingParser.h"
#include "QXXMLMemoryManager.h"
#include "QXXMLSafeParser.h"

using namespace xercesc;

namespace {

class RefuseAllResolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override { throw QXXMLParseRefused(); }
};

// The DOM Load and Save parser (the one that parses in a node's context)
// with the safe parser's guards and node linking.
class GuardedContextParser : public QXXMLLinkingParser<DOMLSParserImpl> {
public:
    using QXXMLLinkingParser<DOMLSParserImpl>::QXXMLLinkingParser;

    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool, const bool) override {
        throw QXXMLParseRefused();
    }

    // A parse stopped by an exception skips the parser's own clean-up: the
    // target document must not stay the parser's, which would release it.
    void forgetDocument() { fDocument = nullptr; }
};

}  // namespace

int QXXMLContextParser::parse(const char* text, int length, DOMDocument* doc, DOMDocumentFragment** out) {
    *out = nullptr;
    if (!text || length < 0 || !doc) return 1;
    // The parser would take a NUL for the end of the text; XML allows none.
    if (std::memchr(text, 0, static_cast<size_t>(length))) return 1;

    RefuseAllResolver resolver;
    SecurityManager security;
    security.setEntityExpansionLimit(QXXMLSafeParser::kEntityExpansionLimit);

    GuardedContextParser parser(nullptr, &QXXMLMemoryManager::instance());
    parser.setValidationScheme(AbstractDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(true);
    parser.setSecurityManager(&security);
    parser.getDomConfig()->setParameter(XMLUni::fgXercesEntityResolver,
                                        static_cast<const void*>(static_cast<XMLEntityResolver*>(&resolver)));

    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), static_cast<XMLSize_t>(length), "XSECMem",
                             false);
    // The parser reads the caller's text where it is: the text outlives the
    // parse, and a copy of a large document is a fresh block faulted in.
    source.setCopyBufToStream(false);
    Wrapper4InputSource input(&source, false);
    // The parser turns the document's error checking off while it builds.
    const bool checking = doc->getStrictErrorChecking();
    DOMDocumentFragment* holder = doc->createDocumentFragment();
    int errors = 0;
    try {
        parser.parseWithContext(&input, holder, DOMLSParser::ACTION_APPEND_AS_CHILDREN);
        errors = static_cast<int>(parser.getErrorCount());
    } catch (const DOMLSException&) {
        // Not well-formed: the parser has dropped what it built.
        errors = 1;
    } catch (const QXXMLParseRefused&) {
        errors = 1;
    } catch (const XMLException&) {
        errors = 1;
    } catch (const DOMException&) {
        errors = 1;
    }
    // A refused text leaves what was built so far unattached in doc, which
    // takes it along when it goes.
    if (errors != 0) parser.forgetDocument();
    doc->setStrictErrorChecking(checking);
    const DOMNode* first = holder->getFirstChild();
    if (errors == 0 && (!first || first->getNodeType() != DOMNode::ELEMENT_NODE || first->getNextSibling())) errors = 1;
    if (errors != 0) {
        holder->release();
        return errors;
    }
    *out = holder;
    return 0;
}
