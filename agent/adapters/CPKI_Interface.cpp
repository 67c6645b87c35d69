/*
 * Signs, envelopes, encrypts and verifies for one page at a time on two toolkit contexts:
 * m_pContext for the commands, m_pSubContext for unpacking payment data. LoadSession puts the
 * page's options, selection, last result, algorithms and key in place before a command;
 * StoreSession writes them back afterwards and clears the shared members. Init has to open the
 * contexts before the commands that need them. Output or error text is left in m_binyResult, while
 * GetCertInfo hands its value back through an argument. Signing commands get their signer from
 * selectSigner, which opens the certificate dialog when the caller gives none.
 */
#include "CPKI_Interface.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AgentLog.h"
#include "CertLoadOption.h"
#include "Cp949Text.h"
#include "KV4NPSession.h"
#include "QXToolkit.h"
#include "SecureWipe.h"
#include "SingletonUtil.h"
#include "ToolkitBin.h"

namespace {

// Opens the error texts written through SetErrorInfo. Those written through SetPlainError alone,
// as in the payment unpacking, do not carry it.
const char kPrefix[] = "[KVNP] ";
const char kToolkitPart[] = " <><> [QXTK] ";
const char kNotInit[] = "ERR_API_NOT_INITIALIZED";
// The marker after which the payment service expects the VID random in Base64.
const char kRandomMarker[] = "ep_rvalue`";

// Returns -1 for anything but a hexadecimal digit; 'B' is lowered to 'b' and gives 11. The
// argument has to be an unsigned char value, as tolower is undefined for other negative numbers
// than EOF, hence the casts in ReadKeyIvHex.
int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = tolower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes are overwritten before clear(), which by itself only resets the length and may leave
// them in memory.
void wipeString(std::string* s) {
    if (!s->empty()) secureWipe(&(*s)[0], s->size());
    s->clear();
}

// The bytes of a key or IV argument of EncryptKeyIv and DecryptKeyIv: a text
// longer than 16 characters is Base64, a shorter one the bytes themselves.
int keyBytes(void* ctx, CBinary& in, CBinary& out) {
    // Exactly 16 characters still count as raw bytes, while the 24-character Base64 text of a
    // 16-byte key goes to the decoder. A shorter text is passed on as it is, without padding.
    if (in.m_nLength <= 16) {
        out = in;
        return 0;
    }
    ToolkitBin src, dst;
    int rc = src.set(in);
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Decode(ctx, &src.b, &dst.b));
    if (rc == 0) out = dst.b;
    return rc;
}

}  // namespace

// Both contexts stay null until Init, and up to then the commands that need the toolkit answer
// kNotInitialised.
CPKI_Interface::CPKI_Interface()
    : m_pContext(nullptr), m_pSubContext(nullptr), m_pKestrovanInterface(nullptr), m_InitOpt(), m_LoadOpt(),
      m_ExtraOpt(), m_SelCertInfo(), m_pfnShowCert(nullptr), m_Origin(), m_bSelected(false), m_bInitRan(false),
      m_nRsaVersion(0), m_nHashAlgo(0) {}

CPKI_Interface::~CPKI_Interface() {
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    if (m_pSubContext) QXTK_API_Finish(&m_pSubContext);
    // The selection holds the signer's private key and VID random, so it is overwritten and not
    // just released.
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    m_binyResult.zeroEmpty();
    wipeString(&m_strFirmKey);
    wipeString(&m_strFirmIv);
}

// The owner is handed back as the first argument of the dialog call. Without a call,
// ShowCertificateDialog fails with kNotInitialised.
void CPKI_Interface::SetKestrovanInterface(void* owner, ShowCertCall call) {
    m_pKestrovanInterface = owner;
    m_pfnShowCert = call;
}

// Both values have to be 16 bytes long. Otherwise both stay empty, the old pair being wiped
// already, and the payment command answers that no key is configured.
void CPKI_Interface::SetPaymentFirmKey(const std::string& key, const std::string& iv) {
    wipeString(&m_strFirmKey);
    wipeString(&m_strFirmIv);
    if (key.size() == 16 && iv.size() == 16) {
        m_strFirmKey = key;
        m_strFirmIv = iv;
    }
}

// Replaces the result with the error text, so the page reads the message where it would have read
// the output. A toolkit failure reads like "[KVNP] QXTK_PEM_Decode fail <><> [QXTK] " and the
// toolkit's own text. It has to be called before another toolkit call on the same context, which
// would clear that text.
void CPKI_Interface::SetErrorInfo(void* context, const char* message) {
    m_binyResult.zeroEmpty();
    m_binyResult = const_cast<char*>(kPrefix);
    SetPlainError(context, message);
}

// The message (appended to what the result holds) and the toolkit's text.
void CPKI_Interface::SetPlainError(void* context, const char* message) {
    m_binyResult += const_cast<char*>(message);
    if (!context) return;
    // One byte more than the size given to the toolkit, so the text stays terminated at its full
    // length.
    char text[1025] = {};
    if (QXTK_API_GetErrInfo(context, 1024, text) == 0 && text[0]) {
        std::string utf8 = Cp949Text::ToUtf8(text);
        m_binyResult += const_cast<char*>(kToolkitPart);
        m_binyResult += &utf8[0];
    }
}

// Passes no context to SetErrorInfo, as there is none to ask for a toolkit text.
int CPKI_Interface::notInitialised() {
    SetErrorInfo(nullptr, kNotInit);
    KV_LOG("ERROR", "m_pContext is null");
    return kNotInitialised;
}

