// Root of the ASN.1 value classes: the element's own tagging, its content
// (held in m_bsValue or referenced in the caller's buffer), the one BER decoder
// and the one DER encoder shared by every value class.
#pragma once
#include "ByteString.h"
#include "DerCursor.h"
#include "ErrorInfo.h"
#include "FuncNameScope.h"

class ASN1Object {
    friend struct qx::Failing;

public:
    ASN1Object();
    virtual ~ASN1Object();

    // coding
    virtual B514Q::ByteString& toASN1Object();
    virtual int fromASN1Object(B514Q::ByteString& encoding);
    virtual int fromASN1Object(const unsigned char* data, int length, bool copy);

    // content
    virtual int setValue(const char* text);
    virtual int setValue(const unsigned char* data, long length);
    virtual int setValue(B514Q::ByteString& value);
    virtual B514Q::ByteString& getValue();
    long getLength() const { return m_pValuePtr ? m_nValueLen : m_bsValue.getLength(); }

    // tagging
    void setImplicit(int tagNo, unsigned char cls);
    void setExplicit(int tagNo, unsigned char cls);
    void setImplicitType() { m_bImplicitType = true; }
    void setPrimiviteType();
    void setTag(unsigned char tag) { m_ucPrimitiveTag = tag; }
    unsigned char getTag() const { return m_ucPrimitiveTag; }
    unsigned char getTaggedType() const { return m_ucTaggedType; }
    int getOptionTagNo() const { return m_nOptionTagNo; }
    unsigned char getClass() const { return static_cast<unsigned char>(m_ucClass & 0xC0); }
    unsigned char isConstructed() const { return m_ucConstructed; }

    // errors
    int getErrorCode() const { return m_nErrorCode; }
    B514Q::ByteString& getErrorInfo() { return m_bsErrorInfo; }
    void setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                      const char* member, int code, const char* inner);

    // support operations
    int checkASN1Member(unsigned char id, unsigned char* universalTag, int* kind, int* tagNo,
                        unsigned char* classBits);
    int GetHighTag(const unsigned char* data, long length, unsigned long* number, bool identifierFirst);
    int ASN1HighTag(unsigned long number, unsigned char* out, bool withIdentifier);
    static int ASN1Length(unsigned long length, unsigned char* out);
    int findIndefiniteLengEnd(const unsigned char* content, long available, unsigned long* offset);
    static unsigned long SeqHex2ULong(const unsigned char* bytes, int count);
    static int ULong2SeqHex(unsigned long value, unsigned char* out, int base);

    // Content bytes (referenced octets while a reference is held, else m_bsValue).
    const unsigned char* contentPtr() const {
        return m_pValuePtr ? m_pValuePtr : m_bsValue.getBuffer();
    }

protected:
    // The one way a check fails (qx::Failing): `return fail("member", code,
    // inner);` records the entry under the caller's file and line and gives the
    // code back; failAndSetErrorCode also keeps the code (getErrorCode()). Kept
    // inside the library.
    __attribute__((visibility("hidden"))) int fail(const char* member, int code, const char* inner, qx::At at = {}) {
        return qx::Failing::fail(*this, member, code, inner, at.file, at.line);
    }
    __attribute__((visibility("hidden"))) int failAndSetErrorCode(const char* member, int code, const char* inner,
                                                                  qx::At at = {}) {
        return qx::Failing::failAndSetErrorCode(*this, member, code, inner, at.file, at.line);
    }

    // The decode pattern of every value class: base decode, then tag check.
    int decodeAs(unsigned char ownTag, const char* wrongTagFormat, const unsigned char* data, int length,
                 bool copy);
    void dropReference() {
        m_pValuePtr = nullptr;
        m_nValueLen = 0;
    }
    int failLength(qx::DerError why, bool wrapper, const unsigned char* element, long available);
    void keepContent(const unsigned char* content, long length, bool copy);

    unsigned char m_ucPrimitiveTag;
    unsigned char m_ucTaggedType;
    int m_nOptionTagNo;
    unsigned char m_ucClass;
    int m_nErrorCode;
    B514Q::ByteString m_bsValue;
    B514Q::ByteString m_bsOutput;
    B514Q::ByteString m_bsErrorInfo;
    unsigned char m_ucConstructed;
    bool m_bImplicitType;
    const unsigned char* m_pValuePtr;
    int m_nValueLen;
    const char* m_pszClassName;
    const char* m_pszFuncName;
};

// Universal tag numbers.
enum {
    ASN1_TAG_BOOLEAN = 1,
    ASN1_TAG_INTEGER = 2,
    ASN1_TAG_BITSTRING = 3,
    ASN1_TAG_OCTETSTRING = 4,
    ASN1_TAG_NULLTAG = 5,
    ASN1_TAG_OID = 6,
    ASN1_TAG_ENUMERATED = 10,
    ASN1_TAG_UTF8STRING = 12,
    ASN1_TAG_SEQUENCE = 16,
    ASN1_TAG_SET = 17,
    ASN1_TAG_PRINTABLESTRING = 19,
    ASN1_TAG_T61STRING = 20,
    ASN1_TAG_IA5STRING = 22,
    ASN1_TAG_UTCTIME = 23,
    ASN1_TAG_GENERALIZEDTIME = 24,
    ASN1_TAG_VISIBLESTRING = 26,
    ASN1_TAG_BMPSTRING = 30
};

// Tagging kinds.
enum { ASN1_UNTAGGED = 0, ASN1_IMPLICIT = 1, ASN1_EXPLICIT = 2, ASN1_HIGHTAG = 3 };
