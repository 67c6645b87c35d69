/*
 * Signs, decrypts and runs the raw RSA operation with a key held as a DER PrivateKeyInfo, and
 * edits the random value R stored among that key's attributes. A key operation decodes the
 * structure with decodeKeyInfo, has engineKeyOf turn its parts into an algorithm code and an
 * engine key, and hands both to QXSign or QXEncrypt. The two random-number methods share
 * walkAttributes, which separates R from the attributes to be carried over. No key is held in the
 * object between calls; what remains is the error information and, for the make methods,
 * m_bsOutput.
 */
#include "PPrivateKey.h"

#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPublicKeyUtil.h"
#include "QXEncrypt.h"
#include "QXSign.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RCertificate.h"
#include "RDSAPrivateKey.h"
#include "RDSAPublicKey.h"
#include "RKCDSASignatureValue.h"
#include "RPKCS12Attributes.h"
#include "RPrivateKeyInfo.h"
#include "RRSAPrivateKey.h"
#include "RSubjectPublicKeyInfo.h"

namespace {

// These three codes are returned as they are, while the other checks use small step numbers that
// have a meaning only within one operation.
const int kPrivateKeyInfoError = 4108;
const int kDecryptError = 4107;
const int kNoRandomNumber = 4096;

// Passed for decryption and for the type 1 block operation alike, since both apply the private
// key; the choice of DecryptData or EncryptData tells them apart.
const int kRSAEncryptionMode = 1;  // the RSA private-key operation
const int kRSAImplicitRejectionMode = 17;  // v1.5 decryption, implicit rejection
const int kUnusedPadding = 2;      // not read by the RSA modes

const char kNoECDH[] = "The ECDH and DH algorithms are not supported.";

// Either identifier selects the same KCDSA path. Plain DSA is not matched here, so
// GetPrivateKeyAlgorithm turns a DSA key away with check 37.
bool isKCDSA(B514Q::ByteString& oid) { return oid == qx::oid::kKcdsa || oid == qx::oid::kKcdsa1; }

// The attribute list of a PrivateKeyInfo walked in order: every attribute
// other than R is appended raw to `kept`; the octets of the last R found go
// to pRandom (when given). 0 or the check number (2, 3, 4, 5, 6, 7) with
// `failed` naming the failing label and its chain in `inner`.
struct AttributeWalk {
    // Stays null until a step fails, so it may be read only after walkAttributes has returned a
    // nonzero code.
    const char* label = nullptr;
    B514Q::ByteString inner;
    bool foundRandom = false;
};

// The walk stops at the first failure and leaves in `kept` whatever was appended before it, so a
// caller must drop the list on a nonzero result. For the attributes A, R1, B, R2 it leaves A, B in
// `kept` and the octets of R2 in pRandom.
int walkAttributes(RPKCS12Attributes* attributes, RPKCS12Attributes& kept, B514Q::ByteString* pRandom,
                   AttributeWalk& walk) {
    const int n = attributes->count();
    for (int i = 0; i < n; ++i) {
        unsigned char* data = nullptr;
        int length = 0;
        if (attributes->get(i, &data, &length) != 0) {
            walk.label = "pAttributes";
            walk.inner = attributes->getErrorInfo();
            return 2;
        }
        RAttribute attribute;
        if (attribute.fromASN1Object(data, length, false) != 0) {
            walk.label = "attribute";
            walk.inner = attribute.getErrorInfo();
            return 3;
        }
        // The getter returns a string, not a status, so the error code has to be read before the
        // type is compared; otherwise an unreadable type would pass for an attribute other than R.
        B514Q::ByteString type = attribute.getAttrType();
        if (attribute.getErrorCode() != 0) {
            walk.label = "attribute";
            walk.inner = attribute.getErrorInfo();
            return 4;
        }
        if (type != qx::oid::kRandomNum) {
            // The original encoding is appended instead of a re-encoded RAttribute, so attributes
            // this code knows nothing about are carried over octet for octet and in their order.
            B514Q::ByteString raw(data, length);
            if (kept.add(raw) != 0) {
                walk.label = "newAttributes";
                walk.inner = kept.getErrorInfo();
                return 7;
            }
            continue;
        }
        // Without pRandom the R attribute is dropped undecoded, so setRandomNumber can replace an
        // old R whose value would not parse. In that case checks 5 and 6 cannot occur and
        // foundRandom stays false.
        if (!pRandom) continue;
        // Only the first value of the attribute is read; further values in its set are ignored.
        B514Q::ByteString value = attribute.getAttrValue(0);
        ASN1BitString bits;
        if (attribute.getErrorCode() != 0 || bits.fromASN1Object(value) != 0) {
            walk.label = "asnBitString";
            // Two objects can have failed under one label. The attribute is asked first, because
            // without its value the bit string had nothing valid to decode.
            walk.inner = attribute.getErrorCode() != 0 ? attribute.getErrorInfo() : bits.getErrorInfo();
            return 5;
        }
        int unused = 0;
        B514Q::ByteString& octets = bits.getBitString(&unused);
        if (bits.getErrorCode() != 0) {
            walk.label = "asnBitString";
            walk.inner = bits.getErrorInfo();
            return 6;
        }
        *pRandom = octets;
        // Set on every R found while pRandom is overwritten each time, which is what makes the
        // last R win.
        walk.foundRandom = true;
    }
    return 0;
}

}  // namespace

