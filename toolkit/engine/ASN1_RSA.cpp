// DER codecs of RSA public and private keys.
#include "ASN1_RSA.h"

#include "ASN1_Local.h"

using namespace qx_der;

namespace {

constexpr int32_t kMaxOctets = E_RSA_MAX_MODULUS_BYTES;

int32_t otherPrimeCount(const RSAKEY* key) {
    if (key->primes < 3) return 0;
    return key->primes - 2 > 2 ? 2 : key->primes - 2;
}

int32_t entryContent(const RSAKEY* key, int32_t i) {
    return enumIntegerSize(&key->r[i]) + enumIntegerSize(&key->dr[i]) + enumIntegerSize(&key->t[i]);
}

const ENUM* const* mainFields(const RSAKEY* key, const ENUM* (&f)[8]) {
    f[0] = &key->n;
    f[1] = &key->e;
    f[2] = &key->d;
    f[3] = &key->p;
    f[4] = &key->q;
    f[5] = &key->dP;
    f[6] = &key->dQ;
    f[7] = &key->qInv;
    return f;
}

// Content of the private key SEQUENCE with the given number of extra primes.
int64_t privateContent(const RSAKEY* key, int32_t extra, int32_t* infosContent) {
    const ENUM* f[8];
    mainFields(key, f);
    int64_t content = 3;  // version
    for (const ENUM* v : f) content += enumIntegerSize(v);
    int32_t infos = 0;
    for (int32_t i = 0; i < extra; ++i)
        infos += QX_ASN1_object_size(1, entryContent(key, i), QX_V_ASN1_SEQUENCE);
    if (extra > 0) content += QX_ASN1_object_size(1, infos, QX_V_ASN1_SEQUENCE);
    if (infosContent) *infosContent = infos;
    return content;
}

// Skips one INTEGER item of the SEQUENCE, remembering its first content octet.
int seqSkipInteger(SeqReadContext* c, unsigned char* first) {
    c->q = c->p;
    int32_t len = 0, tag = 0, xclass = 0, hl = 0;
    int inf = getHeader(&c->p, &len, &tag, &xclass, c->slen, &hl);
    if ((inf & QX_ASN1_HEADER_ERROR) || tag != QX_V_ASN1_INTEGER) {
        c->p = c->q;
        return -1;
    }
    *first = len > 0 ? c->p[0] : 0;
    c->p += len;
    return seqItemDone(c) ? 1 : -1;
}

int atEndOfContents(const SeqReadContext* c) {
    return c->slen >= 2 && c->p[0] == 0 && c->p[1] == 0;
}

// Reads otherPrimeInfos at c->p (a SEQUENCE header already peeked).
int readOtherPrimeInfos(SeqReadContext* c, RSAKEY* key) {
    c->q = c->p;
    const unsigned char* pos = c->p;
    SeqReadContext o;
    seqBegin(&o, &pos, c->slen);
    int32_t left = c->slen;
    if (!QX_asn1_GetSequence(&o, &left)) return -1;
    const int indefinite = o.inf & QX_ASN1_HEADER_INDEFINITE;
    for (int32_t i = 0; i < 2 && o.slen > 0 && !(indefinite && atEndOfContents(&o)); ++i) {
        if (o.p[0] != 0x30) return -1;
        o.q = o.p;
        const unsigned char* epos = o.p;
        SeqReadContext e;
        seqBegin(&e, &epos, o.slen);
        int32_t eleft = o.slen;
        if (!QX_asn1_GetSequence(&e, &eleft)) return -1;
        if (seqReadEnum(&e, &key->r[i], kMaxOctets) != 1) return -1;
        if (seqReadEnum(&e, &key->dr[i], kMaxOctets) != 1) return -1;
        if (seqReadEnum(&e, &key->t[i], kMaxOctets) != 1) return -1;
        if (!QX_asn1_Finish(&e)) return -1;
        o.p = epos;
        if (!seqItemDone(&o)) return -1;
        ++key->primes;
    }
    // Entries beyond the second are not used; a definite list is passed over.
    if (!indefinite) {
        o.p += o.slen;
        o.slen = 0;
    }
    if (!QX_asn1_Finish(&o)) return -1;
    c->p = pos;
    return seqItemDone(c) ? 1 : -1;
}

}  // namespace

