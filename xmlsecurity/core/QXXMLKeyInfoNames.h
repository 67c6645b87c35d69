// The names an X509Data carries (X509SubjectName, X509IssuerSerial), cut to
// one of each kind before the signature and encryption library reads any
// KeyInfo. That library keeps one of each and loses the memory of every
// earlier one it decoded, so a sender could grow the process by repeating
// them; this system resolves no key by name, so the repeats carry nothing.
// A KeyInfo that a Reference covers no longer matches its digest after the
// cut and fails verification, as a document with changed bytes does.
#pragma once
#include <xercesc/dom/DOMNode.hpp>

class QXXMLKeyInfoNames {
public:
    // Removes from every X509Data of a KeyInfo at or below start (the
    // Signature, EncryptedKey or EncryptedData about to be loaded) each
    // X509SubjectName and X509IssuerSerial after the first of its kind;
    // returns how many went.
    static int dropRepeated(xercesc::DOMNode* start);
};
