// The WS-Security namespaces and token URIs that the Security header and its
// token references are written and read with.
#pragma once

struct QXXMLWSSecNames {
    static constexpr char kWSSENamespace[] =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    static constexpr char kWSUNamespace[] =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
    static constexpr char kX509v3ValueType[] =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
    static constexpr char kBase64BinaryEncoding[] =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
};
