/*
 * Takes DER private keys apart and builds them again, leaving encryption and decryption to the
 * caller. parsePriKeyInfo and parseEncPriKeyInfo fill three fields (algorithm, parameters, key
 * octets), and makePriKeyInfo encodes what those fields hold. A separate RSA record, reached
 * through m_pRSAPriKey, holds the integers of an RSAPrivateKey. The two are not linked: the caller
 * carries octets from getPriKey to parseRSAPriKey, and the result of makeRSAPriKey back through
 * setPriKey. The record must exist before its integers are used, so parseRSAPriKey or setModulus
 * comes first.
 */
#include "PPrivateKeyUtil.h"

#include <new>

#include "ASN1Integer.h"
#include "ASN1Null.h"
#include "ObjectIdentifiers.h"
#include "RAlgorithmIdentifier.h"
#include "RDSAPrivateKey.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RPrivateKeyInfo.h"
#include "RRSAPrivateKey.h"

namespace {

// Reported by the integer getters, while setters and makeRSAPriKey report kNoModulus: a reader is
// expected to have parsed a key, a builder to have started with the modulus.
const char kNoRSARecord[] = "First use parseRSAPriKey.";
const char kNoModulus[] = "First use setModulus.";
const char kNullArgument[] = "The argument is NULL pointer.";

// The integers of an RSAPrivateKey after the version, in order.
struct RSAField {
    // Goes into the message "The %s is not set." of makeRSAPriKey.
    const char* name;
    B514Q::ByteString& (RRSAPrivateKey::*getter)();
};

// The order decides which gap is reported first: with prime1 and coefficient both missing,
// makeRSAPriKey names prime1. The version is absent because makeRSAPriKey gives it a default.
const RSAField kRSAFields[] = {
    {"modulus", &RRSAPrivateKey::getModulus},     {"publicExponent", &RRSAPrivateKey::getPublicExponent},
    {"privateExponent", &RRSAPrivateKey::getPrivateExponent}, {"prime1", &RRSAPrivateKey::getPrime1},
    {"prime2", &RRSAPrivateKey::getPrime2},       {"exponent1", &RRSAPrivateKey::getExponent1},
    {"exponent2", &RRSAPrivateKey::getExponent2}, {"coefficient", &RRSAPrivateKey::getCoefficient},
};

}  // namespace

// A null m_pRSAPriKey is the state "no RSA record yet", which the getters, setters and
// makeRSAPriKey test for.
PPrivateKeyUtil::PPrivateKeyUtil() : m_pRSAPriKey(nullptr) { m_pszClassName = "PPrivateKeyUtil"; }

// The record is owned here alone. Copying is deleted in the class, so two objects can't delete the
// same record; deleting null does nothing.
PPrivateKeyUtil::~PPrivateKeyUtil() { delete m_pRSAPriKey; }

// The container decoded without copying; the three fields change only when
// its algorithm and octets can all be read.
template <class R>
int PPrivateKeyUtil::splitContainer(B514Q::ByteString& der, const char* label, RAlgorithmIdentifier* (R::*alg)(),
                                    B514Q::ByteString& (R::*octets)()) {
    // The decoded container relies on the bytes of der, so der must not change before the fields
    // are assigned below.
    R container;
    if (container.fromASN1Object(der.getBuffer(), static_cast<int>(der.getLength()), false) != 0) {
        return fail(label, 1, container.getErrorInfo());
    }
    RAlgorithmIdentifier* algID = (container.*alg)();
    // Kept in a local until the key octets have been read too. Writing m_bsAlgorithm at once would
    // leave a new algorithm beside an old key if the next step failed.
    B514Q::ByteString algorithm = algID->getAlgorithm();
    if (algID->getErrorCode() != 0) return fail(label, 1, algID->getErrorInfo());
    B514Q::ByteString& key = (container.*octets)();
    if (container.getErrorCode() != 0) return fail(label, 1, container.getErrorInfo());
    // Past the last check: from here the three fields are replaced together.
    m_bsAlgorithm = algorithm;
    m_bsParameters = algID->getParameters();
    m_bsPriKey = key;
    return 0;
}

