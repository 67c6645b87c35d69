// INTEGER reading and writing of the engine's DER layer.
#include "ASN1_INTEGER.h"

#include <stdlib.h>
#include <string.h>

#include "ASN1_Local.h"

namespace qx_der {

namespace {

// Magnitude of a negative INTEGER from its content (c[0] has its top bit
// set), n + 1 octets of room in out. Returns the magnitude's length.
int32_t negativeMagnitude(const unsigned char* c, int32_t n, unsigned char* out) {
    const unsigned char* s = c;
    int32_t k = n;
    // A leading FF before other octets is sign extension and adds nothing to the magnitude: FF 7F
    // is -129 and gives 81. When only zeros follow, the magnitude needs the full k octets instead:
    // FF 00 is -256 and gives 01 00.
    if (s[0] == 0xFF && k > 1) {
        int allZero = 1;
        for (int32_t i = 1; i < k; ++i)
            if (s[i]) {
                allZero = 0;
                break;
            }
        if (allZero) {
            // -(256^(k-1)): 01 followed by k-1 zero octets.
            out[0] = 1;
            memset(out + 1, 0, (size_t)(k - 1));
            return k;
        }
        ++s;
        --k;
    }
    // Two's complement negation in one pass from the last octet. Trailing zeros stay zero, the
    // lowest non-zero octet is inverted plus one, and the octets above it are only inverted
    // because no carry gets past it: FE 00 (-512) gives 02 00.
    int32_t i = k - 1;
    while (i >= 0 && s[i] == 0) {
        out[i] = 0;
        --i;
    }
    if (i >= 0) {
        out[i] = (unsigned char)((s[i] ^ 0xFFu) + 1u);
        for (--i; i >= 0; --i) out[i] = (unsigned char)(s[i] ^ 0xFFu);
    }
    return k;
}

int readIntegerHeader(const unsigned char** p, int32_t* len, int32_t max) {
    int32_t tag = 0, xclass = 0, hl = 0;
    int inf = getHeader(p, len, &tag, &xclass, max, &hl);
    if (inf & (QX_ASN1_HEADER_ERROR | QX_ASN1_HEADER_INDEFINITE)) return 0;
    // Only the tag number is compared, not the class or the constructed bit, so 0x22 passes as
    // well as 0x02.
    return tag == QX_V_ASN1_INTEGER;
}

}  // namespace

// The tolerant counterpart of derReadUnsigned: redundant leading zeros and negative values are
// accepted and the sign is dropped, so 02 01 FF reads as 1.
int readEnum(ENUM* r, const unsigned char** pp, int32_t max, int32_t maxOctets) {
    if (!r || !pp || !*pp) return -1;
    if (maxOctets > kEnumMaxOctets) maxOctets = kEnumMaxOctets;
    const unsigned char* p = *pp;
    int32_t len = 0;
    if (!readIntegerHeader(&p, &len, max)) return -1;
    const unsigned char* c = p;
    int32_t n = len;
    if (n > 0 && (c[0] & 0x80)) {
        // One octet over the maximum is let in because the first may be mere sign extension.
        // Together with the clamp above, this check also keeps the magnitude within tmp.
        if (n > maxOctets + 1) return -1;
        unsigned char tmp[kEnumMaxOctets + 2];
        int32_t m = negativeMagnitude(c, n, tmp);
        int32_t off = 0;
        while (off < m && tmp[off] == 0) ++off;
        int ok = (m - off <= maxOctets) && U8ToENUM(r, tmp + off, m - off);
        // This path also reads private key values, so the copy on the stack is wiped before either
        // exit.
        wipe(tmp, sizeof tmp);
        if (!ok) return -1;
    } else {
        // Zeros are dropped before the size check, so padding does not count against maxOctets.
        // Content that is empty or all zeros ends with n = 0.
        while (n > 0 && *c == 0) {
            ++c;
            --n;
        }
        if (n > maxOctets) return -1;
        if (!U8ToENUM(r, c, n)) return -1;
    }
    r->sign = 0;
    *pp = p + len;
    return 1;
}

int derReadUnsigned(ENUM* r, const unsigned char** pp, const unsigned char* end, int32_t maxOctets) {
    if (!r) return -1;
    if (maxOctets > kEnumMaxOctets) maxOctets = kEnumMaxOctets;
    const unsigned char* p = *pp;
    const unsigned char* c = nullptr;
    int32_t n = 0;
    if (!derElement(&p, end, 0x02, &c, &n) || n < 1) return -1;
    if (c[0] & 0x80) return -1;                  // negative
    // 00 80 needs its zero to keep 128 non-negative, while 00 7F has to be written as 7F.
    if (n > 1 && c[0] == 0 && !(c[1] & 0x80)) return -1;  // redundant leading zero
    // The single octet 00 comes through here too, leaving n = 0 for the value zero.
    if (c[0] == 0) {
        ++c;
        --n;
    }
    if (n > maxOctets || !U8ToENUM(r, c, n)) return -1;
    r->sign = 0;
    *pp = p;
    return 1;
}

// q must be set before reading, because seqItemDone charges c->p - c->q, header included, against
// slen. slen is also the read limit, so an item cannot reach past the SEQUENCE's content.
int seqReadEnum(SeqReadContext* c, ENUM* r, int32_t maxOctets) {
    c->q = c->p;
    if (readEnum(r, &c->p, c->slen, maxOctets) != 1) return -1;
    return seqItemDone(c) ? 1 : -1;
}

// The content is b / 8 + 1 octets so that the top bit stays clear: 7 bits take 1 octet, 8 bits
// take 2, and zero takes 1.
int32_t enumIntegerSize(const ENUM* v) {
    int32_t b = ENUM_GetFilledBitNum(v);
    return QX_ASN1_object_size(0, b / 8 + 1, QX_V_ASN1_INTEGER);
}

int32_t putEnumInteger(unsigned char** pp, const ENUM* v) {
    int32_t b = ENUM_GetFilledBitNum(v);
    int32_t content = b / 8 + 1;
    int32_t size = QX_ASN1_object_size(0, content, QX_V_ASN1_INTEGER);
    if (!pp || !*pp) return size;
    unsigned char* p = *pp;
    QX_ASN1_put_object(&p, 0, content, QX_V_ASN1_INTEGER, QX_V_ASN1_UNIVERSAL);
    int32_t mag = (b + 7) / 8;
    // content exceeds mag only when b is a multiple of 8, where the first octet has its top bit
    // set or, for zero, there is no octet at all. With b = 16 the sizes are 3 and 2; with b = 9
    // both are 2.
    if (content > mag) *p++ = 0;
    if (mag > 0) ENUMToU8(p, v);
    *pp = p + mag;
    return size;
}

int getInteger(ASN1_STRING** a, const unsigned char** pp, int32_t max) {
    if (!pp || !*pp) return -1;
    const unsigned char* p = *pp;
    int32_t len = 0;
    if (!readIntegerHeader(&p, &len, max)) return -1;

    // The extra octet keeps the request non-zero for empty content, where malloc(0) could return
    // null without having failed.
    unsigned char* buf = static_cast<unsigned char*>(malloc((size_t)len + 1));
    if (!buf) return -1;
    int32_t outLen = 0;
    int32_t type = QX_V_ASN1_INTEGER;
    if (len == 0) {
        outLen = 0;
    } else if (p[0] & 0x80) {
        type = QX_V_ASN1_NEG_INTEGER;
        outLen = negativeMagnitude(p, len, buf);
    } else {
        const unsigned char* c = p;
        int32_t n = len;
        // One leading zero goes, but not a lone one: 00 80 is stored as 80, and 00 stays 00.
        if (c[0] == 0 && n > 1) {
            ++c;
            --n;
        }
        memcpy(buf, c, (size_t)n);
        outLen = n;
    }

    // The value is fully decoded before the record is touched. Creating a record is the last step
    // that can fail, so nothing is replaced until success is certain.
    ASN1_STRING* ret = (a && *a) ? *a : nullptr;
    const bool created = !ret;
    if (created) {
        ret = strNew(type);
        if (!ret) {
            wipe(buf, (size_t)len + 1);
            free(buf);
            return -1;
        }
    }
    // The old contents are wiped before being freed; from here on the record owns buf.
    if (ret->data) {
        wipe(ret->data, (size_t)ret->length);
        free(ret->data);
    }
    ret->data = buf;
    ret->length = outLen;
    ret->type = type;
    *pp = p + len;
    // With a null, ret was created above and nobody else holds it, so it is freed together with
    // buf.
    if (a)
        *a = ret;
    else
        strFree(ret);
    return 1;
}

int32_t putInteger(const ASN1_STRING* a, unsigned char** pp) {
    if (!a || !a->data || a->length < 0) return 0;
    const int32_t len = a->length;
    const unsigned char* d = a->data;
    const bool neg = a->type == QX_V_ASN1_NEG_INTEGER;
    int pad = 0;
    unsigned char padByte = 0;
    int32_t content;
    if (len == 0) {
        // An INTEGER needs at least one content octet, so an empty record is written as 02 01 00.
        content = 1;
    } else if (!neg) {
        pad = d[0] > 0x7F;
        content = len + pad;
    } else {
        // A negative value needs a leading FF when its magnitude is above 80 00 ... 00, the
        // largest that len octets of two's complement can hold. 80 00 is written as 80 00, but 80
        // 01 (-32769) becomes FF 7F FF.
        if (d[0] > 0x80) {
            pad = 1;
        } else if (d[0] == 0x80) {
            for (int32_t i = 1; i < len; ++i)
                if (d[i]) {
                    pad = 1;
                    break;
                }
        }
        padByte = 0xFF;
        content = len + pad;
    }
    int32_t size = QX_ASN1_object_size(0, content, QX_V_ASN1_INTEGER);
    if (size < 0 || !pp || !*pp) return size;
    unsigned char* p = *pp;
    QX_ASN1_put_object(&p, 0, content, QX_V_ASN1_INTEGER, QX_V_ASN1_UNIVERSAL);
    if (len == 0) {
        *p++ = 0;
    } else {
        if (pad) *p++ = padByte;
        if (!neg) {
            memcpy(p, d, (size_t)len);
        } else {
            // Two's complement of the magnitude, from the last octet up.
            int32_t i = len - 1;
            while (i >= 0 && d[i] == 0) {
                p[i] = 0;
                --i;
            }
            if (i >= 0) {
                p[i] = (unsigned char)((d[i] ^ 0xFFu) + 1u);
                for (--i; i >= 0; --i) p[i] = (unsigned char)(d[i] ^ 0xFFu);
            }
        }
        p += len;
    }
    *pp = p;
    return size;
}

}  // namespace qx_der

