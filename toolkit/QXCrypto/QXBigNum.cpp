/*
 * Converts unsigned numbers between big-endian bytes and decimal text, and does small arithmetic
 * on the byte form. The text conversions pass through hexadecimal digits and ConvertAdic, which
 * works on digit arrays. The arithmetic loads its operands into ENUM records, calls the EN_
 * routines and writes minimal bytes back through writeResult. Nothing is kept between calls, and a
 * result is stored only once it is known to fit, so a refused call leaves the outputs as they
 * were.
 */
#include "QXBigNum.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "ENUM.h"

using B514Q::ByteString;

// ---------------------------------------------------------------------------
// Radix conversion
// ---------------------------------------------------------------------------

namespace {

// Holds digit values, not characters; v[count - 1] is the most significant digit.
struct Digits {
    int32_t count;
    int32_t base;
    unsigned char v[QXBIGNUM_MAX_DIGITS];  // least significant first
};

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int ConvertAdic(char* out, int toBase, char* in, int fromBase) {
    if (!out || !in) return -2;
    // The scan stops at 601 characters, which is enough to tell that a text is too long.
    size_t n = 0;
    while (n <= QXBIGNUM_MAX_DIGITS && in[n] != '\0') ++n;
    // Empty text counts as zero and succeeds before the bases are checked.
    if (n == 0) {
        out[0] = '\0';
        return 0;
    }
    if (toBase < 2 || toBase > 16 || fromBase < 2 || fromBase > 16) return -1;
    if (n > QXBIGNUM_MAX_DIGITS) return -3;

    std::unique_ptr<Digits> src(new (std::nothrow) Digits), dst(new (std::nothrow) Digits);
    if (!src || !dst) return -3;
    src->count = (int32_t)n;
    src->base = fromBase;
    for (size_t i = 0; i < n; ++i) {
        const int v = digitValue(in[i]);
        if (v < 0 || v >= fromBase) return -2;
        src->v[n - 1 - i] = (unsigned char)v;
    }
    dst->base = toBase;
    dst->count = 0;
    if (fromBase == toBase) {
        memcpy(dst->v, src->v, n);
        dst->count = (int32_t)n;
    } else {
        // Repeated division of the working number (src) by toBase; each
        // remainder is the next output digit.
        int32_t len = src->count;
        while (len > 0 && src->v[len - 1] == 0) --len;
        // Each pass divides the whole number by toBase from the top digit down. For "FF" from 16
        // to 10 the remainders are 5, 5 and 2, stored least significant first and written out as
        // "255". The carry stays below toBase, so every quotient digit stays below fromBase and
        // fits its byte.
        while (len > 0) {
            unsigned carry = 0;
            for (int32_t i = len - 1; i >= 0; --i) {
                const unsigned cur = carry * (unsigned)fromBase + src->v[i];
                src->v[i] = (unsigned char)(cur / (unsigned)toBase);
                carry = cur % (unsigned)toBase;
            }
            // A smaller base needs more digits: 600 hexadecimal digits can need over 720 decimal
            // ones.
            if (dst->count >= QXBIGNUM_MAX_DIGITS) return -3;
            dst->v[dst->count++] = (unsigned char)carry;
            while (len > 0 && src->v[len - 1] == 0) --len;
        }
    }
    // Division leaves no leading zeros, but the same-base copy can: "007" becomes "7" and "000"
    // becomes the empty text.
    int32_t len = dst->count;
    while (len > 0 && dst->v[len - 1] == 0) --len;
    for (int32_t i = 0; i < len; ++i) {
        const unsigned v = dst->v[len - 1 - i];
        out[i] = (char)(v < 10 ? '0' + v : 'A' + v - 10);
    }
    out[len] = '\0';
    return len;
}

// ---------------------------------------------------------------------------
// QXBigNum
// ---------------------------------------------------------------------------

QXBigNum::QXBigNum() {}

QXBigNum::~QXBigNum() {}

// A zero value, such as the single byte 00, succeeds with an empty decimal text. Inputs of up to
// 249 bytes always fit; from 250 significant bytes on, the decimal form can pass 600 digits and
// the call returns 3.
int QXBigNum::hex2Dec(ByteString& binary, ByteString* decimal) {
    const long len = binary.getLength();
    if (len <= 0) return 1;
    // Two hex digits per byte: beyond the digit limit the conversion refuses.
    if (len > QXBIGNUM_MAX_DIGITS / 2) return 3;
    ByteString hex = binary.bin2str();
    if (hex.getLength() != 2 * len) return 2;
    // One byte needs at most three decimal digits, so four per byte plus the NUL leaves room to
    // spare.
    char* digits = static_cast<char*>(calloc((size_t)(4 * len) + 1, 1));
    if (!digits) return 2;
    const int r = ConvertAdic(digits, 10, static_cast<char*>(hex), 16);
    if (r < 0 || r > 4 * len) {
        free(digits);
        return 3;
    }
    if (decimal) decimal->setBuffer(digits, r);
    free(digits);
    return 0;
}

// Accepts empty text as zero. The output may be null, in which case the text is only checked for
// being convertible.
int QXBigNum::dec2Hex(ByteString& decimal, ByteString* binary) {
    const long len = decimal.getLength();
    const char* text = static_cast<char*>(decimal);
    if (len > QXBIGNUM_MAX_DIGITS) return 3;
    if (len > 0 && (long)strnlen(text, (size_t)len + 1) != len) return 3;  // an embedded NUL
    // The first byte is kept free for a padding '0'. A number never has more hexadecimal than
    // decimal digits, so len digits and the NUL fit behind it.
    char* buf = static_cast<char*>(calloc((size_t)len + 2 + 1, 1));
    if (!buf) return 2;
    int rc = 0;
    ByteString in(text);
    const int r = ConvertAdic(buf + 1, 16, static_cast<char*>(in), 10);
    if (r < 0 || r > len + 1) {
        rc = 3;
    } else if (r == 0) {
        // Zero gives an empty byte string here, unlike the arithmetic methods, which give one 00
        // byte.
        if (binary) binary->setBuffer(static_cast<const unsigned char*>(nullptr), 0);
    } else {
        const char* hex = buf + 1;
        long n = r;
        // str2bin needs whole bytes: "1000" converts to "3E8", becomes "03E8" and yields the two
        // bytes 03 E8.
        if (r % 2 != 0) {
            buf[0] = '0';  // one leading zero nibble
            hex = buf;
            ++n;
        }
        ByteString h(hex);
        ByteString bin = h.str2bin();
        if (bin.getLength() != n / 2)
            rc = 2;
        else if (binary)
            *binary = bin;
    }
    free(buf);
    return rc;
}

namespace {

// Heap records for the arithmetic (each is some 800 bytes).
struct Operands {
    // a and b take the operands and q the result; r is used only by divide.
    ENUM a, b, q, r;
};

// Reads a big-endian operand; false beyond the record's capacity.
bool readOperand(ENUM* e, ByteString& s) {
    return U8ToENUM(e, s.getBuffer(), (int32_t)s.getLength()) == 1;
}

// Writes the minimal big-endian bytes of v (0x00 for zero) into out, through
// a buffer of the result limit; false when v does not fit.
bool writeResult(const ENUM* v, ByteString* out) {
    // This test must come before ENUMToU8, which gets no capacity for the 50-byte buffer.
    if (ENUM_GetFilledBitNum(v) > 8 * QXBIGNUM_MAX_RESULT_BYTES) return false;
    unsigned char buf[QXBIGNUM_MAX_RESULT_BYTES];
    int n = ENUMToU8(buf, v);
    if (n == 0) {
        buf[0] = 0;
        n = 1;
    }
    if (out) out->setBuffer(buf, n);
    return true;
}

}  // namespace

// Turns the low 32 bits of d into a four-byte divisor, 10 becoming 00 00 00 0A, and leaves the
// rest to the general form.
int QXBigNum::divide(ByteString& a, unsigned long d, ByteString* quotient, ByteString* remainder) {
    const uint32_t w = (uint32_t)(d & 0xffffffffUL);
    if (w == 0) return 2;
    unsigned char be[4] = {(unsigned char)(w >> 24), (unsigned char)(w >> 16), (unsigned char)(w >> 8),
                           (unsigned char)w};
    ByteString divisor(be, 4);
    return divide(a, divisor, quotient, remainder);
}

// Both operands are loaded before an output is written, so quotient or remainder may be the same
// object as a or d. Either output may be null.
int QXBigNum::divide(ByteString& a, ByteString& d, ByteString* quotient, ByteString* remainder) {
    std::unique_ptr<Operands> o(new (std::nothrow) Operands);
    if (!o) return 1;
    if (!readOperand(&o->a, a) || !readOperand(&o->b, d)) return 1;
    if (ENUM_GetFilledBitNum(&o->b) == 0) return 2;
    if (EN_Div(&o->q, &o->r, &o->a, &o->b) != 1) return 1;
    // Both sizes are checked before the first write, so that a remainder that is too long cannot
    // leave a new quotient behind.
    if (ENUM_GetFilledBitNum(&o->q) > 8 * QXBIGNUM_MAX_RESULT_BYTES ||
        ENUM_GetFilledBitNum(&o->r) > 8 * QXBIGNUM_MAX_RESULT_BYTES)
        return 1;
    writeResult(&o->q, quotient);
    writeResult(&o->r, remainder);
    return 0;
}

int QXBigNum::subtraction(ByteString& a, ByteString& b, ByteString* out) {
    std::unique_ptr<Operands> o(new (std::nothrow) Operands);
    if (!o) return 1;
    if (!readOperand(&o->a, a) || !readOperand(&o->b, b)) return 1;
    if (EN_Sub(&o->q, &o->a, &o->b) != 1) return 1;
    // The order of the operands does not matter: 3 - 5 and 5 - 3 both give 02 with code 0.
    o->q.sign = 0;  // the magnitude of the difference
    return writeResult(&o->q, out) ? 0 : 1;
}

int QXBigNum::subtraction(ByteString& a, unsigned long w, ByteString* out) {
    std::unique_ptr<Operands> o(new (std::nothrow) Operands);
    if (!o) return 1;
    if (!readOperand(&o->a, a)) return 1;
    if (EN_SubU32(&o->q, &o->a, (uint32_t)(w & 0xffffffffUL)) != 1) return 1;
    // The sign counts only for a nonzero result, so equal operands give zero and not a refusal.
    if (o->q.sign != 0 && ENUM_GetFilledBitNum(&o->q) != 0) return 1;  // a < w
    o->q.sign = 0;
    return writeResult(&o->q, out) ? 0 : 1;
}

// The result may grow by a byte: FF plus 1 gives 01 00.
int QXBigNum::addition(ByteString& a, unsigned long w, ByteString* out) {
    std::unique_ptr<Operands> o(new (std::nothrow) Operands);
    if (!o) return 1;
    if (!readOperand(&o->a, a)) return 1;
    if (EN_AddU32(&o->q, &o->a, (uint32_t)(w & 0xffffffffUL)) != 1) return 1;
    return writeResult(&o->q, out) ? 0 : 1;
}

int QXBigNum::compare(ByteString& a, ByteString& b) {
    // Compared on the bytes themselves, so that no size limit applies.
    const unsigned char* pa = a.getBuffer();
    const unsigned char* pb = b.getBuffer();
    long na = a.getLength(), nb = b.getLength();
    // Leading zeros carry no value, so 00 01 equals 01, and an empty string equals zero.
    while (na > 0 && *pa == 0) {
        ++pa;
        --na;
    }
    while (nb > 0 && *pb == 0) {
        ++pb;
        --nb;
    }
    // With the zeros gone the longer number is the larger one; at equal length, byte order is
    // numeric order.
    if (na != nb) return na > nb ? 1 : -1;
    const int c = na > 0 ? memcmp(pa, pb, (size_t)na) : 0;
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}
