// Protected texts: secrets held between calls (cached key, memory key, VID
// random) encrypted under a key and IV derived once from the guard random;
// the cached certificate and key of the session record.
#include "KestrovanProcessInterface.h"

#include <cstring>

#include "ContextBlocks.h"
#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "ProcessCodes.h"
#include "SecureWipe.h"

using namespace kvp;
using namespace ProcessCode;

// Turns secrets into Base64 text that can be held between calls, and back into clear bytes on
// demand. Both directions first ask for the shared key material, which is derived on first use and
// then stays in m_protKeyIV, so a text made by one can be read by the other while those bytes
// stand. The cached pair builds on this: its private key enters m_sessionInfo as protected text,
// its certificate unencrypted, and both come back only while CachedKeyUsable accepts the scope and
// the age.
bool CKestrovanProcessInterface::ProtectionKey() {
    if (m_bProtKeyReady) return true;
    if (!m_hCrypto || EmptyBin(m_binGuardRandom) || m_binGuardRandom.m_nLength != 32) return false;
    // The password is the guard random read as text: its bytes up to the
    // first zero byte.
    char password[33];
    memcpy(password, m_binGuardRandom.m_pData, 32);
    password[32] = '\0';
    // The guard random is the salt, with all 32 bytes, as well as the password. The output is
    // split by position: bytes 0 to 15 are the key and bytes 16 to 31 the IV.
    int rc = CTP_PBKDF2(m_hCrypto, reinterpret_cast<unsigned char*>(m_binGuardRandom.m_pData), 32, 1024, password,
                        m_protKeyIV, 32);
    secureWipe(password, sizeof password);
    if (rc != 0) {
        // m_bProtKeyReady is still false, so the next call derives again and never uses partial
        // output.
        secureWipe(m_protKeyIV, sizeof m_protKeyIV);
        return false;
    }
    m_bProtKeyReady = true;
    return true;
}

// prot changes only after both encryption and encoding have succeeded; on failure it keeps what it
// held.
int CKestrovanProcessInterface::EncryptSessionKey(CBinary& plain, CBinary* prot) {
    if (!prot || EmptyBin(plain) || !ProtectionKey()) return kSessionIDFailed;
    char* key = reinterpret_cast<char*>(m_protKeyIV);
    FacadeBlock cipher, text;
    if (CTP_EncryptData(m_hCrypto, 64, false, key, 16, key + 16, 16, plain.m_pData, plain.m_nLength, &cipher.p,
                        &cipher.n) != 0 ||
        !cipher.p)
        return kSessionIDFailed;
    if (CTP_Base64Encode(m_hCrypto, cipher.p, cipher.n, &text.p, &text.n) != 0 || !text.p || text.n <= 0)
        return kSessionIDFailed;
    prot->zeroEmpty();
    prot->set(text.p, text.n);
    return 0;
}

// Undoes the Base64 first, then the encryption. An empty clear text counts as a failure, and the
// caller has to wipe the secret it receives.
int CKestrovanProcessInterface::DecryptSessionKey(CBinary& prot, CBinary* plain) {
    if (!plain || EmptyBin(prot) || !ProtectionKey()) return kSessionIDFailed;
    char* key = reinterpret_cast<char*>(m_protKeyIV);
    FacadeBlock cipher, clear;
    if (CTP_Base64Decode(m_hCrypto, prot.m_pData, prot.m_nLength, &cipher.p, &cipher.n) != 0 || !cipher.p)
        return kSessionIDFailed;
    if (CTP_DecryptData(m_hCrypto, 64, false, key, 16, key + 16, 16, cipher.p, cipher.n, &clear.p, &clear.n) != 0 ||
        !clear.p || clear.n <= 0)
        return kSessionIDFailed;
    plain->zeroEmpty();
    plain->set(clear.p, clear.n);
    return 0;
}

bool CKestrovanProcessInterface::CachedPair(CBinary& cert, CBinary& key) {
    const tagSESSIONINFO& s = m_sessionInfo;
    if (s.nCachedCertLen <= 0 || s.nCachedPriKeyLen <= 0 || !CachedKeyUsable(Now())) return false;
    CBinary prot(reinterpret_cast<char*>(const_cast<unsigned char*>(s.cachedPriKey)), s.nCachedPriKeyLen);
    // The key is decrypted before cert is touched, so a failure leaves both outputs as they were.
    int rc = DecryptSessionKey(prot, &key);
    prot.zeroEmpty();
    if (rc != 0) return false;
    cert.zeroEmpty();
    cert.set(reinterpret_cast<char*>(const_cast<unsigned char*>(s.cachedCert)), s.nCachedCertLen);
    return true;
}

int CKestrovanProcessInterface::CachePair(CBinary& cert, CBinary& key) {
    tagSESSIONINFO& s = m_sessionInfo;
    CBinary prot;
    // Everything is checked, and the key encrypted, before the old pair is wiped; a pair that does
    // not fit leaves the earlier one in place.
    if (EmptyBin(cert) || cert.m_nLength > static_cast<int>(sizeof s.cachedCert) ||
        EncryptSessionKey(key, &prot) != 0 || prot.m_nLength > static_cast<int>(sizeof s.cachedPriKey)) {
        prot.zeroEmpty();
        return kSessionIDFailed;
    }
    // Wiping the full fields keeps the tail of a longer old pair from remaining behind a shorter
    // new one.
    secureWipe(s.cachedCert, sizeof s.cachedCert);
    secureWipe(s.cachedPriKey, sizeof s.cachedPriKey);
    memcpy(s.cachedCert, cert.m_pData, static_cast<size_t>(cert.m_nLength));
    s.nCachedCertLen = cert.m_nLength;
    memcpy(s.cachedPriKey, prot.m_pData, static_cast<size_t>(prot.m_nLength));
    // This is the length of the protected text, not of the clear key.
    s.nCachedPriKeyLen = prot.m_nLength;
    prot.zeroEmpty();
    if (s.szCachedSubjectDN[0] == '\0')
        CopyText(s.szCachedSubjectDN, sizeof s.szCachedSubjectDN, m_selCertDetail.szSubjectDN,
                 sizeof m_selCertDetail.szSubjectDN);
    // Without this the pair has no owner and no start time, and CachedKeyUsable would refuse it.
    NoteCachedKey(Now());
    return 0;
}
