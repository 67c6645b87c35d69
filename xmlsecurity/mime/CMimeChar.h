// Character classes of the MIME library for codes 0-127; bytes from 128
// upwards belong to no class.
#pragma once

// Sorts bytes into classes with one lookup in a table of bit masks, one mask per code.
class CMimeChar {
public:
    // Each class is a separate bit, so one table entry can carry several.
    enum {
        CONTROL = 1,
        SPACE = 2,
        ALNUM = 4,
        PUNCT = 16,
        SPECIAL = 32,
        HEXDIGIT = 64,
    };

    static bool IsControl(unsigned char c) { return Is(c, CONTROL); }
    static bool IsSpace(unsigned char c) { return Is(c, SPACE); }
    static bool IsAlnum(unsigned char c) { return Is(c, ALNUM); }
    static bool IsPunct(unsigned char c) { return Is(c, PUNCT); }
    static bool IsSpecial(unsigned char c) { return Is(c, SPECIAL); }
    static bool IsHexDigit(unsigned char c) { return Is(c, HEXDIGIT); }
    static bool IsNonAscii(unsigned char c) { return c >= 128; }

    static const unsigned char m_aCharTbl[128];

private:
    // The range test must come first: the table ends at 127.
    static bool Is(unsigned char c, unsigned char bits) { return c < 128 && (m_aCharTbl[c] & bits) != 0; }
};
