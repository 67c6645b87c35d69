// The session with the web server: its certificate and session id, the
// session keys derived from an envelope for the server, and the session
// encryption (EnvelopData, EncryptData(2), DecryptData(2)) with its SHA-256
// trailer and frames.
#include "KestrovanProcessInterface.h"

#include <cstring>
#include <new>

#include "ContextBlocks.h"
#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "CryptoProcInterface.h"
#include "GenContent.h"
#include "GenKey.h"
#include "KestrovanProcessAPI.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "ServerCertCheck.h"
#include "ToolkitBytes.h"

using namespace kvp;
using namespace ProcessCode;

namespace {

// Bytes of SHA-256 digest that EncryptBytes appends to the plaintext and DecryptBytes strips off
// again. WithTrailer and the digest buffers use a literal 32, so this value cannot change alone.
const int kTrailer = 32;

// SHA-256 of no bytes.
const unsigned char kEmptySha256[32] = {
    0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
    0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55,
};

// Folds the XOR of every byte pair into diff and tests it once at the end, so the running time
// does not show where the first difference lies. Both buffers must hold n bytes.
bool SameSecret(const unsigned char* a, const unsigned char* b, size_t n) {
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

}  // namespace

// Keeps the certificate in m_binServerCert, decoded once if isBase64 is set, then passes it to the
// crypto context, whose result becomes the status. The member is assigned before that last call,
// so an error from it does not bring the earlier value back.
int CKestrovanProcessInterface::SetServerCert(bool isBase64, CBinary& cert) {
    m_nStatus = 0;
    if (!cert.m_pData || cert.m_nLength <= 0) return Fail(kInvalidArgument);
    // The page keeps the text as given (or decoded: never longer), so the
    // bound applies to what it hands over.
    if (CheckRoom(m_binServerCert, static_cast<size_t>(cert.m_nLength), KVP_MAX_SERVER_CERT) != 0) return m_nStatus;
    if (isBase64) {
        ToolkitBytes in(m_hToolkit), out(m_hToolkit);
        int rc = m_hToolkit ? in.Set(cert) : kNoContext;
        if (rc == 0) rc = Base64Decode(m_hToolkit, in.get(), out.get());
        if (rc != 0) return Fail(rc);
        if (!out.empty()) out.CopyTo(m_binServerCert);
    } else {
        m_binServerCert = cert;
    }
    return m_nStatus = CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength);
}

// Keeps an id of 20 bytes or more as given. A shorter or empty one is replaced by the Base64 text
// of 20 random bytes: 20 bytes fill seven groups of three, the last one padded, which makes 28
// characters.
int CKestrovanProcessInterface::SetSessionID(CBinary& sid) {
    m_nStatus = 0;
    if (CheckRoom(m_binSessionID, BinBytes(sid), KVP_MAX_KEPT_TEXT) != 0) return m_nStatus;
    m_binSessionID = sid;
    if (m_binSessionID.m_pData && m_binSessionID.m_nLength >= 20) return 0;
    ToolkitBytes random(m_hToolkit), text(m_hToolkit);
    int rc = m_hToolkit ? CRYPTGenRandom(m_hToolkit, 20, random.get()) : kNoContext;
    if (rc == 0) rc = Base64Encode(m_hToolkit, random.get(), text.get());
    if (rc != 0 || text.empty()) return Fail(kSessionIDFailed);
    text.CopyTo(m_binSessionID);
    return 0;
}

// Succeeds only in the state between the two halves of the key setup: the A key and IV exist, the
// B key and IV do not yet, and the session belongs to the current scope. A session that already
// has its B pair gets kNoSessionKeys.
int CKestrovanProcessInterface::CheckCreateSession() {
    const tagSESSIONINFO& s = m_sessionInfo;
    const bool made = s.nKeyALen > 0 && s.nIvALen > 0 && s.nKeyBLen == 0 && s.nIvBLen == 0 && SessionInScope();
    m_nStatus = made ? 0 : kNoSessionKeys;
    return m_nStatus;
}

// Null or empty input gets the constant digest without a toolkit call, so that case works even
// without a toolkit handle. The code is only returned, not stored in m_nStatus; callers turn it
// into a status.
int CKestrovanProcessInterface::Sha256(const char* data, int length, unsigned char digest[32]) {
    if (!data || length <= 0) {
        memcpy(digest, kEmptySha256, sizeof kEmptySha256);
        return 0;
    }
    ToolkitBytes out(m_hToolkit);
    BINSTR in{reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length};
    int rc = m_hToolkit ? CRYPTHash(m_hToolkit, 4, &in, out.get()) : kNoContext;
    // The length is tested because exactly 32 bytes are copied into the caller's array next.
    if (rc != 0 || out.length() != 32) return kHashFailed;
    memcpy(digest, out.data(), 32);
    return 0;
}

