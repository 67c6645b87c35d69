// PSignedData: counter-signatures on the first signer of a SignedData, each
// put below the deepest one already there.
#include "PSignedData.h"

#include <vector>

#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPrivateKey.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificateSet.h"
#include "RIssuerAndSerialNumber.h"
#include "RPrivateKeyInfo.h"
#include "RSignedData.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RTBSCertificate.h"
#include "SignerInfoParts.h"

using B514Q::ByteString;

namespace {

// The shared pieces under their short names.
constexpr auto copyAttributes = &qx::SignerInfoParts::copyAttributes;
constexpr auto subjectKeyIdOf = &qx::SignerInfoParts::subjectKeyIdOf;

const int kSha1 = 1011;

// A counterSignature attribute whose first value is bsValue, followed by the
// values 1.. of pOld when given (parallel counter-signatures are kept).
int counterSignatureAttr(ByteString& bsValue, RAttribute* pOld, RAttribute* pOut) {
    if (pOut->setAttrType(qx::oid::kCountersignature) != 0 || pOut->addAttrValue(bsValue) != 0) return 1;
    if (!pOld) return 0;
    // Value 0 is the one that bsValue supersedes, so copying starts at 1: an old attribute with A,
    // B, C and a new value A' gives A', B, C. The chain functions follow value 0 alone, which is
    // why the new value must come first.
    for (int i = 1; i < pOld->getAttrValueCount(); ++i) {
        ByteString value = pOld->getAttrValue(i);
        if (pOld->getErrorCode() != 0 || pOut->addAttrValue(value) != 0) return 2;
    }
    return 0;
}

// Position of the first counterSignature attribute in a list (-1 for none),
// that attribute decoded into *pAttr. 1: an element does not decode, 2: its
// type cannot be read.
int findCounterSignature(RAttributes* pAttrs, int* pPosition, RAttribute* pAttr, ByteString* pInfo) {
    *pPosition = -1;
    // The same *pAttr is decoded into on each pass, so after a search without a match it holds the
    // last attribute looked at. Callers must test *pPosition before they use it.
    for (int i = 0; i < pAttrs->count(); ++i) {
        ByteString der = pAttrs->get(i);
        if (pAttrs->getErrorCode() != 0 || pAttr->fromASN1Object(der) != 0) {
            *pInfo = pAttr->getErrorInfo();
            return 1;
        }
        ByteString type = pAttr->getAttrType();
        if (pAttr->getErrorCode() != 0) {
            *pInfo = pAttr->getErrorInfo();
            return 2;
        }
        if (type == qx::oid::kCountersignature) {
            *pPosition = i;
            return 0;
        }
    }
    // Finding none is a success: the result is 0 and the position stays -1.
    return 0;
}

// The list with the element at `position` replaced by bsNew.
int replaceAttribute(RAttributes* pFrom, int position, ByteString& bsNew, RAttributes* pTo) {
    for (int i = 0; i < pFrom->count(); ++i) {
        ByteString der = pFrom->get(i);
        if (pFrom->getErrorCode() != 0) return 1;
        // The other elements are passed on as encoded and in their old order; pTo must start
        // empty.
        if (pTo->add(i == position ? bsNew : der) != 0) return 2;
    }
    return 0;
}

}  // namespace

