// The XML Signature family: making a signature
// (document, prefix, method and placement, References, Objects, signer, key
// name, signing) and verifying one (loading, KeyInfo, verifying, the
// verified content).
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGKeyInfoName.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGObject.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/dsig/DSIGTransformC14n.hpp>
#include <xsec/dsig/DSIGTransformXPath.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "QXXML_XMLDSIG.h"

#include "QXXMLElementWalk.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLDocumentCore.h"
#include "QXTKCryptoKeyFactory.h"
#include "QXXMLException.h"
#include "QXXMLKeyInfoNames.h"
#include "QXXMLSafeParser.h"
#include "QXXMLSignatureHooks.h"
#include "QXXMLSOAPNodes.h"
#include "QXXMLToolkitSession.h"
#include "XMLDSIGAllowList.h"
#include "XMLDSIGAttachments.h"
#include "XMLDSIGCertInfo.h"
#include "XMLDSIGBase64.h"
#include "XMLDSIGDriver.h"
#include "XMLDSIGKey.h"
#include "XMLDSIGResolver.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

// Signatures made here by newSignature and newSignatureFromDOM belong to this provider, so they go
// back through QXXMLSignatureState::release and must not be deleted directly.
extern "C" XSECProvider* g_provider;

namespace {

using T = QXXMLAlgorithmTable;

// Signature codes of the interface: signature-method and hash-method numbers.
struct SignatureCode {
    int code;
    int signature;
    int hash;
};
// Read both ways: setSignatureAlg turns a code into its pair and getSignatureAlg turns the pair
// back into the code, so neither a code nor a pair may occur twice. Code 5 gives RSA with SHA-256
// and that pair gives 5 again; a pair outside the table gives 0.
const SignatureCode kSignatureCodes[] = {
    {1, T::kSigHMAC, T::kHashSHA1},  {2, T::kSigRSA, T::kHashSHA1},    {3, T::kSigKCDSA, T::kHashSHA1},
    {4, T::kSigKCDSA, T::kHashHAS160}, {5, T::kSigRSA, T::kHashSHA256},
};

// Digest codes of the interface.
int hashOfDigestCode(int code) {
    switch (code) {
        case 1:
            return T::kHashSHA1;
        case 2:
            return T::kHashHAS160;
        case 3:
            return T::kHashSHA256;
        default:
            // createReference takes 0 as an unknown code and throws kDsigDigestMethod.
            return 0;
    }
}

// A wide copy of an ASCII or local text.
class Wide {
public:
    // A null text becomes an empty one, so get() never returns null. The buffer comes from Xerces,
    // which is why the destructor gives it back with XMLString::release and not with free.
    explicit Wide(const char* text) : m_text(XMLString::transcode(text ? text : "")) {
        if (!m_text) throw std::bad_alloc();
    }
    ~Wide() { XMLString::release(&m_text); }
    // A copy would share the buffer, and the second destructor would release it again.
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    const XMLCh* get() const { return m_text; }

private:
    XMLCh* m_text;
};

// Local text of a wide string, in a malloc'ed block the handle owns.
char* localCopy(const XMLCh* text) {
    // transcode goes through the local code page into Xerces memory; the strdup below moves the
    // text to the malloc heap, where freeText can release it.
    char* local = XMLString::transcode(text);
    if (!local) throw std::bad_alloc();
    char* out = strdup(local);
    // explicit_bzero, because a plain memset just before the release could be optimised away.
    explicit_bzero(local, std::strlen(local));
    XMLString::release(&local);
    if (!out) throw std::bad_alloc();
    return out;
}

// UTF-8 text of a wide string, malloc'ed.
char* utf8Copy(const XMLCh* text) {
    // Unlike localCopy, the result does not depend on the local code page, so a subject name keeps
    // characters that page lacks.
    XMLSize_t len = XMLString::stringLen(text);
    std::string out;
    for (XMLSize_t i = 0; i < len; ++i) {
        unsigned long c = text[i];
        // A high and a low surrogate make one character together. For D83D DE00, c becomes 0x10000
        // + 0xF400 + 0x200 = 0x1F600, and the extra ++i steps over the low half. The length test
        // comes before the read of the next unit, so the last unit is not paired with anything
        // beyond the text.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes for the upper part of the 16-bit range, Hangul included: U+AC00 becomes
            // EA B0 80. Each trailing byte carries six bits under the mark 0x80.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    char* p = strdup(out.c_str());
    if (!p) throw std::bad_alloc();
    return p;
}

void freeText(char*& p) {
    // The pointer is taken by reference so that it can be nulled, and a second call then does
    // nothing. The wipe runs up to the terminator, so p has to be a zero-terminated block from
    // malloc.
    if (p) {
        explicit_bzero(p, std::strlen(p));
        std::free(p);
        p = nullptr;
    }
}

// A single space counts as no value, just as null and "" do; two spaces do not. For
// createReference a blank URI means the whole document, while appendObject refuses blank content
// or a blank Id.
bool blank(const char* s) { return !s || s[0] == '\0' || std::strcmp(s, " ") == 0; }

const char kDSIG[] = "http://www.w3.org/2000/09/xmldsig#";

bool isDSIGSignature(const DOMNode* n) {
    if (!n || n->getNodeType() != DOMNode::ELEMENT_NODE) return false;
    static const XMLCh kSignature[] = {'S', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', 0};
    // Widened once, on the first call, and reused after that. sizeof counts the closing zero, so
    // the wide copy is terminated too, as XMLString::equals needs.
    static const XMLCh* const kNamespace = [] {
        static XMLCh wide[sizeof(kDSIG)];
        for (size_t i = 0; i < sizeof(kDSIG); ++i) wide[i] = static_cast<unsigned char>(kDSIG[i]);
        return wide;
    }();
    // The prefix plays no part: ds:Signature and an unprefixed Signature both match when their
    // namespace is right, and a Signature of another namespace does not.
    return XMLString::equals(n->getLocalName(), kSignature) && XMLString::equals(n->getNamespaceURI(), kNamespace);
}

// The first Signature element of the XML Signature namespace, document order.
DOMElement* firstSignature(DOMDocument* doc) {
    DOMNode* root = doc ? doc->getDocumentElement() : nullptr;
    DOMNode* found = QXXMLElementWalk::run(root, [](DOMNode* n) {
        // Text, comments and other non-elements are passed over, so the walk can stop only on an
        // element and the cast below holds.
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) return QXXMLElementWalk::kSkipChildren;
        return isDSIGSignature(n) ? QXXMLElementWalk::kStop : QXXMLElementWalk::kDescend;
    });
    return static_cast<DOMElement*>(found);
}

// The Id value a "#Id" URI names, or empty.
std::u16string idOf(const std::u16string& uri) { return uri.size() > 1 && uri[0] == u'#' ? uri.substr(1) : u""; }

}  // namespace

// Adds a Reference for one attachment, with the digest and canonicalisation that createReference
// last stored in the state, or the state's initial values if it stored none. The Signature element
// must exist already, so setSignatureAlg has to come first when signing.
void QXXML_XMLDSIG::referenceAttachment(const std::string& contentId, bool isXml) {
    if (!m_state.signature || !m_state.element) throw QXXMLException(QXXMLCode::kDsigNoSignature);
    const std::u16string uri = XMLDSIGAttachments::uriOf(contentId);
    // createReference takes a zero-terminated string, so the text is copied into a vector and
    // closed with its own zero.
    std::vector<XMLCh> uriWide(uri.begin(), uri.end());
    uriWide.push_back(0);
    Wide digestWide(QXXMLAlgorithmTable::digestURI(m_state.refDigestMethod));
    DSIGReference* ref = m_state.signature->createReference(uriWide.data(), digestWide.get());
    const char* c14nText = QXXMLAlgorithmTable::c14nURIOfCode(m_state.refC14nMethod);
    // Canonicalisation works on XML only, so an attachment of another type gets no transform and
    // its bytes are digested as they are. Code 0 adds none for XML either.
    if (isXml && m_state.refC14nMethod != 0 && c14nText) {
        Wide c(c14nText);
        ref->appendCanonicalizationTransform(c.get());
    }
}

bool QXXML_XMLDSIG::addAttachment(const std::string& contentId, const unsigned char* data, size_t length) {
    // The store exists once setXMLDocument or setSignXMLDocument has called attachResolver; the
    // signature's resolver reads from this same store, so what is added here is what a Reference
    // can find.
    if (!m_state.signature || !m_state.attachments) throw QXXMLException(QXXMLCode::kDsigNoSignature);
    return m_state.attachments->add(contentId, data, length);
}

int QXXML_XMLDSIG::getSignatureAlg() const {
    for (const SignatureCode& c : kSignatureCodes) {
        if (c.signature == m_state.signatureMethod && c.hash == m_state.hashMethod) return c.code;
    }
    return 0;
}

int QXXML_XMLDSIG::setXMLDocument(const char* xml, int len) {
    return m_core.runOperation("XMLDSIG_setXMLDocument", [&] {
        // The old signature refers to nodes of the old document, so it is given back before
        // loadDocument puts another in its place.
        m_state.release();
        m_core.loadDocument(xml, len, QXXMLCode::kParseError);
        m_state.signature = g_provider->newSignature();
        m_state.signature->setPrettyPrint(true);
        // The library is told not to treat attributes as Ids by their name alone;
        // XMLDSIGResolver::registerIds sets up the Ids in sign and verify instead.
        m_state.signature->setIdByAttributeName(false);
        // Must follow newSignature, since attachResolver uses the signature pointer without a
        // test.
        m_state.attachResolver();
    });
}

int QXXML_XMLDSIG::setPrefix(const char* prefix) {
    return m_core.runOperation("XMLDSIG_setPrefix", [&] {
        if (!prefix || !*prefix) throw QXXMLException(QXXMLCode::kDsigPrefix);
        if (!m_state.signature) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        Wide p(prefix);
        // Has to come before setSignatureAlg to take effect on the Signature element, because
        // createBlankSignature names that element with the prefix in force at the time.
        m_state.signature->setDSIGNSPrefix(p.get());
    });
}

// Builds the empty Signature element and places it. Appending References, Objects or keys needs
// m_state.element, which is set here, so this call comes after setXMLDocument and before those.
int QXXML_XMLDSIG::setSignatureAlg(int sigAlg, int c14n) {
    return m_core.runOperation("XMLDSIG_setSignatureAlg", [&] {
        const SignatureCode* code = nullptr;
        for (const SignatureCode& c : kSignatureCodes) {
            if (c.code == sigAlg) code = &c;
        }
        if (!code) throw QXXMLException(QXXMLCode::kDsigSignatureMethod);
        // setSignCertAndKey and setHMACKey read this number to decide which kind of key they
        // accept, so the method must be chosen before the key is set.
        m_state.signatureMethod = code->signature;
        m_state.hashMethod = code->hash;
        const char* c14nText = QXXMLAlgorithmTable::c14nURIOfCode(c14n);
        if (!c14nText) throw QXXMLException(QXXMLCode::kDsigC14nMethod);
        if (!m_state.signature) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        Wide c14nWide(c14nText);
        Wide sigWide(QXXMLAlgorithmTable::signatureURI(code->signature, code->hash));
        // Without a loaded document the Signature becomes the root of a new one. That is the
        // enveloping form, in which the signed content goes into Objects, and verify later
        // recognises it by the root's name.
        if (!m_core.getDocument()) {
            DOMDocument* doc = m_core.getDOMImplementation()->createDocument();
            DOMElement* e = m_state.signature->createBlankSignature(doc, c14nWide.get(), sigWide.get());
            doc->appendChild(e);
            m_core.adoptDocument(doc);
            m_state.element = e;
            return;
        }
        DOMElement* root = m_core.getDocument()->getDocumentElement();
        if (!root) throw QXXMLException(QXXMLCode::kParseError);
        // The new element belongs to the document but is not in its tree yet, so the walk below
        // cannot meet it.
        DOMElement* e = m_state.signature->createBlankSignature(m_core.getDocument(), c14nWide.get(), sigWide.get());
        m_state.element = e;
        static const XMLCh kSig[] = {'S', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', 0};
        static const XMLCh kTax[] = {'T', 'a', 'x', 'I', 'n', 'v', 'o', 'i', 'c', 'e', 'D', 'o', 'c',
                                     'u', 'm', 'e', 'n', 't', 0};
        // The first node in a SOAP namespace, the first Signature and the
        // first TaxInvoiceDocument, in document order, found in one walk.
        DOMNode* soap = nullptr;
        DOMNode* existing = nullptr;
        DOMNode* tax = nullptr;
        QXXMLElementWalk::run(root, [&](DOMNode* n) {
            if (!soap) {
                if (QXXMLSOAPNodes::isSOAPNamespace(n->getNamespaceURI())) soap = n;
            }
            // getNodeName gives the name with its prefix and the namespace is not compared, so
            // these two tests match the unprefixed names only.
            const XMLCh* name = n->getNodeName();
            if (!existing && XMLString::equals(name, kSig)) existing = n;
            if (!tax && XMLString::equals(name, kTax)) tax = n;
            return soap && existing && tax ? QXXMLElementWalk::kStop : QXXMLElementWalk::kDescend;
        });
        try {
            // The places are tried in order: a SOAP header, before the first Signature found,
            // before TaxInvoiceDocument, at the end of the root. A root whose only children are a
            // heading and TaxInvoiceDocument gets the Signature between the two.
            if (DOMNode* header = QXXMLSOAPNodes::findSOAPHeaderUnder(soap)) {
                header->appendChild(e);
            } else if (existing) {
                if (existing == e) throw DOMException(DOMException::HIERARCHY_REQUEST_ERR, 0);
                // insertBefore needs a direct child of root. If the node found lies deeper, the
                // DOM throws NOT_FOUND_ERR, which the handler below turns into kToolkitFailure.
                root->insertBefore(e, existing);
            } else if (tax) {
                root->insertBefore(e, tax);
            } else {
                root->appendChild(e);
            }
        } catch (const DOMException&) {
            throw QXXMLException(QXXMLCode::kToolkitFailure, QXXMLDocumentCore::kUnknownError);
        }
    });
}

// Checks its arguments and then adds one Reference with its transforms. The digest and
// canonicalisation stay in the state, so the References that referenceAttachment makes afterwards
// use them too.
int QXXML_XMLDSIG::createReference(const char* uri, int digestAlg, int c14n, const char* xpath) {
    return m_core.runOperation("XMLDSIG_createReference", [&] {
        const char* c14nText = QXXMLAlgorithmTable::c14nURIOfCode(c14n);
        if (!c14nText) throw QXXMLException(QXXMLCode::kDsigC14nMethod);
        m_state.refC14nMethod = c14n;
        const int hash = hashOfDigestCode(digestAlg);
        if (!hash) throw QXXMLException(QXXMLCode::kDsigDigestMethod);
        m_state.refDigestMethod = hash;
        if (!m_state.signature || !m_state.element) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        // Tested before the Reference is made, so a refused expression leaves no half-built
        // Reference in the signature.
        if (xpath && !XMLDSIGAllowList::xpathTextAllowed(xpath))
            throw XSECException(XSECException::UnsupportedFunction, "XPath expression not supported");
        std::string text;
        // A blank URI gives "", which stands for the whole document. A bare name is taken as an
        // Id: "Body1" becomes "#Body1", while "#Body1" stays as it is.
        if (blank(uri)) {
            text = "";
        } else if (uri[0] == '#' || std::strncmp(uri, "http:", 5) == 0 || std::strncmp(uri, "file:", 5) == 0) {
            text = uri;
        } else {
            text = std::string("#") + uri;
        }
        Wide uriWide(text.c_str());
        Wide digestWide(QXXMLAlgorithmTable::digestURI(hash));
        DSIGReference* ref = m_state.signature->createReference(uriWide.get(), digestWide.get());
        // Code 0 adds no transform, though it too has to pass the table lookup above.
        if (c14n != 0) {
            Wide c(c14nText);
            ref->appendCanonicalizationTransform(c.get());
        }
        // Transforms run in the order they are appended, so when both are given the XPath filter
        // works on the canonicalised form.
        if (xpath) {
            DSIGTransformXPath* t = ref->appendXPathTransform(xpath);
            // Binds the prefix so that an expression such as not(ancestor-or-self::ds:Signature)
            // can be resolved; for an ebXML message this binding is left out.
            if (!m_hooks.isEbXml()) t->setNamespace("ds", kDSIG);
        }
    });
}

int QXXML_XMLDSIG::appendObject(const char* id, const char* xml, int len) {
    return m_core.runOperation("XMLDSIG_appendObject", [&] {
        if (len <= 0 || blank(xml)) throw QXXMLException(QXXMLCode::kDsigObjectContent);
        if (!m_state.signature || !m_state.element || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        DSIGObject* object = m_state.signature->appendObject();
        if (blank(id)) throw QXXMLException(QXXMLCode::kDsigObjectId);
        // The "#" belongs to the Reference, not to the Id: an Object with Id "obj1" is named by
        // the URI "#obj1", which createReference also makes from plain "obj1".
        if (id[0] == '#') throw QXXMLException(QXXMLCode::kDsigObjectIdHash);
        Wide idWide(id);
        object->setId(idWide.get());
        DOMDocument* fragment = nullptr;
        const int errors = QXXMLSafeParser::parse(xml, len, &fragment);
        // Frees the parsed fragment on every way out, the throws below included. The signature
        // keeps nothing of it, because importNode makes a copy.
        struct Release {
            DOMDocument* d;
            ~Release() {
                if (d) d->release();
            }
        } release{fragment};
        if (errors == 0 && fragment && fragment->getDocumentElement()) {
            const std::string encoding = m_core.getXMLEncoding();
            // Parsed content is accepted only in a UTF-8 document; an encoding that is not stated
            // passes as well.
            if (!encoding.empty() && encoding != "utf-8" && encoding != "UTF-8") throw QXXMLException(QXXMLCode::kForeignEncoding);
            // A node can be appended only within its own document, otherwise the DOM throws
            // WRONG_DOCUMENT_ERR, so a deep copy is made in the target document first.
            DOMNode* imported = m_core.getDocument()->importNode(fragment->getDocumentElement(), true);
            object->appendChild(imported);
            static const XMLCh kLF[] = {chLF, chNull};
            // This line feed becomes part of the Object, so it counts in the digest of a Reference
            // that names the Object.
            object->appendChild(m_core.getDocument()->createTextNode(kLF));
        } else {
            // Not well-formed: kept as character data. The text is the
            // document's (UTF-8).
            std::string copy(xml, len > 0 ? static_cast<size_t>(len) : 0);
            // XMLT is given no length, so the text goes through a std::string that ends it at len;
            // the caller's buffer need not be zero-terminated.
            XMLT text("UTF-8", copy.c_str());
            explicit_bzero(&copy[0], copy.size());
            object->appendChild(m_core.getDocument()->createTextNode(text.str()));
        }
    });
}

// Makes the signing key and fills X509Data from the certificate. A certificate or a key is enough
// to get past the first check, so a key held outside memory can come with its certificate alone.
int QXXML_XMLDSIG::setSignCertAndKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                                 int keyLen, const char* tokenInfo1, const char* tokenInfo2,
                                                 void* tokenContext1, void* tokenContext2) {
    return m_core.runOperation("XMLDSIG_setSignCertAndKey", [&] {
        const bool haveCert = cert && certLen > 0;
        const bool haveKey = key && keyLen > 0;
        if (!haveCert && !haveKey) throw QXXMLException(QXXMLCode::kDsigNoSignerMaterial);
        if (!m_state.signature || !m_state.element) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        DSIGKeyInfoX509* x509 = m_state.signature->appendX509Data();
        XMLDSIGKey::Kind kind;
        if (m_state.signatureMethod == T::kSigKCDSA) {
            kind = XMLDSIGKey::kKCDSA;
        } else if (m_state.signatureMethod == T::kSigRSA) {
            kind = XMLDSIGKey::kRSA;
        } else {
            // HMAC ends here, as does a state with no method chosen; an HMAC key is set through
            // setHMACKey.
            throw QXXMLException(QXXMLCode::kDsigSignerMethod);
        }
        if (kind == XMLDSIGKey::kRSA) {
            // The RSA key object signs; the token parameters, which describe
            // a key outside memory, go to it unchanged and are not read here.
            std::unique_ptr<QXTKCryptoKeyRSA> object(QXTKCryptoKeyFactory::createRSAKey(haveCert ? cert : nullptr, haveCert ? certLen : 0,
                                                                  haveKey ? key : nullptr, haveKey ? keyLen : 0,
                                                                  tokenInfo1, tokenInfo2, tokenContext1,
                                                                  tokenContext2));
            m_state.signingKey.reset(new XMLDSIGKey(std::move(object), haveCert ? cert : nullptr, haveCert ? certLen : 0));
        } else {
            m_state.signingKey.reset(new XMLDSIGKey(kind, haveCert ? cert : nullptr, haveCert ? certLen : 0,
                                              haveKey ? key : nullptr, haveKey ? keyLen : 0));
        }
        // With a key alone the signing key is set, but there is nothing to describe the signer
        // with, so the steps below are skipped.
        if (!haveCert) return;
        const XMLDSIGCertInfo info(cert, certLen);
        // The toolkit's DN texts are code page 949.
        if (m_core.keyInfo().addSubjectName) {
            XMLT subject("EUC-KR", info.subjectName().c_str());
            XMLT subjectUtf8("UTF-8", info.subjectName().c_str());
            // The text is converted as EUC-KR first, and the UTF-8 reading is used only when that
            // conversion fails. The issuer name below follows the same rule.
            x509->setX509SubjectName(subject.ok() ? subject.str() : subjectUtf8.str());
        }
        if (m_core.keyInfo().addIssuerSerial) {
            XMLT issuer("EUC-KR", info.issuerName().c_str());
            XMLT issuerUtf8("UTF-8", info.issuerName().c_str());
            Wide serial(info.serialNumber().c_str());
            x509->setX509IssuerSerial(issuer.ok() ? issuer.str() : issuerUtf8.str(), serial.get());
        }
        const std::string b64 = XMLDSIGBase64::encode(std::vector<unsigned char>(cert, cert + certLen));
        Wide b64Wide(b64.c_str());
        x509->appendX509Certificate(b64Wide.get());
        // The key value is taken from the certificate, not from the private key, and is left out
        // when rsaPublicKey finds no RSA key there.
        if (kind == XMLDSIGKey::kRSA && m_core.keyInfo().addKeyValue) {
            std::vector<unsigned char> modulus, exponent;
            if (info.rsaPublicKey(&modulus, &exponent)) {
                Wide m(XMLDSIGBase64::encode(modulus).c_str());
                Wide e(XMLDSIGBase64::encode(exponent).c_str());
                m_state.signature->appendRSAKeyValue(m.get(), e.get());
            }
        }
    });
}

int QXXML_XMLDSIG::setHMACKey(const unsigned char* key, unsigned int len) {
    return m_core.runOperation("XMLDSIG_setHMACKey", [&] {
        // A key whose first byte is zero is refused along with a missing or empty one.
        if (!key || len == 0 || key[0] == 0) throw QXXMLException(QXXMLCode::kDsigHMACKey);
        if (m_state.signatureMethod != T::kSigHMAC) throw QXXMLException(QXXMLCode::kDsigHMACKey);
        // XMLDSIGKey takes the length as an int, so 0x7fffffff is the longest key allowed;
        // 0x80000000 would turn negative in the cast.
        if (len > 0x7fffffffu) throw QXXMLException(QXXMLCode::kDsigHMACKey);
        m_state.signingKey.reset(new XMLDSIGKey(XMLDSIGKey::kHMAC, nullptr, 0, key, static_cast<int>(len)));
    });
}

int QXXML_XMLDSIG::setKeyName(const char* name) {
    return m_core.runOperation("XMLDSIG_setKeyName", [&] {
        if (!name || !*name) throw QXXMLException(QXXMLCode::kDsigKeyName);
        if (!m_state.signature) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        if (!m_state.element) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        XMLT text("UTF-8", name);
        m_state.signature->appendKeyName(text.str(), false);
    });
}

// Signs with what the earlier calls have built up and stores the whole document as the result. It
// needs the Signature element from setSignatureAlg and a key from setSignCertAndKey or setHMACKey.
int QXXML_XMLDSIG::sign() {
    return m_core.runOperation("XMLDSIG_sign", [&] {
        if (!m_state.signature || !m_state.element || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kDsigNoSignature);
        if (!m_state.signingKey) throw XSECException(XSECException::SigningError, "no signing key has been set");
        // Comes before signing because it adds the attachments' References, which must be in place
        // when the digests and the signature value are computed.
        m_hooks.processAttachment(true);
        // Makes the Ids known to the document, so that "#Id" References can be resolved while
        // signing.
        XMLDSIGResolver::registerIds(m_core.getDocument());
        XMLDSIGDriver::sign(m_state.signature, m_core.getDocument(), m_state.element, *m_state.signingKey);
        m_core.storeResult(m_core.getDocument());
    });
}

// Loads a signed document for verify: finds the first Signature, ties a library object to it,
// reads the algorithm and then the signer from KeyInfo.
int QXXML_XMLDSIG::setSignXMLDocument(const char* xml, int len) {
    return m_core.runOperation("XMLDSIG_setSignXMLDocument", [&] {
        m_state.release();
        // Reset so that an algorithm URI the table does not know leaves 0 here, and
        // getSignatureAlg then returns 0 instead of the previous document's code.
        m_state.signatureMethod = 0;
        m_state.hashMethod = 0;
        if (QXXMLDocumentCore::emptyText(xml, len)) {
            m_core.loadDocument(nullptr, 0, QXXMLCode::kParseError);
            throw QXXMLException(QXXMLCode::kDsigNoSignatureInDocument);
        }
        m_core.loadDocument(xml, len, QXXMLCode::kParseError);
        DOMElement* signature = firstSignature(m_core.getDocument());
        if (!signature) throw XSECException(XSECException::LoadNonSignature, "the document holds no Signature element");
        // Works on the DOM, so it has to run before load(), which builds the library's KeyInfo
        // list from these elements.
        QXXMLKeyInfoNames::dropRepeated(signature);
        m_state.signature = g_provider->newSignatureFromDOM(m_core.getDocument(), signature);
        m_state.element = signature;
        m_state.signature->setIdByAttributeName(false);
        // Gives the signature its resolver before verify, which fetches the attachments' content
        // through it.
        m_state.attachResolver();
        m_state.signature->load();
        char* uri = XMLString::transcode(m_state.signature->getAlgorithmURI());
        int s = 0, h = 0;
        if (uri && QXXMLAlgorithmTable::signatureFromURI(uri, &s, &h)) {
            m_state.signatureMethod = s;
            m_state.hashMethod = h;
        }
        XMLString::release(&uri);
        // A KeyInfo that cannot be read leaves its failure in the last error
        // and the signer's fields as far as they were read; the document is
        // loaded all the same (a caller that needs the signer tests them).
        DSIGKeyInfoList* list = m_state.signature->getKeyInfoList();
        // Must come after the method numbers are set, because getKeyInfoListData picks the kind of
        // verification key from signatureMethod.
        if (list && list->getSize() > 0) getKeyInfoListData(list);
    });
}

// Copies the signer's details from each KeyInfo entry into the handle. Entries are taken in order
// and a later one replaces only the fields it carries: if a second X509Data has just a subject
// name, the issuer and certificate of the first remain.
int QXXML_XMLDSIG::getKeyInfoListData(DSIGKeyInfoList* list) {
    return m_core.runOperation("getKeyInfoListData", [&] {
        // Clears what an earlier signer left, so that fields of two signers do not mix.
        m_core.keyInfo().clearNamesAndCertificate();
        if (!list) return;
        for (size_t i = 0; i < list->getSize(); ++i) {
            DSIGKeyInfo* item = list->item(i);
            if (!item) continue;
            if (item->getKeyInfoType() == DSIGKeyInfo::KEYINFO_X509) {
                DSIGKeyInfoX509* x = static_cast<DSIGKeyInfoX509*>(item);
                if (const XMLCh* subject = x->getX509SubjectName()) {
                    // The new copy is made before the old text is freed, so a failed allocation
                    // leaves the field valid. The fields below follow the same order.
                    char* fresh = utf8Copy(subject);
                    freeText(m_core.keyInfo().subjectName);
                    m_core.keyInfo().subjectName = fresh;
                }
                if (x->getX509IssuerName()) {
                    char* issuer = localCopy(x->getX509IssuerName());
                    freeText(m_core.keyInfo().issuerName);
                    m_core.keyInfo().issuerName = issuer;
                    // Read only together with an issuer name, since a serial number identifies a
                    // certificate only within its issuer.
                    if (x->getX509IssuerSerialNumber()) {
                        char* serial = localCopy(x->getX509IssuerSerialNumber());
                        freeText(m_core.keyInfo().serialNumber);
                        m_core.keyInfo().serialNumber = serial;
                    }
                }
                if (x->getCertificateListSize() > 0) {
                    // Just the first certificate of each X509Data is taken; further ones, such as
                    // a chain, are not read here.
                    char* b64 = XMLString::transcode(x->getCertificateItem(0));
                    std::string text(b64 ? b64 : "");
                    XMLString::release(&b64);
                    const std::vector<unsigned char> der = XMLDSIGBase64::decode(text);
                    if (der.empty()) throw XSECException(XSECException::KeyInfoError, "empty X509Certificate");
                    unsigned char* copy = static_cast<unsigned char*>(std::malloc(der.size()));
                    if (!copy) throw std::bad_alloc();
                    std::memcpy(copy, der.data(), der.size());
                    // The wipe relies on certLen being the size of the old block, so cert and
                    // certLen must change together.
                    if (m_core.keyInfo().cert) {
                        explicit_bzero(m_core.keyInfo().cert, static_cast<size_t>(m_core.keyInfo().certLen));
                        std::free(m_core.keyInfo().cert);
                    }
                    m_core.keyInfo().cert = copy;
                    m_core.keyInfo().certLen = static_cast<int>(der.size());
                    if (m_state.signature) {
                        // Verification needs the public key only, so no private key is passed. A
                        // method other than KCDSA is treated as RSA.
                        const XMLDSIGKey::Kind kind =
                            m_state.signatureMethod == T::kSigKCDSA ? XMLDSIGKey::kKCDSA : XMLDSIGKey::kRSA;
                        m_state.signingKey.reset(new XMLDSIGKey(kind, copy, m_core.keyInfo().certLen, nullptr, 0));
                    }
                }
            } else if (item->getKeyInfoType() == DSIGKeyInfo::KEYINFO_NAME) {
                DSIGKeyInfoName* n = static_cast<DSIGKeyInfoName*>(item);
                if (n->getKeyName()) {
                    char* name = localCopy(n->getKeyName());
                    freeText(m_core.keyInfo().keyName);
                    m_core.keyInfo().keyName = name;
                }
            } else if (item->getKeyInfoType() == DSIGKeyInfo::KEYINFO_ENCRYPTEDKEY) {
                // An EncryptedKey entry: its key transport and its own KeyInfo.
                XENCEncryptedKey* key = dynamic_cast<XENCEncryptedKey*>(item);
                // An entry that is not an XENCEncryptedKey gives null from the cast and is skipped
                // without an error.
                const int rc = key ? m_hooks.getEncryptedKeyInfo(key) : 0;
                // The hook has already recorded its failure; throwing the same code and message
                // again ends this operation with them.
                if (rc != 0) throw QXXMLException(rc, m_core.getLastErrorMsg());
            } else if (item->getKeyInfoType() == QXXMLSignatureHooks::kTokenReferenceEntry) {
                // A WS-Security token reference: its certificate, or issuer
                // and serial number.
                const int rc = m_hooks.getSecTokenRefInfo(item);
                if (rc != 0) throw QXXMLException(rc, m_core.getLastErrorMsg());
            }
        }
    });
}

// Checks the signature and then stores the content it covers. The result is chosen from
// outcome.coveredURIs, not from the document as a whole, so a caller gets what a Reference named.
int QXXML_XMLDSIG::verify() {
    return m_core.runOperation("XMLDSIG_verify", [&] {
        if (!m_state.signature || !m_state.element || !m_core.getDocument())
            throw XSECException(XSECException::NotLoaded, "no signed document has been loaded");
        // Puts the attachments into the store before the References are resolved; false means that
        // no References are added for them.
        m_hooks.processAttachment(false);
        std::string duplicate;
        // If an Id occurred twice, "#Id" would not tell which element was signed, so verification
        // ends before a digest is checked.
        if (!XMLDSIGResolver::registerIds(m_core.getDocument(), &duplicate))
            throw QXXMLException(QXXMLCode::kNotVerified, "Id \"" + duplicate + "\" occurs more than once. ");
        // The key may be null here, for instance when KeyInfo held no certificate. For an HMAC
        // signature it comes from setHMACKey, called between loading and verifying.
        const XMLDSIGDriver::Outcome outcome =
            XMLDSIGDriver::verify(m_state.signature, m_core.getDocument(), m_state.element, m_state.signingKey.get());
        if (!outcome.verified) throw QXXMLException(QXXMLCode::kNotVerified, outcome.messages);
        // Every attachment handed over must be covered by a verified
        // Reference; otherwise it would pass as signed.
        const std::set<std::u16string> covered(outcome.coveredURIs.begin(), outcome.coveredURIs.end());
        // With two attachments in the store and only the first one's URI covered, the second ends
        // the call with kNotVerified, even though the signature itself was right. Without a store
        // the loop does not run.
        for (size_t i = 0; m_state.attachments && i < m_state.attachments->size(); ++i) {
            if (covered.count(m_state.attachments->uri(i)) == 0)
                throw QXXMLException(QXXMLCode::kNotVerified, "the attachment with Content-ID \"" + m_state.attachments->contentId(i) +
                                                "\" is not covered by the signature. ");
        }

        DOMElement* root = m_core.getDocument()->getDocumentElement();
        static const XMLCh kSignature[] = {'S', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', 0};
        // The local name is null for an element made without namespace support, and the node name
        // then takes its place.
        const XMLCh* rootLocal = root->getLocalName() ? root->getLocalName() : root->getNodeName();
        if (XMLString::equals(rootLocal, kSignature)) {
            // Enveloping: the first element of the first Object a verified
            // Reference names.
            if (m_state.signature->getObjectLength() == 0) return;
            // From here on, a signature whose References name no Object leaves an empty result and
            // not the one of an earlier call.
            m_core.clearResult();
            // The order of coveredURIs decides, not that of the Objects: with "#b" before "#a",
            // the content of Object b is stored even if Object a stands first in the document.
            for (const std::u16string& uri : outcome.coveredURIs) {
                const std::u16string id = idOf(uri);
                if (id.empty()) continue;
                for (int i = 0; i < m_state.signature->getObjectLength(); ++i) {
                    const DSIGObject* object = m_state.signature->getObjectItem(i);
                    const XMLCh* oid = object->getId();
                    // XMLCh and char16_t are both 16-bit units, so the Id can be compared in place
                    // without a copy.
                    if (!oid || id != reinterpret_cast<const char16_t*>(oid)) continue;
                    for (DOMNode* c = const_cast<DOMElement*>(object->getElement())->getFirstChild(); c;
                         c = c->getNextSibling()) {
                        // Text such as a line feed ahead of the content is passed over, and the
                        // search ends at the first element.
                        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
                            m_core.storeResult(c);
                            return;
                        }
                    }
                    // The first Object that matches settles the matter; if it holds only text, the
                    // result stays empty and no later Reference is tried.
                    return;
                }
            }
            return;
        }
        // Enveloped: the document without this Signature when "" verified;
        // else the element the first verified "#Id" names.
        bool whole = false;
        std::u16string firstIdText;
        // The empty URI wins wherever it stands: "#a" and "" together give the whole document. A
        // URI that is not of the "#Id" form yields an empty id, so the search goes on to the next
        // one.
        for (const std::u16string& uri : outcome.coveredURIs) {
            if (uri.empty()) whole = true;
            else if (firstIdText.empty()) firstIdText = idOf(uri);
        }
        if (whole) {
            // The removed element stays owned by the document: the signature
            // object still refers into it.
            if (DOMNode* parent = m_state.element->getParentNode()) parent->removeChild(m_state.element);
            m_core.storeResult(m_core.getDocument());
            return;
        }
        if (!firstIdText.empty()) {
            std::vector<XMLCh> id(firstIdText.begin(), firstIdText.end());
            id.push_back(0);
            // Finds the element through the Ids registered above, which are known to be unique by
            // now. If there is no such element, nothing is stored and the call still succeeds.
            DOMElement* target = m_core.getDocument()->getElementById(id.data());
            if (target) m_core.storeResult(target);
        }
    });
}
