/*
 * Keeps one header field as name, decoded value and charset, and converts it from and to its form
 * in a message. Load finds where the field ends and hands the raw value to the field coder chosen
 * by name; GetLength and Store use such a coder the other way and must be given the same line
 * break for their sizes to agree. The parameter methods work on the decoded value: FindParameter
 * locates a range, which GetParameter reads and SetParameter replaces.
 */
#include "CMimeField.h"

#include <cstring>
#include <memory>

#include "CFieldCodeBase.h"
#include "CMimeChar.h"
#include "CMimeEnvironment.h"
#include "MimeText.h"

namespace {
const char* lineBreakText(int lb) { return lb < 2 ? "\r\n" : "\n"; }
int lineBreakLen(int lb) { return lb < 2 ? 2 : 1; }

// Makes a fresh coder for each call, owned by the unique_ptr. The name must be set before this, as
// it decides the kind of coder.
std::unique_ptr<CFieldCodeBase> coderFor(const std::string& name, const std::string& charset, int lb) {
    std::unique_ptr<CFieldCodeBase> coder(CMimeEnvironment::CreateFieldCoder(name.c_str()));
    coder->SetCharset(charset.c_str());
    coder->SetLineBreak(lb);
    return coder;
}
}  // namespace

CMimeField::~CMimeField() { MimeWipe(m_strValue); }

void CMimeField::Clear() {
    m_strName.clear();
    MimeWipe(m_strValue);
    m_strCharset.clear();
}

void CMimeField::GetValue(std::string& out) const {
    // The main value ends at the first semicolon, less the white space before it: "text/plain ;
    // charset=x" gives "text/plain".
    size_t end = m_strValue.find(';');
    if (end == std::string::npos) {
        out = m_strValue;
        return;
    }
    while (end > 0 && CMimeChar::IsSpace(static_cast<unsigned char>(m_strValue[end - 1]))) --end;
    out.assign(m_strValue, 0, end);
}

// Walks the name=value pairs after the first semicolon. pos and size cover the value with its
// quotes, and stay unchanged when nothing is found.
bool CMimeField::FindParameter(const char* name, int& pos, int& size) const {
    if (!name) return false;
    const std::string& v = m_strValue;
    const size_t n = v.size();
    const size_t nameLen = std::strlen(name);
    size_t p = v.find(';');
    if (p == std::string::npos) return false;
    while (p < n) {
        while (p < n && (CMimeChar::IsSpace(static_cast<unsigned char>(v[p])) || v[p] == ';')) ++p;
        if (p >= n) return false;
        size_t nameStart = p;
        size_t eq = v.find('=', p);
        if (eq == std::string::npos) return false;
        size_t valStart = eq + 1;
        size_t valEnd = valStart;
        // A quoted value runs to its closing quote, so blanks and semicolons inside do not end it.
        // Without a closing quote it is scanned like an unquoted one.
        size_t closeQuote = valStart < n && v[valStart] == '"' ? v.find('"', valStart + 1) : std::string::npos;
        if (closeQuote != std::string::npos) {
            valEnd = closeQuote + 1;
        } else {
            while (valEnd < n) {
                unsigned char c = static_cast<unsigned char>(v[valEnd]);
                if (c < 33 || CMimeChar::IsSpecial(c)) break;
                ++valEnd;
            }
        }
        // The name must end where the match ends, or "char" would be found in "charset=". The
        // length test comes first and keeps the index inside the value.
        bool match = nameStart + nameLen < n && memicmp(v.data() + nameStart, name, static_cast<int>(nameLen)) == 0 &&
                     (v[nameStart + nameLen] == '=' || CMimeChar::IsSpace(static_cast<unsigned char>(v[nameStart + nameLen])));
        if (match) {
            pos = static_cast<int>(valStart);
            size = static_cast<int>(valEnd - valStart);
            return true;
        }
        // valEnd lies past the "=", so each pass moves forward.
        p = valEnd;
    }
    return false;
}

bool CMimeField::GetParameter(const char* name, std::string& out) const {
    int pos = 0, size = 0;
    if (!FindParameter(name, pos, size)) {
        // An absent parameter and an empty one both give an empty string; the return value tells
        // them apart.
        out.clear();
        return false;
    }
    out.assign(m_strValue, static_cast<size_t>(pos), static_cast<size_t>(size));
    if (!out.empty() && out[0] == '"') out.erase(0, 1);
    if (!out.empty() && out.back() == '"') out.pop_back();
    return true;
}

void CMimeField::SetParameter(const char* name, const char* value) {
    if (!name) return;
    std::string quoted;
    if (!value) {
        quoted = "\"\"";
    } else {
        size_t len = std::strlen(value);
        if (value[0] != '"') quoted += '"';
        quoted += value;
        // Quotes supplied by the caller are not doubled. The length test covers a value that is
        // one lone quote: it serves as the opening quote and still needs a closing one.
        if (!(len > 1 && value[len - 1] == '"')) quoted += '"';
    }
    int pos = 0, size = 0;
    if (FindParameter(name, pos, size)) {
        // The range includes any old quotes, so they are replaced along with the text.
        m_strValue.replace(static_cast<size_t>(pos), static_cast<size_t>(size), quoted);
    } else {
        m_strValue += "; ";
        m_strValue += name;
        m_strValue += '=';
        m_strValue += quoted;
    }
}

