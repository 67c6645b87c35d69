#include "RPKIFreeText.h"

#include "ASN1UTF8String.h"

RPKIFreeText::RPKIFreeText() { m_pszClassName = "RPKIFreeText"; }

RPKIFreeText::RPKIFreeText(B514Q::ByteString& encoding) : RPKIFreeText() { m_nErrorCode = fromASN1Object(encoding); }

RPKIFreeText::~RPKIFreeText() {}

int RPKIFreeText::add(B514Q::ByteString& text, bool convert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    ASN1UTF8String asnUTF8Str;
    if (convert) {
        if (asnUTF8Str.setUTF8String(text) != 0) return fail("asnUTF8Str", 1, "The length of the 16-bit text is odd.");
    } else if (asnUTF8Str.setValue(text) != 0) {
        return fail("asnUTF8Str", 2, asnUTF8Str.getErrorInfo());
    }
    m_bsOutput = asnUTF8Str.toASN1Object();
    if (asnUTF8Str.getErrorCode() != 0 || m_bsOutput.getLength() == 0) {
        return fail("asnUTF8Str", 3, asnUTF8Str.getErrorInfo());
    }
    if (m_list.addComponent(m_bsOutput, -1) != 0) return fail("m_sequence", 4, m_list.getErrorInfo());
    return 0;
}

// Element i read as a UTF8String; its content octets into `content`.
int RPKIFreeText::textOf(int index, B514Q::ByteString& content) {
    unsigned char* p = nullptr;
    int len = 0;
    if (m_list.getComponent(index, &p, &len) != 0) return fail("m_sequence", 1, m_list.getErrorInfo());
    ASN1UTF8String asnUTF8Str;
    if (asnUTF8Str.fromASN1Object(p, len, true) != 0) return fail("asnUTF8Str", 2, asnUTF8Str.getErrorInfo());
    content = asnUTF8Str.getValue();
    return 0;
}

B514Q::ByteString& RPKIFreeText::getUTF8String(int index, bool convert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUTF8String");
    m_nErrorCode = 0;
    B514Q::ByteString content;
    if (int rc = textOf(index, content)) {
        m_nErrorCode = rc;
        m_bsOutput.empty();
        return m_bsOutput;
    }
    if (!convert) {
        m_bsOutput = content;
        return m_bsOutput;
    }
    ASN1UTF8String asnUTF8Str;
    asnUTF8Str.setValue(content);
    m_bsOutput = asnUTF8Str.getUTF8String();
    if (asnUTF8Str.getErrorCode() != 0) failAndSetErrorCode("asnUTF8Str", 3, asnUTF8Str.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& RPKIFreeText::getUTF8String(int index, bool* isUtf8) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUTF8String");
    m_nErrorCode = 0;
    if (isUtf8) *isUtf8 = false;
    B514Q::ByteString content;
    if (int rc = textOf(index, content)) {
        m_nErrorCode = rc;
        m_bsOutput.empty();
        return m_bsOutput;
    }
    m_bsOutput = content;
    const bool wellFormed = IsUTF8Encoded(content.getBuffer(), content.getLength());
    if (isUtf8) *isUtf8 = wellFormed;
    if (!wellFormed) return m_bsOutput;
    ASN1UTF8String asnUTF8Str;
    asnUTF8Str.setValue(content);
    m_bsOutput = asnUTF8Str.getUTF8String();
    if (asnUTF8Str.getErrorCode() != 0) failAndSetErrorCode("asnUTF8Str", 4, asnUTF8Str.getErrorInfo());
    return m_bsOutput;
}

bool RPKIFreeText::IsUTF8Encoded(const unsigned char* text) {
    if (!text) return false;
    long n = 0;
    while (text[n] != 0) ++n;
    return IsUTF8Encoded(text, n);
}

bool RPKIFreeText::IsUTF8Encoded(const unsigned char* text, long length) {
    if (!text) return false;
    auto in = [&](long i, unsigned lo, unsigned hi) { return i < length && text[i] >= lo && text[i] <= hi; };
    long i = 0;
    while (i < length && text[i] != 0) {
        const unsigned c = text[i];
        if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E)) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!in(i + 1, 0x80, 0xBF)) return false;
            i += 2;
        } else if (c == 0xE0) {
            if (!in(i + 1, 0xA0, 0xBF) || !in(i + 2, 0x80, 0xBF)) return false;
            i += 3;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            if (!in(i + 1, 0x80, 0xBF) || !in(i + 2, 0x80, 0xBF)) return false;
            i += 3;
        } else if (c == 0xED) {
            if (!in(i + 1, 0x80, 0x9F) || !in(i + 2, 0x80, 0xBF)) return false;
            i += 3;
        } else if (c == 0xF0) {
            if (!in(i + 1, 0x90, 0xBF) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF)) return false;
            i += 4;
        } else if (c >= 0xF1 && c <= 0xF3) {
            if (!in(i + 1, 0x80, 0xBF) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF)) return false;
            i += 4;
        } else if (c == 0xF4) {
            if (!in(i + 1, 0x80, 0x8F) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}
