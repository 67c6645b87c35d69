#include "RKeyAgreeRecipientInfo.h"

#include "ASN1Sequence.h"

RKeyAgreeRecipientInfo::RKeyAgreeRecipientInfo() : m_ucBitMask(0) { m_pszClassName = "RKeyAgreeRecipientInfo"; }

RKeyAgreeRecipientInfo::RKeyAgreeRecipientInfo(B514Q::ByteString& encoding) : RKeyAgreeRecipientInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKeyAgreeRecipientInfo::~RKeyAgreeRecipientInfo() {}

int RKeyAgreeRecipientInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written until the shared skeleton has required context-tagged fields:
// the originator must be [0] EXPLICIT (code 5 otherwise), a CHOICE read from
// inside its wrapper.
int RKeyAgreeRecipientInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (int rc = QX_OPEN_SEQUENCE(asnSeq, data, length, copy,
                                  qx::atLeastComponents(4, "At least 4 components are required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    unsigned char* p = nullptr;
    int len = 0;

    // version
    if (int rc = QX_READ_COMPONENT(asnSeq, 0, m_version, qx::versionComponent(), copy)) return rc;

    // originator: the alternative inside the [0] wrapper
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) {
        return fail("asnSeq", 5, "originator component is not [0] Explicit.");
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    {
        // The wrapper's content: after its identifier and length octets, up to
        // its end (the end-of-contents octets of an indefinite length excluded).
        ASN1Object wrapper;
        wrapper.setImplicitType();
        if (wrapper.fromASN1Object(p, len, false) != 0) return fail("m_originator", 7, wrapper.getErrorInfo());
        if (m_originator.fromASN1Object(wrapper.contentPtr(), static_cast<int>(wrapper.getLength()), copy) != 0) {
            return fail("m_originator", 7, m_originator.getErrorInfo());
        }
        m_originator.setExplicit(0, 0x80);
    }

    int i = 2;
    // ukm: only when there are more than the four mandatory components
    if (n > 4 && asnSeq.getTag(2) == -2 && asnSeq.getOptionNo(2) == 1) {
        if (asnSeq.getComponent(2, &p, &len) != 0) return fail("asnSeq", 8, asnSeq.getErrorInfo());
        if (m_ukm.fromASN1Object(p, len, copy) != 0) return fail("m_ukm", 9, m_ukm.getErrorInfo());
        m_ucBitMask |= 0x01;
        ++i;
    }

    // keyEncryptionAlgorithm
    if (int rc =
            QX_READ_COMPONENT(asnSeq, i, m_keyEncryptionAlgorithm,
                              qx::component()
                                  .tag(ASN1_TAG_SEQUENCE, "keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE.")
                                  .fetchCode(10)
                                  .decodeCode(11)
                                  .tagCode(12),
                              copy))
        return rc;
    ++i;

    // recipientEncryptedKeys (the elements are not examined here)
    if (int rc =
            QX_READ_COMPONENT(asnSeq, i, m_recipientEncryptedKeys,
                              qx::component()
                                  .tag(ASN1_TAG_SEQUENCE, "recipientEncryptedKeys component is not ASN1_TAG_SEQUENCE.")
                                  .fetchCode(13)
                                  .decodeCode(14)
                                  .tagCode(15),
                              copy))
        return rc;
    // What follows is written back behind the fields.
    return QX_KEEP_REST(asnSeq, i + 1, true);
}

B514Q::ByteString& RKeyAgreeRecipientInfo::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;

    B514Q::ByteString& version = m_version.toASN1Object();
    if (m_version.getErrorCode() > 0) return failOutput("m_version", 1, m_version.getErrorInfo());
    if (asnSeq.addComponent(version, -1) != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());

    B514Q::ByteString& alternative = m_originator.toASN1Object();
    if (m_originator.getErrorCode() > 0) return failOutput("m_originator", 2, m_originator.getErrorInfo());
    {
        // [0] EXPLICIT: a constructed [0] whose content is the alternative's TLV.
        ASN1Sequence wrapper;
        if (wrapper.addComponent(alternative, -1) != 0)
            return failOutput("m_originator", 2, wrapper.getErrorInfo());
        wrapper.setImplicit(0, 0x80);
        B514Q::ByteString& wrapped = wrapper.toASN1Object();
        if (wrapper.getErrorCode() != 0) return failOutput("m_originator", 2, wrapper.getErrorInfo());
        if (asnSeq.addComponent(wrapped, -1) != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());
    }

    if (m_ucBitMask & 0x01) {
        B514Q::ByteString& ukm = m_ukm.toASN1Object();
        if (m_ukm.getErrorCode() > 0) return failOutput("m_ukm", 3, m_ukm.getErrorInfo());
        if (asnSeq.addComponent(ukm, -1) != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());
    }

    B514Q::ByteString& kea = m_keyEncryptionAlgorithm.toASN1Object();
    if (m_keyEncryptionAlgorithm.getErrorCode() > 0)
        return failOutput("m_keyEncryptionAlgorithm", 4, m_keyEncryptionAlgorithm.getErrorInfo());
    if (asnSeq.addComponent(kea, -1) != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());

    B514Q::ByteString& keys = m_recipientEncryptedKeys.toASN1Object();
    if (m_recipientEncryptedKeys.getErrorCode() > 0)
        return failOutput("m_recipientEncryptedKeys", 5, m_recipientEncryptedKeys.getErrorInfo());
    if (asnSeq.addComponent(keys, -1) != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());
    if (m_bsKeptComponents.getLength() > 0 && asnSeq.addComponent(m_bsKeptComponents, -1) != 0)
        return failOutput("asnSeq", 6, asnSeq.getErrorInfo());

    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) return failOutput("asnSeq", 6, asnSeq.getErrorInfo());
    return m_bsOutput;
}

long RKeyAgreeRecipientInfo::getVersion() { return QX_GET_VERSION(m_version); }

int RKeyAgreeRecipientInfo::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int RKeyAgreeRecipientInfo::setOriginator(ROriginatorIdentifierOrKey* originator) {
    int rc = QX_DEEP_COPY("setOriginator", originator, m_originator);
    if (rc == 0) m_originator.setExplicit(0, 0x80);
    return rc;
}

B514Q::ByteString& RKeyAgreeRecipientInfo::getUserKeyingMaterial() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUserKeyingMaterial");
    m_nErrorCode = 0;
    return m_ukm.getValue();
}

int RKeyAgreeRecipientInfo::setUserKeyingMaterial(B514Q::ByteString& ukm) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUserKeyingMaterial");
    m_ukm.setValue(ukm);
    m_ukm.setExplicit(1, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RKeyAgreeRecipientInfo::setKeyEncryptionAlgorithm(RAlgorithmIdentifier* keyEncryptionAlgorithm) {
    return QX_DEEP_COPY("setKeyEncryptionAlgorithm", keyEncryptionAlgorithm, m_keyEncryptionAlgorithm);
}

int RKeyAgreeRecipientInfo::setRecipientEncryptedKeys(RRecipientEncryptedKeys* recipientEncryptedKeys) {
    return QX_DEEP_COPY("setRecipientEncryptedKeys", recipientEncryptedKeys, m_recipientEncryptedKeys);
}