// Reopens both contexts. The second is tried only when the first has opened, so 0 means that both
// are ready.
int CPKI_Interface::Init() {
    KV_LOG("DEBUG", "<<< START");
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    if (m_pSubContext) QXTK_API_Finish(&m_pSubContext);
    char* path = CDebugViewWin32::Instance()->GetCurrentPath();
    KV_LOG("GINFO", "DEBUG_TRACE_getCWD() > %s", path ? path : "");
    int rc = static_cast<int>(QXTK_API_Init(&m_pContext, path));
    if (rc != 0) {
        KV_LOG("ERROR", "m_pContext QXTK_API_Init > %d", rc);
    } else {
        rc = static_cast<int>(QXTK_API_Init(&m_pSubContext, path));
        if (rc != 0) KV_LOG("ERROR", "m_pSubContext QXTK_API_Init > %d", rc);
    }
    // The page's options, selection and key start afresh.
    secureWipe(&m_LoadOpt, sizeof m_LoadOpt);
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    // Set whatever the outcome: StoreSession then wipes the page's stored PKI state even when a
    // context failed to open.
    m_bInitRan = true;
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// The last step of the signing, enveloping and encrypting commands: it replaces m_binyResult with
// the Base64 text of the bytes, or with an error text if encoding fails.
int CPKI_Interface::base64Result(CBinary& der) {
    ToolkitBin in, out;
    int rc = in.set(der);
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &in.b, &out.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_BASE64_Encode fail");
        KV_LOG("ERROR", "QXTK_BASE64_Encode fail > %d", rc);
        return rc;
    }
    m_binyResult.zeroEmpty();
    m_binyResult = out.b;
    return 0;
}

// Asks the user for a certificate and keeps the choice in m_SelCertInfo, from which selectSigner,
// VerifyVID and GetCertInfo read it.
int CPKI_Interface::ShowCertificateDialog() {
    KV_LOG("DEBUG", "<<< START");
    if (!m_pContext) return notInitialised();
    if (!m_pfnShowCert) {
        KV_LOG("ERROR", "m_pKestrovanInterface is null");
        return kNotInitialised;
    }
    CertLoadOption::PrepareDialog(&m_InitOpt, &m_LoadOpt);
    tagSELCERTINFO result;
    // The dialog fills a local structure, which is copied over only on success. A failed or
    // cancelled dialog thus leaves the selection the page already had.
    memset(&result, 0, sizeof result);
    // The origin is passed only while LoadSession's values are in place; StoreSession zeroes the
    // structure, and its size of 0 then means none.
    int rc = m_pfnShowCert(m_pKestrovanInterface, false, &m_InitOpt, &m_LoadOpt,
                           m_Origin.nSize ? &m_Origin : nullptr, &m_ExtraOpt, &result);
    if (rc == 0) {
        memcpy(&m_SelCertInfo, &result, sizeof result);
        // Tells StoreSession to keep this selection in the page's record with the current time as
        // its start.
        m_bSelected = true;
    } else {
        KV_LOG("ERROR", "ShowCert > %d", rc);
    }
    // The local copy held the private key as well, so it is wiped after success and failure alike.
    secureWipe(&result, sizeof result);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Delivers the signer's certificate and key, and its VID random if asked for. An empty certPem
// leads to the dialog; otherwise certificate and key are decoded from PEM, and the key is
// decrypted if there is a password. On a decoding or decrypting failure the error text is already
// in m_binyResult, so the callers pass the code on as it is. The caller has to empty key and
// random when done.
int CPKI_Interface::selectSigner(CBinary& certPem, CBinary& keyPem, const char* password, CBinary& cert,
                                 CBinary& key, CBinary* random) {
    if (certPem.isEmpty()) {
        int rc = ShowCertificateDialog();
        if (rc != 0) {
            // A dialog failure answers with its code alone. The text of notInitialised is kept
            // only when there is no context, the case in which that method wrote it.
            if (rc != kNotInitialised || m_pContext) m_binyResult.zeroEmpty();
            return rc;
        }
        cert.set(reinterpret_cast<char*>(m_SelCertInfo.szSignCert), m_SelCertInfo.nSignCertLen);
        key.set(reinterpret_cast<char*>(m_SelCertInfo.szSignPriKey), m_SelCertInfo.nSignPriKeyLen);
        if (random) random->set(reinterpret_cast<char*>(m_SelCertInfo.szVIDRandom), m_SelCertInfo.nVIDRandomLen);
        return 0;
    }
    ToolkitBin pem, der;
    int rc = pem.set(certPem);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &pem.b, &der.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "binSignerCert QXTK_PEM_Decode fail");
        KV_LOG("ERROR", "binSignerCert QXTK_PEM_Decode fail > %d", rc);
        return rc;
    }
    cert = der.b;
    ToolkitBin kpem, kder;
    rc = kpem.set(keyPem);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &kpem.b, &kder.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "binSignerKey QXTK_PEM_Decode fail");
        KV_LOG("ERROR", "binSignerKey QXTK_PEM_Decode fail > %d", rc);
        return rc;
    }
    // Without a password the decoded key is used as it stands, and the random is left empty, since
    // it is read only from a key decrypted here.
    if (password && *password) {
        ToolkitBin plain;
        rc = static_cast<int>(QXTK_PRIKEY_Decrypt(m_pContext, const_cast<char*>(password), &kder.b, &plain.b));
        if (rc != 0) {
            SetErrorInfo(m_pContext, "QXTK_PRIKEY_Decrypt fail");
            KV_LOG("ERROR", "QXTK_PRIKEY_Decrypt fail > %d", rc);
            return rc;
        }
        if (random) {
            ToolkitBin r;
            rc = static_cast<int>(QXTK_VID_GetRandomFromPriKey(m_pContext, &plain.b, &r.b));
            if (rc != 0) {
                SetErrorInfo(m_pContext, "QXTK_VID_GetRandomFromPriKey fail");
                KV_LOG("ERROR", "QXTK_VID_GetRandomFromPriKey fail > %d", rc);
                return rc;
            }
            *random = r.b;
        }
        key = plain.b;
    } else {
        key = kder.b;
        if (random) random->zeroEmpty();
    }
    return 0;
}

// Signs data and leaves the signed message in Base64. The password matters only for a signer given
// as PEM; with an empty certificate the dialog supplies the key.
int CPKI_Interface::SignedData(CBinary& signerCert, CBinary& signerKey, const char* password, CBinary& data) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    CBinary cert, key;
    int rc = selectSigner(signerCert, signerKey, password, cert, key, nullptr);
    if (rc == 0) {
        ToolkitBin c, k, in, out;
        rc = c.set(cert);
        if (rc == 0) rc = k.set(key);
        if (rc == 0) rc = in.set(data);
        if (rc == 0) rc = static_cast<int>(QXTK_CMS_MakeSignedData(m_pContext, 515, &c.b, &k.b, &in.b, nullptr, &out.b));
        if (rc != 0) {
            // A failure while signing answers with the code and an empty result, unlike a failure
            // in selectSigner, whose text stays.
            m_binyResult.zeroEmpty();
            KV_LOG("ERROR", "QXTK_CMS_MakeSignedData fail > %d", rc);
        } else {
            CBinary der;
            der = out.b;
            rc = base64Result(der);
        }
    }
    // Reached after success and failure of the signer or the signature, so the private key does
    // not outlive the command.
    key.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Envelopes data for the recipient's certificate. The algorithms it sets go through setRsaVersion
