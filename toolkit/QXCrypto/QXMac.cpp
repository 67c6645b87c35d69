#include "QXMac.h"

#include <stdlib.h>
#include <string.h>

#include "QREL_API.h"

using B514Q::ByteString;

QXMac::QXMac() { m_pszClassName = "QXMac"; }

QXMac::~QXMac() {}

int QXMac::macOver(bool verify, int engineAlg, unsigned char* key, int keyLen, unsigned char* data, int dataLen,
                   unsigned char* mac, int32_t* macLen, int* engineRc) {
    static unsigned char none = 0;
    if (!data && dataLen == 0) data = &none;
    if (engineAlg == 31001 && dataLen >= 0 && dataLen % 8 == 0 && dataLen <= 0x7fffffff - 8) {
        // The data is followed by one block of zero bytes.
        unsigned char* p = static_cast<unsigned char*>(calloc((size_t)dataLen + 8, 1));
        if (!p) {
            setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, "pDataPtr", 9,
                         "The memory allocation is failed.");
            return 9;
        }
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
    if (ea < 0) {
        setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, "nAlgID", 1, m_bsErrorInfo);
        return 1;
    }
    unsigned char buf[128];
    int32_t n = sizeof buf;
    int rc = 0;
    const int code = macOver(false, ea, key, keyLen, data, dataLen, buf, &n, &rc);
    if (code != 0) return code;
    if (rc != 0) {
        setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, "QREL_GenerateMAC", 10, QREL_GetError(rc));
        return 10;
    }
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
    if (ea < 0) {
        setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, "nAlgID", 1, m_bsErrorInfo);
        return 1;
    }
    int32_t n = macLen;
    int rc = 0;
    const int code = macOver(true, ea, key, keyLen, data, dataLen, mac, &n, &rc);
    if (code != 0) return code;
    if (rc != 0) {
        setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, "QREL_VerifyMAC", 2, QREL_GetError(rc));
        return 2;
    }
    return 0;
}

int QXMac::VerifyMAC(int algId, ByteString& key, ByteString& data, ByteString& mac) {
    return VerifyMAC(algId, key.getBuffer(), (int)key.getLength(), data.getBuffer(), (int)data.getLength(),
                     mac.getBuffer(), (int)mac.getLength());
}

int QXMac::GenerateMAC_Init(int, ByteString&, int) { return notSupported(__FILE__, __LINE__, "GenerateMAC_Init"); }
int QXMac::GenerateMAC_Update(unsigned char*, int) { return notSupported(__FILE__, __LINE__, "GenerateMAC_Update"); }
int QXMac::GenerateMAC_Update(ByteString&) { return notSupported(__FILE__, __LINE__, "GenerateMAC_Update"); }
int QXMac::GenerateMAC_Final(ByteString*) { return notSupported(__FILE__, __LINE__, "GenerateMAC_Final"); }
int QXMac::VerifyMAC_Init(int, ByteString&, int) { return notSupported(__FILE__, __LINE__, "VerifyMAC_Init"); }
int QXMac::VerifyMAC_Update(unsigned char*, int) { return notSupported(__FILE__, __LINE__, "VerifyMAC_Update"); }
int QXMac::VerifyMAC_Update(ByteString&) { return notSupported(__FILE__, __LINE__, "VerifyMAC_Update"); }
int QXMac::VerifyMAC_Final(ByteString&) { return notSupported(__FILE__, __LINE__, "VerifyMAC_Final"); }
