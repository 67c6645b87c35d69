/*
 * Wraps header text in encoded words and unwraps it again. EncodeAll splits the input into words,
 * through CMimeCodeBase64 for B and by its own quoting for Q; the length call and Encode both run
 * it. DecodeText cuts a value into decoded words and plain stretches, then joins them. Decode
 * stores the charset and letter it finds in the same members that encoding reads, so it changes
 * what a later Encode on that object writes.
 */
#include "CMimeEncodedWord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CMimeChar.h"
#include "CMimeCodeBase64.h"
#include "CMimeCodeQP.h"

namespace {
const char kHex[] = "0123456789ABCDEF";

// Besides control, blank and 8-bit bytes, the marks of the word syntax are quoted: "=" opens an
// escape, "?" separates the parts and "_" stands for a space in the Q form.
bool qQuoted(unsigned char c) { return c < 33 || c > 126 || c == '=' || c == '?' || c == '_'; }

const char* findBytes(const char* p, const char* end, const char* what) {
    size_t n = std::strlen(what);
    // The search is bounded by end, so the text need not be zero-terminated.
    if (p >= end || static_cast<size_t>(end - p) < n) return nullptr;
    return static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), what, n));
}

std::string decodeWith(CMimeCodeBase& coder, const char* p, size_t n) {
    coder.SetInput(p, static_cast<int>(n), false);
    // The extra byte keeps the buffer non-empty even for a word without text.
    std::string out(static_cast<size_t>(coder.GetDecodeLength()) + 1, '\0');
    int r = coder.Decode(&out[0], static_cast<int>(out.size()));
    out.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return out;
}
}  // namespace

CMimeCodeBase* CMimeEncodedWord::CreateObject() { return new CMimeEncodedWord; }

void CMimeEncodedWord::SetEncoding(int nEncoding, const char* szCharset) {
    // 'b' or 'B' selects Base64; any other value makes EncodeAll write the Q form.
    m_nEncoding = nEncoding;
    m_strCharset = szCharset ? szCharset : "";
}

void CMimeEncodedWord::EncodeAll(std::string& out) const {
    const int n = InputSize();
    const size_t L = m_strCharset.size();
    if (n == 0) return;
    // Without a charset no word can be formed, and from 68 characters on it would leave no room
    // for text. The bytes then go out as they are.
    if (L == 0 || L >= 68) {
        out.assign(m_pbInput, static_cast<size_t>(n));
        return;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pbInput);
    // A word may have 75 characters and its marks take 7, which leaves 68 for charset and text
    // together. For "utf-8" that is 63 characters of text.
    const size_t maxText = 68 - L;
    if (m_nEncoding == 'b' || m_nEncoding == 'B') {
        // Whole groups only: 63 / 4 * 3 = 45 bytes make 60 characters, and fill can appear just in
        // the last word. The minimum of 3 keeps the loop advancing when the charset leaves less
        // than one group.
        size_t chunk = std::max<size_t>((maxText / 4) * 3, 3);
        CMimeCodeBase64 b64;
        b64.m_bAddLineBreak = false;
        for (size_t i = 0; i < static_cast<size_t>(n); i += chunk) {
            size_t take = std::min(chunk, static_cast<size_t>(n) - i);
            b64.SetInput(m_pbInput + i, static_cast<int>(take), true);
            std::string text(static_cast<size_t>(b64.GetEncodeLength()), '\0');
            text.resize(static_cast<size_t>(b64.Encode(&text[0], static_cast<int>(text.size()))));
            // The space separates the words and is not part of the text; DecodeText drops it
            // again.
            if (i > 0) out += ' ';
            out += "=?" + m_strCharset + "?B?" + text + "?=";
            MimeWipe(text);
        }
        return;
    }
    const std::string open = "=?" + m_strCharset + "?Q?";
    out += open;
    size_t wordText = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char c = in[i];
        size_t k = qQuoted(c) ? 3 : 1;
        // An escape is not split between words. The test for wordText > 0 prevents an empty word
        // when a single escape is longer than maxText.
        if (wordText > 0 && wordText + k > maxText) {
            out += "?= ";
            out += open;
            wordText = 0;
        }
        if (k == 3) {
            out += '=';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
        wordText += k;
    }
    out += "?=";
}

