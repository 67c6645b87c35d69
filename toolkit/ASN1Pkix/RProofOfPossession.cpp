#include "RProofOfPossession.h"

#include "DerCursor.h"

RProofOfPossession::RProofOfPossession() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RProofOfPossession"; }

RProofOfPossession::RProofOfPossession(B514Q::ByteString& encoding) : RProofOfPossession() {
    m_nErrorCode = fromASN1Object(encoding);
}

RProofOfPossession::~RProofOfPossession() {}

int RProofOfPossession::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// The alternative inside a constructed [n]: exactly one element.
int RProofOfPossession::decodeWrapped(const unsigned char* data, int length, bool copy, RPOPOPrivKey& member,
                                      const char* label, int stripCode, int decodeCode) {
    qx::DerCursor in(data, length);
    qx::DerElement wrapper;
    if (!in.next(&wrapper) || !wrapper.constructed() || !qx::isSingleElement(wrapper.content, wrapper.contentLength)) {
        QX_REC_FAIL("this", stripCode, "ASN1 Format(Length) Error");
        return stripCode;
    }
    if (member.fromASN1Object(wrapper.content, static_cast<int>(wrapper.contentLength), copy) != 0) {
        QX_REC_FAIL(label, decodeCode, member.getErrorInfo());
        return decodeCode;
    }
    return 0;
}

// Decoded by hand: the CHOICE table keeps the chosen alternative as its TLV;
// this CHOICE decodes each alternative into a member of its own type,
// two of them inside an [n] wrapper around a CHOICE of their own.
int RProofOfPossession::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tagNo = -1;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tagNo)) return rc;
    const bool context = (data[0] & 0xC0) == 0x80;
    m_ucBitMask = context && tagNo >= 0 && tagNo < CHOICE_NONE ? static_cast<unsigned char>(tagNo)
                                                               : static_cast<unsigned char>(CHOICE_NONE);
    switch (m_ucBitMask) {
        case CHOICE_RAVERIFIED:
            if (m_raVerified.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_raVerified", 2, m_raVerified.getErrorInfo());
                return 2;
            }
            return 0;
        case CHOICE_SIGNATURE:
            m_signature.setImplicitType();
            if (m_signature.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_signature", 3, m_signature.getErrorInfo());
                return 3;
            }
            return 0;
        case CHOICE_KEYENCIPHERMENT:
            return decodeWrapped(data, length, copy, m_keyEncipherment, "m_keyEncipherment", 4, 5);
        case CHOICE_KEYAGREEMENT:
            return decodeWrapped(data, length, copy, m_keyAgreement, "m_keyAgreement", 6, 7);
        default:
            QX_REC_FAIL("m_ucBitMask", 8, "Unknown component is chosen.");
            return 8;
    }
}

B514Q::ByteString& RProofOfPossession::encodeWrapped(RPOPOPrivKey& member, int tagNo, const char* label, int encodeCode,
                                                     int wrapCode) {
    B514Q::ByteString& inner = member.toASN1Object();
    if (member.getErrorCode() != 0) return QX_ENCODE_FAIL(label, encodeCode, member.getErrorInfo());
    ASN1Object asnSeq;
    asnSeq.setValue(inner);
    asnSeq.setExplicit(tagNo, 0x80);
    B514Q::ByteString& wrapped = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0 || wrapped.getLength() == 0)
        return QX_ENCODE_FAIL("asnSeq", wrapCode, asnSeq.getErrorInfo());
    m_bsOutput = wrapped;
    return m_bsOutput;
}

B514Q::ByteString& RProofOfPossession::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    switch (m_ucBitMask) {
        case CHOICE_RAVERIFIED: {
            B514Q::ByteString& enc = m_raVerified.toASN1Object();
            if (m_raVerified.getErrorCode() != 0 || enc.getLength() == 0)
                return QX_ENCODE_FAIL("m_raVerified", 1, m_raVerified.getErrorInfo());
            m_bsOutput = enc;
            return m_bsOutput;
        }
        case CHOICE_SIGNATURE: {
            m_signature.setImplicit(1, 0x80);
            B514Q::ByteString& enc = m_signature.toASN1Object();
            if (m_signature.getErrorCode() != 0) return QX_ENCODE_FAIL("m_signature", 2, m_signature.getErrorInfo());
            m_bsOutput = enc;
            return m_bsOutput;
        }
        case CHOICE_KEYENCIPHERMENT:
            return encodeWrapped(m_keyEncipherment, 2, "m_keyEncipherment", 3, 4);
        case CHOICE_KEYAGREEMENT:
            return encodeWrapped(m_keyAgreement, 3, "m_keyAgreement", 5, 6);
        default:
            return QX_ENCODE_FAIL("m_ucBitMask", 7, "Any component is not chosen.");
    }
}

void RProofOfPossession::setRaVerified() {
    m_raVerified.setImplicit(0, 0x80);
    m_ucBitMask = CHOICE_RAVERIFIED;
}

int RProofOfPossession::setSignature(RPOPOSigningKey* signature) {
    int rc = QX_DEEP_COPY_TAGGED("setSignature", signature, m_signature, 1);
    if (rc == 0) m_ucBitMask = CHOICE_SIGNATURE;
    return rc;
}

int RProofOfPossession::setKeyEncipherment(RPOPOPrivKey* key) {
    int rc = QX_DEEP_COPY("setKeyEncipherment", key, m_keyEncipherment);
    if (rc == 0) m_ucBitMask = CHOICE_KEYENCIPHERMENT;
    return rc;
}

int RProofOfPossession::setKeyAgreement(RPOPOPrivKey* key) {
    int rc = QX_DEEP_COPY("setKeyAgreement", key, m_keyAgreement);
    if (rc == 0) m_ucBitMask = CHOICE_KEYAGREEMENT;
    return rc;
}
