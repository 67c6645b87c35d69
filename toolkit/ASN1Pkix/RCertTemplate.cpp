#include "RCertTemplate.h"

#include "ASN1Sequence.h"

RCertTemplate::RCertTemplate() : m_usBitMask(0) { m_pszClassName = "RCertTemplate"; }

RCertTemplate::RCertTemplate(B514Q::ByteString& encoding) : RCertTemplate() { m_nErrorCode = fromASN1Object(encoding); }

RCertTemplate::~RCertTemplate() {}

// Field k of the table is [k], presence bit 1 << k. The presence bits do not
// fit the skeleton's 8-bit mask, so decodeFields/encodeFields are not used:
// the two loops below walk this table, until the shared skeleton takes a
// 16-bit presence mask.
const qx::RecordLayout& RCertTemplate::layout() {
    using qx::Tagging;
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertTemplate, m_version).optionalContext(0, 0, Tagging::None).fetchCode(2).decodeCode(3).encodeCode(1),
        QX_FIELD(RCertTemplate, m_serialNumber).optionalContext(1, 0, Tagging::None).fetchCode(4).decodeCode(5).encodeCode(2),
        QX_FIELD(RCertTemplate, m_signingAlg)
            .optionalContext(2, 0, Tagging::Implicit)
            .parentTagged()
            .fetchCode(6).decodeCode(7)
            .encodeCode(3),
        QX_FIELD(RCertTemplate, m_issuer).optionalContext(3, 0, Tagging::Explicit).fetchCode(8).decodeCode(9).encodeCode(4),
        QX_FIELD(RCertTemplate, m_validity)
            .optionalContext(4, 0, Tagging::Implicit)
            .parentTagged()
            .fetchCode(10).decodeCode(11)
            .encodeCode(5),
        QX_FIELD(RCertTemplate, m_subject).optionalContext(5, 0, Tagging::Explicit).fetchCode(12).decodeCode(13).encodeCode(6),
        QX_FIELD(RCertTemplate, m_publicKey)
            .optionalContext(6, 0, Tagging::Implicit)
            .parentTagged()
            .fetchCode(14).decodeCode(15)
            .encodeCode(7),
        QX_FIELD(RCertTemplate, m_issuerUID).optionalContext(7, 0, Tagging::None).fetchCode(16).decodeCode(17).encodeCode(8),
        QX_FIELD(RCertTemplate, m_subjectUID).optionalContext(8, 0, Tagging::None).fetchCode(18).decodeCode(19).encodeCode(9),
        QX_FIELD(RCertTemplate, m_extensions)
            .optionalContext(9, 0, Tagging::Implicit)
            .parentTagged()
            .fetchCode(20).decodeCode(21)
            .encodeCode(10),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 11);
    return l;
}

int RCertTemplate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    using qx::Tagging;
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    const qx::RecordLayout& L = layout();
    ASN1Sequence asnSeq;
    if (int rc = QX_OPEN_SEQUENCE(asnSeq, data, length, copy, qx::anyCount())) return rc;
    const int n = asnSeq.getComponentCount();
    int i = 0;
    for (int k = 0; k < L.fieldCount && i < n; ++k) {
        const qx::FieldSpec& f = L.fields[k];
        if (asnSeq.getTag(i) != -2 || asnSeq.getOptionNo(i) != f.contextTag) continue;
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, "asnSeq", f.codeFetch, asnSeq.getErrorInfo());
            return f.codeFetch;
        }
        if ((p[0] & 0xC0) != 0x80) continue;  // the fields are context-specific
        void* m = f.locate(this);
        // A name, key, algorithm, validity or extension list is constructed,
        // whatever its tagging: a primitive one is refused (read as IMPLICIT,
        // it would be written back constructed and then read differently).
        if (f.tagging != Tagging::None && !(p[0] & 0x20)) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeDecode,
                         "The component is not constructed.");
            return f.codeDecode;
        }
        if (f.parentTags) {
            f.ops->setImplicit(m, f.contextTag, 0x80);
            f.ops->setImplicitType(m);
        }
        if (f.ops->decode(m, p, len, copy) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeDecode, f.ops->errorInfo(m));
            return f.codeDecode;
        }
        m_usBitMask = static_cast<unsigned short>(m_usBitMask | (1u << k));
        ++i;
    }
    // Components behind the last field read (a universal, unknown or
    // out-of-order tag and all after it) are kept for re-encoding; with no
    // count rule, a last one cut off by the end of the SEQUENCE is left out.
    if (keepComponentsFrom(asnSeq, i) == 1) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, "asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    return 0;
}

int RCertTemplate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertTemplate::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    const qx::RecordLayout& L = layout();
    ASN1Sequence asnSeq;
    for (int k = 0; k < L.fieldCount; ++k) {
        if (!(m_usBitMask & (1u << k))) continue;
        const qx::FieldSpec& f = L.fields[k];
        void* m = f.locate(this);
        if (f.parentTags) f.ops->setImplicit(m, f.contextTag, 0x80);
        B514Q::ByteString& enc = f.ops->encode(m);
        if (f.ops->errorCode(m) > 0 || asnSeq.addComponent(enc, -1) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeEncode, f.ops->errorInfo(m));
            m_nErrorCode = f.codeEncode;
            m_bsOutput.empty();
            return m_bsOutput;
        }
    }
    if (m_bsKeptComponents.getLength() > 0 && asnSeq.addComponent(m_bsKeptComponents, -1) != 0)
        return QX_ENCODE_FAIL("asnSeq", L.codeSequenceEncode, asnSeq.getErrorInfo());
    if (m_ucTaggedType == 1)
        asnSeq.setImplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    else if (m_ucTaggedType == 2)
        asnSeq.setExplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) return QX_ENCODE_FAIL("asnSeq", L.codeSequenceEncode, asnSeq.getErrorInfo());
    return m_bsOutput;
}

