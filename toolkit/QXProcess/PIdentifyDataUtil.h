// Identify data and virtual IDs of accredited certificates. A subscriber
// certificate carries, as an otherName (1 2 410 200004 10 1 1) of its
// subjectAltName, identifyData { realName UTF8String, userInfo SEQUENCE OF
// AttributeTypeAndValue OPTIONAL } whose first userInfo attribute
// (1 2 410 200004 10 1 1 1) is the VID { hashAlg, [0] virtualID }: the hash,
// taken twice, of the DER HashContent { idn PrintableString, randomNum BIT
// STRING } over the holder's identification number (IDN) and a random value
// R that only the holder keeps.
//
// The making operations take R before the IDN, the verifying ones the IDN
// before R. Real names travel as code page 949 text. Every operation returns
// 0 or its check number with one error-info entry (makeIdentifyData leaves
// the number in getErrorCode()); outputs are written only on success. IDN
// and R never reach the log or the error information; every buffer that held
// them is wiped when released.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RCertificate;

class PIdentifyDataUtil : public ProcessBase {
public:
    // The hash of the wireless-profile forms, by toolkit hash id.
    enum HashAlgorithm { WHASH_MD5 = 1002, WHASH_SHA1 = 1011, WHASH_SHA256 = 1012, WHASH_HAS160 = 1020 };

    PIdentifyDataUtil();
    ~PIdentifyDataUtil() override;
    PIdentifyDataUtil(const PIdentifyDataUtil&) = delete;
    PIdentifyDataUtil& operator=(const PIdentifyDataUtil&) = delete;

    // The raw hash of HashContent {IDN, R}, digested nIteration times (below
    // 1 counts as 1). R must have at least 20 octets.
    int makeVirtualID(B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN, int nHashAlg, int nIteration,
                      B514Q::ByteString* pVirtualID);
    // DER VID { hashAlg, [0] H(H(HashContent)) }.
    int makeVID(B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN, int nHashAlg, B514Q::ByteString* pVID);
    // The hash id (1002, 1011, 1012, 1014, 1020) and the virtualID octets.
    int parseVID(B514Q::ByteString& bsVID, int* pHashAlg, B514Q::ByteString* pVirtualID);
    // 0 when the VID is the one of IDN and R; 0x1009 when it is not.
    int verifyVID(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsVID);
    // verifyVID against the VID of the first identifyData of the
    // certificate's subjectAltName: 0, 0x1000 the certificate carries no VID,
    // 0x1009 the VID differs, another code for anything else.
    int verifyVIDWithCert(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsCert);
    // The real name (code page 949) and, when userInfo is present, the DER
    // VID (else *pVID is left as it was). The input may still carry the [0]
    // wrapper of the otherName value.
    int parseIdentifyData(B514Q::ByteString& bsIdentifyData, B514Q::ByteString* pRealName, B514Q::ByteString* pVID);
    // The real name and VID of the first identifyData of the certificate.
    int getVIDFromCert(B514Q::ByteString& bsCert, B514Q::ByteString* pRealName, B514Q::ByteString* pVID);
    // DER identifyData of a real name (code page 949) and a DER VID (may be
    // empty); the outcome is in getErrorCode().
    B514Q::ByteString& makeIdentifyData(B514Q::ByteString& bsRealName, B514Q::ByteString& bsVID);

    // DER EncryptedVID for the recipient certificate's RSA key: the
    // EncryptContent { VID, R } (or, for an empty IDN, R alone as a BIT
    // STRING) encrypted with PKCS#1 v1.5.
    int makeEncryptedVID(B514Q::ByteString& bsCert, B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN,
                         int nHashAlg, B514Q::ByteString* pEncryptedVID);
    // The encrypted octets, once the EncryptedVID is found to belong to the
    // certificate (issuer and serial number).
    int parseEncryptedVID(B514Q::ByteString& bsEncryptedVID, B514Q::ByteString& bsCert,
                          B514Q::ByteString* pEncryptedValue);
    // The same, decrypted with the recipient's PKCS#8 private key: the DER VID
    // and R. A plaintext of R alone (an empty IDN) gives R and an empty VID.
    int parseEncryptedVID(B514Q::ByteString& bsEncryptedVID, B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey,
                          B514Q::ByteString* pVID, B514Q::ByteString* pRandomNum);
    // The re-encoded VID and R of a DER EncryptContent.
    int parseEncryptContent(B514Q::ByteString& bsEncryptContent, B514Q::ByteString* pVID,
                            B514Q::ByteString* pRandomNum);

    // The wireless-profile forms are not provided: each fails at once.
    int verifyWVID(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsVID);
    int makeWVID(B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN, HashAlgorithm eHashAlg,
                 B514Q::ByteString* pVID);
    int parseWEncryptedVID(B514Q::ByteString& bsEncryptedVID, B514Q::ByteString& bsCert,
                           B514Q::ByteString& bsPrivateKey, B514Q::ByteString* pVID, B514Q::ByteString* pRandomNum);
    int makeWEncryptedVID(B514Q::ByteString& bsCert, B514Q::ByteString& bsRandomNum, B514Q::ByteString& bsIDN,
                          HashAlgorithm eHashAlg, B514Q::ByteString* pEncryptedVID);

private:
    struct WalkChecks;
    // The first identifyData otherName of the certificate's subjectAltName
    // extensions: 0 with *pFound, or the failing check of `checks`.
    int findIdentifyData(const WalkChecks& checks, B514Q::ByteString& bsCert, bool* pFound,
                         B514Q::ByteString* pRealName, B514Q::ByteString* pVID);
    // DER HashContent {IDN, R} (codes first, first + 1, first + 2 for IDN, R
    // and the encoding, label "hashContent").
    int hashContentOf(B514Q::ByteString& bsIDN, B514Q::ByteString& bsRandomNum, int first, B514Q::ByteString* pDer);
    // Kept for the export table: failIn(func, member, code, inner) at file and line.
    int fail(const char* file, int line, const char* func, const char* member, int code, const char* inner);
    int notSupported(const char* func, int code);
};
