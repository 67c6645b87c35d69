#include "PPKIHeader.h"

#include <ctime>
#include <new>

#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "QXRandom.h"
#include "RAlgorithmIdentifier.h"
#include "RGeneralName.h"
#include "RPBMParameter.h"
#include "RPKIFreeText.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RPrivateKeyInfo.h"
#include "RRDNSequence.h"
#include "RSubjectPublicKeyInfo.h"
#include "UDNSettings.h"

using B514Q::ByteString;

const char PPKIHeader::kBuiltInSalt[] = "CMPMacSalt";
// Exported for callers that compare with it; the text of qx::oid::kPasswordBasedMac
// (the table test holds the two equal).
const char PPKIHeader::kPasswordBasedMacOid[] = "1 2 840 113533 7 66 13";

namespace {

const int kSHA1 = 1011;
const int kSHA256 = 1012;
const int kSHA1Random = 2020;
const int kSaltLength = 10;
const int kIterationCount = 2;

bool blankName(ByteString& text) { return text.getLength() == 0 || text == " "; }

}  // namespace

PPKIHeader::PPKIHeader() : m_pPKIHeader(nullptr) { m_pszClassName = "PPKIHeader"; }

PPKIHeader::~PPKIHeader() { delete m_pPKIHeader; }

int PPKIHeader::initPKIHeader() {
    if (!m_pPKIHeader) m_pPKIHeader = new (std::nothrow) RPKIHeader();
    if (!m_pPKIHeader) return fail("m_pPKIHeader", 1, "Memory(m_pPKIHeader) allocation is failed.");
    return 0;
}

int PPKIHeader::storeName(bool sender, RGeneralName& name) {
    const int rc = sender ? m_pPKIHeader->setSender(&name) : m_pPKIHeader->setRecipient(&name);
    if (rc != 0) return fail("m_pPKIHeader", 4, m_pPKIHeader->getErrorInfo());
    return 0;
}

int PPKIHeader::setSenderInfo(ByteString& dnText, ByteString& senderKID, ByteString& senderNonce) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSenderInfo");
    if (initPKIHeader() != 0) return 1;
    RGeneralName name;
    if (blankName(dnText)) {
        ByteString blank(" ");
        if (name.setRFC822Name(blank) != 0) return fail("generalName", 1, name.getErrorInfo());
    } else {
        RRDNSequence rdn;
        if (UDNSettings::Str2RDN(dnText, &rdn, 1) != 0) {
            return fail("UDNSettings::Str2RDN", 2, "Making RDN Sequence is failed.");
        }
        if (name.setDirectoryName(&rdn) != 0) return fail("generalName", 3, name.getErrorInfo());
    }
    if (storeName(true, name) != 0) return 4;
    if (senderKID.getLength() != 0) m_pPKIHeader->setSenderKID(senderKID);
    if (senderNonce.getLength() != 0) m_pPKIHeader->setSenderNonce(senderNonce);
    return 0;
}

int PPKIHeader::setRecipientInfo(ByteString& dnText, ByteString& recipKID, ByteString& recipNonce) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRecipientInfo");
    if (initPKIHeader() != 0) return 1;
    RGeneralName name;
    RRDNSequence rdn;
    if (blankName(dnText) || UDNSettings::Str2RDN(dnText, &rdn, 1) == 0) {
        if (name.setDirectoryName(&rdn) != 0) return fail("generalName", 3, name.getErrorInfo());
    } else if (name.setRFC822Name(dnText) != 0) {
        return fail("generalName", 1, name.getErrorInfo());
    }
    if (storeName(false, name) != 0) return 4;
    if (recipKID.getLength() != 0) m_pPKIHeader->setRecipKID(recipKID);
    if (recipNonce.getLength() != 0) m_pPKIHeader->setRecipNonce(recipNonce);
    return 0;
}