// and setHashAlgo, so the page's later commands run with them too.
int CPKI_Interface::EnvelopedData(CBinary& recipientCert, CBinary& data, CBinary& scheme, CBinary& option) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    ToolkitBin pem, der;
    int rc = pem.set(recipientCert);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &pem.b, &der.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_PEM_Decode fail");
        KV_LOG("ERROR", "QXTK_PEM_Decode fail > %d", rc);
        return rc;
    }
    // The value for a scheme name not listed below. An empty scheme, or the word "undefined" that
    // a script passes for a missing argument, selects 2 instead.
    int rsa = 1;
    const char* name = scheme.toString();
    if (scheme.isEmpty() || strcmp(name, "undefined") == 0 || strcmp(name, "RSA_ENC_V20") == 0)
        rsa = 2;
    else if (strcmp(name, "RSA_ENC_V15") == 0)
        rsa = 1;
    else if (strcmp(name, "RSA_SIGN_V15") == 0)
        rsa = 4;
    else if (strcmp(name, "RSA_SIGN_V20") == 0)
        rsa = 8;
    // Used unless the option holds a text other than "undefined", which is then read as a decimal
    // number.
    int mask = 513;
    if (!option.isEmpty() && strcmp(option.toString(), "undefined") != 0) mask = static_cast<int>(strtol(option.toString(), nullptr, 10));
    rc = setRsaVersion(rsa);
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_CRYPT_SetRSAVersion fail");
        KV_LOG("ERROR", "QXTK_CRYPT_SetRSAVersion fail > %d", rc);
        return rc;
    }
    if (rsa == 2) {
        // The hash is set for scheme 2 alone; with another scheme the one the page already had
        // stays in force.
        rc = setHashAlgo(1);
        if (rc != 0) {
            SetErrorInfo(m_pContext, "QXTK_API_SetHashAlgo fail");
            KV_LOG("ERROR", "QXTK_API_SetHashAlgo fail > %d", rc);
            return rc;
        }
    }
    ToolkitBin in, out;
    rc = in.set(data);
    if (rc == 0) rc = static_cast<int>(QXTK_CMS_MakeEnvelopedData(m_pContext, mask, &der.b, &in.b, kCipherSeed, &out.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_CMS_MakeEnvelopedData fail");
        KV_LOG("ERROR", "QXTK_CMS_MakeEnvelopedData fail > %d", rc);
        return rc;
    }
    CBinary env;
    env = out.b;
    rc = base64Result(env);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Signs and envelopes in one step. The recipient's certificate is decoded before the signer is
// chosen, so a bad one ends the command before a dialog opens.
int CPKI_Interface::SignedDataAndEnvelopedData(CBinary& signerCert, CBinary& signerKey, const char* password,
                                               CBinary& recipientCert, CBinary& data) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    ToolkitBin pem, rec;
    int rc = pem.set(recipientCert);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &pem.b, &rec.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_PEM_Decode fail");
        KV_LOG("ERROR", "QXTK_PEM_Decode fail > %d", rc);
        return rc;
    }
    CBinary cert, key;
    rc = selectSigner(signerCert, signerKey, password, cert, key, nullptr);
    if (rc == 0) {
        ToolkitBin c, k, in, out;
        rc = c.set(cert);
        if (rc == 0) rc = k.set(key);
        if (rc == 0) rc = in.set(data);
        if (rc == 0)
            rc = static_cast<int>(
                QXTK_CMS_MakeSignedAndEnvData(m_pContext, 513, &c.b, &k.b, &rec.b, &in.b, kCipherSeed, &out.b));
        if (rc != 0) {
            m_binyResult.zeroEmpty();
            KV_LOG("ERROR", "QXTK_CMS_MakeSignedAndEnvData fail > %d", rc);
        } else {
            CBinary der;
            der = out.b;
            rc = base64Result(der);
        }
    }
    key.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Works on whichever context it is given. It does not clear the context on failure; LoadSession
// and GetParvex_SignAndEnvelopValue do that themselves.
int CPKI_Interface::setSeedKey(void* ctx, const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen) {
    ToolkitBin k, i;
    int rc = k.set(key, keyLen);
    if (rc == 0) rc = i.set(iv, ivLen);
    if (rc == 0) rc = static_cast<int>(QXTK_CRYPT_SetKeyAndIV(ctx, kCipherSeed, &k.b, &i.b));
    return rc;
}

