#include "PGenKeyPair.h"

#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "ASN1Null.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "QXKey.h"
#include "QXRandom.h"
#include "QXSign.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RDSAPrivateKey.h"
#include "RDSAPublicKey.h"
#include "RPKCS12Attributes.h"
#include "RPrivateKeyInfo.h"
#include "RRSAPrivateKey.h"
#include "RSubjectPublicKeyInfo.h"

namespace {

const int kRandomAlgorithm = 2020;  // the FIPS 186 generator
const int kRandomNumberLength = 20;
const int kSignatureKeyPair = 1;
const int kAgreementKeyPair = 2;

const unsigned char kDigitalSignatureBit = 0x80;
const unsigned char kKeyEnciphermentBit = 0x20;

// The crypto code of each value genKeyPair makes.
struct AlgorithmRow {
    int value;
    int code;
};

const AlgorithmRow kAlgorithmRows[] = {
    {PGENKEYPAIR_RSA1024, 4001},      {PGENKEYPAIR_RSA2048, 4002},   {PGENKEYPAIR_RSA1024_V2, 4010},
    {PGENKEYPAIR_RSA2048_V2, 4011},   {PGENKEYPAIR_KCDSA1024, 7032}, {PGENKEYPAIR_KCDSA2048, 7033},
    {PGENKEYPAIR_KCDSA_PQG, 7030},    {PGENKEYPAIR_KCDSA2048_SHA256, 7081},
};

// One attribute with a single BIT STRING value (0 unused bits); 0, or 1 when
// the type, 2 when the value, 3 when the BIT STRING fails, with the chain.
int bitStringAttribute(const char* type, B514Q::ByteString& bits, RAttribute* pAttribute,
                       B514Q::ByteString* pInner) {
    if (pAttribute->setAttrType(type) != 0) {
        *pInner = pAttribute->getErrorInfo();
        return 1;
    }
    ASN1BitString bitString;
    if (bitString.setBitString(bits, false) != 0) {
        *pInner = bitString.getErrorInfo();
        return 2;
    }
    B514Q::ByteString value = bitString.toASN1Object();
    if (bitString.getErrorCode() != 0) {
        *pInner = bitString.getErrorInfo();
        return 3;
    }
    pAttribute->addAttrValue(value);
    return 0;
}

}  // namespace

PGenKeyPair::PGenKeyPair() : m_ucOption(0) { m_pszClassName = "PGenKeyPair"; }

PGenKeyPair::~PGenKeyPair() {}

void PGenKeyPair::setOption(unsigned char ucOption) { m_ucOption |= ucOption; }

bool PGenKeyPair::isKCDSA(int nAlgorithm) const { return nAlgorithm >= 12 && nAlgorithm <= 16; }

int PGenKeyPair::GetAlgorithm(PGenKeyPair_Algorithm nAlgorithm, int* pKind) {
    for (const AlgorithmRow& r : kAlgorithmRows) {
        if (r.value != nAlgorithm) continue;
        if (pKind) *pKind = kSignatureKeyPair;
        return r.code;
    }
    return 0;
}

int PGenKeyPair::GetOIDbyAlgorithm(int nAlgorithm, B514Q::ByteString* pOid) {
    const char* oid = nullptr;
    if (nAlgorithm == 2 || nAlgorithm == 3 || nAlgorithm == 6 || nAlgorithm == 7) oid = qx::oid::kRsaEncryption;
    if (isKCDSA(nAlgorithm)) oid = qx::oid::kKcdsa1;
    if (!oid) return 1;
    if (pOid) *pOid = oid;
    return 0;
}

int PGenKeyPair::GetECCOID(int, B514Q::ByteString*) { return 1; }

int PGenKeyPair::GenKeyPair(int nCode, int nKind, B514Q::ByteString& bsParameters, B514Q::ByteString* pPrivateKey,
                            B514Q::ByteString* pPublicKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenKeyPair", kLastEntered);
    if (nKind == kSignatureKeyPair) {
        QXSign sign;
        if (sign.GenerateKeyPair(nCode, pPrivateKey, pPublicKey,
                                 bsParameters.getLength() > 0 ? &bsParameters : nullptr) != 0) {
            return fail("QXSign::GenerateKeyPair", 1, sign.getErrorInfo());
        }
        return 0;
    }
    if (nKind == kAgreementKeyPair) {
        QXKey key;
        if (key.GenerateKeyPair(nCode, pPrivateKey, pPublicKey) != 0) {
            return fail("QXKey::GenerateKeyPair", 2, key.getErrorInfo());
        }
    }
    return 0;
}

