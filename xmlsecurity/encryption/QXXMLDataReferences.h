// The data references an EncryptedKey carries: a ReferenceList with one
// DataReference "#Id" per EncryptedData the key serves.
#pragma once
#include <xercesc/dom/DOMElement.hpp>

#include <string>
#include <vector>

class XENCEncryptedKey;

class QXXMLDataReferences {
public:
    // Appends a ReferenceList with one DataReference per Id, in order, at the
    // end of the EncryptedKey (after CipherData, as the schema orders it).
    // Nothing is added for an empty list.
    static void append(XENCEncryptedKey* key, const std::vector<std::string>& ids);
    // Whether the EncryptedKey's ReferenceList names the EncryptedData's Id.
    static bool refersTo(const XENCEncryptedKey* key, const xercesc::DOMElement* data);
    // The same for an EncryptedKey element.
    static bool refersTo(const xercesc::DOMElement* key, const xercesc::DOMElement* data);
    // A ReferenceList element (in the namespace and with the prefix of
    // like) holding one DataReference per Id.
    static xercesc::DOMElement* makeList(xercesc::DOMDocument* doc, const XMLCh* ns, const XMLCh* prefix,
                                         const std::vector<std::string>& ids);
};