extern "C" {

int32_t E_ASN1_PutRSAPublicKey(const RSAKEY* key, unsigned char* out) {
    if (!key) return 0;
    int32_t content = enumIntegerSize(&key->n) + enumIntegerSize(&key->e);
    int32_t size = QX_ASN1_object_size(1, content, QX_V_ASN1_SEQUENCE);
    if (!out) return size;
    unsigned char* p = out;
    QX_ASN1_put_object(&p, 1, content, QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
    putEnumInteger(&p, &key->n);
    putEnumInteger(&p, &key->e);
    return size;
}

int E_ASN1_GetRSAPublicKey(RSAKEY* key, const unsigned char* in, int32_t len) {
    if (!key || !in || len <= 0) return -1;
    const unsigned char* pos = in;
    SeqReadContext c;
    seqBegin(&c, &pos, len);
    int32_t left = len;
    if (!QX_asn1_GetSequence(&c, &left)) return -1;
    if (seqReadEnum(&c, &key->n, kMaxOctets) != 1) return -1;
    if (seqReadEnum(&c, &key->e, kMaxOctets) != 1) return -1;
    return QX_asn1_Finish(&c) ? 1 : -1;
}

int32_t E_ASN1_GetRSAPublicKeyBytes(const RSAKEY* key) { return E_ASN1_PutRSAPublicKey(key, nullptr); }

int32_t E_ASN1_PutRSAPrivateKey(const RSAKEY* key, unsigned char* out) {
    if (!key) return 0;
    const int32_t extra = otherPrimeCount(key);
    int32_t infos = 0;
    int64_t content = privateContent(key, extra, &infos);
    if (content > 0x7FFFFFF0) return -1;
    int32_t size = QX_ASN1_object_size(1, (int32_t)content, QX_V_ASN1_SEQUENCE);
    if (!out) return size;
    unsigned char* p = out;
    QX_ASN1_put_object(&p, 1, (int32_t)content, QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
    *p++ = 0x02;
    *p++ = 0x01;
    *p++ = extra > 0 ? 0x01 : 0x00;
    const ENUM* f[8];
    mainFields(key, f);
    for (const ENUM* v : f) putEnumInteger(&p, v);
    if (extra > 0) {
        QX_ASN1_put_object(&p, 1, infos, QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
        for (int32_t i = 0; i < extra; ++i) {
            QX_ASN1_put_object(&p, 1, entryContent(key, i), QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
            putEnumInteger(&p, &key->r[i]);
            putEnumInteger(&p, &key->dr[i]);
            putEnumInteger(&p, &key->t[i]);
        }
    }
    return size;
}

int E_ASN1_GetRSAPrivateKey(RSAKEY* key, const unsigned char* in, int32_t len) {
    if (!key) return -1;
    key->primes = 2;
    if (!in || len <= 0) return -1;
    const unsigned char* pos = in;
    SeqReadContext c;
    seqBegin(&c, &pos, len);
    int32_t left = len;
    if (!QX_asn1_GetSequence(&c, &left)) return -1;
    unsigned char version = 0;
    if (seqSkipInteger(&c, &version) != 1) return -1;
    ENUM* f[8] = {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv};
    for (ENUM* v : f)
        if (seqReadEnum(&c, v, kMaxOctets) != 1) return -1;
    if (seqPeek(&c, 0x30) && version != 0) {
        if (readOtherPrimeInfos(&c, key) != 1) return -1;
    }
    return QX_asn1_Finish(&c) ? 1 : -1;
}

int32_t E_ASN1_GetRSAPrivateKeyBytes(const RSAKEY* key) {
    if (!key) return 0;
    int64_t content = privateContent(key, 0, nullptr);
    if (content > 0x7FFFFFF0) return 0;
    return QX_ASN1_object_size(1, (int32_t)content, QX_V_ASN1_SEQUENCE);
}

int E_ASN1_GetRSAPublicExponent(uint32_t* e, const unsigned char* params, int32_t len) {
    if (!e) return -1;
    if (!params || len == 0) {
        *e = 65537;
        return 1;
    }
    *e = 0;
    if (len < 2 || params[0] != 0x02 || params[1] > 4 || len != params[1] + 2) return -1;
    uint32_t v = 0;
    for (int32_t i = 0; i < params[1]; ++i) v = (v << 8) | params[2 + i];
    *e = v;
    return 1;
}

}  // extern "C"