int PGenKeyPair::genKeyPair(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsParameters,
                            B514Q::ByteString* pPrivateKeyInfo, B514Q::ByteString* pPublicKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "genKeyPair", kLastEntered);
    if (nAlgorithm == PGENKEYPAIR_KCDSA_PQG && bsParameters.getLength() <= 0) {
        return fail("this", 1, "This algorithm need a PQG value.");
    }
    int kind = 0;
    const int code = GetAlgorithm(nAlgorithm, &kind);
    if (code == 0) {
        B514Q::ByteString msg;
        msg.format2K("nAlgo(%d) is unknown algorithm.", static_cast<int>(nAlgorithm));
        return fail("this", 2, msg);
    }
    B514Q::ByteString noParameters;
    B514Q::ByteString privateKey, publicKey;
    if (GenKeyPair(code, kind, nAlgorithm == PGENKEYPAIR_KCDSA_PQG ? bsParameters : noParameters, &privateKey,
                   &publicKey) != 0) {
        return fail("this", 9, m_bsErrorInfo);
    }
    funcScope.reenter();
    B514Q::ByteString privateKeyInfo, publicKeyInfo;
    if (PrivateKeyInfo(nAlgorithm, privateKey, &privateKeyInfo) != 0) return fail("this", 10, m_bsErrorInfo);
    funcScope.reenter();
    if (pPrivateKeyInfo) pPrivateKeyInfo->swap(privateKeyInfo);
    if (PublicKeyInfo(nAlgorithm, publicKey, &publicKeyInfo) != 0) return fail("this", 11, m_bsErrorInfo);
    funcScope.reenter();
    if (pPublicKeyInfo) pPublicKeyInfo->swap(publicKeyInfo);
    return 0;
}

int PGenKeyPair::keyAlgorithmId(int nAlgorithm, const char* unknownFormat, RAlgorithmIdentifier* pAlgorithmId) {
    B514Q::ByteString oid;
    if (GetOIDbyAlgorithm(nAlgorithm, &oid) != 0) {
        B514Q::ByteString msg;
        msg.format2K(unknownFormat, nAlgorithm);
        return fail("this->GetOIDbyAlgorithm", 1, msg);
    }
    if (pAlgorithmId->setAlgorithm(oid, true) != 0) return fail("algorithmId", 2, pAlgorithmId->getErrorInfo());
    if (!isKCDSA(nAlgorithm)) {
        ASN1Null null;
        B514Q::ByteString nullParameters = null.toASN1Object();
        pAlgorithmId->setParameters(nullParameters);
    }
    return 0;
}

int PGenKeyPair::PrivateKeyInfo(int nAlgorithm, B514Q::ByteString& bsPrivateKey, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PrivateKeyInfo", kLastEntered);
    RAlgorithmIdentifier algorithmId;
    const int rc = keyAlgorithmId(nAlgorithm, "nAlgo(%d) is not unknown algorithm.", &algorithmId);
    if (rc != 0) return rc;
    RPrivateKeyInfo privateKeyInfo;
    privateKeyInfo.setVersion(0);
    if (!isKCDSA(nAlgorithm)) {
        if (privateKeyInfo.setPrivateKeyAlgorithm(&algorithmId) != 0) {
            return fail("privateKeyInfo", 3, privateKeyInfo.getErrorInfo());
        }
        RRSAPrivateKey rsaPrivateKey;
        if (rsaPrivateKey.fromASN1Object(bsPrivateKey.getBuffer(), static_cast<int>(bsPrivateKey.getLength()),
                                         false) != 0) {
            return fail("rsaPrivateKey", 4, rsaPrivateKey.getErrorInfo());
        }
        if (privateKeyInfo.setPrivateKey(bsPrivateKey) != 0) {
            return fail("privateKeyInfo", 5, privateKeyInfo.getErrorInfo());
        }
    } else {
        RDSAPrivateKey dsaPrivateKey;
        if (dsaPrivateKey.fromASN1Object(bsPrivateKey.getBuffer(), static_cast<int>(bsPrivateKey.getLength()),
                                         false) != 0) {
            return fail("dsaPrivateKey", 25, dsaPrivateKey.getErrorInfo());
        }
        B514Q::ByteString parameters = dsaPrivateKey.getParam();
        if (dsaPrivateKey.getErrorCode() != 0) return fail("dsaPrivateKey", 25, dsaPrivateKey.getErrorInfo());
        algorithmId.setParameters(parameters);
        if (privateKeyInfo.setPrivateKeyAlgorithm(&algorithmId) != 0) {
            return fail("privateKeyInfo", 26, privateKeyInfo.getErrorInfo());
        }
        B514Q::ByteString x = dsaPrivateKey.getKey();
        if (dsaPrivateKey.getErrorCode() != 0) return fail("kcdsaPrivateKey", 27, dsaPrivateKey.getErrorInfo());
        if (privateKeyInfo.setPrivateKey(x) != 0) return fail("privateKeyInfo", 28, privateKeyInfo.getErrorInfo());
    }
    if (m_ucOption != 0) {
        B514Q::ByteString attributesDer;
        if (makeAttributes(&attributesDer) != 0) return fail("this", 31, m_bsErrorInfo);
        funcScope.reenter();
        RPKCS12Attributes attributes;
        if (attributes.fromASN1Object(attributesDer) != 0) return fail("attributes", 32, attributes.getErrorInfo());
        if (attributes.count() > 0 && privateKeyInfo.setAttributes(&attributes) != 0) {
            return fail("privateKeyInfo", 33, privateKeyInfo.getErrorInfo());
        }
    }
    B514Q::ByteString& der = privateKeyInfo.toASN1Object();
    if (privateKeyInfo.getErrorCode() != 0) return fail("privateKeyInfo", 34, privateKeyInfo.getErrorInfo());
    if (pOut) *pOut = der;
    return 0;
}

