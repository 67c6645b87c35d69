// The one list record: SEQUENCE OF and SET OF (`SequenceOf`, `SetOf`) are
// this template over the inner codec that keeps the elements (ASN1Sequence or
// ASN1Set). The elements are kept as complete encodings, in the order added
// or read (a SET OF is never sorted); they are checked only when a caller
// decodes one with getRecord or with the element's record.
//
// A list of records derives from SequenceOf or SetOf and names its element:
//
//   class RGeneralNames : public SequenceOf {
//   public:
//       RGeneralNames();                                 // sets m_pszClassName
//       int add(RGeneralName* name) { return addRecord(name); }
//       int get(int index, RGeneralName* name) { return getRecord(index, name); }
//   };
#pragma once
#include <new>

#include "ASN1Sequence.h"
#include "ASN1Set.h"
#include "SETCodeBase.h"

namespace qx {

// The class name and the label of the inner codec, as entries report them.
template <class Codec>
struct ListNames;
template <>
struct ListNames<ASN1Sequence> {
    static constexpr const char* className = "SequenceOf";
    static constexpr const char* member = "m_sequence";
};
template <>
struct ListNames<ASN1Set> {
    static constexpr const char* className = "SetOf";
    static constexpr const char* member = "m_set";
};

}  // namespace qx

template <class Codec>
class ListOf : public SETCodeBase {
public:
    ListOf() { m_pszClassName = qx::ListNames<Codec>::className; }
    ~ListOf() override {}

    // Reads the list (its tagging kept); 1 (label m_sequence / m_set) when
    // it does not parse.
    int fromASN1Object(const unsigned char* data, int length, bool copy) {
        // The elements are the whole state of a list: none of an earlier decode stays.
        m_list.~Codec();
        ::new (static_cast<void*>(&m_list)) Codec();
        return decodeList(m_list, qx::ListNames<Codec>::member, data, length, copy);
    }
    int fromASN1Object(B514Q::ByteString& encoding) {
        return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
    }
    B514Q::ByteString& toASN1Object() { return encodeList(m_list, qx::ListNames<Codec>::member); }
    int count() const { return m_list.getComponentCount(); }
    // Element `index` as stored: 1 when there is none.
    int get(int index, unsigned char** data, int* length) {
        return getListItem(m_list, qx::ListNames<Codec>::member, index, data, length);
    }
    // Element `index` as stored; error code 2 and empty when there is none.
    B514Q::ByteString& get(int index) { return getListItem(m_list, qx::ListNames<Codec>::member, index); }
    // Decodes element `index` into `element` (a record or a value class): 1
    // when there is no such element (label m_sequence / m_set), 2 when it
    // does not decode (label "element", the element's own entries behind).
    template <class E>
    int getRecord(int index, E* element) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "get");
        unsigned char* p = nullptr;
        int len = 0;
        if (m_list.getComponent(index, &p, &len) != 0) {
            return fail(qx::ListNames<Codec>::member, 1, m_list.getErrorInfo());
        }
        if (!element || element->fromASN1Object(p, len, true) != 0) {
            return fail("element", 2, element ? element->getErrorInfo() : "The argument is NULL pointer.");
        }
        return 0;
    }
    // Empties the list and drops the tagging its codec was read with.
    void clear() { m_list.clear(); }

protected:
    // Appends an element record: encoded into the output byte string, then
    // added as the last element. 1 when the element fails to encode (label
    // "data"), `appendFailCode` when appending fails.
    template <class E>
    int addRecord(E* element, int appendFailCode = 2) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
        if (!element) return fail("data", 1, "The argument is NULL pointer.");
        m_bsOutput = element->toASN1Object();
        if (element->getErrorCode() > 0) return fail("data", 1, element->getErrorInfo());
        if (m_list.addComponent(m_bsOutput, -1) != 0) {
            return fail(qx::ListNames<Codec>::member, appendFailCode, m_list.getErrorInfo());
        }
        return 0;
    }
    // Appends one element TLV unchecked.
    int addEncoded(B514Q::ByteString& tlv) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
        if (m_list.addComponent(tlv, -1) != 0) return fail(qx::ListNames<Codec>::member, 1, m_list.getErrorInfo());
        return 0;
    }

    Codec m_list;  // the elements, each a complete encoding
};

// SEQUENCE OF: the elements kept in an inner ASN1Sequence.
using SequenceOf = ListOf<ASN1Sequence>;
// SET OF: the elements kept in an inner ASN1Set.
using SetOf = ListOf<ASN1Set>;
