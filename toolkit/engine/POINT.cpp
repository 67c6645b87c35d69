// Points over GF(2^8) of the secret sharing.
#include "POINT.h"

#include <stdio.h>

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A '.' counts as a start, so ".5" is taken as a number with integer part 0.
bool startsNumber(unsigned char c) { return isDigit(c) || c == '.' || c == '-'; }

// Reads an optionally negative decimal integer after optional blanks (a
// fraction after '.' is skipped); returns the position after it.
const char* readNumber(const char* p, int32_t* out) {
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0d)) ++p;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    int64_t v = 0;
    while (isDigit((unsigned char)*p)) {
        // Once v has reached 10^9 further digits are consumed but not added, which keeps the
        // 64-bit value from overflowing on long digit strings.
        if (v < 1000000000) v = v * 10 + (*p - '0');
        ++p;
    }
    // Drops the fraction without rounding: "3.7" gives 3.
    if (*p == '.') {
        ++p;
        while (isDigit((unsigned char)*p)) ++p;
    }
    *out = (int32_t)(neg ? -v : v);
    return p;
}

}  // namespace

extern "C" {

GF256 Pt_x(PT pt) { return pt.x; }

GF256 Pt_y(PT pt) { return pt.y; }

void Pt_init(PT* pt) {
    pt->x = 0;
    pt->y = 0;
}

void Pt_put(PT* pt, PT value) { *pt = value; }

void Pt_putGF256(PT* pt, GF256 x, GF256 y) {
    pt->x = x;
    pt->y = y;
}

// Adds x and y independently in the field; this is not the group law of an elliptic curve.
PT Pt_add(PT a, PT b) { return PT{GF256_add(a.x, b.x), GF256_add(a.y, b.y)}; }

PT Pt_sub(PT a, PT b) { return PT{GF256_sub(a.x, b.x), GF256_sub(a.y, b.y)}; }

PT Pt_mul(PT a, PT b) { return PT{GF256_mul(a.x, b.x), GF256_mul(a.y, b.y)}; }

PT Pt_div(PT a, PT b) { return PT{GF256_div(a.x, b.x), GF256_div(a.y, b.y)}; }

PT Pt_mulGF256(PT pt, GF256 s) { return PT{GF256_mul(pt.x, s), GF256_mul(pt.y, s)}; }

PT Pt_divGF256(PT pt, GF256 s) { return PT{GF256_div(pt.x, s), GF256_div(pt.y, s)}; }

// Stores the result in *pt and returns it. b is a copy, so passing *pt itself as b works.
PT Pt_putAdd(PT* pt, PT b) { return *pt = Pt_add(*pt, b); }

PT Pt_putSub(PT* pt, PT b) { return *pt = Pt_sub(*pt, b); }

PT Pt_putMul(PT* pt, PT b) { return *pt = Pt_mul(*pt, b); }

PT Pt_putDiv(PT* pt, PT b) { return *pt = Pt_div(*pt, b); }

// Treats x and y separately, so the result can be neither input: (1,9) and (4,2) give (1,2).
PT Pt_min(PT* pt, PT b) {
    pt->x = GF256_min(pt->x, b.x);
    pt->y = GF256_min(pt->y, b.y);
    return *pt;
}

PT Pt_max(PT* pt, PT b) {
    pt->x = GF256_max(pt->x, b.x);
    pt->y = GF256_max(pt->y, b.y);
    return *pt;
}

int Pt_isSame(PT a, PT b) { return GF256_isSame(a.x, b.x) && GF256_isSame(a.y, b.y); }

int Pt_putStream(char* text, PT pt) {
    int n = snprintf(text, PT_STREAM_MAX, "(%u,%u)", (unsigned)pt.x, (unsigned)pt.y);
    // snprintf returns the length it would have needed; the cap reports what fits in text.
    return n < PT_STREAM_MAX ? n : PT_STREAM_MAX - 1;
}

// Does not signal bad input: a number that is not found is stored as 0. For "(12,7)" it skips '(',
// reads 12, skips ',', reads 7, skips ')' and returns 6.
int Pt_getStream(const char* text, PT* pt) {
    const char* p = text;
    // up to and including '(' or up to the first digit, '.' or '-'
    while (*p && (unsigned char)*p < 0x80 && *p != '(' && !startsNumber((unsigned char)*p)) ++p;
    if (*p == '(') ++p;
    int32_t x = 0, y = 0;
    // An octet of 0x80 or above ends the scan; it is not consumed and the numbers not yet read
    // stay 0.
    if ((unsigned char)*p < 0x80) p = readNumber(p, &x);
    // up to and including ',' or 'x', or up to the next digit, '.' or '-'
    while (*p && (unsigned char)*p < 0x80 && *p != ',' && *p != 'x' && !startsNumber((unsigned char)*p)) ++p;
    if (*p == ',' || *p == 'x') ++p;
    if ((unsigned char)*p < 0x80) p = readNumber(p, &y);
    if (*p == ')') ++p;
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0d)) ++p;
    GF256_init(&pt->x, x);
    GF256_init(&pt->y, y);
    // Trailing blanks are included, so a caller can go on reading at text plus this result.
    return (int)(p - text);
}

}  // extern "C"
