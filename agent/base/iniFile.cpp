/*
 * Parses INI text into lists held in memory, answers look-ups on them and writes them back.
 * ReadFile and ReadString both go through readLines, which fills the model with the same methods
 * callers use: AddKeyName, SetValue and the comment methods. Section i is described by m_vNames[i]
 * and m_vKeys[i] together, so whatever adds or removes a section has to change both. Methods that
 * take a section name find its index with FindKey, a linear search, and then work on that index.
 * Indexes stay good until something before them is deleted.
 */
#include "iniFile.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there. Tab and the
// other control characters count as not printable.
bool isPrintable(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E;
}

// Decimal read as the C library's atoi does it (leading blanks, optional sign,
// digits up to the first other character), clamped to the int range.
int readInt(const std::string& text) {
    errno = 0;
    // Text without digits, the empty text included, gives 0, and "12abc" gives 12. Past the range
    // of long, strtol returns LONG_MAX or LONG_MIN, which the checks below bring into int.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string formatNumber(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatNumber(const char* format, ...) {
    // Ample for the formats used here: the largest double under "%f" takes 309 digits, a point, 6
    // decimals and perhaps a sign, 317 characters in all.
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) buf[0] = 0;
    return buf;
}

}  // namespace

// Stores the path without touching the file; names are compared without regard to case until
// m_bCaseInsensitive is changed.
CIniFile::CIniFile(std::string path) : m_bCaseInsensitive(true), m_strPath(std::move(path)) {}

CIniFile::~CIniFile() = default;

// Adds to what the model already holds; call Erase first to load afresh. Binary mode hands the
// line ends over unchanged, and readLines deals with them.
bool CIniFile::ReadFile() {
    std::ifstream in(m_strPath, std::ios::binary);
    if (!in.is_open()) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readLines(text);
}

bool CIniFile::ReadString(char* text) {
    if (!text) return false;
    // The conversion to std::string ends the text at its first 0 byte.
    return readLines(text);
}

bool CIniFile::readLines(const std::string& text) {
    std::string current;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes text.size()
        // and ends the loop.
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Takes off the CR of a CRLF line end, which would otherwise become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Stops the whole parse, but what earlier lines added stays in the model. A UTF-8 byte
        // order mark fails here on its first byte, 0xEF, printed as -17.
        if (!isPrintable(line[0])) {
            std::printf("Failing on char %d\n", static_cast<int>(static_cast<signed char>(line[0])));
            return false;
        }
        // The leftmost of the four characters decides what the line is: "a=b;c" sets a to "b;c",
        // while ";a=b" is a comment. A line with none of them is skipped.
        size_t at = line.find_first_of(";#[=");
        if (at == std::string::npos) continue;
        switch (line[at]) {
            case ';':
            case '#':
                // Until the first section exists a comment belongs to the file as a whole; after
                // that it goes to the section being read.
                if (m_vNames.empty())
                    HeaderComment(line.substr(at + 1));
                else
                    KeyComment(current, line.substr(at + 1));
                break;
            case '[': {
                // Taking the last ']' lets a name contain one: "[a]b]" names the section "a]b". A
                // line without a closing bracket is ignored, and the keys after it still go to the
                // section before.
                size_t close = line.rfind(']');
                if (close == std::string::npos || close < at) break;
                current = line.substr(at + 1, close - at - 1);
                // Adds an entry even when the name is there already. SetValue looks the name up
                // again and finds the first entry, so the keys under a repeated heading join the
                // first section of that name.
                AddKeyName(current);
                break;
            }
            default:  // '='
                // Keys before the first heading have an empty current, so they go to a section
                // named "", which WriteFile puts out as "[]". A key repeated within a section
                // keeps its place and takes the later value. Blanks around '=' stay: "a = 1" has
                // the name "a " and the value " 1".
                SetValue(current, line.substr(0, at), line.substr(at + 1), true);
                break;
        }
    }
    // A text without a section or key counts as a failure, unless the model held a section before
    // the call.
    return !m_vNames.empty();
}