// The member pointers tell splitContainer which parts of the container to read. It opens no name
// scope itself, so its errors are recorded under the name set here.
int PPrivateKeyUtil::parsePriKeyInfo(B514Q::ByteString& bsPriKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parsePriKeyInfo");
    return splitContainer(bsPriKeyInfo, "priKeyInfo", &RPrivateKeyInfo::getPrivateKeyAlgorithm,
                          &RPrivateKeyInfo::getPrivateKey);
}

// Afterwards the algorithm fields describe the encryption, not the key, and the key octets are
// still encrypted. The caller decrypts them and passes the result to parsePriKeyInfo before using
// the fields as a private key.
int PPrivateKeyUtil::parseEncPriKeyInfo(B514Q::ByteString& bsEncPriKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseEncPriKeyInfo");
    return splitContainer(bsEncPriKeyInfo, "encPriKeyInfo", &REncryptedPrivateKeyInfo::getEncryptionAlgorithm,
                          &REncryptedPrivateKeyInfo::getEncryptedData);
}

int PPrivateKeyUtil::getAlgorithm(B514Q::ByteString* pAlgorithm, B514Q::ByteString* pParameters) {
    if (pAlgorithm) *pAlgorithm = m_bsAlgorithm;
    if (pParameters) *pParameters = m_bsParameters;
    return 0;
}

int PPrivateKeyUtil::getPriKey(B514Q::ByteString* pPriKey) {
    if (pPriKey) *pPriKey = m_bsPriKey;
    return 0;
}

// Replaces the octets only. Before makePriKeyInfo the algorithm must match them, through
// setRSAAlgorithm, setKCDSAAlgorithm or an earlier parse.
int PPrivateKeyUtil::setPriKey(B514Q::ByteString& bsPriKey) {
    m_bsPriKey = bsPriKey;
    return 0;
}

int PPrivateKeyUtil::setRSAAlgorithm() {
    m_bsAlgorithm = qx::oid::kRsaEncryption;
    ASN1Null null;
    // An encoded NULL is the two octets 05 00, so the length is above zero and makePriKeyInfo
    // writes the parameters instead of omitting them.
    m_bsParameters = null.toASN1Object();
    return 0;
}

int PPrivateKeyUtil::setKCDSAAlgorithm(B514Q::ByteString& bsP, B514Q::ByteString& bsQ, B514Q::ByteString& bsG) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKCDSAAlgorithm");
    if (bsP.getLength() <= 0 || bsQ.getLength() <= 0 || bsG.getLength() <= 0) {
        return fail("dsaPriKey", 1, "p, q and g must not be empty.");
    }
    // Serves only as an encoder for the parameter sequence; no private value is put into it.
    RDSAPrivateKey dsaPriKey;
    dsaPriKey.setParam_p(bsP);
    dsaPriKey.setParam_q(bsQ);
    dsaPriKey.setParam_g(bsG);
    B514Q::ByteString& param = dsaPriKey.getParam();
    // Tested before either field is assigned, so a failure leaves the previous algorithm and
    // parameters in place.
    if (dsaPriKey.getErrorCode() != 0) return fail("dsaPriKey", 1, dsaPriKey.getErrorInfo());
    m_bsAlgorithm = qx::oid::kKcdsa1;
    m_bsParameters = param;
    return 0;
}

