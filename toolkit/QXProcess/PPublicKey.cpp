/*
 * Verifies signatures, encrypts and recovers data with a public key, and checks a certificate's
 * signature against its issuer's key. A certificate is first reduced to its SubjectPublicKeyInfo
 * by getPublicKeyInfoFromCert. engineKeyOf and GetPublicKeyAlgorithm turn that into an algorithm
 * number and a DER key, which QXSign or QXEncrypt then uses. Keys and results travel through
 * parameters and locals, while the error text and the current function name are shared by nested
 * calls. An outer method therefore wraps m_bsErrorInfo with its own code, and calls reenter after
 * a nested success.
 */
#include "PPublicKey.h"

#include "ASN1BitString.h"
#include "ASN1Null.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPublicKeyUtil.h"
#include "QXEncrypt.h"
#include "QXHash.h"
#include "QXSign.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RDSAPublicKey.h"
#include "RDigestInfo.h"
#include "RRSAPublicKey.h"
#include "RSubjectPublicKeyInfo.h"
#include "ULog.h"

namespace {

// The same for EncryptData and DecryptData, because both directions here work with the public key.
const int kRSAPublicMode = 2;  // the RSA public-key operation
const int kUnusedPadding = 2;  // not read by the RSA modes

const char kNoECDH[] = "The ECDH and DH algorithms are not supported.";
const char kNoWireless[] = "Wireless module is not supported.";
const char kWrongCert[] = "The TBVCert is wrong certifcate.";

// The log texts of the issuer check (code page 949): "원본" (the signed
// part), "서명 알고리즘" (signature algorithm), "서명값" (signature value).
const char kLogSigned[] = " +- \xbf\xf8\xba\xbb";
// Itself a format string that takes the OID, unlike the other two texts, which are passed as
// arguments to "%s". The escapes keep the bytes the same whatever encoding the source is saved in.
const char kLogAlgorithm[] = " +- \xbc\xad\xb8\xed \xbe\xcb\xb0\xed\xb8\xae\xc1\xf2 : %s";
const char kLogSignature[] = " +- \xbc\xad\xb8\xed\xb0\xaa";

}  // namespace

PPublicKey::PPublicKey() { m_pszClassName = "PPublicKey"; }

PPublicKey::~PPublicKey() {}

