/*
 * Decodes a time-stamp response, checks the token of a granted one and then serves the token's
 * fields through getters. parseTimeStampResponse reads the status first: a granted response goes
 * on to parseTimeStampToken, a refused one only fills the status text and failure bits. A token
 * can also be given to parseTimeStampToken directly. That method unwraps ContentInfo, SignedData
 * and TSTInfo in turn and sets m_bTokenParsed only at its end, and the token getters depend on
 * that flag. The byte string getters share m_bsOutput, so the reference one returns changes with
 * the next such call.
 */
#include "PTimeStampResponseProcess.h"

#include <new>

#include "ObjectIdentifiers.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"
#include "PExtKeyUsageUtil.h"
#include "RAttribute.h"
#include "RContentInfo.h"
#include "RExtension.h"
#include "RMessageImprint.h"
#include "RPKIStatusInfo.h"
#include "RSignerInfo.h"
#include "RTSTInfo.h"
#include "RTimeStampResp.h"
#include "UDNSettings.h"
#include "UUnicode.h"

namespace {

const char kNotParsed[] = "First, use parseTimeStampToken.";

// ASN.1 numbers the bits of a BIT STRING from the most significant end, so failure bit n of
// PKIFailureInfo sits at value bit 31 - n. badAlg is bit 0 and becomes 31, badRequest is bit 2 and
// becomes 29, systemFailure is bit 25 and becomes 6.
struct FailBit {
    unsigned int bit;  // value bit, 0 = least significant
    const char* name;
};

// First match wins.
const FailBit kFailBits[] = {
    {31, "badAlg"},           {29, "badRequest"},          {26, "badDataFormat"},
    {17, "timeNotAvailable"}, {16, "unacceptedPolicy"},    {15, "unacceptedExtension"},
    {14, "addInfoNotAvailable"}, {6, "systemFailure"},
};

}  // namespace

// The TSTInfo object is not created until the first token is parsed, so the token getters must not
// touch it before the flag is set.
PTimeStampResponseProcess::PTimeStampResponseProcess()
    : m_nStatus(0), m_ulFailInfo(0), m_pTSTInfo(nullptr), m_bTokenParsed(false) {
    m_pszClassName = "PTimeStampResponseProcess";
}

PTimeStampResponseProcess::~PTimeStampResponseProcess() {
    delete m_pTSTInfo;
    m_pTSTInfo = nullptr;
}

int PTimeStampResponseProcess::parseTimeStampResponse(B514Q::ByteString& bsResponse, B514Q::ByteString* pToken) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseTimeStampResponse");
    RTimeStampResp tsResp;
    if (tsResp.fromASN1Object(bsResponse) != 0) return fail("tsResp", 1, tsResp.getErrorInfo());
    RPKIStatusInfo* pPKIStatusInfo = tsResp.getStatusInfo();
    // The status is stored before the remaining checks, so getStatus is meaningful even when the
    // token or the status text then fails.
    m_nStatus = static_cast<int>(pPKIStatusInfo->getPKIStatus());

    // Granted (0) and granted with modifications (1) are the statuses that come with a token.
    if (m_nStatus == 0 || m_nStatus == 1) {
        // Mask bit 0x01 marks the optional token as present. Its absence shares code 5 with a
        // token that fails its checks.
        if ((tsResp.getBitMask() & 0x01) == 0) return fail("tsToken", 5, "The granted response has no timeStampToken.");
        RContentInfo* pToken2 = tsResp.getTimeStampToken();
        B514Q::ByteString token = pToken2->toASN1Object();
        if (pToken2->getErrorCode() != 0) return fail("tsToken", 5, pToken2->getErrorInfo());
        if (pToken) *pToken = token;
        // The token's own check number is not returned: a wrong content type is 3 there but 5
        // here. The number from there survives only in the error chain.
        const int rc = parseTimeStampToken(token);
        if (rc != 0) {
            // The token's own chain is the error information.
            m_nErrorCode = 5;
            return 5;
        }
        return 0;
    }

    // Only refused requests get here. The text (0x01) and the failure bits (0x02) are both
    // optional, and a response with neither still returns 0 with an empty text and no bits.
    const unsigned char mask = pPKIStatusInfo->getBitMask();
    if (mask & 0x01) {
        RPKIFreeText* pFreeText = pPKIStatusInfo->getPKIFreeText();
        if (pPKIStatusInfo->getErrorCode() != 0 || !pFreeText) {
            return fail("pPKIStatusInfo", 2, pPKIStatusInfo->getErrorInfo());
        }
        const int count = pFreeText->count();
        for (int i = 0; i < count; ++i) {
            // Items are appended straight to the member, which is not cleared first, so the method
            // relies on one object serving one response.
            if (i > 0) m_bsStatusString += "\r\n";
            bool isUtf8 = false;
            B514Q::ByteString item = pFreeText->getUTF8String(i, &isUtf8);
            if (pFreeText->getErrorCode() != 0) return fail("pkiFreeText", 3, pFreeText->getErrorInfo());
            // Only items flagged as UTF-8 are converted; others are appended as they come. The
            // result goes through a separate buffer, so a failed conversion adds nothing for that
            // item.
            if (isUtf8) {
                B514Q::ByteString ksc;
                if (UUnicode::Unicode2KSC(item, &ksc) != 0) return fail("UUnicode", 4, "Unicode2KSC failed.");
                item = ksc;
            }
            m_bsStatusString += item;
        }
    }
    if (mask & 0x02) m_ulFailInfo = pPKIStatusInfo->getPKIFailureInfo();
    return 0;
}

