// Base of every ASN.1 record class: result code, output encoding, the
// record's own tagging and its error-info chain.
#pragma once
#include "ByteString.h"
#include "RecordLayout.h"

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

    // The shared steps of the SEQUENCE records over their field table: decode
    // (outer parse, tagging, count, each field) and encode (each present field,
    // own tagging). `mask` is the record's presence mask, or null.
    int decodeFields(const qx::RecordLayout& layout, const unsigned char* data, int length, bool copy,
                     unsigned char* mask);
    B514Q::ByteString& encodeFields(const qx::RecordLayout& layout, unsigned char mask);

    // Deep copy of a record argument into a member: the argument is encoded
    // into the output byte string and decoded into the member. The member is
    // changed only when the copy decodes: 1 when the argument fails to encode
    // (label "data"), 2 when the copy does not decode (label = the member's).
    template <class M, class A>
    int deepCopy(const char* file, int line, const char* func, A* arg, M& member, const char* label) {
        m_pszFuncName = func;
        if (!arg) {
            setErrorInfo(file, line, m_pszClassName, m_pszFuncName, "data", 1, "The argument is NULL pointer.");
            return 1;
        }
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() > 0) {
            setErrorInfo(file, line, m_pszClassName, m_pszFuncName, "data", 1, arg->getErrorInfo());
            return 1;
        }
        M trial;
        if (trial.fromASN1Object(m_bsOutput) != 0) {
            setErrorInfo(file, line, m_pszClassName, m_pszFuncName, label, 2, trial.getErrorInfo());
            return 2;
        }
        member.fromASN1Object(m_bsOutput);
        return 0;
    }

    // Deep copy into a member that its parent writes [tagNo] IMPLICIT (a tagged
    // SET OF, or a record that honours its implicit-type flag). The argument
    // may be untagged or carry that tag already (as the parent's getter hands
    // it out after a decode): a constructed context tag on its encoding is read
    // as the member's own identifier. On success the member is tagged
    // [tagNo] IMPLICIT with class bits `cls`; codes as deepCopy.
    template <class M, class A>
    int deepCopyTagged(const char* file, int line, const char* func, A* arg, M& member, const char* label,
                       int tagNo, unsigned char cls = 0x80) {
        m_pszFuncName = func;
        if (!arg) {
            setErrorInfo(file, line, m_pszClassName, m_pszFuncName, "data", 1, "The argument is NULL pointer.");
            return 1;
        }
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() > 0) {
            setErrorInfo(file, line, m_pszClassName, m_pszFuncName, "data", 1, arg->getErrorInfo());
            return 1;
        }
        M trial;
        trial.setImplicitType();
        if (trial.fromASN1Object(m_bsOutput) != 0) {
            setErrorInfo(file, line, m_pszClassName, m_pszFuncName, label, 2, trial.getErrorInfo());
            return 2;
        }
        member.setImplicitType();
        member.fromASN1Object(m_bsOutput);
        member.setImplicit(tagNo, cls);
        return 0;
    }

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

// Deep-copies a record argument into the member of the same name.
#define QX_DEEP_COPY(func, arg, member) deepCopy(__FILE__, __LINE__, (func), (arg), member, #member)
// The same into a member written [tagNo] IMPLICIT (see deepCopyTagged).
#define QX_DEEP_COPY_TAGGED(func, arg, member, tagNo) \
    deepCopyTagged(__FILE__, __LINE__, (func), (arg), member, #member, (tagNo))

// Writes an error-info entry of the current record for a failed check.
#define QX_REC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))
