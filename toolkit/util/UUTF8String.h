// Conversion between UTF-8 and UCS-2 little-endian, and through UUnicode
// between UTF-8 and code page 949.
#pragma once
#include "ByteString.h"

class UUTF8String {
public:
    UUTF8String() {}
    virtual ~UUTF8String() {}

    // UTF-8 to UCS-2LE. ASCII and the Hangul syllables (U+AC00..U+D7A3) are
    // kept; every other byte of the input (any other character, a stray
    // continuation byte, a truncated or overlong sequence) gives one '?'.
    // Always 0 (1 only for a null out). out is emptied first.
    static int UTF8ToUnicode(B514Q::ByteString& in, B514Q::ByteString* out);
    // UCS-2LE to UTF-8 (RFC 3629): a high surrogate followed by a low one
    // gives the four-byte form of their character, a lone surrogate gives '?'.
    // 0, or 1 for an odd input length or a null out (out empty).
    static int UnicodeToUTF8(B514Q::ByteString& in, B514Q::ByteString* out);
    // UTF8ToUnicode then UUnicode::Unicode2KSC: 0, 1 when the first step
    // fails, 2 when the second fails. May convert a string in place.
    static int UTF8ToKSC(B514Q::ByteString& in, B514Q::ByteString* out);
    // UUnicode::KSC2Unicode then UnicodeToUTF8: 0, 1 when the first step
    // fails (bytes that are no code page 949 text), 2 when the second fails.
    // May convert a string in place.
    static int KSCToUTF8(B514Q::ByteString& in, B514Q::ByteString* out);
};