// Unpacks a text of the form "EK=...&ED=..." into out. The configured firm key decrypts EK, which
// yields the key and IV that decrypt ED. The work is done on the sub context, so the page's own
// key in m_pContext is not disturbed. On failure out is empty, and the failing exits that follow
// the setting of a key clear it from the sub context.
int CPKI_Interface::GetParvex_SignAndEnvelopValue(CBinary& paymentData, CBinary& out) {
    out.zeroEmpty();
    m_binyResult.zeroEmpty();
    if (!m_pSubContext) return kNotInitialised;
    // Other sizes mean that SetPaymentFirmKey was not called or rejected its values.
    if (m_strFirmKey.size() != 16 || m_strFirmIv.size() != 16) {
        SetErrorInfo(nullptr, "payment firm key not configured");
        KV_LOG("ERROR", "payment firm key not configured");
        return kNotInitialised;
    }
    long ek = paymentData.find(const_cast<char*>("EK="));
    if (ek < 0) {
        m_binyResult = const_cast<char*>("not found 'EK='");
        KV_LOG("ERROR", "not found 'EK='");
        return -1;
    }
    long ed = paymentData.find(const_cast<char*>("&ED="));
    if (ed < 0) {
        m_binyResult = const_cast<char*>("not found '&ED='");
        KV_LOG("ERROR", "not found '&ED='");
        return -1;
    }
    // The EK text runs from the fourth character up to "&ED=".
    if (ed < 3) {
        m_binyResult = const_cast<char*>("not found 'EK='");
        KV_LOG("ERROR", "not found 'EK=' before '&ED='");
        return -1;
    }
    void* sub = m_pSubContext;
    int rc = static_cast<int>(QXTK_CRYPT_SetPaddingType(sub, 1));
    if (rc != 0) {
        SetPlainError(sub, "EK QXTK_CRYPT_SetPaddingType fail");
        KV_LOG("ERROR", "EK QXTK_CRYPT_SetPaddingType fail > %d", rc);
        return rc;
    }
    rc = setSeedKey(sub, reinterpret_cast<const unsigned char*>(m_strFirmKey.data()), 16,
                    reinterpret_cast<const unsigned char*>(m_strFirmIv.data()), 16);
    if (rc != 0) {
        SetPlainError(sub, "EK QXTK_CRYPT_SetKeyAndIV fail");
        KV_LOG("ERROR", "EK QXTK_CRYPT_SetKeyAndIV fail > %d", rc);
        // Cleared after SetPlainError, because a toolkit call would wipe the error text that
        // method reads.
        QXTK_CRYPT_ClearKeyAndIV(sub);
        return rc;
    }
    ToolkitBin ekText, ekBytes, ekPlain;
    // For "EK=QUJD&ED=..." the "&ED=" is found at 7, so 7 - 3 = 4 characters are taken from offset
    // 3: "QUJD".
    rc = ekText.set(reinterpret_cast<unsigned char*>(paymentData.m_pData) + 3, static_cast<int>(ed - 3));
    KV_LOG("DEBUG", "EK base64 value = (%d bytes)", static_cast<int>(ed - 3));
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Decode(sub, &ekText.b, &ekBytes.b));
    if (rc != 0) {
        SetPlainError(sub, "EK QXTK_BASE64_Decode fail");
        KV_LOG("ERROR", "EK QXTK_BASE64_Decode fail > %d", rc);
        QXTK_CRYPT_ClearKeyAndIV(sub);
        return rc;
    }
    rc = static_cast<int>(QXTK_CRYPT_Decrypt(sub, &ekBytes.b, &ekPlain.b));
    // The next step reads bytes 0 to 31 as key and IV, so a shorter plaintext is turned away here
    // with kBadInput.
    if (rc == 0 && ekPlain.b.length < 32) rc = kBadInput;
    if (rc != 0) {
        SetPlainError(sub, "EK QXTK_CRYPT_Decrypt fail");
        KV_LOG("ERROR", "EK QXTK_CRYPT_Decrypt fail > %d", rc);
        QXTK_CRYPT_ClearKeyAndIV(sub);
        return rc;
    }
    // Replaces the firm key in the sub context with the message's own: the first 16 bytes are the
    // key, the next 16 the IV.
    rc = setSeedKey(sub, ekPlain.b.data, 16, ekPlain.b.data + 16, 16);
    if (rc != 0) {
        SetPlainError(sub, "ED QXTK_CRYPT_SetKeyAndIV fail");
        KV_LOG("ERROR", "ED QXTK_CRYPT_SetKeyAndIV fail > %d", rc);
        QXTK_CRYPT_ClearKeyAndIV(sub);
        return rc;
    }
    // Skips the four characters of "&ED=": found at 7, the text starts at 11. The match lies
    // inside the data, so the length computed next is 0 at the least.
    long edStart = ed + 4;
    int edLen = static_cast<int>(paymentData.m_nLength - edStart);
    ToolkitBin edText, edBytes, edPlain;
    KV_LOG("DEBUG", "ED base64 value = (%d bytes)", edLen);
    // An ED without text skips the copy and goes to the decoder as an empty input.
    rc = edLen > 0 ? edText.set(reinterpret_cast<unsigned char*>(paymentData.m_pData) + edStart, edLen) : 0;
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Decode(sub, &edText.b, &edBytes.b));
    if (rc != 0) {
        SetPlainError(sub, "ED QXTK_BASE64_Decode fail");
        KV_LOG("ERROR", "ED QXTK_BASE64_Decode fail > %d", rc);
        QXTK_CRYPT_ClearKeyAndIV(sub);
        return rc;
    }
    rc = static_cast<int>(QXTK_CRYPT_Decrypt(sub, &edBytes.b, &edPlain.b));
    // Cleared before the result is tested, so the message key is gone on both outcomes.
    QXTK_CRYPT_ClearKeyAndIV(sub);
    if (rc != 0) {
        SetPlainError(sub, "ED QXTK_CRYPT_Decrypt fail");
        KV_LOG("ERROR", "ED QXTK_CRYPT_Decrypt fail > %d", rc);
        return rc;
    }
    out = edPlain.b;
    KV_LOG("DEBUG", "ED value = success (%d bytes)", out.m_nLength);
    return 0;
}

// Fills out with 16 random decimal digits and a terminating zero. A byte of 137 gives '7', while
// 250 to 255 are skipped; if a draw of 32 bytes yields too few digits, another is made.
int CPKI_Interface::parvexIv(char out[17]) {
    memset(out, 0, 17);
    int n = 0;
    while (n < 16) {
        ToolkitBin r;
        int rc = static_cast<int>(QXTK_CRYPT_GenRandom(m_pContext, 32, &r.b));
        if (rc != 0) return rc;
        // 250 is the largest multiple of 10 below 256: no digit is favoured.
        for (int i = 0; i < r.b.length && n < 16; ++i)
            if (r.b.data[i] < 250) out[n++] = static_cast<char>('0' + r.b.data[i] % 10);
    }
    return 0;
}