int CMimeEncodedWord::GetEncodeLength() {
    const int n = InputSize();
    if (n == 0 || m_strCharset.empty()) return n;
    long long encoded;
    if (m_nEncoding == 'b' || m_nEncoding == 'B') {
        encoded = ((static_cast<long long>(n) + 2) / 3) * 4;
    } else {
        long long count = n;
        for (int i = 0; i < n; ++i)
            if (!CMimeChar::IsAlnum(static_cast<unsigned char>(m_pbInput[i]))) count += 2;
        encoded = count + (count / 74) * 6;
    }
    long long k = static_cast<long long>(m_strCharset.size()) + 11;
    // k is the allowance per word for marks and charset. 45 bytes as B in "utf-8" have encoded =
    // 60 and k = 16, so (60 / 59 + 1) * 16 + 60 = 92, against 72 characters written. With a
    // charset of 64 or more characters the divisor would not be positive, so the division is
    // skipped.
    long long formula = 75 - k > 0 ? (encoded / (75 - k) + 1) * k + encoded : encoded;
    std::string out;
    EncodeAll(out);
    long long exact = static_cast<long long>(out.size());
    MimeWipe(out);
    return static_cast<int>(std::min<long long>(std::max(formula, exact), 0x7fffffff));
}

int CMimeEncodedWord::Encode(char* pbOutput, int nMaxSize) {
    std::string out;
    EncodeAll(out);
    return Emit(out, pbOutput, nMaxSize);
}

std::string CMimeEncodedWord::DecodeText(const char* text, size_t size, std::string* charset, int* encoding) {
    struct Piece {
        bool word;
        std::string bytes;
    };
    std::vector<Piece> pieces;
    bool first = true;
    auto addPlain = [&](const char* p, size_t n) {
        if (n == 0) return;
        // Neighbouring plain stretches are merged, so the gap between two words is a single piece
        // when the join below tests it.
        if (!pieces.empty() && !pieces.back().word)
            pieces.back().bytes.append(p, n);
        else
            pieces.push_back({false, std::string(p, n)});
    };
    const char* p = text;
    const char* end = text + size;
    while (p < end) {
        const char* w = findBytes(p, end, "=?");
        if (!w) {
            addPlain(p, static_cast<size_t>(end - p));
            break;
        }
        addPlain(p, static_cast<size_t>(w - p));
        const char* q1 = static_cast<const char*>(std::memchr(w + 2, '?', static_cast<size_t>(end - (w + 2))));
        // "=?" charset "?" letter "?" text: the letter must be followed by
        // "?" and some input must remain.
        if (!q1 || end - q1 < 4 || q1[2] != '?') {
            // Not a word: "=?" is kept as text and the search resumes right after it, so a real
            // word further on is still found.
            addPlain(w, 2);
            p = w + 2;
            continue;
        }
        char letter = q1[1];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter + 32);
        if (letter != 'b' && letter != 'q') {
            addPlain(w, 2);
            p = w + 2;
            continue;
        }
        const char* textStart = q1 + 3;
        const char* close = findBytes(textStart, end, "?=");
        // A word without its closing "?=" runs to the end of the value.
        const char* textEnd = close ? close : end;
        std::string decoded;
        if (letter == 'b') {
            CMimeCodeBase64 coder;
            decoded = decodeWith(coder, textStart, static_cast<size_t>(textEnd - textStart));
        } else {
            CMimeCodeQP coder;
            decoded = decodeWith(coder, textStart, static_cast<size_t>(textEnd - textStart));
        }
        // With no word at all, charset and encoding keep what the caller had in them.
        if (first) {
            if (charset) charset->assign(w + 2, static_cast<size_t>(q1 - (w + 2)));
            if (encoding) *encoding = letter;
            first = false;
        }
        pieces.push_back({true, std::move(decoded)});
        p = close ? close + 2 : end;
    }
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        // Words "a" and "b" with one space between them join to "ab", whereas a space between a
        // word and plain text is kept.
        if (!piece.word && i > 0 && i + 1 < pieces.size() && pieces[i - 1].word && pieces[i + 1].word) {
            bool allSpace = true;
            for (char c : piece.bytes)
                if (!CMimeChar::IsSpace(static_cast<unsigned char>(c))) {
                    allSpace = false;
                    break;
                }
            if (allSpace) continue;
        }
        out += piece.bytes;
    }
    for (Piece& piece : pieces) MimeWipe(piece.bytes);
    return out;
}

int CMimeEncodedWord::Decode(char* pbOutput, int nMaxSize) {
    // Cleared first, since DecodeText leaves the charset alone when it finds no word.
    m_strCharset.clear();
    std::string out = DecodeText(m_pbInput ? m_pbInput : "", static_cast<size_t>(InputSize()), &m_strCharset, &m_nEncoding);
    return Emit(out, pbOutput, nMaxSize);
}
