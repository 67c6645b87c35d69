// Signs and verifies one XML Signature over the signature library's objects
// without their own sign and verify: the markup is the library's, the
// Reference octets come from its transform chain (or from XMLDSIGXPathStep
// for the XPath transform), and the digests and the SignatureValue over the
// canonical SignedInfo are made and checked with the toolkit's engine. The
// allow-list is checked before any digest.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <string>
#include <vector>

#include "XMLDSIGBase64.h"

class DSIGSignature;
class XMLDSIGKey;

class XMLDSIGDriver {
public:
    // Fills every DigestValue, then the SignatureValue.
    static void sign(DSIGSignature* sig, xercesc::DOMDocument* doc, xercesc::DOMElement* signature,
                     const XMLDSIGKey& key);

    struct Outcome {
        bool verified = false;
        std::string messages;  // why it did not verify
        // The References that verified, as their URI attributes.
        std::vector<std::u16string> coveredURIs;
    };
    // Checks the SignatureValue with key (null: no key, never verified), then
    // every Reference. Raises the library's exceptions for markup the
    // allow-list refuses.
    static Outcome verify(DSIGSignature* sig, xercesc::DOMDocument* doc, xercesc::DOMElement* signature,
                          const XMLDSIGKey* key);

    // The markup's base64 (XMLDSIGBase64).
    static std::string base64Encode(const std::vector<unsigned char>& data) { return XMLDSIGBase64::encode(data); }
    static std::vector<unsigned char> base64Decode(const std::string& text) { return XMLDSIGBase64::decode(text); }
};