int PTimeStampResponseProcess::parseTimeStampToken(B514Q::ByteString& bsToken) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseTimeStampToken");
    // The flag drops before anything else and rises only after the last check. A failure in
    // between keeps the token getters closed, even if m_pTSTInfo already holds decoded content.
    m_bTokenParsed = false;
    // The object is kept for later calls and freed by the destructor.
    if (!m_pTSTInfo) m_pTSTInfo = new (std::nothrow) RTSTInfo();
    if (!m_pTSTInfo) return fail("m_pTSTInfo", 1, "The memory allocation is failed.");
    RContentInfo tsToken;
    if (tsToken.fromASN1Object(bsToken) != 0) return fail("tsToken", 2, tsToken.getErrorInfo());
    if (tsToken.getContentType() != qx::oid::kSignedData) return fail("tsToken", 3, "contentType is not signedData");
    B514Q::ByteString content = tsToken.getContent();
    if (m_signedDataProcess.parseSignedData(content, true) != 0) {
        return fail("m_signedDataProcess", 4, m_signedDataProcess.getErrorInfo());
    }
    B514Q::ByteString eContentType;
    if (m_signedDataProcess.getEContentType(&eContentType) != 0) {
        return fail("m_signedDataProcess", 5, m_signedDataProcess.getErrorInfo());
    }
    // The declared inner type is checked before the content is decoded, so a SignedData over
    // something else is refused with 6 and not read as a TSTInfo.
    if (eContentType != qx::oid::kTstInfo) {
        return fail("m_signedDataProcess", 6, "TSTInfo eContentType is not id-ct-TSTInfo");
    }
    B514Q::ByteString tstInfo;
    // The decode runs only if the content could be fetched. The error text comes from the TSTInfo
    // if it has an error, otherwise from the SignedData object.
    if (m_signedDataProcess.getTobeSignedData(&tstInfo) != 0 || m_pTSTInfo->fromASN1Object(tstInfo) != 0) {
        return fail("m_pTSTInfo", 7,
                    m_pTSTInfo->getErrorCode() ? m_pTSTInfo->getErrorInfo() : m_signedDataProcess.getErrorInfo());
    }
    if (m_pTSTInfo->getVersion() != 1) return fail("m_pTSTInfo", 8, "Only support TSTInfo version 1.");
    // Everything below uses signer index 0, which is the only signer once this check has passed.
    if (m_signedDataProcess.getSignerInfoCnt() != 1) {
        return fail("m_signedDataProcess", 9,
                    "The Time-stamp token MUST NOT contain any signatures other than the signature of the TSA.");
    }
    B514Q::ByteString signerInfoDer;
    if (m_signedDataProcess.getSignerInfo(0, &signerInfoDer) != 0) {
        return fail("m_signedDataProcess", 10, m_signedDataProcess.getErrorInfo());
    }
    RSignerInfo signerInfo;
    if (signerInfo.fromASN1Object(signerInfoDer) != 0) return fail("signerInfo", 11, signerInfo.getErrorInfo());
    RAttributes* pAttributes = signerInfo.getSignedAttres();
    const int attrCount = pAttributes->count();
    // The attributes are decoded only to prove that each is well formed; the results are dropped.
    // An attribute that cannot be fetched and one that does not decode both give 12.
    for (int i = 0; i < attrCount; ++i) {
        B514Q::ByteString attrDer = pAttributes->get(i);
        if (pAttributes->getErrorCode() != 0) return fail("pAttributes", 12, pAttributes->getErrorInfo());
        RAttribute attribute;
        if (attribute.fromASN1Object(attrDer) != 0) return fail("attribute", 12, attribute.getErrorInfo());
    }

    B514Q::ByteString signerCert = m_signedDataProcess.getSignerCert(0);
    // The mask tells which optional TSTInfo fields are present: 0x01 accuracy, 0x04 nonce, 0x08
    // tsa, 0x10 extensions. Without a tsa field the name check is skipped and codes 13 to 15
    // cannot occur.
    if (m_pTSTInfo->getBitMask() & 0x08) {
        const int rc = checkTsaName(signerCert);
        if (rc != 0) return rc;
    }

    PCertUtil certUtil;
    if (certUtil.parseCertificate(signerCert) != 0) return fail("certUtil", 16, certUtil.getErrorInfo());
    B514Q::ByteString eku = certUtil.getExtendedKeyUsage();
    int listed = 0;
    PExtKeyUsageUtil pExtKeyUsageUtil;
    // Three conditions end in 17: the key usage could not be read, the check itself failed, or it
    // ran but did not list time stamping. The last needs its own test, because a successful call
    // can still leave listed at 0.
    if (certUtil.getErrorCode() != 0 ||
        pExtKeyUsageUtil.checkExtKeyUsage(eku, qx::oid::kKpTimeStamping, &listed) != 0 || listed != 1) {
        return fail("pExtKeyUsageUtil", 17, "This certificate is not for time stamp.");
    }
    m_bTokenParsed = true;
    return 0;
}