// The code tells the step that failed: 1 version, 2 algorithm OID, 3 algorithm identifier, 4 key
// octets, 5 encoding or a null pOut.
int PPrivateKeyUtil::makePriKeyInfo(B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePriKeyInfo");
    RPrivateKeyInfo priKeyInfo;
    if (priKeyInfo.setVersion(0) != 0) return fail("priKeyInfo", 1, priKeyInfo.getErrorInfo());
    RAlgorithmIdentifier algID;
    if (algID.setAlgorithm(m_bsAlgorithm, true) != 0) return fail("algID", 2, algID.getErrorInfo());
    // Empty parameters are left out of the AlgorithmIdentifier altogether.
    if (m_bsParameters.getLength() > 0) algID.setParameters(m_bsParameters);
    if (priKeyInfo.setPrivateKeyAlgorithm(&algID) != 0) return fail("priKeyInfo", 3, priKeyInfo.getErrorInfo());
    if (priKeyInfo.setPrivateKey(m_bsPriKey) != 0) return fail("priKeyInfo", 4, priKeyInfo.getErrorInfo());
    B514Q::ByteString& der = priKeyInfo.toASN1Object();
    if (priKeyInfo.getErrorCode() != 0) return fail("priKeyInfo", 5, priKeyInfo.getErrorInfo());
    // Tested last, so an encoding error is reported ahead of a null pOut, though both give 5.
    if (!pOut) return fail("priKeyInfo", 5, kNullArgument);
    *pOut = der;
    return 0;
}

int PPrivateKeyUtil::createRSAPriKey() {
    // An existing record is kept. Calling setModulus after a parse therefore changes the modulus
    // and leaves the other integers as they were. The nothrow form yields null on exhausted
    // memory, which the next line turns into code 1.
    if (!m_pRSAPriKey) m_pRSAPriKey = new (std::nothrow) RRSAPrivateKey();
    if (!m_pRSAPriKey) return fail("m_pRSAPriKey", 1, "The memory(m_pRSAPriKey) allocation is failed.");
    return 0;
}

int PPrivateKeyUtil::parseRSAPriKey(B514Q::ByteString& bsRSAPriKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseRSAPriKey");
    if (createRSAPriKey() != 0) return 1;
    // Decodes into the record already present, if there is one, so references obtained earlier
    // from the getters should not be relied on after this call.
    if (m_pRSAPriKey->fromASN1Object(bsRSAPriKey) != 0) return fail("m_pRSAPriKey", 2, m_pRSAPriKey->getErrorInfo());
    return 0;
}

// Common body of the integer getters. On success the reference leads into the record, on failure
// to m_bsOutput, so a caller has to look at the error code and not at the string.
B514Q::ByteString& PPrivateKeyUtil::rsaInteger(const char* funcName, B514Q::ByteString& (RRSAPrivateKey::*getter)()) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, funcName);
    if (!m_pRSAPriKey) {
        failAndSetErrorCode("m_pRSAPriKey", 1, kNoRSARecord);
        return m_bsOutput;
    }
    // A negative integer is handed out as it is; the record's own error code
    // says so, this object's is cleared.
    m_nErrorCode = 0;
    return (m_pRSAPriKey->*getter)();
}

// Each getter passes its own name, so a missing record is recorded under the method the caller
// used.
B514Q::ByteString& PPrivateKeyUtil::getModulus() { return rsaInteger("getModulus", &RRSAPrivateKey::getModulus); }
B514Q::ByteString& PPrivateKeyUtil::getPublicExponent() {
    return rsaInteger("getPublicExponent", &RRSAPrivateKey::getPublicExponent);
}
B514Q::ByteString& PPrivateKeyUtil::getPrivateExponent() {
    return rsaInteger("getPrivateExponent", &RRSAPrivateKey::getPrivateExponent);
}
B514Q::ByteString& PPrivateKeyUtil::getPrime1() { return rsaInteger("getPrime1", &RRSAPrivateKey::getPrime1); }
B514Q::ByteString& PPrivateKeyUtil::getPrime2() { return rsaInteger("getPrime2", &RRSAPrivateKey::getPrime2); }
B514Q::ByteString& PPrivateKeyUtil::getExponent1() { return rsaInteger("getExponent1", &RRSAPrivateKey::getExponent1); }
B514Q::ByteString& PPrivateKeyUtil::getExponent2() { return rsaInteger("getExponent2", &RRSAPrivateKey::getExponent2); }
B514Q::ByteString& PPrivateKeyUtil::getCoefficient() {
    return rsaInteger("getCoefficient", &RRSAPrivateKey::getCoefficient);
}

