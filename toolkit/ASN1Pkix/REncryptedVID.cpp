#include "REncryptedVID.h"

#include "ASN1Sequence.h"

REncryptedVID::REncryptedVID() : m_ucBitMask(0) {
    m_pszClassName = "REncryptedVID";
    m_version.setInteger(0);
}

REncryptedVID::REncryptedVID(B514Q::ByteString& encoding) : REncryptedVID() { m_nErrorCode = fromASN1Object(encoding); }

REncryptedVID::~REncryptedVID() {}

// The required tagged fields are described with their context numbers (as
// optional ones, so that the encoder writes them as present); the decoder
// below requires each in turn.
const qx::RecordLayout& REncryptedVID::layout() {
    static const char kHashAlgMessage[] = "vidHashAlg component's OptionNo is not 1.";
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncryptedVID, m_version).optionalContext(0, 0x01, qx::Tagging::Explicit).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(REncryptedVID, m_vidHashAlg)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .tag(qx::kNoTag, kHashAlgMessage)
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(REncryptedVID, m_vidEncAlg)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .tag(qx::kNoTag, "vidEncAlg component's OptionNo is not 2.")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(3),
        QX_FIELD(REncryptedVID, m_certID)
            .optionalContext(3, 0x08, qx::Tagging::Explicit)
            .tag(qx::kNoTag, "certID component's OptionNo is not 3.")
            .fetchCode(12).decodeCode(13).tagCode(14)
            .encodeCode(4),
        QX_FIELD(REncryptedVID, m_encryptedVID)
            .optionalContext(4, 0x10, qx::Tagging::Explicit)
            .tag(qx::kNoTag, "encryptedVID component's OptionNo is not 4.")
            .fetchCode(15).decodeCode(16).tagCode(17)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6).atLeast(3, "At least 3 components are required.", "asnSeq");
    return l;
}

int REncryptedVID::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written over the field table until the shared skeleton has required
// context-tagged fields: the version is optional, the four fields after it
// must carry [1] to [4] in turn.
int REncryptedVID::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    const qx::RecordLayout& L = layout();
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        return fail("asnSeq", 1, asnSeq.getErrorInfo(), {L.file, L.countLine});
    }
    keepTaggingOf(asnSeq);
    const int n = asnSeq.getComponentCount();
    if (n < L.count) return fail(L.countLabel, 2, L.countMessage, {L.file, L.countLine});
    int i = 0;
    for (int k = 0; k < L.fieldCount; ++k) {
        const qx::FieldSpec& f = L.fields[k];
        const bool tagged = i < n && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == f.contextTag;
        if (k == 0) {
            if (!tagged) continue;  // no version: 0, bit clear
        } else if (!tagged || (k == 1 && n - i < 4)) {
            return fail(f.tagLabel, f.codeTag, f.tagMessage, {L.file, f.line});
        }
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            return fail("asnSeq", f.codeFetch, asnSeq.getErrorInfo(), {L.file, f.line});
        }
        void* m = f.locate(this);
        if (f.ops->decode(m, p, len, copy) != 0) {
            return fail(f.label, f.codeDecode, f.ops->errorInfo(m), {L.file, f.line});
        }
        if (k < 2) m_ucBitMask |= f.bit;
        ++i;
    }
    return keepRest(L.file, L.countLine, asnSeq, i, true);
}

B514Q::ByteString& REncryptedVID::toASN1Object() {
    if (!(m_ucBitMask & 0x02)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        return failOutput("m_vidHashAlg", 2, "vidHashAlg is not set.");
    }
    return encodeFields(layout(), static_cast<unsigned char>(m_ucBitMask | 0x1C));
}

int REncryptedVID::setVersion(long version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (m_version.setInteger(version) != 0) return fail("m_version", 2, m_version.getErrorInfo());
    m_version.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int REncryptedVID::setVidHashAlg(RAlgorithmIdentifier* algorithm) {
    int rc = QX_DEEP_COPY("setVidHashAlg", algorithm, m_vidHashAlg);
    if (rc != 0) return rc;
    m_vidHashAlg.setExplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}

int REncryptedVID::setVidEncAlg(RAlgorithmIdentifier* algorithm) {
    int rc = QX_DEEP_COPY("setVidEncAlg", algorithm, m_vidEncAlg);
    if (rc == 0) m_vidEncAlg.setExplicit(2, 0x80);
    return rc;
}

int REncryptedVID::setCertID(RIssuerAndSerialNumber* certId) {
    int rc = QX_DEEP_COPY("setCertID", certId, m_certID);
    if (rc == 0) m_certID.setExplicit(3, 0x80);
    return rc;
}

B514Q::ByteString& REncryptedVID::getEncryptedVID() {
    m_nErrorCode = 0;
    return m_encryptedVID.getValue();
}

void REncryptedVID::setEncryptedVID(B514Q::ByteString& encrypted) {
    m_encryptedVID.setValue(encrypted);
    m_encryptedVID.setExplicit(4, 0x80);
}
