/*
 * Parses, builds and writes a tree of MIME entities. A body owns its child parts and one malloc
 * buffer with its decoded content, followed by a zero that m_nTextSize does not count. LoadBody
 * reads the header, decodes the content up to the first boundary, then creates a child for each
 * section and calls Load on it, which recurses. StoreBody writes in the same order, and LengthBody
 * adds up the same pieces so that callers can size the buffer beforehand. Load, Store and
 * GetLength turn exceptions into return values.
 */
#include "CMimeBody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "CMimeCodeBase.h"
#include "CMimeEnvironment.h"
#include "CMimeMessage.h"
#include "MimeText.h"

namespace {
const int kIntMax = 0x7fffffff;

// The coder follows the header as it is at the time of the call. Content is held decoded, so
// changing the transfer encoding after a load makes the next Store write it in the new encoding.
std::unique_ptr<CMimeCodeBase> transferCoder(const CMimeHeader& h) {
    std::string name = h.GetTransferEncoding();
    std::unique_ptr<CMimeCodeBase> coder(CMimeEnvironment::CreateCoder(name.c_str()));
    coder->SetLineBreak(h.GetLineBreak());
    return coder;
}
}  // namespace

CMimeBody::~CMimeBody() {
    DeleteAll();
    FreeText();
}

void CMimeBody::FreeText() {
    if (m_pbText) {
        // The content is overwritten before it is released; explicit_bzero is used because a
        // compiler may drop a plain memset just before free. Whoever sets m_pbText must use malloc
        // and keep m_nTextSize in step.
        explicit_bzero(m_pbText, static_cast<size_t>(m_nTextSize));
        std::free(m_pbText);
    }
    m_pbText = nullptr;
    m_nTextSize = 0;
}

// Length 0 means zero-terminated text, which is measured here. A null pointer gives an empty
// buffer, not a null one.
int CMimeBody::SetText(const char* pbText, int nLength) {
    if (!pbText) nLength = 0;
    else if (nLength == 0) nLength = static_cast<int>(strnlen(pbText, kIntMax - 1));
    if (nLength < 0) return -1;
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(nLength) + 1));
    if (!buf) return -1;
    if (nLength > 0) std::memcpy(buf, pbText, static_cast<size_t>(nLength));
    buf[nLength] = '\0';
    // The old buffer goes only after the copy: pbText may point into it, and a failed malloc
    // leaves the content as it was.
    FreeText();
    m_pbText = buf;
    m_nTextSize = nLength;
    return nLength;
}

int CMimeBody::GetText(std::string& out) const {
    if (!m_pbText) {
        out.clear();
        return 0;
    }
    out.assign(m_pbText, static_cast<size_t>(m_nTextSize));
    return m_nTextSize;
}

// Copies at most nMaxSize bytes and adds no terminating zero; the caller must use the returned
// count.
int CMimeBody::GetText(char* pbText, int nMaxSize) const {
    if (!pbText || nMaxSize <= 0 || !m_pbText) return 0;
    int n = std::min(nMaxSize, m_nTextSize);
    std::memcpy(pbText, m_pbText, static_cast<size_t>(n));
    return n;
}

int CMimeBody::GetText(unsigned char* pbText, int nMaxSize) const {
    return GetText(reinterpret_cast<char*>(pbText), nMaxSize);
}

// The new part belongs to this body. It goes in front of "before", or to the end when that is null
// or not a direct child. It takes over the line break, and its nesting level is one deeper, which
// Load checks.
CMimeBody* CMimeBody::CreatePart(const char* mainType, CMimeBody* before) {
    CMimeBody* part = CMimeEnvironment::CreateBodyPart(mainType);
    if (!part) return nullptr;
    part->m_nLineBreak = m_nLineBreak;
    part->m_nNestLevel = m_nNestLevel + 1;
    auto pos = std::find(m_listBodies.begin(), m_listBodies.end(), before);
    m_listBodies.insert(before ? pos : m_listBodies.end(), part);
    return part;
}

// Looks at direct children only; a pointer that is not among them is left alone and not deleted.
void CMimeBody::ErasePart(CMimeBody* part) {
    auto pos = std::find(m_listBodies.begin(), m_listBodies.end(), part);
    if (pos == m_listBodies.end()) return;
    m_listBodies.erase(pos);
    delete part;
}