bool PPrivateKeyUtil::haveRSAPriKey(const char* funcName) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, funcName);
    if (m_pRSAPriKey) return true;
    // The code matches the 1 that both setRSAInteger overloads return when this method gives
    // false.
    fail("m_pRSAPriKey", 1, kNoModulus);
    return false;
}

// A result of 0 says that a record was there. Whether all integers are present is tested later, in
// makeRSAPriKey.
int PPrivateKeyUtil::setRSAInteger(const char* funcName, int (RRSAPrivateKey::*setter)(long), long value) {
    if (!haveRSAPriKey(funcName)) return 1;
    (m_pRSAPriKey->*setter)(value);
    return 0;
}

// The record's setters are overloaded under one name; the type of the last argument decides which
// overload the member pointer stands for.
int PPrivateKeyUtil::setRSAInteger(const char* funcName, int (RRSAPrivateKey::*setter)(B514Q::ByteString&),
                                   B514Q::ByteString& octets) {
    if (!haveRSAPriKey(funcName)) return 1;
    (m_pRSAPriKey->*setter)(octets);
    return 0;
}

// Has to be the first setter when a key is built from nothing, since it alone creates the record.
// The others may follow in any order.
int PPrivateKeyUtil::setModulus(long value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setModulus");
    if (createRSAPriKey() != 0) return 1;
    return setRSAInteger("setModulus", &RRSAPrivateKey::setModulus, value);
}

int PPrivateKeyUtil::setModulus(B514Q::ByteString& octets) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setModulus");
    if (createRSAPriKey() != 0) return 1;
    return setRSAInteger("setModulus", &RRSAPrivateKey::setModulus, octets);
}

// The long form suits small values such as 65537; larger integers go through the octet form.
int PPrivateKeyUtil::setPublicExponent(long value) {
    return setRSAInteger("setPublicExponent", &RRSAPrivateKey::setPublicExponent, value);
}
int PPrivateKeyUtil::setPublicExponent(B514Q::ByteString& octets) {
    return setRSAInteger("setPublicExponent", &RRSAPrivateKey::setPublicExponent, octets);
}
int PPrivateKeyUtil::setPrivateExponent(long value) {
    return setRSAInteger("setPrivateExponent", &RRSAPrivateKey::setPrivateExponent, value);
}
int PPrivateKeyUtil::setPrivateExponent(B514Q::ByteString& octets) {
    return setRSAInteger("setPrivateExponent", &RRSAPrivateKey::setPrivateExponent, octets);
}
int PPrivateKeyUtil::setPrime1(long value) { return setRSAInteger("setPrime1", &RRSAPrivateKey::setPrime1, value); }
int PPrivateKeyUtil::setPrime1(B514Q::ByteString& octets) {
    return setRSAInteger("setPrime1", &RRSAPrivateKey::setPrime1, octets);
}
int PPrivateKeyUtil::setPrime2(long value) { return setRSAInteger("setPrime2", &RRSAPrivateKey::setPrime2, value); }
int PPrivateKeyUtil::setPrime2(B514Q::ByteString& octets) {
    return setRSAInteger("setPrime2", &RRSAPrivateKey::setPrime2, octets);
}
int PPrivateKeyUtil::setExponent1(long value) {
    return setRSAInteger("setExponent1", &RRSAPrivateKey::setExponent1, value);
}
int PPrivateKeyUtil::setExponent1(B514Q::ByteString& octets) {
    return setRSAInteger("setExponent1", &RRSAPrivateKey::setExponent1, octets);
}
int PPrivateKeyUtil::setExponent2(long value) {
    return setRSAInteger("setExponent2", &RRSAPrivateKey::setExponent2, value);
}
int PPrivateKeyUtil::setExponent2(B514Q::ByteString& octets) {
    return setRSAInteger("setExponent2", &RRSAPrivateKey::setExponent2, octets);
}
int PPrivateKeyUtil::setCoefficient(long value) {
    return setRSAInteger("setCoefficient", &RRSAPrivateKey::setCoefficient, value);
}
int PPrivateKeyUtil::setCoefficient(B514Q::ByteString& octets) {
    return setRSAInteger("setCoefficient", &RRSAPrivateKey::setCoefficient, octets);
}

