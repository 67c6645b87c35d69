/*
 * Signs, verifies and makes signature key pairs through the QREL engine. The public sign and
 * verify calls translate the toolkit id and pass the engine id to _Sign or _Verify, which take
 * engine ids only; the PSS check calls the engine itself. Key generation works in local buffers
 * and hands them over last. State for a signature isn't kept between calls, so each one needs the
 * whole data.
 */
#include "QXSign.h"

#include <string.h>

#include "QREL_API.h"

using B514Q::ByteString;

namespace {
const int kSignatureSize = 2048;
const int kKeySize = 4096;
}  // namespace

QXSign::QXSign() { m_pszClassName = "QXSign"; }

QXSign::~QXSign() {}

int QXSign::SignData(int algId, ByteString& privateKey, ByteString& data, ByteString* sig) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "SignData", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    // An unknown id and a failed engine call both report code 1; the name given to fail, nAlgID or
    // QREL_SignData, shows which it was.
    return _Sign(ea, privateKey, data, sig);
}

int QXSign::_Sign(int engineAlg, ByteString& key, ByteString& data, ByteString* sig) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "_Sign", kLastEntered);
    unsigned char buf[kSignatureSize];
    // Goes in as the capacity of buf and comes back as the signature length, which is what gets
    // copied to sig.
    int32_t n = kSignatureSize;
    const int rc = QREL_SignData(key.getBuffer(), (int32_t)key.getLength(), engineAlg, buf, &n, data.getBuffer(),
                                 (int32_t)data.getLength());
    if (rc != 0) return fail("QREL_SignData", 1, QREL_GetError(rc));
    if (sig) sig->setBuffer(buf, n);
    return 0;
}

int QXSign::VerifyData(int algId, ByteString& publicKey, ByteString& data, ByteString& sig) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "VerifyData", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    return _Verify(ea, publicKey, data, sig);
}

int QXSign::_Verify(int engineAlg, ByteString& key, ByteString& data, ByteString& sig) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "_Verify", kLastEntered);
    // The engine takes the signature before the data, while this method takes the data first. Both
    // are pointer and length pairs, so swapping them would still compile and good signatures would
    // fail.
    const int rc = QREL_VerifyData(key.getBuffer(), (int32_t)key.getLength(), engineAlg, sig.getBuffer(),
                                   (int32_t)sig.getLength(), data.getBuffer(), (int32_t)data.getLength());
    // Code 13 covers a signature that doesn't verify as well as other engine errors, such as a key
    // it can't use; only the error text separates them.
    if (rc != 0) return fail("QREL_VerifyData", 13, QREL_GetError(rc));
    return 0;
}

// The salt length comes from the caller and must be the one used when signing, as it is part of
// what the engine checks.
int QXSign::VerifyDataPSS(int algId, ByteString& publicKey, ByteString& data, ByteString& sig, int saltLen) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "VerifyDataPSS", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    const int rc = QREL_VerifyDataPSS(publicKey.getBuffer(), (int32_t)publicKey.getLength(), ea, sig.getBuffer(),
                                      (int32_t)sig.getLength(), data.getBuffer(), (int32_t)data.getLength(),
                                      (int32_t)saltLen);
    if (rc != 0) return fail("QREL_VerifyDataPSS", 13, QREL_GetError(rc));
    return 0;
}

int QXSign::GenerateKeyPair(int algId, ByteString* privateKey, ByteString* publicKey, ByteString* params) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenerateKeyPair", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    ByteString p;
    // The engine works on a copy, so the caller's params object isn't handed to it. A null params
    // and an empty one end up the same: a null pointer with length 0.
    if (params) p = *params;
    ByteString pub, priv;
    if (pub.setBuffSize(kKeySize) != 0 || priv.setBuffSize(kKeySize) != 0) {
        return fail("QREL_GenerateKeyPair", 7, QREL_GetError(QREL_MEMORY_ERROR));
    }
    int32_t pubLen = kKeySize, privLen = kKeySize;
    const int rc = QREL_GenerateKeyPair(pub.getBuffer(), &pubLen, priv.getBuffer(), &privLen, ea,
                                        p.getLength() > 0 ? p.getBuffer() : nullptr, (int32_t)p.getLength());
    // The order matters: pubLen and privLen are used only after the engine reports success, and
    // the null checks come before the swaps that dereference the outputs.
    if (rc != 0 || !privateKey || !publicKey || pub.setLength(pubLen) != 0 || priv.setLength(privLen) != 0) {
        return fail("QREL_GenerateKeyPair", 7, QREL_GetError(rc != 0 ? rc : QREL_INVALID_KEY_POINTER));
    }
    // Nothing can fail from this point, so the caller gets both halves of the pair or neither.
    privateKey->swap(priv);
    publicKey->swap(pub);
    return 0;
}

int QXSign::SignData_Init(int, ByteString&) { return notSupported("SignData_Init"); }
int QXSign::SignData_Update(unsigned char*, int) { return notSupported("SignData_Update"); }
int QXSign::SignData_Update(ByteString&) { return notSupported("SignData_Update"); }
int QXSign::SignData_Final(ByteString*) { return notSupported("SignData_Final"); }
int QXSign::VerifyData_Init(int, ByteString&) { return notSupported("VerifyData_Init"); }
int QXSign::VerifyData_Update(unsigned char*, int) { return notSupported("VerifyData_Update"); }
int QXSign::VerifyData_Update(ByteString&) { return notSupported("VerifyData_Update"); }
int QXSign::VerifyData_Final(ByteString&) { return notSupported("VerifyData_Final"); }
int QXSign::_SignByCryptoki(ByteString&, ByteString&, ByteString*) {
    return notSupported("_SignByCryptoki");
}
int QXSign::_VerifyByCryptoki(ByteString&, ByteString&, ByteString&) {
    return notSupported("_VerifyByCryptoki");
}
