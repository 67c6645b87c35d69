#include "PAlgorithmUtil.h"

#include <cstring>

#include "ASN1Null.h"
#include "ASN1OctetString.h"
#include "ObjectIdentifiers.h"
#include "RAlgorithmIdentifier.h"
#include "RRC2_CBC_Parameter.h"
#include "RRSASSA_PSS_params.h"

namespace {

const char kNullArgument[] = "The argument is NULL pointer.";
const char kModeNull[] = "pMode is NULL.";

const int kModeECB = 3;
const int kModeCBC = 4;
const int kModeOFB = 6;
// RC2-CBC-Parameter version of a 40-bit effective key.
const int kRC2Version40 = 160;

// oid2code: the first row whose OID matches decides. mode 0 marks a digest
// or MAC (no mode written); check is the number of a null mode pointer.
struct OidRow {
    const char* oid;
    int code;
    int mode;
    int check;
};

const OidRow kOidRows[] = {
    {qx::oid::kSha1, 1011, 0, 0},
    {qx::oid::kSha256, 1012, 0, 0},
    {qx::oid::kSha512, 1014, 0, 0},
    {qx::oid::kMd5, 1002, 0, 0},
    {qx::oid::kHas160, 1020, 0, 0},
    {qx::oid::kHmacSha1Ipsec, 5030, 0, 0},
    {qx::oid::kHmacSha256, 5040, 0, 0},
    {qx::oid::kDesMac, 5010, 0, 0},
    {qx::oid::kDesEcb, 3000, kModeECB, 1},
    {qx::oid::kDesCbc, 3000, kModeCBC, 2},
    {qx::oid::kSeedEcb, 3020, kModeECB, 3},
    {qx::oid::kSeedCbc, 3020, kModeCBC, 4},
    {qx::oid::kRc2Cbc, 3050, kModeCBC, 5},
    {qx::oid::kDesEde3Cbc, 3011, kModeCBC, 7},
    // the OFB identifiers that code2oid and makeSymmetricAlgID write
    {qx::oid::kDesOfb, 3000, kModeOFB, 8},
    {qx::oid::kSeedOfb, 3020, kModeOFB, 9},
    {qx::oid::kAria128Cbc, 3091, kModeCBC, 10},
    {qx::oid::kAria128CbcStd, 3091, kModeCBC, 10},
    {qx::oid::kAria128CbcAlt, 3091, kModeCBC, 10},
    {qx::oid::kAria192Cbc, 3092, kModeCBC, 11},
    {qx::oid::kAria256Cbc, 3093, kModeCBC, 12},
    {qx::oid::kAes128Cbc, 3110, kModeCBC, 13},
    {qx::oid::kAes192Cbc, 3121, kModeCBC, 14},
    {qx::oid::kAes256Cbc, 3122, kModeCBC, 15},
};

// The digests: code, OID, and whether the identifier carries NULL parameters.
struct DigestRow {
    int code;
    const char* oid;
    bool nullParameters;
    int recordCheck;  // makeDigestAlgID (code) when the record refuses it
};

const DigestRow kDigestRows[] = {
    {1011, qx::oid::kSha1, false, 1}, {1012, qx::oid::kSha256, false, 6}, {1014, qx::oid::kSha512, false, 8},
    {1002, qx::oid::kMd5, true, 5},   {1020, qx::oid::kHas160, false, 2},
};

const DigestRow* digestByCode(int code) {
    for (const DigestRow& r : kDigestRows)
        if (r.code == code) return &r;
    return nullptr;
}

const DigestRow* digestByOid(const char* oid) {
    for (const DigestRow& r : kDigestRows)
        if (std::strcmp(r.oid, oid) == 0) return &r;
    return nullptr;
}

// Ciphers whose OID depends on the mode (0: the mode is refused).
struct CipherRow {
    int code;
    const char* ecb;
    const char* cbc;
    const char* ofb;
    int code2oidCheck;    // code2oid, mode refused
    int makeCheck;        // makeSymmetricAlgID, mode refused
    const char* makeMessage;
};

const char kModeNotSupported[] = "The nMode(%d) is not supported.";
const char kModeDoesNotSupported[] = "The nMode(%d) does not supported.";

const CipherRow kCipherRows[] = {
    {3000, qx::oid::kDesEcb, qx::oid::kDesCbc, qx::oid::kDesOfb, 1, 1, kModeNotSupported},
    {3020, qx::oid::kSeedEcb, qx::oid::kSeedCbc, qx::oid::kSeedOfb, 2, 2, kModeNotSupported},
    {3011, qx::oid::kDesEde3Cbc, qx::oid::kDesEde3Cbc, qx::oid::kDesEde3Cbc, 0, 0, nullptr},
    {3090, nullptr, qx::oid::kAria128Cbc, nullptr, 5, 6, kModeDoesNotSupported},
    {3091, nullptr, qx::oid::kAria128Cbc, nullptr, 5, 6, kModeDoesNotSupported},
    {3092, nullptr, qx::oid::kAria192Cbc, nullptr, 5, 6, kModeDoesNotSupported},
    {3093, nullptr, qx::oid::kAria256Cbc, nullptr, 5, 6, kModeDoesNotSupported},
    {3110, nullptr, qx::oid::kAes128Cbc, nullptr, 6, 7, kModeDoesNotSupported},
    {3121, nullptr, qx::oid::kAes192Cbc, nullptr, 6, 7, kModeDoesNotSupported},
    {3122, nullptr, qx::oid::kAes256Cbc, nullptr, 6, 7, kModeDoesNotSupported},
};

const CipherRow* cipherByCode(int code) {
    for (const CipherRow& r : kCipherRows)
        if (r.code == code) return &r;
    return nullptr;
}

// The OID of a cipher in a mode; 3011 has one OID for every mode.
const char* cipherOid(const CipherRow& r, int mode) {
    if (r.code == 3011) return r.cbc;
    switch (mode) {
        case kModeECB:
            return r.ecb;
        case kModeCBC:
            return r.cbc;
        case kModeOFB:
            return r.ofb;
        default:
            return nullptr;
    }
}

// getHashAlgFromSignAlg, tested in this order.
struct SignHashRow {
    const char* oid;
    int hash;
};

const SignHashRow kSignHashRows[] = {
    {qx::oid::kSha1WithRsa, 1011},      {qx::oid::kEcdsaWithSha1, 1011},    {qx::oid::kKcdsaWithSha1, 1011},
    {qx::oid::kKcdsa1WithSha1, 1011},   {qx::oid::kDsaWithSha1, 1011},      {qx::oid::kMd5WithRsa, 1002},
    {qx::oid::kKcdsaWithHas160, 1020},  {qx::oid::kKcdsa1WithHas160, 1020}, {qx::oid::kEcdsaWithHas160, 1020},
    {qx::oid::kHas160WithRsa, 1020},    {qx::oid::kSha256WithRsa, 1012},    {qx::oid::kEcdsaWithSha256, 1012},
    {qx::oid::kKcdsa1WithSha256, 1012}, {qx::oid::kSha512WithRsa, 1014},
};

// Signature OIDs by key algorithm and hash.
struct SignOidRow {
    const char* keyOid;
    int hash;
    const char* signOid;
};

const SignOidRow kSignOidRows[] = {
    {qx::oid::kRsaEncryption, 1002, qx::oid::kMd5WithRsa},    {qx::oid::kRsaEncryption, 1011, qx::oid::kSha1WithRsa},
    {qx::oid::kRsaEncryption, 1012, qx::oid::kSha256WithRsa}, {qx::oid::kRsaEncryption, 1014, qx::oid::kSha512WithRsa},
    {qx::oid::kRsaEncryption, 1020, qx::oid::kHas160WithRsa}, {qx::oid::kKcdsa, 1011, qx::oid::kKcdsaWithSha1},
    {qx::oid::kKcdsa, 1020, qx::oid::kKcdsaWithHas160},       {qx::oid::kKcdsa1, 1012, qx::oid::kKcdsa1WithSha256},
    {qx::oid::kKcdsa1, 1020, qx::oid::kKcdsa1WithHas160},     {qx::oid::kKcdsa1, 1011, qx::oid::kKcdsa1WithSha1},
};

const char* signOidOf(const char* keyOid, int hash) {
    for (const SignOidRow& r : kSignOidRows)
        if (r.hash == hash && std::strcmp(r.keyOid, keyOid) == 0) return r.signOid;
    return nullptr;
}

// makeRSASignAlg: signature codes by key code and hash; 0 is refused.
struct RSASignRow {
    int key;
    int hash;
    int sign;
    int pss;
};

const RSASignRow kRSASignRows[] = {
    {4001, 1002, 7001, 0}, {4001, 1011, 7011, 7060}, {4001, 1012, 7070, 7062},
    {4002, 1002, 7002, 0}, {4002, 1011, 7012, 7061}, {4002, 1012, 7071, 7063}, {4002, 1014, 7078, 0},
};

}  // namespace

