/*
 * Turns bytes into quoted-printable text and back. EncodeAll builds the whole text in memory,
 * because a soft break may have to go in behind text already written, at the last blank of the
 * line. GetEncodeLength and Encode each run it, so input and settings must stay the same between
 * the two calls. Decode works directly on the caller's buffer; it does not yield more bytes than
 * it reads, so the inherited GetDecodeLength serves as its bound.
 */
#include "CMimeCodeQP.h"

#include <algorithm>
#include <cstring>

#include "CMimeChar.h"

namespace {
const char kHex[] = "0123456789ABCDEF";

// The value of a hex digit; the second digit of a pair is read without
// checking, so any byte maps to some nibble.
int nibble(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    // Letters past F wrap instead of failing: "G" gives 16 & 15 = 0.
    return (c - 'A' + 10) & 0x0F;
}
}  // namespace

CMimeCodeBase* CMimeCodeQP::CreateObject() { return new CMimeCodeQP; }

void CMimeCodeQP::EncodeAll(std::string& out) const {
    const int n = InputSize();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pbInput);
    const bool lfOnly = m_nLineBreak >= 2;
    const std::string soft = std::string("=") + LineBreak();
    out.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) / 8 + 8);
    // lineStart and lastBreak are offsets into out, not into the input, as escapes and soft breaks
    // shift positions. npos means there is no blank to break at yet.
    size_t lineStart = 0;
    size_t lastBreak = std::string::npos;
    char rep[3];
    for (int i = 0; i < n; ++i) {
        unsigned char c = in[i];
        bool quote;
        bool lineEnd = false;
        bool breakAfter = false;
        if (c == ' ' || c == '\t') {
            // Blanks at the end of a line may be stripped in transport, so they are written as =20
            // or =09.
            bool last = i + 1 == n;
            bool beforeBreak = !m_bQuoteLineBreak && i + 1 < n && (in[i + 1] == '\r' || (lfOnly && in[i + 1] == '\n'));
            quote = last || beforeBreak;
            breakAfter = true;
        } else if (!m_bQuoteLineBreak && (c == '\n' || (c == '\r' && !lfOnly))) {
            // In an LF-only message a CR is no line break: it is quoted, so
            // that no CR LF pair appears in the message.
            quote = false;
            lineEnd = true;
        } else if (c == '.') {
            // A lone dot on a line is quoted.
            bool before, after;
            if (lfOnly) {
                before = i >= 1 && in[i - 1] == '\n';
                after = i + 1 < n && in[i + 1] == '\n';
            } else {
                before = i >= 2 && in[i - 2] == '\r' && in[i - 1] == '\n';
                after = i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n';
            }
            // SMTP takes a line with only a dot as the end of the message; =2E avoids that.
            quote = before && after;
        } else {
            quote = !(c >= 33 && c <= 126 && c != '=');
        }
        size_t k;
        if (quote) {
            rep[0] = '=';
            rep[1] = kHex[c >> 4];
            rep[2] = kHex[c & 0x0F];
            k = 3;
        } else {
            rep[0] = static_cast<char>(c);
            k = 1;
        }
        if (lineEnd) {
            out += rep[0];
            lineStart = out.size();
            lastBreak = std::string::npos;
            continue;
        }
        // A soft line break keeps every line within 75 characters plus "=".
        for (int guard = 0; guard < 2 && out.size() - lineStart + k > 75; ++guard) {
            // Breaking at the last blank keeps words whole. A second pass can be needed: if that
            // blank ends at offset 2 of a 75-character line, 73 characters remain and a
            // 3-character escape makes 76. No blank is known by then, so the break goes at the
            // end.
            if (lastBreak != std::string::npos && lastBreak > lineStart && lastBreak < out.size()) {
                out.insert(lastBreak, soft);
                lineStart = lastBreak + soft.size();
            } else {
                out += soft;
                lineStart = out.size();
            }
            lastBreak = std::string::npos;
        }
        out.append(rep, k);
        // A blank that opens a line is not remembered, as a break after it would leave a line
        // holding just that blank.
        if (breakAfter && out.size() - lineStart > k) lastBreak = out.size();
    }
}

int CMimeCodeQP::GetEncodeLength() {
    const int n = InputSize();
    long long count = n;
    for (int i = 0; i < n; ++i)
        if (!CMimeChar::IsAlnum(static_cast<unsigned char>(m_pbInput[i]))) count += 2;
    // The larger of this estimate and the real length is returned. 100 letters give 100 + 1 * 6 =
    // 106, while EncodeAll makes 103 with one CRLF soft break.
    long long formula = count + (count / 74) * 6;
    std::string out;
    EncodeAll(out);
    long long exact = static_cast<long long>(out.size());
    MimeWipe(out);
    return static_cast<int>(std::min<long long>(std::max(formula, exact), 0x7fffffff));
}

int CMimeCodeQP::Encode(char* pbOutput, int nMaxSize) {
    std::string out;
    EncodeAll(out);
    return Emit(out, pbOutput, nMaxSize);
}

int CMimeCodeQP::Decode(char* pbOutput, int nMaxSize) {
    const int n = InputSize();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pbInput);
    int w = 0;
    m_bTruncated = false;
    if (!pbOutput) nMaxSize = 0;
    auto put = [&](unsigned char c) {
        if (w >= nMaxSize) {
            m_bTruncated = true;
            return false;
        }
        pbOutput[w++] = static_cast<char>(c);
        return true;
    };
    int i = 0;
    while (i < n) {
        unsigned char c = in[i];
        if (c != '=') {
            if (!put(c)) break;
            ++i;
            continue;
        }
        // A soft line break of an LF-only message is "=" LF.
        if (i + 1 < n && in[i + 1] == '\n' && m_nLineBreak >= 2) {
            i += 2;
            continue;
        }
        // An "=" with fewer than two bytes after it is incomplete: it is dropped and decoding
        // ends. The LF-only soft break is tested earlier because its two bytes may be the last of
        // the input.
        if (i + 2 >= n) break;
        unsigned char a = in[i + 1], b = in[i + 2];
        if (CMimeChar::IsHexDigit(a)) {
            if (!put(static_cast<unsigned char>((nibble(a) << 4) | nibble(b)))) break;
            i += 3;
        } else if (a == '\r' && b == '\n') {
            i += 3;
        } else if (a == '\n') {
            // A bare LF after "=" is a soft line break too.
            i += 2;
        } else {
            // Not an escape: the "=" is dropped and the byte after it kept, so "=zq" gives "zq".
            if (!put(a)) break;
            i += 2;
        }
    }
    return w;
}