// Follows value 0 of the first counterSignature attribute from level to level until a level has
// none. For C1 counter-signed by C2, a call with C1 counts 1, moves to C2, counts 2, and returns
// the signature of C2 with depth 2. The outputs are written only on success.
int PSignedData::getLastCounterSignature(ByteString& bsCounterSignature, ByteString* pSignature, int* pDepth) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getLastCounterSignature", kLastEntered);
    ByteString value = bsCounterSignature;
    int depth = 0;
    // A chain is as long as its input allows; the bound keeps a crafted one
    // from running on.
    const int kMaxDepth = 64;
    for (;;) {
        RSignerInfo counterSignature;
        if (counterSignature.fromASN1Object(value) != 0) {
            return fail("counterSignature", 1, counterSignature.getErrorInfo());
        }
        ++depth;
        int position = -1;
        RAttribute attr;
        ByteString info;
        // Bit 0x02 tells that the SignerInfo has unsigned attributes; without it there is nothing
        // to search and this level is the last.
        if ((counterSignature.getBitMask() & 0x02) &&
            findCounterSignature(counterSignature.getUnsignedAttrs(), &position, &attr, &info) != 0) {
            return fail("attribute", 2, info);
        }
        if (position < 0) {
            *pSignature = counterSignature.getSignature();
            *pDepth = depth;
            return 0;
        }
        ByteString next = attr.getAttrValue(0);
        // A chain of 64 levels is still read, because its last level returns above; a further
        // level found below the 64th ends in this failure.
        if (attr.getErrorCode() != 0 || next.getLength() <= 0 || depth >= kMaxDepth) {
            return fail("attribute", 3, attr.getErrorInfo());
        }
        value = next;
    }
}

