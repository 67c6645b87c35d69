// The ebXML family: the input (a SOAP envelope alone
// or as part 1 of a MIME multipart message), the attachments handed to the
// signature when signing and verifying, and the whole message written back
// around the signed or verified envelope.
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "CMimeMessage.h"
#include "QXXMLException.h"
#include "QXXMLDocumentCore.h"
#include "QXXML_EBXML.h"
#include "QXXML_XMLDSIG.h"
#include "QXXMLErrorCodes.h"

namespace {

void wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(&s[0], s.size());
}

bool containsXml(const std::string& value) {
    for (size_t i = 0; i + 3 <= value.size(); ++i) {
        if ((value[i] | 0x20) == 'x' && (value[i + 1] | 0x20) == 'm' && (value[i + 2] | 0x20) == 'l') return true;
    }
    return false;
}

// The value of the part's field name (matched without regard to case), or
// empty when the part has no such field.
std::string fieldValue(const CMimeBody* part, const char* name) {
    const char* value = part->GetFieldValue(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

int QXXML_EBXML::setSOAPDocument(const char* msg, int len, bool forSigning) {
    if (forSigning) m_state.isEbXml = true;
    const char* op = forSigning ? "EBXML_setSOAPDocument" : "EBXML_setSOAPSecXMLDocument";
    if (QXXMLDocumentCore::emptyText(msg, len)) return m_core.runOperation(op, [] { throw QXXMLException(QXXMLCode::kEbXmlEmpty); });
    if (msg[0] == '<') return forSigning ? m_dsig.setXMLDocument(msg, len) : m_dsig.setSignXMLDocument(msg, len);

    std::string envelope;
    const bool fresh = !m_state.mimeMessage;
    const int rc = m_core.runOperation(op, [&] {
        CMimeMessage* message = m_state.message();
        // A handle takes one ebXML input; a second one is loaded into the
        // same message and adds its fields and parts to it.
        if (message->Load(msg, len) <= 0) throw QXXMLException(QXXMLCode::kReleaseFailed);
        std::list<CMimeBody*> parts;
        if (message->GetBodyPartList(parts) < 1 || parts.empty()) throw QXXMLException(QXXMLCode::kReleaseFailed);
        parts.front()->GetText(envelope);
    });
    if (rc != 0) {
        // A message that did not load is not kept: later results would be
        // written into it.
        if (fresh) m_state.mimeMessage.reset();
        return rc;
    }
    const int result = forSigning ? m_dsig.setXMLDocument(envelope.data(), static_cast<int>(envelope.size()))
                                  : m_dsig.setSignXMLDocument(envelope.data(), static_cast<int>(envelope.size()));
    wipe(envelope);
    return result;
}

void QXXML_EBXML::processAttachment(bool forSigning) {
    if (!m_state.mimeMessage) return;
    std::list<CMimeBody*> parts;
    m_state.mimeMessage->GetBodyPartList(parts);
    bool first = true;
    for (CMimeBody* part : parts) {
        if (first) {  // part 1: the envelope
            first = false;
            continue;
        }
        const std::string field = fieldValue(part, "Content-ID");
        const std::string contentId = field.size() < 2 ? std::string() : field.substr(1, field.size() - 2);
        std::string bytes;
        part->GetText(bytes);
        const bool isXml = containsXml(fieldValue(part, "Content-Type")) && !bytes.empty() && bytes[0] == '<';
        if (forSigning) m_dsig.referenceAttachment(contentId, isXml);
        const bool kept = m_dsig.addAttachment(contentId, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        wipe(bytes);
        if (!kept) {
            // Two attachments under one Content-ID: a Reference could cover
            // only one of them.
            const std::string text = "two attachments have the Content-ID \"" + contentId + "\"";
            throw QXXMLException(forSigning ? QXXMLCode::kToolkitFailure : QXXMLCode::kNotVerified, text);
        }
    }
}

int QXXML_EBXML::storeMimeMessage(const char* xml, size_t xmlLen, char** out) {
    std::list<CMimeBody*> parts;
    m_state.mimeMessage->GetBodyPartList(parts);
    if (parts.empty() || xmlLen > 0x7fffffffu - 4) throw QXXMLException(QXXMLCode::kToolkitFailure, "the MIME message has no part");
    if (parts.front()->SetText(xml, static_cast<int>(xmlLen)) < 0)
        throw std::bad_alloc();
    const int length = m_state.mimeMessage->GetLength();
    if (length < 0 || length > 0x7ffffffe) throw QXXMLException(QXXMLCode::kToolkitFailure, "the MIME message cannot be stored");
    char* text = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (!text) throw std::bad_alloc();
    const int stored = m_state.mimeMessage->Store(text, length);
    if (stored <= 0 || stored > length) {
        explicit_bzero(text, static_cast<size_t>(length));
        std::free(text);
        throw QXXMLException(QXXMLCode::kToolkitFailure, "the MIME message cannot be stored");
    }
    text[stored] = '\0';
    *out = text;
    return stored;
}
