// ConvertUTF8: conversion between UTF-8, UTF-16LE ("unicode") and Korean code
// page 949 ("ascii"), for ASCII and Hangul. No state; the tables are the
// toolkit's generated code page 949 tables, compiled in here as well.
#pragma once

class ConvertUTF8 {
public:
    // UTF-8 to UTF-16LE: ASCII and three-byte Hangul syllables; every other
    // byte becomes "?". 0 with *out a new array (release with delete[]) and
    // outLength its byte length; -1 for a null or negative argument or when
    // memory runs out.
    static int utf82unicode(unsigned char const* in, int length, unsigned char** out, int& outLength);
    // UTF-16LE to UTF-8 (standard one- to three-byte forms). -1 for an odd
    // length; else 0 with a new array.
    static int unicode2utf8(unsigned char const* in, int length, unsigned char** out, int& outLength);
    // UTF-16LE to code page 949: ASCII, Hangul syllables and compatibility
    // letters; anything else "?". outLength: capacity on entry (consulted by
    // the compatibility letters only, as before), length on return. 0 with a
    // new array; 3 when a compatibility letter meets a full capacity; -1 for
    // an odd length.
    static int unicode2ascii(unsigned char const* in, int length, unsigned char** out, int& outLength);
    // Code page 949 to UTF-16LE; an unassigned code gives the unit 0. -1 for a
    // code outside 0x8141..0xC8FE or a lead byte that ends the text; else 0
    // with a new array.
    static int ascii2unicode(unsigned char const* in, int length, unsigned char** out, int& outLength);
    // UTF-8 to code page 949 into the caller's buffer, without terminator.
    // outLength: the buffer's capacity on entry, the length on return. -1 when
    // the result is longer than the input or than the capacity (out untouched).
    static int utf82ascii(char const* in, int length, char* out, int& outLength);
    // Code page 949 to UTF-8 into the caller's buffer, without terminator; a
    // lead byte that ends the text becomes "?". outLength as above. -1 for a
    // code outside the table, a result shorter than the input or longer than
    // the capacity (out untouched).
    static int ascii2utf8(char const* in, int length, char* out, int& outLength);

    // (lead * 256 + trail) - 0x8141 for 0x8141..0xC8FE -> UTF-16 unit, 0 where
    // the code is unassigned (0xA2E6 and 0xA2E7 included).
    static const unsigned short ksc2uni[18366];
    // U+AC00..U+D7A3 -> code, lead byte in the high 8 bits.
    static const unsigned short uni2ksc[11172];
    // U+3130..U+318F -> 0xA4A0 + index.
    static const unsigned short uni2ksc_consonant[96];
    // Kana of the same generated source; not used by the conversions here.
    static const unsigned short uni2ksc_hiragana[192];
};
