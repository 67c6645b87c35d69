// X520name: a CHOICE of string types, kept as the chosen value's TLV.
#pragma once
#include "SETCodeBase.h"

class RX520name : public SETCodeBase {
public:
    RX520name();
    explicit RX520name(B514Q::ByteString& encoding);
    ~RX520name() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    int setTeletexString(B514Q::ByteString& value);
    int setPrintableString(B514Q::ByteString& value);
    int setUniversalString(B514Q::ByteString& value);  // UCS-4 big-endian content
    int setUTF8String(B514Q::ByteString& units);       // UCS-2 little-endian code units
    int setBMPString(B514Q::ByteString& value);        // UCS-2 big-endian content
    B514Q::ByteString& getTeletexString();
    B514Q::ByteString& getPrintableString();
    B514Q::ByteString& getUniversalString();
    B514Q::ByteString& getUTF8String();
    B514Q::ByteString& getBMPString();

    enum {
        CHOICE_NONE = 0,
        CHOICE_TELETEX = 1,
        CHOICE_PRINTABLE = 2,
        CHOICE_UNIVERSAL = 3,
        CHOICE_UTF8 = 4,
        CHOICE_BMP = 5
    };

private:
    static const qx::ChoiceLayout& layout();

    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen string's complete TLV
};
