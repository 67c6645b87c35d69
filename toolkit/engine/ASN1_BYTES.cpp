// String records and the generic string reader and writer of the engine's
// DER layer.
#include "ASN1_BYTES.h"

#include <stdlib.h>
#include <string.h>

#include "ASN1_BITSTRING.h"
#include "ASN1_Local.h"

namespace qx_der {

namespace {

// Constructed strings nest segments of the same tag; a crafted input could
// nest them as deep as its length allows, so the depth is bounded.
constexpr int kMaxSegmentDepth = 16;

// The length must still describe the old buffer here, because it sets how much is wiped. It is
// left unchanged, so callers that keep the record set the new length afterwards.
void releaseData(ASN1_STRING* s) {
    if (s->data) {
        wipe(s->data, (size_t)s->length);
        free(s->data);
    }
    s->data = nullptr;
}

// Reads a primitive element directly and a constructed one by calling itself for each segment and
// joining their octets in a GrowBuffer. The caller's record and *pp are touched only once the
// whole value is in buf.
ASN1_STRING* getBytesRec(ASN1_STRING** a, const unsigned char** pp, int32_t max, int32_t tag,
                         int32_t xclass, int depth) {
    if (!pp || !*pp) return nullptr;
    const unsigned char* p = *pp;
    int32_t len = 0, t = 0, cls = 0, hl = 0;
    int inf = getHeader(&p, &len, &t, &cls, max, &hl);
    if (inf & QX_ASN1_HEADER_ERROR) return nullptr;
    if (t != tag) return nullptr;

    unsigned char* buf = nullptr;
    int32_t bufLen = 0;
    int primitive = !(inf & QX_V_ASN1_CONSTRUCTED);
    if (primitive) {
        if (len > 0) {
            buf = static_cast<unsigned char*>(malloc((size_t)len));
            if (!buf) return nullptr;
            memcpy(buf, p, (size_t)len);
        }
        bufLen = len;
        p += len;
    } else {
        // Only constructed elements are held to the limit: depths 0 to 15 may be constructed, and
        // a primitive segment at depth 16 is still read.
        if (depth >= kMaxSegmentDepth) return nullptr;
        const int indefinite = inf & QX_ASN1_HEADER_INDEFINITE;
        // Segments lie within the stated content, or for indefinite length
        // within the rest of the input.
        int32_t left = indefinite ? max - hl : len;
        GrowBuffer gb = {0, nullptr, 0};
        int ok = 1;
        for (;;) {
            if (indefinite) {
                const unsigned char* before = p;
                if (left <= 0) break;
                // Two zero octets end an indefinite-length string. They are consumed here so that
                // p, and so the caller's count of what is left, moves past them.
                if (left >= 2 && p[0] == 0 && p[1] == 0) {
                    p += 2;
                    left -= (int32_t)(p - before);
                    break;
                }
            } else if (left == 0) {
                break;
            }
            ASN1_STRING* seg = nullptr;
            const unsigned char* segStart = p;
            if (!getBytesRec(&seg, &p, left, tag, xclass, depth + 1)) {
                ok = 0;
                break;
            }
            // Counts the whole segment, header included. For 24 08 04 02 AA BB 04 02 CC DD, left
            // goes 8, 4, 0 while gb.length goes 0, 2, 4.
            left -= (int32_t)(p - segStart);
            int32_t old = gb.length;
            // An empty segment adds nothing and must skip the grow call, which returns the new
            // length: a length of 0 would look like a failure.
            if (seg->length > 0) {
                if (QX_BUF_MEM_grow(&gb, old + seg->length) == 0) {
                    strFree(seg);
                    ok = 0;
                    break;
                }
                memcpy(gb.data + old, seg->data, (size_t)seg->length);
            }
            strFree(seg);
        }
        if (!ok) {
            if (gb.data) {
                // Wipes max rather than length, which covers the spare room too.
                wipe(gb.data, (size_t)gb.max);
                free(gb.data);
            }
            return nullptr;
        }
        // Ownership of the joined octets passes from gb to buf, and from there to the record.
        buf = gb.data;
        bufLen = gb.length;
        if (bufLen == 0 && buf) {
            free(buf);
            buf = nullptr;
        }
    }

    ASN1_STRING* ret = (a && *a) ? *a : nullptr;
    if (!ret) {
        // A new record built from segments gets the OCTET STRING type whatever the tag. A record
        // passed in keeps its type in that case, and takes the tag only from a primitive element.
        ret = strNew(primitive ? tag : QX_V_ASN1_OCTET_STRING);
        if (!ret) {
            if (buf) {
                wipe(buf, (size_t)bufLen);
                free(buf);
            }
            return nullptr;
        }
    }
    releaseData(ret);
    ret->data = buf;
    ret->length = bufLen;
    if (primitive) ret->type = tag;
    *pp = p;
    if (a) *a = ret;
    return ret;
}

}  // namespace

ASN1_STRING* strNew(int32_t type) {
    ASN1_STRING* s = static_cast<ASN1_STRING*>(calloc(1, sizeof(ASN1_STRING)));
    if (s) s->type = type;
    return s;
}

void strFree(ASN1_STRING* s) {
    if (!s) return;
    releaseData(s);
    wipe(s, sizeof *s);
    free(s);
}

// The copy is made before the old data is released, so data may point into the record's own
// buffer, and a failed allocation leaves the record unchanged. Length 0 leaves data null; no NUL
// octet is added.
int strSetData(ASN1_STRING* s, const unsigned char* data, int32_t len) {
    if (!s || len < 0 || (len > 0 && !data)) return 0;
    unsigned char* buf = nullptr;
    if (len > 0) {
        buf = static_cast<unsigned char*>(malloc((size_t)len));
        if (!buf) return 0;
        memcpy(buf, data, (size_t)len);
    }
    releaseData(s);
    s->data = buf;
    s->length = len;
    return 1;
}

ASN1_STRING* getBytes(ASN1_STRING** a, const unsigned char** pp, int32_t max, int32_t tag,
                      int32_t xclass) {
    return getBytesRec(a, pp, max, tag, xclass, 0);
}

int32_t putBytes(const ASN1_STRING* a, unsigned char** pp, int32_t tag, int32_t xclass) {
    if (!a) return 0;
    // A BIT STRING needs its unused-bits octet ahead of the value, so it has its own writer;
    // xclass is not used on that path.
    if (tag == QX_V_ASN1_BIT_STRING) return putBitString(a, pp);
    int32_t len = a->data ? a->length : 0;
    if (len < 0) return 0;
    int32_t size = QX_ASN1_object_size(0, len, tag);
    if (size < 0 || !pp || !*pp) return size;
    unsigned char* p = *pp;
    // SEQUENCE and SET carry the constructed bit in DER. The record's data is copied as their
    // content, so it must already hold the encoded members.
    int constructed = (tag == QX_V_ASN1_SEQUENCE || tag == QX_V_ASN1_SET) ? 1 : 0;
    QX_ASN1_put_object(&p, constructed, len, tag, xclass);
    if (len > 0) memcpy(p, a->data, (size_t)len);
    return size;
}

}  // namespace qx_der