PPrivateKey::PPrivateKey() { m_pszClassName = "PPrivateKey"; }

PPrivateKey::~PPrivateKey() {}

// RSA is settled completely in the first branch and returns there, so nHashAlg, bsParameters and
// pPubKey matter to KCDSA keys only. pAlgorithm and pEngineKey may each be null when the caller
// does not need that result.
int PPrivateKey::GetPrivateKeyAlgorithm(int* pAlgorithm, B514Q::ByteString& bsKeyOid, B514Q::ByteString& bsKey,
                                        B514Q::ByteString& bsParameters, B514Q::ByteString* pEngineKey,
                                        int nHashAlg, B514Q::ByteString* pPubKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GetPrivateKeyAlgorithm", kLastEntered);
    B514Q::ByteString msg;
    if (bsKeyOid == qx::oid::kRsaEncryption) {
        RRSAPrivateKey rsaPrivateKey;
        if (rsaPrivateKey.fromASN1Object(bsKey.getBuffer(), static_cast<int>(bsKey.getLength()), false) != 0) {
            return fail("rsaPrivateKey", 1, rsaPrivateKey.getErrorInfo());
        }
        const long modulusLen = rsaPrivateKey.getModulus().getLength();
        // The length is in octets: 128 is a 1024-bit modulus and gives 4001, 256 is a 2048-bit one
        // and gives 4002. A 384-octet modulus is refused with the text "The RSA 3072 bit is not
        // supported."
        if (rsaPrivateKey.getErrorCode() != 0 || (modulusLen != 128 && modulusLen != 256)) {
            msg.format2K("The RSA %ld bit is not supported.", modulusLen * 8);
            return fail("nPrivateKey", 2, msg);
        }
        // The engine receives the key encoded again from its decoded form, not the caller's
        // octets.
        B514Q::ByteString& der = rsaPrivateKey.toASN1Object();
        if (rsaPrivateKey.getErrorCode() != 0) return fail("rsaPrivateKey", 3, rsaPrivateKey.getErrorInfo());
        if (pAlgorithm) *pAlgorithm = modulusLen == 128 ? 4001 : 4002;
        if (pEngineKey) *pEngineKey = der;
        return 0;
    }
    if (!isKCDSA(bsKeyOid)) {
        msg.format2K("bsPrivateKeyAlgorithm(%s) is unknwon algorithm.", static_cast<char*>(bsKeyOid));
        return fail("bsPrivateKeyAlgorithm", 37, msg);
    }
    // p, q and g alone: the engine reads no further component.
    PPublicKeyUtil keyUtil;
    B514Q::ByteString p, q, g;
    if (keyUtil.parseKCDSAParam(bsParameters, &p, &q, &g) != 0) return fail("kcdsaParams", 4, keyUtil.getErrorInfo());
    // The size of p and the hash together choose the code, so a KCDSA algorithm already includes
    // its hash, unlike 4001 and 4002, which state only the RSA key size.
    const int algorithm = PAlgorithmUtil::makeKCDSASignAlg(p.getLength(), nHashAlg, &msg);
    if (algorithm <= 0) {
        // Zero and negative results are both failures. A result of -3 is reported as check 8
        // against nHashAlg, while another such as -1 becomes check 5 against nPrivateKey.
        const int check = algorithm == -3 ? 8 : 5;
        return fail(algorithm == -3 ? "nHashAlg" : "nPrivateKey", check, msg);
    }
    if (pAlgorithm) *pAlgorithm = algorithm;
    RDSAPrivateKey dsaPrivateKey;
    // Tested only here because an RSA caller passes null by design; the KCDSA engine key cannot be
    // built without y.
    if (!pPubKey) return fail("dsaPrivateKey", 9, "The pPubKey data is NULL.");
    // The private value comes from the PrivateKeyInfo but y comes from outside it, and nothing at
    // this point proves that they belong together. genSignature finds that out afterwards through
    // checkKCDSASignature.
    if (dsaPrivateKey.setKey(bsKey, *pPubKey) != 0) return fail("dsaPrivateKey", 10, dsaPrivateKey.getErrorInfo());
    if (dsaPrivateKey.setParam_p(p) != 0 || dsaPrivateKey.setParam_q(q) != 0 || dsaPrivateKey.setParam_g(g) != 0) {
        return fail("dsaPrivateKey", 11, dsaPrivateKey.getErrorInfo());
    }
    B514Q::ByteString& der = dsaPrivateKey.toASN1Object();
    if (dsaPrivateKey.getErrorCode() != 0) return fail("dsaPrivateKey", 12, dsaPrivateKey.getErrorInfo());
    if (pEngineKey) *pEngineKey = der;
    return 0;
}