// Decodes the chain from the top down, then encodes it again from the bottom up, as each level is
// contained in the one above. No signature has to be renewed, because a CMS signature does not
// cover unsigned attributes. The result is a reference to m_bsOutput, which later operations
// overwrite, so callers copy it. On failure that buffer keeps what it held before, and only the
// error code tells the difference.
ByteString& PSignedData::insertCounterSignature(ByteString& bsCounterSignature, ByteString& bsNewAttr, int nDepth) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "insertCounterSignature", kLastEntered);
    // nDepth sizes the vectors below, so it is checked first. The upper bound is the one
    // getLastCounterSignature applies to the depth it reports.
    if (nDepth < 1 || nDepth > 64) {
        failAndSetErrorCode("pPosition", 1, "The depth of the counter-signature chain is out of range.");
        return m_bsOutput;
    }
    // All levels stay decoded side by side, with the attribute that led to the next level and its
    // position, since the way back up needs all three.
    std::vector<RSignerInfo> levels(static_cast<size_t>(nDepth));
    std::vector<RAttribute> attrs(static_cast<size_t>(nDepth));
    std::vector<int> positions(static_cast<size_t>(nDepth), -1);
    ByteString value = bsCounterSignature;
    for (int i = 0; i < nDepth; ++i) {
        RSignerInfo& level = levels[static_cast<size_t>(i)];
        if (level.fromASN1Object(value) != 0) {
            failAndSetErrorCode("pCounterSignatures[i]", 3, level.getErrorInfo());
            return m_bsOutput;
        }
        // The deepest level is not searched, so its position stays -1 and its attribute is not
        // used.
        if (i == nDepth - 1) break;
        ByteString info;
        RAttribute& attr = attrs[static_cast<size_t>(i)];
        // Each level above the deepest must have a counterSignature attribute. A chain shorter
        // than nDepth fails here instead of taking the new attribute at the wrong level.
        if (!(level.getBitMask() & 0x02) ||
            findCounterSignature(level.getUnsignedAttrs(), &positions[static_cast<size_t>(i)], &attr, &info) != 0 ||
            positions[static_cast<size_t>(i)] < 0) {
            failAndSetErrorCode("attribute", 4, info);
            return m_bsOutput;
        }
        value = attr.getAttrValue(0);
        if (attr.getErrorCode() != 0 || value.getLength() <= 0) {
            failAndSetErrorCode("attribute", 5, attr.getErrorInfo());
            return m_bsOutput;
        }
    }
    // The deepest level gets the new attribute after its own.
    RSignerInfo& deepest = levels[static_cast<size_t>(nDepth - 1)];
    RAttributes deepestAttrs;
    // The level's own unsigned attributes are copied first, because setUnsignedAttrs is given the
    // whole list and not an addition to it.
    if (((deepest.getBitMask() & 0x02) && copyAttributes(deepest.getUnsignedAttrs(), &deepestAttrs) != 0) ||
        deepestAttrs.add(bsNewAttr) != 0) {
        failAndSetErrorCode("pUnsignedAttrs", 6, deepestAttrs.getErrorInfo());
        return m_bsOutput;
    }
    if (deepest.setUnsignedAttrs(&deepestAttrs) != 0) {
        failAndSetErrorCode("pCounterSignatures[i]", 7, deepest.getErrorInfo());
        return m_bsOutput;
    }
    // below carries the encoding of the level just finished. With nDepth 1 the loop does not run
    // and this level is also the top; with 3 it runs for level 1 and then level 0.
    ByteString below = deepest.toASN1Object();
    if (deepest.getErrorCode() != 0) {
        failAndSetErrorCode("pCounterSignatures[i]", 7, deepest.getErrorInfo());
        return m_bsOutput;
    }
    // Each level above takes the rebuilt level below in place of its old one.
    for (int i = nDepth - 2; i >= 0; --i) {
        RSignerInfo& level = levels[static_cast<size_t>(i)];
        RAttribute counterSignAttr;
        if (counterSignatureAttr(below, &attrs[static_cast<size_t>(i)], &counterSignAttr) != 0) {
            failAndSetErrorCode("counterSignAttr", 8, counterSignAttr.getErrorInfo());
            return m_bsOutput;
        }
        ByteString attrDer = counterSignAttr.toASN1Object();
        if (counterSignAttr.getErrorCode() != 0) {
            failAndSetErrorCode("counterSignAttr", 9, counterSignAttr.getErrorInfo());
            return m_bsOutput;
        }
        RAttributes newUnsignedAttrs;
        // Only the attribute at the remembered position changes, so the level's other unsigned
        // attributes, such as a timestamp, keep their places. The result 1 or 2 becomes error code
        // 10 or 11.
        const int rc =
            replaceAttribute(level.getUnsignedAttrs(), positions[static_cast<size_t>(i)], attrDer, &newUnsignedAttrs);
        if (rc != 0) {
            failAndSetErrorCode("newUnsignedAttrs", 9 + rc, newUnsignedAttrs.getErrorInfo());
            return m_bsOutput;
        }
        if (level.setUnsignedAttrs(&newUnsignedAttrs) != 0) {
            failAndSetErrorCode("pCounterSignatures[i]", 12, level.getErrorInfo());
            return m_bsOutput;
        }
        below = level.toASN1Object();
        if (level.getErrorCode() != 0) {
            failAndSetErrorCode("pCounterSignatures[i]", 13, level.getErrorInfo());
            return m_bsOutput;
        }
    }
    RAttribute top;
    // The top level gets a fresh attribute with one value. Values parallel to it are unknown here,
    // as only the first one was passed in; placeCounterSignature puts them back.
    if (counterSignatureAttr(below, nullptr, &top) != 0) {
        failAndSetErrorCode("attribute", 14, top.getErrorInfo());
        return m_bsOutput;
    }
    ByteString topDer = top.toASN1Object();
    if (top.getErrorCode() != 0) {
        failAndSetErrorCode("attribute", 15, top.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = topDer;
    return m_bsOutput;
}

// The byte string is the return value, so a failure can only show in the error code. The output
// means something only when that code is 0: a failure after insertCounterSignature leaves the
// rebuilt attribute in m_bsOutput, not a SignedData.
ByteString& PSignedData::addCounterSignature(ByteString& bsCert, ByteString& bsPrivateKey, ByteString& bsSignedData,
                                             int nHashAlg, int nSignerIdentifierMethod, unsigned char ucAttrFlags) {
    const int rc = counterSign(bsCert, bsPrivateKey, bsSignedData, nHashAlg, nSignerIdentifierMethod, ucAttrFlags);
    if (rc != 0) m_nErrorCode = rc;
    return m_bsOutput;
}

// What one counter-signing works on, step to step.
namespace qx {

// The steps fill this in order, and each relies on the fields set before it. topAttr and topValue
// belong to a chain only when topPosition is 0 or more; otherwise depth stays 0. target is changed
// in place once the new counter-signature exists.
struct CounterSignJob {
    RSignedData signedData;
    // Comes from signedData and is not freed here. It must be read before signedData is given its
    // new signer list.
    RSignerInfos* pSignerInfos = nullptr;
    RSignerInfo target;           // the first signer
    int topPosition = -1;         // its counterSignature attribute, -1 for none
    RAttribute topAttr;           // that attribute
    ByteString topValue;          // its first value: the top of the chain
    int depth = 0;                // the levels of that chain
    ByteString countersigned;     // the signature value that is counter-signed
    RCertificate cert;            // the counter-signer's certificate
    ByteString keyOid;            // its private key's algorithm
    // Set by signCounterSignature after the default is applied and read by makeCounterSignedAttrs,
    // so the messageDigest and the digestAlgorithm name the same hash.
    int hashAlg = 0;
    RSignerInfo counterSignature; // the new counter-signature
};

}  // namespace qx

// Each step runs only if those before it returned 0, and the first error code is passed on.
// Reading and checking come before signing, so an unreadable SignedData, certificate or key ends
// the operation before the private key is used. The object's output gets the SignedData only in
// the last step.
int PSignedData::counterSign(ByteString& bsCert, ByteString& bsPrivateKey, ByteString& bsSignedData, int nHashAlg,
                             int nSignerIdentifierMethod, unsigned char ucAttrFlags) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCounterSignature", kLastEntered);
    qx::CounterSignJob job;
    // 1. The first signer of the SignedData and the signature to counter-sign.
    int rc = readCounterSignTarget(bsSignedData, job);
    if (rc == 0) rc = findCountersigned(job);
    // 2. The counter-signer: certificate, key and identifier.
    if (rc == 0) rc = readCounterSigner(bsCert, bsPrivateKey, job);
    if (rc == 0) rc = setCounterSignerId(nSignerIdentifierMethod, job);
    // 3. The counter-signature itself, as a counterSignature attribute.
    ByteString newAttrDer;
    if (rc == 0) rc = signCounterSignature(bsCert, bsPrivateKey, nHashAlg, ucAttrFlags, job, &newAttrDer);
    // 4. The attribute put into the chain and the SignedData written again.
    if (rc == 0) rc = placeCounterSignature(newAttrDer, job);
    if (rc == 0) rc = writeCounterSigned(job);
    return rc;
}

