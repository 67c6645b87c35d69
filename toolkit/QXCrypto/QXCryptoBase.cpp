#include "QXCryptoBase.h"

#include <stdarg.h>
#include <stdio.h>

#include "ErrorInfo.h"
#include "QREL_Error.h"

int QXCryptoBase::m_nKCMV = 0;

QXCryptoBase::QXCryptoBase() : m_nErrorCode(0), m_pszClassName("QXCryptoBase"), m_pszFuncName("") {}

QXCryptoBase::~QXCryptoBase() {}

int QXCryptoBase::GetError() { return m_nErrorCode; }

B514Q::ByteString& QXCryptoBase::getErrorInfo() { return m_bsErrorInfo; }

void QXCryptoBase::SetError(int code) {
    m_nErrorCode = code;
    m_bsErrorInfo = QREL_GetError(code);
}

void QXCryptoBase::setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                                const char* member, int code, const char* inner) {
    B514Q::setErrorInfoChain(m_bsErrorInfo, file, line, className, funcName, member, code, inner);
}

namespace {

// The member label of a formatted failure entry.
struct FormattedLabel {
    char text[256];
    FormattedLabel(const char* format, va_list ap) { vsnprintf(text, sizeof text, format, ap); }
};

}  // namespace

int QXCryptoBase::failFormatted(qx::CodeAt code, const char* inner, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const FormattedLabel member(format, ap);
    va_end(ap);
    return fail(member.text, code.code, inner, code.at);
}

void QXCryptoBase::setErrorInfoFormatted(const char* file, int line, int code, const char* inner, const char* format,
                                         ...) {
    va_list ap;
    va_start(ap, format);
    const FormattedLabel member(format, ap);
    va_end(ap);
    fail(member.text, code, inner, {file, line});
}

int QXCryptoBase::notSupported(const char* funcName, const char* file, int line) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, funcName, kLastEntered);
    return fail("NOT SUPPORTED", 1, nullptr, {file, line});
}

int QXCryptoBase::notSupported(const char* file, int line, const char* funcName) {
    return notSupported(funcName, file, line);
}

int QXCryptoBase::getQREL_AlgID(int algId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getQREL_AlgID", kLastEntered);
    switch (algId) {
    case 1002: return 1200;    // MD5
    case 1011: return 1400;    // SHA-1
    case 1012: return 1500;    // SHA-256
    case 1014: return 1700;    // SHA-512
    case 1020: return 1800;    // HAS-160
    case 2020: return 3420;    // FIPS 186 generator over SHA-1
    case 3000: return 11001;   // DES
    case 3010: return 11002;   // two-key triple DES (expanded by the encryption object)
    case 3011: return 11003;   // three-key triple DES
    case 3020: return 11110;   // SEED
    case 3050: return 11240;   // RC2, 40-bit key
    case 3090:                 // ARIA-128 (no getter)
    case 3091: return 11828;   // ARIA-128
    case 3092: return 11892;   // ARIA-192
    case 3093: return 11856;   // ARIA-256
    case 3110: return 11728;   // AES-128
    case 3121: return 11792;   // AES-192
    case 3122: return 11756;   // AES-256
    case 4001: return 12001;   // RSA 1024
    case 4002: return 12002;   // RSA 2048
    case 4021: return 13101;   // RSAES-OAEP 1024, SHA-1
    case 4022: return 13102;   // RSAES-OAEP 2048, SHA-1
    case 4023: return 13202;   // RSAES-OAEP 2048, SHA-256
    case 5010: return 31001;   // DES-CBC-MAC
    case 5020: return 31200;   // HMAC-MD5
    case 5030: return 31400;   // HMAC-SHA1
    case 5040: return 31500;   // HMAC-SHA256
    case 7001: return 121201;  // MD5 with RSA 1024
    case 7002: return 121202;  // MD5 with RSA 2048
    case 7011: return 121401;  // SHA-1 with RSA 1024
    case 7012: return 121402;  // SHA-1 with RSA 2048
    case 7030: return 140000;  // KCDSA key pair for given parameters
    case 7032: return 141401;  // KCDSA 1024, SHA-1
    case 7033: return 141402;  // KCDSA 2048, SHA-1
    case 7060: return 131401;  // RSASSA-PSS 1024, SHA-1
    case 7061: return 131402;  // RSASSA-PSS 2048, SHA-1
    case 7062: return 131501;  // RSASSA-PSS 1024, SHA-256
    case 7063: return 131502;  // RSASSA-PSS 2048, SHA-256
    case 7070: return 121501;  // SHA-256 with RSA 1024
    case 7071: return 121502;  // SHA-256 with RSA 2048
    case 7078: return 121702;  // SHA-512 with RSA 2048
    case 7081: return 141502;  // KCDSA 2048, SHA-256
    default: break;
    }
    return failFormatted(-1, nullptr, "The AlgID(%d) is not supported.", algId);
}

int QXCryptoBase::getQREL_EncMode(int mode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getQREL_EncMode", kLastEntered);
    switch (mode) {
    case 1: return 7;  // RSA private-key operation
    case 2: return 6;  // RSA public-key operation
    case 3: return 2;  // ECB
    case 4: return 3;  // CBC
    case 5: return 4;  // CFB
    case 6: return 5;  // OFB
    case 17: return 8;  // RSA v1.5 private-key decryption, implicit rejection
    default: break;
    }
    return failFormatted(-1, nullptr, "The Mode(%d) is not supported.", mode);
}

int QXCryptoBase::getQREL_Padding(int padding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getQREL_Padding", kLastEntered);
    switch (padding) {
    case 0: return 0;   // none
    case 1: return 3;   // zero bytes
    case 2: return 8;   // PKCS#5
    case 3:
    case 4: return 10;  // bytes of value length - 1
    default: break;
    }
    return failFormatted(-1, nullptr, "The Padding(%d) is not supported.", padding);
}

int QXCryptoBase::CKSessionOpen() { return 0; }
int QXCryptoBase::finalize() { return 0; }
void QXCryptoBase::CKSessionClose() {}
void QXCryptoBase::MCSessionClose() {}
void* QXCryptoBase::getCryptoModule() { return nullptr; }

int QXCryptoBase::setKCMVMode(int mode) {
    m_nKCMV = mode;
    return 0;
}

int QXCryptoBase::getKCMVMode(int* mode) {
    if (mode) *mode = m_nKCMV;
    return 0;
}