// The check numbers tell the source apart: 4 and 5 for a certificate, 6 and 7 for a bare
// SubjectPublicKeyInfo. In both cases the first number means that it does not decode and the
// second that the key field cannot be read.
int PPrivateKey::signerPublicValue(B514Q::ByteString& bsCertOrPubKeyInfo, bool bCert, B514Q::ByteString* pY) {
    if (bCert) {
        RCertificate cert;
        if (cert.fromASN1Object(bsCertOrPubKeyInfo.getBuffer(), static_cast<int>(bsCertOrPubKeyInfo.getLength()),
                                false) != 0) {
            return fail("cert", 4, cert.getErrorInfo());
        }
        RSubjectPublicKeyInfo* pPubKeyInfo = cert.getTBSCertificate()->getSubjectPublicKeyInfo();
        // The reference is obtained through `cert`, which lives only in this block, so the value
        // is assigned to *pY before returning.
        B514Q::ByteString& y = pPubKeyInfo->getSubjectPublicKey();
        if (pPubKeyInfo->getErrorCode() != 0) return fail("pPubKeyInfo", 5, pPubKeyInfo->getErrorInfo());
        *pY = y;
        return 0;
    }
    RSubjectPublicKeyInfo pubKeyInfo;
    if (pubKeyInfo.fromASN1Object(bsCertOrPubKeyInfo.getBuffer(), static_cast<int>(bsCertOrPubKeyInfo.getLength()),
                                  false) != 0) {
        return fail("pubKeyInfo", 6, pubKeyInfo.getErrorInfo());
    }
    B514Q::ByteString& y = pubKeyInfo.getSubjectPublicKey();
    if (pubKeyInfo.getErrorCode() != 0) return fail("pubKeyInfo", 7, pubKeyInfo.getErrorInfo());
    *pY = y;
    return 0;
}