// Unpacks the payment data, adds the signer's VID random to it, then signs and envelopes the
// whole. The unpacking comes first, so unusable payment data ends the command before a dialog
// opens.
int CPKI_Interface::Parvex_SignedDataAndEnvelopedData(CBinary& signerCert, CBinary& signerKey, const char* password,
                                                      CBinary& recipientCert, CBinary& paymentData) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    CBinary payment;
    int rc = GetParvex_SignAndEnvelopValue(paymentData, payment);
    if (rc != 0) {
        KV_LOG("ERROR", "GetParvex_SignAndEnvelopValue > %d", rc);
        return rc;
    }
    CBinary cert, key, random;
    ToolkitBin pem, rec;
    rc = pem.set(recipientCert);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &pem.b, &rec.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "binRecCert QXTK_PEM_Decode fail");
        KV_LOG("ERROR", "binRecCert QXTK_PEM_Decode fail > %d", rc);
        payment.zeroEmpty();
        return rc;
    }
    // Names the first preparation that failed. The later ones are skipped once it is set, and one
    // exit below reports it and empties the payment data.
    const char* step = nullptr;
    rc = setRsaVersion(1);
    if (rc != 0) step = "QXTK_CRYPT_SetRSAVersion fail";
    if (!step) {
        rc = setHashAlgo(4);
        if (rc != 0) step = "QXTK_API_SetHashAlgo fail";
    }
    ToolkitBin contentKey;
    if (!step) {
        rc = static_cast<int>(QXTK_CRYPT_GenRandom(m_pContext, 16, &contentKey.b));
        if (rc != 0) step = "QXTK_CRYPT_GenRandom fail";
    }
    if (!step) {
        char iv[17];
        rc = parvexIv(iv);
        // The fresh key goes into the main context, replacing the page's earlier one. StoreSession
        // keeps what the context holds, so it becomes the page's key and GetEncryptKey can read it
        // afterwards.
        if (rc == 0) rc = setSeedKey(m_pContext, contentKey.b.data, contentKey.b.length,
                                     reinterpret_cast<unsigned char*>(iv), 16);
        secureWipe(iv, sizeof iv);
        if (rc != 0) step = "QXTK_CRYPT_SetKeyAndIV fail";
    }
    if (step) {
        SetErrorInfo(m_pContext, step);
        KV_LOG("ERROR", "%s > %d", step, rc);
        payment.zeroEmpty();
        return rc;
    }
    // Asked for only after the preparations have succeeded, so the user is not shown a dialog for
    // a command that has already failed.
    rc = selectSigner(signerCert, signerKey, password, cert, key, &random);
    if (rc == 0) {
        // With the marker anywhere in the payment data the random is appended as Base64 text,
        // without it as raw bytes. In both cases it goes to the very end, behind whatever follows
        // the marker.
        if (payment.find(const_cast<char*>(kRandomMarker)) >= 0) {
            KV_LOG("DEBUG", "%s found", kRandomMarker);
            ToolkitBin r, b64;
            rc = r.set(random);
            // An empty random, as from a key given without a password, is not encoded, and nothing
            // is added to the data.
            if (rc == 0 && !r.isEmpty()) rc = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &r.b, &b64.b));
            if (rc != 0) {
                SetErrorInfo(m_pContext, "binRandom QXTK_BASE64_Encode fail");
                KV_LOG("ERROR", "binRandom QXTK_BASE64_Encode fail > %d", rc);
            } else {
                payment += b64.b;
            }
        } else {
            KV_LOG("DEBUG", "%s not found", kRandomMarker);
            payment += random;
        }
    }
    if (rc == 0) {
        ToolkitBin c, k, in, out;
        rc = c.set(cert);
        if (rc == 0) rc = k.set(key);
        if (rc == 0) rc = in.set(payment);
        if (rc == 0)
            rc = static_cast<int>(
                QXTK_CMS_MakeSignedAndEnvData(m_pContext, 577, &c.b, &k.b, &rec.b, &in.b, kCipherSeed, &out.b));
        if (rc != 0) {
            m_binyResult.zeroEmpty();
            KV_LOG("ERROR", "QXTK_CMS_MakeSignedAndEnvData fail > %d", rc);
        } else {
            CBinary der;
            der = out.b;
            rc = base64Result(der);
        }
    }
    // The decrypted payment data, the private key and the random are emptied whether or not the
    // signature succeeded.
    payment.zeroEmpty();
    key.zeroEmpty();
    random.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Gives the context's key followed by its IV as one hexadecimal text. A 16-byte key and a 16-byte
