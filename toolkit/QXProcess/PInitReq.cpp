/*
 * Builds the CMP messages by which a client asks for its first certificates (IR) or renews them
 * (KUR). Settings, keys and old certificates live in the shared session, m_pCMPCodeBase.
 * makePKIHeaderAndBody fills m_pPKIMessage in a fixed order: key pairs into the session, then the
 * header, then a body with one request per certificate. makeIR and makeKUR go on to protect and
 * encode that message, whereas makeKUR_ProtectedPart stops at the part to be protected and
 * composeMSG accepts a protection value from the caller. Failures are recorded with a check number
 * and the inner error text.
 */
#include "PInitReq.h"

#include <cstdio>
#include <cstring>

#include "PCMPCodeBase.h"
#include "PCertUtil2.h"
#include "PGenKeyPair.h"
#include "PPKIBody.h"
#include "PPKIHeader.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"

using B514Q::ByteString;

namespace {

// A match at offset 0 counts too, hence the comparison with >= 0 rather than > 0.
bool contains(ByteString& text, const char* part) { return text.find(part) >= 0; }

// Null and empty mean the same, so calling makeIR with two empty proofs composes the same requests
// as calling it with none.
bool given(ByteString* pop) { return pop && pop->getLength() != 0; }

}  // namespace

// Leaves the session to be supplied later; the methods here dereference m_pCMPCodeBase directly,
// so it must be set before any of them runs.
PInitReq::PInitReq() { m_pszClassName = "PInitReq"; }

PInitReq::PInitReq(PCMPCodeBase* session) : PInitReq() { m_pCMPCodeBase = session; }

PInitReq::~PInitReq() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PInitReq::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

// Maps an algorithm name and key size to a generator id, failing with 1 (RSA size), 4 (KCDSA size)
// or 5 (name). km marks a key management key, for which DSA and KCDSA are refused; other marks an
// additional certificate, whose KCDSA name is matched more loosely. Callers must initialise *alg,
// because some accepted names leave it unwritten.
int PInitReq::chooseAlgorithm(ByteString& name, int size, bool km, bool other, const char* sizeMember,
                              const char* nameMember, int* alg) {
    char text[160];
    if (name == "RSA") {
        if (size == 1024) {
            *alg = PGENKEYPAIR_RSA1024;
        } else if (size == 2048) {
            *alg = PGENKEYPAIR_RSA2048;
        } else {
            std::snprintf(text, sizeof text, "Key size %d RSA Algorithm is not supported.", size);
            return failAndSetErrorCode(sizeMember, 1, text);
        }
        return 0;
    }
    // Success without touching *alg: the caller's initial 0 is what later reaches the generator.
    // The same holds for the EC names below.
    if (!km && name == "DSA") return 0;
    // A substring test, so "ECDSA" passes whatever its size. "KCDSA" does not contain "EC" and
    // falls through to its own branch.
    if (contains(name, "EC")) return 0;
    const bool kcdsa = !km && (other ? contains(name, "KCDSA") : name == "KCDSA");
    if (kcdsa) {
        // Domain parameters present in the session take precedence, and the size is then not
        // examined: with them, size 512 is accepted, without them it ends in code 4.
        if (m_pCMPCodeBase->m_bsKCDSA_PQG.getLength() != 0) {
            *alg = PGENKEYPAIR_KCDSA_PQG;
        } else if (size == 1024) {
            *alg = PGENKEYPAIR_KCDSA1024;
        } else if (size == 2048) {
            *alg = PGENKEYPAIR_KCDSA2048;
        } else {
            std::snprintf(text, sizeof text, "Key size %d KCDSA Algorithm is not supported.", size);
            return failAndSetErrorCode(sizeMember, 4, text);
        }
        return 0;
    }
    // The name is cut to 100 characters so that the fixed text after it still fits into the
    // 160-byte buffer.
    std::snprintf(text, sizeof text, "%.100s Algorithm is not supported.", static_cast<char*>(name));
    return failAndSetErrorCode(nameMember, 5, text);
}

int PInitReq::getSignKeyPairAlgorithm(int* alg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignKeyPairAlgorithm");
    PCMPCodeBase* s = m_pCMPCodeBase;
    return chooseAlgorithm(s->m_bsAlgName, s->m_nAlgInfo, false, false, "m_pCMPCodeBase->m_nAlgInfo",
                           "m_pCMPCodeBase->m_bsAlgName", alg);
}

