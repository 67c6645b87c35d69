// The SOAP part of a handle: the WS-Security object of the message loaded
// (made and released by the library's provider), and whether processing an
// incoming message removes its Security header.
#pragma once

class QXXML_WSSecSecurity;

class QXXMLSoapState {
public:
    QXXMLSoapState() = default;
    ~QXXMLSoapState() { release(); }
    QXXMLSoapState(const QXXMLSoapState&) = delete;
    QXXMLSoapState& operator=(const QXXMLSoapState&) = delete;

    void release();

    QXXML_WSSecSecurity* wsSecurity = nullptr;
    bool removeSecurityHeader = true;
};
