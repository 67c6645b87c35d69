/*
 * Converts text between UTF-8 and 16-bit little-endian units, and joins those steps with UUnicode
 * to reach code page 949. The two basic directions empty out, build the output in a local string
 * sized for the worst case and assign it at the end. The two code page functions chain two
 * conversions through local strings and assign out only after both succeed, so a failure leaves
 * the caller's string as it was.
 */
#include "UUTF8String.h"

#include "UUnicode.h"

namespace {

void appendUnit(B514Q::ByteString& out, unsigned unit) {
    // U+AC00 is stored as 00 AC; the zero byte counts as content, since += with a char appends it
    // too.
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

int UUTF8String::UTF8ToUnicode(B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    // A copy when out and in are one string: out is emptied before reading.
    B514Q::ByteString aliasCopy;
    const B514Q::ByteString* src = &in;
    if (out == &in) {
        aliasCopy = in;
        src = &aliasCopy;
    }
    out->empty();
    const unsigned char* p = src->getBuffer();
    long n = src->getLength();
    B514Q::ByteString result;
    if (n > 0 && result.setBuffSize(n * 2) != 0) return 0;  // no memory: empty result
    for (long i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            appendUnit(result, c);
            i += 1;
            continue;
        }
        if ((c & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
            // EA B0 80 gives 0xA000 + 0xC00 + 0 = 0xAC00 and is kept. The overlong E0 80 80 gives
            // 0, fails the range test and ends as three '?', one for each byte.
            unsigned cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (cp >= 0xAC00 && cp <= 0xD7A3) {
                appendUnit(result, cp);
                i += 3;
                continue;
            }
        }
        appendUnit(result, '?');
        i += 1;
    }
    *out = result;
    return 0;
}

int UUTF8String::UnicodeToUTF8(B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    B514Q::ByteString aliasCopy;
    const B514Q::ByteString* src = &in;
    if (out == &in) {
        aliasCopy = in;
        src = &aliasCopy;
    }
    out->empty();
    long n = src->getLength();
    if (n % 2 != 0) return 1;
    const unsigned char* p = src->getBuffer();
    B514Q::ByteString result;
    // Three bytes for each unit is the most needed, as a surrogate pair takes two units and gives
    // four bytes.
    if (n > 0 && result.setBuffSize(n / 2 * 3) != 0) return 0;
    for (long i = 0; i < n; i += 2) {
        unsigned u = p[i] | (static_cast<unsigned>(p[i + 1]) << 8);
        if (u < 0x80) {
            result += static_cast<char>(u);
        } else if (u < 0x800) {
            result += static_cast<char>(0xC0 | (u >> 6));
            result += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            unsigned low = 0;
            if (u <= 0xDBFF && i + 3 < n) low = p[i + 2] | (static_cast<unsigned>(p[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The
                // extra step of i below skips the low unit already used.
                unsigned cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                result += static_cast<char>(0xF0 | (cp >> 18));
                result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                result += static_cast<char>(0x80 | (cp & 0x3F));
                i += 2;
            } else {
                result += '?';
            }
        } else {
            result += static_cast<char>(0xE0 | (u >> 12));
            result += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *out = result;
    return 0;
}

int UUTF8String::UTF8ToKSC(B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    B514Q::ByteString unicode;
    if (UTF8ToUnicode(in, &unicode) != 0) return 1;
    B514Q::ByteString ksc;
    if (UUnicode::Unicode2KSC(unicode, &ksc) != 0) return 2;
    *out = ksc;
    return 0;
}

// The way back is narrower: U+3131 leaves here as E3 84 B1, which UTF8ToKSC would turn into three
// '?'.
int UUTF8String::KSCToUTF8(B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    B514Q::ByteString unicode;
    if (UUnicode::KSC2Unicode(in, &unicode) != 0) return 1;
    B514Q::ByteString utf8;
    if (UnicodeToUTF8(unicode, &utf8) != 0) return 2;
    *out = utf8;
    return 0;
}
