#include "RDistributionPointName.h"

#include "ASN1Sequence.h"
#include "DerCursor.h"

RDistributionPointName::RDistributionPointName() : m_ucBitMask(CHOICE_NONE) {
    m_pszClassName = "RDistributionPointName";
}

RDistributionPointName::RDistributionPointName(B514Q::ByteString& encoding) : RDistributionPointName() {
    m_nErrorCode = fromASN1Object(encoding);
}

RDistributionPointName::~RDistributionPointName() {}

int RDistributionPointName::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: a CHOICE whose [0] or [1] IMPLICIT alternative is decoded
// into its member under the universal SEQUENCE or SET identifier it stands
// for; the CHOICE table keeps an alternative as its TLV only.
int RDistributionPointName::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (m_ucTaggedType != 0) {
        // The parent's [n] wrapper around the alternative.
        if (!data || length < 2) {
            QX_REC_FAIL("asnSeq", 1, "ASN1 Format(Length) Error");
            return 1;
        }
        m_bsOutput.setBuffer(data, length);
        m_bsOutput.setAt(0, 0x30);
        if (asnSeq.fromASN1Object(m_bsOutput.getBuffer(), static_cast<int>(m_bsOutput.getLength()), false) != 0) {
            QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
            return 1;
        }
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(0, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
            return 1;
        }
        data = p;
        length = len;
    }
    ASN1Object asnObj;
    asnObj.setImplicitType();
    long tlvLen = -1;
    if (asnObj.fromASN1Object(data, length, false) != 0 || (tlvLen = qx::elementLength(data, length)) < 0) {
        QX_REC_FAIL("asnObj", 3, asnObj.getErrorInfo());
        return 3;
    }
    if (m_bsName.setBuffer(data, tlvLen) != 0) {
        QX_REC_FAIL("asnObj", 3, "The memory allocation is failed.");
        return 3;
    }
    (void)copy;  // the members are decoded from the record's own copy and keep their own bytes
    const int tagNo = (asnObj.getTaggedType() == ASN1_UNTAGGED) ? -1 : asnObj.getOptionTagNo();
    if (tagNo == 0) {
        m_ucBitMask = CHOICE_FULL_NAME;
        m_bsName.setAt(0, 0x30);
        if (m_fullName.fromASN1Object(m_bsName) != 0) {
            QX_REC_FAIL("m_fullName", 3, m_fullName.getErrorInfo());
            return 3;
        }
        return 0;
    }
    if (tagNo == 1) {
        m_ucBitMask = CHOICE_RELATIVE_NAME;
        m_bsName.setAt(0, 0x31);
        if (m_nameRelativeToCRLIssuer.fromASN1Object(m_bsName) != 0) {
            QX_REC_FAIL("m_nameRelativeToCRLIssuer", 4, m_nameRelativeToCRLIssuer.getErrorInfo());
            return 4;
        }
        return 0;
    }
    QX_REC_FAIL("m_ucBitMask", 5, "Any component dose not chosen.");
    return 5;
}

B514Q::ByteString& RDistributionPointName::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    B514Q::ByteString tlv;
    if (m_ucBitMask == CHOICE_FULL_NAME) {
        m_fullName.setImplicit(0, 0x80);
        tlv = m_fullName.toASN1Object();
        if (m_fullName.getErrorCode() != 0) {
            QX_REC_FAIL("m_fullName", 1, m_fullName.getErrorInfo());
            m_nErrorCode = 1;
            return m_bsOutput;
        }
    } else if (m_ucBitMask == CHOICE_RELATIVE_NAME) {
        m_nameRelativeToCRLIssuer.setImplicit(1, 0x80);
        tlv = m_nameRelativeToCRLIssuer.toASN1Object();
        if (m_nameRelativeToCRLIssuer.getErrorCode() != 0) {
            QX_REC_FAIL("m_nameRelativeToCRLIssuer", 2, m_nameRelativeToCRLIssuer.getErrorInfo());
            m_nErrorCode = 2;
            return m_bsOutput;
        }
    } else {
        QX_REC_FAIL("m_ucBitMask", 3, "Any component does not chosen.");
        m_nErrorCode = 3;
        return m_bsOutput;
    }
    if (m_ucTaggedType == 0) {
        m_bsOutput = tlv;
        return m_bsOutput;
    }
    // A CHOICE has no tag of its own: a tag the parent gives is a constructed [n] around the alternative.
    ASN1Object asnObj;
    asnObj.setTag(ASN1_TAG_SEQUENCE);
    asnObj.setValue(tlv);
    asnObj.setImplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    m_bsOutput = asnObj.toASN1Object();
    if (asnObj.getErrorCode() != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL("asnObj", 4, asnObj.getErrorInfo());
        m_nErrorCode = 4;
    }
    return m_bsOutput;
}

int RDistributionPointName::setFullName(RGeneralNames* names) {
    int rc = QX_DEEP_COPY_PLAIN("setFullName", names, m_fullName, 0x30);
    if (rc == 0) m_ucBitMask = CHOICE_FULL_NAME;
    return rc;
}

int RDistributionPointName::setNameRelativeToCRLIssuer(RRelativeDistinguishedName* rdn) {
    int rc = QX_DEEP_COPY_PLAIN("setNameRelativeToCRLIssuer", rdn, m_nameRelativeToCRLIssuer, 0x31);
    if (rc == 0) m_ucBitMask = CHOICE_RELATIVE_NAME;
    return rc;
}
