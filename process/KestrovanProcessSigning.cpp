// The signing commands: the content signed through the facade with the
// cached, memory or selected certificate and key, handed out as Base64
// text, as a frame, encrypted under the session key, or with the VID
// random enveloped for the server.
#include "KestrovanProcessInterface.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ContextBlocks.h"
#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "GenContent.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "ToolkitBytes.h"

using namespace kvp;
using namespace ProcessCode;

// Signs data and leaves the signed message in out, which is not touched unless signing works. Null
// data is signed as zero length, whatever length says.
int CKestrovanProcessInterface::SignContent(int option, CBinary& cert, CBinary& key, const char* data, int length,
                                            CBinary& out) {
    // The media type is set on the handle and is not an argument of CTP_SignedData, so it is set
    // again before each signature.
    CTP_SetMediaType(m_hCrypto, m_nMediaType);
    FacadeBlock sd;
    int rc = CTP_SignedData(m_hCrypto, option, false, cert.m_pData, cert.m_nLength, key.m_pData, key.m_nLength,
                            const_cast<char*>(data), data ? length : 0, &sd.p, &sd.n, nullptr, nullptr);
    if (rc != 0 || !sd.p || sd.n <= 0) return SetMessage(kSignFailed);
    out.zeroEmpty();
    out.set(sd.p, sd.n);
    return 0;
}

// Puts the Base64 text of der in m_binReturn. The earlier value is dropped only once encoding has
// worked.
int CKestrovanProcessInterface::ReturnBase64(const CBinary& der) {
    ToolkitBytes in(m_hToolkit), text(m_hToolkit);
    if (EmptyBin(der) || in.Set(der) != 0 || Base64Encode(m_hToolkit, in.get(), text.get()) != 0 || text.empty())
        return SetMessage(kEncodeFailed);
    m_binReturn.zeroEmpty();
    text.CopyTo(m_binReturn);
    return 0;
}

// Common gate of the signing commands that take a sid. DropExpired comes first, so that what has
// outlived its time is gone before a command looks for a cached or memory key.
int CKestrovanProcessInterface::BeginSigning(CBinary& sid) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if (EmptyBin(sid)) return SetMessage(kBadInput);
    return 0;
}

// Yields the bytes to sign: data as it is, or decoded if isBase64 is set. Empty data passes as
// success, so a command that needs content must test for it, as NS_SignedDataWithVIDCheck does.
// Text that decodes to nothing is an error.
int CKestrovanProcessInterface::PageContent(CBinary& data, bool isBase64, CBinary& content) {
    if (EmptyBin(data) || !isBase64) {
        content = data;
        return 0;
    }
    ToolkitBytes text(m_hToolkit), bytes(m_hToolkit);
    if (text.Set(data) != 0 || Base64Decode(m_hToolkit, text.get(), bytes.get()) != 0 || bytes.empty())
        return SetMessage(kBase64DecodeFailed);
    bytes.CopyTo(content);
    return 0;
}

// Signs, then encodes, and empties the signed message on either outcome. The returned code is that
// of the first step that failed.
int CKestrovanProcessInterface::SignToBase64(int option, CBinary& cert, CBinary& key, const char* data, int length) {
    CBinary sd;
    int rc = SignContent(option, cert, key, data, length, sd);
    if (rc == 0) rc = ReturnBase64(sd);
    sd.zeroEmpty();
    return rc;
}

// Mode 0 signs with the cached pair and fails without one; other modes let the user select. Only
// mode 1 caches the selected pair afterwards, and the result is a frame in m_binReturn.
int CKestrovanProcessInterface::SignedData(CBinary& sid, int mode, CBinary& data) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    if (mode == 0) {
        // Only a key cached for this scope within its lifetime serves.
        if (!CachedPair(in.cert, in.key)) return SetMessage(kNoSession);
    } else if (SelectInto(in, false) != 0) {
        return SetMessage(kSelectionCancelled);
    }
    CBinary sd;
    int rc = SignContent(2, in.cert, in.key, data.m_pData, data.m_nLength, sd);
    if (rc != 0) return rc;
    // Signing came first, so a failed signature leaves the existing session alone. ResetSession
    // must precede CachePair, because the pair is stored for the session that the reset starts.
    if (mode == 1) {
        ResetSession(sid.m_pData, sid.m_nLength);
        if (CachePair(in.cert, in.key) != 0) {
            sd.zeroEmpty();
            return Fail(kSessionIDFailed);
        }
    }
    rc = ReturnFrame(CGenContent::kTypeSigned, sd.m_pData, sd.m_nLength);
    sd.zeroEmpty();
    if (rc != 0) return SetMessage(rc);
    return m_nStatus = 0;
}

