// Cp949Text: the texts the agent hands to a page. The toolkit, the XML
// security library and the certificate manager write Korean text in code
// page 949, while a reply is JSON and so UTF-8. ToUtf8 converts by the
// toolkit's own table (UUnicode); a byte that starts no character, a byte
// pair the table lacks (the Hanja rows among them) and a lead byte at the
// end each become U+FFFD, so every input gives well-formed UTF-8. ForReply
// keeps a text that already is UTF-8 (the process library's own texts, a
// document the page sent) and reads any other as code page 949.
#pragma once
#include <cstddef>
#include <string>

class Cp949Text {
public:
    // The whole of text (length bytes; a zero byte is kept as it is).
    static std::string ToUtf8(const char* text, size_t length);
    // Up to the terminating zero; "" for null.
    static std::string ToUtf8(const char* text);
    static std::string ForReply(const char* text, size_t length);

    // The length of the well-formed UTF-8 sequence of two to four bytes at p
    // (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF),
    // looking at no more than left bytes; 0 when there is none.
    static size_t Utf8SequenceLength(const unsigned char* p, size_t left);
    // Every byte below 0x80 or part of a well-formed sequence.
    static bool IsUtf8(const char* text, size_t length);
};