// Chooses by key OID. An RSA key gives a number for its size alone, 4001 or 4002; a KCDSA key
// gives one that depends on the length of p and on the hash. Either output pointer may be null.
// The outputs count only when the result is 0, since the KCDSA branch writes *pAlgorithm before
// its last checks.
int PPublicKey::GetPublicKeyAlgorithm(int* pAlgorithm, B514Q::ByteString& bsKeyOid, B514Q::ByteString& bsPubKey,
                                      B514Q::ByteString& bsParameters, B514Q::ByteString* pEngineKey, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GetPublicKeyAlgorithm", kLastEntered);
    // A hash of 0 selects 1011. The RSA branch does not use the hash.
    if (nHashAlg == 0) nHashAlg = 1011;
    B514Q::ByteString msg;
    if (bsKeyOid == qx::oid::kRsaEncryption) {
        RRSAPublicKey rsaPublicKey;
        if (rsaPublicKey.fromASN1Object(bsPubKey.getBuffer(), static_cast<int>(bsPubKey.getLength()), false) != 0) {
            return fail("rsaPublicKey", 1, rsaPublicKey.getErrorInfo());
        }
        // Counted in octets without the leading zero that DER puts before a high bit: 128 is 1024
        // bits, 256 is 2048 bits. A 3072-bit key has 384 octets and is refused with "nLen(3072)"
        // in the message.
        const long modulusLen = rsaPublicKey.getModulus().getLength();
        if (rsaPublicKey.getErrorCode() != 0 || (modulusLen != 128 && modulusLen != 256)) {
            msg.format2K("nLen(%ld) is not proper RSA public key length.", modulusLen * 8);
            return fail("nPrivateKey", 2, msg);
        }
        // The engine receives the record's own encoding, not the caller's bytes.
        B514Q::ByteString& der = rsaPublicKey.toASN1Object();
        if (rsaPublicKey.getErrorCode() != 0) return fail("rsaPublicKey", 3, rsaPublicKey.getErrorInfo());
        if (pAlgorithm) *pAlgorithm = modulusLen == 128 ? 4001 : 4002;
        if (pEngineKey) *pEngineKey = der;
        return 0;
    }
    // Two OIDs are accepted for KCDSA and treated alike from here on.
    if (bsKeyOid != qx::oid::kKcdsa && bsKeyOid != qx::oid::kKcdsa1) {
        msg.format2K("bsPublicKeyAlgorithm(%s) is unknwon algorithm.", static_cast<char*>(bsKeyOid));
        return fail("bsPublicKeyAlgorithm", 36, msg);
    }
    // p, q and g alone: the engine reads no further component.
    PPublicKeyUtil keyUtil;
    B514Q::ByteString p, q, g;
    if (keyUtil.parseKCDSAParam(bsParameters, &p, &q, &g) != 0) return fail("kcdsaParams", 4, keyUtil.getErrorInfo());
    const int algorithm = PAlgorithmUtil::makeKCDSASignAlg(p.getLength(), nHashAlg, &msg);
    if (algorithm <= 0) {
        // Turns the helper's negative result into a check number: -1 gives 4 + 1 = 5 and -2 gives
        // 6. A result of -3 is set apart as 9 and labelled as a hash problem instead of a key
        // problem.
        const int check = algorithm == -3 ? 9 : 4 - algorithm;
        return fail(algorithm == -3 ? "nHashAlgorithm" : "nPrivateKey", check, msg);
    }
    if (pAlgorithm) *pAlgorithm = algorithm;
    // A SubjectPublicKeyInfo keeps p, q and g in the algorithm identifier, apart from the key.
    // This record joins them into the single DER key handed to the engine.
    RDSAPublicKey dsaPublicKey;
    if (dsaPublicKey.setParam_p(p) != 0 || dsaPublicKey.setParam_q(q) != 0 || dsaPublicKey.setParam_g(g) != 0) {
        return fail("dsaPublicKey", 10, dsaPublicKey.getErrorInfo());
    }
    if (dsaPublicKey.setKey(bsPubKey) != 0) return fail("dsaPublicKey", 11, dsaPublicKey.getErrorInfo());
    B514Q::ByteString& der = dsaPublicKey.toASN1Object();
    if (dsaPublicKey.getErrorCode() != 0) return fail("dsaPublicKey", 12, dsaPublicKey.getErrorInfo());
    if (pEngineKey) *pEngineKey = der;
    return 0;
}

// Decodes a SubjectPublicKeyInfo and returns algorithm number and engine key. Codes 2 and 3 are
// fixed; the caller supplies the other two so that each operation keeps its own numbering: the
// verify methods pass 2 and 4, encrypt and decrypt 4 and 5.
int PPublicKey::engineKeyOf(B514Q::ByteString& bsPubKeyInfo, int keyCheck, int algorithmCheck, int nHashAlg,
                            int* pAlgorithm, B514Q::ByteString* pEngineKey) {
    // Records its entries under the calling operation's name.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RSubjectPublicKeyInfo subjectPublicKeyInfo;
    if (subjectPublicKeyInfo.fromASN1Object(bsPubKeyInfo.getBuffer(), static_cast<int>(bsPubKeyInfo.getLength()),
                                            false) != 0) {
        return fail("subjectPublicKeyInfo", 2, subjectPublicKeyInfo.getErrorInfo());
    }
    RAlgorithmIdentifier* pAlgorithmId = subjectPublicKeyInfo.getAlgorithm();
    // The getter returns a string and no status, so the identifier's error code is tested on the
    // next line before the OID is used.
    B514Q::ByteString oid = pAlgorithmId->getAlgorithm();
    if (pAlgorithmId->getErrorCode() != 0) return fail("pAlgorithmId", 3, pAlgorithmId->getErrorInfo());
    B514Q::ByteString& key = subjectPublicKeyInfo.getSubjectPublicKey();
    if (subjectPublicKeyInfo.getErrorCode() != 0) {
        return fail("subjectPublicKeyInfo", keyCheck, subjectPublicKeyInfo.getErrorInfo());
    }
    if (GetPublicKeyAlgorithm(pAlgorithm, oid, key, pAlgorithmId->getParameters(), pEngineKey, nHashAlg) != 0) {
        // The nested call has left its text in m_bsErrorInfo; it becomes the detail of this entry,
        // under the caller's code.
        return fail("this", algorithmCheck, m_bsErrorInfo);
    }
    // GetPublicKeyAlgorithm has entered its own name. This puts the operation's name back for
    // whatever the caller records next.
    funcScope.reenter();
    return 0;
}