// Compares the tsa name in the token with the subject of the signer certificate. Only the
// directoryName form is accepted, since the comparison is between two distinguished names. Codes
// 13 to 15 continue the caller's numbering and are returned by it unchanged. m_pTSTInfo must
// already be decoded, with its tsa field present.
int PTimeStampResponseProcess::checkTsaName(B514Q::ByteString& bsSignerCert) {
    RGeneralName* pTsa = m_pTSTInfo->getTsa();
    if (pTsa->getBitMask() != RGeneralName::CHOICE_DIRECTORYNAME) {
        return fail("compare", 13,
                    "tsa field MUST correspond to one of the subject names included in the certificate.");
    }
    B514Q::ByteString bsTSA = pTsa->getDNformDirectoryName();
    if (pTsa->getErrorCode() != 0) return fail("compare", 13, pTsa->getErrorInfo());
    PCertUtil2 certUtil;
    B514Q::ByteString bsSubjectDN = certUtil.getSubjectDN(bsSignerCert);
    if (certUtil.getErrorCode() != 0) return fail("certUtil", 14, certUtil.getErrorInfo());
    // Zero means the names match. Any other result goes into the message together with both names,
    // so a mismatch can be diagnosed from the error chain.
    const int nRet = UDNSettings::CompareByName(bsTSA, bsSubjectDN);
    if (nRet != 0) {
        B514Q::ByteString msg;
        msg.format2K("nRet = %d, bsTSA = [%s], bsSubjectDN = [%s]", nRet, static_cast<char*>(bsTSA),
                     static_cast<char*>(bsSubjectDN));
        return fail("CompareByName", 15, msg);
    }
    return 0;
}

// Needs no parsed token. The text is filled only for a refused request, so after a granted
// response it is empty.
B514Q::ByteString& PTimeStampResponseProcess::getStatusString() {
    m_nErrorCode = 0;
    return m_bsStatusString;
}

// The table order decides the name when several bits are set: 0x84000000 has bits 31 and 26, and
// the name is "badAlg". The full value is returned in either case.
unsigned long PTimeStampResponseProcess::getFailInfo(B514Q::ByteString* pName) {
    if (pName) {
        for (const FailBit& b : kFailBits) {
            // The 64-bit one matches m_ulFailInfo and keeps the shift by 31 clear of the sign bit
            // of an int.
            if (m_ulFailInfo & (1ULL << b.bit)) {
                *pName = b.name;
                break;
            }
        }
    }
    // unsigned long has only 32 bits on Windows; the bits in the table, 31 at most, still fit.
    return static_cast<unsigned long>(m_ulFailInfo);
}

// The gate in front of most token getters. It runs before the getter opens its own scope, so the
// getter passes its name for the error entry.
bool PTimeStampResponseProcess::tokenParsed(const char* func) {
    if (m_bTokenParsed && m_pTSTInfo) return true;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    failAndSetErrorCode("m_pTSTInfo", 1, kNotParsed);
    return false;
}

