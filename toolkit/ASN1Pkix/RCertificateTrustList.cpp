#include "RCertificateTrustList.h"

#include "ASN1Sequence.h"

namespace {

// True when the untagged SEQUENCE `data` holds Extension elements (each a
// SEQUENCE starting with an OBJECT IDENTIFIER) rather than trusted entries
// (each a SEQUENCE starting with the certificate hash).
bool holdsExtensions(const unsigned char* data, int length) {
    ASN1Sequence list;
    if (list.fromASN1Object(data, length, false) != 0 || list.getComponentCount() == 0) return false;
    unsigned char* p = nullptr;
    int len = 0;
    if (list.getComponent(0, &p, &len) != 0) return false;
    ASN1Sequence first;
    if (first.fromASN1Object(p, len, false) != 0) return false;
    return first.getTag(0) == ASN1_TAG_OID;
}

}  // namespace

RCertificateTrustList::RCertificateTrustList() : m_ucBitMask(0) { m_pszClassName = "RCertificateTrustList"; }

RCertificateTrustList::RCertificateTrustList(B514Q::ByteString& encoding) : RCertificateTrustList() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificateTrustList::~RCertificateTrustList() {}

int RCertificateTrustList::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the optional fields are counted against the components left
// over beyond the five mandatory ones, and the trusted subjects are told from
// the extensions by their contents, checks the field table does not have.
int RCertificateTrustList::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (int rc = QX_OPEN_SEQUENCE(asnSeq, data, length, copy,
                                  qx::atLeastComponents(5, "At least 5 components are required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    int r = n - 5;  // optional components that may be present
    int i = 0;
    int rc;

    if (r > 0 && asnSeq.getTag(i) == ASN1_TAG_INTEGER) {
        if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_version, qx::component().fetchCode(3).decodeCode(4), copy)) != 0)
            return rc;
        m_ucBitMask |= 0x01;  // a version that was read is written again
        --r;
    } else {
        m_version.setInteger(1);
    }
    if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_subjectUsage,
                                qx::component()
                                    .tag(ASN1_TAG_SEQUENCE, "subjectUsage component is not ASN1_TAG_SEQUENCE.")
                                    .fetchCode(5)
                                    .decodeCode(6)
                                    .tagCode(7),
                                copy)) != 0)
        return rc;
    if (r > 0 && asnSeq.getTag(i) == ASN1_TAG_OCTETSTRING) {
        if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_listIdentifier, qx::component().fetchCode(8).decodeCode(9),
                                    copy)) != 0)
            return rc;
        m_ucBitMask |= 0x02;
        --r;
    }
    if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_SequenceNumber,
                                qx::component()
                                    .tag(ASN1_TAG_INTEGER, "sequenceNumber component is not ASN1_TAG_INTEGER.")
                                    .fetchCode(10)
                                    .decodeCode(11)
                                    .tagCode(12),
                                copy)) != 0)
        return rc;
    if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_thisUpdate, qx::component().fetchCode(13).decodeCode(14), copy)) != 0)
        return rc;
    if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_NextUpdate, qx::component().fetchCode(15).decodeCode(16), copy)) != 0)
        return rc;
    if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_subjectAlgorithm,
                                qx::component()
                                    .tag(ASN1_TAG_SEQUENCE, "subjectAlgorithm component is not ASN1_TAG_SEQUENCE.")
                                    .fetchCode(17)
                                    .decodeCode(18)
                                    .tagCode(19),
                                copy)) != 0)
        return rc;

    if (r > 0 && asnSeq.getTag(i) == ASN1_TAG_SEQUENCE) {
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) return fail("asnSeq", 20, asnSeq.getErrorInfo());
        // Extensions without trusted entries are not taken for trusted entries.
        if (!holdsExtensions(p, len)) {
            if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_trustedSubjects, qx::component().fetchCode(20).decodeCode(21),
                                        copy)) != 0)
                return rc;
            m_ucBitMask |= 0x04;
            --r;
        }
    }
    // extensions: an untagged SEQUENCE as this class writes it, or [0] EXPLICIT
    if (r > 0 && (asnSeq.getTag(i) == ASN1_TAG_SEQUENCE || (asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == 0))) {
        if ((rc = QX_READ_COMPONENT(asnSeq, i++, m_extensions, qx::component().fetchCode(22).decodeCode(23),
                                    copy)) != 0)
            return rc;
        m_ucBitMask |= 0x08;
    }
    // What follows the last field read is written back behind the fields.
    return QX_KEEP_REST(asnSeq, i, true);
}

