/*
 * Derives key material by chained hashing and either cuts it into a session record or uses it to
 * encrypt data under a password. The MakeKDF overloads hash the random and join key and IV into
 * one secret, MakeKeyBlock runs the salted rounds, and GetSessionKey or GetKDFKeyIV slices the
 * finished block. EncKeyIV and DecKeyIV reach the same block through PasswordKeyIV, then drive the
 * toolkit's cipher. Apart from the slicing, the work needs Init first, because hashes and ciphers
 * run on the toolkit handle.
 */
#include "GenKey.h"

#include <cstring>

#include "Binary.h"
#include "ContextText.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "SessionInfo.h"
#include "ToolkitBytes.h"

using kvp::EmptyBin;
using namespace ProcessCode;

namespace {

const int kSha1 = 1;
const int kSha256 = 4;
// Four salts times one 32-byte SHA-256 digest. MakeKeyBlock writes one digest per salt into a
// buffer of this size, so a change to kSalts must change this too.
const int kBlockLen = 128;
const char* const kSalts[4] = {"A", "BB", "CCC", "DDDD"};

// dst := len bytes of src, the rest of the field zero.
void Put(unsigned char* dst, size_t width, const char* src, int len, int* lenField) {
    // Without the wipe, an 8-byte key written over a 32-byte one would leave 24 old bytes behind
    // it. len must not exceed width.
    secureWipe(dst, width);
    memcpy(dst, src, static_cast<size_t>(len));
    if (lenField) *lenField = len;
}

}  // namespace

// Only records the settings. Until Init has bound the toolkit, Hash and whatever builds on it
// return kNoContext.
CGenKey::CGenKey(int bindingType, int symAlg, int hashAlg, const char* path)
    : m_hToolkit(nullptr),
      m_szInstallPath{},
      m_nBindingType(bindingType),
      m_nSymAlg(symAlg),
      m_nHashAlg(hashAlg),
      m_szLastError{} {
    if (path && *path) {
        // A longer path is cut to 259 characters, which leaves room for the terminator.
        size_t n = strnlen(path, sizeof m_szInstallPath - 1);
        memcpy(m_szInstallPath, path, n);
        m_szInstallPath[n] = '\0';
    }
}

CGenKey::~CGenKey() {
    UnInit();
    memset(m_szInstallPath, 0, sizeof m_szInstallPath);
}

int CGenKey::Init() {
    if (m_hToolkit) return 0;
    if (QX_Initalize(&m_hToolkit, m_nBindingType, m_szInstallPath) == 0) return 0;
    // A failed binding can still leave a handle behind. It is released and nulled so that the next
    // Init tries again instead of taking the early return above.
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
    return kInitFailed;
}

// Nulling the handle makes a second call harmless, which the destructor relies on after an
// explicit UnInit.
void CGenKey::UnInit() {
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
}

// Codes without a case get 16 and 16. The 192-bit and 256-bit ciphers change only the key size,
// since their IV stays one 16-byte block.
void CGenKey::PairSizes(int alg, int* keyLen, int* ivLen) {
    int k = 16, v = 16;
    switch (alg) {
        case 16: k = 8; v = 8; break;                // DES
        case 32: k = 24; v = 8; break;               // triple DES
        case 65: case 81: k = 24; break;             // ARIA-192, AES-192
        case 66: case 82: k = 32; break;             // ARIA-256, AES-256
        // The largest pair: 2 * (32 + 32) = 128 bytes, exactly the whole key block.
        case 240: k = 32; v = 32; break;
        default: break;
    }
    *keyLen = k;
    *ivLen = v;
}

// Replaces the text of the previous failure and returns the code unchanged, so callers can end
// with return Fail(rc). Passing one byte less than the buffer keeps the final zero from the
// memset.
int CGenKey::Fail(int code) {
    memset(m_szLastError, 0, sizeof m_szLastError);
    if (m_hToolkit) QX_GetErrInfo(m_hToolkit, static_cast<int>(sizeof m_szLastError) - 1, m_szLastError);
    return code;
}

int CGenKey::Hash(int hashId, const void* data, int length, CBinary& out) {
    if (!m_hToolkit) return kNoContext;
    ToolkitBytes digest(m_hToolkit);
    // Null data is hashed as empty input, whatever length says.
    BINSTR in{static_cast<unsigned char*>(const_cast<void*>(data)), data ? length : 0};
    int rc = CRYPTHash(m_hToolkit, hashId, &in, digest.get());
    if (rc != 0) return Fail(rc);
    // Success with no digest counts as a failure, so callers may read out after a 0.
    if (digest.empty()) return Fail(kInvalidArgument);
    digest.CopyTo(out);
    return 0;
}

