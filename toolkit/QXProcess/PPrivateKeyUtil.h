// Private-key containers taken apart and put together, without cryptography:
// a PrivateKeyInfo or EncryptedPrivateKeyInfo split into algorithm OID,
// algorithm parameters and key octets; a PKCS#1 RSAPrivateKey read and built
// integer by integer; the KCDSA domain parameters p, q, g and private value x
// read; a PrivateKeyInfo built from an algorithm and key octets. Elliptic
// curve keys are refused.
//
// One key at a time: a later parse or set overwrites the fields. Every byte
// string held here is wiped when released.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAlgorithmIdentifier;
class RRSAPrivateKey;

class PPrivateKeyUtil : public ProcessBase {
public:
    PPrivateKeyUtil();
    ~PPrivateKeyUtil() override;
    PPrivateKeyUtil(const PPrivateKeyUtil&) = delete;
    PPrivateKeyUtil& operator=(const PPrivateKeyUtil&) = delete;

    // 0; 1 when the DER does not decode (the fields then stay as they were).
    int parsePriKeyInfo(B514Q::ByteString& bsPriKeyInfo);
    int parseEncPriKeyInfo(B514Q::ByteString& bsEncPriKeyInfo);
    // Copies of the fields; a null output is skipped. Always 0.
    int getAlgorithm(B514Q::ByteString* pAlgorithm, B514Q::ByteString* pParameters);
    int getPriKey(B514Q::ByteString* pPriKey);
    int setPriKey(B514Q::ByteString& bsPriKey);
    // rsaEncryption with NULL parameters.
    int setRSAAlgorithm();
    // The KCDSA OID with SEQUENCE { p, q, g } as parameters; 1 when a value
    // is empty or the parameters cannot be encoded.
    int setKCDSAAlgorithm(B514Q::ByteString& bsP, B514Q::ByteString& bsQ, B514Q::ByteString& bsG);
    // PrivateKeyInfo { 0, algorithm, key octets } into pOut; 1-5 on failure.
    int makePriKeyInfo(B514Q::ByteString* pOut);

    // Decodes an RSAPrivateKey into the RSA record (created when missing).
    int parseRSAPriKey(B514Q::ByteString& bsRSAPriKey);
    // The integers as unsigned octets, in the record's output string (the
    // next getter overwrites it); error code 1 before any RSA record exists.
    B514Q::ByteString& getModulus();
    B514Q::ByteString& getPublicExponent();
    B514Q::ByteString& getPrivateExponent();
    B514Q::ByteString& getPrime1();
    B514Q::ByteString& getPrime2();
    B514Q::ByteString& getExponent1();
    B514Q::ByteString& getExponent2();
    B514Q::ByteString& getCoefficient();
    // setModulus creates the RSA record; the other setters need it (1).
    int setModulus(long value);
    int setModulus(B514Q::ByteString& octets);
    int setPublicExponent(long value);
    int setPublicExponent(B514Q::ByteString& octets);
    int setPrivateExponent(long value);
    int setPrivateExponent(B514Q::ByteString& octets);
    int setPrime1(long value);
    int setPrime1(B514Q::ByteString& octets);
    int setPrime2(long value);
    int setPrime2(B514Q::ByteString& octets);
    int setExponent1(long value);
    int setExponent1(B514Q::ByteString& octets);
    int setExponent2(long value);
    int setExponent2(B514Q::ByteString& octets);
    int setCoefficient(long value);
    int setCoefficient(B514Q::ByteString& octets);
    // The DER RSAPrivateKey in the result string (version 0 when none was
    // read); error code 1 without a record, 2 when it cannot be encoded.
    B514Q::ByteString& makeRSAPriKey();

    // p, q and g of SEQUENCE { p, q, g } as unsigned octets; 0 or 1.
    int parseKCDSAParam(B514Q::ByteString& bsParam, B514Q::ByteString* pP, B514Q::ByteString* pQ,
                        B514Q::ByteString* pG);
    // x from the DER INTEGER of a KCDSA key: 0; 1 not an INTEGER; 2 negative.
    int parseKCDSAPriKey(B514Q::ByteString& bsPriKey, B514Q::ByteString* pX);

    // Elliptic-curve keys are not supported: always 2 and 4.
    int parseECCParam(B514Q::ByteString& bsParam, B514Q::ByteString* pOut);
    int priKeyInfo2LunaPriKeyInfo(B514Q::ByteString& bsPriKeyInfo, B514Q::ByteString* pOut);

private:
    template <class R>
    int splitContainer(B514Q::ByteString& der, const char* label, RAlgorithmIdentifier* (R::*alg)(),
                       B514Q::ByteString& (R::*octets)());
    B514Q::ByteString& rsaInteger(const char* funcName, B514Q::ByteString& (RRSAPrivateKey::*getter)());
    bool haveRSAPriKey(const char* funcName);
    int setRSAInteger(const char* funcName, int (RRSAPrivateKey::*setter)(long), long value);
    int setRSAInteger(const char* funcName, int (RRSAPrivateKey::*setter)(B514Q::ByteString&),
                      B514Q::ByteString& octets);
    int createRSAPriKey();

    B514Q::ByteString m_bsAlgorithm;
    B514Q::ByteString m_bsParameters;
    B514Q::ByteString m_bsPriKey;
    RRSAPrivateKey* m_pRSAPriKey;
};