int PPKIHeader::setProtectionAlg_PBM(int hashAlg, int caType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setProtectionAlg_PBM");
    if (initPKIHeader() != 0) return 1;
    RAlgorithmIdentifier protectionAlg;
    if (protectionAlg.setAlgorithm(qx::oid::kPasswordBasedMac, true) != 0) {
        return fail("m_pPKIHeader", 2, protectionAlg.getErrorInfo());
    }
    ByteString salt;
    const char* owfOid;
    const char* macOid;
    int owfCode, macCode;
    if (caType >= 1 && caType <= 4) {
        // What these CAs compute: the built-in salt and DES-MAC.
        salt = kBuiltInSalt;
        owfOid = qx::oid::kSha1;
        macOid = qx::oid::kDesMac;
        owfCode = 3;
        macCode = 4;
    } else {
        QXRandom random;
        if (random.GenerateRandom(kSHA1Random, kSaltLength, &salt) != 0 || salt.getLength() != kSaltLength) {
            return fail("pbmParam", 12, random.getErrorInfo());
        }
        if (caType == 5 || hashAlg == kSHA1) {
            owfOid = qx::oid::kSha1;
            macOid = qx::oid::kHmacSha1Ipsec;
            owfCode = 5;
            macCode = 6;
        } else if (hashAlg == kSHA256) {
            owfOid = qx::oid::kSha256;
            macOid = qx::oid::kHmacSha256;
            owfCode = 7;
            macCode = 8;
        } else {
            return fail("hashAlg", 9, "Not supported hashAlg.");
        }
    }
    RAlgorithmIdentifier owf, mac;
    if (owf.setAlgorithm(owfOid, true) != 0) return fail("owfAlg", owfCode, owf.getErrorInfo());
    if (mac.setAlgorithm(macOid, true) != 0) return fail("macAlg", macCode, mac.getErrorInfo());
    RPBMParameter param;
    if (param.setSalt(salt) != 0 || param.setIterationCount(kIterationCount) != 0) {
        return fail("pbmParam", 12, param.getErrorInfo());
    }
    if (param.setOWF(&owf) != 0) return fail("pbmParam", 10, param.getErrorInfo());
    if (param.setMAC(&mac) != 0) return fail("pbmParam", 11, param.getErrorInfo());
    ByteString der = param.toASN1Object();
    if (param.getErrorCode() != 0 || der.getLength() == 0) return fail("pbmParam", 12, param.getErrorInfo());
    protectionAlg.setParameters(der);
    if (m_pPKIHeader->setProtectionAlg(&protectionAlg) != 0) {
        return fail("m_pPKIHeader", 13, m_pPKIHeader->getErrorInfo());
    }
    return 0;
}

int PPKIHeader::setProtectionAlg_PBM(RAlgorithmIdentifier* algorithm) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setProtectionAlg_PBM");
    if (initPKIHeader() != 0) return 1;
    if (!algorithm) return fail("m_pPKIHeader", 2, "The protectionAlg is null.");
    if (m_pPKIHeader->setProtectionAlg(algorithm) != 0) return fail("m_pPKIHeader", 2, m_pPKIHeader->getErrorInfo());
    return 0;
}

int PPKIHeader::setProtectionAlg_SIGN(ByteString& keyInfo, int hashAlg, bool isPrivateKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setProtectionAlg_SIGN");
    if (initPKIHeader() != 0) return 1;
    ByteString keyOid;
    if (isPrivateKey) {
        RPrivateKeyInfo info;
        if (info.fromASN1Object(keyInfo.getBuffer(), static_cast<int>(keyInfo.getLength()), false) != 0) {
            return fail("privateKeyInfo", 2, info.getErrorInfo());
        }
        keyOid = info.getPrivateKeyAlgorithm()->getAlgorithm();
    } else {
        RSubjectPublicKeyInfo info;
        if (info.fromASN1Object(keyInfo.getBuffer(), static_cast<int>(keyInfo.getLength()), false) != 0) {
            return fail("pubKeyInfo", 2, info.getErrorInfo());
        }
        keyOid = info.getAlgorithm()->getAlgorithm();
    }
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier signAlg;
    if (algUtil.makeSignAlgID(keyOid, hashAlg, &signAlg) != 0) return fail("algUtil", 3, algUtil.getErrorInfo());
    if (m_pPKIHeader->setProtectionAlg(&signAlg) != 0) return fail("m_pPKIHeader", 4, m_pPKIHeader->getErrorInfo());
    return 0;
}

int PPKIHeader::setFreeText(ByteString& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setFreeText");
    if (initPKIHeader() != 0) return 1;
    RPKIFreeText freeText;
    if (freeText.add(text, false) != 0) return fail("pkiFreeText", 2, freeText.getErrorInfo());
    if (m_pPKIHeader->setFreeText(&freeText) != 0) return fail("m_pPKIHeader", 3, m_pPKIHeader->getErrorInfo());
    return 0;
}

int PPKIHeader::setPKIHeader(RPKIMessage* message) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKIHeader");
    if (initPKIHeader() != 0) return 1;
    if (m_pPKIHeader->setMessageTime(static_cast<long>(std::time(nullptr))) != 0) {
        return fail("m_pPKIHeader", 1, m_pPKIHeader->getErrorInfo());
    }
    if (!message) return fail("pPKIMessage", 2, "The message is null.");
    if (message->setHeader(m_pPKIHeader) != 0) return fail("pPKIMessage", 2, message->getErrorInfo());
    return 0;
}