// Builds the DigestInfo that the data should have and compares it with what the public key
// recovers from the signature. Nothing recovered is parsed, so a different hash OID, absent NULL
// parameters or extra octets all end as a mismatch. Each failure returns 6 under the label
// "sign.VerifyData", the same as the QXSign path in verifySignature.
int PPublicKey::verifyDigestInfo(int nKeyAlg, int nHashAlg, B514Q::ByteString& bsEngineKey, B514Q::ByteString& bsData,
                                 B514Q::ByteString& bsSignature) {
    QXHash hash;
    B514Q::ByteString digest;
    if (hash.DigestData(nHashAlg, bsData, &digest, 1) != 0) return fail("sign.VerifyData", 6, hash.getErrorInfo());
    // DigestInfo { digestAlgorithm with NULL parameters, digest }, the one
    // encoding a PKCS#1 v1.5 signer writes.
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier digestAlgorithm;
    if (algUtil.makeDigestAlgID(nHashAlg, &digestAlgorithm) != 0) {
        return fail("sign.VerifyData", 6, algUtil.getErrorInfo());
    }
    ASN1Null null;
    B514Q::ByteString nullParameters = null.toASN1Object();
    // The comparison is octet for octet: without the NULL, the expected value would lack the
    // octets 05 00 and a standard signature would not match.
    digestAlgorithm.setParameters(nullParameters);
    RDigestInfo digestInfo;
    if (digestInfo.setDigestAlgorithm(&digestAlgorithm) != 0 || digestInfo.setDigest(digest) != 0) {
        return fail("sign.VerifyData", 6, digestInfo.getErrorInfo());
    }
    // A reference obtained from digestInfo, which has to stay alive and unchanged until the
    // comparison.
    B514Q::ByteString& expected = digestInfo.toASN1Object();
    if (digestInfo.getErrorCode() != 0) return fail("sign.VerifyData", 6, digestInfo.getErrorInfo());
    QXEncrypt encrypt;
    // RSA takes no initialisation vector; iv only fills the parameter.
    B514Q::ByteString iv, recovered;
    if (encrypt.DecryptData(nKeyAlg, kRSAPublicMode, bsEngineKey, iv, bsSignature, &recovered, kUnusedPadding) != 0) {
        return fail("sign.VerifyData", 6, encrypt.getErrorInfo());
    }
    if (recovered != expected) {
        return fail("sign.VerifyData", 6, "The signature does not hold the DigestInfo of the data.");
    }
    return 0;
}

// An RSA key with nPadding other than 1 goes to verifyDigestInfo. RSA with nPadding 1 and KCDSA go
// to QXSign. nPadding has no effect on a KCDSA key.
int PPublicKey::verifySignature(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData,
                                B514Q::ByteString& bsSignature, int nHashAlg, int nPadding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifySignature", kLastEntered);
    if (bsSignature.getLength() <= 0) return fail("bsSignature", 1, "signature length error.");
    // Resolved here as well as in GetPublicKeyAlgorithm, because the RSA steps below need the
    // actual hash number.
    if (nHashAlg == 0) nHashAlg = 1011;
    int algorithm = 0;
    B514Q::ByteString engineKey;
    const int rc = engineKeyOf(bsPubKeyInfo, 2, 4, nHashAlg, &algorithm, &engineKey);
    // engineKeyOf has already recorded the error with this method's codes, so it is returned as it
    // is and not wrapped again.
    if (rc != 0) return rc;
    // The RSA numbers say nothing about the hash, so a signature algorithm has to be made from
    // both. A KCDSA number already includes the hash.
    if (algorithm == 4001 || algorithm == 4002) {
        PAlgorithmUtil algUtil;
        int signAlgorithm = 0;
        // Called for both kinds of padding. When nPadding is not 1, signAlgorithm goes unused and
        // the call serves to reject a key and hash that don't combine, with code 5.
        if (algUtil.makeRSASignAlg(algorithm, nHashAlg, nPadding == 1, &signAlgorithm) != 0) {
            return fail("algUtil", 5, algUtil.getErrorInfo());
        }
        if (nPadding != 1) return verifyDigestInfo(algorithm, nHashAlg, engineKey, bsData, bsSignature);
        algorithm = signAlgorithm;
    }
    QXSign sign;
    if (sign.VerifyData(algorithm, engineKey, bsData, bsSignature) != 0) {
        return fail("sign.VerifyData", 6, sign.getErrorInfo());
    }
    return 0;
}

