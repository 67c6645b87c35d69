/*
 * Keeps the header of a MIME entity as an ordered list of fields and converts it to and from its
 * text form. Reads and writes by field name go through FindField, so the first field of a name
 * answers for it. The typed accessors work on Content-Type and Content-Transfer-Encoding; the
 * setters for charset, name and boundary create a missing Content-Type before adding their
 * parameter. Loading and storing share m_nLineBreak, which has to be set before either of them
 * runs.
 */
#include "CMimeHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CMimeChar.h"
#include "MimeText.h"

// The order must match enum MediaType, because GetMediaType returns the index found here; the null
// entry ends its loop.
const char* const CMimeHeader::m_TypeTable[] = {"text", "image", "audio", "video", "application", "multipart", "message", nullptr};

// Maps a file extension to the type SetName gives a new Content-Type. The row count is also fixed
// in the class declaration, so change both together.
const CMimeHeader::MediaTypeCvt CMimeHeader::m_TypeCvtTable[16] = {
    {"xml", "application", "xml"},
    {"doc", "application", "msword"},
    {"rtf", "application", "rtf"},
    {"xls", "application", "vnd.ms-excel"},
    {"ppt", "application", "vnd.ms-powerpoint"},
    {"pdf", "application", "pdf"},
    {"zip", "application", "zip"},
    {"jpeg", "image", "jpeg"},
    {"jpg", "image", "jpeg"},
    {"gif", "image", "gif"},
    {"tif", "image", "tiff"},
    {"tiff", "image", "tiff"},
    {"wav", "audio", "basic"},
    {"mp3", "audio", "basic"},
    {"mpg", "video", "mpeg"},
    {"mpeg", "video", "mpeg"},
};

int CMimeHeader::s_nPartNumber = 0;

CMimeHeader::~CMimeHeader() = default;

// Ignores ASCII case and returns the first match in list order, or end() when there is none.
std::list<CMimeField>::iterator CMimeHeader::FindField(const char* name) {
    for (auto it = m_listFields.begin(); it != m_listFields.end(); ++it)
        if (stricmp(it->m_strName.c_str(), name) == 0) return it;
    return m_listFields.end();
}

std::list<CMimeField>::const_iterator CMimeHeader::FindField(const char* name) const {
    for (auto it = m_listFields.begin(); it != m_listFields.end(); ++it)
        if (stricmp(it->m_strName.c_str(), name) == 0) return it;
    return m_listFields.end();
}

// Overwrites the first field of that name in place, keeping its position, or appends a new one.
// Further fields of the same name are left alone. The charset is replaced too, so leaving it out
// clears an earlier one.
void CMimeHeader::SetFieldValue(const char* name, const char* value, const char* charset) {
    auto it = FindField(name);
    if (it == m_listFields.end()) {
        m_listFields.emplace_back();
        it = std::prev(m_listFields.end());
    }
    it->SetName(name);
    it->SetValue(value);
    it->SetCharset(charset);
}

// The pointer refers to the field's own string: it goes stale once that value changes or the field
// is removed.
const char* CMimeHeader::GetFieldValue(const char* name) const {
    auto it = FindField(name);
    return it == m_listFields.end() ? nullptr : it->m_strValue.c_str();
}

bool CMimeHeader::SetParameter(const char* fieldName, const char* paramName, const char* value) {
    auto it = FindField(fieldName);
    if (it == m_listFields.end()) return false;
    it->SetParameter(paramName, value);
    return true;
}

bool CMimeHeader::GetParameter(const char* fieldName, const char* paramName, std::string& out) const {
    auto it = FindField(fieldName);
    if (it == m_listFields.end()) {
        out.clear();
        return false;
    }
    return it->GetParameter(paramName, out);
}

// A missing Content-Type counts as text, the MIME default. Just the start of the value is
// compared, so "Image/png; name=x" gives index 1, MEDIA_IMAGE.
int CMimeHeader::GetMediaType() const {
    auto it = FindField("Content-Type");
    if (it == m_listFields.end()) return MEDIA_TEXT;
    const std::string& v = it->m_strValue;
    for (int i = 0; m_TypeTable[i]; ++i) {
        size_t n = std::strlen(m_TypeTable[i]);
        if (v.size() >= n && memicmp(v.data(), m_TypeTable[i], static_cast<int>(n)) == 0) return i;
    }
    return MEDIA_UNKNOWN;
}

std::string CMimeHeader::GetMainType() const {
    auto it = FindField("Content-Type");
    if (it == m_listFields.end()) return "text";
    const std::string& v = it->m_strValue;
    size_t slash = v.find('/');
    return slash == std::string::npos ? v : v.substr(0, slash);
}

std::string CMimeHeader::GetSubType() const {
    auto it = FindField("Content-Type");
    if (it == m_listFields.end()) return "plain";
    std::string v;
    // GetValue cuts the parameters off first, so "text/plain; charset=utf-8" yields "plain".
    it->GetValue(v);
    size_t slash = v.find('/');
    if (slash == std::string::npos) return v;
    if (slash == 0) return std::string();
    return v.substr(slash + 1);
}

