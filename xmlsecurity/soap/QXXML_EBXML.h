// The ebXML family of a handle, on the document core the handle hands it and
// the XML Signature family it signs and verifies with: the input for signing
// or verifying (a SOAP envelope alone or as part 1 of a MIME message), the
// attachments (parts 2 and later) handed to the signature, with their
// References when signing, and the whole message written around a result.
#pragma once
#include <cstddef>

#include "QXXMLEbXmlState.h"

class QXXMLDocumentCore;
class QXXML_XMLDSIG;

class QXXML_EBXML {
public:
    QXXML_EBXML(QXXMLDocumentCore& core, QXXML_XMLDSIG& dsig) : m_core(core), m_dsig(dsig) {}
    QXXML_EBXML(const QXXML_EBXML&) = delete;
    QXXML_EBXML& operator=(const QXXML_EBXML&) = delete;

    int setSOAPDocument(const char* msg, int len, bool forSigning);
    // Without a MIME message it does nothing.
    void processAttachment(bool forSigning);
    // The MIME message with part 1 replaced by xml, stored into a new
    // NUL-terminated block; returns the stored length.
    int storeMimeMessage(const char* xml, size_t xmlLen, char** out);

    QXXMLEbXmlState& state() { return m_state; }
    const QXXMLEbXmlState& state() const { return m_state; }

private:
    QXXMLDocumentCore& m_core;
    QXXML_XMLDSIG& m_dsig;
    QXXMLEbXmlState m_state;
};