PAlgorithmUtil::PAlgorithmUtil() { m_pszClassName = "PAlgorithmUtil"; }

PAlgorithmUtil::~PAlgorithmUtil() {}

int PAlgorithmUtil::oid2code(const char* bsAlgOid, int* pCode, int* pMode, int nParamVer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "oid2code");
    const char* oid = bsAlgOid ? bsAlgOid : "";
    for (const OidRow& r : kOidRows) {
        if (std::strcmp(r.oid, oid) != 0) continue;
        if (r.mode != 0) {
            if (!pMode) return fail("bsAlgOid", r.check, kModeNull);
            if (r.code == 3050 && nParamVer != kRC2Version40) {
                B514Q::ByteString msg;
                msg.format2K("nParamVer(%d) is not supported.", nParamVer);
                return fail("nParamVer", 6, msg);
            }
            *pMode = r.mode;
        }
        if (pCode) *pCode = r.code;
        return 0;
    }
    B514Q::ByteString msg;
    msg.format2K("%s algorithm is not supported.", oid);
    return fail("nAlg", 16, msg);
}

int PAlgorithmUtil::code2oid(int nAlg, B514Q::ByteString* pOid, int nMode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "code2oid");
    const char* oid = nullptr;
    if (const DigestRow* d = digestByCode(nAlg)) {
        oid = d->oid;
    } else if (nAlg == 3050) {
        oid = qx::oid::kRc2Cbc;
    } else if (const CipherRow* c = cipherByCode(nAlg)) {
        oid = cipherOid(*c, nMode);
        if (!oid) {
            B514Q::ByteString msg;
            msg.format2K("The encryption mode(%d) dose not supported.", nMode);
            return fail("nAlg", c->code2oidCheck, msg);
        }
    } else {
        B514Q::ByteString msg;
        msg.format2K("The Algorithm Code(%d) dose not supported.", nAlg);
        return fail("nAlg", 7, msg);
    }
    if (pOid) *pOid = oid;
    return 0;
}

