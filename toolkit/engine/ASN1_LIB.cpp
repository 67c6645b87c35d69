// Identifier and length octets, encoded sizes and SEQUENCE reading of the
// engine's DER layer.
#include "ASN1_LIB.h"

#include <string.h>

#include "ASN1_Local.h"

namespace qx_der {

// Parses and builds identifier and length octets and reads SEQUENCEs in two ways. On the tolerant
// route, seqBegin sets up the context, QX_asn1_GetSequence reads the header, seqItemDone charges
// each item against slen and QX_asn1_Finish checks the end, in that order. The strict route,
// derElement and derWholeSequence, keeps no state and takes only definite, minimal lengths.
// Writers take sizes from QX_ASN1_object_size and octets from QX_ASN1_put_object, so a change to
// one must be matched in the other.
int getHeader(const unsigned char** pp, int32_t* plength, int32_t* ptag, int32_t* pclass,
              int32_t max, int32_t* hlen) {
    const unsigned char* start = *pp;
    const unsigned char* p = start;
    int ret = QX_ASN1_get_object(&p, plength, ptag, pclass, max);
    if (ret & QX_ASN1_HEADER_ERROR) return QX_ASN1_HEADER_ERROR;
    int32_t h = (int32_t)(p - start);
    // The content must lie within what the caller made available.
    if (!(ret & QX_ASN1_HEADER_INDEFINITE) && *plength > max - h) return QX_ASN1_HEADER_ERROR;
    *pp = p;
    if (hlen) *hlen = h;
    return ret;
}

void seqBegin(SeqReadContext* c, const unsigned char** pp, int32_t length) {
    memset(c, 0, sizeof *c);
    // The context keeps the address of the caller's position variable, which must stay alive until
    // QX_asn1_Finish writes to it.
    c->pp = pp;
    c->p = *pp;
    c->q = *pp;
    c->max = (*pp && length > 0) ? *pp + length : nullptr;
}

int seqItemDone(SeqReadContext* c) {
    int32_t used = (int32_t)(c->p - c->q);
    // An item that used more than slen ran past the SEQUENCE's content.
    if (used < 0 || used > c->slen) return 0;
    c->slen -= used;
    c->q = c->p;
    return 1;
}

int derElement(const unsigned char** pp, const unsigned char* end, unsigned char id,
               const unsigned char** content, int32_t* len) {
    if (!pp || !*pp || !end || *pp >= end || end - *pp < 2) return 0;
    const unsigned char* p = *pp;
    if (*p++ != id) return 0;
    uint32_t n = *p++;
    if (n & 0x80) {
        // Long form: only for lengths above 127, in as few octets as they need.
        const int32_t count = (int32_t)(n & 0x7F);
        // A count of 0 is the indefinite form 0x80, and a leading zero octet means that fewer
        // would have done; neither is DER.
        if (count < 1 || count > 4 || end - p < count || p[0] == 0) return 0;
        n = 0;
        for (int32_t i = 0; i < count; ++i) n = (n << 8) | *p++;
        // 81 7F is refused because 127 fits the short form, while 81 80 (128) is the first valid
        // long form. The upper limit keeps the cast to int32_t exact.
        if (n < 0x80 || n > 0x7FFFFFFFu) return 0;
    }
    if ((uint64_t)(end - p) < n) return 0;
    *content = p;
    *len = (int32_t)n;
    *pp = p + n;
    return 1;
}

int derWholeSequence(const unsigned char* in, int32_t len, const unsigned char** body,
                     const unsigned char** bodyEnd) {
    if (!in || len <= 0) return 0;
    const unsigned char* p = in;
    int32_t n = 0;
    // Requiring p to land on in + len refuses octets after the SEQUENCE.
    if (!derElement(&p, in + len, 0x30, body, &n) || p != in + len) return 0;
    *bodyEnd = *body + n;
    return 1;
}

int seqPeek(const SeqReadContext* c, unsigned char b) {
    // slen is tested first so that c->p is not read once the content is used up.
    return c->slen > 0 && c->p[0] == b;
}

}  // namespace qx_der

using namespace qx_der;

extern "C" {

int QX_ASN1_get_object(const unsigned char** pp, int32_t* plength, int32_t* ptag, int32_t* pclass,
                       int32_t max) {
    if (!pp || !*pp || !plength || !ptag || !pclass || max <= 0) return QX_ASN1_HEADER_ERROR;
    const unsigned char* p = *pp;
    int32_t left = max;

    unsigned char id = *p++;
    --left;
    int ret = id & QX_V_ASN1_CONSTRUCTED;
    int32_t xclass = id & 0xC0;
    int32_t tag = id & 0x1F;
    if (tag == 0x1F) {
        // High tag number: base-128 groups, most significant first.
        uint32_t t = 0;
        for (;;) {
            if (left <= 0) return QX_ASN1_HEADER_ERROR;
            unsigned char b = *p++;
            --left;
            // Checking before the shift keeps t within 31 bits. The groups 81 01 give (1 << 7) | 1
            // = 129.
            if (t > (0x7FFFFFFFu >> 7)) return QX_ASN1_HEADER_ERROR;
            t = (t << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) break;
        }
        tag = (int32_t)t;
    }

    if (left <= 0) return QX_ASN1_HEADER_ERROR;
    unsigned char l = *p++;
    --left;
    int32_t length = 0;
    if (l == 0x80) {
        // Indefinite length is allowed for constructed encodings only.
        if (!(ret & QX_V_ASN1_CONSTRUCTED)) return QX_ASN1_HEADER_ERROR;
        ret |= QX_ASN1_HEADER_INDEFINITE;
    } else if (l & 0x80) {
        int32_t n = l & 0x7F;
        // The loop below does not check the limit itself, so all n octets must be available
        // beforehand.
        if (n > left) return QX_ASN1_HEADER_ERROR;
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The same guard as for tags, one octet at a time: 82 01 00 gives 256. Leading zero
            // octets are tolerated here, unlike in derElement.
            if (v > (0x7FFFFFFFu >> 8)) return QX_ASN1_HEADER_ERROR;
            v = (v << 8) | *p++;
        }
        left -= n;
        length = (int32_t)v;
    } else {
        length = l;
    }

    *plength = length;
    *ptag = tag;
    *pclass = xclass;
    *pp = p;
    return ret;
}