// IV make 64 digits, the form that Encrypt and Decrypt accept as keyIvHex.
int CPKI_Interface::GetEncryptKey() {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    ToolkitBin key, iv;
    int alg = 0;
    int rc = static_cast<int>(QXTK_CRYPT_GetKeyAndIV(m_pContext, &alg, &key.b, &iv.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_CRYPT_GetKeyAndIV fail");
        KV_LOG("ERROR", "QXTK_CRYPT_GetKeyAndIV fail > %d", rc);
        return rc;
    }
    CBinary k, i;
    k = key.b;
    i = iv.b;
    CBinary hex;
    hex = k.toHexString();
    hex += i.toHexString();
    m_binyResult = hex;
    // The result has its content by now; the working copies of the key are emptied.
    hex.zeroEmpty();
    k.zeroEmpty();
    i.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return 0;
}

// Reads the first 64 digits as a 16-byte key and a 16-byte IV. A longer text is accepted if its
// length is even, and the rest is not looked at. key and iv are written only after the 64 digits
// have proved good, so on kBadInput they are unchanged.
int CPKI_Interface::ReadKeyIvHex(CBinary& text, unsigned char key[16], unsigned char iv[16]) {
    if (!text.m_pData || text.m_nLength < 64 || text.m_nLength % 2 != 0) return kBadInput;
    unsigned char bytes[32];
    for (int i = 0; i < 32; ++i) {
        int hi = hexDigit(static_cast<unsigned char>(text.m_pData[2 * i]));
        int lo = hexDigit(static_cast<unsigned char>(text.m_pData[2 * i + 1]));
        if (hi < 0 || lo < 0) {
            secureWipe(bytes, sizeof bytes);
            return kBadInput;
        }
        // Two digits make one byte: '3' and 'F' give 3 << 4 | 15, which is 63.
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    memcpy(key, bytes, 16);
    memcpy(iv, bytes + 16, 16);
    secureWipe(bytes, sizeof bytes);
    return 0;
}

// Encrypts with the key the context holds at that moment, so the caller has to have set one or
// rely on the page's loaded key.
int CPKI_Interface::encryptWith(CBinary& data) {
    ToolkitBin in, out, b64;
    int rc = in.set(data);
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_BINSTR_SetData fail");
        return rc;
    }
    rc = static_cast<int>(QXTK_CRYPT_Encrypt(m_pContext, &in.b, &out.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_CRYPT_Encrypt fail");
        KV_LOG("ERROR", "QXTK_CRYPT_Encrypt fail > %d", rc);
        return rc;
    }
    CBinary der;
    der = out.b;
    return base64Result(der);
}

// The reverse of encryptWith: Base64 in, plaintext out. The plaintext becomes the result as raw
// bytes, not encoded again.
int CPKI_Interface::decryptWith(CBinary& b64) {
    ToolkitBin in, bytes, plain;
    int rc = in.set(b64);
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Decode(m_pContext, &in.b, &bytes.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_BASE64_Decode fail");
        KV_LOG("ERROR", "QXTK_BASE64_Decode fail > %d", rc);
        return rc;
    }
    rc = static_cast<int>(QXTK_CRYPT_Decrypt(m_pContext, &bytes.b, &plain.b));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_CRYPT_Decrypt fail");
        KV_LOG("ERROR", "QXTK_CRYPT_Decrypt fail > %d", rc);
        return rc;
    }
    m_binyResult.zeroEmpty();
    m_binyResult = plain.b;
    // Logs the length only; the plaintext itself must stay out of the log.
    KV_LOG("DEBUG", "plaintext (%d bytes)", m_binyResult.m_nLength);
    return 0;
}

// The SEED key and IV given as one hex text (32 + 32 digits); an empty text
// keeps the key the context holds.
int CPKI_Interface::useKeyIvHex(CBinary& keyIvHex) {
    if (keyIvHex.isEmpty()) return 0;
    unsigned char key[16], iv[16];
    int rc = ReadKeyIvHex(keyIvHex, key, iv);
    if (rc != 0) {
        SetErrorInfo(m_pContext, "ERR_INVALID_INPUT binyKeyIv");
        KV_LOG("ERROR", "ERR_INVALID_INPUT binyKeyIv (%d characters)", keyIvHex.m_nLength);
        return rc;
    }
    // The key stays in the context after the command, and StoreSession carries it into the page's
    // record.
    rc = setSeedKey(m_pContext, key, 16, iv, 16);
    secureWipe(key, sizeof key);
    secureWipe(iv, sizeof iv);
    if (rc != 0) SetErrorInfo(m_pContext, "QXTK_CRYPT_SetKeyAndIV fail");
    return rc;
}

// The SEED key and IV given as two Base64 texts.
int CPKI_Interface::useKeyAndIv(CBinary& key, CBinary& iv) {
    CBinary k, i;
    // An empty key is not a request to keep the current one here, as it is in useKeyIvHex; it goes
    // on to setSeedKey with length 0.
    int rc = keyBytes(m_pContext, key, k);
    if (rc != 0) {
        SetErrorInfo(m_pContext, "binKey QXTK_BASE64_Decode fail");
        return rc;
    }
    rc = keyBytes(m_pContext, iv, i);
    if (rc != 0) {
        SetErrorInfo(m_pContext, "binIv QXTK_BASE64_Decode fail");
        // The key has been decoded by this point, so it is emptied before leaving because of a bad
        // IV.
        k.zeroEmpty();
        return rc;
    }
    rc = setSeedKey(m_pContext, reinterpret_cast<unsigned char*>(k.m_pData), k.m_nLength,
                    reinterpret_cast<unsigned char*>(i.m_pData), i.m_nLength);
    k.zeroEmpty();
    i.zeroEmpty();
    if (rc != 0) {
        SetErrorInfo(m_pContext, "QXTK_CRYPT_SetKeyAndIV fail");
        KV_LOG("ERROR", "QXTK_CRYPT_SetKeyAndIV fail > %d", rc);
        return rc;
    }
    return 0;
}

// A key given here is remembered for the page. A later Encrypt or Decrypt with an empty keyIvHex
// uses it again, until another command replaces it or Init drops it.
int CPKI_Interface::Encrypt(CBinary& keyIvHex, CBinary& data) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    int rc = useKeyIvHex(keyIvHex);
    if (rc != 0) return rc;
    rc = encryptWith(data);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

int CPKI_Interface::Decrypt(CBinary& keyIvHex, CBinary& data) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    int rc = useKeyIvHex(keyIvHex);
    if (rc != 0) return rc;
    rc = decryptWith(data);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Like Encrypt, but with key and IV as separate texts; both have to be given with each call.
int CPKI_Interface::EncryptKeyIv(CBinary& key, CBinary& iv, CBinary& data) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    int rc = useKeyAndIv(key, iv);
    if (rc != 0) return rc;
    rc = encryptWith(data);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

int CPKI_Interface::DecryptKeyIv(CBinary& key, CBinary& iv, CBinary& data) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    int rc = useKeyAndIv(key, iv);
    if (rc != 0) return rc;
    rc = decryptWith(data);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Checks the identity number against the certificate and VID random of the page's current
// selection. Missing input, no selection and no random have codes of their own, tested in that
// order. Success leaves the result empty: the return code is the answer.
int CPKI_Interface::VerifyVID(CBinary& idn) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    if (idn.isEmpty()) {
        SetErrorInfo(nullptr, "ERR_INVALID_INPUT PARAM(0)");
        return kBadInput;
    }
    // A selection that has outlived its lifetime was wiped by LoadSession, so its length is 0 and
    // it counts as none.
    if (m_SelCertInfo.nSignCertLen <= 0) {
        SetErrorInfo(nullptr, "ERR_READ_CERT");
        KV_LOG("ERROR", "ERR_READ_CERT");
        return kNoCert;
    }
    if (m_SelCertInfo.nVIDRandomLen <= 0) {
        SetErrorInfo(nullptr, "ERR_READ_RANDOM");
        KV_LOG("ERROR", "ERR_READ_RANDOM");
        return kNoRandom;
    }
    ToolkitBin cert, random;
    int rc = cert.set(m_SelCertInfo.szSignCert, m_SelCertInfo.nSignCertLen);
    if (rc == 0) rc = random.set(m_SelCertInfo.szVIDRandom, m_SelCertInfo.nVIDRandomLen);
    if (rc == 0) rc = static_cast<int>(QXTK_VID_Verify(m_pContext, &cert.b, &random.b, idn.toString()));
    if (rc != 0) {
        SetErrorInfo(m_pContext, "ERR_VID_Verify");
        KV_LOG("ERROR", "ERR_VID_Verify > %d", rc);
    }
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Reads one field of the selected certificate into value; m_binyResult carries only the text of
// the early refusals. The certificate is loaded into the context for the calls that read from it
// and unloaded again at the end, so the branches in between must not return early.
int CPKI_Interface::GetCertInfo(CBinary& name, CBinary& value) {
    KV_LOG("DEBUG", "<<< START");
    value.zeroEmpty();
    m_binyResult.zeroEmpty();
    if (!m_pContext) return notInitialised();
    if (name.isEmpty()) {
        SetErrorInfo(nullptr, "ERR_INVALID_INPUT PARAM(0)");
        return kBadInput;
    }
    const char* field = name.toString();
    // The VID random identifies its holder: a page gets it only encrypted to
    // a verified certificate, never in the clear.
    if (strcmp(field, "random") == 0) {
        SetErrorInfo(nullptr, "ERR_INVALID_INPUT PARAM(0)");
        KV_LOG("ERROR", "random is not given out in the clear");
        return kBadInput;
    }
    if (m_SelCertInfo.nSignCertLen <= 0) {
        SetErrorInfo(nullptr, "ERR_READ_CERT");
        KV_LOG("ERROR", "ERR_READ_CERT");
        return kNoCert;
    }
    ToolkitBin cert;
    int rc = cert.set(m_SelCertInfo.szSignCert, m_SelCertInfo.nSignCertLen);
    if (rc == 0) rc = static_cast<int>(QXTK_CERT_Load(m_pContext, &cert.b));
    if (rc != 0) {
        KV_LOG("ERROR", "QXTK_CERT_Load > %d", rc);
        return rc;
    }
    auto base64Of = [this, &value](const unsigned char* p, int n) {
        ToolkitBin in, out;
        // A length of 0 or less gives an empty value and success, so a selection without such a
        // certificate is not an error.
        int r = n > 0 ? in.set(p, n) : 0;
        if (r == 0 && n > 0) r = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &in.b, &out.b));
        if (r == 0) value = out.b;
        return r;
    };
    if (strcmp(field, "serial_no") == 0) {
        value = m_SelCertInfo.szSerialNumber;
    } else if (strcmp(field, "sign_cert") == 0) {
        rc = base64Of(m_SelCertInfo.szSignCert, m_SelCertInfo.nSignCertLen);
    } else if (strcmp(field, "enc_cert") == 0) {
        rc = base64Of(m_SelCertInfo.szKmCert, m_SelCertInfo.nKmCertLen);
    } else if (strcmp(field, "issuer_dn") == 0) {
        char issuer[1025] = {};
        rc = static_cast<int>(QXTK_CERT_GetIssuerName(m_pContext, 1024, issuer));
        if (rc == 0) {
            std::string utf8 = Cp949Text::ToUtf8(issuer);
            value = &utf8[0];
            // Keeps the toolkit's bytes, not the converted text, in the selection; StoreSession
            // copies them into the page's record.
            SingletonUtil::ST_sprintf(m_SelCertInfo.szIssuerDN, sizeof m_SelCertInfo.szIssuerDN, "%s", issuer);
        }
    } else if (strcmp(field, "subject_dn") == 0) {
        // The selection window hands the subject over as UTF-8 already.
        std::string utf8 = Cp949Text::ForReply(m_SelCertInfo.szSubjectDN,
                                               strnlen(m_SelCertInfo.szSubjectDN, sizeof m_SelCertInfo.szSubjectDN));
        value = &utf8[0];
    } else if (strcmp(field, "policy_oid") == 0) {
        value = m_SelCertInfo.szPolicyOID;
    } else if (strcmp(field, "date_not_before") == 0 || strcmp(field, "date_not_after") == 0) {
        char before[64] = {}, after[64] = {};
        rc = static_cast<int>(QXTK_CERT_GetValidity(m_pContext, before, after));
        if (rc == 0) value = strcmp(field, "date_not_before") == 0 ? before : after;
    }
    // A name that matches no branch arrives here with rc 0 and an empty value.
    if (rc != 0) KV_LOG("ERROR", "GetCertInfo %s > %d", field, rc);
    QXTK_CERT_Unload(m_pContext);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Changes the options in m_LoadOpt, which StoreSession keeps for the page and the next dialog