int PAlgorithmUtil::readOid(RAlgorithmIdentifier* pAlg, const char* label, B514Q::ByteString& oid) {
    if (!pAlg) return fail(label, 1, kNullArgument);
    oid = pAlg->getAlgorithm();
    if (pAlg->getErrorCode() != 0) return fail(label, 1, pAlg->getErrorInfo());
    return 0;
}

int PAlgorithmUtil::parseHashAlgID(RAlgorithmIdentifier* pHashAlgID, int* pCode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseHashAlgID");
    B514Q::ByteString oid;
    if (readOid(pHashAlgID, "pHashAlgID", oid) != 0) return 1;
    const DigestRow* d = digestByOid(oid);
    if (!d) {
        B514Q::ByteString msg;
        msg.format2K("%s is not supported hash algorithm.", static_cast<char*>(oid));
        return fail("bsHashAlg", 2, msg);
    }
    if (pCode) *pCode = d->code;
    return 0;
}

int PAlgorithmUtil::getHashAlgFromSignAlg(RAlgorithmIdentifier* pSignAlgID, int* pCode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getHashAlgFromSignAlg");
    B514Q::ByteString oid;
    if (readOid(pSignAlgID, "pSignAlgID", oid) != 0) return 1;
    for (const SignHashRow& r : kSignHashRows) {
        if (oid == r.oid) {
            if (pCode) *pCode = r.hash;
            return 0;
        }
    }
    B514Q::ByteString msg;
    msg.format2K("The %s signature algorithm is not supported.", static_cast<char*>(oid));
    return fail("bsSignature", 2, msg);
}

