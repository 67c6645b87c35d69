// Byte and text helpers of the process library, shared by the context's
// files (CKestrovanProcessInterface), the facade and the key object:
// emptiness and equality of buffers, bounded copies into the fixed fields of
// the dialog and session records.
#pragma once
#include <algorithm>
#include <cstring>

#include "Binary.h"

namespace kvp {

inline bool EmptyBin(const CBinary& b) { return !b.m_pData || b.m_nLength <= 0; }

inline size_t BinBytes(const CBinary& b) { return EmptyBin(b) ? 0 : static_cast<size_t>(b.m_nLength); }

// The text, or nothing for a null or empty one, into the field.
inline void Store(CBinary& field, const char* text) {
    field.zeroEmpty();
    if (text && *text) field.set(const_cast<char*>(text), static_cast<int>(strlen(text)));
}

inline bool Same(const CBinary& a, const CBinary& b) {
    const int la = a.m_pData ? a.m_nLength : 0;
    const int lb = b.m_pData ? b.m_nLength : 0;
    return la == lb && (la == 0 || memcmp(a.m_pData, b.m_pData, static_cast<size_t>(la)) == 0);
}

inline bool SameText(const CBinary& a, const char* text) {
    const int la = a.m_pData ? a.m_nLength : 0;
    const size_t lt = text ? strlen(text) : 0;
    return static_cast<size_t>(la) == lt && (la == 0 || memcmp(a.m_pData, text, lt) == 0);
}

// Copies at most width - 1 bytes of the text and terminates it.
inline void CopyText(char* dst, size_t width, const char* src, size_t srcWidth) {
    memset(dst, 0, width);
    if (!src) return;
    memcpy(dst, src, strnlen(src, std::min(srcWidth, width - 1)));
}

// The same for the bytes of a buffer.
inline void CopyBin(char* dst, size_t width, const CBinary& src) {
    memset(dst, 0, width);
    if (EmptyBin(src)) return;
    memcpy(dst, src.m_pData, std::min(static_cast<size_t>(src.m_nLength), width - 1));
}

// The largest certificate or key the dialog's record carries.
const int kMaxMemoryBytes = 4096;

}  // namespace kvp
