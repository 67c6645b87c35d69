#include "PCryptUtil.h"

#include <new>

#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "QXEncrypt.h"
#include "QXRandom.h"
#include "RAlgorithmIdentifier.h"
#include "REncryptedValue.h"
#include "RGeneralName.h"
#include "RPOPOSigningKey.h"
#include "RPOPOSigningKeyInput.h"
#include "RProofOfPossession.h"
#include "RSubjectPublicKeyInfo.h"

using B514Q::ByteString;

const char PCryptUtil::kIV8[] = "73059162";
const char PCryptUtil::kIV16[] = "7305916248370592";

namespace {

const int kSHA1 = 1011;
const int kHAS160 = 1020;
const int kSEED = 3020;
const int kPKCS5Padding = 2;
const int kSymmKeyLength = 8;

// Signed by verifyKeyPairsWithCert; any constant text serves.
const char kPairTestText[] = "QXCToolkit key pair check: sign with the private key, verify with the certificate.";

// The algorithm OID text of a DER SubjectPublicKeyInfo; false when it does
// not decode.
bool keyOidOf(ByteString& publicKeyInfo, RSubjectPublicKeyInfo& spki, ByteString* oid) {
    if (spki.fromASN1Object(publicKeyInfo.getBuffer(), static_cast<int>(publicKeyInfo.getLength()), false) != 0)
        return false;
    *oid = spki.getAlgorithm()->getAlgorithm();
    return oid->getLength() != 0;
}

}  // namespace

PCryptUtil::PCryptUtil() : m_pPopSignKey(nullptr) { m_pszClassName = "PCryptUtil"; }

PCryptUtil::~PCryptUtil() { delete m_pPopSignKey; }

int PCryptUtil::makeTBSDataForPOP(ByteString& bsPublicKeyInfo, ByteString& bsCertReq, ByteString* pTBS) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeTBSDataForPOP");
    delete m_pPopSignKey;
    m_pPopSignKey = new (std::nothrow) RPOPOSigningKey();
    if (!m_pPopSignKey) return fail("m_pPopSignKey", 1, "The memory(m_pPopSignKey) allocation is failed.");
    if (bsCertReq.getLength() != 0) {
        if (pTBS) *pTBS = bsCertReq;
        return 0;
    }
    RGeneralName sender;
    ByteString blank(" ");
    if (sender.setRFC822Name(blank) != 0) return fail("generalName", 2, sender.getErrorInfo());
    RPOPOSigningKeyInput input;
    if (input.setSender(&sender) != 0) return fail("popSKInput", 3, input.getErrorInfo());
    if (input.setPublicKey(bsPublicKeyInfo) != 0) return fail("popSKInput", 4, input.getErrorInfo());
    ByteString der = input.toASN1Object();
    if (input.getErrorCode() != 0 || der.getLength() == 0) return fail("popSKInput", 6, input.getErrorInfo());
    if (m_pPopSignKey->setPOPOSigningKeyInput(&input) != 0) {
        return fail("m_pPopSignKey", 5, m_pPopSignKey->getErrorInfo());
    }
    if (pTBS) *pTBS = der;
    return 0;
}

int PCryptUtil::setSignAlgorithm(ByteString& bsKeyOid, int nHashAlg) {
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier signAlg;
    if (algUtil.makeSignAlgID(bsKeyOid, nHashAlg, &signAlg) != 0) return fail("algUtil", 8, algUtil.getErrorInfo());
    if (m_pPopSignKey->setAlgorithmIdentifier(&signAlg) != 0) return fail("algUtil", 8, m_pPopSignKey->getErrorInfo());
    return 0;
}

int PCryptUtil::wrapPOP(ByteString& bsSignature, ByteString* pPOP) {
    m_pPopSignKey->setSignature(bsSignature);
    RProofOfPossession pop;
    if (pop.setSignature(m_pPopSignKey) != 0) return fail("pop", 10, pop.getErrorInfo());
    ByteString der = pop.toASN1Object();
    if (pop.getErrorCode() != 0 || der.getLength() == 0) return fail("pop", 11, pop.getErrorInfo());
    if (pPOP) *pPOP = der;
    return 0;
}

