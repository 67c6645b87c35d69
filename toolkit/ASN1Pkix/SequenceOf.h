// Base of the SEQUENCE OF records: the elements are kept as complete encodings
// in an inner ASN1Sequence, in the order added.
#pragma once
#include "ASN1Sequence.h"
#include "SETCodeBase.h"

class SequenceOf : public SETCodeBase {
public:
    SequenceOf();
    ~SequenceOf() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    int count() const { return m_sequence.getComponentCount(); }
    int get(int index, unsigned char** data, int* length);
    B514Q::ByteString& get(int index);
    // Empties the list and drops the tagging its codec was read with.
    void clear() { m_sequence.clear(); }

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
        if (m_sequence.addComponent(m_bsOutput, -1) != 0) {
            QX_REC_FAIL("m_sequence", appendFailCode, m_sequence.getErrorInfo());
            return appendFailCode;
        }
        return 0;
    }
    // Appends one element TLV unchecked.
    int addEncoded(B514Q::ByteString& tlv) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
        if (m_sequence.addComponent(tlv, -1) != 0) {
            QX_REC_FAIL("m_sequence", 1, m_sequence.getErrorInfo());
            return 1;
        }
        return 0;
    }

protected:
    ASN1Sequence m_sequence;
};
