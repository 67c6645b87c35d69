// Base of every ASN.1 record class: result code, output encoding, the
// record's own tagging and its error-info chain.
#pragma once
#include "ByteString.h"

class ASN1Sequence;

class SETCodeBase {
public:
    SETCodeBase();
    virtual ~SETCodeBase();

    int getErrorCode() const { return m_nErrorCode; }
    B514Q::ByteString& getErrorInfo() { return m_bsErrorInfo; }
    void setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                      const char* member, int code, const char* inner);

    void setImplicit(int tagNo, unsigned char cls);
    void setExplicit(int tagNo, unsigned char cls);
    void setImplicitType() { m_bImplicitType = true; }
    void setPrimiviteType() { m_ucTaggedType = 0; }

    unsigned char getTaggedType() const { return m_ucTaggedType; }
    long getOptionTagNo() const { return m_nOptionTagNo; }
    unsigned char getClass() const { return m_ucClass; }

    // Moves past one identifier octet and its length octets.
    int skipTagLength(unsigned char** data, int* remaining);

protected:
    // The shared steps of the list records (SequenceOf, SetOf) over their inner
    // sequence or set; `member` names it in error-info entries.
    int decodeList(ASN1Sequence& inner, const char* member, const unsigned char* data, int length, bool copy);
    B514Q::ByteString& encodeList(ASN1Sequence& inner, const char* member);
    int getListItem(ASN1Sequence& inner, const char* member, int index, unsigned char** data, int* length);
    B514Q::ByteString& getListItem(ASN1Sequence& inner, const char* member, int index);

    int m_nErrorCode;
    B514Q::ByteString m_bsOutput;
    bool m_bImplicitType;
    long m_nOptionTagNo;
    unsigned char m_ucTaggedType;
    unsigned char m_ucClass;
    B514Q::ByteString m_bsErrorInfo;
    const char* m_pszClassName;
    const char* m_pszFuncName;
};

// Writes an error-info entry of the current record for a failed check.
#define QX_REC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))