int PGenKeyPair::PublicKeyInfo(int nAlgorithm, B514Q::ByteString& bsPublicKey, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PublicKeyInfo", kLastEntered);
    RAlgorithmIdentifier algorithmId;
    const int rc = keyAlgorithmId(nAlgorithm, "nAlgo(%d) is unknown algorithm.", &algorithmId);
    if (rc != 0) return rc;
    RSubjectPublicKeyInfo subjectPublicKeyInfo;
    if (!isKCDSA(nAlgorithm)) {
        if (subjectPublicKeyInfo.setAlgorithm(&algorithmId) != 0) {
            return fail("subjectPublicKeyInfo", 3, subjectPublicKeyInfo.getErrorInfo());
        }
        if (subjectPublicKeyInfo.setSubjectPublicKey(bsPublicKey) != 0) {
            return fail("subjectPublicKeyInfo", 4, subjectPublicKeyInfo.getErrorInfo());
        }
    } else {
        RDSAPublicKey kcdsaPublicKey;
        if (kcdsaPublicKey.fromASN1Object(bsPublicKey) != 0) {
            return fail("kcdsaPublicKey", 25, kcdsaPublicKey.getErrorInfo());
        }
        B514Q::ByteString parameters = kcdsaPublicKey.getParam();
        if (kcdsaPublicKey.getErrorCode() != 0) return fail("kcdsaPublicKey", 25, kcdsaPublicKey.getErrorInfo());
        algorithmId.setParameters(parameters);
        if (subjectPublicKeyInfo.setAlgorithm(&algorithmId) != 0) {
            return fail("subjectPublicKeyInfo", 26, subjectPublicKeyInfo.getErrorInfo());
        }
        B514Q::ByteString y = kcdsaPublicKey.getKey();
        if (kcdsaPublicKey.getErrorCode() != 0) return fail("kcdsaPublicKey", 27, kcdsaPublicKey.getErrorInfo());
        if (subjectPublicKeyInfo.setSubjectPublicKey(y) != 0) {
            return fail("subjectPublicKeyInfo", 28, subjectPublicKeyInfo.getErrorInfo());
        }
    }
    B514Q::ByteString& der = subjectPublicKeyInfo.toASN1Object();
    if (subjectPublicKeyInfo.getErrorCode() != 0) {
        return fail("subjectPublicKeyInfo", 31, subjectPublicKeyInfo.getErrorInfo());
    }
    if (pOut) *pOut = der;
    return 0;
}

int PGenKeyPair::makePrivateKeyInfoWithGeneratedKey(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsPrivateKey,
                                                    B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePrivateKeyInfoWithGeneratedKey", kLastEntered);
    if (PrivateKeyInfo(nAlgorithm, bsPrivateKey, pOut) != 0) return fail("this", 1, m_bsErrorInfo);
    funcScope.reenter();
    return 0;
}

