#include "Cp949Text.h"

#include <cstring>

#include "UUnicode.h"

namespace {

const unsigned kReplacement = 0xFFFD;

bool isTrail(unsigned char c) { return (c & 0xC0) == 0x80; }

void appendUtf8(unsigned unit, std::string* out) {
    if (unit < 0x80) {
        out->push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// The character of the double-byte code at p by the toolkit's table; 0 when
// the pair is none (the table holds only characters of the Basic
// Multilingual Plane outside the surrogates).
unsigned doubleByteUnit(const unsigned char* p) {
    unsigned char unit[2];
    int written = static_cast<int>(sizeof unit);
    if (UUnicode::KSC2Unicode(p, 2, unit, &written) != 0 || written != 2) return 0;
    unsigned u = unit[0] | (static_cast<unsigned>(unit[1]) << 8);
    return (u >= 0xD800 && u <= 0xDFFF) ? 0 : u;
}

}  // namespace

std::string Cp949Text::ToUtf8(const char* text, size_t length) {
    std::string out;
    if (!text) return out;
    // Every input byte gives at most three output bytes: the string never
    // grows by reallocation, so a caller that wipes it wipes every copy.
    out.reserve(length * 3 + 1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        unsigned unit = i + 1 < length ? doubleByteUnit(p + i) : 0;
        if (unit != 0) {
            appendUtf8(unit, &out);
            i += 2;
            continue;
        }
        appendUtf8(kReplacement, &out);
        // A pair that is no character loses its trail byte too, unless that
        // byte is ASCII and so a character of its own.
        i += (i + 1 < length && p[i + 1] >= 0x80 && c >= 0x81 && c <= 0xFE) ? 2 : 1;
    }
    return out;
}

std::string Cp949Text::ToUtf8(const char* text) { return text ? ToUtf8(text, strlen(text)) : std::string(); }

std::string Cp949Text::ForReply(const char* text, size_t length) {
    if (!text) return std::string();
    if (IsUtf8(text, length)) return std::string(text, length);
    return ToUtf8(text, length);
}

size_t Cp949Text::Utf8SequenceLength(const unsigned char* p, size_t left) {
    if (left < 2) return 0;
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return isTrail(p[1]) ? 2 : 0;  // U+0080..U+07FF
    if (c >= 0xE0 && c <= 0xEF) {  // no overlong form, no surrogate
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return left >= 3 && p[1] >= lo && p[1] <= hi && isTrail(p[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {  // U+10000..U+10FFFF
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && p[1] >= lo && p[1] <= hi && isTrail(p[2]) && isTrail(p[3]) ? 4 : 0;
    }
    return 0;
}

bool Cp949Text::IsUtf8(const char* text, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t n = Utf8SequenceLength(p + i, length - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}