// Wraps data in a frame of the given type and puts it in m_binReturn. It reports failure only
// through its return value, so callers must pass that on to SetMessage.
int CKestrovanProcessInterface::ReturnFrame(int type, const char* data, int length) {
    FrameBlock frame(m_pGenContent);
    if (m_pGenContent->MakeContentInfo(type, data, length, &frame.p, &frame.n) != 0 || !frame.p) return kFrameFailed;
    m_binReturn.set(frame.p, frame.n);
    return 0;
}

// Looks at the certificate held by the crypto object, not at this object's own copy, so the copy
// has to be handed over first, as ServerCertReady does. Whatever code the check gives, the caller
// sees kServerCertFailed with the reason as its message.
int CKestrovanProcessInterface::CheckServerCert() {
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    if (!crypto || EmptyBin(crypto->m_binServerCert))
        return SetMessage(kServerCertFailed, "no server certificate was given to Init");
    std::string reason;
    if (VerifyServerCert(crypto->m_binServerCert, &reason) != 0) return SetMessage(kServerCertFailed, reason);
    m_nStatus = 0;
    return 0;
}

// Uses the held verdict if there is one, and otherwise runs a ServerCertCheck on the spot. Each
// path writes *reason, so it must not be null.
int CKestrovanProcessInterface::VerifyServerCert(const CBinary& certDer, std::string* reason) {
    // Ran is asked before Covers and Code, because a verdict whose check did not run has no result
    // to give and must count as a failure.
    if (m_heldVerdict) {
        if (!m_heldVerdict->Ran()) {
            *reason = "the certificate could not be checked: too many checks are under way";
            return kServerCertFailed;
        }
        // Ties the verdict to the certificate, origin and binding flag in force now. Without this,
        // an approval given for one certificate could be applied to another that was set in the
        // meantime.
        if (!m_heldVerdict->Covers(certDer, m_binScopeOrigin, m_bBindServerCertToOrigin)) {
            *reason = "the certificate changed while it was checked";
            return kServerCertFailed;
        }
        *reason = m_heldVerdict->Reason();
        return m_heldVerdict->Code();
    }
    ServerCertCheck check(m_nBindingType, m_szInstallPath);
    const char* origin = EmptyBin(m_binScopeOrigin) ? nullptr : m_binScopeOrigin.m_pData;
    const int rc = check.Verify(certDer, origin, m_bBindServerCertToOrigin);
    *reason = check.Reason();
    return rc;
}

// Prepares a verdict for pem, or for the certificate given to Init when pem is empty. The verdict
// is not held yet: the caller owns *out and can pass it to HoldServerCertVerdict. On failure *out
// is null.
int CKestrovanProcessInterface::BeginServerCertVerdict(CBinary& pem, ServerCertVerdict** out) {
    *out = nullptr;
    if (CheckInitState() != 0 || !m_hToolkit) return kNotInitialised;
    ToolkitBytes in(m_hToolkit), der(m_hToolkit);
    int rc;
    if (EmptyBin(pem)) {
        // The certificate given to Init, as Base64 text of its DER.
        if (EmptyBin(m_binServerCert)) return kNotInitialised;
        rc = in.Set(m_binServerCert);
        if (rc == 0) rc = Base64Decode(m_hToolkit, in.get(), der.get());
    } else {
        rc = in.Set(pem);
        if (rc == 0) rc = PEMDecode(m_hToolkit, in.get(), der.get());
    }
    // Both branches end in DER. A decode that reports success but yields no bytes is refused as
    // well.
    if (rc != 0 || der.empty()) return kServerCertFailed;
    CBinary cert;
    der.CopyTo(cert);
    *out = new (std::nothrow) ServerCertVerdict(cert, m_binScopeOrigin, m_bBindServerCertToOrigin, m_nBindingType,
                                                m_szInstallPath);
    // The nothrow new yields null when memory runs out, which becomes kNoMemory here instead of an
    // exception.
    return *out ? 0 : kNoMemory;
}

// Takes ownership of verdict and replaces the one held before. Passing null drops it, and
// VerifyServerCert then checks for itself again.
void CKestrovanProcessInterface::HoldServerCertVerdict(ServerCertVerdict* verdict) { m_heldVerdict.reset(verdict); }

