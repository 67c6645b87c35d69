#include "Binary.h"

#include <climits>
#include <cstring>
#include <new>

#include "SecureWipe.h"

namespace {

char s_emptyText[1] = {0};

// The text and hex caches carry their allocation size in front of the bytes
// handed out, so that a cache can be wiped in full when it is released even
// after the content it was built from has changed.
char* allocCache(size_t n) {
    char* block = new char[sizeof(size_t) + n]();
    std::memcpy(block, &n, sizeof n);
    return block + sizeof(size_t);
}

void releaseCache(char*& p) {
    if (!p) return;
    char* block = p - sizeof(size_t);
    size_t n;
    std::memcpy(&n, block, sizeof n);
    secureWipe(block, sizeof(size_t) + n);
    delete[] block;
    p = nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned char foldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

CBinary::CBinary() : m_pData(nullptr), m_nLength(0), m_pString(nullptr), m_pHexString(nullptr) {}

CBinary::CBinary(char* src, int len) : CBinary() {
    if (len > 0 && src) storeContent(src, len, nullptr, 0);
}

CBinary::CBinary(CBinary const& other) : CBinary() {
    if (other.m_pData) storeContent(other.m_pData, other.m_nLength > 0 ? other.m_nLength : 0, nullptr, 0);
}

CBinary::~CBinary() {
    releaseData();
    releaseCaches();
}

// Builds the new block (a followed by b, then a 0 byte) before the old one is
// wiped and released, so either part may point into this buffer itself.
void CBinary::storeContent(const char* a, long long alen, const char* b, long long blen) {
    long long total = alen + blen;
    if (alen < 0 || blen < 0 || total > INT_MAX) throw std::bad_alloc();
    char* block = new char[static_cast<size_t>(total) + 1]();
    if (alen) std::memcpy(block, a, static_cast<size_t>(alen));
    if (blen) std::memcpy(block + alen, b, static_cast<size_t>(blen));
    releaseData();
    m_pData = block;
    m_nLength = static_cast<int>(total);
}

void CBinary::releaseData() {
    if (m_pData) {
        secureWipe(m_pData, static_cast<size_t>(m_nLength > 0 ? m_nLength : 0) + 1);
        delete[] m_pData;
    }
    m_pData = nullptr;
    m_nLength = 0;
}

void CBinary::releaseCaches() {
    releaseCache(m_pString);
    releaseCache(m_pHexString);
}

void CBinary::empty() {
    releaseData();
    releaseCaches();
}

bool CBinary::isEmpty() { return m_pData == nullptr || m_nLength == 0; }

void CBinary::set(char* src, int len) {
    if (len > 0 && src) {
        // copy first: src may lie inside this buffer or one of its caches
        CBinary copy(src, len);
        empty();
        m_pData = copy.m_pData;
        m_nLength = copy.m_nLength;
        copy.m_pData = nullptr;
        copy.m_nLength = 0;
    } else {
        empty();
    }
}

void CBinary::zeroEmpty() {
    if (m_pData && m_nLength > 0) secureWipe(m_pData, static_cast<size_t>(m_nLength));
    empty();
}

CBinary CBinary::getSub(int pos, int len) {
    if (len <= 0 || pos < 0 || !m_pData || pos >= m_nLength ||
        static_cast<long long>(pos) + len > m_nLength)
        return CBinary();
    return CBinary(m_pData + pos, len);
}

char* CBinary::toString() {
    if (m_nLength <= 0 || !m_pData) return s_emptyText;
    releaseCache(m_pString);
    m_pString = allocCache(static_cast<size_t>(m_nLength) + 1);
    std::memcpy(m_pString, m_pData, static_cast<size_t>(m_nLength));
    m_pString[m_nLength] = 0;
    return m_pString;
}

char* CBinary::toString(int) { return toString(); }

char* CBinary::toHexString() {
    static const char digits[] = "0123456789abcdef";
    if (m_nLength <= 0 || !m_pData) return s_emptyText;
    releaseCache(m_pHexString);
    size_t n = static_cast<size_t>(m_nLength);
    m_pHexString = allocCache(2 * n + 1);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(m_pData[i]);
        m_pHexString[2 * i] = digits[c >> 4];
        m_pHexString[2 * i + 1] = digits[c & 0x0F];
    }
    return m_pHexString;
}

int CBinary::fromHexString(char* text) {
    empty();
    if (!text) return -1;
    size_t n = std::strlen(text) / 2;
    if (n > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    m_pData = new char[n + 1]();
    m_nLength = static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) {
        int hi = hexValue(text[2 * i]);
        if (hi < 0) return -1;
        m_pData[i] = static_cast<char>(hi << 4);
        int lo = hexValue(text[2 * i + 1]);
        if (lo < 0) return -1;
        m_pData[i] = static_cast<char>((hi << 4) | lo);
    }
    return 0;
}

long CBinary::find(unsigned char* needle, long len) {
    if (len <= 0 || !needle || !m_pData || len > m_nLength) return -1;
    const void* hit = memmem(m_pData, static_cast<size_t>(m_nLength), needle, static_cast<size_t>(len));
    return hit ? static_cast<const char*>(hit) - m_pData : -1;
}

long CBinary::find(char* text) {
    if (!text) return -1;
    return find(reinterpret_cast<unsigned char*>(text), static_cast<long>(std::strlen(text)));
}

int CBinary::compare(unsigned char* text, int) {
    if (!text || !m_pData) return -1;
    const unsigned char* own = reinterpret_cast<const unsigned char*>(m_pData);
    size_t n = std::strlen(m_pData);
    if (n != std::strlen(reinterpret_cast<const char*>(text))) return -1;
    for (size_t i = 0; i < n; ++i) {
        int d = foldAscii(own[i]) - foldAscii(text[i]);
        if (d) return d;
    }
    return 0;
}

int CBinary::compare(char* text) {
    if (!text || !m_pData) return -1;
    return compare(reinterpret_cast<unsigned char*>(text), static_cast<int>(std::strlen(text)));
}

CBinary& CBinary::operator=(CBinary& other) {
    if (&other == this) return *this;
    if (!other.m_pData)
        releaseData();
    else
        storeContent(other.m_pData, other.m_nLength > 0 ? other.m_nLength : 0, nullptr, 0);
    return *this;
}

CBinary& CBinary::operator=(char* text) {
    if (!text)
        releaseData();
    else
        storeContent(text, static_cast<long long>(std::strlen(text)), nullptr, 0);
    return *this;
}

CBinary& operator+=(CBinary& a, CBinary& b) {
    if (b.m_nLength <= 0 || !b.m_pData) return a;
    a.storeContent(a.m_pData, a.m_pData && a.m_nLength > 0 ? a.m_nLength : 0, b.m_pData, b.m_nLength);
    return a;
}

CBinary& operator+=(CBinary& a, char* text) {
    if (!text) return a;
    a.storeContent(a.m_pData, a.m_pData && a.m_nLength > 0 ? a.m_nLength : 0, text,
                   static_cast<long long>(std::strlen(text)));
    return a;
}

CBinary operator+(CBinary& a, CBinary& b) {
    CBinary out;
    long long alen = a.m_pData && a.m_nLength > 0 ? a.m_nLength : 0;
    long long blen = b.m_pData && b.m_nLength > 0 ? b.m_nLength : 0;
    if (alen + blen > 0) out.storeContent(a.m_pData, alen, b.m_pData, blen);
    return out;
}

bool operator==(CBinary& a, CBinary& b) {
    if (a.m_nLength != b.m_nLength) return false;
    if (!a.m_pData) return b.m_pData == nullptr;
    if (!b.m_pData) return false;
    return a.m_nLength <= 0 || std::memcmp(a.m_pData, b.m_pData, static_cast<size_t>(a.m_nLength)) == 0;
}

bool operator!=(CBinary& a, CBinary& b) { return !(a == b); }