int PGenKeyPair::makePublicKeyInfoWithGeneratedKey(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsPublicKey,
                                                   B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePublicKeyInfoWithGeneratedKey", kLastEntered);
    if (PublicKeyInfo(nAlgorithm, bsPublicKey, pOut) != 0) return fail("this", 1, m_bsErrorInfo);
    funcScope.reenter();
    return 0;
}

int PGenKeyPair::makeKeyPairWithGeneratedKey(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsPrivateKey,
                                             B514Q::ByteString& bsPublicKey, B514Q::ByteString* pPrivateKeyInfo,
                                             B514Q::ByteString* pPublicKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKeyPairWithGeneratedKey", kLastEntered);
    if (PrivateKeyInfo(nAlgorithm, bsPrivateKey, pPrivateKeyInfo) != 0) return fail("this", 1, m_bsErrorInfo);
    funcScope.reenter();
    if (PublicKeyInfo(nAlgorithm, bsPublicKey, pPublicKeyInfo) != 0) return fail("this", 2, m_bsErrorInfo);
    funcScope.reenter();
    return 0;
}

int PGenKeyPair::makeAttributes(B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeAttributes", kLastEntered);
    RPKCS12Attributes attributes;
    B514Q::ByteString inner;
    if (m_ucOption & (kOptionDigitalSignature | kOptionKeyEncipherment)) {
        const unsigned char bit =
            (m_ucOption & kOptionDigitalSignature) ? kDigitalSignatureBit : kKeyEnciphermentBit;
        B514Q::ByteString keyUsage(&bit, 1);
        RAttribute keyUsageAttr;
        const int rc = bitStringAttribute(qx::oid::kKeyUsage, keyUsage, &keyUsageAttr, &inner);
        if (rc != 0) return fail(rc == 3 ? "keyUsage" : "keyUsageAttr", rc, inner);
        if (attributes.add(&keyUsageAttr) != 0) return fail("attributes", 4, attributes.getErrorInfo());
    }
    if (m_ucOption & kOptionRandomNumber) {
        // The value R feeds the virtual-ID hash: without the generator there
        // is no R, so the key pair is not made rather than made without one.
        QXRandom random;
        B514Q::ByteString randomNum;
        if (random.GenerateRandom(kRandomAlgorithm, kRandomNumberLength, &randomNum) != 0 ||
            randomNum.getLength() != kRandomNumberLength) {
            return fail("randomNum", 6, random.getErrorInfo());
        }
        RAttribute randomNumAttr;
        const int rc = bitStringAttribute(qx::oid::kRandomNum, randomNum, &randomNumAttr, &inner);
        if (rc != 0) return fail(rc == 1 ? "randomNumAttr" : "randomNum", rc + 4, inner);
        if (attributes.add(&randomNumAttr) != 0) return fail("attributes", 8, attributes.getErrorInfo());
    }
    B514Q::ByteString& der = attributes.toASN1Object();
    if (attributes.getErrorCode() != 0) return fail("attributes", 9, attributes.getErrorInfo());
    if (pOut) *pOut = der;
    return 0;
}

B514Q::ByteString PGenKeyPair::makeKCDSAKeyData(B514Q::ByteString& bsP, B514Q::ByteString& bsQ,
                                                B514Q::ByteString& bsG) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKCDSAKeyData", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    struct Part {
        B514Q::ByteString* value;
        const char* label;
    } parts[] = {{&bsP, "asnP"}, {&bsQ, "asnQ"}, {&bsG, "asnG"}};
    ASN1Sequence pqg;
    for (int i = 0; i < 3; ++i) {
        ASN1Integer integer;
        if (parts[i].value->getLength() <= 0 || integer.setBigInteger(*parts[i].value, 0) != 0) {
            m_nErrorCode = i + 1;
            fail(parts[i].label, m_nErrorCode, "The value is empty.");
            return m_bsOutput;
        }
        B514Q::ByteString& der = integer.toASN1Object();
        if (integer.getErrorCode() != 0 || pqg.addComponent(der, -1) != 0) {
            m_nErrorCode = i + 4;
            fail(parts[i].label, m_nErrorCode, integer.getErrorInfo());
            return m_bsOutput;
        }
    }
    B514Q::ByteString& der = pqg.toASN1Object();
    if (pqg.getErrorCode() != 0) {
        m_nErrorCode = 7;
        fail("pqg", 7, pqg.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}
