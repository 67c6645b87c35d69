// UTF8String (universal tag 12), with the conversion between its UTF-8 content and UCS-2 little-endian units.
#pragma once
#include "ASN1Object.h"

class ASN1UTF8String : public ASN1Object {
public:
    ASN1UTF8String();
    explicit ASN1UTF8String(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    // The content as UCS-2 units, low octet first, in m_bsOutput. ASCII,
    // Hangul compatibility jamo (U+3131..U+318F), Hangul syllables and kana
    // (U+3041..U+30FF) are kept; every other octet gives one '?'.
    B514Q::ByteString& getUTF8String();
    // The content as UTF-16 units, low octet first, in m_bsOutput: every
    // well-formed character (RFC 3629) kept, one above U+FFFF as its
    // surrogate pair; each octet of an ill-formed sequence gives one '?'.
    // For text handed on as a name, where no character may be lost.
    B514Q::ByteString& getUTF16String();
    // The content := the UTF-8 form (RFC 3629) of the UCS-2LE units: a high
    // surrogate followed by a low one gives their four-octet character, a
    // lone surrogate gives '?'. 0, or 1 for an odd length (content empty).
    int setUTF8String(B514Q::ByteString& units);
};