// Content is decoded before the selection, so bad Base64 fails without bothering the user. The
// signature uses m_nCMSOption, where the other commands here pass 2.
int CKestrovanProcessInterface::NS_SignedData(CBinary& sid, CBinary& data, bool isBase64) {
    if (int rc = BeginSigning(sid)) return rc;
    CBinary content;
    if (int rc = PageContent(data, isBase64, content)) return rc;
    SignInputs in;
    if (SelectInto(in, false) != 0) {
        content.zeroEmpty();
        return SetMessage(kSelectionCancelled);
    }
    // Done after SelectInto, since m_selCertDetail has to describe the certificate just chosen.
    m_binNSSerialNum.zeroEmpty();
    Store(m_binNSSerialNum, m_selCertDetail.szSerialNo);
    const int rc = SignToBase64(m_nCMSOption, in.cert, in.key, content.m_pData, content.m_nLength);
    content.zeroEmpty();
    return rc;
}

// The option picks the source of the pair. 0 makes the cached pair the memory pair and opens the
// dialog on it; 2 does the same but signs directly. 3 opens the dialog on the memory pair, and 4
// signs with it directly. When the memory pair is not usable, 3 and 4 end in the ordinary dialog,
// as does any other option.
int CKestrovanProcessInterface::SignedData_CertAndKeyOption(CBinary& sid, int option, CBinary& data) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    bool chosen = false;  // certificate and key taken without the dialog
    bool memoryDialog = false;
    if (option == 0 || option == 2) {
        const tagSESSIONINFO& s = m_sessionInfo;
        if (s.nCachedCertLen <= 0 || s.nCachedPriKeyLen <= 0 || !CachedKeyUsable(Now())) return SetMessage(kNoSession);
        // If the pair cannot be opened despite the test above, both flags stay false and the
        // ordinary dialog follows.
        if (CachedPair(in.cert, in.key)) {
            // The cached pair becomes the memory pair, within the cache's
            // scope and lifetime.
            DropMemoryCert();
            m_binMemCert.set(in.cert.m_pData, in.cert.m_nLength);
            // The key is taken in the protected form of the session record, not from the opened
            // in.key, because users of the memory pair open it with DecryptSessionKey.
            m_binMemPriKey.set(reinterpret_cast<char*>(const_cast<unsigned char*>(s.cachedPriKey)),
                               s.nCachedPriKeyLen);
            m_binMemOrigin = m_binCacheOrigin;
            m_binMemScopeID = m_binCacheSessionID;
            // Carries the cache's time over instead of starting a new one, so moving the pair does
            // not prolong its life.
            m_tMemTime = m_tCacheTime;
            if (option == 2) {
                chosen = true;
            } else {
                // The dialog fills these again, so the opened cached key must not remain in them.
                in.cert.zeroEmpty();
                in.key.zeroEmpty();
                memoryDialog = true;
            }
        }
    } else if (option == 3) {
        memoryDialog = MemoryCertUsable();
    } else if (option == 4 && MemoryCertUsable()) {
        // The memory pair, when it serves this scope; else the dialog.
        if (DecryptSessionKey(m_binMemPriKey, &in.key) == 0) {
            // Set only once the key has opened; otherwise chosen stays false and the dialog
            // supplies both parts.
            in.cert.set(m_binMemCert.m_pData, m_binMemCert.m_nLength);
            chosen = true;
        }
    }
    if (!chosen && SelectInto(in, memoryDialog) != 0)
        return SetMessage(kSelectionCancelled);
    return SignToBase64(2, in.cert, in.key, data.m_pData, data.m_nLength);
}

// Has no sid, so it repeats the steps of BeginSigning without that test, and it requires data. The
// unnamed flag has no effect. A usable memory pair whose key does not open is an error here,
// whereas option 4 of SignedData_CertAndKeyOption goes on to the dialog.
int CKestrovanProcessInterface::SignedData_PKCS7(bool memoryCert, bool, CBinary& data) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if (EmptyBin(data)) return SetMessage(kBadInput);
    SignInputs in;
    if (memoryCert && MemoryCertUsable()) {
        if (DecryptSessionKey(m_binMemPriKey, &in.key) != 0) return Fail(kNoSession);
        in.cert.set(m_binMemCert.m_pData, m_binMemCert.m_nLength);
    } else if (SelectInto(in, memoryCert) != 0) {
        return SetMessage(kSelectionCancelled);
    }
    return SignToBase64(2, in.cert, in.key, data.m_pData, data.m_nLength);
}

