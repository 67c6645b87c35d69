// The NS crypto: an envelope for the server whose content key and IV are
// kept for the scope, encryption and decryption under them as Base64 text,
// and the serial number of the certificate that signed last.
#include "KestrovanProcessInterface.h"

#include "ContextText.h"
#include "CryptoProcInterface.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "ToolkitBytes.h"

using namespace kvp;
using namespace ProcessCode;

// Envelopes data for the server's certificate, returns it as Base64 in m_binReturn and keeps the
// content key and IV that NS_Encrypt and NS_Decrypt need later.
int CKestrovanProcessInterface::NS_EnvelopData(CBinary& sid, CBinary& data) {
    if (int rc = BeginServerCommand(sid)) return rc;
    if (EmptyBin(data)) return SetMessage(kBadInput);
    if (CheckServerCert() != 0) return m_nStatus;
    // The toolkit reads the DER certificate: the facade's decoded copy.
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    ToolkitBytes cert(m_hToolkit), in(m_hToolkit), envelope(m_hToolkit), key(m_hToolkit), iv(m_hToolkit),
        text(m_hToolkit);
    int rc = cert.Set(crypto->m_binServerCert);
    if (rc == 0) rc = in.Set(data);
    if (rc == 0) rc = CMSMakeEnvelopedData(m_hToolkit, 0, cert.get(), in.get(), m_nSymAlg, envelope.get());
    if (rc != 0 || envelope.empty()) return SetMessage(kEncryptFailed);
    int alg = 0;
    // Reads back the key and IV the toolkit holds after making the envelope, so no other key may
    // be set on m_hToolkit in between.
    rc = CRYPTGetKeyAndIV(m_hToolkit, &alg, key.get(), iv.get());
    if (rc != 0) return Fail(rc);
    // The algorithm the toolkit reports is kept with the key, because NS_Encrypt and NS_Decrypt
    // pass m_nSymAlg along with it.
    m_nSymAlg = alg;
    // The former key is dropped only here, so a failure in any step above leaves it in place.
    DropNSKey();
    key.CopyTo(m_binNSKey);
    iv.CopyTo(m_binNSIV);
    // Ties the key to the current scope; when NSKeyInScope later fails, encryption and decryption
    // return kNoCryptKey.
    m_binNSOrigin = m_binScopeOrigin;
    m_binNSScopeID = m_binScopeSessionID;
    // The new key is already stored at this point, so kEncodeFailed comes back with the former key
    // replaced.
    if (Base64Encode(m_hToolkit, envelope.get(), text.get()) != 0 || text.empty()) return SetMessage(kEncodeFailed);
    text.CopyTo(m_binReturn);
    return 0;
}

// Sets the kept key and IV anew on each call, so a text doesn't depend on the calls before it.
// Needs an earlier NS_EnvelopData in the same scope.
int CKestrovanProcessInterface::NS_Encrypt(CBinary&, CBinary& data) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if ((EmptyBin(m_binNSKey) && EmptyBin(m_binNSIV)) || !NSKeyInScope()) return SetMessage(kNoCryptKey);
    if (EmptyBin(data)) return SetMessage(kBadInput);
    ToolkitBytes key(m_hToolkit), iv(m_hToolkit), cipher(m_hToolkit), text(m_hToolkit);
    int rc = key.Set(m_binNSKey);
    if (rc == 0) rc = iv.Set(m_binNSIV);
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, m_nSymAlg, key.get(), iv.get());
    if (rc != 0) return SetMessage(kEncryptFailed);
    // The BINSTR only points at the caller's buffer, so data must stay unchanged until
    // CRYPTEncrypt returns.
    BINSTR in{reinterpret_cast<unsigned char*>(data.m_pData), data.m_nLength};
    if (CRYPTEncrypt(m_hToolkit, &in, cipher.get()) != 0 || cipher.empty()) return SetMessage(kEncryptFailed);
    if (Base64Encode(m_hToolkit, cipher.get(), text.get()) != 0 || text.empty()) return SetMessage(kEncodeFailed);
    text.CopyTo(m_binReturn);
    return 0;
}

// Reverses NS_Encrypt: Base64 is decoded first, then the kept key and IV are set and the bytes
// decrypted.
int CKestrovanProcessInterface::NS_Decrypt(CBinary&, CBinary& text) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    if ((EmptyBin(m_binNSKey) && EmptyBin(m_binNSIV)) || !NSKeyInScope()) return SetMessage(kNoCryptKey);
    if (EmptyBin(text)) return SetMessage(kBadInput);
    ToolkitBytes cipher(m_hToolkit), key(m_hToolkit), iv(m_hToolkit), plain(m_hToolkit);
    BINSTR in{reinterpret_cast<unsigned char*>(text.m_pData), text.m_nLength};
    if (Base64Decode(m_hToolkit, &in, cipher.get()) != 0 || cipher.empty()) return SetMessage(kBase64DecodeFailed);
    int rc = key.Set(m_binNSKey);
    if (rc == 0) rc = iv.Set(m_binNSIV);
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, m_nSymAlg, key.get(), iv.get());
    if (rc != 0) return SetMessage(kDecryptFailed);
    if (CRYPTDecrypt(m_hToolkit, cipher.get(), plain.get()) != 0) return SetMessage(kDecryptFailed);
    // Unlike the decoded cipher, an empty plain text isn't an error; the call still returns 0.
    plain.CopyTo(m_binReturn);
    return 0;
}

int CKestrovanProcessInterface::NS_GetSerialnum() {
    m_nStatus = 0;
    // Cleared first so that, with no serial number kept, the caller gets an empty result and not
    // that of an earlier command.
    m_binReturn.zeroEmpty();
    if (!EmptyBin(m_binNSSerialNum)) m_binReturn = m_binNSSerialNum;
    return 0;
}

int CKestrovanProcessInterface::SetVerifyRootCert() {
    m_nStatus = 0;
    return 0;
}
