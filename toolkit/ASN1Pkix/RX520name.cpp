#include "RX520name.h"

#include "ASN1BMPString.h"
#include "ASN1PrintableString.h"
#include "ASN1T61String.h"
#include "ASN1UTF8String.h"

namespace {
const unsigned char kUniversalStringTag = 28;
}

RX520name::RX520name() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RX520name"; }

RX520name::RX520name(B514Q::ByteString& encoding) : RX520name() { m_nErrorCode = fromASN1Object(encoding); }

RX520name::~RX520name() {}

int RX520name::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::ChoiceLayout& RX520name::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {qx::universal(20), CHOICE_TELETEX},
        {qx::universal(19), CHOICE_PRINTABLE},
        {qx::universal(kUniversalStringTag), CHOICE_UNIVERSAL},
        {qx::universal(12), CHOICE_UTF8},
        {qx::universal(30), CHOICE_BMP},
    };
    static const qx::ChoiceLayout l =
        QX_CHOICE(alternatives).unknownCode(2, "Unknown component is chosen.").keepOneElement();
    return l;
}

// The complete TLV of the value is kept (the input may continue after it).
int RX520name::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    return decodeChoice(layout(), data, length, &m_ucBitMask, m_value);
}

B514Q::ByteString& RX520name::toASN1Object() {
    return encodeChoice(layout(), m_ucBitMask, m_value);
}

int RX520name::setTeletexString(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTeletexString");
    ASN1T61String asnTeletexStr;
    if (asnTeletexStr.setValue(value) != 0) return fail("asnTeletexStr", 1, asnTeletexStr.getErrorInfo());
    m_value = asnTeletexStr.toASN1Object();
    m_ucBitMask = CHOICE_TELETEX;
    return 0;
}

int RX520name::setPrintableString(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPrintableString");
    ASN1PrintableString asnPrintableString;
    if (asnPrintableString.setValue(value) != 0) {
        return fail("asnPrintableString", 1, asnPrintableString.getErrorInfo());
    }
    m_value = asnPrintableString.toASN1Object();
    m_ucBitMask = CHOICE_PRINTABLE;
    return 0;
}

int RX520name::setUniversalString(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUniversalString");
    if (value.getLength() % 4 != 0) {
        return fail("asnUniversalStr", 1, "A UniversalString holds 4 octets per character.");
    }
    ASN1Object asnUniversalStr;
    asnUniversalStr.setTag(kUniversalStringTag);
    asnUniversalStr.setValue(value);
    m_value = asnUniversalStr.toASN1Object();
    m_ucBitMask = CHOICE_UNIVERSAL;
    return 0;
}

int RX520name::setUTF8String(B514Q::ByteString& units) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUTF8String");
    ASN1UTF8String asnUTF8String;
    if (asnUTF8String.setUTF8String(units) != 0) return fail("asnUTF8String", 1, asnUTF8String.getErrorInfo());
    m_value = asnUTF8String.toASN1Object();
    m_ucBitMask = CHOICE_UTF8;
    return 0;
}

int RX520name::setBMPString(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBMPString");
    if (value.getLength() % 2 != 0) return fail("bmpString", 1, "A BMPString holds 2 octets per character.");
    ASN1BMPString bmpString;
    bmpString.ASN1Object::setValue(value.getBuffer(), value.getLength());
    m_value = bmpString.toASN1Object();
    m_ucBitMask = CHOICE_BMP;
    return 0;
}

B514Q::ByteString& RX520name::getTeletexString() {
    m_nErrorCode = 0;
    ASN1T61String asnTeletexStr;
    m_bsOutput.empty();
    if (asnTeletexStr.fromASN1Object(m_value) == 0) m_bsOutput = asnTeletexStr.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RX520name::getPrintableString() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPrintableString");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1PrintableString asnPrintableString;
    if (asnPrintableString.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode("asnPrintableString", 1, asnPrintableString.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnPrintableString.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RX520name::getUniversalString() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUniversalString");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Object asnUniversalStr;
    if (asnUniversalStr.fromASN1Object(m_value) != 0 || asnUniversalStr.getTag() != kUniversalStringTag) {
        failAndSetErrorCode("asnUniversalStr", 1, asnUniversalStr.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnUniversalStr.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RX520name::getUTF8String() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUTF8String");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1UTF8String asnUTF8String;
    if (asnUTF8String.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode("asnUTF8String", 1, asnUTF8String.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnUTF8String.getUTF8String();
    if (asnUTF8String.getErrorCode() != 0) failAndSetErrorCode("asnUTF8String", 2, asnUTF8String.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& RX520name::getBMPString() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getBMPString");
    ASN1BMPString bmpString;
    if (bmpString.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode("bmpString", 1, bmpString.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = bmpString.getValue();
    return m_bsOutput;
}
