/*
 * Converts texts between UTF-8, UTF-16LE and code page 949, with UTF-16LE as the middle form. The
 * array converters allocate for the worst case before their loop and hand the array over only on
 * success. utf82ascii and ascii2utf8 chain two of them, check the final length and only then copy
 * into the caller's buffer. Intermediate arrays are overwritten before they are released.
 */
#include "StringUtil.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// Longer inputs are refused, so that no output length overflows an int.
const int kMaxInput = INT_MAX / 3;

// An empty text still gets an array of one byte, so a null result means only that memory ran out.
unsigned char* newBytes(size_t n) { return new (std::nothrow) unsigned char[n ? n : 1]; }

// A null input is accepted with length 0, as an empty text.
bool badArgs(unsigned char const* in, int length, unsigned char** out) {
    return !out || length < 0 || length > kMaxInput || (!in && length > 0);
}

// Releases an intermediate array after overwriting it (it may hold a
// password-protected text or a name the caller keeps private).
void dropBytes(unsigned char* p, int n) {
    if (!p) return;
    // Unlike memset, explicit_bzero is not dropped by the compiler when the memory is released
    // right after it.
    if (n > 0) explicit_bzero(p, static_cast<size_t>(n));
    delete[] p;
}

void putUnit(unsigned char* out, int& at, unsigned unit) {
    out[at++] = static_cast<unsigned char>(unit & 0xFF);
    out[at++] = static_cast<unsigned char>(unit >> 8);
}

// Code page 949 to UTF-16LE. A lead byte that ends the text is refused
// (-1) or, with questionMark, becomes "?".
int cp949ToUnits(unsigned char const* in, int length, unsigned char** out, int& outLength, bool questionMark) {
    if (badArgs(in, length, out)) return -1;
    // One input byte gives at most one unit of two bytes.
    unsigned char* buf = newBytes(2 * static_cast<size_t>(length));
    if (!buf) return -1;
    int at = 0;
    for (int i = 0; i < length;) {
        unsigned char c = in[i];
        if (c < 0x80) {
            putUnit(buf, at, c);
            ++i;
            continue;
        }
        if (i + 1 >= length) {
            if (!questionMark) {
                dropBytes(buf, at);
                return -1;
            }
            putUnit(buf, at, '?');
            ++i;
            continue;
        }
        unsigned code = (static_cast<unsigned>(c) << 8) | in[i + 1];
        // Keeps the table index within 0..18365. The bytes B0 A1 form 0xB0A1, and 0xB0A1 - 0x8141
        // is index 12128.
        if (code < 0x8141 || code > 0xC8FE) {
            dropBytes(buf, at);
            return -1;
        }
        putUnit(buf, at, ConvertUTF8::ksc2uni[code - 0x8141]);
        i += 2;
    }
    *out = buf;
    outLength = at;
    return 0;
}

}  // namespace

