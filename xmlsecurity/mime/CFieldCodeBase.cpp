/*
 * Cuts a field value into segments, replaces those holding bytes from 128 upwards by encoded
 * words, copies the rest and breaks long lines. EncodeAll does this for both Encode and
 * GetEncodeLength, so length and output agree while the settings stay the same. Subclasses steer
 * it through GetDelimeter, the end character of the first segment, and IsFoldingChar. Decode turns
 * the words back into text and then joins folded lines.
 */
#include "CFieldCodeBase.h"

#include <algorithm>
#include <cstring>

#include "CMimeChar.h"
#include "CMimeEncodedWord.h"
#include "CMimeEnvironment.h"

CFieldCodeBase* CFieldCodeBase::CreateObject() { return new CFieldCodeBase; }

bool CFieldCodeBase::IsFoldingChar(char) const { return false; }

unsigned char CFieldCodeBase::GetDelimeter() const { return 0; }

void CFieldCodeBase::Fold(const std::string& in, std::string& out) const {
    const std::string brk = std::string(LineBreak()) + "\t";
    size_t lineStart = out.size();
    size_t lastSpace = std::string::npos;
    for (char c : in) {
        if (c == '\r' || c == '\n') {
            out += c;
            lineStart = out.size();
            lastSpace = std::string::npos;
            continue;
        }
        // The line already holds 76 characters, so it is broken before its last space; without a
        // space it stays long. With the space at 70 and a two-byte line break, the tab lands at
        // 72, which is lastSpace + 3 - 1, and the new line is counted from there.
        if (out.size() - lineStart > 75 && lastSpace != std::string::npos) {
            out.insert(lastSpace, brk);
            lineStart = lastSpace + brk.size() - 1;
            lastSpace = std::string::npos;
        }
        // A space that opens a line is no break point: breaking there would leave an empty line.
        if (c == ' ' && out.size() > lineStart) lastSpace = out.size();
        out += c;
    }
}

void CFieldCodeBase::EncodeAll(std::string& out) const {
    const int n = InputSize();
    const std::string charset = !m_strCharset.empty() ? m_strCharset : CMimeEnvironment::m_strCharset;
    const bool fold = CMimeEnvironment::m_bAutoFolding;
    if (charset.empty() && !fold) {
        out.assign(m_pbInput ? m_pbInput : "", static_cast<size_t>(n));
        return;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pbInput);
    const std::string brk = std::string(LineBreak()) + "\t";
    unsigned char delim = GetDelimeter();
    std::string raw;
    int pos = 0;
    while (pos < n) {
        int i = pos;
        int high = 0;
        while (i < n) {
            unsigned char c = in[i];
            // Inside a delimiter only its closing character ends the segment, so a quoted string
            // or comment with spaces is encoded as one piece.
            if (delim != 0) {
                if (c == delim) break;
            } else if (c < 128 && (CMimeChar::IsSpace(c) || CMimeChar::IsSpecial(c))) {
                break;
            }
            if (c >= 128) ++high;
            ++i;
        }
        bool ended = i < n;
        unsigned char endChar = ended ? in[i] : 0;
        if (ended) {
            // A closing delimiter returns to splitting at spaces and specials; an opening one sets
            // what the next segment must end with. The character itself is written outside the
            // encoded word.
            if (delim != 0 && endChar == delim) {
                delim = 0;
            } else if (delim == 0) {
                if (endChar == '(') delim = ')';
                else if (endChar == '<') delim = '>';
                else if (endChar == '"') delim = '"';
            }
        }
        int segLen = i - pos;
        // Space between two encoded segments would be dropped by a reader
        // (RFC 2047 joins adjacent words): it goes inside the first word.
        bool spaceInWord = false;
        if (ended && high > 0 && !charset.empty() && delim == 0 && CMimeChar::IsSpace(endChar)) {
            int j = i;
            while (j < n && CMimeChar::IsSpace(in[j])) ++j;
            int k = j;
            bool nextHigh = false;
            while (k < n && (in[k] >= 128 || !(CMimeChar::IsSpace(in[k]) || CMimeChar::IsSpecial(in[k])))) {
                if (in[k] >= 128) nextHigh = true;
                ++k;
            }
            if (nextHigh) {
                // The spaces join this segment, and i moves to the last of them so that pos
                // continues at the next word. They are then not written a second time below.
                spaceInWord = true;
                segLen = j - pos;
                i = j - 1;
            }
        }
        if (high == 0 || charset.empty()) {
            raw.append(m_pbInput + pos, static_cast<size_t>(segLen));
        } else {
            // Q needs about two extra characters for each high byte, B four characters for every
            // three bytes. With 9 bytes, one high byte gives 11 <= 12 and picks Q; two give 13 >
            // 12 and 10 > 9, so B is used.
            bool q = segLen + 2 * high <= ((segLen + 2) / 3) * 4 || 5 * high <= segLen;
            CMimeEncodedWord word;
            word.SetLineBreak(m_nLineBreak);
            word.SetEncoding(q ? 'Q' : 'B', charset.c_str());
            word.SetInput(m_pbInput + pos, segLen, true);
            std::string words(static_cast<size_t>(word.GetEncodeLength()), '\0');
            words.resize(static_cast<size_t>(word.Encode(&words[0], static_cast<int>(words.size()))));
            raw += words;
            MimeWipe(words);
        }
        if (ended && !spaceInWord) raw += static_cast<char>(endChar);
        pos = ended ? i + 1 : n;
        // No break is added at the very end of the value, where it would start an empty line. The
        // spaces after the character are skipped because the tab replaces them: "a, b" is written
        // as "a,", a line break, a tab and "b".
        if (pos < n && ended && IsFoldingChar(static_cast<char>(endChar))) {
            if (fold) Fold(raw, out);
            else out += raw;
            MimeWipe(raw);
            out += brk;
            while (pos < n && CMimeChar::IsSpace(in[pos])) ++pos;
        }
    }
    if (fold) Fold(raw, out);
    else out += raw;
    MimeWipe(raw);
}

int CFieldCodeBase::GetEncodeLength() {
    std::string out;
    EncodeAll(out);
    long long exact = static_cast<long long>(out.size());
    MimeWipe(out);
    // Never less than the input size, and capped at the largest int.
    return static_cast<int>(std::min<long long>(std::max<long long>(exact, InputSize()), 0x7fffffff));
}

int CFieldCodeBase::Encode(char* pbOutput, int nMaxSize) {
    std::string out;
    EncodeAll(out);
    return Emit(out, pbOutput, nMaxSize);
}

void CFieldCodeBase::UnfoldField(std::string& value) {
    // Built forwards in one pass: every CR LF or LF with the space characters
    // after it becomes one space.
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        size_t brk = 0;
        // A CR without LF is copied like any other character.
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') brk = 2;
        else if (c == '\n') brk = 1;
        if (brk == 0) {
            out += c;
            ++i;
            continue;
        }
        i += brk;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        out += ' ';
    }
    MimeWipe(value);
    value.swap(out);
}

int CFieldCodeBase::Decode(char* pbOutput, int nMaxSize) {
    // Emptied first so that no charset from an earlier value remains when the new value names
    // none.
    m_strCharset.clear();
    int encoding = 0;
    std::string out = CMimeEncodedWord::DecodeText(m_pbInput ? m_pbInput : "", static_cast<size_t>(InputSize()),
                                                   &m_strCharset, &encoding);
    // Unfolding comes after decoding, so a line break still present in the decoded text becomes a
    // space as well.
    if (CMimeEnvironment::m_bAutoFolding) UnfoldField(out);
    return Emit(out, pbOutput, nMaxSize);
}