// Signs the Base64 text of data, an ampersand and extra: "abc" with "x" is signed as "YWJj&x".
// Base64 text contains no ampersand, so the first one marks where data ends. Empty data gives
// kEncodeFailed.
int CKestrovanProcessInterface::SignedData2(CBinary& sid, CBinary& data, CBinary& extra) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    if (SelectInto(in, false) != 0) return SetMessage(kSelectionCancelled);
    FacadeBlock text;
    if (EmptyBin(data) || CTP_Base64Encode(m_hCrypto, data.m_pData, data.m_nLength, &text.p, &text.n) != 0 ||
        !text.p || text.n <= 0)
        return SetMessage(kEncodeFailed);
    CBinary content(text.p, text.n);
    content += const_cast<char*>("&");
    content += extra;
    const int rc = SignToBase64(2, in.cert, in.key, content.m_pData, content.m_nLength);
    content.zeroEmpty();
    return rc;
}

// Signs data, packs the signature with the VID random, encrypts that body under the session's A
// key and frames it. Mode 0 without a live cached key opens the dialog, where SignedData would
// fail.
int CKestrovanProcessInterface::EncryptedSignData(CBinary& sid, int mode, CBinary& data) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    const tagSESSIONINFO& s = m_sessionInfo;
    const bool cached = mode == 0 && s.nCachedCertLen > 0 && s.nCachedPriKeyLen > 0 && CachedKeyUsable(Now());
    if (cached) {
        if (!CachedPair(in.cert, in.key)) return SetMessage(kNoSession);
    } else if (SelectInto(in, false) != 0) {
        return Fail(kSelectionCancelled);
    }
    CBinary sd;
    int rc = SignContent(2, in.cert, in.key, data.m_pData, data.m_nLength, sd);
    if (rc != 0) return rc;
    FrameBlock body(m_pGenContent);
    rc = m_pGenContent->MakeSignContentInfo(sd.m_pData, sd.m_nLength, in.vid.m_pData, in.vid.m_nLength, &body.p,
                                            &body.n);
    sd.zeroEmpty();
    if (rc != 0 || !body.p) return SetMessage(kFrameFailed);
    if (mode == 1) {
        // Cached beside the session's key pairs, which stay.
        secureWipe(m_sessionInfo.sid, sizeof m_sessionInfo.sid);
        memcpy(m_sessionInfo.sid, sid.m_pData,
               std::min(static_cast<size_t>(sid.m_nLength), sizeof m_sessionInfo.sid - 1));
        if (CachePair(in.cert, in.key) != 0) return Fail(kSessionIDFailed);
    }
    // s refers to the live record, so this sees the changes made just above. The A pair must come
    // from an earlier envelope command, as nothing here derives one.
    if (!SessionInScope() || s.nKeyALen <= 0 || s.nIvALen <= 0) return SetMessage(kNoSession);
    FacadeBlock cipher;
    if (CTP_EncryptData(m_hCrypto, 64, false, reinterpret_cast<char*>(const_cast<unsigned char*>(s.keyA)), s.nKeyALen,
                        reinterpret_cast<char*>(const_cast<unsigned char*>(s.ivA)), s.nIvALen, body.p, body.n,
                        &cipher.p, &cipher.n) != 0 ||
        !cipher.p)
        return SetMessage(kEncryptFailed);
    if (ReturnFrame(CGenContent::kTypeEncryptedSign, cipher.p, cipher.n) != 0) return SetMessage(kFrameFailed);
    return m_nStatus = 0;
}

