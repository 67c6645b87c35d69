// What a Reference may point at: the signed document itself ("" and "#Id").
// The signature library's own default would open http: and file: URIs; this
// resolver, set on every signature, opens nothing. Ids are found only by the
// attribute names Id, ID and id (and wsu:Id of WS-Security); an Id value
// found twice makes the document unusable for verification.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xsec/framework/XSECURIResolver.hpp>

#include <string>

class XMLDSIGResolver : public XSECURIResolver {
public:
    // Raises the library's URI error for every URI: same-document References
    // never come here.
    xercesc::BinInputStream* resolveURI(const XMLCh* uri) override;
    XSECURIResolver* clone() override;
    void setBaseURI(const XMLCh*) {}

    // Marks every Id attribute of doc as an ID for the DOM's look-up and
    // returns false when a value occurs twice (the first repeated value goes
    // to *duplicate when given).
    static bool registerIds(xercesc::DOMDocument* doc, std::string* duplicate = nullptr);
};
