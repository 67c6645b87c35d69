#include "ASN1UTF8String.h"

ASN1UTF8String::ASN1UTF8String() {
    m_ucPrimitiveTag = ASN1_TAG_UTF8STRING;
    m_pszClassName = "ASN1UTF8String";
}

ASN1UTF8String::ASN1UTF8String(B514Q::ByteString& encoding) : ASN1UTF8String() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1UTF8String::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1UTF8String::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_UTF8STRING, "Tag(%0x2d) is not ASN1_TAG_UTF8STRING", data, length, copy);
}

namespace {

bool keptCodePoint(unsigned cp) {
    return (cp >= 0x3131 && cp <= 0x318F) || (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x3041 && cp <= 0x30FF);
}

void appendUnit(B514Q::ByteString& out, unsigned unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

B514Q::ByteString& ASN1UTF8String::getUTF8String() {
    const unsigned char* p = contentPtr();
    const long n = getLength();
    m_bsOutput.empty();
    B514Q::ByteString result;
    if (n > 0 && result.setBuffSize(n * 2) != 0) return m_bsOutput;
    for (long i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            appendUnit(result, c);
            ++i;
            continue;
        }
        if (c >= 0xE0 && c <= 0xEF && i + 2 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0xBF && p[i + 2] >= 0x80 &&
            p[i + 2] <= 0xBF) {
            unsigned cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (keptCodePoint(cp)) {
                appendUnit(result, cp);
                i += 3;
                continue;
            }
        }
        appendUnit(result, '?');
        ++i;
    }
    m_bsOutput = result;
    return m_bsOutput;
}

namespace {

// Length of the well-formed UTF-8 sequence at p[0..n) and its code point, or
// 0 when the sequence there is ill-formed (RFC 3629, Table 3-7 of Unicode).
int wellFormedAt(const unsigned char* p, long n, unsigned* cp) {
    const unsigned char c = p[0];
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    unsigned v = c & (0x7Fu >> len);
    v = (v << 6) | (p[1] & 0x3Fu);
    for (int k = 2; k < len; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
        v = (v << 6) | (p[k] & 0x3Fu);
    }
    *cp = v;
    return len;
}

}  // namespace

B514Q::ByteString& ASN1UTF8String::getUTF16String() {
    const unsigned char* p = contentPtr();
    const long n = getLength();
    m_bsOutput.empty();
    B514Q::ByteString result;
    if (n > 0 && result.setBuffSize(n * 2) != 0) return m_bsOutput;
    for (long i = 0; i < n;) {
        unsigned cp = p[i];
        int len = 1;
        if (cp >= 0x80) {
            len = wellFormedAt(p + i, n - i, &cp);
            if (len == 0) {
                cp = '?';
                len = 1;
            }
        }
        if (cp >= 0x10000) {
            appendUnit(result, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnit(result, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUnit(result, cp);
        }
        i += len;
    }
    m_bsOutput = result;
    return m_bsOutput;
}

int ASN1UTF8String::setUTF8String(B514Q::ByteString& units) {
    B514Q::ByteString in(units);  // units may be this object's own output
    const long n = in.getLength();
    dropReference();
    m_bsValue.empty();
    if (n % 2 != 0) return 1;
    const unsigned char* p = in.getBuffer();
    B514Q::ByteString utf8;
    if (n > 0 && utf8.setBuffSize(n / 2 * 3) != 0) return 1;
    for (long i = 0; i < n; i += 2) {
        unsigned u = p[i] | (static_cast<unsigned>(p[i + 1]) << 8);
        if (u < 0x80) {
            utf8 += static_cast<char>(u);
        } else if (u < 0x800) {
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            unsigned low = 0;
            if (u <= 0xDBFF && i + 3 < n) low = p[i + 2] | (static_cast<unsigned>(p[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unsigned cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                utf8 += static_cast<char>(0xF0 | (cp >> 18));
                utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
                i += 2;
            } else {
                utf8 += '?';
            }
        } else {
            utf8 += static_cast<char>(0xE0 | (u >> 12));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    m_bsValue = utf8;
    return 0;
}