void CMimeBody::DeleteAll() {
    while (!m_listBodies.empty()) {
        CMimeBody* last = m_listBodies.back();
        m_listBodies.pop_back();
        delete last;
    }
}

// Collects the entities that are not multiparts, depth first. The list is appended to, not
// cleared, the result counts only what this call added, and the pointers stay owned by the tree.
int CMimeBody::GetBodyPartList(std::list<CMimeBody*>& out) {
    if (GetMediaType() != MEDIA_MULTIPART) {
        out.push_back(this);
        return 1;
    }
    int n = 0;
    for (CMimeBody* child : m_listBodies) n += child->GetBodyPartList(out);
    return n;
}

int CMimeBody::GetAttachmentList(std::list<CMimeBody*>& out) {
    if (GetMediaType() != MEDIA_MULTIPART) {
        // Only an entity with a name counts as an attachment.
        if (GetName().empty()) return 0;
        out.push_back(this);
        return 1;
    }
    int n = 0;
    for (CMimeBody* child : m_listBodies) n += child->GetAttachmentList(out);
    return n;
}

bool CMimeBody::SetMessage(const CMimeMessage* message) {
    if (!message) return false;
    int len = message->GetLength();
    // GetLength returns kIntMax when the size is too large or could not be computed; len + 1 would
    // also overflow.
    if (len < 0 || len == kIntMax) return false;
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!buf) return false;
    int r = message->Store(buf, len + 1);
    if (r <= 0) {
        explicit_bzero(buf, static_cast<size_t>(len) + 1);
        std::free(buf);
        return false;
    }
    buf[r] = '\0';
    FreeText();
    m_pbText = buf;
    m_nTextSize = r;
    auto it = FindField("Content-Type");
    // A content type that already begins with "message" is kept. The size is tested first because
    // the comparison reads seven bytes.
    if (it == m_listFields.end() || it->m_strValue.size() < 7 || memicmp(it->m_strValue.data(), "message", 7) != 0)
        SetFieldValue("Content-Type", "message/rfc822");
    return true;
}

int CMimeBody::GetMessage(CMimeMessage* message) const {
    if (!message) return 0;
    return message->Load(m_pbText, m_nTextSize);
}