int PSignedData::readCounterSignTarget(ByteString& bsSignedData, qx::CounterSignJob& job) {
    RSignedData& signedData = job.signedData;
    if (signedData.fromASN1Object(bsSignedData) != 0) return fail("signedData", 1, signedData.getErrorInfo());
    RSignerInfos* pSignerInfos = signedData.getSignerInfos();
    job.pSignerInfos = pSignerInfos;
    if (pSignerInfos->count() <= 0) return fail("pSignerinfos", 2, "No Signers..");
    // Only the first SignerInfo is ever counter-signed; the others are carried over by
    // writeCounterSigned.
    ByteString targetDer = pSignerInfos->get(0);
    if (pSignerInfos->getErrorCode() != 0) return fail("pSignerInfos", 3, pSignerInfos->getErrorInfo());
    if (job.target.fromASN1Object(targetDer) != 0) return fail("signerInfo", 4, job.target.getErrorInfo());
    return 0;
}

// What is to be counter-signed: the deepest signature of the chain, or the
// target's own.
int PSignedData::findCountersigned(qx::CounterSignJob& job) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RSignerInfo& target = job.target;
    {
        ByteString info;
        // Without unsigned attributes the search is skipped and topPosition keeps its -1. A result
        // of 1 or 2 becomes error code 5 or 6.
        const int rc = (target.getBitMask() & 0x02)
                           ? findCounterSignature(target.getUnsignedAttrs(), &job.topPosition, &job.topAttr, &info)
                           : 0;
        if (rc != 0) return fail("attribute", 4 + rc, info);
    }
    if (job.topPosition >= 0) {
        job.topValue = job.topAttr.getAttrValue(0);
        // The chain is walked only if its top value could be read. Its depth is kept because
        // insertCounterSignature needs the same number to reach the same level.
        if (job.topAttr.getErrorCode() != 0 ||
            getLastCounterSignature(job.topValue, &job.countersigned, &job.depth) != 0) {
            funcScope.reenter();
            return fail("attribute", 7, m_bsErrorInfo);
        }
        funcScope.reenter();
    } else {
        // With no chain yet, the counter-signature covers the first signer's own signature value.
        job.countersigned = target.getSignature();
    }
    return 0;
}