B514Q::ByteString& RCertificateTrustList::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1Sequence asnSeq;
    // Encodes one member into the SEQUENCE: `code` with the member's label
    // when it does not encode, 10 when it cannot be added.
    auto add = [&](auto& member, int code, const char* label) -> bool {
        B514Q::ByteString& der = member.toASN1Object();
        if (member.getErrorCode() != 0) {
            failAndSetErrorCode(label, code, member.getErrorInfo());
            return false;
        }
        if (asnSeq.addComponent(der, -1) != 0) {
            failAndSetErrorCode("asnSeq", 10, asnSeq.getErrorInfo());
            return false;
        }
        return true;
    };
    if ((m_ucBitMask & 0x01) && !add(m_version, 1, "m_version")) return m_bsOutput;
    if (!add(m_subjectUsage, 2, "m_subjectUsage")) return m_bsOutput;
    if ((m_ucBitMask & 0x02) && !add(m_listIdentifier, 3, "m_listIdentifier")) return m_bsOutput;
    if (!add(m_SequenceNumber, 4, "m_SequenceNumber")) return m_bsOutput;
    if (!add(m_thisUpdate, 5, "m_thisUpdate")) return m_bsOutput;
    if (!add(m_NextUpdate, 6, "m_NextUpdate")) return m_bsOutput;
    if (!add(m_subjectAlgorithm, 7, "m_subjectAlgorithm")) return m_bsOutput;
    if ((m_ucBitMask & 0x04) && !add(m_trustedSubjects, 8, "m_trustedSubjects")) return m_bsOutput;
    if ((m_ucBitMask & 0x08) && !add(m_extensions, 9, "m_extensions")) return m_bsOutput;
    if (m_bsKeptComponents.getLength() > 0 && asnSeq.addComponent(m_bsKeptComponents, -1) != 0) {
        failAndSetErrorCode("asnSeq", 10, asnSeq.getErrorInfo());
        return m_bsOutput;
    }
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("asnSeq", 10, asnSeq.getErrorInfo());
    }
    return m_bsOutput;
}

long RCertificateTrustList::intOf(const char* func, ASN1Integer& member, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    long v = member.getInteger();
    if (member.getErrorCode() != 0) {
        failAndSetErrorCode(label, 1, member.getErrorInfo());
        return -1;
    }
    return v;
}

long RCertificateTrustList::getVersion() { return intOf("getVersion", m_version, "m_version"); }

int RCertificateTrustList::setVersion(long version) {
    int rc = m_version.setInteger(version);
    m_ucBitMask |= 0x01;
    return rc;
}

int RCertificateTrustList::setSubjectUsage(RSubjectUsage* usage) {
    return QX_DEEP_COPY("setSubjectUsage", usage, m_subjectUsage);
}

B514Q::ByteString& RCertificateTrustList::getListIdentifier() {
    m_nErrorCode = 0;
    return m_listIdentifier.getValue();
}

int RCertificateTrustList::setListIdentifier(B514Q::ByteString& identifier) {
    m_listIdentifier.setValue(identifier);
    m_ucBitMask |= 0x02;
    return 0;
}

B514Q::ByteString& RCertificateTrustList::getSequenceNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSequenceNumber");
    int sign = m_SequenceNumber.getBigInteger(m_bsOutput, false);
    if (sign < 0) {
        failAndSetErrorCode("m_SequenceNumber", 1, "SequenceNumber is negative.");
    } else if (m_bsOutput.getLength() == 1 && m_bsOutput.getBuffer()[0] == 0) {
        failAndSetErrorCode("m_SequenceNumber", 2, "SequenceNumber is zero.");
    }
    return m_bsOutput;
}

long RCertificateTrustList::getIntSequenceNumber() {
    return intOf("getIntSequenceNumber", m_SequenceNumber, "m_SequenceNumber");
}

int RCertificateTrustList::setSequenceNumber(long number) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSequenceNumber");
    m_SequenceNumber.setInteger(number);
    return 0;
}

int RCertificateTrustList::setSequenceNumber(B514Q::ByteString& magnitude) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSequenceNumber");
    if (magnitude.getLength() == 0) return fail("m_SequenceNumber", 1, "The sequence number is empty.");
    m_SequenceNumber.setBigInteger(magnitude, 0);
    return 0;
}

int RCertificateTrustList::setThisUpdate(RTime* time) { return QX_DEEP_COPY("setThisUpdate", time, m_thisUpdate); }

int RCertificateTrustList::setNextUpdate(RTime* time) { return QX_DEEP_COPY("setNextUpdate", time, m_NextUpdate); }

int RCertificateTrustList::setSubjectAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSubjectAlgorithm", algorithm, m_subjectAlgorithm);
}

int RCertificateTrustList::setTrustedSubjects(RTrustedSubjects* subjects) {
    int rc = QX_DEEP_COPY("setTrustedSubjects", subjects, m_trustedSubjects);
    if (rc == 0) m_ucBitMask |= 0x04;
    return rc;
}

int RCertificateTrustList::setExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setExtensions", extensions, m_extensions);
    if (rc == 0) m_ucBitMask |= 0x08;
    return rc;
}
