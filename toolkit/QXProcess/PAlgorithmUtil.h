// Where the toolkit's integer algorithm codes meet ASN.1 object identifiers:
// OID text to code (and cipher mode) and back, the hash of a signature
// algorithm, the RSA signature code for a key and hash, and the
// AlgorithmIdentifier values of digests, ciphers and signatures (RSASSA-PSS
// parameters included). No cryptography and no state between calls.
//
// OIDs are blank-separated decimal text ("1 3 14 3 2 26"), compared byte for
// byte. Every operation returns 0 or its check number, with one entry in the
// error-info chain; output arguments are written only on success, and a null
// code or OID output is simply not written. Cipher modes: 3 ECB, 4 CBC, 6 OFB.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAlgorithmIdentifier;

class PAlgorithmUtil : public ProcessBase {
public:
    PAlgorithmUtil();
    ~PAlgorithmUtil() override;
    PAlgorithmUtil(const PAlgorithmUtil&) = delete;
    PAlgorithmUtil& operator=(const PAlgorithmUtil&) = delete;

    // Digest, MAC and cipher OIDs to their code; ciphers also give the mode
    // and need pMode. The RC2 OID is read only with parameter version 160.
    int oid2code(const char* bsAlgOid, int* pCode, int* pMode, int nParamVer);
    // The OID of a digest or cipher code; the mode is read for DES, SEED,
    // ARIA and AES.
    int code2oid(int nAlg, B514Q::ByteString* pOid, int nMode);
    // The hash code of a digest identifier.
    int parseHashAlgID(RAlgorithmIdentifier* pHashAlgID, int* pCode);
    // The hash code of a signature identifier (RSASSA-PSS is refused).
    int getHashAlgFromSignAlg(RAlgorithmIdentifier* pSignAlgID, int* pCode);

    // The record-filling operations set the algorithm without dropping
    // parameters already held, so a fresh record is the usual argument.
    int makeDigestAlgID(B514Q::ByteString& bsAlg, RAlgorithmIdentifier* pDigestAlg);
    int makeDigestAlgID(int nAlg, RAlgorithmIdentifier* pDigestAlg);
    // Parameters: the IV as an OCTET STRING, or for RC2 an RC2-CBC-Parameter
    // with version 160 and the (8-byte) IV.
    int makeSymmetricAlgID(int nAlg, int nMode, B514Q::ByteString& bsIv, RAlgorithmIdentifier* pSymmetricAlg);
    // Signature identifier for the key algorithm OID of the signer's
    // SubjectPublicKeyInfo and a hash code.
    int makeSignAlgID(B514Q::ByteString& bsAlg, int nHashAlg, RAlgorithmIdentifier* pSignAlg);
    // The digestEncryptionAlgorithm of a SignerInfo: as makeSignAlgID except
    // that an RSA key stays rsaEncryption whatever the hash.
    int makeDigestEncAlgID(B514Q::ByteString& bsAlg, int nHashAlg, RAlgorithmIdentifier* pDigestEncAlg);
    // Signature code for an RSA key code (4001, 4002) and a hash code; with
    // bPSS the RSASSA-PSS code.
    int makeRSASignAlg(int nKeyAlgo, int nHashAlg, bool bPSS, int* pSignAlg);
    // Signature code of a KCDSA key by the size of p in octets and a hash
    // code: 7032, 7033 (SHA-1, 1024 or 2048 bits) or 7081 (SHA-256, 2048
    // bits); else the reason (-1 a size SHA-1 does not take, -2 one SHA-256
    // does not take, -3 another hash) with its message in *pMessage.
    static int makeKCDSASignAlg(long nPOctets, int nHashAlg, B514Q::ByteString* pMessage);
    // The RSAES-OAEP code of an RSA key code and a hash code: 4021 (1024,
    // SHA-1), 4022 or 4023 (2048, SHA-1 or SHA-256); else -1 (1024) or -2
    // (2048) with the message in *pMessage. Other key codes come back as
    // they are.
    static int makeRSAOAEPAlg(int nKeyAlgo, int nHashAlg, B514Q::ByteString* pMessage);

private:
    // The OID text of an identifier; 1 (with `label`) when there is none.
    int readOid(RAlgorithmIdentifier* pAlg, const char* label, B514Q::ByteString& oid);
    struct KeyAlgChecks;
    // makeSignAlgID and makeDigestEncAlgID, told apart by their checks.
    int makeKeyAlgID(const KeyAlgChecks& checks, B514Q::ByteString& bsAlg, int nHashAlg, RAlgorithmIdentifier* pAlg);
    // RSASSA-PSS-params for hash 1011 or 1012 into the record's parameters;
    // 0 or the check number (3 to 7).
    int setPSSParameters(int nHashAlg, RAlgorithmIdentifier* pAlg);
    // The chosen signature OID into the record; `check` on failure.
    int setSignOid(const char* oid, RAlgorithmIdentifier* pAlg, const char* label, int check);
};