// Takes only the algorithm from the key, which must be a PrivateKeyInfo; the key octets themselves
// are used later by genSignature. The decoded certificate serves both the signer identifier and
// the certificate set.
int PSignedData::readCounterSigner(ByteString& bsCert, ByteString& bsPrivateKey, qx::CounterSignJob& job) {
    if (job.cert.fromASN1Object(bsCert) != 0) return fail("cert", 8, job.cert.getErrorInfo());
    RPrivateKeyInfo priKeyInfo;
    if (priKeyInfo.fromASN1Object(bsPrivateKey) != 0) return fail("priKeyInfo", 9, priKeyInfo.getErrorInfo());
    RAlgorithmIdentifier* pPriKeyAlg = priKeyInfo.getPrivateKeyAlgorithm();
    job.keyOid = pPriKeyAlg->getAlgorithm();
    if (pPriKeyAlg->getErrorCode() != 0) return fail("pPriKeyAlg", 10, pPriKeyAlg->getErrorInfo());
    return 0;
}

int PSignedData::setCounterSignerId(int nSignerIdentifierMethod, qx::CounterSignJob& job) {
    RSignerInfo& counterSignature = job.counterSignature;
    RSignerIdentifier signerId;
    RTBSCertificate* pTBSCert = job.cert.getTBSCertificate();
    if (nSignerIdentifierMethod == 1) {
        RIssuerAndSerialNumber issuerAndSerialNum;
        ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0 || issuerAndSerialNum.setIssuer(pTBSCert->getIssuer()) != 0) {
            return fail("pTBSCert", 11, pTBSCert->getErrorInfo());
        }
        if (issuerAndSerialNum.setSerialNumber(serial) != 0) {
            return fail("pTBSCert", 12, issuerAndSerialNum.getErrorInfo());
        }
        if (signerId.setIssuerAndSerialNumber(&issuerAndSerialNum) != 0) {
            return fail("signerId", 13, signerId.getErrorInfo());
        }
        // CMS ties the version to the form of the identifier: 1 for issuerAndSerialNumber, 3 for
        // subjectKeyIdentifier. The two must be changed together.
        if (counterSignature.setVersion(1) != 0 || counterSignature.setSid(&signerId) != 0) {
            return fail("counterSignature", 14, counterSignature.getErrorInfo());
        }
        return 0;
    }
    ByteString keyId, info;
    bool found = false;
    const char* label = "extension";
    // A non-zero result means that the extension could not be read, while a certificate without
    // one gives 0 and leaves found false. The two cases get different error codes.
    const int rc = subjectKeyIdOf(job.cert, &keyId, &found, &label, &info);
    if (rc != 0) {
        const int code = rc == 1 ? 15 : 17;
        return fail(rc == 1 ? "extension" : "asnObject", code, info);
    }
    // There is no falling back to issuer and serial number, and no key identifier is computed: a
    // certificate without the extension cannot be named by this method.
    if (!found) return fail("certExtensions", 20, "Signer Cert Extensions does not have SubjectKeyIdentifer.");
    if (signerId.setSubjectKeyIdentifier(keyId) != 0) return fail("signerId", 18, signerId.getErrorInfo());
    if (counterSignature.setVersion(3) != 0 || counterSignature.setSid(&signerId) != 0) {
        return fail("counterSignature", 19, counterSignature.getErrorInfo());
    }
    return 0;
}