void QX_ASN1_put_object(unsigned char** pp, int constructed, int32_t length, int32_t tag,
                        int32_t xclass) {
    if (!pp || !*pp) return;
    unsigned char* p = *pp;
    unsigned char id = (unsigned char)((xclass & 0xC0) | (constructed ? QX_V_ASN1_CONSTRUCTED : 0));
    if (tag >= 0 && tag <= 30) {
        *p++ = (unsigned char)(id | tag);
    } else {
        *p++ = (unsigned char)(id | 0x1F);
        uint32_t t = (uint32_t)tag;
        int groups = 0;
        for (uint32_t v = t; v; v >>= 7) ++groups;
        // Every group but the last carries the 0x80 continuation bit, so tag 129 is written as 81
        // 01 after the identifier octet.
        for (int g = groups - 1; g >= 0; --g) {
            unsigned char b = (unsigned char)((t >> (7 * g)) & 0x7F);
            if (g) b |= 0x80;
            *p++ = b;
        }
    }
    if (constructed == 2 && length == 0) {
        *p++ = 0x80;
    } else if (length <= 127) {
        *p++ = (unsigned char)(length < 0 ? 0 : length);
    } else {
        int n = 0;
        for (uint32_t v = (uint32_t)length; v; v >>= 8) ++n;
        *p++ = (unsigned char)(0x80 | n);
        for (int i = n - 1; i >= 0; --i) *p++ = (unsigned char)((uint32_t)length >> (8 * i));
    }
    *pp = p;
}

int32_t QX_ASN1_object_size(int constructed, int32_t length, int32_t tag) {
    if (length < 0) return -1;
    // The sum is kept in 64 bits so that a total beyond int32_t is noticed at the end instead of
    // wrapping.
    int64_t ret = (int64_t)length + 1;
    if (tag > 30) {
        for (uint32_t t = (uint32_t)tag; t; t >>= 7) ++ret;
    }
    // These two are the 00 00 end-of-contents octets of an indefinite encoding, which
    // QX_ASN1_put_object does not write.
    if (constructed == 2 && length == 0) ret += 2;
    ++ret;
    if (tag == QX_V_ASN1_BIT_STRING) ++ret;
    // The long form adds one octet for each octet of the length: 300 content octets under tag 2
    // give 300 + 1 + 1 + 2 = 304.
    if (length > 127) {
        for (uint32_t l = (uint32_t)length; l; l >>= 8) ++ret;
    }
    return ret > 0x7FFFFFFF ? -1 : (int32_t)ret;
}

int QX_ASN1_check_infinite_end(const unsigned char** pp, int32_t remaining) {
    // Running out of input counts as the end, so the 00 00 is not required there.
    if (remaining <= 0) return 1;
    if (remaining >= 2 && pp && *pp && (*pp)[0] == 0 && (*pp)[1] == 0) {
        *pp += 2;
        return 1;
    }
    return 0;
}

int QX_asn1_GetSequence(SeqReadContext* c, int32_t* length) {
    if (!c || !length || !c->p) return 0;
    const unsigned char* start = c->p;
    const unsigned char* p = c->p;
    int32_t slen = 0, tag = 0, xclass = 0;
    int inf = QX_ASN1_get_object(&p, &slen, &tag, &xclass, *length);
    if (inf & QX_ASN1_HEADER_ERROR) return 0;
    if (tag != QX_V_ASN1_SEQUENCE) return 0;
    int32_t rest = *length - (int32_t)(p - start);
    if (c->max && rest < 0) return 0;
    // An indefinite SEQUENCE states no size, so slen starts as all that is left and QX_asn1_Finish
    // looks for the end-of-contents octets.
    if (inf == (QX_V_ASN1_CONSTRUCTED | QX_ASN1_HEADER_INDEFINITE)) {
        slen = rest;
    } else if (c->max && slen > rest) {
        // The stated content runs past the input.
        return 0;
    }
    c->inf = inf;
    c->tag = tag;
    c->xclass = xclass;
    c->slen = slen;
    c->p = p;
    c->q = p;
    c->eos = 0;
    *length = rest;
    return 1;
}

int QX_asn1_Finish(SeqReadContext* c) {
    if (!c) return 0;
    const int indefinite = c->inf == (QX_V_ASN1_CONSTRUCTED | QX_ASN1_HEADER_INDEFINITE);
    if (indefinite && !c->eos) {
        const unsigned char* before = c->p;
        if (!QX_ASN1_check_infinite_end(&c->p, c->slen)) return 0;
        // The end-of-contents octets are charged to slen as well, and eos stops a second call from
        // looking for them again.
        c->slen -= (int32_t)(c->p - before);
        c->eos = 1;
    }
    if (c->slen != 0) {
        // Under a definite length the items must use up slen exactly. Under an indefinite one,
        // what remains belongs to whatever follows the SEQUENCE.
        if (!indefinite || c->slen < 0) return 0;
    }
    if (c->pp) *c->pp = c->p;
    return 1;
}

}  // extern "C"