// The path of verifySignature with PSS always chosen and a salt length from the caller, which goes
// to VerifyDataPSS unchanged.
int PPublicKey::verifySignaturePSS(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData,
                                   B514Q::ByteString& bsSignature, int nHashAlg, int nSaltLength) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifySignaturePSS", kLastEntered);
    if (bsSignature.getLength() <= 0) return fail("bsSignature", 1, "signature length error.");
    if (nHashAlg == 0) nHashAlg = 1011;
    int algorithm = 0;
    B514Q::ByteString engineKey;
    const int rc = engineKeyOf(bsPubKeyInfo, 2, 4, nHashAlg, &algorithm, &engineKey);
    if (rc != 0) return rc;
    // GetPublicKeyAlgorithm gives RSA keys these two numbers and no others, so a KCDSA key stops
    // here.
    if (algorithm != 4001 && algorithm != 4002) return fail("bsPubKeyInfo", 5, "RSASSA-PSS needs an RSA key.");
    PAlgorithmUtil algUtil;
    int signAlgorithm = 0;
    if (algUtil.makeRSASignAlg(algorithm, nHashAlg, true, &signAlgorithm) != 0) {
        return fail("algUtil", 5, algUtil.getErrorInfo());
    }
    QXSign sign;
    if (sign.VerifyDataPSS(signAlgorithm, engineKey, bsData, bsSignature, nSaltLength) != 0) {
        return fail("sign.VerifyDataPSS", 6, sign.getErrorInfo());
    }
    return 0;
}

// Result 1 means the certificate gave no key, 2 that verification failed. The inner code is not
// passed on: an empty signature is 1 in verifySignature but 2 here, with the inner text kept as
// detail.
int PPublicKey::verifySignatureWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData,
                                        B514Q::ByteString& bsSignature, int nHashAlg, int nPadding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifySignatureWithCert", kLastEntered);
    B514Q::ByteString pubKeyInfo;
    if (getPublicKeyInfoFromCert(bsCert, &pubKeyInfo) != 0) return fail("this", 1, m_bsErrorInfo);
    // Restores this method's name between the two nested calls, each of which enters its own.
    funcScope.reenter();
    if (verifySignature(pubKeyInfo, bsData, bsSignature, nHashAlg, nPadding) != 0) {
        return fail("this", 2, m_bsErrorInfo);
    }
    funcScope.reenter();
    return 0;
}

int PPublicKey::getPublicKeyInfoFromCert(B514Q::ByteString& bsCert, B514Q::ByteString* pPubKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPublicKeyInfoFromCert", kLastEntered);
    unsigned char first = 0;
    // Empty input leaves first at 0, which ends below as an unknown certificate type without
    // reading the buffer.
    if (bsCert.getLength() > 0) first = bsCert.getBuffer()[0];
    if (first == 0x01) return fail("WCertUtil", 5, "The WCertUtil class dose not suppot.");
    // 0x30 is the DER tag of a SEQUENCE, the outermost element of an X.509 certificate.
    if (first != 0x30) return fail("unCertKind", 6, "Unknown certificate type.");
    RCertificate cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        return fail("cert", 1, cert.getErrorInfo());
    }
    // Points into cert, so it is not freed here and must not be used after cert is gone.
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = cert.getTBSCertificate()->getSubjectPublicKeyInfo();
    // Encoded as a complete SubjectPublicKeyInfo, the form engineKeyOf decodes.
    B514Q::ByteString& der = pSubjectPublicKeyInfo->toASN1Object();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
        return fail("pSubjectPublicKeyInfo", 2, pSubjectPublicKeyInfo->getErrorInfo());
    }
    if (pPubKeyInfo) *pPubKeyInfo = der;
    return 0;
}