int PAlgorithmUtil::makeDigestAlgID(B514Q::ByteString& bsAlg, RAlgorithmIdentifier* pDigestAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeDigestAlgID");
    const bool withNull = bsAlg == qx::oid::kMd2 || bsAlg == qx::oid::kMd5;
    const bool plain = bsAlg == qx::oid::kSha1 || bsAlg == qx::oid::kHas160 || bsAlg == qx::oid::kSha256 ||
                       bsAlg == qx::oid::kSha512 || bsAlg == qx::oid::kDigest25;
    if (!withNull && !plain) {
        B514Q::ByteString msg;
        msg.format2K("Digest Algorithm(%s) dose not support.", static_cast<char*>(bsAlg));
        return fail("bsAlg", 3, msg);
    }
    if (!pDigestAlg) return fail("pDigestAlg", 1, kNullArgument);
    if (pDigestAlg->setAlgorithm(bsAlg, false) != 0) return fail("pDigestAlg", 1, pDigestAlg->getErrorInfo());
    if (withNull) {
        ASN1Null null;
        B514Q::ByteString& der = null.toASN1Object();
        if (null.getErrorCode() != 0) return fail("pDigestAlg", 2, null.getErrorInfo());
        pDigestAlg->setParameters(der);
    }
    return 0;
}

int PAlgorithmUtil::makeDigestAlgID(int nAlg, RAlgorithmIdentifier* pDigestAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeDigestAlgID");
    const DigestRow* d = digestByCode(nAlg);
    if (!d) {
        B514Q::ByteString msg;
        msg.format2K("nAlg (%d) is unknown algorithm code.", nAlg);
        return fail("nAlg", 10, msg);
    }
    if (!pDigestAlg) return fail("pDigestAlg", d->recordCheck, kNullArgument);
    if (pDigestAlg->setAlgorithm(d->oid, false) != 0) {
        return fail("pDigestAlg", d->recordCheck, pDigestAlg->getErrorInfo());
    }
    if (d->nullParameters) {
        ASN1Null null;
        B514Q::ByteString& der = null.toASN1Object();
        if (null.getErrorCode() != 0) return fail("pDigestAlg", d->recordCheck, null.getErrorInfo());
        pDigestAlg->setParameters(der);
    }
    return 0;
}

int PAlgorithmUtil::makeSymmetricAlgID(int nAlg, int nMode, B514Q::ByteString& bsIv,
                                       RAlgorithmIdentifier* pSymmetricAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSymmetricAlgID");
    const char* oid = nullptr;
    B514Q::ByteString parameters;
    if (nAlg == 3050) {
        oid = qx::oid::kRc2Cbc;
        RRC2_CBC_Parameter rc2CBCParameter;
        rc2CBCParameter.setVersion(kRC2Version40);
        if (rc2CBCParameter.setIV(bsIv) != 0) return fail("rc2CBCParameter", 3, rc2CBCParameter.getErrorInfo());
        parameters = rc2CBCParameter.toASN1Object();
        if (rc2CBCParameter.getErrorCode() != 0) return fail("rc2CBCParameter", 4, rc2CBCParameter.getErrorInfo());
    } else if (const CipherRow* c = cipherByCode(nAlg)) {
        oid = cipherOid(*c, nMode);
        if (!oid) {
            B514Q::ByteString msg;
            msg.format2K(c->makeMessage, nMode);
            return fail("pAlgOID", c->makeCheck, msg);
        }
        // The IV whatever the mode: an ECB identifier carries it too.
        ASN1OctetString asnIv;
        asnIv.setValue(bsIv);
        parameters = asnIv.toASN1Object();
        if (asnIv.getErrorCode() != 0) return fail("asnIv", 11, asnIv.getErrorInfo());
    } else {
        B514Q::ByteString msg;
        msg.format2K("nAlg (%d) is unknown algorithm code.", nAlg);
        return fail("nAlg", 8, msg);
    }
    if (!pSymmetricAlg) return fail("pSymmetricAlg", 9, kNullArgument);
    if (pSymmetricAlg->setAlgorithm(oid, false) != 0) return fail("pSymmetricAlg", 9, pSymmetricAlg->getErrorInfo());
    pSymmetricAlg->setParameters(parameters);
    return 0;
}

