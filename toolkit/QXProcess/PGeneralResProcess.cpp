/*
 * Reads a CMP answer to a genm into this object and its session, then turns the CA's settings text
 * into session fields. processGENP resets the results, decodes the message, checks the nonce and
 * branches on the body: a genp goes through readGeneralResponse and, last, checkProtection, while
 * an error message fills only the status, text and failure bits. parseCaEnvInfo is a second step,
 * to be called once processGENP has returned 0, because it works on the m_bsStatusString left
 * there and passes each pair to applyPair. Failures are reported through failAndSetErrorCode with
 * a member label and a check number.
 */
#include "PGeneralResProcess.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ObjectIdentifiers.h"
#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PGeneralNameUtil.h"
#include "PPublicKey.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPKIBody.h"
#include "RPKIFreeText.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RPKIStatusInfo.h"

using B514Q::ByteString;

namespace {

// Choice numbers of the PKIBody alternatives genp [22] and error [23], compared with the body's
// bit mask, which holds the choice here and not a set of flags.
const int kGenp = 22;
const int kError = 23;
// The toolkit's digest code for SHA-256, the form m_nHashAlg expects.
const int kSHA256 = 1012;

struct FailureBit {
    unsigned long value;
    const char* name;
};

// Bit n of the PKIFailureInfo BIT STRING is 0x80000000 shifted right by n, so badPOP, bit 9, is
// 0x00400000. Bits 10 to 13 and 25 have no row and therefore give no name.
const FailureBit kFailureBits[] = {
    {0x80000000UL, "badAlg"},           {0x40000000UL, "badMessageCheck"},   {0x20000000UL, "badRequest"},
    {0x10000000UL, "badTime"},          {0x08000000UL, "badCertId"},         {0x04000000UL, "badDataFormat"},
    {0x02000000UL, "wrongAuthority"},   {0x01000000UL, "incorrectData"},     {0x00800000UL, "missingTimeStamp"},
    {0x00400000UL, "badPOP"},           {0x00020000UL, "timeNotAvailable"},  {0x00010000UL, "unacceptedPolicy"},
    {0x00008000UL, "unacceptedExtension"}, {0x00004000UL, "addInfoNotAvailable"}, {0x00002000UL, "badSenderNonce"},
    {0x00001000UL, "badCertTemplate"},  {0x00000800UL, "signerNotTrusted"},  {0x00000400UL, "transactionIdInUse"},
    {0x00000200UL, "unsupportedVersion"}, {0x00000100UL, "notAuthorized"},   {0x00000080UL, "systemUnavail"},
    {0x00000020UL, "duplicateCertReq"},
};

// A sender DN of one single blank counts as absent, just like an empty one; checkProtection picks
// the protection kind by this.
bool blankName(ByteString& text) { return text.getLength() == 0 || text == " "; }

// strtol with base 10 over the value's bytes (no digits: 0).
long decimal(ByteString& value) {
    // strtol needs a terminating zero, which the counted octets need not have, so they are copied
    // into a string first. Digits are read up to the first other character: "2048bit" gives 2048.
    std::string text(reinterpret_cast<const char*>(value.getBuffer()), static_cast<size_t>(value.getLength()));
    return std::strtol(text.c_str(), nullptr, 10);
}

bool keyIs(ByteString& key, const char* name) { return key == name; }

}  // namespace

PGeneralResProcess::PGeneralResProcess()
    : m_lFailureInfo(0), m_usPasswdLen(0), m_usPasswdNumLen(0), m_bAllowSuspend(false) {
    m_pszClassName = "PGeneralResProcess";
}

PGeneralResProcess::PGeneralResProcess(PCMPCodeBase* session) : PGeneralResProcess() { m_pCMPCodeBase = session; }

PGeneralResProcess::~PGeneralResProcess() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PGeneralResProcess::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

// The session's m_nAlgInfo, which an alg_info or key_size pair sets; 0 without a session.
int PGeneralResProcess::getKeySize() const { return m_pCMPCodeBase ? m_pCMPCodeBase->m_nAlgInfo : 0; }

// Puts results and session settings back to their defaults, so that nothing from an earlier answer
// is mixed with the new one. CA types 1 and 2 start with both certificates, 3 and 4 with the
// signature certificate only; for another type the session keeps its m_bsGenCert and m_bsAlgName.
// Without a session only the object's own fields are reset.
void PGeneralResProcess::initialize() {
    m_nStatus = 0;
    m_bsStatusString.empty();
    m_lFailureInfo = 0;
    m_usPasswdLen = 0;
    m_usPasswdNumLen = 0;
    m_bAllowSuspend = false;
    m_bsDirServerIP.empty();
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (!s) return;
    s->m_bKmKeyGenUser = true;
    s->m_bKeyUpdateWithNewKey = true;
    s->m_bCaBackup = false;
    s->m_bsCaCert.empty();
    s->m_bsCaPubKeyInfo.empty();
    if (s->m_nCAType == 1 || s->m_nCAType == 2) {
        s->m_bsGenCert = "both";
        s->m_bsAlgName = "RSA";
    } else if (s->m_nCAType == 3 || s->m_nCAType == 4) {
        s->m_bsGenCert = "sign";
        s->m_bsAlgName = "RSA";
    }
}