int PCryptUtil::makePOP(ByteString& bsPrivateKeyInfo, ByteString& bsPublicKeyInfo, ByteString& bsCertReq,
                        ByteString* pPOP, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePOP");
    ByteString tbs;
    if (makeTBSDataForPOP(bsPublicKeyInfo, bsCertReq, &tbs) != 0) {
        ByteString inner = m_bsErrorInfo;
        return fail("this", 7, inner);
    }
    RSubjectPublicKeyInfo spki;
    ByteString keyOid;
    if (!keyOidOf(bsPublicKeyInfo, spki, &keyOid)) return fail("pubKeyInfo", 7, spki.getErrorInfo());
    if (nHashAlg == 0) nHashAlg = keyOid == qx::oid::kEcPublicKeyNational ? kHAS160 : kSHA1;
    int rc = setSignAlgorithm(keyOid, nHashAlg);
    if (rc != 0) return rc;
    PPrivateKey privateKey;
    ByteString signature;
    if (privateKey.genSignature(bsPrivateKeyInfo, nHashAlg, tbs, &signature, &bsPublicKeyInfo, false, 0) != 0) {
        return fail("privateKey", 9, privateKey.getErrorInfo());
    }
    return wrapPOP(signature, pPOP);
}

int PCryptUtil::composePOP(ByteString& bsPublicKeyInfo, int nHashAlg, ByteString& bsSignature, ByteString* pPOP) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composePOP");
    // Only a POPOSigningKey prepared for the data that was signed may carry
    // the signature.
    if (!m_pPopSignKey) return fail("m_pPopSignKey", 12, "makeTBSDataForPOP must come first.");
    RSubjectPublicKeyInfo spki;
    ByteString keyOid;
    if (!keyOidOf(bsPublicKeyInfo, spki, &keyOid)) return fail("pubKeyInfo", 7, spki.getErrorInfo());
    int rc = setSignAlgorithm(keyOid, nHashAlg);
    if (rc != 0) return rc;
    return wrapPOP(bsSignature, pPOP);
}

int PCryptUtil::verifyPOP(ByteString& bsPOP, ByteString& bsCertReq, ByteString& bsPublicKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifyPOP");
    RProofOfPossession pop;
    if (pop.fromASN1Object(bsPOP.getBuffer(), static_cast<int>(bsPOP.getLength()), false) != 0) {
        return fail("pop", 1, pop.getErrorInfo());
    }
    if (pop.getBitMask() != RProofOfPossession::CHOICE_SIGNATURE) {
        return fail("pop", 2, "You can't proove that possession of privateKey.");
    }
    RPOPOSigningKey* signKey = pop.getSignature();
    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    if (algUtil.getHashAlgFromSignAlg(signKey->getAlgorithmIdentifier(), &hashAlg) != 0) {
        return fail("pop", 3, algUtil.getErrorInfo());
    }
    ByteString signature = signKey->getSignature();
    PPublicKey publicKey;
    if (!(signKey->getBitMask() & 0x01)) {
        if (bsPublicKeyInfo.getLength() == 0) return fail("publicKey", 9, "The PublicKeyInfo's data is needed.");
        if (publicKey.verifySignature(bsPublicKeyInfo, bsCertReq, signature, hashAlg, 0) != 0) {
            return fail("publicKey", 10, publicKey.getErrorInfo());
        }
        return 0;
    }
    // The poposkInput was read under its [0]; the signature covers it as a
    // plain SEQUENCE.
    RPOPOSigningKeyInput* input = signKey->getPOPOSigningKeyInput();
    ByteString tagged = input->toASN1Object();
    if (input->getErrorCode() != 0 || tagged.getLength() < 2) return fail("pPopSKInput", 4, input->getErrorInfo());
    tagged.setAt(0, 0x30);
    RPOPOSigningKeyInput plain;
    if (plain.fromASN1Object(tagged.getBuffer(), static_cast<int>(tagged.getLength()), false) != 0) {
        return fail("tmpPopSKInput", 5, plain.getErrorInfo());
    }
    ByteString tbs = plain.toASN1Object();
    if (plain.getErrorCode() != 0 || tbs.getLength() == 0) return fail("tmpPopSKInput", 6, plain.getErrorInfo());
    RSubjectPublicKeyInfo* embedded = plain.getPublicKey();
    ByteString key = embedded->toASN1Object();
    if (embedded->getErrorCode() != 0 || key.getLength() == 0) {
        return fail("pPublicKeyInfo", 7, embedded->getErrorInfo());
    }
    bsPublicKeyInfo = key;
    if (publicKey.verifySignature(bsPublicKeyInfo, tbs, signature, hashAlg, 0) != 0) {
        return fail("publicKey", 8, publicKey.getErrorInfo());
    }
    return 0;
}

