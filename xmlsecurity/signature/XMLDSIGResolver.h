// What a Reference may point at: the signed document itself ("" and "#Id"),
// and the attachments handed to the signature ("cid:" and a Content-ID),
// served from the signature's own copies. The signature library's own
// default would open http: and file: URIs; this resolver, set on every
// signature, opens nothing. Ids are found only by the
// attribute names Id, ID and id (and wsu:Id of WS-Security); an Id value
// found twice makes the document unusable for verification.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xsec/framework/XSECURIResolver.hpp>

#include <memory>
#include <string>

#include "XMLDSIGAttachments.h"

class XMLDSIGResolver : public XSECURIResolver {
public:
    // attachments: the store of the signature this resolver is set on (its
    // clones share it); null serves no attachment.
    explicit XMLDSIGResolver(std::shared_ptr<const XMLDSIGAttachments> attachments = nullptr);

    // A stream over the kept bytes of a "cid:" URI; the library's URI error
    // for every other URI and for a Content-ID without bytes. Same-document
    // References never come here.
    xercesc::BinInputStream* resolveURI(const XMLCh* uri) override;
    XSECURIResolver* clone() override;
    void setBaseURI(const XMLCh*) {}

    // The kept bytes of a "cid:" URI; raises the library's URI error as
    // resolveURI does.
    const std::string& attachment(const XMLCh* uri) const;

    // Marks every Id attribute of doc as an ID for the DOM's look-up and
    // returns false when a value occurs twice (the first repeated value goes
    // to *duplicate when given).
    static bool registerIds(xercesc::DOMDocument* doc, std::string* duplicate = nullptr);

    // True for a URI of the "cid:" scheme.
    static bool isAttachmentURI(const XMLCh* uri);

private:
    std::shared_ptr<const XMLDSIGAttachments> m_attachments;
};