B514Q::ByteString& PPrivateKeyUtil::makeRSAPriKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeRSAPriKey");
    if (!m_pRSAPriKey) {
        failAndSetErrorCode("m_pRSAPriKey", 1, kNoModulus);
        return m_bsOutput;
    }
    // A key built here has no version of its own: it is a two-prime key,
    // version 0. An INTEGER without content octets is never written.
    if (m_pRSAPriKey->getVersion().getLength() == 0) m_pRSAPriKey->setVersion(0L);
    for (const RSAField& f : kRSAFields) {
        // Asks the record directly. The getters of this class would clear m_nErrorCode on each
        // call.
        if ((m_pRSAPriKey->*f.getter)().getLength() == 0) {
            B514Q::ByteString msg;
            msg.format2K("The %s is not set.", f.name);
            failAndSetErrorCode("m_pRSAPriKey", 2, msg);
            return m_bsOutput;
        }
    }
    B514Q::ByteString& der = m_pRSAPriKey->toASN1Object();
    if (m_pRSAPriKey->getErrorCode() != 0) {
        failAndSetErrorCode("m_pRSAPriKey", 2, m_pRSAPriKey->getErrorInfo());
        return m_bsOutput;
    }
    // The caller receives a reference to m_bsOutput, so the next successful call replaces the text
    // it refers to.
    m_bsOutput = der;
    // Success and failure return the same string, which leaves the error code as the way to tell
    // them apart; an older error must not remain in it.
    m_nErrorCode = 0;
    return m_bsOutput;
}

int PPrivateKeyUtil::parseKCDSAParam(B514Q::ByteString& bsParam, B514Q::ByteString* pP, B514Q::ByteString* pQ,
                                     B514Q::ByteString* pG) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKCDSAParam");
    // A local record decodes the sequence, so the fields and the RSA record of this object stay
    // untouched.
    RDSAPrivateKey dsaPriKey;
    if (dsaPriKey.setParam(bsParam) != 0) return fail("dsaPriKey", 1, dsaPriKey.getErrorInfo());
    if (pP) *pP = dsaPriKey.getParam_p();
    if (pQ) *pQ = dsaPriKey.getParam_q();
    if (pG) *pG = dsaPriKey.getParam_g();
    return 0;
}

int PPrivateKeyUtil::parseKCDSAPriKey(B514Q::ByteString& bsPriKey, B514Q::ByteString* pX) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKCDSAPriKey");
    ASN1Integer priKey;
    if (priKey.fromASN1Object(bsPriKey) != 0) return fail("priKey", 1, priKey.getErrorInfo());
    // Filled first and copied to pX after the sign test, so a negative value never reaches the
    // caller.
    B514Q::ByteString x;
    if (priKey.getBigInteger(x, false) < 0) return fail("priKey", 2, "The private value is negative.");
    if (pX) *pX = x;
    return 0;
}

// Refuses whatever it is given and leaves the output untouched.
int PPrivateKeyUtil::parseECCParam(B514Q::ByteString&, B514Q::ByteString*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseECCParam");
    return fail("this", 2, "The ECDSA and ECKCDSA are not supported");
}

int PPrivateKeyUtil::priKeyInfo2LunaPriKeyInfo(B514Q::ByteString&, B514Q::ByteString*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "priKeyInfo2LunaPriKeyInfo");
    return fail("ecc", 4, "The ECC is not supported.");
}
