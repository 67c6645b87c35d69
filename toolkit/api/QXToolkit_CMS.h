// Shared steps of the message exports: the signing and enveloping drivers
// that every signing and enveloping export goes through, the signing-time
// reader, the signer getter, and the release of what the message exports
// keep in the context. Each stores its errors under the calling export's
// name (func) with an ERROR record and returns the stored code (0 on
// success).
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;
struct BINSTR;

namespace qxtk {

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_CMS_NO_SUCH_DATA = 1027,
    QXTK_ERR_CMS_SIGNED_DATA = 3002,
    QXTK_ERR_CMS_BAD_SIGNED_DATA = 3003,
    QXTK_ERR_CMS_TIME = 3004,
    QXTK_ERR_CMS_NO_SIGNER_CERT = 3005,
    QXTK_ERR_CMS_ENV_DATA = 3006,
    QXTK_ERR_CMS_BAD_ENV_DATA = 3007,
    QXTK_ERR_CMS_BAD_RECIP_SET = 3008,
    QXTK_ERR_CMS_BAD_SET_ITEM = 3009,
    QXTK_ERR_CMS_SIGN_ENV = 3010,
    QXTK_ERR_CMS_BAD_SIGN_ENV = 3011,
    QXTK_ERR_CMS_BAD_SIGNER_INFOS = 3012,
    QXTK_ERR_CMS_NOT_RECIPIENT = 3013,
    QXTK_ERR_CMS_TBS = 3014,
    QXTK_ERR_CMS_TBS_FIRST = 3015,
    QXTK_ERR_CMS_ENC_DATA = 3016,
    QXTK_ERR_CMS_BAD_ENC_DATA = 3017,
    QXTK_ERR_CMS_NO_RECIP_INFO = 3021,
    QXTK_ERR_CMS_BAD_RECIP_INFOS = 3022,
};

// Signs content (or, with addSigner, adds a signer to the SignedData held
// in *result) as the API option word asks: 0x01 PKCS#7 form, 0x02
// ContentInfo, 0x04 detached (both ignored for the signed-and-enveloped
// export), 0x08 CA certificates, 0x20 signer by key identifier without
// signed attributes, 0x80 certificate only, 0x280 no key-usage check.
unsigned int makeSignedData(QXTOOLKIT_CTX* ctx, const char* func, int option, bool addSigner,
                            B514Q::ByteString& content, B514Q::ByteString& priKey, B514Q::ByteString& cert,
                            const char* signTime, B514Q::ByteString* result);
// Envelopes content for one recipient certificate or (multi) a PPlainText
// list of them; leaves the content-encryption key and IV in the context.
unsigned int makeEnvData(QXTOOLKIT_CTX* ctx, const char* func, int option, bool multi, int symAlg,
                         B514Q::ByteString& recipients, B514Q::ByteString& content, B514Q::ByteString* result);
// "YYYYMMDDhhmmss" (local time) or "YYYYMMDDhhmmssZ" (UTC) as seconds since
// 1970; 3004 outside 1970-01-01 00:00:50 .. 2038-01-19 03:14:07.
unsigned int str2Time(QXTOOLKIT_CTX* ctx, const char* func, const char* text, long* result);
// The signer certificate (index < 256) with its signing time, or one of the
// message's other certificates (index 256 and up), from the signer record.
unsigned int GetSignerCert(void* hCtx, int index, BINSTR* pSignerCert, char* szSignTime, long* signTime);
// Frees the pending two-step builder (called when the context ends).
void releaseCmsState(QXTOOLKIT_CTX* ctx);

}  // namespace qxtk
