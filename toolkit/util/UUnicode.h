// Conversion between Korean code page 949 (KS X 1001 with the Unified Hangul
// Code extension) and UCS-2. "Unicode" here means UCS-2 with the low byte of
// each 16-bit unit first; big-endian BMPString contents are brought into that
// order with changePosition first.
#pragma once
#include "ByteString.h"

class UUnicode {
public:
    UUnicode() {}
    virtual ~UUnicode() {}

    // Code page 949 to UCS-2LE. *outLength: room of out on entry, bytes
    // written on return. 0 ok; 1 no room at all; 2 a byte pair that is no
    // character of the code page (outside the table, or a gap in it) or a
    // lead byte without trail byte; 3 out is full.
    static int KSC2Unicode(const unsigned char* in, int inLength, unsigned char* out, int* outLength);
    // UCS-2LE to code page 949 (an odd last byte is a unit with high byte 0).
    // ASCII, the Hangul syllables, Hangul compatibility jamo and kana are
    // converted; any other unit becomes '?'. 0 ok; 1 no room at all; 2 out is
    // full before the input ends; 3 no room for a double-byte code.
    static int Unicode2KSC(const unsigned char* in, int inLength, unsigned char* out, int* outLength);

    // The same over byte strings. 0 with out := the result; 2 or 3 from the
    // conversion, or 3 when memory can't be obtained (1 for a null out); out
    // is left unchanged on failure. An empty in gives an empty out. out may be
    // the same string as in.
    static int KSC2Unicode(B514Q::ByteString& in, B514Q::ByteString* out);
    static int Unicode2KSC(B514Q::ByteString& in, B514Q::ByteString* out);

    // Swaps the two bytes of every 16-bit unit in place; 0, or 1 for an odd
    // or negative length or a null buffer (nothing swapped).
    static int changePosition(unsigned char* buffer, int length);

    // (lead * 256 + trail) - 0x8141 for 0x8141..0xC8FE -> UCS-2 unit; 0 where
    // the byte pair is no character.
    static const unsigned short ksc2uni[18366];
    // U+AC00..U+D7A3 -> code page 949 code, lead byte in the high 8 bits.
    static const unsigned short uni2ksc[11172];
    // U+3130..U+318F -> 0xA4A0 + index.
    static const unsigned short uni2ksc_consonant[96];
    // U+3040..U+30FF -> 0xAAA0 + index (hiragana), 0xABA0 + index - 96 (katakana).
    static const unsigned short uni2ksc_hiragana[192];
};
