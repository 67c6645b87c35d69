// A list of text items (texts, byte strings, numbers) passed through the
// exported functions as one DER value, SEQUENCE OF OCTET STRING.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RPlainText;

class PPlainText : public ProcessBase {
public:
    PPlainText();
    ~PPlainText() override;
    PPlainText(const PPlainText&) = delete;
    PPlainText& operator=(const PPlainText&) = delete;

    // Each add appends one item: 0, 1 when the list can't be created, 2 when
    // the item could not be added.
    int add(char* text);
    int add(const char* text);  // without terminator; a null text adds an empty item
    int add(B514Q::ByteString& bytes);
    int add(unsigned char* p, long n);  // a null p or n <= 0 adds an empty item
    int add(const unsigned char* p, long n);
    int add(unsigned char c);  // a one-byte item
    int add(char c);
    int add(int value);  // the decimal text of the value
    int add(long value);

    int count();
    // Item i (from 0) in the output; m_nErrorCode 1 (no list) or 2 (no item
    // i, or it can't be read) on failure.
    B514Q::ByteString& get(int i);
    // First byte of item i; 0 when it is missing, unreadable or empty.
    unsigned char getChar(int i);
    // Item i read as a decimal number (blanks, a sign, digits); 0 when missing.
    int getInt(int i);
    void clear();

    // The DER list in the output.
    B514Q::ByteString& toASN1Object();
    // Replaces the list with the items of a DER list: 0, 1 or 2.
    int fromASN1Object(B514Q::ByteString& der);

private:
    bool ensureText();
    int addBytes(B514Q::ByteString& bytes);

    RPlainText* m_pText;
};