// Every failure here is check 12, whether the engine key cannot be taken apart or the signature
// does not verify. The public key is built from the same engine key that signed, so a y from
// another key pair shows up as a failed verification.
int PPrivateKey::checkKCDSASignature(int nSignAlg, B514Q::ByteString& bsEngineKey, B514Q::ByteString& bsData,
                                     B514Q::ByteString& bsSignature) {
    RDSAPrivateKey dsaPrivateKey;
    RDSAPublicKey dsaPublicKey;
    // The getters of dsaPrivateKey report errors only through its error code, so that code is
    // tested last, after all four components have been fetched.
    if (dsaPrivateKey.fromASN1Object(bsEngineKey.getBuffer(), static_cast<int>(bsEngineKey.getLength()), false) !=
            0 ||
        dsaPublicKey.setParam_p(dsaPrivateKey.getParam_p()) != 0 ||
        dsaPublicKey.setParam_q(dsaPrivateKey.getParam_q()) != 0 ||
        dsaPublicKey.setParam_g(dsaPrivateKey.getParam_g()) != 0 ||
        dsaPublicKey.setKey_y(dsaPrivateKey.getKey_y()) != 0 || dsaPrivateKey.getErrorCode() != 0) {
        return fail("dsaPublicKey", 12, dsaPrivateKey.getErrorInfo());
    }
    B514Q::ByteString publicKey = dsaPublicKey.toASN1Object();
    QXSign sign;
    if (dsaPublicKey.getErrorCode() != 0 || sign.VerifyData(nSignAlg, publicKey, bsData, bsSignature) != 0) {
        return fail("sign.VerifyData()", 12,
                    "The signature does not verify with the public key: the certificate or PublicKeyInfo does not "
                    "belong to the private key.");
    }
    return 0;
}

// Callers pass their own oidCheck so that an unreadable algorithm gets a number that fits their
// sequence: 2 in genSignature, 3 in decryptMode and 1 in encrypt. The decoded object refers to the
// octets of bsPrivateKeyInfo, which must therefore stay alive and unchanged while it is in use.
int PPrivateKey::decodeKeyInfo(RPrivateKeyInfo& privateKeyInfo, B514Q::ByteString& bsPrivateKeyInfo, int oidCheck,
                               B514Q::ByteString* pOid) {
    if (privateKeyInfo.fromASN1Object(bsPrivateKeyInfo.getBuffer(), static_cast<int>(bsPrivateKeyInfo.getLength()),
                                      false) != 0) {
        return fail("privateKeyInfo", kPrivateKeyInfoError, privateKeyInfo.getErrorInfo());
    }
    RAlgorithmIdentifier* pAlgorithmId = privateKeyInfo.getPrivateKeyAlgorithm();
    B514Q::ByteString& oid = pAlgorithmId->getAlgorithm();
    if (pAlgorithmId->getErrorCode() != 0) return fail("pAlgorithmId", oidCheck, pAlgorithmId->getErrorInfo());
    *pOid = oid;
    // Called only for its error code, with the result ignored. Once this has passed, engineKeyOf
    // can use getPrivateKey() without a check of its own.
    privateKeyInfo.getPrivateKey();
    if (privateKeyInfo.getErrorCode() != 0) {
        return fail("privateKeyInfo", kPrivateKeyInfoError, privateKeyInfo.getErrorInfo());
    }
    return 0;
}

int PPrivateKey::engineKeyOf(RPrivateKeyInfo& privateKeyInfo, B514Q::ByteString& bsKeyOid, int check, int nHashAlg,
                             B514Q::ByteString* pPubKey, int* pAlgorithm, B514Q::ByteString* pEngineKey) {
    // Records its entries under the calling operation's name.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    if (GetPrivateKeyAlgorithm(pAlgorithm, bsKeyOid, privateKeyInfo.getPrivateKey(),
                               privateKeyInfo.getPrivateKeyAlgorithm()->getParameters(), pEngineKey, nHashAlg,
                               pPubKey) != 0) {
        // The entry GetPrivateKeyAlgorithm has just left in m_bsErrorInfo becomes the inner chain,
        // and its number is replaced by the caller's. An unknown key algorithm, 37 inside, thus
        // leaves genSignature as 9.
        return fail("this", check, m_bsErrorInfo);
    }
    funcScope.reenter();
    return 0;
}