// Fills the SignerInfo field by field, signs, and wraps its encoding as a counterSignature
// attribute. The identifier must already be set, because the encoding is taken at the end of this
// step. The signed attributes come before the signature, since they decide which octets are
// signed.
int PSignedData::signCounterSignature(ByteString& bsCert, ByteString& bsPrivateKey, int nHashAlg,
                                      unsigned char ucAttrFlags, qx::CounterSignJob& job, ByteString* pAttrDer) {
    RSignerInfo& counterSignature = job.counterSignature;
    // Zero selects SHA-1; the hash algorithm kept in the object is not consulted.
    const int hashAlg = nHashAlg ? nHashAlg : kSha1;
    job.hashAlg = hashAlg;
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier digestAlg;
    if (algUtil.makeDigestAlgID(hashAlg, &digestAlg) != 0) return fail("algUtil", 21, algUtil.getErrorInfo());
    if (counterSignature.setDigestAlgorithm(&digestAlg) != 0) {
        return fail("counterSignature", 23, counterSignature.getErrorInfo());
    }
    // Without attribute flags the signature value itself is the input to the signing. With flags,
    // makeCounterSignedAttrs replaces it with the encoded attributes, which cover that value
    // through their messageDigest.
    ByteString tbs = job.countersigned;
    if (ucAttrFlags != 0) {
        const int rc = makeCounterSignedAttrs(ucAttrFlags, job, &tbs);
        if (rc != 0) return rc;
    }
    // The PSS option affects only keys marked rsaEncryption; other key types sign under their own
    // algorithm. The same choice sets the algorithm identifier and the last argument of
    // genSignature, so that what is written matches how it was signed.
    const bool pss = (m_ucOption & OPT_RSA_PSS) && job.keyOid == qx::oid::kRsaEncryption;
    ByteString signOid = pss ? ByteString(qx::oid::kRsassaPss) : job.keyOid;
    RAlgorithmIdentifier signAlg;
    if (algUtil.makeSignAlgID(signOid, hashAlg, &signAlg) != 0) return fail("algUtil", 33, algUtil.getErrorInfo());
    if (counterSignature.setSignatureAlgorithm(&signAlg) != 0) {
        return fail("counterSignature", 34, counterSignature.getErrorInfo());
    }
    PPrivateKey privateKey;
    // genSignature takes the certificate through a non-const pointer, so it is given a copy and
    // the caller's bytes stay as they are.
    ByteString signature, certCopy = bsCert;
    if (privateKey.genSignature(bsPrivateKey, hashAlg, tbs, &signature, &certCopy, true, pss ? 1 : 0) != 0) {
        return fail("privateKey", 35, privateKey.getErrorInfo());
    }
    if (counterSignature.setSignature(signature) != 0) {
        return fail("counterSignature", 37, counterSignature.getErrorInfo());
    }
    ByteString counterSignatureDer = counterSignature.toASN1Object();
    if (counterSignature.getErrorCode() != 0) return fail("counterSignature", 37, counterSignature.getErrorInfo());
    RAttribute counterSignatureAttribute;
    // A single value and no old attribute: at the deepest level there is nothing parallel to keep.
    if (counterSignatureAttr(counterSignatureDer, nullptr, &counterSignatureAttribute) != 0) {
        return fail("counterSignatureAttr", 38, counterSignatureAttribute.getErrorInfo());
    }
    *pAttrDer = counterSignatureAttribute.toASN1Object();
    if (counterSignatureAttribute.getErrorCode() != 0) {
        return fail("counterSignatureAttr", 39, counterSignatureAttribute.getErrorInfo());
    }
    return 0;
}