int PInitReq::getKmKeyPairAlgorithm(int* alg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKmKeyPairAlgorithm");
    PCMPCodeBase* s = m_pCMPCodeBase;
    return chooseAlgorithm(s->m_bsKmAlgName, s->m_nKmAlgInfo, true, false, "m_pCMPCodeBase->m_nAlgInfo",
                           "m_pCMPCodeBase->m_bsAlgName", alg);
}

// Makes the old pair the current one for an update that keeps its keys: the public key comes from
// the old certificate, the private key from the session. which is 0 for the signing pair, anything
// else for key management. Errors take base to base + 2, so base 8 yields 8, 9 or 10 and base 11
// yields 11, 12 or 13.
int PInitReq::takeOverOldPair(int which, int base) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    PCertUtil2 certUtil;
    ByteString pub = certUtil.getSubjectPublicKeyInfo(which == 0 ? s->m_bsOldSignCert : s->m_bsOldKmCert);
    if (certUtil.getErrorCode() != 0 || pub.getLength() == 0)
        return failAndSetErrorCode("certUtil", base, certUtil.getErrorInfo());
    ByteString key;
    const int keyRc = which == 0 ? s->getOldSignPrivateKeyInfo(&key) : s->getOldKmPrivateKeyInfo(&key);
    if (keyRc != 0) return failAndSetErrorCode("m_pCMPCodeBase", base + 1, s->getErrorInfo());
    const int rc = which == 0 ? s->setSignKeyPair(key, pub) : s->setKmKeyPair(key, pub);
    // Wiped before rc is looked at, so the private key copy is cleared whether or not the session
    // accepted the pair.
    key.erase();
    if (rc != 0) return failAndSetErrorCode("m_pCMPCodeBase", base + 2, s->getErrorInfo());
    return 0;
}

// Gives every additional certificate its pair, stopping at the first failure; pairs already set
// for earlier indexes stay in the session. Codes 1, 4 and 5 come from chooseAlgorithm, 6 to 11
// from here.
int PInitReq::genKeyPairForOtherCert(int msgType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "genKeyPairForOtherCert");
    PCMPCodeBase* s = m_pCMPCodeBase;
    for (int i = 0; i < s->getOtherCertCnt(); ++i) {
        int alg = 0;
        // Checked even when an update keeps the old keys and alg goes unused, so an unsupported
        // name or size fails that case as well.
        const int rc = chooseAlgorithm(s->m_pOtherAlgName[i], s->m_pOtherAlgInfo[i], false, true,
                                       "m_pCMPCodeBase->m_pOtherAlgInfo[i]", "m_pCMPCodeBase->m_pOtherAlgName", &alg);
        if (rc != 0) return rc;
        if (msgType == kIR) {
            if (s->generateOtherKeyPair(i, alg) != 0)
                return failAndSetErrorCode("m_pCMPCodeBase", 6, s->getErrorInfo());
        } else if (msgType == kKUR && s->isKeyUpdateWithNewKey()) {
            if (s->generateOtherKeyPair(i, alg) != 0)
                return failAndSetErrorCode("m_pCMPCodeBase", 7, s->getErrorInfo());
        } else if (msgType == kKUR) {
            PCertUtil2 certUtil;
            ByteString pub = certUtil.getSubjectPublicKeyInfo(s->m_pOtherOldCert[i]);
            if (certUtil.getErrorCode() != 0 || pub.getLength() == 0)
                return failAndSetErrorCode("certUtil", 8, certUtil.getErrorInfo());
            ByteString key;
            if (s->getOldOtherPriKeyInfo(i, &key) != 0)
                return failAndSetErrorCode("m_pCMPCodeBase", 9, s->getErrorInfo());
            const int setRc = s->setOtherKeyPair(i, key, pub);
            key.erase();
            if (setRc != 0) return failAndSetErrorCode("m_pCMPCodeBase", 10, s->getErrorInfo());
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "nMsgType(%d) is unknown PKIBody type.", msgType);
            return failAndSetErrorCode("nMsgType", 11, text);
        }
    }
    return 0;
}