long RCertTemplate::getVersion() { return (m_usBitMask & 0x0001) ? m_version.getInteger() : 0; }

int RCertTemplate::setVersion(int version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (m_version.setInteger(version) != 0) {
        QX_REC_FAIL("m_version", 1, m_version.getErrorInfo());
        return 1;
    }
    m_version.setImplicit(0, 0x80);
    m_usBitMask |= 0x0001;
    return 0;
}

B514Q::ByteString& RCertTemplate::getSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber");
    m_nErrorCode = 0;
    if (m_serialNumber.getBigInteger(m_bsOutput, false) < 0) {
        QX_REC_FAIL("m_serialNumber", 1, "SerialNumber is negative.");
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

long RCertTemplate::getIntSerialNumber() { return m_serialNumber.getInteger(); }

int RCertTemplate::setSerialNumber(long serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (m_serialNumber.setInteger(serial) != 0) {
        QX_REC_FAIL("m_serialNumber", 1, m_serialNumber.getErrorInfo());
        return 1;
    }
    m_serialNumber.setImplicit(1, 0x80);
    m_usBitMask |= 0x0002;
    return 0;
}

int RCertTemplate::setSerialNumber(B514Q::ByteString& serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (m_serialNumber.setBigInteger(serial, 0) != 0) {
        QX_REC_FAIL("m_serialNumber", 1, m_serialNumber.getErrorInfo());
        return 1;
    }
    m_serialNumber.setImplicit(1, 0x80);
    m_usBitMask |= 0x0002;
    return 0;
}

int RCertTemplate::setSigningAlg(RAlgorithmIdentifier* algorithm) {
    int rc = QX_DEEP_COPY_TAGGED("setSigningAlg", algorithm, m_signingAlg, 2);
    if (rc == 0) m_usBitMask |= 0x0004;
    return rc;
}

int RCertTemplate::setIssuer(RRDNSequence* issuer) {
    int rc = QX_DEEP_COPY("setIssuer", issuer, m_issuer);
    if (rc != 0) return rc;
    m_issuer.setExplicit(3, 0x80);
    m_usBitMask |= 0x0008;
    return 0;
}

int RCertTemplate::setValidity(ROptionalValidity* validity) {
    int rc = QX_DEEP_COPY_TAGGED("setValidity", validity, m_validity, 4);
    if (rc == 0) m_usBitMask |= 0x0010;
    return rc;
}

int RCertTemplate::setSubject(RRDNSequence* subject) {
    int rc = QX_DEEP_COPY("setSubject", subject, m_subject);
    if (rc != 0) return rc;
    m_subject.setExplicit(5, 0x80);
    m_usBitMask |= 0x0020;
    return 0;
}

int RCertTemplate::setPublicKey(RSubjectPublicKeyInfo* publicKey) {
    int rc = QX_DEEP_COPY_TAGGED("setPublicKey", publicKey, m_publicKey, 6);
    if (rc == 0) m_usBitMask |= 0x0040;
    return rc;
}

int RCertTemplate::setPublicKey(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPublicKey");
    RSubjectPublicKeyInfo trial;
    trial.setImplicitType();
    if (trial.fromASN1Object(der) != 0) {
        QX_REC_FAIL("m_publicKey", 1, trial.getErrorInfo());
        return 1;
    }
    m_publicKey.setImplicitType();
    m_publicKey.fromASN1Object(der);
    m_publicKey.setImplicit(6, 0x80);
    m_usBitMask |= 0x0040;
    return 0;
}

B514Q::ByteString& RCertTemplate::uidOf(ASN1BitString& member, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = member.getBitString(&unused);
    if (member.getErrorCode() != 0) {
        QX_REC_FAIL(label, 1, member.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

B514Q::ByteString& RCertTemplate::getIssuerUniqueID() { return uidOf(m_issuerUID, "getIssuerUniqueID", "m_issuerUID"); }

B514Q::ByteString& RCertTemplate::getSubjectUniqueID() {
    return uidOf(m_subjectUID, "getSubjectUniqueID", "m_subjectUID");
}

int RCertTemplate::setUid(ASN1BitString& member, B514Q::ByteString& id, const char* func, const char* label, int tagNo,
                          unsigned short bit) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (member.setBitString(id, false) != 0) {
        QX_REC_FAIL(label, 1, member.getErrorInfo());
        return 1;
    }
    member.setImplicit(tagNo, 0x80);
    m_usBitMask = static_cast<unsigned short>(m_usBitMask | bit);
    return 0;
}

int RCertTemplate::setIssuerUniqueID(B514Q::ByteString& id) {
    return setUid(m_issuerUID, id, "setIssuerUniqueID", "m_issuerUID", 7, 0x0080);
}

int RCertTemplate::setSubjectUniqueID(B514Q::ByteString& id) {
    return setUid(m_subjectUID, id, "setSubjectUniqueID", "m_subjectUID", 8, 0x0100);
}

int RCertTemplate::setExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY_TAGGED("setExtensions", extensions, m_extensions, 9);
    if (rc == 0) m_usBitMask |= 0x0200;
    return rc;
}