// Signs, packs the body with vid, checks the server certificate, envelopes, then starts a session
// keyed from that envelope and caches the pair in it. bodyMessage only decides whether a body that
// cannot be framed is reported with SetMessage or Fail.
int CKestrovanProcessInterface::EnvelopSigned(CBinary& sid, const char* content, int length, CBinary& cert,
                                              CBinary& key, CBinary& vid, bool bodyMessage) {
    CBinary sd;
    int rc = SignContent(2, cert, key, content, length, sd);
    if (rc != 0) return rc;
    FrameBlock body(m_pGenContent);
    rc = m_pGenContent->MakeSignContentInfo(sd.m_pData, sd.m_nLength, vid.m_pData, vid.m_nLength, &body.p, &body.n);
    sd.zeroEmpty();
    if (rc != 0 || !body.p) return bodyMessage ? SetMessage(kFrameFailed) : Fail(kFrameFailed);
    // The sign body with the VID random goes only to a server certificate
    // that passes the check for the page's origin.
    rc = ServerCertReady();
    if (rc != 0) return rc;
    FacadeBlock envelope;
    if (CTP_EnvelopedData(m_hCrypto, 0, false, body.p, body.n, &envelope.p, &envelope.n) != 0 || !envelope.p)
        return SetMessage(kEncryptFailed);
    // Signature, certificate check and envelope have all worked before the old session is given
    // up. A failure after this point leaves the new record in place.
    ResetSession(sid.m_pData, sid.m_nLength);
    tagSESSIONINFO& s = m_sessionInfo;
    CopyText(s.szCachedSubjectDN, sizeof s.szCachedSubjectDN, m_selCertDetail.szSubjectDN,
             sizeof m_selCertDetail.szSubjectDN);
    // A certificate larger than the field is not copied, and its length stays as the reset left
    // it.
    if (!EmptyBin(cert) && cert.m_nLength <= static_cast<int>(sizeof s.cachedCert)) {
        memcpy(s.cachedCert, cert.m_pData, static_cast<size_t>(cert.m_nLength));
        s.nCachedCertLen = cert.m_nLength;
    }
    FrameBlock frame(m_pGenContent);
    rc = m_pGenContent->MakeContentInfo(CGenContent::kTypeEnvelopedSign, envelope.p, envelope.n, &frame.p, &frame.n);
    if (rc != 0 || !frame.p) return SetMessage(kFrameFailed);
    // The keys derive from the bare envelope, not from the frame around it, as in
    // EnvelopForSession.
    CBinary env(envelope.p, envelope.n);
    rc = MakeKeyIV(env, m_sessionInfo);
    env.empty();
    if (rc != 0) return m_nStatus;
    // A key that cannot be protected is not cached; the new record keeps
    // its sid, certificate, subject DN and pairs.
    if (!EmptyBin(key) && CachePair(cert, key) != 0) {
        secureWipe(m_sessionInfo.cachedPriKey, sizeof m_sessionInfo.cachedPriKey);
        // The length has to go with the bytes, because other commands judge from nCachedPriKeyLen
        // whether a key is cached.
        m_sessionInfo.nCachedPriKeyLen = 0;
        return Fail(kSessionIDFailed);
    }
    m_binReturn.zeroEmpty();
    m_binReturn.set(frame.p, frame.n);
    return m_nStatus = 0;
}

// BeginServerCommand, unlike BeginSigning, does not drop expired state, so that is done here
// first.
int CKestrovanProcessInterface::EnvelopedSignData(CBinary& sid, CBinary& data) {
    DropExpired();
    if (int rc = BeginServerCommand(sid)) return rc;
    SignInputs in;
    if (SelectInto(in, false) != 0) return SetMessage(kSelectionCancelled);
    return EnvelopSigned(sid, data.m_pData, data.m_nLength, in.cert, in.key, in.vid, true);
}

// Signs only after CTP_VerifyVID has accepted idn for the selected certificate and its VID random.
// The result is a signed frame, not Base64 text as in NS_SignedData.
int CKestrovanProcessInterface::NS_SignedDataWithVIDCheck(CBinary& sid, CBinary& data, CBinary& idn, bool isBase64) {
    if (int rc = BeginSigning(sid)) return rc;
    if (EmptyBin(data)) return SetMessage(kBadInput);
    CBinary content;
    if (int rc = PageContent(data, isBase64, content)) return rc;
    SignInputs in;
    if (SelectInto(in, false) != 0) {
        content.zeroEmpty();
        return SetMessage(kSelectionCancelled);
    }
    Store(m_binNSSerialNum, m_selCertDetail.szSerialNo);
    // The call below takes a writable pointer without a length, so it gets a zero-terminated copy.
    // &id[0] is valid for an empty string too.
    std::string id = EmptyBin(idn) ? std::string() : std::string(idn.m_pData, static_cast<size_t>(idn.m_nLength));
    int rc = CTP_VerifyVID(m_hCrypto, in.cert.m_pData, in.cert.m_nLength, in.vid.m_pData, in.vid.m_nLength, &id[0]);
    // Wiped before rc is tested, so the copy is cleared whether or not the check passed.
    secureWipe(&id[0], id.size());
    if (rc != 0) {
        content.zeroEmpty();
        return SetMessage(kVIDFailed);
    }
    CBinary sd;
    rc = SignContent(2, in.cert, in.key, content.m_pData, content.m_nLength, sd);
    content.zeroEmpty();
    if (rc != 0) return rc;
    rc = ReturnFrame(CGenContent::kTypeSigned, sd.m_pData, sd.m_nLength);
    sd.zeroEmpty();
    if (rc != 0) return SetMessage(rc);
    return m_nStatus = 0;
}