bool CMimeBody::ReadFromFile(const char* path) {
    if (!path) return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files are read, and the size limit keeps the length within an int. The present
    // content is untouched until the whole file has been read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > kIntMax - 8) {
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    char* buf = static_cast<char*>(std::malloc(size + 4));
    if (!buf) {
        ::close(fd);
        return false;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t r = ::read(fd, buf + got, std::min<size_t>(512, size - got));
        if (r < 0) {
            explicit_bzero(buf, got);
            std::free(buf);
            ::close(fd);
            return false;
        }
        // The file may have shrunk since fstat; what was read up to its end becomes the content.
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    buf[got] = '\0';
    FreeText();
    m_pbText = buf;
    m_nTextSize = static_cast<int>(got);
    // The name parameter carries the file's own name, never its folders.
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    SetName(base);
    return true;
}

bool CMimeBody::WriteToFile(const char* path) const {
    if (!path) return false;
    // With no content this succeeds without creating the file or emptying an existing one.
    if (!m_pbText || m_nTextSize <= 0) return true;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    int done = 0;
    while (done < m_nTextSize) {
        ssize_t r = ::write(fd, m_pbText + done, static_cast<size_t>(std::min(512, m_nTextSize - done)));
        if (r <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<int>(r);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    return ::close(fd) == 0;
}

void CMimeBody::Clear() {
    DeleteAll();
    FreeText();
    CMimeHeader::Clear();
}

long long CMimeBody::LengthBody() const {
    long long n = CMimeHeader::GetLength();
    if (m_pbText && m_nTextSize > 0) {
        auto coder = transferCoder(*this);
        coder->SetInput(m_pbText, m_nTextSize, true);
        n += coder->GetEncodeLength();
    }
    if (!m_listBodies.empty()) {
        long long b = static_cast<long long>(GetBoundary().size());
        // One delimiter line is a line break, "--", the boundary and a line break; the closing one
        // has two more dashes. A 10-character boundary with two-byte line breaks gives 16 per part
        // and 18 for the end, so 50 for two parts. The sum is 64-bit because each child may report
        // up to kIntMax.
        long long delim = b + 2 + 2LL * LineBreakLen();
        for (const CMimeBody* child : m_listBodies) n += delim + child->GetLength();
        n += delim + 2;
    }
    return n;
}

int CMimeBody::GetLength() const {
    try {
        long long n = LengthBody();
        return n > kIntMax ? kIntMax : static_cast<int>(n);
    } catch (...) {
        // A failure looks like an oversized result, so callers must treat kIntMax as "no usable
        // length", as SetMessage does.
        return kIntMax;
    }
}

int CMimeBody::StoreBody(char* pbData, int nMaxSize) const {
    int w = CMimeHeader::Store(pbData, nMaxSize);
    if (w < 1) return w;
    if (m_pbText && m_nTextSize > 0) {
        auto coder = transferCoder(*this);
        coder->SetInput(m_pbText, m_nTextSize, true);
        int r = coder->Encode(pbData + w, nMaxSize - w);
        if (r < 0) return r;
        // Cut-off content fails the store instead of being written short.
        if (coder->IsTruncated()) return MIME_ERR_NO_ROOM;
        w += r;
    }
    if (m_listBodies.empty()) return w;
    const std::string boundary = GetBoundary();
    if (boundary.empty()) return MIME_ERR_NO_BOUNDARY;
    const char* lb = LineBreak();
    const int lbLen = LineBreakLen();
    const std::string delim = std::string(lb) + "--" + boundary + lb;
    bool first = true;
    for (const CMimeBody* child : m_listBodies) {
        if (first) {
            // The delimiter brings its own leading line break, so the one that ends the header or
            // the content before the first part is taken back. Otherwise an extra empty line would
            // appear at each load and store.
            if (w >= lbLen && std::memcmp(pbData + w - lbLen, lb, static_cast<size_t>(lbLen)) == 0) w -= lbLen;
            first = false;
        }
        // Every part is written or the store fails: none is left out.
        if (static_cast<long long>(nMaxSize) - w < static_cast<long long>(delim.size())) return MIME_ERR_NO_ROOM;
        std::memcpy(pbData + w, delim.data(), delim.size());
        w += static_cast<int>(delim.size());
        int r = child->Store(pbData + w, nMaxSize - w);
        if (r < 0) return r;
        // A child's Store returns 0 when it is given no room at all, which here means the buffer
        // is full.
        if (r == 0) return MIME_ERR_NO_ROOM;
        w += r;
    }
    const std::string closing = std::string(lb) + "--" + boundary + "--" + lb;
    if (static_cast<long long>(nMaxSize) - w < static_cast<long long>(closing.size())) return MIME_ERR_NO_ROOM;
    std::memcpy(pbData + w, closing.data(), closing.size());
    return w + static_cast<int>(closing.size());
}

int CMimeBody::Store(char* pbData, int nMaxSize) const {
    if (!pbData || nMaxSize <= 0) return 0;
    try {
        return StoreBody(pbData, nMaxSize);
    } catch (...) {
        return MIME_ERR_MEMORY;
    }
}

int CMimeBody::Load(const char* pbData, int nDataSize) {
    if (!pbData || nDataSize <= 0) return 0;
    // The outermost body has level 0 and each CreatePart adds one, so levels up to 32 are parsed
    // and 33 is refused. This bounds the recursion through LoadBody.
    if (m_nNestLevel > kMaxNesting) return MIME_ERR_TOO_DEEP;
    try {
        return LoadBody(pbData, nDataSize);
    } catch (...) {
        return MIME_ERR_MEMORY;
    }
}

int CMimeBody::LoadBody(const char* pbData, int nDataSize) {
    const char* end = pbData + nDataSize;
    // Detected only while unset: one CR LF anywhere selects it, otherwise a lone LF does. Parts
    // get the parent's value from CreatePart, so that delimiters are searched with the same line
    // break at all levels.
    if (m_nLineBreak == 0) {
        if (FindString(pbData, "\r\n", end)) m_nLineBreak = 1;
        else if (std::memchr(pbData, '\n', static_cast<size_t>(nDataSize))) m_nLineBreak = 2;
    }
    const char* lb = LineBreak();
    const int lbLen = LineBreakLen();

    // Header.
    bool noHeader = false;
    int contentStart;
    if (pbData[0] == '-') {
        // Starts with its first boundary line: the header is generated.
        const char* lineEnd = FindString(pbData, lb, end);
        if (!lineEnd) return 0;
        size_t lineLen = static_cast<size_t>(lineEnd - pbData);
        std::string boundary = lineLen > 2 ? std::string(pbData + 2, lineLen - 2) : std::string();
        // The boundary goes into a quoted parameter: a quote in it would end
        // the parameter early and let the line set other parameters.
        if (boundary.find('"') != std::string::npos) return 0;
        std::string header = std::string("Content-Type: multipart/related; type=\"text/xml\"; boundary=\"") + boundary + "\"" + lb + lb;
        int r = CMimeHeader::Load(header.data(), static_cast<int>(header.size()));
        if (r < 1) return r;
        noHeader = true;
        contentStart = 0;
    } else {
        int r = CMimeHeader::Load(pbData, nDataSize);
        if (r < 1) return r;
        contentStart = r;
    }
    FreeText();

    // Content end: the first delimiter of a multipart, else the data's end.
    int contentEnd = nDataSize;
    std::string delimiter;
    const std::string boundary = GetMediaType() == MEDIA_MULTIPART ? GetBoundary() : std::string();
    if (!boundary.empty()) {
        // Without a header the first boundary line stands at the very start, with no line break
        // before it to match.
        delimiter = noHeader ? "--" + boundary : std::string(lb) + "--" + boundary;
        // The search starts two bytes early because the header's closing line break may also be
        // the one that leads the delimiter. With CR LF and contentStart 40 it is found at 38,
        // contentEnd becomes 40, and there is no content before the parts.
        int from = noHeader ? contentStart : std::max(0, contentStart - 2);
        const char* found = FindString(pbData + from, delimiter.c_str(), end);
        if (found) {
            int at = static_cast<int>(found - pbData);
            contentEnd = noHeader ? at : at + lbLen;
            contentEnd = std::max(contentEnd, contentStart);
        }
    }

    if (contentEnd > contentStart) {
        auto coder = transferCoder(*this);
        coder->SetInput(pbData + contentStart, contentEnd - contentStart, false);
        // Added in 64 bits, so that a decode length near the int limit is refused instead of
        // wrapping.
        long long room = static_cast<long long>(coder->GetDecodeLength()) + 4;
        if (room > kIntMax) return MIME_ERR_MEMORY;
        char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(room)));
        if (!buf) return MIME_ERR_MEMORY;
        int r = coder->Decode(buf, static_cast<int>(room));
        if (r < 0) {
            std::free(buf);
            return r;
        }
        buf[r] = '\0';
        m_pbText = buf;
        m_nTextSize = r;
    }
    if (contentEnd >= nDataSize) return contentEnd;

    // Parts.
    int pos = noHeader ? contentEnd : contentEnd - lbLen;
    const char* next = FindString(pbData + pos, delimiter.c_str(), end);
    while (next) {
        // Starting two bytes on passes a leading CR LF; from next itself the search would stop at
        // that one instead of at the end of the boundary line.
        const char* lineEnd = FindString(next + 2, lb, end);
        if (!lineEnd) break;
        const char* afterBoundary = next + delimiter.size();
        // "--" right after the boundary closes the multipart. The result counts the bytes up to
        // the end of that line; text after it is not consumed.
        if (end - afterBoundary >= 2 && afterBoundary[0] == '-' && afterBoundary[1] == '-')
            return static_cast<int>(lineEnd + lbLen - pbData);
        const char* partStart = lineEnd + lbLen;
        const char* following = FindString(partStart, delimiter.c_str(), end);
        // A last part without a closing boundary reaches to the end of the data.
        const char* partEnd = following ? following : end;
        int partLen = static_cast<int>(partEnd - partStart);
        // The header is parsed twice: here for the main type, which CreatePart needs to make the
        // object, and again in the part's own Load.
        CMimeHeader scratch;
        scratch.m_nLineBreak = m_nLineBreak;
        scratch.CMimeHeader::Load(partStart, partLen);
        std::string mainType = scratch.GetMainType();
        CMimeBody* part = CreatePart(mainType.c_str(), nullptr);
        if (!part) return MIME_ERR_MEMORY;
        int r = part->Load(partStart, partLen);
        // Only a negative result drops the part and ends the load, with earlier parts kept. A part
        // for which Load returns 0, such as an empty one, stays in the list.
        if (r < 0) {
            ErasePart(part);
            return r;
        }
        next = following;
    }
    return nDataSize;
}