// The signed attributes of the counter-signature (a messageDigest of the
// countersigned signature, with 0x02 a signingTime) and, in *pTbs, the DER SET
// OF them that is signed.
int PSignedData::makeCounterSignedAttrs(unsigned char ucAttrFlags, qx::CounterSignJob& job, ByteString* pTbs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RAttributes attributes;
    QXHash hash;
    ByteString digest;
    // The digest is over the octets of the countersigned signature, not over the content. For the
    // same reason no contentType attribute is made: CMS forbids it in a counter-signature.
    if (hash.DigestData(job.hashAlg, job.countersigned, &digest, 1) != 0) return fail("hash", 25, hash.getErrorInfo());
    RAttribute messageDigestAttr;
    if (makeAttribute(qx::oid::kMessageDigest, digest, 2, &messageDigestAttr) != 0) {
        funcScope.reenter();
        return fail("asnOct", 26, m_bsErrorInfo);
    }
    funcScope.reenter();
    if (attributes.add(&messageDigestAttr) != 0) return fail("attributes", 27, attributes.getErrorInfo());
    if (ucAttrFlags & 0x02) {
        // A fixed time is used if there is one. Unlike makeSignedAttrs, this does not store the
        // current time, so a later counter-signature reads the clock again.
        const time_t now = m_tSigningTime != 0 ? m_tSigningTime : time(nullptr);
        RAttribute signingTimeAttr;
        const int rc = makeSigningTimeAttr(now, &signingTimeAttr, 29, 28);
        if (rc != 0) return rc;
        if (attributes.add(&signingTimeAttr) != 0) return fail("attributes", 30, attributes.getErrorInfo());
    }
    // The signed attributes are a DER SET OF: signingTime sorts before
    // messageDigest.
    RAttributes attributesByDER;
    if (BER2DER(&attributes, &attributesByDER) != 0) {
        funcScope.reenter();
        return fail("attributes", 32, m_bsErrorInfo);
    }
    funcScope.reenter();
    // The written attributes and the octets to be signed both come from the sorted list. Taking
    // either from the unsorted one would let the two differ and the signature fail to verify.
    if (job.counterSignature.setSignedAttres(&attributesByDER) != 0) {
        return fail("counterSignature", 31, job.counterSignature.getErrorInfo());
    }
    ByteString tbs = attributesByDER.toASN1Object();
    if (attributesByDER.getErrorCode() != 0 || tbs.getLength() <= 0) {
        return fail("attributes", 32, attributesByDER.getErrorInfo());
    }
    // In the SignerInfo the attributes carry an implicit context tag, but CMS computes the
    // signature over them as a SET OF, whose tag is 0x31. Only the first octet differs; length and
    // contents stay the same.
    tbs.setAt(0, 0x31);
    *pTbs = tbs;
    return 0;
}

// The new attribute after the target's own, or below the deepest level of the
// chain already there.
int PSignedData::placeCounterSignature(ByteString& newAttrDer, qx::CounterSignJob& job) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RSignerInfo& target = job.target;
    RAttributes newUnsignedAttrs;
    if (job.topPosition < 0) {
        // The target has no counter-signature yet, so its unsigned attributes are copied, if it
        // has any, and the new one is added at the end.
        if (((target.getBitMask() & 0x02) && copyAttributes(target.getUnsignedAttrs(), &newUnsignedAttrs) != 0) ||
            newUnsignedAttrs.add(newAttrDer) != 0) {
            return fail("pUnsignedAttrs", 44, newUnsignedAttrs.getErrorInfo());
        }
    } else {
        // insertCounterSignature reports failure only through m_nErrorCode. The code is cleared
        // first so that an older error is not taken for a new one, and put back when the call
        // succeeds.
        const int codeBefore = m_nErrorCode;
        m_nErrorCode = 0;
        ByteString rebuilt = insertCounterSignature(job.topValue, newAttrDer, job.depth);
        funcScope.reenter();
        if (m_nErrorCode != 0) return fail("this", 40, m_bsErrorInfo);
        m_nErrorCode = codeBefore;
        // The rebuilt chain takes the first value's place; parallel
        // counter-signatures of the same attribute stay.
        RAttribute rebuiltAttr, newTop;
        ByteString firstValue;
        // The rebuilt attribute holds just the new top value. That value is taken out and joined
        // with values 1 and up of the old attribute: with X and Y there before, the result is the
        // rebuilt X followed by Y. The assignment inside the condition runs only after the
        // decoding has succeeded.
        if (rebuiltAttr.fromASN1Object(rebuilt) != 0 || (firstValue = rebuiltAttr.getAttrValue(0)).getLength() <= 0 ||
            counterSignatureAttr(firstValue, &job.topAttr, &newTop) != 0) {
            return fail("newUnsignedAttrs", 41, rebuiltAttr.getErrorInfo());
        }
        ByteString newTopDer = newTop.toASN1Object();
        // The new attribute goes back to the position of the old one, and the target's other
        // unsigned attributes stay where they were.
        if (newTop.getErrorCode() != 0 ||
            replaceAttribute(target.getUnsignedAttrs(), job.topPosition, newTopDer, &newUnsignedAttrs) != 0) {
            return fail("newUnsignedAttrs", 42, newUnsignedAttrs.getErrorInfo());
        }
    }
    if (target.setUnsignedAttrs(&newUnsignedAttrs) != 0) return fail("signerInfo", 43, target.getErrorInfo());
    return 0;
}