// RSASSA-PSS-params. SHA-1 takes every default (an empty SEQUENCE); SHA-256
// names the hash and MGF1 over it, with a 32-octet salt. The hash
// identifiers carry NULL parameters, as RFC 4055 writes them and as the
// other implementations put them into certificates and signatures.
int PAlgorithmUtil::setPSSParameters(int nHashAlg, RAlgorithmIdentifier* pAlg) {
    RRSASSA_PSS_params rsa_pssParams;
    if (nHashAlg == 1012) {
        ASN1Null null;
        B514Q::ByteString nullDer = null.toASN1Object();
        RAlgorithmIdentifier hashAlg;
        if (null.getErrorCode() != 0 || hashAlg.setAlgorithm(qx::oid::kSha256, true) != 0) {
            return fail("hashAlg", 3, hashAlg.getErrorInfo());
        }
        hashAlg.setParameters(nullDer);
        if (rsa_pssParams.setHashAlgorithm(&hashAlg) != 0) {
            return fail("rsa_pssParams", 4, rsa_pssParams.getErrorInfo());
        }
        RAlgorithmIdentifier maskGenAlg;
        if (maskGenAlg.setAlgorithm(qx::oid::kMgf1, true) != 0) return fail("hashAlg", 5, maskGenAlg.getErrorInfo());
        B514Q::ByteString hashDer = hashAlg.toASN1Object();
        if (hashAlg.getErrorCode() != 0) return fail("hashAlg", 6, hashAlg.getErrorInfo());
        maskGenAlg.setParameters(hashDer);
        if (rsa_pssParams.setMaskGenAlgorithm(&maskGenAlg) != 0) {
            return fail("rsa_pssParams", 7, rsa_pssParams.getErrorInfo());
        }
        rsa_pssParams.setSaltLength(32);
    }
    B514Q::ByteString& der = rsa_pssParams.toASN1Object();
    if (rsa_pssParams.getErrorCode() != 0) return fail("rsa_pssParams", 7, rsa_pssParams.getErrorInfo());
    pAlg->setParameters(der);
    return 0;
}

int PAlgorithmUtil::setSignOid(const char* oid, RAlgorithmIdentifier* pAlg, const char* label, int check) {
    if (!pAlg) return fail(label, check, kNullArgument);
    if (pAlg->setAlgorithm(oid, false) != 0) return fail(label, check, pAlg->getErrorInfo());
    return 0;
}

// The check numbers and messages in which makeSignAlgID and
// makeDigestEncAlgID differ.
struct PAlgorithmUtil::KeyAlgChecks {
    const char* record;       // label of the record argument
    int setCheck;             // the record refuses the OID
    int unknownKeyCheck;      // another key algorithm
    int rsaCheck;             // rsaEncryption with another hash; 0: the hash is not looked at
    int kcdsaCheck;
    int kcdsa1Check;
    const char* kcdsaMessage;
};

int PAlgorithmUtil::makeKeyAlgID(const KeyAlgChecks& c, B514Q::ByteString& bsAlg, int nHashAlg,
                                 RAlgorithmIdentifier* pAlg) {
    const char* keyOid = bsAlg;
    B514Q::ByteString msg;
    if (bsAlg == qx::oid::kRsassaPss) {
        if (nHashAlg != 1011 && nHashAlg != 1012) {
            msg.format2K("The RSA PSS With Hash Algorithm(%d) dose not supported.", nHashAlg);
            return fail("nHashAlg", 2, msg);
        }
        if (!pAlg) return fail(c.record, c.setCheck, kNullArgument);
        int rc = setPSSParameters(nHashAlg, pAlg);
        if (rc != 0) return rc;
        return setSignOid(qx::oid::kRsassaPss, pAlg, c.record, c.setCheck);
    }
    const char* signOid = nullptr;
    int refused = 0;
    if (bsAlg == qx::oid::kRsaEncryption) {
        signOid = c.rsaCheck ? signOidOf(keyOid, nHashAlg) : qx::oid::kRsaEncryption;
        refused = c.rsaCheck;
        msg.format2K("The Hash Algorithm(%d) is not supported.", nHashAlg);
    } else if (bsAlg == qx::oid::kKcdsa || bsAlg == qx::oid::kKcdsa1) {
        signOid = signOidOf(keyOid, nHashAlg);
        refused = bsAlg == qx::oid::kKcdsa ? c.kcdsaCheck : c.kcdsa1Check;
        msg.format2K(c.kcdsaMessage, nHashAlg);
    } else {
        msg.format2K("ASymmetric Algorithm(%s) dose not support.", keyOid);
        return fail("bsAlg", c.unknownKeyCheck, msg);
    }
    if (!signOid) return fail("nHashAlg", refused, msg);
    int rc = setSignOid(signOid, pAlg, c.record, c.setCheck);
    if (rc != 0) return rc;
    if (bsAlg == qx::oid::kRsaEncryption) {
        ASN1Null null;
        pAlg->setParameters(null.toASN1Object());
    }
    return 0;
}

