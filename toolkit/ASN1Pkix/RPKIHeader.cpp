#include "RPKIHeader.h"

#include <cstring>

RPKIHeader::RPKIHeader() : m_usBitMask(0) {
    m_pszClassName = "RPKIHeader";
    m_pvno.setInteger(1);
}

RPKIHeader::RPKIHeader(B514Q::ByteString& encoding) : RPKIHeader() { m_nErrorCode = fromASN1Object(encoding); }

RPKIHeader::~RPKIHeader() {}

// Nine OPTIONAL fields: the presence mask has 16 bits.
const qx::RecordLayout& RPKIHeader::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPKIHeader, m_pvno)
            .tag(ASN1_TAG_INTEGER, "pvno component is not ASN1_TAG_INTEGER.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPKIHeader, m_sender).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RPKIHeader, m_recipient).fetchCode(8).decodeCode(9).encodeCode(3),
        QX_FIELD_CHECKED_TIME(RPKIHeader, m_messageTime)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(10).decodeCode(11)
            .encodeCode(4),
        QX_FIELD(RPKIHeader, m_protectionAlg).optionalContext(1, 0x02, qx::Tagging::Explicit).fetchCode(12).decodeCode(13).encodeCode(5),
        QX_FIELD(RPKIHeader, m_senderKID).optionalContext(2, 0x04, qx::Tagging::Explicit).fetchCode(14).decodeCode(15).encodeCode(6),
        QX_FIELD(RPKIHeader, m_recipKID).optionalContext(3, 0x08, qx::Tagging::Explicit).fetchCode(16).decodeCode(17).encodeCode(7),
        QX_FIELD(RPKIHeader, m_transactionID).optionalContext(4, 0x10, qx::Tagging::Explicit).fetchCode(18).decodeCode(19).encodeCode(8),
        QX_FIELD(RPKIHeader, m_senderNonce).optionalContext(5, 0x20, qx::Tagging::Explicit).fetchCode(20).decodeCode(21).encodeCode(9),
        QX_FIELD(RPKIHeader, m_recipNonce).optionalContext(6, 0x40, qx::Tagging::Explicit).fetchCode(22).decodeCode(23).encodeCode(10),
        QX_FIELD(RPKIHeader, m_freeText).optionalContext(7, 0x80, qx::Tagging::Explicit).fetchCode(24).decodeCode(25).encodeCode(11),
        QX_FIELD(RPKIHeader, m_generalInfo)
            .optionalContext(8, 0x0100, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(26)
            .decodeCode(27)
            .encodeCode(12),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 13).atLeast(3, "At least 3 components are required.", "asnSeq");
    return l;
}

int RPKIHeader::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_usBitMask);
}

int RPKIHeader::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPKIHeader::toASN1Object() { return encodeFields(layout(), m_usBitMask); }

int RPKIHeader::setPvno(int pvno) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPvno");
    if (pvno != 1) return fail("data", 1, "pvno value must be 1.");
    if (m_pvno.setInteger(pvno) != 0) return fail("m_pvno", 2, m_pvno.getErrorInfo());
    return 0;
}

int RPKIHeader::setSender(RGeneralName* name) { return QX_DEEP_COPY("setSender", name, m_sender); }

int RPKIHeader::setRecipient(RGeneralName* name) { return QX_DEEP_COPY("setRecipient", name, m_recipient); }

int RPKIHeader::setMessageTime(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setMessageTime");
    ASN1GeneralizedTime time;
    if (time.setGMTTime(t, 0) != 0) return fail("m_messageTime", 1, time.getErrorInfo());
    m_messageTime.setGMTTime(t, 0);
    m_messageTime.setExplicit(0, 0x80);
    m_usBitMask |= 0x0001;
    return 0;
}

int RPKIHeader::setProtectionAlg(RAlgorithmIdentifier* algorithm) {
    int rc = QX_DEEP_COPY("setProtectionAlg", algorithm, m_protectionAlg);
    if (rc != 0) return rc;
    m_protectionAlg.setExplicit(1, 0x80);
    m_usBitMask |= 0x0002;
    return 0;
}

void RPKIHeader::setOctets(ASN1OctetString& member, const unsigned char* data, long length, int tagNo,
                           unsigned short bit) {
    member.setValue(data, length);
    member.setExplicit(tagNo, 0x80);
    m_usBitMask |= bit;
}

void RPKIHeader::setSenderKID(B514Q::ByteString& kid) { setOctets(m_senderKID, kid.getBuffer(), kid.getLength(), 2, 0x0004); }
void RPKIHeader::setSenderKID(const char* kid) {
    setOctets(m_senderKID, reinterpret_cast<const unsigned char*>(kid ? kid : ""), kid ? static_cast<long>(std::strlen(kid)) : 0,
              2, 0x0004);
}
void RPKIHeader::setRecipKID(B514Q::ByteString& kid) { setOctets(m_recipKID, kid.getBuffer(), kid.getLength(), 3, 0x0008); }
void RPKIHeader::setTransactionID(B514Q::ByteString& id) {
    setOctets(m_transactionID, id.getBuffer(), id.getLength(), 4, 0x0010);
}
void RPKIHeader::setSenderNonce(B514Q::ByteString& nonce) {
    setOctets(m_senderNonce, nonce.getBuffer(), nonce.getLength(), 5, 0x0020);
}
void RPKIHeader::setRecipNonce(B514Q::ByteString& nonce) {
    setOctets(m_recipNonce, nonce.getBuffer(), nonce.getLength(), 6, 0x0040);
}

B514Q::ByteString& RPKIHeader::octetsOf(ASN1OctetString& member, unsigned short bit) {
    if (!(m_usBitMask & bit)) {
        m_empty.empty();
        return m_empty;
    }
    return member.getValue();
}

int RPKIHeader::setFreeText(RPKIFreeText* text) {
    int rc = QX_DEEP_COPY("setFreeText", text, m_freeText);
    if (rc != 0) return rc;
    m_freeText.setExplicit(7, 0x80);
    m_usBitMask |= 0x0080;
    return 0;
}

int RPKIHeader::addGeneralInfo(RInfoTypeAndValue* info) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addGeneralInfo");
    int rc = QX_APPEND_ENCODING(m_generalInfo, info);
    if (rc == 0) m_usBitMask |= 0x0100;
    return rc;
}

B514Q::ByteString& RPKIHeader::getGeneralInfo(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getGeneralInfo");
    return copyEntry(m_generalInfo, "m_generalInfo", (m_usBitMask & 0x0100) ? index : -1, 1, true);
}