int ConvertUTF8::utf82unicode(unsigned char const* in, int length, unsigned char** out, int& outLength) {
    if (badArgs(in, length, out)) return -1;
    unsigned char* buf = newBytes(2 * static_cast<size_t>(length));
    if (!buf) return -1;
    int at = 0;
    for (int i = 0; i < length;) {
        unsigned char c = in[i];
        if (c < 0x80) {
            putUnit(buf, at, c);
            ++i;
            continue;
        }
        // The bytes EA B0 80 give 0xA000 | 0x0C00 | 0 = 0xAC00, the first Hangul syllable. The i +
        // 2 test keeps a sequence cut off by the end of the text from being read past it.
        if (c >= 0xE0 && c <= 0xEF && i + 2 < length && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80) {
            unsigned unit = ((c & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
            if (unit >= 0xAC00 && unit <= 0xD7A3) {
                putUnit(buf, at, unit);
                i += 3;
                continue;
            }
        }
        putUnit(buf, at, '?');
        ++i;
    }
    *out = buf;
    outLength = at;
    return 0;
}

int ConvertUTF8::unicode2utf8(unsigned char const* in, int length, unsigned char** out, int& outLength) {
    if (badArgs(in, length, out) || length % 2) return -1;
    // One unit gives at most three bytes.
    unsigned char* buf = newBytes(3 * static_cast<size_t>(length / 2));
    if (!buf) return -1;
    int at = 0;
    for (int i = 0; i + 1 < length; i += 2) {
        unsigned unit = in[i] | (static_cast<unsigned>(in[i + 1]) << 8);
        if (unit <= 0x7F) {
            buf[at++] = static_cast<unsigned char>(unit);
        } else if (unit <= 0x7FF) {
            buf[at++] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            buf[at++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else {
            // The unit 0xAC00 becomes EA B0 80, the reverse of the example in utf82unicode.
            buf[at++] = static_cast<unsigned char>(0xE0 | (unit >> 12));
            buf[at++] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            buf[at++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    *out = buf;
    outLength = at;
    return 0;
}

int ConvertUTF8::unicode2ascii(unsigned char const* in, int length, unsigned char** out, int& outLength) {
    if (badArgs(in, length, out) || length % 2) return -1;
    unsigned char* buf = newBytes(static_cast<size_t>(length));
    if (!buf) return -1;
    // Read before the loop, since outLength is overwritten with the result's length at the end.
    const int capacity = outLength;
    int at = 0;
    for (int i = 0; i + 1 < length; i += 2) {
        unsigned unit = in[i] | (static_cast<unsigned>(in[i + 1]) << 8);
        unsigned code = 0;
        if (unit <= 0x7F) {
            buf[at++] = static_cast<unsigned char>(unit);
            continue;
        }
        if (unit >= 0x3131 && unit <= 0x318E) {
            // The letter needs two bytes. utf82ascii passes a capacity of 0 but never gets here,
            // because utf82unicode produces only ASCII and Hangul syllables.
            if (static_cast<long long>(at) >= static_cast<long long>(capacity) - 1) {
                dropBytes(buf, at);
                return 3;
            }
            code = uni2ksc_consonant[unit - 0x3130];
        } else if (unit >= 0xAC00 && unit <= 0xD7A3) {
            code = uni2ksc[unit - 0xAC00];
        }
        // Code 0 stands for a unit outside both ranges or one without a table entry; either
        // becomes "?".
        if (code) {
            buf[at++] = static_cast<unsigned char>(code >> 8);
            buf[at++] = static_cast<unsigned char>(code & 0xFF);
        } else {
            buf[at++] = '?';
        }
    }
    *out = buf;
    outLength = at;
    return 0;
}

int ConvertUTF8::ascii2unicode(unsigned char const* in, int length, unsigned char** out, int& outLength) {
    return cp949ToUnits(in, length, out, outLength, false);
}

int ConvertUTF8::utf82ascii(char const* in, int length, char* out, int& outLength) {
    const int capacity = outLength;
    if (!out || capacity < 0) return -1;
    unsigned char* units = nullptr;
    int unitLen = 0;
    if (utf82unicode(reinterpret_cast<unsigned char const*>(in), length, &units, unitLen) != 0) return -1;
    unsigned char* ksc = nullptr;
    int kscLen = 0;
    int rc = unicode2ascii(units, unitLen, &ksc, kscLen);
    dropBytes(units, unitLen);
    if (rc != 0) return -1;
    // Both limits are checked before the copy, so a refusal leaves out and outLength as they were.
    if (kscLen > length || kscLen > capacity) {
        dropBytes(ksc, kscLen);
        return -1;
    }
    if (kscLen) std::memcpy(out, ksc, static_cast<size_t>(kscLen));
    outLength = kscLen;
    dropBytes(ksc, kscLen);
    return 0;
}

int ConvertUTF8::ascii2utf8(char const* in, int length, char* out, int& outLength) {
    const int capacity = outLength;
    if (!out || capacity < 0) return -1;
    unsigned char* units = nullptr;
    int unitLen = 0;
    // With true, a lead byte at the end becomes "?" instead of failing the whole text, as it does
    // in ascii2unicode.
    if (cp949ToUnits(reinterpret_cast<unsigned char const*>(in), length, &units, unitLen, true) != 0) return -1;
    unsigned char* utf8 = nullptr;
    int utf8Len = 0;
    int rc = unicode2utf8(units, unitLen, &utf8, utf8Len);
    dropBytes(units, unitLen);
    if (rc != 0) return -1;
    // A Hangul pair grows from two bytes to three. An unassigned code shrinks from two to one, as
    // its unit is 0, and can make the result shorter than the input.
    if (utf8Len < length || utf8Len > capacity) {
        dropBytes(utf8, utf8Len);
        return -1;
    }
    if (utf8Len) std::memcpy(out, utf8, static_cast<size_t>(utf8Len));
    outLength = utf8Len;
    dropBytes(utf8, utf8Len);
    return 0;
}