void CMimeHeader::SetCharset(const char* charset) {
    auto it = FindField("Content-Type");
    if (it == m_listFields.end()) {
        SetFieldValue("Content-Type", "text/plain");
        it = FindField("Content-Type");
    }
    it->SetParameter("charset", charset);
}

// An existing Content-Type keeps its type and just gains the parameter; the extension matters when
// the field has to be created.
void CMimeHeader::SetName(const char* name) {
    if (!name) return;
    auto it = FindField("Content-Type");
    if (it == m_listFields.end()) {
        std::string type = "application/octet-stream";
        // The text after the last dot decides: "report.PDF" matches the pdf row and gives
        // application/pdf, while "a.tar.gz" looks up "gz", finds no row and stays
        // application/octet-stream.
        const char* dot = std::strrchr(name, '.');
        if (dot) {
            for (const MediaTypeCvt& row : m_TypeCvtTable)
                if (stricmp(row.pszExt, dot + 1) == 0) {
                    type = std::string(row.pszMainType) + "/" + row.pszSubType;
                    break;
                }
        }
        SetFieldValue("Content-Type", type.c_str());
        it = FindField("Content-Type");
    }
    it->SetParameter("name", name);
}

std::string CMimeHeader::GetName() const {
    std::string out;
    GetParameter("Content-Type", "name", out);
    return out;
}

void CMimeHeader::SetBoundary(const char* boundary) {
    // Declared outside the if because boundary may point into it until SetParameter at the end.
    char generated[96];
    if (!boundary) {
        unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xffffffffu);
        std::srand(seed);
        int r1 = std::rand();
        int r2 = std::rand();
        int part = ++s_nPartNumber;
        // The counter wraps after use, so the part numbers run from 1 to 9 and then start at 1
        // again.
        if (s_nPartNumber > 8) s_nPartNumber = 0;
        std::snprintf(generated, sizeof(generated), "__=_Part_Boundary_%03d_%06d.%06d", part, r2, r1);
        boundary = generated;
    }
    auto it = FindField("Content-Type");
    if (it == m_listFields.end()) {
        SetFieldValue("Content-Type", "multipart/mixed");
        it = FindField("Content-Type");
    } else if (it->m_strValue.size() < 9 || memicmp(it->m_strValue.data(), "multipart", 9) != 0) {
        // A boundary belongs to a multipart type, so any other type is replaced as a whole,
        // together with the parameters it had.
        it->m_strValue = "multipart/mixed";
    }
    it->SetParameter("boundary", boundary);
}

std::string CMimeHeader::GetBoundary() const {
    std::string out;
    GetParameter("Content-Type", "boundary", out);
    return out;
}

std::string CMimeHeader::GetTransferEncoding() const {
    auto it = FindField("Content-Transfer-Encoding");
    if (it == m_listFields.end()) return std::string();
    std::string v;
    it->GetValue(v);
    return v;
}

void CMimeHeader::Clear() { m_listFields.clear(); }

int CMimeHeader::GetLength() const {
    // Starts with the blank line that ends the header. The sum is kept in 64 bits so that it can
    // be capped at the largest int instead of overflowing.
    long long n = LineBreakLen();
    for (const CMimeField& f : m_listFields) n += f.GetLength(m_nLineBreak);
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

// Returns the bytes written, including the closing blank line, or a value of 0 or less when a
// field or that line does not fit. No NUL is added, and a failed call may already have written
// some fields.
int CMimeHeader::Store(char* pbData, int nMaxSize) const {
    if (!pbData || nMaxSize <= 0) return 0;
    int w = 0;
    for (const CMimeField& f : m_listFields) {
        int r = f.Store(pbData + w, nMaxSize - w, m_nLineBreak);
        if (r <= 0) return r;
        w += r;
    }
    if (nMaxSize - w < LineBreakLen()) return 0;
    std::memcpy(pbData + w, LineBreak(), static_cast<size_t>(LineBreakLen()));
    return w + LineBreakLen();
}

// Adds to the fields already in the list, so call Clear first when reusing an object. Fields read
// before a failure stay in the list.
int CMimeHeader::Load(const char* pbData, int nDataSize) {
    if (!pbData || nDataSize <= 0) return 0;
    const char first = LineBreak()[0];
    int pos = 0;
    // A field starting with the first line break character can only be the blank line, so the loop
    // stops there: '\r' for CRLF, '\n' for LF.
    while (pos < nDataSize && pbData[pos] != '\0' && pbData[pos] != first) {
        CMimeField field;
        int r = field.Load(pbData + pos, nDataSize - pos, m_nLineBreak, first);
        if (r <= 0) return r;
        m_listFields.push_back(std::move(field));
        pos += r;
    }
    // The header ends with a blank line.
    if (nDataSize - pos < LineBreakLen() || std::memcmp(pbData + pos, LineBreak(), static_cast<size_t>(LineBreakLen())) != 0)
        return 0;
    // The blank line is counted, so the result is the offset of the body: fields ending at 40 with
    // CRLF give 42.
    return pos + LineBreakLen();
}
