#include "RCertificate.h"

#include "ASN1Sequence.h"
#include "DerCursor.h"

RCertificate::RCertificate() { m_pszClassName = "RCertificate"; }

RCertificate::RCertificate(B514Q::ByteString& encoding) : RCertificate() { m_nErrorCode = fromASN1Object(encoding); }

RCertificate::~RCertificate() {}

const qx::RecordLayout& RCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertificate, m_tbsCertificate)
            .tag(ASN1_TAG_SEQUENCE, "tbsCertificate component is not ASN1_TAG_SEQUENCE.")
            .codes(3, 4, 5)
            .encodeCode(1),
        QX_FIELD(RCertificate, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .codes(6, 7, 8)
            .encodeCode(2),
        QX_FIELD(RCertificate, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .codes(9, 10, 11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).exactly(3, "The number of components is not 3.").tagAfterCount();
    return l;
}

int RCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    const qx::RecordLayout& L = layout();
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, "asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    // One certificate and nothing behind it.
    if (!qx::isSingleElement(data, length)) {
        QX_REC_FAIL("asnSeq", 12, "Data follows the certificate.");
        return 12;
    }
    if (asnSeq.getComponentCount() != L.count) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, L.countLabel, 2, L.countMessage);
        return 2;
    }
    m_ucTaggedType = asnSeq.getTaggedType();
    if (m_ucTaggedType != 0) {
        m_nOptionTagNo = asnSeq.getOptionTagNo();
        m_ucClass = asnSeq.getClass();
    }
    ASN1Sequence original;  // the components as they stood in the input
    B514Q::ByteString tbsTlv;
    for (int i = 0; i < L.fieldCount; ++i) {
        const qx::FieldSpec& f = L.fields[i];
        if (asnSeq.getTag(i) != f.universalTag) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.tagLabel, f.codeTag, f.tagMessage);
            return f.codeTag;
        }
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, "asnSeq", f.codeFetch, asnSeq.getErrorInfo());
            return f.codeFetch;
        }
        void* m = f.locate(this);
        if (f.ops->decode(m, p, len, copy) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeDecode, f.ops->errorInfo(m));
            return f.codeDecode;
        }
        m_bsOutput.setBuffer(p, len);
        if (i == 0) tbsTlv = m_bsOutput;
        if (original.addComponent(m_bsOutput, -1) != 0) {
            QX_REC_FAIL("asnSeq", 1, original.getErrorInfo());
            return 1;
        }
    }
    B514Q::ByteString& der = original.toASN1Object();
    if (original.getErrorCode() != 0) {
        QX_REC_FAIL("asnSeq", 1, original.getErrorInfo());
        return 1;
    }
    m_orgCert = der;
    m_orgTBSCertificate = tbsTlv;
    return 0;
}

B514Q::ByteString& RCertificate::toASN1Object(bool withoutOwnTag) {
    const unsigned char kind = m_ucTaggedType;
    if (withoutOwnTag) m_ucTaggedType = 0;
    encodeFields(layout(), 0);
    m_ucTaggedType = kind;
    return m_bsOutput;
}

B514Q::ByteString& RCertificate::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_signature.getErrorCode() != 0) {
        QX_REC_FAIL("m_signature", 1, m_signature.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int RCertificate::setTBSCertificate(RTBSCertificate* tbs) {
    return QX_DEEP_COPY("setTBSCertificate", tbs, m_tbsCertificate);
}

int RCertificate::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

int RCertificate::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) {
        QX_REC_FAIL("m_signature", 1, m_signature.getErrorInfo());
        return 1;
    }
    return 0;
}