using namespace qx_der;

extern "C" {

ASN1_STRING* ASN1_STRING_type_new(int32_t type) { return strNew(type); }

ASN1_STRING* ASN1_STRING_new(void) { return strNew(QX_V_ASN1_OCTET_STRING); }

void ASN1_STRING_free(ASN1_STRING* a) { strFree(a); }

int ASN1_STRING_set(ASN1_STRING* str, const void* data, int32_t len) {
    if (!str) return 0;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    if (len < 0) {
        if (!src) return 0;
        size_t n = strlen(reinterpret_cast<const char*>(src));
        if (n > 0x7FFFFFFE) return 0;
        len = (int32_t)n;
    }
    if (len > 0x7FFFFFFE) return 0;
    // The NUL goes to data[len], so the old buffer serves only when len is below the current
    // length. From length 5, len 4 reuses it, while len 5 needs a new one of 6 octets.
    if (!str->data || str->length <= len) {
        // The current buffer holds at least `length` octets; make a new one.
        unsigned char* buf = static_cast<unsigned char*>(calloc((size_t)len + 1, 1));
        if (!buf) return 0;
        if (src) {
            memcpy(buf, src, (size_t)len);
        } else if (str->data && str->length > 0) {
            // Null data keeps the old octets that fit: going from length 2 to 5 leaves those two
            // followed by three zeros.
            memcpy(buf, str->data, (size_t)(str->length < len ? str->length : len));
        }
        releaseData(str);
        str->data = buf;
    } else {
        // The source may overlap the record's own buffer, hence memmove.
        if (src) memmove(str->data, src, (size_t)len);
        // Octets beyond the new length are no longer part of the value.
        wipe(str->data + len, (size_t)(str->length - len));
    }
    str->data[len] = 0;
    str->length = len;
    return 1;
}

ASN1_STRING* ASN1_STRING_dup(const ASN1_STRING* a) {
    if (!a) return nullptr;
    ASN1_STRING* r = strNew(a->type);
    if (!r) return nullptr;
    // The length must be positive here, since ASN1_STRING_set would take a negative one as a
    // request to measure text.
    if (a->data && a->length > 0) {
        if (!ASN1_STRING_set(r, a->data, a->length)) {
            strFree(r);
            return nullptr;
        }
    } else {
        r->length = a->data ? a->length : 0;
    }
    r->flags = a->flags;
    return r;
}

// Null equals null and sorts before a record. A shorter value sorts first whatever its octets, so
// 02 comes before 01 00. Flags take no part.
int ASN1_STRING_cmp(const ASN1_STRING* a, const ASN1_STRING* b) {
    if (!a || !b) return (a == b) ? 0 : (a ? 1 : -1);
    int32_t la = a->data ? a->length : 0, lb = b->data ? b->length : 0;
    if (la != lb) return la - lb;
    if (la > 0) {
        int c = memcmp(a->data, b->data, (size_t)la);
        if (c) return c;
    }
    return a->type - b->type;
}

int32_t QX_BUF_MEM_grow(GrowBuffer* str, int32_t len) {
    if (!str || len < 0) return 0;
    // Shrinking keeps the buffer and its old octets, which is why growing again within max has to
    // zero the gap.
    if (len <= str->length) {
        str->length = len;
        return len;
    }
    if (str->data && len <= str->max) {
        memset(str->data + str->length, 0, (size_t)(len - str->length));
        str->length = len;
        return len;
    }
    // Keeps the size computation within int32_t: the largest accepted len, 1610612730, gives n =
    // 2147483644.
    if (len > (0x7FFFFFFF / 4) * 3 - 3) return 0;
    // Allocates about a third more than asked, so that repeated appends do not each reallocate. A
    // len of 10 gives 16 octets.
    int32_t n = (len + 3) / 3 * 4;
    unsigned char* buf = static_cast<unsigned char*>(calloc((size_t)n, 1));
    if (!buf) return 0;
    if (str->data) {
        if (str->length > 0) memcpy(buf, str->data, (size_t)str->length);
        wipe(str->data, (size_t)str->max);
        free(str->data);
    }
    str->data = buf;
    str->max = n;
    str->length = len;
    return len;
}

ASN1_STRING* QX_d2i_ASN1_bytes(ASN1_STRING** a, const unsigned char** pp, int32_t max, int32_t tag,
                               int32_t xclass) {
    return getBytes(a, pp, max, tag, xclass);
}

int32_t QX_i2d_ASN1_bytes(const ASN1_STRING* a, unsigned char** pp, int32_t tag, int32_t xclass) {
    return putBytes(a, pp, tag, xclass);
}

}  // extern "C"
