// Unsigned big numbers between big-endian binary and decimal text, and a
// little arithmetic on them.
//
// Limits: decimal and hexadecimal texts of at most 600 digits; arithmetic
// results of at most 50 bytes. Inputs beyond them are refused with a code and
// the outputs are left unchanged.
#pragma once
#include "ByteString.h"
#include "QXCryptoBase.h"

// Radix conversion of a NUL-terminated digit text ('0'-'9', 'A'-'F', 'a'-'f',
// most significant first) from fromBase into toBase (2 to 16). Writes the
// digits ('0'-'9', 'A'-'F') and a NUL into out (at most 601 bytes) and
// returns their count (0 and the empty text for a zero value); -1 for a base
// outside 2..16, -2 for a character that is no digit of fromBase, -3 for an
// input or result of more than 600 digits.
int ConvertAdic(char* out, int toBase, char* in, int fromBase);

#define QXBIGNUM_MAX_DIGITS 600
#define QXBIGNUM_MAX_RESULT_BYTES 50

class QXBigNum : public QXCryptoBase {
public:
    QXBigNum();
    ~QXBigNum() override;

    // 0 ok; 1 empty input; 2 no memory; 3 conversion failure (also beyond the limits).
    int hex2Dec(B514Q::ByteString& binary, B514Q::ByteString* decimal);
    // 0 ok; 2 no memory; 3 conversion failure (a non-digit, beyond the limits).
    int dec2Hex(B514Q::ByteString& decimal, B514Q::ByteString* binary);

    // Arithmetic results: 0 ok; 1 an operand or the result beyond the limits
    // (or a negative result of the word subtraction); 2 a zero divisor.
    int divide(B514Q::ByteString& a, unsigned long d, B514Q::ByteString* quotient, B514Q::ByteString* remainder);
    int divide(B514Q::ByteString& a, B514Q::ByteString& d, B514Q::ByteString* quotient,
               B514Q::ByteString* remainder);
    int subtraction(B514Q::ByteString& a, B514Q::ByteString& b, B514Q::ByteString* out);
    int subtraction(B514Q::ByteString& a, unsigned long w, B514Q::ByteString* out);
    int addition(B514Q::ByteString& a, unsigned long w, B514Q::ByteString* out);
    // 1 when a > b, 0 when equal, -1 when a < b.
    int compare(B514Q::ByteString& a, B514Q::ByteString& b);
};