// Puts all pairs the request needs into the session: signing, then key management, then the
// additional certificates. Check numbers are spread by case: a failed key management generation
// gives 4 (2 + 2) in an IR and 7 (5 + 2) in a KUR with new keys, while reuse of old pairs takes 8
// to 13.
int PInitReq::genKeyPair(int msgType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "genKeyPair");
    PCMPCodeBase* s = m_pCMPCodeBase;
    int signAlg = 0;
    if (getSignKeyPairAlgorithm(&signAlg) != 0) return failAndSetErrorCode("m_pCMPCodeBase", 1, getErrorInfo());
    // A key management pair is handled here only if the user makes it and the request is not
    // limited to the signing certificate.
    const bool userKm = s->isKmKeyGenUser() && s->m_bsGenCert != "sign";
    if (msgType == kIR || (msgType == kKUR && s->isKeyUpdateWithNewKey())) {
        const int base = msgType == kIR ? 2 : 5;
        if (msgType == kKUR && !s->isKmKeyGenUser()) s->m_bsKmPubKeyInfo.empty();
        // A pair whose public key is already in the session is kept, and generation is skipped;
        // the key management pair below follows the same rule.
        if (s->getSignPublicKeyInfo().getLength() == 0 && s->generateSignKeyPair(signAlg) != 0)
            return failAndSetErrorCode("m_pCMPCodeBase", base, s->getErrorInfo());
        if (userKm) {
            int kmAlg = 0;
            if (getKmKeyPairAlgorithm(&kmAlg) != 0)
                return failAndSetErrorCode("m_pCMPCodeBase", base + 1, getErrorInfo());
            if (s->getKmPublicKeyInfo().getLength() == 0 && s->generateKmKeyPair(kmAlg) != 0)
                return failAndSetErrorCode("m_pCMPCodeBase", base + 2, s->getErrorInfo());
        }
    } else if (msgType == kKUR) {
        if (!s->isKmKeyGenUser()) s->m_bsKmPubKeyInfo.empty();
        // The error entry was already recorded by takeOverOldPair, so its number is passed on
        // without another layer.
        if (takeOverOldPair(0, 8) != 0) return m_nErrorCode;
        if (userKm && takeOverOldPair(1, 11) != 0) return m_nErrorCode;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "nMsgType(%d) is unknown PKIBody type.", msgType);
        return failAndSetErrorCode("nMsgType", 14, text);
    }
    if (genKeyPairForOtherCert(msgType) != 0) return failAndSetErrorCode("this", 15, getErrorInfo());
    return 0;
}