int PCryptUtil::makeEncryptedValue(int nRandomAlg, int nSymAlg, int nMode, ByteString& bsPublicKeyInfo,
                                   ByteString& bsData, ByteString* pEncryptedValue, ByteString* pSymmKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeEncryptedValue");
    QXRandom random;
    ByteString key;
    if (random.GenerateRandom(nRandomAlg, kSymmKeyLength, &key) != 0 || key.getLength() != kSymmKeyLength) {
        return fail("qxRandom", 1, random.getErrorInfo());
    }
    ByteString iv(kIV8);
    ByteString encValue;
    QXEncrypt encrypt;
    if (encrypt.EncryptData(nSymAlg, nMode, key, iv, bsData, &encValue, kPKCS5Padding) != 0) {
        return fail("qxEncrypt", 1, "Data encryption error.");
    }
    PPublicKey publicKey;
    ByteString encSymmKey;
    if (publicKey.encrypt(bsPublicKeyInfo, key, &encSymmKey, 0, 0) != 0) {
        return fail("publicKey", 2, publicKey.getErrorInfo());
    }
    REncryptedValue value;
    value.setEncSymmKey(encSymmKey);
    value.setEncValue(encValue);
    ByteString der = value.toASN1Object();
    if (value.getErrorCode() != 0 || der.getLength() == 0) return fail("encryptedValue", 3, value.getErrorInfo());
    if (pEncryptedValue) *pEncryptedValue = der;
    if (pSymmKey) *pSymmKey = key;
    return 0;
}

int PCryptUtil::readEncryptedValue(ByteString& bsEncryptedValue, int missingCode, REncryptedValue& value,
                                   ByteString* pEncSymmKey) {
    if (value.fromASN1Object(bsEncryptedValue.getBuffer(), static_cast<int>(bsEncryptedValue.getLength()), false) !=
        0) {
        return fail("encValue", 1, value.getErrorInfo());
    }
    if (!(value.getBitMask() & 0x04)) return fail("encValue", missingCode, "Symmetric key is not exist.");
    *pEncSymmKey = value.getEncSymmKey();
    if (value.getErrorCode() != 0) return fail("encValue", 2, value.getErrorInfo());
    return 0;
}

int PCryptUtil::parseEncryptedValue(ByteString& bsEncryptedValue, ByteString* pEncSymmKey, ByteString* pEncValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseEncryptedValue");
    REncryptedValue value;
    ByteString encSymmKey;
    int rc = readEncryptedValue(bsEncryptedValue, 3, value, &encSymmKey);
    if (rc != 0) return rc;
    ByteString encValue = value.getEncValue();
    if (pEncSymmKey) *pEncSymmKey = encSymmKey;
    if (pEncValue) *pEncValue = encValue;
    return 0;
}

int PCryptUtil::decryptEncryptedValue(int nSymAlg, int nMode, ByteString& bsPrivateKeyInfo,
                                      ByteString& bsEncryptedValue, ByteString* pPlain, ByteString* pSymmKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decryptEncryptedValue");
    REncryptedValue value;
    ByteString encSymmKey;
    int rc = readEncryptedValue(bsEncryptedValue, 6, value, &encSymmKey);
    if (rc != 0) return rc;
    PPrivateKey privateKey;
    ByteString key;
    if (privateKey.decrypt(bsPrivateKeyInfo, encSymmKey, &key, 0, 0) != 0) {
        return fail("privateKey", 3, privateKey.getErrorInfo());
    }
    if (key.getLength() == 0) return fail("bsSymmetricKey", 4, "Decrypted symmetric key lenth is none.");
    ByteString iv(nSymAlg == kSEED ? kIV16 : kIV8);
    ByteString encValue = value.getEncValue();
    ByteString plain;
    QXEncrypt decrypt;
    if (decrypt.DecryptData(nSymAlg, nMode, key, iv, encValue, &plain, kPKCS5Padding) != 0) {
        return fail("pEncrypt", 5, "EncryptedValue decryption is failed.");
    }
    if (pPlain) *pPlain = plain;
    if (pSymmKey) *pSymmKey = key;
    return 0;
}

int PCryptUtil::verifyKeyPairsWithCert(ByteString& bsCert, ByteString& bsPrivateKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifyKeyPairsWithCert");
    ByteString text(kPairTestText);
    ByteString signature;
    PPrivateKey privateKey;
    if (privateKey.genSignature(bsPrivateKeyInfo, kSHA1, text, &signature, &bsCert, true, 0) != 0) {
        return fail("privateKey", 1, privateKey.getErrorInfo());
    }
    PPublicKey publicKey;
    if (publicKey.verifySignatureWithCert(bsCert, text, signature, 0, 0) != 0) {
        return fail("publicKey", 2, publicKey.getErrorInfo());
    }
    return 0;
}