// Combines the key and IV of the crypto object with random through MakeKDF, then lets
// GetSessionKey fill session from the resulting block. The callers pass the envelope they have
// just made as random, and reset the session record before it is filled here.
int CKestrovanProcessInterface::MakeKeyIV(CBinary& random, tagSESSIONINFO& session) {
    m_nStatus = 0;
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    if (!crypto) return Fail(kNoContext);
    CBinary key, iv;
    int rc = crypto->GetKeyNIV(key, iv);
    if (rc != 0) {
        key.zeroEmpty();
        iv.zeroEmpty();
        return Fail(rc);
    }
    CBinary block;
    rc = m_pGenKey ? m_pGenKey->MakeKDF(m_nSymAlg, random, key, iv, block) : kNoContext;
    if (rc == 0) rc = m_pGenKey->GetSessionKey(m_nSymAlg, block, session);
    // These three wipes come before rc is examined, so the error return below cannot skip them.
    block.zeroEmpty();
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0) return SetMessage(kKeyDerivationFailed);
    return 0;
}

// Common gate of the envelope commands: initialised, a certificate given to Init, and a sid that
// is not empty. Callers return at once on any nonzero code.
int CKestrovanProcessInterface::BeginServerCommand(CBinary& sid) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if (EmptyBin(m_binServerCert)) return Fail(kNotInitialised);
    if (EmptyBin(sid)) return SetMessage(kBadInput);
    return 0;
}

// Builds the data followed by its SHA-256, the layout DecryptBytes takes apart: 100 bytes become
// 132, and empty data becomes the 32 digest bytes alone. out is emptied only after hashing has
// worked.
int CKestrovanProcessInterface::WithTrailer(const char* data, int length, CBinary& out) {
    unsigned char h[32];
    if (Sha256(data, length, h) != 0) return kHashFailed;
    out.zeroEmpty();
    if (data && length > 0) out.set(const_cast<char*>(data), length);
    CBinary digest(reinterpret_cast<char*>(h), 32);
    out += digest;
    digest.zeroEmpty();
    secureWipe(h, sizeof h);
    return 0;
}

// Gives the certificate from Init to the crypto object again and checks it there, so the
// certificate that was checked is the one the next envelope call uses. Call it right before
// enveloping.
int CKestrovanProcessInterface::ServerCertReady() {
    if (CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength) != 0)
        return SetMessage(kServerCertFailed, "the certificate given to Init is not a Base64 DER certificate");
    return CheckServerCert();
}

// Envelopes content, frames the result for the caller and starts a new session keyed from the
// envelope. Call ServerCertReady first: it fails on a missing crypto object, which is not tested
// here.
int CKestrovanProcessInterface::EnvelopForSession(CBinary& sid, int mode, CBinary& content, FrameBlock& frame) {
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    CBinary envelope;
    crypto->m_bBase64Input = false;
    int rc = crypto->EnvelopedData(mode, content, envelope);
    // Emptied ahead of the error test, so the plaintext does not stay behind when enveloping
    // fails.
    content.zeroEmpty();
    if (rc != 0 || EmptyBin(envelope)) return SetMessage(kEncryptFailed);
    if (m_pGenContent->MakeContentInfo(CGenContent::kTypeEnveloped, envelope.m_pData, envelope.m_nLength, &frame.p,
                                       &frame.n) != 0)
        return SetMessage(kFrameFailed);
    // The old session is kept until both envelope and frame exist. From here on it is replaced,
    // even if MakeKeyIV then fails.
    ResetSession(sid.m_pData, sid.m_nLength);
    return MakeKeyIV(envelope, m_sessionInfo);
}

int CKestrovanProcessInterface::EnvelopData(CBinary& sid, CBinary& data) {
    if (int rc = BeginServerCommand(sid)) return rc;
    if (EmptyBin(data)) return SetMessage(kBadInput);
    CBinary content;
    if (WithTrailer(data.m_pData, data.m_nLength, content) != 0) return SetMessage(kHashFailed);
    FrameBlock frame(m_pGenContent);
    int rc = ServerCertReady();
    if (rc == 0) rc = EnvelopForSession(sid, 0, content, frame);
    // Needed although EnvelopForSession empties content itself, because that call is skipped when
    // ServerCertReady fails.
    content.zeroEmpty();
    if (rc != 0) return rc;
    m_binReturn.set(frame.p, frame.n);
    return 0;
}