int PPrivateKey::genSignature(B514Q::ByteString& bsPrivateKeyInfo, int nHashAlg, B514Q::ByteString& bsData,
                              B514Q::ByteString* pSignature, B514Q::ByteString* pCertOrPubKeyInfo, bool bCert,
                              int nPadding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "genSignature", kLastEntered);
    RPrivateKeyInfo privateKeyInfo;
    B514Q::ByteString keyOid;
    int rc = decodeKeyInfo(privateKeyInfo, bsPrivateKeyInfo, 2, &keyOid);
    if (rc != 0) return rc;
    const bool kcdsa = isKCDSA(keyOid);
    B514Q::ByteString y;
    // A DSA key is also asked for a certificate and has it read, but then fails with check 9,
    // because GetPrivateKeyAlgorithm accepts only RSA and KCDSA.
    if (kcdsa || keyOid == qx::oid::kDsa) {
        if (!pCertOrPubKeyInfo) return fail("bsPrivateKeyAlgorithm", 3, "You must set certificate or PublicKeyInfo.");
        rc = signerPublicValue(*pCertOrPubKeyInfo, bCert, &y);
        if (rc != 0) return rc;
    }

    int algorithm = 0;
    B514Q::ByteString engineKey;
    rc = engineKeyOf(privateKeyInfo, keyOid, 9, nHashAlg, kcdsa ? &y : nullptr, &algorithm, &engineKey);
    if (rc != 0) return rc;
    int signAlgorithm = algorithm;
    // The RSA code still lacks hash and padding, so 4001 or 4002 is combined with them here. For
    // KCDSA the code from engineKeyOf is already the signature algorithm.
    if (!kcdsa) {
        PAlgorithmUtil algUtil;
        if (algUtil.makeRSASignAlg(algorithm, nHashAlg, nPadding == 1, &signAlgorithm) != 0) {
            return fail("algUtil", 10, algUtil.getErrorInfo());
        }
    }
    QXSign sign;
    // Held in a local until the KCDSA check has passed, so a signature that does not verify never
    // reaches pSignature.
    B514Q::ByteString signature;
    if (sign.SignData(signAlgorithm, engineKey, bsData, &signature) != 0) {
        return fail("sign.SignData()", 11, sign.getErrorInfo());
    }
    if (kcdsa) {
        rc = checkKCDSASignature(signAlgorithm, engineKey, bsData, signature);
        if (rc != 0) return rc;
    }
    if (pSignature) *pSignature = signature;
    return 0;
}

int PPrivateKey::decrypt(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut,
                         int nOAEP, int nOAEPHash) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decrypt", kLastEntered);
    return decryptMode(bsPrivateKeyInfo, bsData, pOut, nOAEP, nOAEPHash, kRSAEncryptionMode);
}

int PPrivateKey::decryptImplicitRejection(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsData,
                                          B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decryptImplicitRejection", kLastEntered);
    return decryptMode(bsPrivateKeyInfo, bsData, pOut, 0, 0, kRSAImplicitRejectionMode);
}

// Common body of both decryption methods, which differ only in nMode and in whether OAEP can be
// chosen. It opens no name scope of its own, so its entries appear under the name set by the
// calling method.
int PPrivateKey::decryptMode(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut,
                             int nOAEP, int nOAEPHash, int nMode) {
    if (bsData.getLength() <= 0) return fail("bsData", 1, "Data length error");
    RPrivateKeyInfo privateKeyInfo;
    B514Q::ByteString keyOid;
    int algorithm = 0;
    B514Q::ByteString engineKey;
    int rc = decodeKeyInfo(privateKeyInfo, bsPrivateKeyInfo, 3, &keyOid);
    // Hash 0 and a null public value are enough for RSA. A KCDSA key cannot get through, since the
    // missing y stops it at check 9 at the latest, which is reported here as 4.
    if (rc == 0) rc = engineKeyOf(privateKeyInfo, keyOid, 4, 0, nullptr, &algorithm, &engineKey);
    if (rc != 0) return rc;
    if (nOAEP == 1) {
        B514Q::ByteString msg;
        algorithm = PAlgorithmUtil::makeRSAOAEPAlg(algorithm, nOAEPHash, &msg);
        // The negative result is folded into the numbers after 4: -1 gives check 5 and -3 gives
        // check 7.
        if (algorithm < 0) return fail("this", 4 - algorithm, msg);
    }
    // Every fault in the ciphertext ends in the same code and chain: the
    // engine decodes the padding without branching on its content.
    QXEncrypt encrypt;
    // RSA uses no initialisation vector; the empty iv only fills the parameter.
    B514Q::ByteString iv, plain;
    if (encrypt.DecryptData(algorithm, nMode, engineKey, iv, bsData, &plain, kUnusedPadding) != 0) {
        return fail("encrypt", kDecryptError, encrypt.getErrorInfo());
    }
    if (pOut) pOut->swap(plain);
    return 0;
}