// The algorithm code is ignored: the block is the same for all of them, and only the split
// differs. An empty secret or random is left out of the hash input rather than refused.
int CGenKey::MakeKeyBlock(int, const CBinary& secret, const CBinary& random, CBinary& out) {
    const size_t sl = EmptyBin(secret) ? 0 : static_cast<size_t>(secret.m_nLength);
    const size_t rl = EmptyBin(random) ? 0 : static_cast<size_t>(random.m_nLength);
    unsigned char block[kBlockLen];
    int used = 0;
    int rc = 0;
    for (const char* salt : kSalts) {
        const size_t saltLen = strlen(salt);
        // h1 = SHA-1(salt || secret || random)
        CBinary in;
        in.set(const_cast<char*>(salt), static_cast<int>(saltLen));
        if (sl) {
            CBinary s(secret.m_pData, static_cast<int>(sl));
            in += s;
        }
        if (rl) {
            CBinary r(random.m_pData, static_cast<int>(rl));
            in += r;
        }
        CBinary h1, h2, h3;
        rc = Hash(kSha1, in.m_pData, in.m_nLength, h1);
        // Emptied even on failure, as it holds the secret. It also matters when the secret is
        // empty: h1 is then appended without a set before it and must not follow the old input.
        in.zeroEmpty();
        if (rc != 0) break;
        // h2 = SHA-1(secret || h1)
        if (sl) in.set(secret.m_pData, static_cast<int>(sl));
        in += h1;
        rc = Hash(kSha1, in.m_pData, in.m_nLength, h2);
        in.zeroEmpty();
        h1.zeroEmpty();
        if (rc != 0) break;
        // h3 = SHA-256(h2)
        rc = Hash(kSha256, h2.m_pData, h2.m_nLength, h3);
        h2.zeroEmpty();
        if (rc != 0) break;
        // The copy below takes 32 bytes, and four such copies fill the block exactly, at offsets
        // 0, 32, 64 and 96.
        if (h3.m_nLength != 32) {
            h3.zeroEmpty();
            rc = kInvalidArgument;
            break;
        }
        memcpy(block + used, h3.m_pData, 32);
        used += 32;
        h3.zeroEmpty();
    }
    // out is written only after all four rounds have succeeded; the stack copy is wiped either
    // way.
    if (rc == 0) out.set(reinterpret_cast<char*>(block), kBlockLen);
    secureWipe(block, sizeof block);
    return rc;
}

int CGenKey::MakeKDF(int alg, const CBinary& random, const CBinary& key, const CBinary& iv, CBinary& out) {
    if (EmptyBin(random) || EmptyBin(key) || EmptyBin(iv)) return kInvalidArgument;
    CBinary r;
    int rc = Hash(kSha1, random.m_pData, random.m_nLength, r);
    if (rc != 0) return rc;
    CBinary secret(key.m_pData, key.m_nLength);
    CBinary v(iv.m_pData, iv.m_nLength);
    secret += v;
    // Failures before this point leave out as it was; a failure in MakeKeyBlock leaves it empty.
    out.zeroEmpty();
    rc = MakeKeyBlock(alg, secret, r, out);
    secret.zeroEmpty();
    v.zeroEmpty();
    return rc;
}

int CGenKey::MakeKDF(int alg, const CBinary& random, const CBinary& key, const CBinary& iv, tagSESSIONINFO& session) {
    if (EmptyBin(random) || EmptyBin(key) || EmptyBin(iv)) return kInvalidArgument;
    CBinary r;
    int rc = Hash(m_nHashAlg, random.m_pData, random.m_nLength, r);
    if (rc != 0) return rc;
    CBinary secret(key.m_pData, key.m_nLength);
    CBinary v(iv.m_pData, iv.m_nLength);
    secret += v;
    CBinary block;
    rc = MakeKeyBlock(alg, secret, r, block);
    secret.zeroEmpty();
    v.zeroEmpty();
    if (rc != 0) return rc;
    // Fixed 16-byte pieces whatever alg says. For AES-256 this takes bytes 0 to 15 as the A key,
    // while GetSessionKey takes 0 to 31.
    memcpy(session.keyA, block.m_pData, 16);
    memcpy(session.ivA, block.m_pData + 16, 16);
    memcpy(session.keyB, block.m_pData + 32, 16);
    memcpy(session.ivB, block.m_pData + 48, 16);
    block.zeroEmpty();
    return (alg == 32 || alg == 240) ? kAlgorithmUnsupported : 0;
}

// The pairs lie back to back as key, IV, key, IV. For AES-256 (k = 32, v = 16) the A key is bytes
// 0 to 31, the A IV 32 to 47, the B key 48 to 79 and the B IV 80 to 95, so the block needs at
// least 96 bytes.
int CGenKey::GetSessionKey(int alg, const CBinary& block, tagSESSIONINFO& s) {
    int k = 0, v = 0;
    PairSizes(alg, &k, &v);
    if (EmptyBin(block) || block.m_nLength < 2 * (k + v)) return kInvalidArgument;
    const char* b = block.m_pData;
    Put(s.keyA, sizeof s.keyA, b, k, &s.nKeyALen);
    Put(s.ivA, sizeof s.ivA, b + k, v, &s.nIvALen);
    Put(s.keyB, sizeof s.keyB, b + k + v, k, &s.nKeyBLen);
    Put(s.ivB, sizeof s.ivB, b + 2 * k + v, v, &s.nIvBLen);
    return 0;
}

