// Base of the SET OF records: the elements are kept as complete encodings in
// an inner ASN1Set, in the order added (never sorted).
#pragma once
#include "ASN1Set.h"
#include "SETCodeBase.h"

class SetOf : public SETCodeBase {
public:
    SetOf();
    ~SetOf() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    int count() const { return m_set.getComponentCount(); }
    int get(int index, unsigned char** data, int* length);
    B514Q::ByteString& get(int index);
    // Empties the list and drops the tagging its codec was read with.
    void clear() { m_set.clear(); }

protected:
    // Appends an element record: encoded into the output byte string, then
    // added as the last element. 1 when the element fails to encode (label
    // "data"), `appendFailCode` when appending fails.
    template <class E>
    int addRecord(E* element, int appendFailCode = 2) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
        if (!element) {
            QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
            return 1;
        }
        m_bsOutput = element->toASN1Object();
        if (element->getErrorCode() > 0) {
            QX_REC_FAIL("data", 1, element->getErrorInfo());
            return 1;
        }
        if (m_set.addComponent(m_bsOutput, -1) != 0) {
            QX_REC_FAIL("m_set", appendFailCode, m_set.getErrorInfo());
            return appendFailCode;
        }
        return 0;
    }
    // Appends one element TLV unchecked.
    int addEncoded(B514Q::ByteString& tlv) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
        if (m_set.addComponent(tlv, -1) != 0) {
            QX_REC_FAIL("m_set", 1, m_set.getErrorInfo());
            return 1;
        }
        return 0;
    }

protected:
    ASN1Set m_set;
};
