/*
 * Keeps a list of byte items in an RPlainText that is created on first need. The add overloads
 * turn their argument into a ByteString and meet in addBytes. get and toASN1Object both return a
 * reference to m_bsOutput, so the result of one call is overwritten by the next and must be used
 * or copied before then.
 */
#include "PPlainText.h"

#include <climits>
#include <cstdio>
#include <new>

#include "RPlainText.h"

namespace {

const char kNoMemory[] = "The memory allocation is failed.";

}  // namespace

PPlainText::PPlainText() : m_pText(nullptr) { m_pszClassName = "PPlainText"; }

PPlainText::~PPlainText() { delete m_pText; }

// The nothrow form turns a failed allocation into false, which callers report as code 1 instead of
// letting an exception out.
bool PPlainText::ensureText() {
    if (!m_pText) m_pText = new (std::nothrow) RPlainText();
    return m_pText != nullptr;
}

int PPlainText::addBytes(B514Q::ByteString& bytes) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    if (!ensureText()) return fail("m_pText", 1, kNoMemory);
    if (m_pText->add(bytes) != 0) return fail("m_pText", 2, m_pText->getErrorInfo());
    return 0;
}

// The cast selects the const overload; without it the call would choose this same function and
// never end. The casts in the other forwarding overloads matter for the same reason.
int PPlainText::add(char* text) { return add(static_cast<const char*>(text)); }

int PPlainText::add(const char* text) {
    B514Q::ByteString bytes(text);
    return addBytes(bytes);
}

int PPlainText::add(B514Q::ByteString& bytes) { return addBytes(bytes); }

int PPlainText::add(unsigned char* p, long n) { return add(static_cast<const unsigned char*>(p), n); }

int PPlainText::add(const unsigned char* p, long n) {
    B514Q::ByteString bytes(p, (p && n > 0) ? n : 0);
    return addBytes(bytes);
}

// Stores the raw byte, unlike add(int): the byte 7 is stored as 0x07, which getInt reads as 0,
// while add(7) stores the digit "7".
int PPlainText::add(unsigned char c) {
    B514Q::ByteString bytes(&c, 1);
    return addBytes(bytes);
}

int PPlainText::add(char c) { return add(static_cast<unsigned char>(c)); }

int PPlainText::add(int value) { return add(static_cast<long>(value)); }

int PPlainText::add(long value) {
    // A 64-bit long needs at most 20 characters with its sign, plus the terminator.
    char text[32];
    std::snprintf(text, sizeof(text), "%ld", value);
    B514Q::ByteString bytes(text);
    return addBytes(bytes);
}

int PPlainText::count() { return m_pText ? m_pText->count() : 0; }

B514Q::ByteString& PPlainText::get(int i) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "get");
    if (!m_pText) {
        failAndSetErrorCode("m_pText", 1, "The plainText is empty.");
        return m_bsOutput;
    }
    B514Q::ByteString& item = m_pText->get(i);
    m_bsOutput = item;
    if (m_pText->getErrorCode() > 0) failAndSetErrorCode("m_pText", 2, m_pText->getErrorInfo());
    return m_bsOutput;
}

// Records no error of its own, so a first byte of 0 looks the same as a missing item.
unsigned char PPlainText::getChar(int i) {
    if (!m_pText) return 0;
    B514Q::ByteString& item = m_pText->get(i);
    if (m_pText->getErrorCode() > 0 || item.getLength() < 1) return 0;
    return item.getBuffer()[0];
}

// Reading stops at the first character that doesn't fit: " -12x" gives -12, and "x12" gives 0.
int PPlainText::getInt(int i) {
    if (!m_pText) return 0;
    B514Q::ByteString& item = m_pText->get(i);
    if (m_pText->getErrorCode() > 0 || item.getLength() < 1) return 0;
    const unsigned char* p = item.getBuffer();
    const long n = item.getLength();
    long pos = 0;
    while (pos < n && (p[pos] == ' ' || (p[pos] >= '\t' && p[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < n && (p[pos] == '+' || p[pos] == '-')) negative = p[pos++] == '-';
    long long value = 0;
    while (pos < n && p[pos] >= '0' && p[pos] <= '9') {
        // Keeps the multiplication from overflowing. Once value is past the limit, further digits
        // are consumed but ignored.
        if (value <= (LLONG_MAX - 9) / 10) value = value * 10 + (p[pos] - '0');
        ++pos;
    }
    // value is never negative here, so negating it can't overflow. The cut that follows turns
    // "4294967297" into 1 and "2147483648" into -2147483648.
    if (negative) value = -value;
    // Cut to 32 bits: the low 32 bits, as a signed value.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

// The list object itself stays, so a later get asks it for the item instead of reporting code 1.
void PPlainText::clear() {
    if (m_pText) m_pText->clear();
}

// Creates the list when there is none, so it can be called before any add, whereas get fails in
// that case.
B514Q::ByteString& PPlainText::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    if (!ensureText()) {
        failAndSetErrorCode("m_pText", 1, kNoMemory);
        return m_bsOutput;
    }
    B514Q::ByteString& der = m_pText->toASN1Object();
    m_bsOutput = der;
    if (m_pText->getErrorCode() > 0) failAndSetErrorCode("m_pText", 2, m_pText->getErrorInfo());
    return m_bsOutput;
}

int PPlainText::fromASN1Object(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (!ensureText()) return fail("m_pText", 1, kNoMemory);
    if (m_pText->fromASN1Object(der) != 0) return fail("m_pText", 2, m_pText->getErrorInfo());
    return 0;
}