int CKestrovanProcessInterface::EncryptBytes(bool second, const char* sid, int sidLen, const char* data,
                                             int dataLen) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if (!sid || sidLen <= 0 || !data || dataLen <= 0) return second ? Fail(kBadInput) : SetMessage(kBadInput);
    // Leaves room for the trailer within an int. The largest length let through is 2147483583, and
    // 32 more gives 2147483615, so the cast of the buffer size further down cannot overflow.
    if (dataLen > 0x7FFFFFFF - 64) return SetMessage(kNoMemory);
    const size_t n = static_cast<size_t>(dataLen);
    PlainBuffer plain(n + kTrailer);
    if (!plain.get()) return SetMessage(kNoMemory);
    memcpy(plain.get(), data, n);
    // The digest goes straight behind the data: with 5 bytes of data it fills positions 5 to 36.
    if (Sha256(data, dataLen, plain.get() + n) != 0) return SetMessage(kHashFailed);

    const tagSESSIONINFO& s = m_sessionInfo;
    const bool present = second ? (s.nKeyBLen > 0 && s.nIvBLen > 0) : (s.nKeyALen > 0 && s.nIvALen > 0);
    if (!present || !SessionInScope()) return SetMessage(kNoSession);

    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    CBinary key(reinterpret_cast<char*>(const_cast<unsigned char*>(s.keyA)), s.nKeyALen);
    CBinary iv(reinterpret_cast<char*>(const_cast<unsigned char*>(s.ivA)), s.nIvALen);
    ToolkitBytes cipher(crypto->m_hToolkit);
    // The buffer holds raw bytes, so the flag is cleared each time rather than relying on what an
    // earlier command left.
    crypto->m_bBase64Input = false;
    int rc = crypto->CryptInto(false, 64, key, iv, reinterpret_cast<char*>(plain.get()),
                               static_cast<int>(plain.size()), cipher);
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0 || cipher.empty()) return SetMessage(kEncryptFailed);
    if (ReturnFrame(second ? CGenContent::kTypeEnveloped : CGenContent::kTypeEncrypted,
                    reinterpret_cast<const char*>(cipher.data()), cipher.length()) != 0)
        return SetMessage(kFrameFailed);
    return 0;
}

// Unframes the text, decrypts the payload and compares the trailing digest. Nothing is put in
// m_binReturn until that comparison has succeeded.
int CKestrovanProcessInterface::DecryptBytes(const char* sid, int sidLen, const char* text, int textLen) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if (!sid || sidLen <= 0 || !text || textLen <= 0) return SetMessage(kBadInput);
    FrameBlock payload(m_pGenContent);
    int type = -1;
    if (m_pGenContent->ParseContentInfo(text, textLen, &type, &payload.p, &payload.n) != 0)
        return SetMessage(kBadMessage);

    const tagSESSIONINFO& s = m_sessionInfo;
    if (!(s.nKeyALen > 0 && s.nIvALen > 0) || !SessionInScope()) return SetMessage(kNoSession);

    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    CBinary key(reinterpret_cast<char*>(const_cast<unsigned char*>(s.keyB)), s.nKeyBLen);
    CBinary iv(reinterpret_cast<char*>(const_cast<unsigned char*>(s.ivB)), s.nIvBLen);
    ToolkitBytes plain(crypto->m_hToolkit);
    crypto->m_bBase64Input = false;
    int rc = crypto->CryptInto(true, 64, key, iv, payload.p, payload.n, plain);
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0) return SetMessage(kDecryptFailed);
    // A result shorter than its trailer is refused before anything is read.
    if (plain.length() < kTrailer) return SetMessage(kIntegrityFailed);
    // Of 132 decrypted bytes, the first 100 are data and the last 32 the digest. Exactly 32 bytes
    // mean an empty message: pLen is 0 and Sha256 supplies the digest of no bytes.
    const int pLen = plain.length() - kTrailer;
    const char* p = reinterpret_cast<const char*>(plain.data());
    unsigned char h[32];
    if (Sha256(p, pLen, h) != 0) return SetMessage(kHashFailed);
    const bool ok = SameSecret(h, plain.data() + pLen, kTrailer);
    secureWipe(h, sizeof h);
    if (!ok) return SetMessage(kIntegrityFailed);
    if (pLen > 0) m_binReturn.set(const_cast<char*>(p), pLen);
    return 0;
}

int CKestrovanProcessInterface::EncryptData(CBinary& sid, CBinary& data) {
    return EncryptBytes(false, sid.m_pData, sid.m_nLength, data.m_pData, data.m_nLength);
}

int CKestrovanProcessInterface::EncryptData2(CBinary& sid, CBinary& data) {
    return EncryptBytes(true, sid.m_pData, sid.m_nLength, data.m_pData, data.m_nLength);
}

// DecryptData and DecryptData2 behave alike, since DecryptBytes takes no variant flag. Empty
// arguments are refused there.
int CKestrovanProcessInterface::DecryptData(CBinary& sid, CBinary& text) {
    return DecryptBytes(sid.m_pData, sid.m_nLength, text.m_pData, text.m_nLength);
}

int CKestrovanProcessInterface::DecryptData2(CBinary& sid, CBinary& text) {
    return DecryptBytes(sid.m_pData, sid.m_nLength, text.m_pData, text.m_nLength);
}