int PAlgorithmUtil::makeSignAlgID(B514Q::ByteString& bsAlg, int nHashAlg, RAlgorithmIdentifier* pSignAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignAlgID");
    static const KeyAlgChecks checks = {"pSignAlg", 18, 17, 1, 5, 7, "The Hash Algorithm(%d) is not support."};
    return makeKeyAlgID(checks, bsAlg, nHashAlg, pSignAlg);
}

// An RSA key stays rsaEncryption here, whatever the hash.
int PAlgorithmUtil::makeDigestEncAlgID(B514Q::ByteString& bsAlg, int nHashAlg, RAlgorithmIdentifier* pDigestEncAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeDigestEncAlgID");
    static const KeyAlgChecks checks = {"pDigestEncAlg", 17, 16, 0, 4, 6, "The Hash Algorithm(%d) dose not support."};
    return makeKeyAlgID(checks, bsAlg, nHashAlg, pDigestEncAlg);
}

int PAlgorithmUtil::makeRSASignAlg(int nKeyAlgo, int nHashAlg, bool bPSS, int* pSignAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeRSASignAlg");
    const RSASignRow* row = nullptr;
    for (const RSASignRow& r : kRSASignRows)
        if (r.key == nKeyAlgo && r.hash == nHashAlg) row = &r;
    B514Q::ByteString msg;
    if (!row) {
        msg.format2K("The Hash(%d) with RSA(%d) is not supported.", nHashAlg, nKeyAlgo);
        return fail("nSignAlg", 1, msg);
    }
    if (bPSS && row->pss == 0) {
        msg.format2K("The PSS for RSA(%d) is not supported.", row->sign);
        return fail("nKeyAlgo", 2, msg);
    }
    if (pSignAlg) *pSignAlg = bPSS ? row->pss : row->sign;
    return 0;
}

int PAlgorithmUtil::makeKCDSASignAlg(long nPOctets, int nHashAlg, B514Q::ByteString* pMessage) {
    const long bits = nPOctets * 8;
    if (nHashAlg == 1011 && (nPOctets == 128 || nPOctets == 256)) return nPOctets == 128 ? 7032 : 7033;
    if (nHashAlg == 1012 && nPOctets == 256) return 7081;
    B514Q::ByteString msg;
    int reason = -3;
    if (nHashAlg == 1011) {
        msg.format2K("The SHA1 with KCDSA %ldbit is not supported.", bits);
        reason = -1;
    } else if (nHashAlg == 1012) {
        msg.format2K("The SHA256 with KCDSA %ldbit is not supported.", bits);
        reason = -2;
    } else {
        msg.format2K("The %d with KCDSA %ld bits is not supported.", nHashAlg, bits);
    }
    if (pMessage) pMessage->swap(msg);
    return reason;
}

int PAlgorithmUtil::makeRSAOAEPAlg(int nKeyAlgo, int nHashAlg, B514Q::ByteString* pMessage) {
    if (nKeyAlgo == 4001) {
        if (nHashAlg == 1011) return 4021;
        if (pMessage) *pMessage = "The other(not SHA1) hashWithRSAOAEP 1024 is not supported.";
        return -1;
    }
    if (nKeyAlgo == 4002) {
        if (nHashAlg == 1011 || nHashAlg == 1012) return nHashAlg == 1011 ? 4022 : 4023;
        if (pMessage) *pMessage = "The other(not SHA1 or SHA256) hashWithRSAOAEP 2048 is not supported.";
        return -2;
    }
    return nKeyAlgo;
}