int PPrivateKey::encrypt(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsBlock, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "encrypt", kLastEntered);
    RPrivateKeyInfo privateKeyInfo;
    B514Q::ByteString keyOid;
    int rc = decodeKeyInfo(privateKeyInfo, bsPrivateKeyInfo, 1, &keyOid);
    if (rc != 0) return rc;
    // Tested before the engine key is built, so another key type gets its own message under check
    // 2 instead of the general check 3 from engineKeyOf.
    if (keyOid != qx::oid::kRsaEncryption) {
        return fail("pAlgorithmId", 2, "The privateKey encryption only supported for RSA key.");
    }
    int algorithm = 0;
    B514Q::ByteString engineKey;
    rc = engineKeyOf(privateKeyInfo, keyOid, 3, 0, nullptr, &algorithm, &engineKey);
    if (rc != 0) return rc;
    QXEncrypt encrypt;
    B514Q::ByteString iv, out;
    if (encrypt.EncryptData(algorithm, kRSAEncryptionMode, engineKey, iv, bsBlock, &out, kUnusedPadding) != 0) {
        return fail("encrypt.EncryptData", 4, "Data encryption is failed.");
    }
    if (pOut) pOut->swap(out);
    return 0;
}

// Rebuilds the attribute list as the old attributes without R followed by the new R, then encodes
// the whole structure again. The caller's PrivateKeyInfo changes only in the final swap, so a
// failure at any step leaves it as it was.
int PPrivateKey::setRandomNumber(B514Q::ByteString* pPrivateKeyInfo, B514Q::ByteString& bsRandom) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRandomNumber", kLastEntered);
    if (!pPrivateKeyInfo) return fail("priKeyInfo", 1, "The argument is NULL pointer.");
    // Declared outside the block so that the new encoding outlives the decoder. priKeyInfo refers
    // to the octets of *pPrivateKeyInfo, which may be replaced only after it has been destroyed.
    B514Q::ByteString rewritten;
    {
        RPrivateKeyInfo priKeyInfo;
        if (priKeyInfo.fromASN1Object(pPrivateKeyInfo->getBuffer(), static_cast<int>(pPrivateKeyInfo->getLength()),
                                      false) != 0) {
            return fail("priKeyInfo", 1, priKeyInfo.getErrorInfo());
        }
        RPKCS12Attributes newAttributes;
        AttributeWalk walk;
        int rc = walkAttributes(priKeyInfo.getAttributes(), newAttributes, nullptr, walk);
        if (rc != 0) {
            // A carried-over attribute that cannot be appended counts as the
            // failure to append the new one.
            if (rc == 7) rc = 8;
            return fail(walk.label, rc, walk.inner);
        }
        RAttribute randomNumAttr;
        if (randomNumAttr.setAttrType(qx::oid::kRandomNum) != 0) {
            return fail("randomNumAttr", 5, randomNumAttr.getErrorInfo());
        }
        // An empty R would read back as no R at all: refused, never stored.
        ASN1BitString randomNum;
        if (bsRandom.getLength() <= 0) return fail("randomNum", 6, "The randomNumber is empty.");
        if (randomNum.setBitString(bsRandom, false) != 0) return fail("randomNum", 6, randomNum.getErrorInfo());
        B514Q::ByteString value = randomNum.toASN1Object();
        if (randomNum.getErrorCode() != 0) return fail("randomNum", 7, randomNum.getErrorInfo());
        randomNumAttr.addAttrValue(value);
        // Appended after the carried-over attributes, which is what puts R last.
        if (newAttributes.add(&randomNumAttr) != 0) return fail("newAttributes", 8, newAttributes.getErrorInfo());
        if (priKeyInfo.setAttributes(&newAttributes) != 0) return fail("priKeyInfo", 9, priKeyInfo.getErrorInfo());
        B514Q::ByteString& der = priKeyInfo.toASN1Object();
        if (priKeyInfo.getErrorCode() != 0) return fail("priKeyInfo", 10, priKeyInfo.getErrorInfo());
        rewritten = der;
    }
    pPrivateKeyInfo->swap(rewritten);
    return 0;
}

