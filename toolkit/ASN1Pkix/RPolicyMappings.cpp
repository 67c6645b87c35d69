#include "RPolicyMappings.h"

#include "ASN1ObjectIdentifier.h"

RPolicyMappings::RPolicyMappings() { m_pszClassName = "RPolicyMappings"; }

RPolicyMappings::RPolicyMappings(B514Q::ByteString& encoding) : RPolicyMappings() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPolicyMappings::~RPolicyMappings() {}

int RPolicyMappings::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the record is its list alone (no fields): the SEQUENCE OF is
// decoded as it stands and its tagging kept.
int RPolicyMappings::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (m_SEQ.fromASN1Object(data, length, copy) != 0) return fail("m_SEQ", 1, m_SEQ.getErrorInfo());
    keepTaggingOf(m_SEQ);
    return 0;
}

B514Q::ByteString& RPolicyMappings::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    if (m_ucTaggedType == 0) m_SEQ.setPrimiviteType();
    applyOwnTagging(m_SEQ);
    m_bsOutput = m_SEQ.toASN1Object();
    if (m_SEQ.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_SEQ", 1, m_SEQ.getErrorInfo());
    }
    return m_bsOutput;
}

int RPolicyMappings::getPolicyMapping(int index, B514Q::ByteString* issuerDomainPolicy,
                                      B514Q::ByteString* subjectDomainPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyMapping");
    unsigned char* p = nullptr;
    int len = 0;
    if (m_SEQ.getComponent(index, &p, &len) != 0) return fail("m_SEQ", 1, m_SEQ.getErrorInfo());
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(p, len, false) != 0) return fail("asnSeq", 2, asnSeq.getErrorInfo());
    if (asnSeq.getTag(0) != ASN1_TAG_OID) {
        return fail("asnSeq", 5, "issuerDomainPolicy compoenent is not ASN1_TAG_OID.");
    }
    unsigned char* cp = nullptr;
    int cl = 0;
    if (asnSeq.getComponent(0, &cp, &cl) != 0) return fail("asnSeq", 3, asnSeq.getErrorInfo());
    ASN1ObjectIdentifier asnIssuerDomainPolicy;
    if (asnIssuerDomainPolicy.fromASN1Object(cp, cl, false) != 0) {
        return fail("asnIssuerDomainPolicy", 4, asnIssuerDomainPolicy.getErrorInfo());
    }
    B514Q::ByteString& issuerText = asnIssuerDomainPolicy.getOID(' ');
    if (asnIssuerDomainPolicy.getErrorCode() != 0) {
        return fail("asnIssuerDomainPolicy", 4, asnIssuerDomainPolicy.getErrorInfo());
    }
    if (issuerDomainPolicy) *issuerDomainPolicy = issuerText;
    if (asnSeq.getTag(1) != ASN1_TAG_OID) {
        return fail("asnSeq", 8, "subjectDomainPolicy compoenent is not ASN1_TAG_OID.");
    }
    if (asnSeq.getComponent(1, &cp, &cl) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    ASN1ObjectIdentifier asnSubjectDomainPolicy;
    if (asnSubjectDomainPolicy.fromASN1Object(cp, cl, false) != 0) {
        return fail("asnSubjectDomainPolicy", 7, asnSubjectDomainPolicy.getErrorInfo());
    }
    B514Q::ByteString& subjectText = asnSubjectDomainPolicy.getOID(' ');
    if (asnSubjectDomainPolicy.getErrorCode() != 0) {
        return fail("asnSubjectDomainPolicy", 7, asnSubjectDomainPolicy.getErrorInfo());
    }
    if (subjectDomainPolicy) *subjectDomainPolicy = subjectText;
    return 0;
}

int RPolicyMappings::addPolicyMapping(B514Q::ByteString& issuerDomainPolicy, B514Q::ByteString& subjectDomainPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addPolicyMapping");
    ASN1ObjectIdentifier asnIssuerDomainPolicy;
    if (asnIssuerDomainPolicy.setOID(issuerDomainPolicy) != 0) {
        return fail("asnIssuerDomainPolicy", 1, asnIssuerDomainPolicy.getErrorInfo());
    }
    ASN1ObjectIdentifier asnSubjectDomainPolicy;
    if (asnSubjectDomainPolicy.setOID(subjectDomainPolicy) != 0) {
        return fail("asnSubjectDomainPolicy", 2, asnSubjectDomainPolicy.getErrorInfo());
    }
    ASN1Sequence asnSeq;
    B514Q::ByteString& issuerDer = asnIssuerDomainPolicy.toASN1Object();
    if (asnIssuerDomainPolicy.getErrorCode() != 0 || asnSeq.addComponent(issuerDer, -1) != 0) {
        return fail("asnIssuerDomainPolicy", 3, asnIssuerDomainPolicy.getErrorInfo());
    }
    B514Q::ByteString& subjectDer = asnSubjectDomainPolicy.toASN1Object();
    if (asnSubjectDomainPolicy.getErrorCode() != 0 || asnSeq.addComponent(subjectDer, -1) != 0) {
        return fail("asnSubjectDomainPolicy", 4, asnSubjectDomainPolicy.getErrorInfo());
    }
    B514Q::ByteString& pair = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0 || m_SEQ.addComponent(pair, -1) != 0) {
        return fail("asnSeq", 5, asnSeq.getErrorCode() != 0 ? asnSeq.getErrorInfo() : m_SEQ.getErrorInfo());
    }
    return 0;
}
