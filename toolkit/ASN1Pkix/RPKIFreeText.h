// PKIFreeText: a SEQUENCE OF UTF8String, each element kept as its complete
// encoding in the order added or read. Texts go in and out either as their
// UTF-8 octets or as 16-bit little-endian units.
#pragma once
#include "SequenceOf.h"

class RPKIFreeText : public SequenceOf {
public:
    RPKIFreeText();
    explicit RPKIFreeText(B514Q::ByteString& encoding);
    ~RPKIFreeText() override;

    using SequenceOf::fromASN1Object;
    using SequenceOf::toASN1Object;

    // Appends one UTF8String. With `convert` the text is 16-bit little-endian
    // units, turned into UTF-8 (1: odd length, label "asnUTF8Str"); without it
    // the bytes are the content as they are. 3: the element does not encode,
    // 4: it cannot be appended (label "m_sequence"). The list changes only on 0.
    int add(B514Q::ByteString& text, bool convert);
    // Element i's text into the output byte string: as 16-bit little-endian
    // units with `convert` (characters outside ASCII, Hangul and kana become
    // '?'), else its UTF-8 octets. Error code 0, or 1 (index outside the
    // list, label "m_sequence"), 2 (not a UTF8String, "asnUTF8Str").
    B514Q::ByteString& getUTF8String(int index, bool convert);
    // Element i's text: *isUtf8 tells whether its octets are well-formed
    // UTF-8 (IsUTF8Encoded); then the output holds them as 16-bit units,
    // else the raw octets. Codes as above.
    B514Q::ByteString& getUTF8String(int index, bool* isUtf8);
    // Well-formed UTF-8 up to the first zero byte, with no control character
    // other than tab, line feed and carriage return, and no DEL. Null: false.
    static bool IsUTF8Encoded(const unsigned char* text);
    // The same over at most `length` bytes (a zero byte still ends the scan).
    static bool IsUTF8Encoded(const unsigned char* text, long length);

private:
    int textOf(int index, B514Q::ByteString& content);
};