B514Q::ByteString& PTimeStampResponseProcess::getPolicy() {
    // Clearing first makes every failing return below an empty string. The value is read into a
    // local and moved to m_bsOutput only after the error check, so a partial result does not get
    // out.
    m_bsOutput.empty();
    if (!tokenParsed("getPolicy")) return m_bsOutput;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicy");
    B514Q::ByteString policy = m_pTSTInfo->getPolicy();
    if (m_pTSTInfo->getErrorCode() != 0) {
        failAndSetErrorCode("m_pTSTInfo", 2, m_pTSTInfo->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = policy;
    return m_bsOutput;
}

// Reads the requested parts of the message imprint; a null pointer skips that part. It assumes a
// parsed token and records no error itself, so a getter that receives 2 fetches the text from the
// same imprint object.
int PTimeStampResponseProcess::readImprint(B514Q::ByteString* pAlgOid, B514Q::ByteString* pHash,
                                           B514Q::ByteString* pDer) {
    RMessageImprint* pMsgImprint = m_pTSTInfo->getMessageImprint();
    if (pDer) {
        *pDer = pMsgImprint->toASN1Object();
        if (pMsgImprint->getErrorCode() != 0) return 2;
    }
    if (pHash) {
        *pHash = pMsgImprint->getHashedMessage();
        if (pMsgImprint->getErrorCode() != 0) return 2;
    }
    // Only the OID is delivered, without the algorithm parameters.
    if (pAlgOid) {
        *pAlgOid = pMsgImprint->getAlgorithmIdentifier();  // the OID text
        if (pMsgImprint->getErrorCode() != 0) return 2;
    }
    return 0;
}

B514Q::ByteString& PTimeStampResponseProcess::getHashAlg() {
    m_bsOutput.empty();
    if (!tokenParsed("getHashAlg")) return m_bsOutput;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getHashAlg");
    B514Q::ByteString oid;
    if (readImprint(&oid, nullptr, nullptr) != 0) {
        failAndSetErrorCode("pMsgImprint", 2, m_pTSTInfo->getMessageImprint()->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = oid;
    return m_bsOutput;
}

B514Q::ByteString& PTimeStampResponseProcess::getHashedMsg() {
    m_bsOutput.empty();
    if (!tokenParsed("getHashedMsg")) return m_bsOutput;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getHashedMsg");
    B514Q::ByteString hash;
    if (readImprint(nullptr, &hash, nullptr) != 0) {
        failAndSetErrorCode("pMsgImprint", 2, m_pTSTInfo->getMessageImprint()->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = hash;
    return m_bsOutput;
}

B514Q::ByteString& PTimeStampResponseProcess::getMessageImprint() {
    m_bsOutput.empty();
    if (!tokenParsed("getMessageImprint")) return m_bsOutput;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getMessageImprint");
    B514Q::ByteString der;
    // This returns the whole imprint as DER, algorithm and hash together, where getHashAlg and
    // getHashedMsg each return one part.
    if (readImprint(nullptr, nullptr, &der) != 0) {
        failAndSetErrorCode("pMsgImprint", 2, m_pTSTInfo->getMessageImprint()->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

B514Q::ByteString& PTimeStampResponseProcess::getSerialNum() {
    m_bsOutput.empty();
    if (!tokenParsed("getSerialNum")) return m_bsOutput;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNum");
    B514Q::ByteString serial;
    if (m_pTSTInfo->getSerialNumber(&serial) != 0) {
        failAndSetErrorCode("m_pTSTInfo", 2, m_pTSTInfo->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = serial;
    return m_bsOutput;
}

B514Q::ByteString& PTimeStampResponseProcess::getNonce() {
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!tokenParsed("getNonce")) return m_bsOutput;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getNonce");
    // The returned string is empty both for a missing nonce and for an unreadable one. The error
    // code separates them: 4096 for absent, 2 for unreadable.
    if ((m_pTSTInfo->getBitMask() & 0x04) == 0) {
        failAndSetErrorCode("m_pTSTInfo", 4096, "Nonce does not exist.");
        return m_bsOutput;
    }
    B514Q::ByteString nonce = m_pTSTInfo->getNonce();
    if (m_pTSTInfo->getErrorCode() != 0) {
        failAndSetErrorCode("m_pTSTInfo", 2, m_pTSTInfo->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = nonce;
    return m_bsOutput;
}

int PTimeStampResponseProcess::getGenTime(long* pTime, long* pMicroSeconds) {
    if (!tokenParsed("getGenTime")) return 1;
    // Whole time and microseconds come from separate calls, and a caller that wants only one may
    // pass null for the other.
    if (pTime) *pTime = m_pTSTInfo->getGenTime();
    if (pMicroSeconds) *pMicroSeconds = m_pTSTInfo->getGenTimeMicroSecond();
    return 0;
}

int PTimeStampResponseProcess::getAccuracy(long* pSeconds, long* pMillis, long* pMicros) {
    if (!tokenParsed("getAccuracy")) return 1;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAccuracy");
    // Accuracy is optional in a TSTInfo, so its absence gets 4096 and leaves the three outputs
    // unwritten.
    if ((m_pTSTInfo->getBitMask() & 0x01) == 0) {
        return failAndSetErrorCode("m_pTSTInfo", 4096, "Accuracy does not exist.");
    }
    RAccuracy* pAccuracy = m_pTSTInfo->getAccuracy();
    if (pSeconds) *pSeconds = pAccuracy->getSeconds();
    if (pMillis) *pMillis = pAccuracy->getMillis();
    if (pMicros) *pMicros = pAccuracy->getMicros();
    return 0;
}

bool PTimeStampResponseProcess::getOrdering() {
    // No error is recorded here: false can mean either that the token does not ask for ordering or
    // that no token was parsed.
    if (!m_bTokenParsed || !m_pTSTInfo) return false;
    return m_pTSTInfo->getOrdering();
}

int PTimeStampResponseProcess::getExtensionCnt(int* pCount) {
    if (!tokenParsed("getExtensionCnt")) return 1;
    // A token without extensions is a normal case, reported as success with a count of 0, unlike
    // the 4096 for a missing accuracy or nonce.
    const int n = (m_pTSTInfo->getBitMask() & 0x10) ? m_pTSTInfo->getExtensions()->count() : 0;
    if (pCount) *pCount = n;
    return 0;
}

int PTimeStampResponseProcess::getExtension(int nIndex, B514Q::ByteString* pOid, B514Q::ByteString* pValue,
                                            bool* pCritical) {
    if (!tokenParsed("getExtension")) return 1;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtension");
    RExtensions* pExtensions = m_pTSTInfo->getExtensions();
    // An absent extensions field counts as 0, so every index is then refused with 2. With two
    // extensions, indexes 0 and 1 are valid and 2 is refused.
    const int count = (m_pTSTInfo->getBitMask() & 0x10) ? pExtensions->count() : 0;
    if (nIndex < 0 || nIndex >= count) {
        return failAndSetErrorCode("nIndex", 2, "The index is exceed the count of extension.");
    }
    B514Q::ByteString der = pExtensions->get(nIndex);
    if (pExtensions->getErrorCode() != 0) return failAndSetErrorCode("pExtensions", 3, pExtensions->getErrorInfo());
    RExtension extension;
    if (extension.fromASN1Object(der) != 0) return failAndSetErrorCode("extension", 4, extension.getErrorInfo());
    // The OID and value wait in locals, so a failure with code 5 or 6 leaves the caller's outputs
    // untouched.
    B514Q::ByteString oid = extension.getExtensionID();
    if (extension.getErrorCode() != 0) return failAndSetErrorCode("extension", 5, extension.getErrorInfo());
    B514Q::ByteString value = extension.getExtensionValue();
    if (extension.getErrorCode() != 0) return failAndSetErrorCode("extension", 6, extension.getErrorInfo());
    if (pOid) *pOid = oid;
    if (pValue) *pValue = value;
    if (pCritical) *pCritical = extension.getCritical();
    return 0;
}

B514Q::ByteString& PTimeStampResponseProcess::getTSACert() {
    m_nErrorCode = 0;
    m_bsOutput.empty();
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTSACert");
    // This getter does not use tokenParsed: an unparsed token gives the same 4096 as a missing
    // certificate, not 1.
    if (!m_bTokenParsed || m_signedDataProcess.getSignerInfoCnt() < 1) {
        failAndSetErrorCode("m_signedDataProcess", 4096, "SignerCert does not exist.");
        return m_bsOutput;
    }
    B514Q::ByteString cert = m_signedDataProcess.getSignerCert(0);
    if (m_signedDataProcess.getErrorCode() != 0 || cert.getLength() == 0) {
        failAndSetErrorCode("m_signedDataProcess", 4096, "SignerCert does not exist.");
        return m_bsOutput;
    }
    m_bsOutput = cert;
    return m_bsOutput;
}

int PTimeStampResponseProcess::getCaPubs(B514Q::ByteString* pCaPubs) {
    if (!tokenParsed("getCaPubs")) return 1;
    // Past the gate, the code returned is the one from m_signedDataProcess, not a check number of
    // this class.
    return m_signedDataProcess.getCaPubs(pCaPubs);
}
