// DisplayText: a CHOICE of IA5String, VisibleString, BMPString and
// UTF8String, kept as the chosen string's complete TLV. The selector holds one
// bit per alternative.
#pragma once
#include "SETCodeBase.h"

class RDisplayText : public SETCodeBase {
public:
    RDisplayText();
    explicit RDisplayText(B514Q::ByteString& encoding);
    ~RDisplayText() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored TLV itself. Fails (code 1) when nothing is chosen.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getIA5String();
    B514Q::ByteString& getVisibleString();
    B514Q::ByteString& getBMPString();  // two octets per character, big-endian
    // utf8 true: the UTF-8 octets; false: UCS-2 little-endian units.
    B514Q::ByteString& getUTF8String(bool utf8);

    int setIA5String(B514Q::ByteString& value);
    int setVisibleString(B514Q::ByteString& value);
    int setBMPString(B514Q::ByteString& value);
    // utf8 true: the bytes are UTF-8 already; false: UCS-2 little-endian units.
    int setUTF8String(B514Q::ByteString& value, bool utf8);

    enum { CHOICE_NONE = 0, CHOICE_IA5 = 1, CHOICE_VISIBLE = 2, CHOICE_BMP = 4, CHOICE_UTF8 = 8 };

private:
    static const qx::ChoiceLayout& layout();

    unsigned char m_ucBitMask;
    B514Q::ByteString m_bsDisplayText;  // the chosen string's complete TLV
};
