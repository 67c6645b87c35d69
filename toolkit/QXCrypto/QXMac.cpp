/*
 * Computes and checks MACs through the QREL engine, and derives PBKDF2 keys with an HMAC built
 * here on the SHA-1 and SHA-256 functions. The MAC calls translate the toolkit id and then share
 * macOver, which prepares the data and runs the engine. PBKDF2 doesn't use the engine: it checks
 * its arguments, picks a hash wrapper and runs the pbkdf2 template with it.
 */
#include "QXMac.h"

#include <stdlib.h>
#include <string.h>

#include "QREL_API.h"
#include "SHA1.h"
#include "SHA256.h"

using B514Q::ByteString;

QXMac::QXMac() { m_pszClassName = "QXMac"; }

QXMac::~QXMac() {}

// Two results come back: the return value reports a failure of this helper, and engineRc holds the
// engine's own code. Callers must test both, the return value first, because engineRc isn't set
// when the allocation fails. When generating, macLen is the capacity on entry and the engine may
// change it; when verifying, it is only read.
int QXMac::macOver(bool verify, int engineAlg, unsigned char* key, int keyLen, unsigned char* data, int dataLen,
                   unsigned char* mac, int32_t* macLen, int* engineRc) {
    static unsigned char none = 0;
    if (!data && dataLen == 0) data = &none;
    // With 16 bytes of data the engine sees 24, and with none it sees 8; 13 bytes go through
    // unchanged below. The upper limit keeps dataLen + 8 within an int.
    if (engineAlg == 31001 && dataLen >= 0 && dataLen % 8 == 0 && dataLen <= 0x7fffffff - 8) {
        // The data is followed by one block of zero bytes.
        unsigned char* p = static_cast<unsigned char*>(calloc((size_t)dataLen + 8, 1));
        if (!p) return fail("pDataPtr", 9, "The memory allocation is failed.");
        // calloc has already zeroed the extra block, so only the data needs copying.
        if (dataLen > 0 && data) memcpy(p, data, (size_t)dataLen);
        *engineRc = verify ? QREL_VerifyMAC(key, keyLen, engineAlg, mac, *macLen, p, dataLen + 8)
                           : QREL_GenerateMAC(key, keyLen, engineAlg, mac, macLen, p, dataLen + 8);
        B514Q::secureZero(p, (unsigned long)dataLen + 8);
        free(p);
        return 0;
    }
    *engineRc = verify ? QREL_VerifyMAC(key, keyLen, engineAlg, mac, *macLen, data, dataLen)
                       : QREL_GenerateMAC(key, keyLen, engineAlg, mac, macLen, data, dataLen);
    return 0;
}

int QXMac::GenerateMAC(int algId, unsigned char* key, int keyLen, unsigned char* data, int dataLen, ByteString* mac) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenerateMAC", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    unsigned char buf[128];
    int32_t n = sizeof buf;
    int rc = 0;
    const int code = macOver(false, ea, key, keyLen, data, dataLen, buf, &n, &rc);
    if (code != 0) return code;
    if (rc != 0) return fail("QREL_GenerateMAC", 10, QREL_GetError(rc));
    if (mac) mac->setBuffer(buf, n);
    B514Q::secureZero(buf, sizeof buf);
    return 0;
}

int QXMac::GenerateMAC(int algId, ByteString& key, ByteString& data, ByteString* mac) {
    return GenerateMAC(algId, key.getBuffer(), (int)key.getLength(), data.getBuffer(), (int)data.getLength(), mac);
}

int QXMac::VerifyMAC(int algId, unsigned char* key, int keyLen, unsigned char* data, int dataLen, unsigned char* mac,
                     int macLen) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "VerifyMAC", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    // macOver takes the length by pointer for both directions, so the verify path hands it a local
    // copy.
    int32_t n = macLen;
    int rc = 0;
    const int code = macOver(true, ea, key, keyLen, data, dataLen, mac, &n, &rc);
    if (code != 0) return code;
    // A nonzero engine code ends here whether the MAC differs or the engine could not run; the
    // QREL_GetError text is what tells them apart.
    if (rc != 0) return fail("QREL_VerifyMAC", 2, QREL_GetError(rc));
    return 0;
}

int QXMac::VerifyMAC(int algId, ByteString& key, ByteString& data, ByteString& mac) {
    return VerifyMAC(algId, key.getBuffer(), (int)key.getLength(), data.getBuffer(), (int)data.getLength(),
                     mac.getBuffer(), (int)mac.getLength());
}

int QXMac::GenerateMAC_Init(int, ByteString&, int) { return notSupported("GenerateMAC_Init"); }
int QXMac::GenerateMAC_Update(unsigned char*, int) { return notSupported("GenerateMAC_Update"); }
int QXMac::GenerateMAC_Update(ByteString&) { return notSupported("GenerateMAC_Update"); }
int QXMac::GenerateMAC_Final(ByteString*) { return notSupported("GenerateMAC_Final"); }
int QXMac::VerifyMAC_Init(int, ByteString&, int) { return notSupported("VerifyMAC_Init"); }
int QXMac::VerifyMAC_Update(unsigned char*, int) { return notSupported("VerifyMAC_Update"); }
int QXMac::VerifyMAC_Update(ByteString&) { return notSupported("VerifyMAC_Update"); }
int QXMac::VerifyMAC_Final(ByteString&) { return notSupported("VerifyMAC_Final"); }