// uses. It needs no toolkit context, so it also works before Init.
int CPKI_Interface::SetCertLoadConf(CBinary& name, CBinary& value) {
    KV_LOG("DEBUG", "<<< START");
    m_binyResult.zeroEmpty();
    int rc = CertLoadOption::Set(name, value, &m_LoadOpt);
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// ---- The page's state ---------------------------------------------------------

void CPKI_Interface::LoadSession(const _tKV4NPSESSION& s, const std::string& origin, time_t now,
                                 long lifetimeSeconds) {
    // Both flags describe the coming command alone, so they are reset before it; StoreSession
    // decides by them what to write.
    m_bSelected = false;
    m_bInitRan = false;
    // The result buffer holds the page's own last result (what a command
    // that writes none answers).
    m_binyResult.zeroEmpty();
    if (s.binyPkiResult.m_pData && s.binyPkiResult.m_nLength > 0)
        m_binyResult.set(s.binyPkiResult.m_pData, s.binyPkiResult.m_nLength);
    if (s.pkiLoadOpt)
        memcpy(&m_LoadOpt, s.pkiLoadOpt.get(), sizeof m_LoadOpt);
    else
        memset(&m_LoadOpt, 0, sizeof m_LoadOpt);
    // The counterpart of the test in AdapterBackend::ExpiryPass. It is made here as well because a
    // selection may run out between two passes; an expired one is then not loaded, though the
    // record still holds it.
    bool fresh = s.pkiSelCert && s.tPkiSelCert != 0 && now >= s.tPkiSelCert && now - s.tPkiSelCert < lifetimeSeconds;
    if (fresh)
        memcpy(&m_SelCertInfo, s.pkiSelCert.get(), sizeof m_SelCertInfo);
    else
        secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    memset(&m_Origin, 0, sizeof m_Origin);
    // A size other than 0 is what makes ShowCertificateDialog pass the origin on.
    m_Origin.nSize = sizeof m_Origin;
    SingletonUtil::ST_sprintf(m_Origin.szOrigin, sizeof m_Origin.szOrigin, "%s", origin.c_str());
    m_nRsaVersion = s.nPkiRsaVersion;
    m_nHashAlgo = s.nPkiHashAlgo;
    // The members are in place even without a context; the algorithms and the key below need one.
    if (!m_pContext) return;
    useAlgorithms(m_nRsaVersion, m_nHashAlgo);
    // If the page has no key, or its key cannot be set, the context is cleared so that no other
    // key is used in its place.
    if (s.nPkiSymAlg == 0 || setSeedKey(m_pContext, s.byPkiKey, s.nPkiKeyLen, s.byPkiIv, s.nPkiIvLen) != 0)
        QXTK_CRYPT_ClearKeyAndIV(m_pContext);
}

namespace {

// The RSA scheme bits of the toolkit: 1 or 2 for encryption, 4 or 8 for
// signatures; a new context has 1 and 4. Newer bits replace older ones of
// their kind.
const int kRsaSchemeDefault = 1 | 4;
const int kHashDefault = -1;  // the toolkit's own choice

// Two bits stand for encryption (mask 3) and two for signatures (mask 12). With 5 kept, version 2
// gives 2 | 4 = 6 and version 8 gives 1 | 8 = 9; version 0 leaves 5.
int MergeRsa(int kept, int version) {
    const int enc = (version & 3) ? (version & 3) : (kept & 3);
    const int sign = (version & 12) ? (version & 12) : (kept & 12);
    return enc | sign;
}

}  // namespace

// Recorded only after the toolkit has accepted it, so the page's record does not end up with a
// version that is not in force.
int CPKI_Interface::setRsaVersion(int version) {
    int rc = static_cast<int>(QXTK_CRYPT_SetRSAVersion(m_pContext, version));
    if (rc == 0) m_nRsaVersion = MergeRsa(m_nRsaVersion, version);
    return rc;
}

// The record uses 0 for "no hash chosen", which useAlgorithms turns into the toolkit's own choice.
int CPKI_Interface::setHashAlgo(int hash) {
    int rc = static_cast<int>(QXTK_API_SetHashAlgo(m_pContext, hash));
    if (rc == 0) m_nHashAlgo = hash;
    return rc;
}

// Starts from the defaults, not from what the context holds, so nothing set for another page shows
// through. A version of 0 gives 1 | 4 = 5, and a recorded 2 gives 2 | 4 = 6.
void CPKI_Interface::useAlgorithms(int rsaVersion, int hash) {
    // A call of the toolkit also clears the context's last error text.
    QXTK_CRYPT_SetRSAVersion(m_pContext, MergeRsa(kRsaSchemeDefault, rsaVersion));
    QXTK_API_SetHashAlgo(m_pContext, hash != 0 ? hash : kHashDefault);
}

// Has to follow the command that LoadSession prepared. It moves the page's state into the record
// and leaves members and contexts without keys or selection, ready for another page.
void CPKI_Interface::StoreSession(_tKV4NPSESSION* s, time_t now) {
    // After Init the stored state is dropped and the algorithms loaded before the command are not
    // written back, so the page returns to the defaults.
    if (m_bInitRan) {
        s->wipePki();
    } else {
        s->nPkiRsaVersion = m_nRsaVersion;
        s->nPkiHashAlgo = m_nHashAlgo;
    }
    // The old result goes even when there is no new one. AdapterBackend relies on this when it has
    // emptied an oversized result.
    s->binyPkiResult.zeroEmpty();
    if (m_binyResult.m_pData && m_binyResult.m_nLength > 0)
        s->binyPkiResult.set(m_binyResult.m_pData, m_binyResult.m_nLength);
    m_binyResult.zeroEmpty();
    _tKV4NPSESSION::keepLoadOptions(s->pkiLoadOpt, m_LoadOpt);
    // Only a new selection gets the current time. Using an older one does not extend its lifetime,
    // which runs from the moment of choice.
    if (m_bSelected) {
        _tKV4NPSESSION::keepSelection(s->pkiSelCert, &s->tPkiSelCert, m_SelCertInfo, now);
    } else if (s->pkiSelCert && s->tPkiSelCert != 0 && m_SelCertInfo.nSignCertLen > 0) {
        // GetCertInfo may refresh the issuer text of the selection.
        memcpy(s->pkiSelCert->szIssuerDN, m_SelCertInfo.szIssuerDN, sizeof s->pkiSelCert->szIssuerDN);
    }
    // Wiped first, so a key that cannot be read or does not fit leaves the record with algorithm
    // 0, which LoadSession takes as no key.
    secureWipe(s->byPkiKey, sizeof s->byPkiKey);
    secureWipe(s->byPkiIv, sizeof s->byPkiIv);
    s->nPkiSymAlg = s->nPkiKeyLen = s->nPkiIvLen = 0;
    if (m_pContext) {
        ToolkitBin k, i;
        int alg = 0;
        if (QXTK_CRYPT_GetKeyAndIV(m_pContext, &alg, &k.b, &i.b) == 0 && k.b.length > 0 &&
            k.b.length <= static_cast<int>(sizeof s->byPkiKey) && i.b.length >= 0 &&
            i.b.length <= static_cast<int>(sizeof s->byPkiIv)) {
            memcpy(s->byPkiKey, k.b.data, k.b.length);
            if (i.b.length > 0) memcpy(s->byPkiIv, i.b.data, i.b.length);
            s->nPkiSymAlg = alg;
            s->nPkiKeyLen = k.b.length;
            s->nPkiIvLen = i.b.length;
        }
        QXTK_CRYPT_ClearKeyAndIV(m_pContext);
        // Puts the context back to the default algorithms, so a command that ran without a
        // LoadSession would not inherit this page's.
        useAlgorithms(0, 0);
    }
    // A second guard for the payment keys, in case an exit of the unpacking left one behind.
    if (m_pSubContext) QXTK_CRYPT_ClearKeyAndIV(m_pSubContext);
    // The record has its own copy by now; what remains here is the shared one, with the private
    // key in it.
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    secureWipe(&m_LoadOpt, sizeof m_LoadOpt);
    memset(&m_Origin, 0, sizeof m_Origin);
    m_bSelected = false;
    m_bInitRan = false;
    m_nRsaVersion = m_nHashAlgo = 0;
}
