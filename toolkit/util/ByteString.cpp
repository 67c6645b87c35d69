/*
 * Implements an owned byte buffer with a length, a capacity and an error code, plus search and hex
 * conversion on top. Memory comes from allocRaw or allocZeroed and goes back through freeBuffer,
 * which works out the allocator again from the capacity, so m_lBuffSize must stay exactly what the
 * buffer was allocated with. Assignment ends in setBuffer and appending in appendBytes; both put a
 * zero after the content they store and end the public state, so that the buffer is wiped on
 * release. Failures show in return codes or in m_nErrorCode.
 */
#include "ByteString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <string.h>

#include "ULargeBlock.h"

namespace B514Q {

static char s_emptyText[1] = {0};
char* g_pszEmptyData = s_emptyText;

void secureZero(void* p, unsigned long n) {
    if (!p || n == 0) return;
    explicit_bzero(p, n);
}

namespace {

// Largest length a ByteString buffer may reach (capacity + 1 must not overflow
// and array new must be able to express it).
const long kMaxLength = 0x7ffffffffffffffeL / 2;

// A buffer of n + 1 bytes whose content the caller writes at once. Buffers
// the C allocator would map afresh every time (a whole message, its content
// or ciphertext of tens of megabytes) are large blocks on huge pages: one
// page fault per 2 MiB where 4 KiB pages would cost one per 4 KiB on their
// first write, which on a virtual machine outweighs the writing itself, and
// none at all for a block taken again from the cache of released ones.
// Smaller ones the C allocator takes from its heap again, on pages faulted
// in already.
bool isLargeBlock(size_t size) { return size >= kFreshMappingMinimum; }

unsigned char* allocRaw(long n) {
    // A capacity of 0 still allocates the byte for the terminator, so null means failure only.
    if (n < 0 || n > kMaxLength) return nullptr;
    const size_t size = static_cast<size_t>(n) + 1;
    return static_cast<unsigned char*>(isLargeBlock(size) ? qx::takeLargeBlock(size, false) : std::malloc(size));
}

// As allocRaw, zeroed.
unsigned char* allocZeroed(long n) {
    if (n < 0 || n > kMaxLength) return nullptr;
    const size_t size = static_cast<size_t>(n) + 1;
    return static_cast<unsigned char*>(isLargeBlock(size) ? qx::takeLargeBlock(size, true) : std::calloc(size, 1));
}

// Releases a buffer of allocRaw or allocZeroed of capacity n, wiped unless
// it holds public content only.
void freeBuffer(unsigned char* p, long n, bool isPublic) {
    // The size is computed just as at allocation, so the block returns to the allocator it came
    // from. The wipe covers the whole capacity, because bytes past the current length may remain
    // from longer content.
    const size_t size = static_cast<size_t>(n) + 1;
    if (isLargeBlock(size)) {
        qx::giveLargeBlock(p, size, !isPublic);
        return;
    }
    if (!isPublic) secureZero(p, static_cast<unsigned long>(size));
    std::free(p);
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Any other character counts as 0, so "zz" decodes to a zero byte instead of failing.
    return 0;
}

}  // namespace

ByteString::ByteString() : m_lLength(0), m_lBuffSize(0), m_pBuffer(nullptr), m_nErrorCode(0), m_bPublic(false) {}

// The copy gets a capacity equal to the source's length. Neither the source's error code nor its
// public mark is carried over, so the copy is wiped on release.
ByteString::ByteString(const ByteString& other) : ByteString() {
    m_nErrorCode = setBuffer(other.m_pBuffer, other.m_pBuffer ? other.m_lLength : 0);
}

ByteString::ByteString(unsigned char* p, long n) : ByteString() { m_nErrorCode = setBuffer(p, n); }

ByteString::ByteString(const unsigned char* p, long n) : ByteString() { m_nErrorCode = setBuffer(p, n); }

ByteString::ByteString(char* text) : ByteString() {
    if (text) m_nErrorCode = setBuffer(text, static_cast<long>(std::strlen(text)));
}

ByteString::ByteString(const char* text) : ByteString() {
    if (text) m_nErrorCode = setBuffer(text, static_cast<long>(std::strlen(text)));
}

ByteString::~ByteString() { releaseBuffer(); }

void ByteString::releaseBuffer() {
    // The mark must be read before it is cleared below, as it decides whether the buffer is wiped.
    if (m_pBuffer) freeBuffer(m_pBuffer, m_lBuffSize, m_bPublic);
    m_bPublic = false;
    m_pBuffer = nullptr;
    m_lBuffSize = 0;
    m_lLength = 0;
}

void ByteString::swap(ByteString& other) {
    long l = m_lLength, c = m_lBuffSize;
    unsigned char* b = m_pBuffer;
    int e = m_nErrorCode;
    bool pub = m_bPublic;
    m_lLength = other.m_lLength;
    m_lBuffSize = other.m_lBuffSize;
    m_pBuffer = other.m_pBuffer;
    m_nErrorCode = other.m_nErrorCode;
    other.m_lLength = l;
    other.m_lBuffSize = c;
    other.m_pBuffer = b;
    other.m_nErrorCode = e;
    // The mark travels with its buffer; left behind, it could let private content be released
    // unwiped.
    m_bPublic = other.m_bPublic;
    other.m_bPublic = pub;
}

int ByteString::getAt(long i, unsigned char* out) const {
    if (i < 0 || i >= m_lLength || !out) return 1;
    *out = m_pBuffer[i];
    return 0;
}

int ByteString::setAt(long i, unsigned char c) {
    if (i < 0 || i >= m_lLength) return 1;
    m_bPublic = false;
    m_pBuffer[i] = c;
    return 0;
}

int ByteString::setBuffSize(long n) {
    if (n < 0) n = 0;
    // A buffer that is large enough is kept and only emptied, so the capacity may stay above n.
    // For n of 0 no buffer is needed at all.
    if (m_lBuffSize >= n && (m_pBuffer || n == 0)) {
        empty();
        return 0;
    }
    releaseBuffer();
    unsigned char* p = allocZeroed(n);
    if (!p) return 2;
    m_pBuffer = p;
    m_lBuffSize = n;
    m_lLength = 0;
    return 0;
}

int ByteString::setPublicBuffSize(long n) {
    const int rc = setRawBuffSize(n);
    // Set last, because setRawBuffSize releases the old buffer and that clears the mark.
    if (rc == 0) m_bPublic = true;
    return rc;
}

int ByteString::setRawBuffSize(long n) {
    if (n < 0) n = 0;
    // A buffer held before may have held anything: released (wiped unless
    // public), never reused.
    releaseBuffer();
    m_nErrorCode = 0;
    unsigned char* p = allocRaw(n);
    if (!p) return 2;
    // The rest of the buffer is uninitialised; this zero makes it read as empty text until the
    // caller fills it.
    p[0] = 0;
    m_pBuffer = p;
    m_lBuffSize = n;
    m_lLength = 0;
    return 0;
}

int ByteString::setLength(long n) {
    // A length equal to the capacity is allowed, since the terminator then lands in the extra
    // byte. Growing the length exposes whatever the buffer holds there.
    if (n < 0 || n > m_lBuffSize) return 1;
    m_lLength = n;
    if (m_pBuffer) m_pBuffer[n] = 0;
    return 0;
}

int ByteString::setSubBuff(int pos, const unsigned char* p, long n) {
    if (!p || n < 1) return 0;
    if (!m_pBuffer) {
        m_lLength = 0;
        m_lBuffSize = 0;
        return 2;
    }
    // Once n is known to fit, comparing pos with the room left avoids adding the two. With a
    // capacity of 10 and n of 4, pos 6 passes and 7 is refused.
    if (pos < 0 || n > m_lBuffSize || static_cast<long>(pos) > m_lBuffSize - n) return 1;
    m_bPublic = false;
    std::memmove(m_pBuffer + pos, p, static_cast<size_t>(n));
    // A write inside the content leaves the length alone. One that starts past the end extends it,
    // and the gap keeps the bytes it had.
    if (pos + n > m_lLength) m_lLength = pos + n;
    m_pBuffer[m_lLength] = 0;
    return 0;
}

int ByteString::setBuffer(const unsigned char* p, long n) {
    // A source inside our own buffer would be wiped by empty(): take it aside first.
    if (p && n > 0 && m_pBuffer && p >= m_pBuffer && p <= m_pBuffer + m_lBuffSize) {
        ByteString tmp(p, n);
        if (tmp.m_nErrorCode != 0) {
            empty();
            releaseBuffer();
            return 2;
        }
        // The buffer of tmp lies outside ours, so this nested call does not take this branch
        // again.
        return setBuffer(tmp.m_pBuffer, tmp.m_lLength);
    }
    empty();
    if (!p || n <= 0) return 0;
    // A buffer with enough room is used again, so the capacity does not shrink here. If the
    // allocation fails, the string is left empty and without a buffer.
    if (n > m_lBuffSize || !m_pBuffer) {
        releaseBuffer();
        unsigned char* nb = allocRaw(n);
        if (!nb) return 2;
        m_pBuffer = nb;
        m_lBuffSize = n;
    }
    std::memcpy(m_pBuffer, p, static_cast<size_t>(n));
    m_lLength = n;
    m_pBuffer[n] = 0;
    return 0;
}

ByteString& ByteString::operator=(const ByteString& other) {
    m_nErrorCode = 0;
    // Without this test, empty() would wipe the source before it is copied.
    if (this == &other) return *this;
    empty();
    if (!other.m_pBuffer || other.m_lLength < 1) return *this;
    if (setBuffer(other.m_pBuffer, other.m_lLength) != 0) m_nErrorCode = 2;
    return *this;
}

ByteString& ByteString::assignText(const char* text) {
    if (!text || !*text) {
        empty();
        return *this;
    }
    // The text may point into our own buffer, which the assignment empties first, hence the copy.
    ByteString tmp(text);
    return *this = tmp;
}

ByteString& ByteString::operator=(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    int rc = setBuffer(&b, 1);
    // Stored after the call, because empty() inside setBuffer resets the code.
    m_nErrorCode = rc;
    return *this;
}

void ByteString::empty() {
    // Only the content is wiped here and the capacity stays for reuse; freeBuffer wipes the full
    // buffer later.
    if (m_pBuffer && m_lLength > 0 && !m_bPublic) secureZero(m_pBuffer, static_cast<unsigned long>(m_lLength));
    m_bPublic = false;
    m_lLength = 0;
    m_nErrorCode = 0;
}

// Unlike empty(), this keeps the length: "abc" becomes three zero bytes and getLength still gives
// 3.
void ByteString::erase() {
    if (m_pBuffer && m_lLength > 0) secureZero(m_pBuffer, static_cast<unsigned long>(m_lLength));
}

int ByteString::format2K(const char* format, ...) {
    // The formatted text is limited to 4,095 characters; the scratch lives on
    // the stack and what was written into it is wiped afterwards.
    const size_t kScratch = 4096;
    char scratch[kScratch];
    if (!format) {
        int rc = setBuffer(static_cast<const char*>(nullptr), 0);
        m_nErrorCode = rc;
        return rc;
    }
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(scratch, kScratch, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text would have, so 4095 fits and 4096 means it was
    // cut. The string then keeps its old content.
    if (n < 0 || static_cast<size_t>(n) >= kScratch) {
        secureZero(scratch, kScratch);
        return 4;
    }
    // Arguments may point into this string, so its buffer is replaced only now that the text is
    // complete.
    int rc = setBuffer(scratch, n);
    m_nErrorCode = rc;
    secureZero(scratch, static_cast<unsigned long>(n) + 1);
    return rc;
}

ByteString& ByteString::appendBytes(const unsigned char* p, long n) {
    if (!p || n < 1) return *this;
    // Written as a subtraction so that the sum of the lengths cannot overflow.
    if (n > kMaxLength - m_lLength) {
        m_nErrorCode = 2;
        return *this;
    }
    long newLen = m_lLength + n;
    if (m_pBuffer && newLen <= m_lBuffSize) {
        m_bPublic = false;
        // The source may be part of this same buffer, as when a string is appended to itself.
        std::memmove(m_pBuffer + m_lLength, p, static_cast<size_t>(n));
        m_lLength = newLen;
        m_pBuffer[newLen] = 0;
        return *this;
    }
    // A string appended to again and again grows by half its size at a time,
    // so that building one piece by piece stays linear.
    long cap = newLen;
    // With a length of 100, appending 1 byte allocates 150, while appending 80 allocates exactly
    // 180. The middle test keeps the enlarged capacity within kMaxLength.
    if (m_lLength > 0 && m_lLength / 2 < kMaxLength - newLen && cap < m_lLength + m_lLength / 2)
        cap = m_lLength + m_lLength / 2;
    unsigned char* nb = allocRaw(cap);
    // The old buffer is still in place, so a failed append loses no content.
    if (!nb) {
        m_nErrorCode = 2;
        return *this;
    }
    if (m_lLength > 0) std::memcpy(nb, m_pBuffer, static_cast<size_t>(m_lLength));
    std::memcpy(nb + m_lLength, p, static_cast<size_t>(n));  // p may be our old buffer: still alive here
    // releaseBuffer sets the length to 0, so it is saved first.
    long oldLen = m_lLength;
    releaseBuffer();
    m_pBuffer = nb;
    m_lBuffSize = cap;
    m_lLength = oldLen + n;
    m_pBuffer[m_lLength] = 0;
    return *this;
}

ByteString& ByteString::operator+=(const ByteString& other) {
    // The text and single character forms leave an earlier error code standing; this one clears
    // it.
    m_nErrorCode = 0;
    if (!other.m_pBuffer || other.m_lLength < 1) return *this;
    return appendBytes(other.m_pBuffer, other.m_lLength);
}

ByteString& ByteString::appendText(const char* text) {
    if (!text || !*text) return *this;
    return appendBytes(reinterpret_cast<const unsigned char*>(text), static_cast<long>(std::strlen(text)));
}

ByteString& ByteString::operator+=(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return appendBytes(&b, 1);
}

bool operator==(const ByteString& a, const ByteString& b) {
    if (&a == &b) return true;
    if (a.getLength() != b.getLength()) return false;
    // Two empty strings are equal whether or not they have a buffer, and memcmp is never handed a
    // null one.
    if (a.getLength() == 0) return true;
    return std::memcmp(a.getBuffer(), b.getBuffer(), static_cast<size_t>(a.getLength())) == 0;
}

bool ByteString::equalsText(const char* text) const {
    if (!text) return m_pBuffer == nullptr;
    size_t n = std::strlen(text);
    // The text ends at its first zero byte, so a string that contains a zero byte matches no text.
    if (static_cast<long>(n) != m_lLength) return false;
    return n == 0 || std::memcmp(m_pBuffer, text, n) == 0;
}

long ByteString::find(const unsigned char* p, long n) const {
    if (!p || n < 1 || n > m_lLength) return -1;
    // The last start tried is m_lLength - n, which keeps the comparison within the content. The
    // lowest match wins.
    for (long i = 0; i + n <= m_lLength; ++i) {
        if (m_pBuffer[i] == p[0] && std::memcmp(m_pBuffer + i, p, static_cast<size_t>(n)) == 0) return i;
    }
    return -1;
}

long ByteString::find(const char* text) const {
    if (!text || !*text) return -1;
    return find(reinterpret_cast<const unsigned char*>(text), static_cast<long>(std::strlen(text)));
}

ByteString ByteString::getSub(long pos, long len) {
    ByteString r;
    // A range past the end is refused, not shortened: with a length of 10 and pos 7, len 3 works
    // and len 4 sets code 1. A len of 0 or less gives an empty result without an error.
    if (pos < 0 || pos >= m_lLength || len > m_lLength - pos) {
        m_nErrorCode = 1;
        return r;
    }
    if (len > 0) r.setBuffer(m_pBuffer + pos, len);
    return r;
}

ByteString ByteString::bin2str() {
    static const char digits[] = "0123456789abcdef";
    m_nErrorCode = 0;
    ByteString r;
    if (m_lLength <= 0) return r;
    // The length is checked before it is doubled, so the product cannot overflow.
    if (m_lLength > kMaxLength / 2 || r.setBuffSize(m_lLength * 2) != 0) {
        m_nErrorCode = 2;
        return ByteString();
    }
    unsigned char* o = r.m_pBuffer;
    for (long i = 0; i < m_lLength; ++i) {
        o[2 * i] = static_cast<unsigned char>(digits[m_pBuffer[i] >> 4]);
        o[2 * i + 1] = static_cast<unsigned char>(digits[m_pBuffer[i] & 15]);
    }
    r.setLength(m_lLength * 2);
    return r;
}

// Both group and line count hex digits, not bytes, and 0 or less turns that separator off. Where
// both fall due, the space comes before the newline.
ByteString ByteString::bin2str(int group, int line) {
    static const char digits[] = "0123456789ABCDEF";
    m_nErrorCode = 0;
    ByteString r;
    if (m_lLength <= 0) return r;
    if (m_lLength > kMaxLength / 4) {
        m_nErrorCode = 2;
        return r;
    }
    long nd = m_lLength * 2;
    long extra = 0;
    if (group > 0) extra += (nd - 1) / group;
    if (line > 0) extra += (nd - 1) / line;
    if (r.setBuffSize(nd + extra) != 0) {
        m_nErrorCode = 2;
        return ByteString();
    }
    unsigned char* o = r.m_pBuffer;
    long k = 0;
    for (long i = 0; i < nd; ++i) {
        if (i > 0 && group > 0 && i % group == 0) o[k++] = ' ';
        if (i > 0 && line > 0 && i % line == 0) o[k++] = '\n';
        unsigned char b = m_pBuffer[i / 2];
        // An even index takes the high half of the byte, an odd one the low half.
        o[k++] = static_cast<unsigned char>(digits[(i & 1) ? (b & 15) : (b >> 4)]);
    }
    r.setLength(k);
    return r;
}

ByteString ByteString::str2bin() {
    ByteString r;
    // An odd last digit is dropped, so "abc" gives the single byte 0xab. Fewer than two digits are
    // refused with code 3.
    long n = m_lLength / 2;
    if (n < 1) {
        m_nErrorCode = 3;
        return r;
    }
    if (r.setBuffSize(n) != 0) {
        m_nErrorCode = 2;
        return ByteString();
    }
    for (long k = 0; k < n; ++k)
        r.m_pBuffer[k] = static_cast<unsigned char>(hexValue(m_pBuffer[2 * k]) * 16 + hexValue(m_pBuffer[2 * k + 1]));
    r.setLength(n);
    return r;
}

int ByteString::self_str2bin() {
    long n = m_lLength / 2;
    if (n < 1) return 3;
    int savedError = m_nErrorCode;
    // Decoded into a separate string first, because setBuffer wipes the hex text before it copies.
    ByteString tmp = str2bin();
    // A failed decode comes back empty, and n is at least 1, so the length reveals it. The
    // object's earlier error code is then restored and the failure shows only in the return value.
    if (tmp.getLength() != n) {
        m_nErrorCode = savedError;
        return 2;
    }
    int rc = setBuffer(tmp.m_pBuffer, tmp.m_lLength);
    m_nErrorCode = rc;
    return rc;
}

ByteString operator+(ByteString& a, ByteString& b) {
    ByteString r(a);
    r += b;
    return r;
}

// The operands are non-const references, which cannot bind to a temporary made from text, so text
// needs forms of its own.
ByteString operator+(ByteString& a, char* text) {
    ByteString r(a);
    r += text;
    return r;
}

ByteString operator+(ByteString& a, const char* text) {
    ByteString r(a);
    r += text;
    return r;
}

}  // namespace B514Q
