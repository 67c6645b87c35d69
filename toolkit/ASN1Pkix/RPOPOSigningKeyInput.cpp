#include "RPOPOSigningKeyInput.h"

#include "ASN1Sequence.h"
#include "DerCursor.h"

RPOPOSigningKeyInput::RPOPOSigningKeyInput() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RPOPOSigningKeyInput"; }

RPOPOSigningKeyInput::RPOPOSigningKeyInput(B514Q::ByteString& encoding) : RPOPOSigningKeyInput() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPOPOSigningKeyInput::~RPOPOSigningKeyInput() {}

int RPOPOSigningKeyInput::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: authInfo is an untagged CHOICE field whose alternatives
// (a GeneralName inside [0] EXPLICIT, a bare PKMACValue SEQUENCE) are two
// members behind one selector; a field of the table is one member.
int RPOPOSigningKeyInput::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (m_bImplicitType) asnSeq.setImplicitType();
    if (asnSeq.fromASN1Object(data, length, copy) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo());
    if (asnSeq.getComponentCount() != 2) return fail("asnSeq", 2, "The number of components is not 2.");
    keepTaggingOf(asnSeq);
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getTag(0) == -2 && asnSeq.getOptionNo(0) == 0) {
        if (asnSeq.getComponent(0, &p, &len) != 0) return fail("asnSeq", 3, asnSeq.getErrorInfo());
        // The [0] wrapper holds exactly one GeneralName.
        qx::DerCursor in(p, len);
        qx::DerElement wrapper;
        if (!in.next(&wrapper) || !wrapper.constructed() ||
            !qx::isSingleElement(wrapper.content, wrapper.contentLength)) {
            return fail("this", 4, "ASN1 Format(Length) Error");
        }
        if (m_sender.fromASN1Object(wrapper.content, static_cast<int>(wrapper.contentLength), copy) != 0) {
            return fail("m_sender", 5, m_sender.getErrorInfo());
        }
        m_ucBitMask = CHOICE_SENDER;
    } else {
        int rc = QX_READ_COMPONENT(asnSeq, 0, m_publicKeyMAC,
                                   qx::component()
                                       .tag(ASN1_TAG_SEQUENCE, "Unknown component is chosen in authInfo component.")
                                       .fetchCode(6)
                                       .decodeCode(7)
                                       .tagCode(8),
                                   copy);
        if (rc != 0) return rc;
        m_ucBitMask = CHOICE_PUBLICKEYMAC;
    }
    return QX_READ_COMPONENT(asnSeq, 1, m_publicKey,
                             qx::component()
                                 .tag(ASN1_TAG_SEQUENCE, "publicKey component is not ASN1_TAG_SEQUENCE.")
                                 .fetchCode(9)
                                 .decodeCode(10)
                                 .tagCode(11),
                             copy);
}

B514Q::ByteString& RPOPOSigningKeyInput::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    if (m_ucBitMask == CHOICE_SENDER) {
        B514Q::ByteString& name = m_sender.toASN1Object();
        if (m_sender.getErrorCode() != 0) return failOutput("m_sender", 1, m_sender.getErrorInfo());
        ASN1Object asnSender;
        asnSender.setValue(name);
        asnSender.setExplicit(0, 0x80);
        B514Q::ByteString& wrapped = asnSender.toASN1Object();
        if (asnSender.getErrorCode() != 0 || wrapped.getLength() == 0 || asnSeq.addComponent(wrapped, -1) != 0)
            return failOutput("asnSender", 2, asnSender.getErrorInfo());
    } else if (m_ucBitMask == CHOICE_PUBLICKEYMAC) {
        B514Q::ByteString& mac = m_publicKeyMAC.toASN1Object();
        if (m_publicKeyMAC.getErrorCode() != 0 || asnSeq.addComponent(mac, -1) != 0)
            return failOutput("m_publicKeyMAC", 3, m_publicKeyMAC.getErrorInfo());
    } else {
        return failOutput("m_ucBitMask", 4, "Any component is not chosen in authInfo component.");
    }
    B514Q::ByteString& key = m_publicKey.toASN1Object();
    if (m_publicKey.getErrorCode() != 0 || asnSeq.addComponent(key, -1) != 0)
        return failOutput("m_publicKey", 5, m_publicKey.getErrorInfo());
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());
    return m_bsOutput;
}

int RPOPOSigningKeyInput::setSender(RGeneralName* sender) {
    int rc = QX_DEEP_COPY("setSender", sender, m_sender);
    if (rc == 0) m_ucBitMask = CHOICE_SENDER;
    return rc;
}

int RPOPOSigningKeyInput::setPublicKeyMAC(RPKMACValue* mac) {
    int rc = QX_DEEP_COPY("setPublicKeyMAC", mac, m_publicKeyMAC);
    if (rc == 0) m_ucBitMask = CHOICE_PUBLICKEYMAC;
    return rc;
}

int RPOPOSigningKeyInput::setPublicKey(RSubjectPublicKeyInfo* publicKey) {
    return QX_DEEP_COPY("setPublicKey", publicKey, m_publicKey);
}

int RPOPOSigningKeyInput::setPublicKey(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPublicKey");
    RSubjectPublicKeyInfo trial;
    if (trial.fromASN1Object(der) != 0) return fail("m_publicKey", 1, trial.getErrorInfo());
    m_publicKey.fromASN1Object(der);
    return 0;
}