int CMimeField::GetLength(int lineBreak) const {
    auto coder = coderFor(m_strName, m_strCharset, lineBreak);
    coder->SetInput(m_strValue.data(), static_cast<int>(m_strValue.size()), true);
    long long n = static_cast<long long>(m_strName.size()) + 2 + lineBreakLen(lineBreak) + coder->GetEncodeLength();
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

// Returns the bytes written, without a terminating zero, or 0 on failure. After a 0 the buffer may
// already hold the name and part of the value, so its contents must be ignored.
int CMimeField::Store(char* pbData, int nMaxSize, int lineBreak) const {
    const int lbLen = lineBreakLen(lineBreak);
    long long need = static_cast<long long>(m_strName.size()) + 2 + lbLen;
    if (!pbData || need > nMaxSize) return 0;
    int w = 0;
    std::memcpy(pbData, m_strName.data(), m_strName.size());
    w += static_cast<int>(m_strName.size());
    pbData[w++] = ':';
    pbData[w++] = ' ';
    auto coder = coderFor(m_strName, m_strCharset, lineBreak);
    coder->SetInput(m_strValue.data(), static_cast<int>(m_strValue.size()), true);
    // The line break is set aside before encoding: "To" in a 100-byte buffer with CRLF leaves 100
    // - 4 - 2 = 94 bytes. The check of need above keeps this from going negative.
    int room = nMaxSize - w - lbLen;
    int r = coder->Encode(pbData + w, room);
    // A value that does not fit whole is not written in part.
    if (r < 0 || coder->IsTruncated()) return 0;
    w += r;
    std::memcpy(pbData + w, lineBreakText(lineBreak), static_cast<size_t>(lbLen));
    return w + lbLen;
}

// Returns the bytes consumed, with skipped lines and the closing line break, so the caller can
// step to the next field. On 0 the field is left empty.
int CMimeField::Load(const char* pbData, int nDataSize, int lineBreak, char firstCharOfLineBreak) {
    Clear();
    if (!pbData || nDataSize <= 0) return 0;
    const char* lb = lineBreakText(lineBreak);
    const int lbLen = lineBreakLen(lineBreak);
    const char* p = pbData;
    const char* end = pbData + nDataSize;
    if (CMimeChar::IsSpace(static_cast<unsigned char>(*p))) {
        // A line that begins with this character is taken as blank, so there is no field to read.
        if (*p == firstCharOfLineBreak) return 0;
        // Skip lines until one begins with a non-space character.
        while (p < end && CMimeChar::IsSpace(static_cast<unsigned char>(*p))) {
            const char* next = FindString(p, lb, end);
            if (!next) return 0;
            p = next + lbLen;
            if (p >= end || *p == firstCharOfLineBreak) return 0;
        }
    }
    const char* lineStart = p;
    const char* q = p;
    while (q < end && *q != ':' && *q != '\r' && *q != '\n' && *q != '\0') ++q;
    const char* valueStart;
    if (q < end && *q == ':') {
        const char* nameEnd = q;
        while (nameEnd > lineStart && CMimeChar::IsSpace(static_cast<unsigned char>(nameEnd[-1]))) --nameEnd;
        m_strName.assign(lineStart, static_cast<size_t>(nameEnd - lineStart));
        valueStart = q + 1;
    } else {
        // No colon on the line: the name stays empty and the line itself becomes the value.
        valueStart = lineStart;
    }
    while (valueStart < end && (*valueStart == ' ' || *valueStart == '\t')) ++valueStart;
    // The field ends at the first line break not followed by a space or tab.
    const char* fieldEnd = nullptr;
    // In "To: a", CRLF, " b", CRLF, "X" the first break is followed by a space and belongs to the
    // value. The second, at offset 9, is followed by "X" and ends the field, so 9 + 2 = 11 is
    // returned.
    const char* s = valueStart;
    while (s < end) {
        const char* brk = FindString(s, lb, end);
        if (!brk) break;
        const char* after = brk + lbLen;
        if (after >= end || (*after != ' ' && *after != '\t')) {
            fieldEnd = brk;
            break;
        }
        s = after;
    }
    if (!fieldEnd) {
        // Data that ends without a closing line break is no complete field. The name may already
        // be set, hence the second Clear.
        Clear();
        return 0;
    }
    auto coder = coderFor(m_strName, std::string(), lineBreak);
    coder->SetInput(valueStart, static_cast<int>(fieldEnd - valueStart), false);
    std::string value(static_cast<size_t>(coder->GetDecodeLength()) + 1, '\0');
    int r = coder->Decode(&value[0], static_cast<int>(value.size()));
    value.resize(r > 0 ? static_cast<size_t>(r) : 0);
    m_strValue.swap(value);
    MimeWipe(value);
    // Read after Decode, because no charset was passed in.
    m_strCharset = coder->GetCharset();
    return static_cast<int>(fieldEnd + lbLen - pbData);
}
