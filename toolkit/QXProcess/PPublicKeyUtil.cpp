/*
 * Splits a public key into algorithm, parameters and key octets, and builds one from such parts.
 * Reading starts with parsePubKeyInfo, which fills the three member fields; getAlgrithm and
 * getPubKey copy them out for parseKCDSAParam, parseRSAPubKey or parseKCDSAPubKey to take apart.
 * Building runs the other way: one algorithm setter and one key setter fill the same fields, in
 * either order, before makePublicKeyInfo encodes them. Nothing checks that the algorithm and the
 * key belong together, so the caller must pair the RSA calls with each other and the KCDSA calls
 * with each other.
 */
#include "PPublicKeyUtil.h"

#include "ASN1Integer.h"
#include "ASN1Null.h"
#include "ObjectIdentifiers.h"
#include "RAlgorithmIdentifier.h"
#include "RDSAPublicKey.h"
#include "RKCDSAParameters.h"
#include "RRSAPublicKey.h"
#include "RSubjectPublicKeyInfo.h"

namespace {

const char kNoECC[] = "The ECDSA and ECKCDSA are not supported";

}  // namespace

PPublicKeyUtil::PPublicKeyUtil() { m_pszClassName = "PPublicKeyUtil"; }

PPublicKeyUtil::~PPublicKeyUtil() {}

int PPublicKeyUtil::parsePubKeyInfo(B514Q::ByteString& bsPubKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parsePubKeyInfo");
    RSubjectPublicKeyInfo pubKeyInfo;
    if (pubKeyInfo.fromASN1Object(bsPubKeyInfo.getBuffer(), static_cast<int>(bsPubKeyInfo.getLength()), false) !=
        0) {
        return fail("pubKeyInfo", 1, pubKeyInfo.getErrorInfo());
    }
    RAlgorithmIdentifier* algId = pubKeyInfo.getAlgorithm();
    B514Q::ByteString algorithm = algId->getAlgorithm();
    if (algId->getErrorCode() != 0) return fail("pubKeyInfo", 1, algId->getErrorInfo());
    B514Q::ByteString& key = pubKeyInfo.getSubjectPublicKey();
    if (pubKeyInfo.getErrorCode() != 0) return fail("pubKeyInfo", 1, pubKeyInfo.getErrorInfo());
    // The fields are first written here, after both the algorithm and the key octets have decoded,
    // so a result of 1 leaves the values of an earlier call in place.
    m_bsAlgorithm = algorithm;
    m_bsParameters = algId->getParameters();
    if (m_bsAlgorithm == qx::oid::kRsaEncryption) {
        ASN1Null null;
        // Absent parameters are refused like wrong ones: the field must be there, decode as NULL
        // and carry no content octets. The encoding 05 00 passes; an empty field gives 2.
        if (m_bsParameters.getLength() == 0 || null.fromASN1Object(m_bsParameters) != 0 ||
            null.getValue().getLength() != 0) {
            return fail("pubKeyInfo", 2, "The parameter of RSAEncryption is not NULL.");
        }
    }
    m_bsPubKey = key;
    return 0;
}

int PPublicKeyUtil::getAlgrithm(B514Q::ByteString* pAlgorithm, B514Q::ByteString* pParameters) {
    if (pAlgorithm) *pAlgorithm = m_bsAlgorithm;
    if (pParameters) *pParameters = m_bsParameters;
    return 0;
}

int PPublicKeyUtil::getPubKey(B514Q::ByteString* pPubKey) {
    if (pPubKey) *pPubKey = m_bsPubKey;
    return 0;
}

int PPublicKeyUtil::setPubKey(B514Q::ByteString& bsPubKey) {
    m_bsPubKey = bsPubKey;
    return 0;
}

int PPublicKeyUtil::parseRSAPubKey(B514Q::ByteString& bsRSAPubKey, B514Q::ByteString* pModulus,
                                   B514Q::ByteString* pPublicExponent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseRSAPubKey");
    RRSAPublicKey rsaPublicKey;
    if (rsaPublicKey.fromASN1Object(bsRSAPubKey.getBuffer(), static_cast<int>(bsRSAPubKey.getLength()), false) !=
        0) {
        return fail("rsaPublicKey", 1, rsaPublicKey.getErrorInfo());
    }
    B514Q::ByteString modulus = rsaPublicKey.getModulus();
    B514Q::ByteString& exponent = rsaPublicKey.getPublicExponent();
    if (pModulus) *pModulus = modulus;
    if (pPublicExponent) *pPublicExponent = exponent;
    return 0;
}

int PPublicKeyUtil::parseKCDSAParam(B514Q::ByteString& bsParam, B514Q::ByteString* pP, B514Q::ByteString* pQ,
                                    B514Q::ByteString* pG) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKCDSAParam");
    RKCDSAParameters kcdsaParams;
    if (kcdsaParams.fromASN1Object(bsParam) != 0) return fail("kcdsaParams", 1, kcdsaParams.getErrorInfo());
    if (pP) *pP = kcdsaParams.getP();
    if (pQ) *pQ = kcdsaParams.getQ();
    if (pG) *pG = kcdsaParams.getG();
    return 0;
}

int PPublicKeyUtil::parseKCDSAPubKey(B514Q::ByteString bsPubKey, B514Q::ByteString* pY) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKCDSAPubKey");
    ASN1Integer pubKey;
    if (pubKey.fromASN1Object(bsPubKey.getBuffer(), static_cast<int>(bsPubKey.getLength()), false) != 0) {
        return fail("pubKey", 1, pubKey.getErrorInfo());
    }
    B514Q::ByteString y;
    // The return value of getBigInteger carries the sign while y receives the octets, so a
    // negative INTEGER has to be caught here: the octets alone would no longer show it.
    if (pubKey.getBigInteger(y, false) < 0) return fail("pubKey", 2, "The public value is negative.");
    if (pY) *pY = y;
    return 0;
}