using namespace qx_der;

extern "C" {

int E_ASN1_GetINTEGER(ASN1_STRING** a, const unsigned char** pp, int32_t max) {
    return getInteger(a, pp, max);
}

int E_ASN1_GetUINTEGER(ASN1_STRING** a, const unsigned char** pp, int32_t max) {
    if (!a || !*a || !pp || !*pp) return -1;
    const unsigned char* p = *pp;
    int32_t len = 0;
    if (!readIntegerHeader(&p, &len, max)) return -1;
    const unsigned char* c = p;
    int32_t n = len;
    // The content is not negated when its top bit is set: 02 01 FF is stored as FF (255), where
    // getInteger would store 01 with the negative type.
    if (n > 1 && c[0] == 0) {
        ++c;
        --n;
    }
    if (!strSetData(*a, c, n)) return -1;
    (*a)->type = QX_V_ASN1_INTEGER;
    *pp = p + len;
    return 1;
}

int32_t E_ASN1_PutINTEGER(const ASN1_STRING* a, unsigned char** pp) { return putInteger(a, pp); }

int64_t ASN1_GetINTEGER(const ASN1_STRING* a) {
    if (!a || !a->data) return 0;
    if (a->type != QX_V_ASN1_INTEGER && a->type != QX_V_ASN1_NEG_INTEGER) return 0;
    if (a->length > 8) return 0xFFFFFFFFLL;
    uint64_t v = 0;
    for (int32_t i = 0; i < a->length; ++i) v = (v << 8) | a->data[i];
    // Negating as unsigned avoids signed overflow for the magnitude 2^63.
    if (a->type == QX_V_ASN1_NEG_INTEGER) return (int64_t)(0 - v);
    return (int64_t)v;
}

int ASN1_SetINTEGER(ASN1_STRING* a, int64_t v) {
    if (!a) return 0;
    // INT64_MIN has no positive int64_t counterpart, so the magnitude is formed in unsigned
    // arithmetic.
    uint64_t mag = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    unsigned char* buf = a->data;
    // The record does not keep its buffer's capacity, so the buffer is reused only when the
    // current length proves there is room. The new one is allocated before the old is released,
    // which leaves the record intact on failure.
    if (!buf || a->length < 9) {
        buf = static_cast<unsigned char*>(calloc(9, 1));
        if (!buf) return 0;
        if (a->data) {
            wipe(a->data, (size_t)a->length);
            free(a->data);
        }
        a->data = buf;
    }
    unsigned char tmp[8];
    int32_t n = 0;
    // Octets come out lowest first and are then reversed: 0x0102 gives 02 01 in tmp and 01 02 in
    // buf. Zero gives length 0, which putInteger writes as a single 00 octet.
    for (uint64_t m = mag; m; m >>= 8) tmp[n++] = (unsigned char)m;
    for (int32_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    a->length = n;
    a->type = v < 0 ? QX_V_ASN1_NEG_INTEGER : QX_V_ASN1_INTEGER;
    return 1;
}

int ASN1_INTEGER2ENUM(ENUM* r, const ASN1_STRING* a) {
    if (!r) return -1;
    if (!a) {
        U8ToENUM(r, nullptr, 0);
        return -1;
    }
    int32_t n = a->data ? a->length : 0;
    if (!U8ToENUM(r, a->data, n)) {
        U8ToENUM(r, nullptr, 0);
        return -1;
    }
    // Zero gets no sign, so a zero record of the negative type returns 0.
    int neg = a->type == QX_V_ASN1_NEG_INTEGER && ENUM_GetFilledBitNum(r) > 0;
    r->sign = neg ? 1u : 0u;
    return neg;
}

void ASN1_ENUM2INTEGER(ASN1_STRING* a, const ENUM* v) {
    if (!a || !v) return;
    int32_t b = ENUM_GetFilledBitNum(v);
    // The added 4 keeps the capacity above zero even when v is zero.
    int32_t cap = (b ? b / 8 + 1 : 0) + 4;
    unsigned char* buf = static_cast<unsigned char*>(calloc((size_t)cap, 1));
    if (!buf) return;
    int32_t n = ENUMToU8(buf, v);
    if (a->data) {
        wipe(a->data, (size_t)a->length);
        free(a->data);
    }
    a->data = buf;
    a->length = n;
    a->type = v->sign ? QX_V_ASN1_NEG_INTEGER : QX_V_ASN1_INTEGER;
}

}  // extern "C"