int PPublicKey::encrypt(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut,
                        int nOAEP, int nOAEPHash) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "encrypt", kLastEntered);
    if (bsData.getLength() <= 0) return fail("bsData", 1, "data length error");
    int algorithm = 0;
    B514Q::ByteString engineKey;
    // The hash number matters only when the key is KCDSA; for an RSA key GetPublicKeyAlgorithm
    // ignores it.
    const int rc = engineKeyOf(bsPubKeyInfo, 4, 5, 1011, &algorithm, &engineKey);
    if (rc != 0) return rc;
    if (nOAEP == 1) {
        B514Q::ByteString msg;
        // Replaces the plain RSA number with one for OAEP, built from key size and hash. A
        // negative result becomes a check number: -1 gives 5, -2 gives 6.
        algorithm = PAlgorithmUtil::makeRSAOAEPAlg(algorithm, nOAEPHash, &msg);
        if (algorithm < 0) return fail("this", 4 - algorithm, msg);
    }
    QXEncrypt encrypt;
    B514Q::ByteString iv, out;
    if (encrypt.EncryptData(algorithm, kRSAPublicMode, engineKey, iv, bsData, &out, kUnusedPadding) != 0) {
        return fail("encrypt.EncryptData", 8, encrypt.getErrorInfo());
    }
    // The result is built in a local and swapped in at the end, so a failure leaves *pOut alone
    // and pOut may point to bsData itself.
    if (pOut) pOut->swap(out);
    return 0;
}

// Code 1 stands for the certificate and 2 for the encryption, so empty data, which is 1 in
// encrypt, comes back as 2.
int PPublicKey::encryptWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData, B514Q::ByteString* pOut,
                                int nOAEP, int nOAEPHash) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "encryptWithCert", kLastEntered);
    B514Q::ByteString pubKeyInfo;
    if (getPublicKeyInfoFromCert(bsCert, &pubKeyInfo) != 0) return fail("this", 1, m_bsErrorInfo);
    funcScope.reenter();
    if (encrypt(pubKeyInfo, bsData, pOut, nOAEP, nOAEPHash) != 0) return fail("this", 2, m_bsErrorInfo);
    funcScope.reenter();
    return 0;
}

// Recovers data that was transformed with the private key. It is not the reverse of encrypt, whose
// output needs the private key.
int PPublicKey::decrypt(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decrypt", kLastEntered);
    if (bsData.getLength() <= 0) return fail("bsData", 1, "Data length error.");
    int algorithm = 0;
    B514Q::ByteString engineKey;
    const int rc = engineKeyOf(bsPubKeyInfo, 4, 5, 1011, &algorithm, &engineKey);
    if (rc != 0) return rc;
    QXEncrypt encrypt;
    B514Q::ByteString iv, out;
    if (encrypt.DecryptData(algorithm, kRSAPublicMode, engineKey, iv, bsData, &out, kUnusedPadding) != 0) {
        return fail("encrypt.DecryptData", 6, encrypt.getErrorInfo());
    }
    if (pOut) pOut->swap(out);
    return 0;
}

int PPublicKey::decryptWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decryptWithCert", kLastEntered);
    // Tested before the certificate is decoded, so empty data gives 1 even with a bad certificate.
    // That moves the certificate to code 2 and the recovery to 3.
    if (bsData.getLength() <= 0) return fail("bsData", 1, "Data length error.");
    B514Q::ByteString pubKeyInfo;
    if (getPublicKeyInfoFromCert(bsCert, &pubKeyInfo) != 0) return fail("this", 2, m_bsErrorInfo);
    funcScope.reenter();
    if (decrypt(pubKeyInfo, bsData, pOut) != 0) return fail("this", 3, m_bsErrorInfo);
    funcScope.reenter();
    return 0;
}