int CGenKey::GetKDFKeyIV(int alg, const CBinary& block, CBinary& p1, CBinary& p2, CBinary& p3, CBinary& p4) {
    if (EmptyBin(block) || block.m_nLength < 64) return kInvalidArgument;
    p1.set(block.m_pData, 16);
    p2.set(block.m_pData + 16, 16);
    p3.set(block.m_pData + 32, 16);
    p4.set(block.m_pData + 48, 16);
    return (alg == 32 || alg == 240) ? kAlgorithmUnsupported : 0;
}

// Runs the password through the session derivation: the password stands in for the random, h2 for
// the key and h3 for the IV. The first 32 bytes of the block become key and IV.
int CGenKey::PasswordKeyIV(int alg, const CBinary& password, CBinary& key, CBinary& iv) {
    if (EmptyBin(password)) return kInvalidArgument;
    CBinary h0;
    int rc = Hash(kSha256, password.m_pData, password.m_nLength, h0);
    if (rc != 0) return rc;
    if (h0.m_nLength < 32) {
        h0.zeroEmpty();
        return kInvalidArgument;
    }
    // h2 = H(Y || X), h3 = H(h2) with X, Y the two halves of h0.
    CBinary yx(h0.m_pData + 16, 16);
    CBinary x(h0.m_pData, 16);
    yx += x;
    h0.zeroEmpty();
    x.zeroEmpty();
    CBinary h2, h3;
    rc = Hash(m_nHashAlg, yx.m_pData, yx.m_nLength, h2);
    yx.zeroEmpty();
    if (rc == 0) rc = Hash(m_nHashAlg, h2.m_pData, h2.m_nLength, h3);
    CBinary block;
    if (rc == 0) rc = MakeKDF(alg, password, h2, h3, block);
    h2.zeroEmpty();
    h3.zeroEmpty();
    if (rc != 0) return rc;
    key.set(block.m_pData, 16);
    iv.set(block.m_pData + 16, 16);
    block.zeroEmpty();
    // key and iv are already filled when this code is returned, so callers must wipe them on an
    // error as well.
    return (alg == 32 || alg == 240) ? kAlgorithmUnsupported : 0;
}

int CGenKey::EncKeyIV(int alg, const CBinary& password, const CBinary& data, CBinary& out) {
    if (EmptyBin(data)) return kInvalidArgument;
    CBinary key, iv;
    int rc = PasswordKeyIV(alg, password, key, iv);
    if (rc != 0) {
        key.zeroEmpty();
        iv.zeroEmpty();
        return rc;
    }
    ToolkitBytes k(m_hToolkit), v(m_hToolkit), in(m_hToolkit), enc(m_hToolkit), text(m_hToolkit);
    rc = k.Set(key);
    if (rc == 0) rc = v.Set(iv);
    key.zeroEmpty();
    iv.zeroEmpty();
    // CRYPTEncrypt takes no key argument; it works with the key and IV set on the handle here, so
    // this call must come first.
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, alg, k.get(), v.get());
    if (rc == 0) rc = in.Set(data);
    if (rc == 0) rc = CRYPTEncrypt(m_hToolkit, in.get(), enc.get());
    if (rc == 0) rc = Base64Encode(m_hToolkit, enc.get(), text.get());
    if (rc != 0) return Fail(rc);
    text.CopyTo(out);
    return 0;
}

// Mirrors EncKeyIV and needs the same alg and password. The text is decoded before the key is
// loaded, so malformed Base64 fails without the toolkit receiving the key.
int CGenKey::DecKeyIV(int alg, const CBinary& password, const CBinary& text, CBinary& out) {
    if (EmptyBin(text)) return kInvalidArgument;
    CBinary key, iv;
    int rc = PasswordKeyIV(alg, password, key, iv);
    if (rc != 0) {
        key.zeroEmpty();
        iv.zeroEmpty();
        return rc;
    }
    ToolkitBytes k(m_hToolkit), v(m_hToolkit), in(m_hToolkit), enc(m_hToolkit), plain(m_hToolkit);
    rc = in.Set(text);
    if (rc == 0) rc = Base64Decode(m_hToolkit, in.get(), enc.get());
    if (rc == 0) rc = k.Set(key);
    if (rc == 0) rc = v.Set(iv);
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, alg, k.get(), v.get());
    if (rc == 0) rc = CRYPTDecrypt(m_hToolkit, enc.get(), plain.get());
    if (rc != 0) return Fail(rc);
    plain.CopyTo(out);
    return 0;
}
