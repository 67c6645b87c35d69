// BIT STRING reading, writing and bit access of the engine's DER layer.
#include "ASN1_BITSTRING.h"

#include <stdlib.h>
#include <string.h>

#include "ASN1_Local.h"

namespace qx_der {

// Works on a local copy of *pp and builds the value in its own buffer. The record and *pp change
// only after the last step that can fail, so a failed read leaves both as they were.
ASN1_STRING* getBitString(ASN1_STRING** a, const unsigned char** pp, int32_t max) {
    if (!pp || !*pp) return nullptr;
    const unsigned char* p = *pp;
    int32_t len = 0, tag = 0, xclass = 0, hl = 0;
    int inf = getHeader(&p, &len, &tag, &xclass, max, &hl);
    if (inf & QX_ASN1_HEADER_ERROR) return nullptr;
    if (tag != QX_V_ASN1_BIT_STRING || len < 1) return nullptr;

    // The first content octet counts the unused low bits of the last value octet. With len 3 and
    // count 3, n is 2 and buf[1] is masked with 0xF8. With len 1 the string is empty and buf stays
    // null.
    unsigned count = p[0];
    int32_t n = len - 1;
    unsigned char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<unsigned char*>(malloc((size_t)n));
        if (!buf) return nullptr;
        memcpy(buf, p + 1, (size_t)n);
        buf[n - 1] &= (unsigned char)(count >= 8 ? 0 : (0xFFu << count));
    }

    ASN1_STRING* ret = (a && *a) ? *a : nullptr;
    if (!ret) {
        ret = strNew(QX_V_ASN1_BIT_STRING);
        if (!ret) {
            if (buf) {
                wipe(buf, (size_t)n);
                free(buf);
            }
            return nullptr;
        }
    }
    if (ret->data) {
        wipe(ret->data, (size_t)ret->length);
        free(ret->data);
    }
    ret->data = buf;
    ret->length = n;
    ret->type = QX_V_ASN1_BIT_STRING;
    // The low four bits are replaced as a unit, so putBitString later writes the same count and
    // keeps trailing zero octets. Higher flags survive.
    ret->flags = (ret->flags & ~0x0FL) | QX_ASN1_STRING_FLAG_BITS_LEFT | (long)(count & 7);
    *pp = p + len;
    if (a) *a = ret;
    return ret;
}

int32_t putBitString(const ASN1_STRING* a, unsigned char** pp) {
    if (!a) return 0;
    int32_t len = a->data ? a->length : 0;
    if (len < 0) return 0;
    unsigned bits = 0;
    if (a->flags & QX_ASN1_STRING_FLAG_BITS_LEFT) {
        bits = (unsigned)(a->flags & 7);
    } else {
        while (len > 0 && a->data[len - 1] == 0) --len;
        if (len > 0) {
            // Counts the zero bits below the lowest set bit. Octets A0 00 have been cut to A0,
            // whose five trailing zeros give bits = 5 and the mask 0xE0 further down.
            unsigned j = a->data[len - 1];
            while (!(j & 1u) && bits < 7) {
                j >>= 1;
                ++bits;
            }
        }
    }
    if (len > 0x7FFFFFF0) return 0;
    int32_t content = len + 1;
    int32_t size = QX_ASN1_object_size(0, content, QX_V_ASN1_BIT_STRING);
    if (!pp || !*pp) return size;
    unsigned char* p = *pp;
    QX_ASN1_put_object(&p, 0, content, QX_V_ASN1_BIT_STRING, QX_V_ASN1_UNIVERSAL);
    *p++ = (unsigned char)bits;
    if (len > 0) {
        memcpy(p, a->data, (size_t)len);
        // Clears the unused bits in the output only; the record may still hold ones there when the
        // count came from its flags.
        p[len - 1] &= (unsigned char)(0xFFu << bits);
    }
    return size;
}

}  // namespace qx_der

using namespace qx_der;

extern "C" {

ASN1_STRING* QX_d2i_ASN1_BIT_STRING(ASN1_STRING** a, const unsigned char** pp, int32_t max) {
    return getBitString(a, pp, max);
}

int32_t QX_i2d_ASN1_BIT_STRING(const ASN1_STRING* a, unsigned char** pp) {
    return putBitString(a, pp);
}

int QX_ASN1_BIT_STRING_get_bit(const ASN1_STRING* a, int32_t n) {
    if (!a || !a->data || n < 0) return 0;
    int32_t w = n / 8;
    if (w >= a->length) return 0;
    return (a->data[w] >> (7 - (n & 7))) & 1;
}

int QX_ASN1_BIT_STRING_set_bit(ASN1_STRING* a, int32_t n, int value) {
    if (!a || n < 0) return 0;
    int32_t w = n / 8;
    unsigned char v = (unsigned char)(0x80u >> (n & 7));
    // A stored count may no longer fit the changed value; without it putBitString derives the
    // count from the data.
    a->flags &= ~0x0FL;
    int32_t len = a->data ? a->length : 0;
    if (w >= len) {
        // Bits beyond the data already read as 0, so clearing one needs no memory.
        if (!value) return 1;
        unsigned char* buf = static_cast<unsigned char*>(calloc((size_t)w + 1, 1));
        if (!buf) return 0;
        if (len > 0) memcpy(buf, a->data, (size_t)len);
        if (a->data) {
            wipe(a->data, (size_t)len);
            free(a->data);
        }
        a->data = buf;
        a->length = w + 1;
    }
    if (value)
        a->data[w] |= v;
    else
        a->data[w] &= (unsigned char)~v;
    while (a->length > 0 && a->data[a->length - 1] == 0) --a->length;
    return 1;
}

}  // extern "C"