// Returns 0 when the signature in bsCert verifies with the issuer's key. Issuer names, validity
// dates and extensions are not compared. bIssuerIsPubKeyInfo tells whether bsIssuer is a bare
// SubjectPublicKeyInfo or a certificate.
int PPublicKey::isIssuerCert(B514Q::ByteString& bsIssuer, B514Q::ByteString& bsCert, bool bIssuerIsPubKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "isIssuerCert", kLastEntered);
    // Read as a plain sequence so that the signed part can be taken as it was received. The
    // signature covers exactly those octets, and encoding a decoded certificate again could change
    // them.
    ASN1Sequence cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        return fail("cert", 1, cert.getErrorInfo());
    }
    // An X.509 certificate has three elements: signed part, signature algorithm and signature
    // value.
    if (cert.getComponentCount() != 3) return fail("cert", 2, kWrongCert);
    unsigned char* data = nullptr;
    int length = 0;
    B514Q::ByteString tbsCertificate;
    if (cert.getComponent(0, &data, &length) != 0) return fail("cert", 1, cert.getErrorInfo());
    // Must be stored before the next getComponent call, which reuses data and length.
    tbsCertificate.setBuffer(data, length);
    ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, tbsCertificate, "%s", kLogSigned);

    if (cert.getComponent(1, &data, &length) != 0) return fail("cert", 3, cert.getErrorInfo());
    RAlgorithmIdentifier signatureAlgorithm;
    if (signatureAlgorithm.fromASN1Object(data, length, false) != 0) return fail("cert", 4, kWrongCert);
    PAlgorithmUtil algUtil;
    int hashAlgorithm = 0;
    // The hash comes from the certificate's own signature algorithm and is passed to the
    // verification below.
    if (algUtil.getHashAlgFromSignAlg(&signatureAlgorithm, &hashAlgorithm) != 0) {
        return fail("algUtil", 5, algUtil.getErrorInfo());
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, kLogAlgorithm,
                static_cast<char*>(signatureAlgorithm.getAlgorithm()));

    if (cert.getComponent(2, &data, &length) != 0) return fail("cert", 6, cert.getErrorInfo());
    ASN1BitString signatureValue;
    if (signatureValue.fromASN1Object(data, length, false) != 0) return fail("cert", 7, kWrongCert);
    int unusedBits = 0;
    B514Q::ByteString signature = signatureValue.getBitString(&unusedBits);
    if (signatureValue.getErrorCode() != 0) return fail("cert", 8, kWrongCert);
    ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, signature, "%s", kLogSignature);

    // Both branches pass padding 0, so an RSA signature is checked by verifyDigestInfo and not as
    // PSS.
    if (bIssuerIsPubKeyInfo) {
        if (verifySignature(bsIssuer, tbsCertificate, signature, hashAlgorithm, 0) != 0) {
            return fail("this", 9, m_bsErrorInfo);
        }
        return 0;
    }
    if (verifySignatureWithCert(bsIssuer, tbsCertificate, signature, hashAlgorithm, 0) != 0) {
        return fail("this", 10, m_bsErrorInfo);
    }
    funcScope.reenter();
    return 0;
}

// Takes x from an encoded point by its first octet. 02 and 03 mark a compressed point, where x is
// all that follows: 33 octets give 32. 04 marks x followed by y of equal length: 65 octets give
// (65 - 1) / 2 = 32. An empty point counts as flag 0 and is refused with 1.
int PPublicKey::GetECCPubXCoordinate(B514Q::ByteString& bsPoint, B514Q::ByteString* pX) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GetECCPubXCoordinate", kLastEntered);
    const long length = bsPoint.getLength();
    const unsigned char flag = length > 0 ? bsPoint.getBuffer()[0] : 0;
    B514Q::ByteString x;
    if (flag == 0x02 || flag == 0x03) {
        x.setBuffer(bsPoint.getBuffer() + 1, length - 1);
    } else if (flag == 0x04) {
        x.setBuffer(bsPoint.getBuffer() + 1, (length - 1) / 2);
    } else {
        B514Q::ByteString msg;
        msg.format2K("ucFlag(%d) is unknwon ECPublicKeyType.", flag);
        return fail("bsPublicKeyAlgorithm", 1, msg);
    }
    // Reached only with a known flag, so a refused point leaves *pX unchanged.
    if (pX) pX->swap(x);
    return 0;
}

// Common exit of the overloads below. They open no name scope, so the name to record is passed in.
int PPublicKey::notSupported(const char* funcName, const char* label, int code, const char* message) {
    return failIn(funcName, label, code, message);
}

// This overload with six byte strings refuses all input, as do the other methods from here on; the
// code differs with the method, and output parameters are left untouched.
int PPublicKey::verifySignature(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&,
                                B514Q::ByteString&, B514Q::ByteString&) {
    return notSupported("verifySignature", "Algorithm", 18, kNoECDH);
}

int PPublicKey::encrypt(B514Q::ByteString&, B514Q::ByteString&, int, B514Q::ByteString*) {
    return notSupported("encrypt", "Algorithm", 19, kNoECDH);
}

int PPublicKey::encryptWithCert(B514Q::ByteString&, B514Q::ByteString&, int, B514Q::ByteString*) {
    return notSupported("encryptWithCert", "Algorithm", 4, kNoECDH);
}

// The wireless forms are refused here in the same way as getPublicKeyInfoFromCert refuses a
// certificate starting with 0x01.
int PPublicKey::verifyWTLSSignature(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&, int) {
    return notSupported("verifyWTLSSignature", "wirelss module", 13, kNoWireless);
}

int PPublicKey::verifyWTLSSignatureWithCert(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&, int) {
    return notSupported("verifyWTLSSignatureWithCert", "wirelss module", 4, kNoWireless);
}