// The SignedData with the amended first signer, the other signers as they
// were and the counter-signer's certificate with the others.
int PSignedData::writeCounterSigned(qx::CounterSignJob& job) {
    RSignedData& signedData = job.signedData;
    RSignerInfos* pSignerInfos = job.pSignerInfos;
    RSignerInfos newSignerInfos;
    // The amended signer is added first, so it is again at index 0, where a further call looks for
    // the chain to extend.
    if (newSignerInfos.add(&job.target) != 0) return fail("newSignerInfos", 47, newSignerInfos.getErrorInfo());
    // Starts at 1 because index 0 is the signer just added in its amended form. The old list is
    // only read, and the order of the signers is kept.
    for (int i = 1; i < pSignerInfos->count(); ++i) {
        ByteString der = pSignerInfos->get(i);
        if (pSignerInfos->getErrorCode() != 0) return fail("pSignerInfos", 45, pSignerInfos->getErrorInfo());
        RSignerInfo other;
        if (other.fromASN1Object(der) != 0) return fail("signerInfo", 46, other.getErrorInfo());
        if (newSignerInfos.add(&other) != 0) return fail("newSignerInfos", 47, newSignerInfos.getErrorInfo());
    }
    // The counter-signer's certificate goes with the others.
    RCertificateSet certificates;
    // Bit 0x01 tells that the SignedData has certificates. Without it the new set starts empty and
    // the counter-signer's certificate becomes its only entry.
    if (signedData.getBitMask() & 0x01) {
        RCertificateSet* pOld = signedData.getCertificates();
        for (int i = 0; i < pOld->count(); ++i) {
            ByteString der = pOld->get(i);
            RCertificateChoices choice;
            if (pOld->getErrorCode() != 0 || choice.fromASN1Object(der) != 0 || certificates.add(&choice) != 0) {
                return fail("seqCert", 48, pOld->getErrorInfo());
            }
        }
    }
    RCertificateChoices certChoice;
    certChoice.setCertificate(job.cert.getOrgCert());
    if (certificates.add(&certChoice) != 0) return fail("pCertificates", 50, certificates.getErrorInfo());
    // The lists are replaced only after everything has been read from the old ones,
    // job.pSignerInfos included.
    if (signedData.setSignerInfos(&newSignerInfos) != 0) return fail("signedData", 51, signedData.getErrorInfo());
    if (signedData.setCertificates(&certificates) != 0) return fail("signedData", 52, signedData.getErrorInfo());
    // The decoded object is encoded again with two fields exchanged, so its content and CRLs come
    // from the input. The existing signatures still hold, as neither the certificate set nor the
    // unsigned attributes are signed.
    ByteString encoded = signedData.toASN1Object();
    if (signedData.getErrorCode() != 0 || encoded.getLength() <= 0) {
        return fail("signedData", 53, signedData.getErrorInfo());
    }
    // Takes the place of the attribute that insertCounterSignature may have left in the buffer.
    m_bsOutput = encoded;
    return 0;
}
