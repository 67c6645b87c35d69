#include "RDisplayText.h"

#include "ASN1BMPString.h"
#include "ASN1IA5String.h"
#include "ASN1UTF8String.h"
#include "ASN1VisibleString.h"

RDisplayText::RDisplayText() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RDisplayText"; }

RDisplayText::RDisplayText(B514Q::ByteString& encoding) : RDisplayText() { m_nErrorCode = fromASN1Object(encoding); }

RDisplayText::~RDisplayText() {}

int RDisplayText::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::ChoiceLayout& RDisplayText::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {qx::universal(ASN1_TAG_IA5STRING), CHOICE_IA5},
        {qx::universal(ASN1_TAG_VISIBLESTRING), CHOICE_VISIBLE},
        {qx::universal(ASN1_TAG_BMPSTRING), CHOICE_BMP},
        {qx::universal(ASN1_TAG_UTF8STRING), CHOICE_UTF8},
    };
    static const qx::ChoiceLayout l = QX_CHOICE(alternatives)
                                          .unknownCode(2, "Unknown tag is chosen.", "Tag")
                                          .storeCode(3, "m_bsDisplayText")
                                          .keepOneElement();
    return l;
}

// Always a copy; only the one TLV, whatever follows it in the buffer.
int RDisplayText::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    return decodeChoice(layout(), data, length, &m_ucBitMask, m_bsDisplayText);
}

// Writing nothing with no alternative chosen would leave a hole in the
// parent's SEQUENCE: that is refused.
B514Q::ByteString& RDisplayText::toASN1Object() {
    return encodeChoice(layout(), m_ucBitMask, m_bsDisplayText);
}

namespace {

template <class S>
int readString(S& s, B514Q::ByteString& tlv) {
    if (tlv.getLength() == 0) return 1;
    return s.fromASN1Object(tlv.getBuffer(), static_cast<int>(tlv.getLength()), true);
}

}  // namespace

B514Q::ByteString& RDisplayText::getIA5String() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIA5String");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1IA5String asnIA5String;
    if (readString(asnIA5String, m_bsDisplayText) != 0) {
        failAndSetErrorCode("asnIA5String", 1, asnIA5String.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnIA5String.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RDisplayText::getVisibleString() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getVisibleString");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1VisibleString asnVisibleString;
    if (readString(asnVisibleString, m_bsDisplayText) != 0) {
        failAndSetErrorCode("asnVisibleString", 1, asnVisibleString.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnVisibleString.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RDisplayText::getBMPString() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getBMPString");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1BMPString asnBMPString;
    if (readString(asnBMPString, m_bsDisplayText) != 0) {
        failAndSetErrorCode("asnBMPString", 1, asnBMPString.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnBMPString.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RDisplayText::getUTF8String(bool utf8) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUTF8String");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1UTF8String asnUTF8String;
    if (readString(asnUTF8String, m_bsDisplayText) != 0) {
        failAndSetErrorCode("asnUTF8String", 1, asnUTF8String.getErrorInfo());
        return m_bsOutput;
    }
    if (utf8)
        m_bsOutput = asnUTF8String.getValue();
    else
        m_bsOutput = asnUTF8String.getUTF8String();
    return m_bsOutput;
}

int RDisplayText::setIA5String(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIA5String");
    ASN1IA5String asnIA5String;
    if (asnIA5String.setValue(value) != 0) return fail("asnIA5String", 1, asnIA5String.getErrorInfo());
    B514Q::ByteString& tlv = asnIA5String.toASN1Object();
    if (asnIA5String.getErrorCode() != 0) return fail("asnIA5String", 2, asnIA5String.getErrorInfo());
    m_bsDisplayText = tlv;
    m_ucBitMask = CHOICE_IA5;
    return 0;
}

int RDisplayText::setVisibleString(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVisibleString");
    ASN1VisibleString asnVisibleString;
    if (asnVisibleString.setValue(value) != 0) return fail("asnVisibleString", 1, asnVisibleString.getErrorInfo());
    B514Q::ByteString& tlv = asnVisibleString.toASN1Object();
    if (asnVisibleString.getErrorCode() != 0) return fail("asnVisibleString", 2, asnVisibleString.getErrorInfo());
    m_bsDisplayText = tlv;
    m_ucBitMask = CHOICE_VISIBLE;
    return 0;
}

int RDisplayText::setBMPString(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBMPString");
    ASN1BMPString asnBMPString;
    asnBMPString.ASN1Object::setValue(value.getBuffer(), value.getLength());
    B514Q::ByteString& tlv = asnBMPString.toASN1Object();
    if (asnBMPString.getErrorCode() != 0) return fail("asnBMPString", 2, asnBMPString.getErrorInfo());
    m_bsDisplayText = tlv;
    m_ucBitMask = CHOICE_BMP;
    return 0;
}

int RDisplayText::setUTF8String(B514Q::ByteString& value, bool utf8) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUTF8String");
    ASN1UTF8String asnUTF8String;
    if (utf8) {
        asnUTF8String.ASN1Object::setValue(value.getBuffer(), value.getLength());
    } else if (asnUTF8String.setUTF8String(value) != 0) {
        return fail("asnUTF8String", 2, asnUTF8String.getErrorInfo());
    }
    B514Q::ByteString& tlv = asnUTF8String.toASN1Object();
    if (asnUTF8String.getErrorCode() != 0) return fail("asnUTF8String", 3, asnUTF8String.getErrorInfo());
    m_bsDisplayText = tlv;
    m_ucBitMask = CHOICE_UTF8;
    return 0;
}