int PGeneralResProcess::processGENP(ByteString& answer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processGENP");
    m_nErrorCode = 0;
    initialize();
    RPKIMessage message;
    if (readAnswer(answer, message) != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;
    RPKIHeader* header = message.getHeader();

    ByteString sender = header->getSender()->toASN1Object();
    PGeneralNameUtil genNameUtil;
    unsigned char choice = 0;
    ByteString label, value;
    if (header->getSender()->getErrorCode() != 0 || genNameUtil.parseGeneralName(sender, &choice, &label, &value) != 0)
        return failAndSetErrorCode("genNameUtil", 2, genNameUtil.getErrorInfo());
    // The answer's sender is the party the session addresses, so its name becomes the session's
    // recipient DN.
    s->m_bsRecipientDN = value;

    // Header bits 0x0020 and 0x0040 tell whether senderNonce and recipNonce are present. The CA's
    // senderNonce is kept as the session's recipient nonce, while a recipNonce must repeat the
    // nonce this session sent, which ties the answer to its request.
    if (header->getBitMask() & 0x0020) s->m_bsRecipNonce = header->getSenderNonce();
    if (header->getBitMask() & 0x0040) {
        ByteString& recipNonce = header->getRecipNonce();
        if (recipNonce != s->m_bsSenderNonce)
            return failAndSetErrorCode("genNameUtil", 3,
                                       "The RecipNonce is different from SenderNonce correspondeing genm message.");
    }

    RPKIBody* body = message.getBody();
    if (body->getBitMask() == kGenp) return readGeneralResponse(message);
    // An error message counts as a successful read: the method returns 0 and the refusal shows in
    // m_nStatus. Only the first free text is taken, and if it cannot be read the status string
    // stays empty, as initialize left it.
    if (body->getBitMask() == kError) {
        ByteString content;
        RErrorMsgContent error;
        if (PCMPUtil::bodyContent(body, &content) != 0 || error.fromASN1Object(content) != 0)
            return failAndSetErrorCode("errorMsgContent", 8, error.getErrorInfo());
        RPKIStatusInfo* status = error.getPKIStatusInfo();
        m_nStatus = static_cast<int>(status->getPKIStatus());
        RPKIFreeText* text = status->getPKIFreeText();
        if ((status->getBitMask() & 0x01) && text->count() > 0) {
            ByteString first = text->getUTF8String(0, false);
            if (text->getErrorCode() == 0) m_bsStatusString = first;
        }
        m_lFailureInfo = (status->getBitMask() & 0x02) ? static_cast<long>(status->getPKIFailureInfo()) : 0;
        return 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "The PKI body type %d is not genp.", static_cast<int>(body->getBitMask()));
    return failAndSetErrorCode("pPKIBody", 9, text);
}

// Collects the header text and the certificates first and checks the protection last, because the
// certificate needed for a signature arrives in this same body. What has been stored in the
// session by then counts only when this method returns 0.
int PGeneralResProcess::readGeneralResponse(RPKIMessage& message) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    RPKIHeader* header = message.getHeader();
    if (header->getBitMask() & 0x0080) {
        RPKIFreeText* freeText = header->getFreeText();
        if (freeText->count() > 0) {
            ByteString first = freeText->getUTF8String(0, false);
            if (freeText->getErrorCode() == 0) m_bsStatusString = first;
        }
    }
    ByteString content;
    RGenMsgContent genMsgContent;
    if (PCMPUtil::bodyContent(message.getBody(), &content) != 0 || genMsgContent.fromASN1Object(content) != 0)
        return failAndSetErrorCode("genMsgContent", 4, genMsgContent.getErrorInfo());
    for (int i = 0; i < genMsgContent.count(); ++i) {
        RInfoTypeAndValue info;
        if (genMsgContent.getRecord(i, &info) != 0)
            return failAndSetErrorCode("genMsgContent", 5, genMsgContent.getErrorInfo());
        ByteString type = info.getInfoType();
        if (info.getErrorCode() != 0) return failAndSetErrorCode("infoTypeAndValue", 5, info.getErrorInfo());
        // An item without a value has nothing to store and is passed over; items of other types
        // are ignored as well.
        if (!(info.getBitMask() & 0x01)) continue;
        ByteString value = info.getInfoValue();
        if (info.getErrorCode() != 0) return failAndSetErrorCode("infoTypeAndValue", 5, info.getErrorInfo());
        if (type == qx::oid::kItCaProtEncCert) {
            // parseCaCert takes no argument, so the certificate has to be in the session before
            // the call. CA types 2 and 4 use this certificate as the KM certificate too, while the
            // other types get one only from a kCaKmCert item.
            s->m_bsCaCert = value;
            if (s->parseCaCert() != 0) return failAndSetErrorCode("m_pCMPCodeBase", 6, s->getErrorInfo());
            if (s->m_nCAType == 2 || s->m_nCAType == 4) s->setCaKMCert(value);
        } else if (type == qx::oid::kCaKmCert) {
            s->setCaKMCert(value);
        }
    }
    return checkProtection(message);
}

