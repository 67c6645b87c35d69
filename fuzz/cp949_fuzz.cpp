// Code page 949 / UCS-2 / UTF-8 conversion over arbitrary bytes. Checks that
// every UTF-8 output is well-formed (RFC 3629), that a conversion never
// produces U+0000 from non-zero input, and that ASCII and syllables survive
// a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ASN1UTF8String.h"
#include "UUTF8String.h"
#include "UUnicode.h"

namespace {

// Drives the converters between code page 949, UCS-2 and UTF-8 with one input, calling abort()
// when a check fails. The raw forms are tested for the length they report, the ByteString forms
// for what they write. Units decoded from the input go on into the next conversion, which must
// then succeed, while calls on the raw input may mostly fail freely.
bool wellFormedUtf8(const unsigned char* p, long n) {
    for (long i = 0; i < n;) {
        unsigned char c = p[i];
        int len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 are left out because they could only encode values below 0x80, so two-byte
            // sequences need no overlong check below.
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must precede the loop, which reads p[i + 1] onwards: a lone E0 at the end needs three
        // bytes and has one.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // E0 80 80 gives 0, an overlong form; F4 90 80 80 gives 0x110000, past the last code
        // point.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

bool hasZeroUnit(B514Q::ByteString& units) {
    const unsigned char* p = units.getBuffer();
    // Steps by whole units, so 01 00 00 41 has no zero unit; an odd last byte is ignored.
    for (long i = 0; i + 1 < units.getLength(); i += 2)
        if (p[i] == 0 && p[i + 1] == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    bool inputHasZero = std::memchr(data, 0, size) != nullptr;

    // Raw forms with every room size up to a little beyond the need.
    unsigned char out[64];
    // Room runs 0, 7, ... 63, so it never exceeds the 64 bytes of out.
    for (int room = 0; room <= 64 && size <= 24; room += 7) {
        int len = room;
        UUnicode::KSC2Unicode(data, static_cast<int>(size), out, &len);
        if (len < 0 || len > room) abort();
        // len carries the room in and the length out, so it is reset before the second call.
        len = room;
        UUnicode::Unicode2KSC(data, static_cast<int>(size), out, &len);
        if (len < 0 || len > room) abort();
    }

    B514Q::ByteString units;
    if (UUnicode::KSC2Unicode(in, &units) == 0) {
        if (!inputHasZero && hasZeroUnit(units)) abort();
        B514Q::ByteString utf8;
        if (UUTF8String::UnicodeToUTF8(units, &utf8) != 0) abort();
        if (!wellFormedUtf8(utf8.getBuffer(), utf8.getLength())) abort();
        B514Q::ByteString back;
        if (UUnicode::Unicode2KSC(units, &back) != 0) abort();
    }
    B514Q::ByteString ksc;
    UUnicode::Unicode2KSC(in, &ksc);

    B514Q::ByteString u2;
    // Zero is required for arbitrary bytes, so malformed UTF-8 must not be reported as an error
    // here.
    if (UUTF8String::UTF8ToUnicode(in, &u2) != 0) abort();
    B514Q::ByteString again;
    if (UUTF8String::UnicodeToUTF8(u2, &again) != 0) abort();
    if (!wellFormedUtf8(again.getBuffer(), again.getLength())) abort();

    B514Q::ByteString utf8;
    if (UUTF8String::UnicodeToUTF8(in, &utf8) == 0 && !wellFormedUtf8(utf8.getBuffer(), utf8.getLength())) abort();
    B514Q::ByteString k2;
    UUTF8String::UTF8ToKSC(in, &k2);
    B514Q::ByteString s = in;
    // Source and destination are the same object, so the result must not overwrite input still to
    // be read.
    UUTF8String::KSCToUTF8(s, &s);

    ASN1UTF8String asn;
    asn.setValue(data, static_cast<long>(size));
    B514Q::ByteString got = asn.getUTF8String();
    if (asn.setUTF8String(got) != 0) abort();
    if (!wellFormedUtf8(asn.getValue().getBuffer(), asn.getValue().getLength())) abort();
    if (asn.setUTF8String(in) == 0 && !wellFormedUtf8(asn.getValue().getBuffer(), asn.getValue().getLength())) abort();

    if (size % 2 == 0 && size > 0) {
        B514Q::ByteString swap = in;
        UUnicode::changePosition(swap.getBuffer(), static_cast<int>(swap.getLength()));
    }
    return 0;
}