namespace {

// Gives pbkdf2 the context type, sizes and calls of one hash under fixed names. kBlock is the HMAC
// block size and sets the pad length; kDigest is the size of one output block. Another PRF needs
// the same members.
struct Sha1Prf {
    typedef E_SHA1_CTX Ctx;
    enum { kBlock = 64, kDigest = 20 };
    static void init(Ctx* c) { E_SHA1_Init(c); }
    static void update(Ctx* c, const unsigned char* p, uint32_t n) { E_SHA1_Update(c, p, n); }
    static void final(Ctx* c, unsigned char* d) { E_SHA1_Final(c, d); }
};

struct Sha256Prf {
    typedef E_SHA256_CTX Ctx;
    enum { kBlock = 64, kDigest = 32 };
    static void init(Ctx* c) { E_SHA256_Init(c); }
    static void update(Ctx* c, const unsigned char* p, uint32_t n) { E_SHA256_Update(c, p, n); }
    static void final(Ctx* c, unsigned char* d) { E_SHA256_Final(c, d); }
};

// The hash states after the inner and the outer pad, made once; each HMAC of
// the iteration then starts from a copy of them.
template <class H>
void pbkdf2(const unsigned char* pw, int pwLen, const unsigned char* salt, int saltLen, int iterations, int dkLen,
            unsigned char* dk) {
    typedef typename H::Ctx Ctx;
    unsigned char key[H::kBlock] = {0};
    // HMAC works on a key of exactly one block. A password over 64 bytes is replaced by its
    // digest, one of 64 or fewer is copied, and the zero initialisation fills the rest.
    if (pwLen > H::kBlock) {
        Ctx c;
        H::init(&c);
        H::update(&c, pw, static_cast<uint32_t>(pwLen));
        H::final(&c, key);
    } else if (pwLen > 0) {
        memcpy(key, pw, static_cast<size_t>(pwLen));
    }
    unsigned char pad[H::kBlock];
    Ctx inner, outer;
    // 0x36 and 0x5c are the inner and outer pad bytes that HMAC defines. The pad buffer is reused,
    // so inner must absorb it before the second loop overwrites it.
    for (int i = 0; i < H::kBlock; ++i) pad[i] = static_cast<unsigned char>(key[i] ^ 0x36);
    H::init(&inner);
    H::update(&inner, pad, H::kBlock);
    for (int i = 0; i < H::kBlock; ++i) pad[i] = static_cast<unsigned char>(key[i] ^ 0x5c);
    H::init(&outer);
    H::update(&outer, pad, H::kBlock);

    unsigned char u[H::kDigest], f[H::kDigest];
    // PBKDF2 counts its output blocks from 1, not 0; starting elsewhere would give a different
    // key.
    for (int block = 1, done = 0; done < dkLen; ++block) {
        // The block number is appended to the salt as four bytes, high byte first: block 1 is 00
        // 00 00 01.
        const unsigned char idx[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                      static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        // inner and outer are only copied from here on. Updating them directly would spoil the
        // later HMACs.
        Ctx c = inner;
        if (saltLen > 0) H::update(&c, salt, static_cast<uint32_t>(saltLen));
        H::update(&c, idx, 4);
        H::final(&c, u);
        c = outer;
        H::update(&c, u, H::kDigest);
        H::final(&c, u);
        memcpy(f, u, sizeof f);
        // u holds the latest HMAC and is the input of the next one, while f gathers the XOR of
        // them all. With 3 iterations f ends as U1 ^ U2 ^ U3; with 1 the loop is skipped and f is
        // U1.
        for (int j = 2; j <= iterations; ++j) {
            c = inner;
            H::update(&c, u, H::kDigest);
            H::final(&c, u);
            c = outer;
            H::update(&c, u, H::kDigest);
            H::final(&c, u);
            for (int k = 0; k < H::kDigest; ++k) f[k] ^= u[k];
        }
        // The last block is cut to what is still wanted: for a dkLen of 48, SHA-1 gives 20 + 20 +
        // 8 bytes and SHA-256 gives 32 + 16.
        const int n = dkLen - done < H::kDigest ? dkLen - done : H::kDigest;
        memcpy(dk + done, f, static_cast<size_t>(n));
        done += n;
    }
    B514Q::secureZero(key, sizeof key);
    B514Q::secureZero(pad, sizeof pad);
    B514Q::secureZero(&inner, sizeof inner);
    B514Q::secureZero(&outer, sizeof outer);
    B514Q::secureZero(u, sizeof u);
    B514Q::secureZero(f, sizeof f);
}

}  // namespace

int QXMac::PBKDF2(int algId, const unsigned char* password, int passwordLen, const unsigned char* salt, int saltLen,
                  int iterations, int dkLen, ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PBKDF2", kLastEntered);
    // The toolkit ids are compared directly, without getQREL_AlgID, as no engine id is needed.
    if (algId != 5030 && algId != 5040) {
        ByteString msg;
        msg.format2K("nAlgID(%d) is not a PBKDF2 PRF.", algId);
        return fail("nAlgID", 1, msg);
    }
    // An empty password or salt is accepted, even with a null pointer, but null with a positive
    // length is not.
    if (passwordLen < 0 || (passwordLen > 0 && !password) || saltLen < 0 || (saltLen > 0 && !salt) ||
        dkLen <= 0 || dkLen > 1024 || !out) {
        return fail("arguments", 2, "Bad PBKDF2 arguments.");
    }
    if (iterations < 1) iterations = 1;  // a count of 0 derives as one iteration
    // The key is derived into a local object and swapped in at the end, so a failed call leaves
    // out unchanged.
    ByteString dk;
    if (dk.setBuffSize(dkLen) != 0 || dk.setLength(dkLen) != 0) {
        return fail("dk", 2, "The memory allocation is failed.");
    }
    if (algId == 5030)
        pbkdf2<Sha1Prf>(password, passwordLen, salt, saltLen, iterations, dkLen, dk.getBuffer());
    else
        pbkdf2<Sha256Prf>(password, passwordLen, salt, saltLen, iterations, dkLen, dk.getBuffer());
    out->swap(dk);
    return 0;
}