// Finds the algorithm the message names, compares its kind with the one the session demands, then
// verifies with the matching secret or key. Each refusal carries check number 7.
int PGeneralResProcess::checkProtection(RPKIMessage& message) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString oid;
    if (protectionAlgorithm(message, "pkiProtection", 7, &oid) != 0) return m_nErrorCode;
    // The kind is the session's, never the message's: a key the CA may
    // publish must not be taken as the shared secret.
    const bool byPassword = blankName(s->m_bsSenderDN);
    // Refuses a mismatch in both directions: a MAC when the session has a sender DN, and a
    // signature when it has none.
    if ((oid == qx::oid::kPasswordBasedMac) != byPassword)
        return failAndSetErrorCode("pkiProtection", 7, "The protection algorithm is not the one this session expects.");
    if (byPassword) return verifyProtection(message, s->m_bsAuthCode, "pkiProtection", 7);
    PPublicKey publicKey;
    // The CA certificate came with the message it is to verify, so a good signature alone would
    // prove nothing. It must also have issued the signature certificate the session already holds;
    // if either one is empty the check fails.
    if (s->m_bsCaCert.getLength() == 0 || s->m_bsOldSignCert.getLength() == 0 ||
        publicKey.isIssuerCert(s->m_bsCaCert, s->m_bsOldSignCert, false) != 0)
        return failAndSetErrorCode("pkiProtection", 7, "The CA certificate did not issue the current certificate.");
    return verifyProtection(message, s->m_bsCaPubKeyInfo, "pkiProtection", 7);
}

// Stores one pair in the session or in this object. Pairs are applied in the order of the text, so
// a repeated key overwrites the earlier value. An unknown key is ignored and gives 0; only a
// refused other_cnt fails.
int PGeneralResProcess::applyPair(ByteString& key, ByteString& value) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (keyIs(key, "cert_type")) {
        s->m_bsCertType = value;
    } else if (keyIs(key, "alg_name")) {
        s->m_bsAlgName = value;
    } else if (keyIs(key, "alg_info")) {
        s->m_nAlgInfo = static_cast<int32_t>(decimal(value));
    } else if (keyIs(key, "km_alg_name")) {
        s->m_bsKmAlgName = value;
    } else if (keyIs(key, "km_alg_info")) {
        s->m_nKmAlgInfo = static_cast<int32_t>(decimal(value));
    } else if (keyIs(key, "gen_cert")) {
        s->m_bsGenCert = value;
    } else if (keyIs(key, "km_key_gen")) {
        // Any value but "ca" leaves key generation to the user. For CA type 3 the mere presence of
        // this key changes the default "sign" to "both", and a gen_cert pair further on can still
        // replace that.
        s->m_bKmKeyGenUser = value != "ca";
        if (s->m_nCAType == 3) s->m_bsGenCert = "both";
    } else if (keyIs(key, "km_key_backup")) {
        s->m_bCaBackup = value != "user";
    } else if (keyIs(key, "passwd_len")) {
        m_usPasswdLen = static_cast<uint16_t>(decimal(value));
    } else if (keyIs(key, "passwd_num_len")) {
        m_usPasswdNumLen = static_cast<uint16_t>(decimal(value));
    } else if (keyIs(key, "allow_suspend")) {
        // Only a value starting with a lower-case "f" turns suspension off; an empty value allows
        // it.
        m_bAllowSuspend = value.getLength() == 0 || value.getBuffer()[0] != 'f';
    } else if (keyIs(key, "dir_server_addr")) {
        m_bsDirServerIP = value;
    } else if (keyIs(key, "other_cnt")) {
        // This count decides how the keys after it are read, so other_cnt has to precede the
        // otherN_ keys. While it is 0, the names key_size, post_method, signature_algorithm and
        // ssn are recognised instead.
        if (s->setOtherCertCnt(static_cast<int>(decimal(value))) != 0)
            return failAndSetErrorCode("m_pCMPCodeBase", 1, s->getErrorInfo());
    } else if (s->m_nOtherCertCnt == 0) {
        if (keyIs(key, "key_size")) {
            s->m_nAlgInfo = static_cast<int32_t>(decimal(value));
        } else if (keyIs(key, "post_method")) {
            s->m_bsGenCert = value;
        } else if (keyIs(key, "signature_algorithm")) {
            std::string lower(reinterpret_cast<const char*>(value.getBuffer()), static_cast<size_t>(value.getLength()));
            // tolower is undefined for negative char values, hence the cast to unsigned char. A
            // name such as "SHA256withRSA" then matches "sha256"; any other algorithm leaves
            // m_nHashAlg unchanged.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find("sha256") != std::string::npos) s->m_nHashAlg = kSHA256;
        } else if (keyIs(key, "ssn")) {
            s->m_bsIDN = value;
        }
    } else {
        // Key numbers start at 1 and the arrays at 0: other2_alg_info goes to m_pOtherAlgInfo[1].
        // A number above the count matches nothing and is ignored.
        for (int k = 1; k <= s->m_nOtherCertCnt; ++k) {
            char name[48];
            std::snprintf(name, sizeof name, "other%d_gen_cert", k);
            if (keyIs(key, name)) {
                s->m_pOtherGenCert[k - 1] = value;
                break;
            }
            std::snprintf(name, sizeof name, "other%d_alg_name", k);
            if (keyIs(key, name)) {
                s->m_pOtherAlgName[k - 1] = value;
                break;
            }
            std::snprintf(name, sizeof name, "other%d_alg_info", k);
            if (keyIs(key, name)) {
                s->m_pOtherAlgInfo[k - 1] = static_cast<int32_t>(decimal(value));
                break;
            }
        }
    }
    return 0;
}

