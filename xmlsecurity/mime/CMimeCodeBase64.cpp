/*
 * Converts bytes to Base64 text and back, using lookup tables built during static initialisation.
 * Encoding has a bulk loop for whole lines and a general loop that finishes the rest with fill and
 * line breaks; both advance the same input and output positions. Decoding takes four characters at
 * once where it can and otherwise collects sextets one by one. Both directions write straight into
 * the caller's buffer, stop before a unit that does not fit, set m_bTruncated and return the bytes
 * written so far.
 */
#include "CMimeCodeBase64.h"

#include <algorithm>
#include <cstring>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 the sextet, 64 the "=" fill, 65 any other byte.
struct DecodeTable {
    unsigned char v[256];
    DecodeTable() {
        std::memset(v, 65, sizeof(v));
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        v[static_cast<unsigned char>('=')] = 64;
    }
};
const DecodeTable kDecode;

// Two output characters for each 12-bit value.
struct PairTable {
    char v[4096][2];
    PairTable() {
        for (int i = 0; i < 4096; ++i) {
            v[i][0] = kAlphabet[i >> 6];
            v[i][1] = kAlphabet[i & 63];
        }
    }
};
const PairTable kPairs;

inline void encodeGroup(const unsigned char* in, char* o) {
    // The 24 bits are cut into two 12-bit indexes: "Man" is 0x4D616E, giving 0x4D6 and 0x16E,
    // which are "TW" and "Fu".
    unsigned v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
    std::memcpy(o, kPairs.v[v >> 12], 2);
    std::memcpy(o + 2, kPairs.v[v & 0xFFF], 2);
}
}  // namespace

CMimeCodeBase* CMimeCodeBase64::CreateObject() { return new CMimeCodeBase64; }

int CMimeCodeBase64::GetEncodeLength() {
    // Each started group of three bytes takes four characters. With breaks, 57 bytes give 76 + 2 +
    // 2 = 80, above the 78 written. The sum is 64-bit because 4/3 of a large int would overflow.
    long long n = ((static_cast<long long>(InputSize()) + 2) / 3) * 4;
    if (m_bAddLineBreak) n += 2 + (n / 76) * 2;
    return static_cast<int>(std::min<long long>(n, 0x7fffffff));
}

int CMimeCodeBase64::GetDecodeLength() {
    long long n = static_cast<long long>(InputSize()) * 3 / 4 + 2;
    return static_cast<int>(std::min<long long>(n, 0x7fffffff));
}

int CMimeCodeBase64::Encode(char* pbOutput, int nMaxSize) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pbInput);
    const int n = InputSize();
    const char* lb = LineBreak();
    const int lbLen = m_nLineBreak < 2 ? 2 : 1;
    // A null output counts as no room, so the size checks below stop before any copy.
    const int room = pbOutput ? std::max(nMaxSize, 0) : 0;
    char* out = pbOutput;
    int w = 0, line = 0, i = 0;
    m_bTruncated = false;
    // Whole lines of 57 input bytes while they fit.
    if (m_bAddLineBreak) {
        // 57 bytes are 19 groups, hence 76 characters. A line is taken here only if its break fits
        // too; otherwise the loop below writes the groups that still fit and reports the
        // truncation. line stays 0, since each pass ends on a break.
        while (n - i >= 57 && room - w >= 76 + lbLen) {
            char* o = out + w;
            const unsigned char* src = in + i;
            for (int g = 0; g < 19; ++g) encodeGroup(src + 3 * g, o + 4 * g);
            o += 76;
            i += 57;
            std::memcpy(o, lb, static_cast<size_t>(lbLen));
            w += 76 + lbLen;
        }
    }
    while (i < n) {
        char q[4];
        unsigned v = unsigned(in[i]) << 16;
        int take = std::min(3, n - i);
        if (take > 1) v |= unsigned(in[i + 1]) << 8;
        if (take > 2) v |= in[i + 2];
        q[0] = kAlphabet[v >> 18];
        q[1] = kAlphabet[(v >> 12) & 63];
        // A short last group is filled up: one byte gives two characters and "==", two bytes give
        // three and "=". The single byte "A" becomes "QQ==".
        q[2] = take > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        q[3] = take > 2 ? kAlphabet[v & 63] : '=';
        if (room - w < 4) {
            m_bTruncated = true;
            return w;
        }
        std::memcpy(out + w, q, 4);
        w += 4;
        line += 4;
        i += take;
        if (m_bAddLineBreak && line >= 76) {
            if (room - w < lbLen) {
                m_bTruncated = true;
                return w;
            }
            std::memcpy(out + w, lb, static_cast<size_t>(lbLen));
            w += lbLen;
            line = 0;
        }
    }
    // A last line shorter than 76 characters gets its break here; a full one already has it and
    // left line at 0.
    if (m_bAddLineBreak && line > 0) {
        if (room - w < lbLen) {
            m_bTruncated = true;
            return w;
        }
        std::memcpy(out + w, lb, static_cast<size_t>(lbLen));
        w += lbLen;
    }
    return w;
}

int CMimeCodeBase64::Decode(char* pbOutput, int nMaxSize) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pbInput);
    const int n = InputSize();
    const int room = pbOutput ? std::max(nMaxSize, 0) : 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(pbOutput);
    const unsigned char* t = kDecode.v;
    int w = 0, i = 0;
    m_bTruncated = false;
    unsigned acc = 0;
    // Counts the sextets waiting in acc. The fast path requires 0, or it would write its bytes
    // ahead of a half-built group.
    int have = 0;
    while (i < n) {
        // Fast path: four alphabet characters in a row.
        if (have == 0 && n - i >= 4 && room - w >= 3) {
            unsigned a = t[in[i]], b = t[in[i + 1]], c = t[in[i + 2]], d = t[in[i + 3]];
            // Sextets stay below 64 and the two other codes have bit 6 set, so one comparison of
            // the OR checks all four.
            if ((a | b | c | d) < 64) {
                unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                out[w] = static_cast<unsigned char>(v >> 16);
                out[w + 1] = static_cast<unsigned char>(v >> 8);
                out[w + 2] = static_cast<unsigned char>(v);
                w += 3;
                i += 4;
                continue;
            }
        }
        unsigned s = t[in[i++]];
        if (s == 64) break;  // the fill ends the data
        if (s > 64) continue;  // outside the alphabet: skipped
        acc = (acc << 6) | s;
        if (++have == 4) {
            if (room - w < 3) {
                m_bTruncated = true;
                return w;
            }
            out[w] = static_cast<unsigned char>(acc >> 16);
            out[w + 1] = static_cast<unsigned char>(acc >> 8);
            out[w + 2] = static_cast<unsigned char>(acc);
            w += 3;
            acc = 0;
            have = 0;
        }
    }
    // A trailing partial group gives its complete bytes.
    int extra = have == 3 ? 2 : have == 2 ? 1 : 0;
    if (extra > 0) {
        // The shift puts the sextets where a full group would have them: for "QQ", 16 and 16 make
        // 0x410, shifted by 12 that is 0x410000, and its top byte 0x41 is "A". A single left-over
        // sextet has too few bits for a byte and is dropped.
        acc <<= 6 * (4 - have);
        if (room - w < extra) {
            m_bTruncated = true;
            return w;
        }
        out[w++] = static_cast<unsigned char>(acc >> 16);
        if (extra == 2) out[w++] = static_cast<unsigned char>(acc >> 8);
    }
    return w;
}