// The attributes are walked in full even with bKeep true, so a broken attribute other than R also
// makes a plain read fail. R and the reduced PrivateKeyInfo are both held in locals until nothing
// more can fail.
int PPrivateKey::getRandomNumber(B514Q::ByteString* pPrivateKeyInfo, B514Q::ByteString* pRandom, bool bKeep) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRandomNumber", kLastEntered);
    if (pRandom) pRandom->empty();
    if (!pPrivateKeyInfo) return fail("priKeyInfo", kPrivateKeyInfoError, "The argument is NULL pointer.");
    B514Q::ByteString random, rewritten;
    {
        RPrivateKeyInfo priKeyInfo;
        if (priKeyInfo.fromASN1Object(pPrivateKeyInfo->getBuffer(), static_cast<int>(pPrivateKeyInfo->getLength()),
                                      false) != 0) {
            return fail("priKeyInfo", kPrivateKeyInfoError, priKeyInfo.getErrorInfo());
        }
        RPKCS12Attributes newAttributes;
        AttributeWalk walk;
        const int rc = walkAttributes(priKeyInfo.getAttributes(), newAttributes, &random, walk);
        if (rc != 0) return fail(walk.label, rc, walk.inner);
        // An R of zero length counts as absent. As the last one wins, an empty R after a filled
        // one also ends in 4096.
        if (!walk.foundRandom || random.getLength() == 0) {
            return fail("randomNumber", kNoRandomNumber, "PrivateKeyInfo does not have randomNumber Attrs.");
        }
        // R was the only attribute, so the structure is rebuilt from version, algorithm and key
        // without setting an attribute list, instead of being given an empty one.
        if (!bKeep && newAttributes.count() == 0) {
            RPrivateKeyInfo removedPriKeyInfo;
            const long version = priKeyInfo.getVersion();
            if (removedPriKeyInfo.setVersion(version) != 0 ||
                removedPriKeyInfo.setPrivateKeyAlgorithm(priKeyInfo.getPrivateKeyAlgorithm()) != 0) {
                return fail("removedPriKeyInfo", 9, removedPriKeyInfo.getErrorInfo());
            }
            if (removedPriKeyInfo.setPrivateKey(priKeyInfo.getPrivateKey()) != 0) {
                return fail("removedPriKeyInfo", 10, removedPriKeyInfo.getErrorInfo());
            }
            B514Q::ByteString& der = removedPriKeyInfo.toASN1Object();
            if (removedPriKeyInfo.getErrorCode() != 0) {
                return fail("removedPriKeyInfo", 11, removedPriKeyInfo.getErrorInfo());
            }
            rewritten = der;
        } else if (!bKeep) {
            if (priKeyInfo.setAttributes(&newAttributes) != 0) return fail("priKeyInfo", 8, priKeyInfo.getErrorInfo());
            B514Q::ByteString& der = priKeyInfo.toASN1Object();
            if (priKeyInfo.getErrorCode() != 0) return fail("priKeyInfo", 9, priKeyInfo.getErrorInfo());
            rewritten = der;
        }
    }
    // Done after the block for the same reason as in setRandomNumber: the decoder still refers to
    // the old octets inside it. With bKeep true `rewritten` is empty and must not be swapped in.
    if (!bKeep) pPrivateKeyInfo->swap(rewritten);
    if (pRandom) pRandom->swap(random);
    return 0;
}