// Cuts the text at each "$" and the pair at its first "=", so a value may itself contain "=". In
// "gen_cert=both$" the "$" is at 13 and the key has 8 octets, which leaves 13 - 8 - 1 = 4 for the
// value. A pair without "=", an empty one included, stops with 1, and the pairs before it stay
// applied.
int PGeneralResProcess::parseCaEnvInfo() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCaEnvInfo");
    m_nErrorCode = 0;
    // With a non-zero status the string holds the CA's error text and not settings.
    if (m_nStatus != 0) return 0;
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (!s) return failAndSetErrorCode("m_pCMPCodeBase", 1, "The session is not set.");
    ByteString text = m_bsStatusString;
    const unsigned char* p = text.getBuffer();
    const long n = text.getLength();
    long start = 0;
    for (long i = 0; i < n; ++i) {
        if (p[i] != '$') continue;
        const unsigned char* pair = p + start;
        const long pairLength = i - start;
        start = i + 1;
        const void* eq = pairLength > 0 ? std::memchr(pair, '=', static_cast<size_t>(pairLength)) : nullptr;
        if (!eq) return failAndSetErrorCode("pValue", 1, "Environment variable transport error.");
        const long keyLength = static_cast<const unsigned char*>(eq) - pair;
        ByteString key(pair, keyLength);
        ByteString value(pair + keyLength + 1, pairLength - keyLength - 1);
        if (applyPair(key, value) != 0) return 1;
    }
    // When the user generates the KM key and no algorithm was named for it, it follows the
    // signature key, size included. With alg_name=ECDSA and alg_info=256 the KM key becomes ECDH
    // with 256. This has to wait until the last pair, since a later one may name the algorithm.
    if (s->m_bKmKeyGenUser && s->m_bsGenCert != "sign" && s->m_bsKmAlgName.getLength() == 0) {
        if (s->m_bsAlgName == "RSA" || s->m_bsAlgName == "ECC") {
            s->m_bsKmAlgName = s->m_bsAlgName;
        } else if (s->m_bsAlgName == "ECDSA") {
            s->m_bsKmAlgName = "ECDH";
        } else {
            return failAndSetErrorCode("m_bsKmAlgName", 2, "The KM algorithm information is required.");
        }
        s->m_nKmAlgInfo = s->m_nAlgInfo;
    }
    return 0;
}

ByteString& PGeneralResProcess::getFailureInfoMsg() {
    m_bsOutput.empty();
    // The mask drops the sign extension a 64-bit long may carry when bit 31 is set. The comparison
    // is for equality, so two bits set together match no row. The returned reference is to
    // m_bsOutput, which the next call overwrites.
    const unsigned long bits = static_cast<unsigned long>(m_lFailureInfo) & 0xFFFFFFFFUL;
    for (const FailureBit& bit : kFailureBits)
        if (bits == bit.value) m_bsOutput = bit.name;
    return m_bsOutput;
}