int PPublicKeyUtil::setRSAAlgorithm() {
    m_bsAlgorithm = qx::oid::kRsaEncryption;
    // The explicit NULL is what parsePubKeyInfo demands of an RSA key, so a key built with this
    // setter can be read back by this class.
    ASN1Null null;
    m_bsParameters = null.toASN1Object();
    return 0;
}

int PPublicKeyUtil::setKCDSAAlgorithm(B514Q::ByteString& bsP, B514Q::ByteString& bsQ, B514Q::ByteString& bsG) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKCDSAAlgorithm");
    if (bsP.getLength() <= 0 || bsQ.getLength() <= 0 || bsG.getLength() <= 0) {
        return fail("dsaPublicKey", 1, "p, q and g must not be empty.");
    }
    // RDSAPublicKey serves purely as the encoder of the SEQUENCE of p, q and g; the OID stored
    // below is still the KCDSA one. Both fields change only once the encoding has succeeded.
    RDSAPublicKey dsaPublicKey;
    dsaPublicKey.setParam_p(bsP);
    dsaPublicKey.setParam_q(bsQ);
    dsaPublicKey.setParam_g(bsG);
    B514Q::ByteString& param = dsaPublicKey.getParam();
    if (dsaPublicKey.getErrorCode() != 0) return fail("dsaPublicKey", 1, dsaPublicKey.getErrorInfo());
    m_bsAlgorithm = qx::oid::kKcdsa1;
    m_bsParameters = param;
    return 0;
}

// Shared tail of both setRSAPubKey overloads, which have already put the exponent into the object.
// It adds the modulus, encodes, and replaces m_bsPubKey only if no error was recorded. It opens no
// name scope, so its errors appear under the overload that called it.
int PPublicKeyUtil::storeRSAPubKey(RRSAPublicKey& rsaPublicKey, B514Q::ByteString& bsModulus) {
    if (bsModulus.getLength() <= 0) return fail("rsaPublicKey", 1, "The modulus is empty.");
    rsaPublicKey.setModulus(bsModulus);
    B514Q::ByteString& der = rsaPublicKey.toASN1Object();
    if (rsaPublicKey.getErrorCode() != 0) return fail("rsaPublicKey", 1, rsaPublicKey.getErrorInfo());
    m_bsPubKey = der;
    return 0;
}

int PPublicKeyUtil::setRSAPubKey(B514Q::ByteString& bsModulus, B514Q::ByteString& bsPublicExponent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRSAPubKey");
    if (bsPublicExponent.getLength() <= 0) return fail("rsaPublicKey", 1, "The public exponent is empty.");
    RRSAPublicKey rsaPublicKey;
    rsaPublicKey.setPublicExponent(bsPublicExponent);
    return storeRSAPubKey(rsaPublicKey, bsModulus);
}

int PPublicKeyUtil::setRSAPubKey(B514Q::ByteString& bsModulus, long nPublicExponent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRSAPubKey");
    RRSAPublicKey rsaPublicKey;
    rsaPublicKey.setPublicExponent(nPublicExponent);
    return storeRSAPubKey(rsaPublicKey, bsModulus);
}

int PPublicKeyUtil::setKCDSAPubKey(B514Q::ByteString& bsY) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKCDSAPubKey");
    if (bsY.getLength() <= 0) return fail("publicKey", 1, "The public value is empty.");
    ASN1Integer publicKey;
    // The value is stored as a DER INTEGER rather than as bare octets, because that is the form
    // parseKCDSAPubKey expects to find in the key field.
    publicKey.setBigInteger(bsY, 0);
    B514Q::ByteString& der = publicKey.toASN1Object();
    if (publicKey.getErrorCode() != 0) return fail("publicKey", 1, publicKey.getErrorInfo());
    m_bsPubKey = der;
    return 0;
}

int PPublicKeyUtil::makePublicKeyInfo(B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePublicKeyInfo");
    RAlgorithmIdentifier algId;
    if (algId.setAlgorithm(m_bsAlgorithm, true) != 0) return fail("algId", 1, algId.getErrorInfo());
    // Empty parameters are left out of the AlgorithmIdentifier instead of being handed over as an
    // empty value.
    if (m_bsParameters.getLength() > 0) algId.setParameters(m_bsParameters);
    RSubjectPublicKeyInfo pubKeyInfo;
    if (pubKeyInfo.setAlgorithm(&algId) != 0) return fail("pubKeyInfo", 2, pubKeyInfo.getErrorInfo());
    if (pubKeyInfo.setSubjectPublicKey(m_bsPubKey) != 0) return fail("pubKeyInfo", 3, pubKeyInfo.getErrorInfo());
    B514Q::ByteString& der = pubKeyInfo.toASN1Object();
    // A null pOut is noticed only after the encoding, and shares code 4 with an encoding failure;
    // the message tells the two apart.
    if (pubKeyInfo.getErrorCode() != 0 || !pOut) {
        return fail("pubKeyInfo", 4,
                    pOut ? static_cast<char*>(pubKeyInfo.getErrorInfo()) : "The argument is NULL pointer.");
    }
    *pOut = der;
    return 0;
}

int PPublicKeyUtil::parseECCParam(B514Q::ByteString&, B514Q::ByteString*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseECCParam");
    return fail("this", 2, kNoECC);
}

int PPublicKeyUtil::setECCAlgorithm(const char*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setECCAlgorithm");
    return fail("this", 3, kNoECC);
}
