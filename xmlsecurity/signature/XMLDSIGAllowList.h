// The algorithms and References this library signs and verifies with; it is
// checked over a Signature's markup before any digest is computed.
//   signatures: HMAC-SHA1 at full length, RSA-SHA1, RSA-SHA256, the KCDSA rows;
//   digests:    SHA-1, SHA-256, HAS-160;
//   transforms: Canonical XML 1.0 and exclusive, each with or without
//               comments; enveloped-signature; the one XPath expression
//               "not(ancestor-or-self::ds:Signature)" (any prefix bound to the
//               XML Signature namespace, whitespace ignored);
//   References: "" or "#" and an Id, or "cid:" and the Content-ID of an
//               attachment, never a Manifest.
// Anything else raises the signature library's exception of the matching
// type (unsupported function for another XPath expression).
#pragma once
#include <xercesc/dom/DOMElement.hpp>

#include <string>

class XMLDSIGAllowList {
public:
    // Checks a whole Signature element.
    static void checkSignature(const xercesc::DOMElement* signature);

    static bool signatureAllowed(const std::string& uri);
    static bool digestAllowed(const std::string& uri);
    static bool transformAllowed(const std::string& uri);
    // True for the one XPath expression, read at element (the XPath element,
    // whose in-scope namespaces give the prefix its meaning).
    static bool xpathAllowed(const xercesc::DOMElement* xpathElement);
    // True for the one expression as a caller writes it (prefix "ds").
    static bool xpathTextAllowed(const char* expression);

    static const char kXPathURI[];
    static const char kEnvelopedURI[];
    static const char kDSIGNamespace[];
    static const char kXPathExpression[];
};