// Header comments go out before the first section because readLines tells them from section
// comments by that position. Comments of a section are gathered right below its heading, wherever
// they stood when read, and '#' comments come back with ';'.
bool CIniFile::WriteFile() {
    // Opening with trunc drops the old contents at once, so the model must hold all that is to be
    // kept.
    std::ofstream out(m_strPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    for (const std::string& c : m_vComments) out << ';' << c << '\n';
    if (!m_vComments.empty()) out << '\n';
    for (size_t s = 0; s < m_vKeys.size(); ++s) {
        out << '[' << m_vNames[s] << "]\n";
        for (const std::string& c : m_vKeys[s].m_vKeyComments) out << ';' << c << '\n';
        for (size_t k = 0; k < m_vKeys[s].m_vValueNames.size(); ++k)
            out << m_vKeys[s].m_vValueNames[k] << '=' << m_vKeys[s].m_vValues[k] << '\n';
        out << '\n';
    }
    return true;
}

// The path and the case setting stay, so the object can be read into again.
void CIniFile::Erase() {
    m_vKeys.clear();
    m_vNames.clear();
    m_vComments.clear();
}

// Folds just the ASCII letters, whatever the locale. With m_bCaseInsensitive off the text comes
// back unchanged, which makes the look-ups exact.
std::string CIniFile::CheckCase(std::string text) const {
    if (m_bCaseInsensitive)
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Folds both sides and returns the first match: with "Net" and "NET" stored, "net" gives 0, and
// the second is reached by index alone. The result is -1 for an unknown name, which callers must
// test before casting to unsigned.
long CIniFile::FindKey(std::string section) const {
    std::string want = CheckCase(section);
    for (size_t i = 0; i < m_vNames.size(); ++i)
        if (CheckCase(m_vNames[i]) == want) return static_cast<long>(i);
    return -1;
}

// Like FindKey, first match or -1. The range check also covers a -1 cast to unsigned, which is far
// above any index in use.
long CIniFile::FindValue(unsigned sectionIndex, std::string keyName) const {
    if (sectionIndex >= m_vKeys.size()) return -1;
    std::string want = CheckCase(keyName);
    const std::vector<std::string>& names = m_vKeys[sectionIndex].m_vValueNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (CheckCase(names[i]) == want) return static_cast<long>(i);
    return -1;
}

// An empty result can mean an index out of range or the section named "".
std::string CIniFile::KeyName(unsigned sectionIndex) const {
    return sectionIndex < m_vNames.size() ? m_vNames[sectionIndex] : std::string();
}

std::string CIniFile::ValueName(unsigned sectionIndex, unsigned keyIndex) const {
    if (sectionIndex >= m_vKeys.size() || keyIndex >= m_vKeys[sectionIndex].m_vValueNames.size())
        return std::string();
    return m_vKeys[sectionIndex].m_vValueNames[keyIndex];
}

std::string CIniFile::ValueName(std::string section, unsigned keyIndex) const {
    long s = FindKey(section);
    return s < 0 ? std::string() : ValueName(static_cast<unsigned>(s), keyIndex);
}

unsigned CIniFile::NumValues(unsigned sectionIndex) const {
    return sectionIndex < m_vKeys.size() ? static_cast<unsigned>(m_vKeys[sectionIndex].m_vValueNames.size()) : 0;
}

unsigned CIniFile::NumValues(std::string section) const {
    long s = FindKey(section);
    return s < 0 ? 0 : NumValues(static_cast<unsigned>(s));
}

// def stands in for a missing entry, not for an empty value.
std::string CIniFile::GetValue(unsigned sectionIndex, unsigned keyIndex, std::string def) const {
    if (sectionIndex >= m_vKeys.size() || keyIndex >= m_vKeys[sectionIndex].m_vValues.size()) return def;
    return m_vKeys[sectionIndex].m_vValues[keyIndex];
}

// A key that is present with nothing after '=' returns "" and not def; the numeric readers build
// on this.
std::string CIniFile::GetValue(std::string section, std::string keyName, std::string def) const {
    long s = FindKey(section);
    if (s < 0) return def;
    long k = FindValue(static_cast<unsigned>(s), keyName);
    if (k < 0) return def;
    return m_vKeys[static_cast<size_t>(s)].m_vValues[static_cast<size_t>(k)];
}

// The default travels as text through the same path as a stored value: 7 becomes "7" and is read
// back as 7. A stored value that is empty or not a number gives 0, not def.
int CIniFile::GetValueI(std::string section, std::string keyName, int def) const {
    return readInt(GetValue(section, keyName, formatNumber("%d", def)));
}

// def passes through "%f" and so keeps six decimals: 0.1234567 comes back as 0.123457.
double CIniFile::GetValueF(std::string section, std::string keyName, double def) const {
    return std::strtod(GetValue(section, keyName, formatNumber("%f", def)).c_str(), nullptr);
}

int CIniFile::GetValueV(std::string section, std::string keyName, char* format, void* v1, void* v2, void* v3,
                        void* v4, void* v5, void* v6, void* v7, void* v8, void* v9, void* v10, void* v11,
                        void* v12, void* v13, void* v14, void* v15, void* v16) const {
    std::string value = GetValue(section, keyName);
    if (value.empty() || !format) return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // All sixteen pointers are passed on, and sscanf ignores those the format does not use. The
    // format must not ask for more targets than the caller supplied, as the rest are null.
    int n = std::sscanf(value.c_str(), format, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15,
                        v16);
#pragma GCC diagnostic pop
    // sscanf returns EOF, a negative number, when the value ends before the first conversion;
    // callers see 0 fields instead.
    return n < 0 ? 0 : n;
}

// With create false, a missing section or key gives false and leaves the model unchanged; with
// create true, whichever is missing is added.
bool CIniFile::SetValue(std::string section, std::string keyName, std::string value, bool create) {
    long s = FindKey(section);
    if (s < 0) {
        if (!create) return false;
        s = static_cast<long>(AddKeyName(section));
    }
    // Has to follow AddKeyName: its push_back may move m_vKeys and would leave an earlier
    // reference dangling.
    key& k = m_vKeys[static_cast<size_t>(s)];
    long v = FindValue(static_cast<unsigned>(s), keyName);
    if (v < 0) {
        if (!create) return false;
        // Name and value are pushed as a pair, since an entry is found in one list and read from
        // the other at the same position.
        k.m_vValueNames.push_back(keyName);
        k.m_vValues.push_back(value);
    } else {
        k.m_vValues[static_cast<size_t>(v)] = value;
    }
    return true;
}

bool CIniFile::SetValueI(std::string section, std::string keyName, int value, bool) {
    return SetValue(section, keyName, formatNumber("%d", value), true);
}

// Stored with six decimals: 0.5 becomes "0.500000".
bool CIniFile::SetValueF(std::string section, std::string keyName, double value, bool) {
    return SetValue(section, keyName, formatNumber("%f", value), true);
}

bool CIniFile::SetValueV(std::string section, std::string keyName, char* format, ...) {
    // Holds 2047 characters and the final 0; vsnprintf cuts longer text. A null format stores an
    // empty value.
    char buf[2048] = {0};
    if (format) {
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        if (n < 0) buf[0] = 0;
    }
    return SetValue(section, keyName, buf, true);
}

// Replaces an existing value only; an index out of range is ignored without notice.
void CIniFile::SetValue(unsigned sectionIndex, unsigned keyIndex, std::string value) {
    if (sectionIndex < m_vKeys.size() && keyIndex < m_vKeys[sectionIndex].m_vValues.size())
        m_vKeys[sectionIndex].m_vValues[keyIndex] = value;
}

// Does not look for an existing section of that name. The two pushes keep names and contents at
// the same index, which is the one returned.
unsigned CIniFile::AddKeyName(std::string section) {
    m_vNames.push_back(section);
    m_vKeys.push_back(key());
    return static_cast<unsigned>(m_vNames.size() - 1);
}

// Removes the first section of that name with its keys and comments. Later sections move down by
// one, so indexes obtained earlier must be looked up again.
bool CIniFile::DeleteKey(std::string section) {
    long s = FindKey(section);
    if (s < 0) return false;
    m_vNames.erase(m_vNames.begin() + s);
    m_vKeys.erase(m_vKeys.begin() + s);
    return true;
}

bool CIniFile::DeleteValue(std::string section, std::string keyName) {
    long s = FindKey(section);
    if (s < 0) return false;
    long v = FindValue(static_cast<unsigned>(s), keyName);
    if (v < 0) return false;
    key& k = m_vKeys[static_cast<size_t>(s)];
    // Both lists lose the same position; erasing from one alone would pair the later names with
    // the wrong values.
    k.m_vValueNames.erase(k.m_vValueNames.begin() + v);
    k.m_vValues.erase(k.m_vValues.begin() + v);
    return true;
}

// The text is kept without its marker; WriteFile puts the ';' in front.
void CIniFile::HeaderComment(std::string comment) { m_vComments.push_back(comment); }

std::string CIniFile::HeaderComment(unsigned index) const {
    return index < m_vComments.size() ? m_vComments[index] : std::string();
}

// Later comments move down by one, so deleting index 0 twice removes the first two.
bool CIniFile::DeleteHeaderComment(unsigned index) {
    if (index >= m_vComments.size()) return false;
    m_vComments.erase(m_vComments.begin() + index);
    return true;
}

bool CIniFile::KeyComment(unsigned sectionIndex, std::string comment) {
    if (sectionIndex >= m_vKeys.size()) return false;
    m_vKeys[sectionIndex].m_vKeyComments.push_back(comment);
    return true;
}

bool CIniFile::KeyComment(std::string section, std::string comment) {
    long s = FindKey(section);
    // The test stops a -1 from being cast; an unknown section gives false and is not created.
    return s >= 0 && KeyComment(static_cast<unsigned>(s), comment);
}

std::string CIniFile::KeyComment(unsigned sectionIndex, unsigned index) const {
    if (sectionIndex >= m_vKeys.size() || index >= m_vKeys[sectionIndex].m_vKeyComments.size())
        return std::string();
    return m_vKeys[sectionIndex].m_vKeyComments[index];
}

std::string CIniFile::KeyComment(std::string section, unsigned index) const {
    long s = FindKey(section);
    return s < 0 ? std::string() : KeyComment(static_cast<unsigned>(s), index);
}

// 0 stands for a section without comments as well as for an index out of range.
unsigned CIniFile::NumKeyComments(unsigned sectionIndex) const {
    return sectionIndex < m_vKeys.size() ? static_cast<unsigned>(m_vKeys[sectionIndex].m_vKeyComments.size()) : 0;
}

unsigned CIniFile::NumKeyComments(std::string section) const {
    long s = FindKey(section);
    return s < 0 ? 0 : NumKeyComments(static_cast<unsigned>(s));
}

bool CIniFile::DeleteKeyComment(unsigned sectionIndex, unsigned index) {
    if (sectionIndex >= m_vKeys.size() || index >= m_vKeys[sectionIndex].m_vKeyComments.size()) return false;
    std::vector<std::string>& c = m_vKeys[sectionIndex].m_vKeyComments;
    c.erase(c.begin() + index);
    return true;
}

bool CIniFile::DeleteKeyComment(std::string section, unsigned index) {
    long s = FindKey(section);
    return s >= 0 && DeleteKeyComment(static_cast<unsigned>(s), index);
}

// True for an existing section even if it had no comments; false means there is no such section.
bool CIniFile::DeleteKeyComments(unsigned sectionIndex) {
    if (sectionIndex >= m_vKeys.size()) return false;
    m_vKeys[sectionIndex].m_vKeyComments.clear();
    return true;
}

bool CIniFile::DeleteKeyComments(std::string section) {
    long s = FindKey(section);
    return s >= 0 && DeleteKeyComments(static_cast<unsigned>(s));
}