// Builds everything but the protection. An IR names its sender by reference number and announces
// password-based protection; a KUR passes an empty reference number and announces a signature tied
// to the old signing certificate. The buildIR and makeKUR steps must supply the matching key.
int PInitReq::makePKIHeaderAndBody(int msgType, ByteString* signPOP, ByteString* kmPOP) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKIHeaderAndBody");
    if (newMessage(false, "The memory allocation is failed.") != 0) return m_nErrorCode;
    // Rejected before any key is touched, with the same two entries, 14 inside 2, that
    // genKeyPair's own type check would lead to.
    if (msgType != kIR && msgType != kKUR) {
        char text[64];
        std::snprintf(text, sizeof text, "nMsgType(%d) is unknown PKIBody type.", msgType);
        failAndSetErrorCode("nMsgType", 14, text);
        return failAndSetErrorCode("this", 2, getErrorInfo());
    }
    PCMPCodeBase* s = m_pCMPCodeBase;
    // Must precede the body, since the compose calls get the session and expect the pairs there.
    if (genKeyPair(msgType) != 0) return failAndSetErrorCode("this", 2, getErrorInfo());

    PPKIHeader header;
    ByteString none;
    if (setParties(header, msgType == kIR ? s->m_bsRefNum : none, s->m_bsRecipNonce, 3) != 0) return m_nErrorCode;
    if (msgType == kIR) {
        if (header.setProtectionAlg_PBM(s->getHashAlg(), s->m_nCAType) != 0)
            return failAndSetErrorCode("pkiHeader", 5, header.getErrorInfo());
    } else if (setSignProtection(header, s->m_bsOldSignCert, 5, 6) != 0) {
        return m_nErrorCode;
    }
    if (header.setPKIHeader(m_pPKIMessage) != 0) return failAndSetErrorCode("m_pPKIMessage", 7, header.getErrorInfo());

    PPKIBody pkiBodyProcess;
    RCertReqMessages certReqMessages;
    {
        RCertReqMsg msg;
        const int rc = given(signPOP) ? pkiBodyProcess.composePKIBody(&msg, s, msgType, *signPOP)
                                      : pkiBodyProcess.composePKIBody(&msg, s, msgType);
        if (rc != 0) return failAndSetErrorCode("pkiBodyProcess", 8, pkiBodyProcess.getErrorInfo());
        if (certReqMessages.add(&msg) != 0)
            return failAndSetErrorCode("certReqMessages", 9, certReqMessages.getErrorInfo());
    }
    // Requests are added in the order signing, key management, additional; "sign" drops only the
    // second.
    if (s->m_bsGenCert != "sign") {
        RCertReqMsg msg;
        // True when the key management pair is not the user's and a new one is due: any IR, or a
        // KUR with new keys. The overload taking a proof is then used even without one, with an
        // empty string standing in for null.
        const bool caMadeKey = !s->isKmKeyGenUser() && (msgType == kIR || s->isKeyUpdateWithNewKey());
        ByteString empty;
        int rc;
        if (caMadeKey || given(kmPOP))
            rc = pkiBodyProcess.composeKmKeyGen(&msg, s, msgType, kmPOP ? *kmPOP : empty);
        else
            rc = pkiBodyProcess.composeKmKeyGen(&msg, s, msgType);
        if (rc != 0) return failAndSetErrorCode("pkiBodyProcess", 10, pkiBodyProcess.getErrorInfo());
        if (certReqMessages.add(&msg) != 0)
            return failAndSetErrorCode("certReqMessages", 11, certReqMessages.getErrorInfo());
    }
    for (int i = 0; i < s->getOtherCertCnt(); ++i) {
        RCertReqMsg msg;
        if (pkiBodyProcess.composeOtherPKIBody(&msg, s, msgType, i) != 0)
            return failAndSetErrorCode("pkiBodyProcess", 12, pkiBodyProcess.getErrorInfo());
        if (certReqMessages.add(&msg) != 0)
            return failAndSetErrorCode("certReqMessages", 13, certReqMessages.getErrorInfo());
    }
    RPKIBody body;
    const int bodyRc = msgType == kKUR ? body.setKeyUpdateRequest(&certReqMessages)
                                       : body.setInitializationRequest(&certReqMessages);
    if (bodyRc != 0) return failAndSetErrorCode("pkiBody", 14, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0)
        return failAndSetErrorCode("m_pPKIMessage", 15, m_pPKIMessage->getErrorInfo());
    return 0;
}

// The authentication code serves as protection key, in line with the password-based algorithm set
// in the header.
ByteString& PInitReq::buildIR(ByteString* signPOP, ByteString* kmPOP) {
    if (headerAndBodyFailed(makePKIHeaderAndBody(kIR, signPOP, kmPOP)) != 0) return m_bsOutput;
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key = s->m_bsAuthCode;
    return protectAndEncode(m_pPKIMessage, key, s->m_bsOldSignCert, 15, 16, "m_pPKIMessage");
}

ByteString& PInitReq::makeIR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeIR");
    return buildIR(nullptr, nullptr);
}

ByteString& PInitReq::makeIR(ByteString& signPOP, ByteString& kmPOP) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeIR");
    return buildIR(&signPOP, &kmPOP);
}

// Signs with the old private key even when genKeyPair has just made a new pair, because the
// header's protection is bound to the old signing certificate.
ByteString& PInitReq::makeKUR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKUR");
    if (headerAndBodyFailed(makePKIHeaderAndBody(kKUR)) != 0) return m_bsOutput;
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    if (s->getOldSignPrivateKeyInfo(&key) != 0) {
        failAndSetErrorCode("pkiProtection", 2, s->getErrorInfo());
        return m_bsOutput;
    }
    return protectAndEncode(m_pPKIMessage, key, s->m_bsOldSignCert, 2, 3, "m_pPKIMessage");
}

// Fetches no signing key for the protection itself, yet an update that keeps its keys still reads
// the old private key through takeOverOldPair.
ByteString& PInitReq::buildProtectedPart(ByteString* signPOP, ByteString* kmPOP) {
    return protectedPart(makePKIHeaderAndBody(kKUR, signPOP, kmPOP));
}

ByteString& PInitReq::makeKUR_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKUR_ProtectedPart");
    return buildProtectedPart(nullptr, nullptr);
}

ByteString& PInitReq::makeKUR_ProtectedPart(ByteString& signPOP, ByteString& kmPOP) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKUR_ProtectedPart");
    return buildProtectedPart(&signPOP, &kmPOP);
}

ByteString& PInitReq::composeMSG(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeMSG");
    return compose(protection, true);
}