int PPrivateKey::parseKCDSASignValue(B514Q::ByteString& bsSignValue, B514Q::ByteString* pR, B514Q::ByteString* pS) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKCDSASignValue", kLastEntered);
    RKCDSASignatureValue kcdsaSign;
    if (kcdsaSign.fromASN1Object(bsSignValue.getBuffer(), static_cast<int>(bsSignValue.getLength()), false) != 0) {
        return fail("kcdsaSign", 1, kcdsaSign.getErrorInfo());
    }
    // Both values are fetched before the single error check, and neither output is touched until
    // it has passed. Either pointer may be null if that half is not wanted.
    B514Q::ByteString r = kcdsaSign.getR();
    B514Q::ByteString s = kcdsaSign.getS();
    if (kcdsaSign.getErrorCode() != 0) return fail("kcdsaSign", 1, kcdsaSign.getErrorInfo());
    if (pR) pR->swap(r);
    if (pS) pS->swap(s);
    return 0;
}

// The returned reference is to m_bsOutput, which is emptied at the start of the next call, so the
// result must be copied if it is to last. For the same reason neither argument may be an earlier
// result still held by reference. After a failure the string is empty and the error code is 1.
B514Q::ByteString& PPrivateKey::makeKCDSASignValue(B514Q::ByteString& bsR, B514Q::ByteString& bsS) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKCDSASignValue", kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
    RKCDSASignatureValue kcdsaSign;
    if (kcdsaSign.setR(bsR) != 0 || kcdsaSign.setS(bsS) != 0) {
        m_nErrorCode = 1;
        fail("kcdsaSign", 1, kcdsaSign.getErrorInfo());
        return m_bsOutput;
    }
    B514Q::ByteString& der = kcdsaSign.toASN1Object();
    if (kcdsaSign.getErrorCode() != 0) {
        m_nErrorCode = 1;
        fail("kcdsaSign", 1, kcdsaSign.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = der;
    return m_bsOutput;
}

// The function name is passed explicitly because the methods that use this helper open no name
// scope.
int PPrivateKey::notSupported(const char* funcName, const char* label, int code, const char* message) {
    return failIn(funcName, label, code, message);
}

int PPrivateKey::parseECDSASignValue(B514Q::ByteString&, B514Q::ByteString*, B514Q::ByteString*) {
    return notSupported("parseECDSASignValue", "ecdsaSign", 2, "The ECDSA is not supported.");
}

B514Q::ByteString& PPrivateKey::makeECDSASignValue(B514Q::ByteString&, B514Q::ByteString&) {
    // This method returns a string, so the check number has to go into the error code; the output
    // is emptied so that no earlier result is taken for a signature.
    m_nErrorCode = notSupported("makeECDSASignValue", "ecdsaSign", 4, "The ECDSA is not supported.");
    m_bsOutput.empty();
    return m_bsOutput;
}

int PPrivateKey::genWTLSSignature(B514Q::ByteString&, int, B514Q::ByteString&, B514Q::ByteString*) {
    return notSupported("genWTLSSignature", "wirelss module", 12, "Wireless module is not supported.");
}

int PPrivateKey::sharedKeyWithCert(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString*) {
    return notSupported("sharedKeyWithCert", "Algorithm", 5, kNoECDH);
}

int PPrivateKey::sharedKeyWithInfo(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString*) {
    return notSupported("sharedKeyWithInfo", "Algorithm", 10, kNoECDH);
}

int PPrivateKey::genSignature(B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&, B514Q::ByteString&,
                              B514Q::ByteString*) {
    // The entry carries the same name as the working genSignature, but that overload returns no
    // 17, so the number identifies this one.
    return notSupported("genSignature", "Algorithm", 17, kNoECDH);
}

int PPrivateKey::decrypt(B514Q::ByteString&, int, B514Q::ByteString&, B514Q::ByteString*) {
    return notSupported("decrypt", "Algorithm", 19, kNoECDH);
}
