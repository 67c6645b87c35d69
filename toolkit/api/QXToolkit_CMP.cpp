/*
 * Runs certificate issuance, update, revocation and KM key recovery against a CA over CMP, and
 * offers these as C exports. An export checks its arguments, calls the matching worker in qxtk
 * and, except for revocation, copies the results to the caller's buffers; pairs of certificate and
 * key travel as three parallel lists of types, certificates and keys. Inside a worker the request
 * builders and answer processors share one PCMPCodeBase session, and one CmpChannel carries the
 * messages. Issuance, update and recovery start with a genm/genp exchange, then exchange their own
 * request and answer and close with a confirmation; revocation is a single rr/rp exchange.
 * Protocol and CA choices persist in the context's ucCMPOption bits, and bit 0x01 must be on
 * before a CA can be contacted.
 */
#include "QXToolkit_CMP.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CTCPComm.h"
#include "PCMPCodeBase.h"
#include "PConfirm.h"
#include "PGeneralMessage.h"
#include "PGeneralResProcess.h"
#include "PInitReq.h"
#include "PInitResProcess.h"
#include "PKeyRecovReq.h"
#include "PKeyRecovResProcess.h"
#include "PPlainText.h"
#include "PPrivateKey.h"
#include "PRFC3280_PathValidation.h"
#include "PRevocationReq.h"
#include "PRevocationResProcess.h"
#include "QXAlgo.h"
#include "QXRandom.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_PubKey.h"
#include "QXToolkit_QXAP.h"
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "UFilePlus.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// Compared with the session's current hash algorithm in identityStep, to see whether the CA
// certificate should decide the hash instead.
const int kSHA1 = 1011;
// Length of R in bytes. identityStep refuses a generator result of another length.
const int kRandomLength = 20;
const unsigned int kRandomFailed = QXTK_ERR_RANDOM;
const unsigned int kBadCertificate = QXTK_ERR_BAD_CERT;
const unsigned int kBadPrivateKey = QXTK_ERR_BAD_PRIKEY;
const unsigned int kFileRead = QXTK_ERR_FILE_READ;

// A text of a processing class as a NUL-terminated string.
std::string textOf(const ByteString& b) {
    // The length comes from the ByteString, not from a terminator, so NUL bytes inside the text
    // survive. Callers that want the text cut at the first NUL go through c_str().
    return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength()));
}

// Treats null and empty alike, so an optional argument can be left out in either way.
bool given(const char* text) { return text && text[0]; }

// One connection to the CA for the length of a transaction: the protocol
// check, the connection, the exchanges of one request and its answer and the
// closing message that is not answered.
class CmpChannel {
public:
    // Both pointers are kept, not copied: the context and the function name must outlive the
    // channel. The workers meet this by holding the channel as a local variable.
    CmpChannel(QXTOOLKIT_CTX* ctx, const char* func) : m_ctx(ctx), m_func(func) {
        m_tcp.SetQXTKCtx(ctx);
        const int timeout = getTimeout(ctx);
        m_tcp.SetTimeOut(timeout);
        // The exchanges of one transaction share the export call's budget.
        m_tcp.SetDeadline(exchangeDeadline(ctx, timeout * kCallNetworkTimeOuts));
    }

    // Must succeed before the first exchange. It refuses unless bit 0x01 of ucCMPOption is on,
    // which QXTK_CMP_SetProtocol sets for protocol 1; protocol 2 sets 0x02 instead and ends here
    // as not supported. The connect error shows the port after narrowing to 16 bits, which is the
    // one that was tried.
    unsigned int open(const char* caIP, int port) {
        if (!(m_ctx->ucCMPOption & 0x01)) return fail(m_ctx, m_func, __LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgCmpHttp);
        if (m_tcp.Connect(caIP, static_cast<unsigned short>(port)) != 0)
            return failf(m_ctx, m_func, __LINE__, QXTK_ERR_CMP_CONNECT, kMsgCmpConnect, caIP,
                         static_cast<int>(static_cast<unsigned short>(port)),
                         static_cast<char*>(m_tcp.getErrorInfo()));
        return QXTK_OK;
    }

    // Sends the request and reads the answer. A flag-6 reply (the CA's
    // refusal) fails with its text under rejectName.
    unsigned int exchange(const char* reqName, const char* respName, const char* rejectName, const char* reqLabel,
                          const char* respLabel, ByteString& request, ByteString* response) {
        // The names serve different failures: reqName appears when sending fails, respName when
        // receiving fails, and rejectName when the CA refuses.
        unsigned int rc = send(reqName, reqLabel, request);
        if (rc != QXTK_OK) return rc;
        unsigned char flag = 0;
        response->empty();
        const int got = m_tcp.recvCMPMessage(&flag, response);
        // A timeout is told apart from other receive errors, so the caller gets QXTK_ERR_TIME_OUT
        // and not the general receive code.
        if (got == CTCPComm::kTimeOut)
            return failf(m_ctx, m_func, __LINE__, QXTK_ERR_TIME_OUT, kMsgTimeOut, "CA Server");
        if (got != 0)
            return failf(m_ctx, m_func, __LINE__, QXTK_ERR_CMP_RECV, kMsgCmpRecv, respName,
                         static_cast<char*>(m_tcp.getErrorInfo()));
        // Logged before the flag is looked at, so a refusal reaches the log as well as a proper
        // answer.
        Logh(m_ctx, "INFO", __FILE__, __LINE__, m_func, response, "%s", respLabel);
        if (flag == 6) {
            // The reason is copied before the response is emptied, since the text lives in that
            // buffer. Going through c_str() drops whatever follows a first NUL.
            const std::string reason = textOf(*response).c_str();
            response->empty();
            return failf(m_ctx, m_func, __LINE__, QXTK_ERR_CMP_REJECTED, kMsgCmpRejected, rejectName, reason.c_str());
        }
        return QXTK_OK;
    }

    // Sends one message and waits for nothing. exchange() builds on it, and confirm() uses it
    // alone for the message that gets no reply. The message is logged first, so the log also shows
    // one that could not be sent.
    unsigned int send(const char* name, const char* label, ByteString& message) {
        Logh(m_ctx, "INFO", __FILE__, __LINE__, m_func, &message, "%s", label);
        if (m_tcp.sendCMPMessage(0, message) != 0)
            return failf(m_ctx, m_func, __LINE__, QXTK_ERR_CMP_SEND, kMsgCmpSend, name,
                         static_cast<char*>(m_tcp.getErrorInfo()));
        return QXTK_OK;
    }

    void close() { m_tcp.Close(); }

private:
    QXTOOLKIT_CTX* m_ctx;
    const char* m_func;
    CTCPComm m_tcp;
};

// The status check of an ip, kup or krp: only 0 lets the transaction go on.
unsigned int checkStatus(QXTOOLKIT_CTX* ctx, const char* func, const char* step, int status, ByteString& text) {
    // Status 1 does not pass either: it falls through the table below and fails as "Unknown".
    if (status == 0) return QXTK_OK;
    const char* kind = status == 2   ? "Rejection"
                       : status == 3 ? "Waiting"
                       : status == 4 ? "RevocatoinWarning"
                       : status == 5 ? "RevocationNotification"
                       : status == 6 ? "KeyUpdateWarning"
                                     : "Unknown";
    // Joins the kind and the CA's own text. Status 2 with the text "bad reference" gives
    // "Rejection : bad reference", reported under the name of the step.
    const std::string reason = std::string(kind) + " : " + textOf(text).c_str();
    return failf(ctx, func, __LINE__, QXTK_ERR_CMP_REJECTED, kMsgCmpRejected, step, reason.c_str());
}

// The first exchange of issuance, update and recovery: the genm built, the
// connection opened, the genp read and its status checked.
unsigned int runGeneral(QXTOOLKIT_CTX* ctx, const char* func, PCMPCodeBase& s, CmpChannel& channel,
                        const char* caIP, int port, PGeneralResProcess& genp) {
    // The genm is built before the connection is opened, so a local build failure never contacts
    // the CA.
    PGeneralMessage genm(&s);
    ByteString request = genm.makeGENM();
    if (genm.getErrorCode() != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_GENM, kMsgCmpGenm, genm.getErrorInfo());
    unsigned int rc = channel.open(caIP, port);
    if (rc != QXTK_OK) return rc;
    ByteString answer;
    rc = channel.exchange("GENM", "GENP", "GENM", "GENM Message", "GENP Message", request, &answer);
    if (rc != QXTK_OK) return rc;
    // genp belongs to the caller because it is needed after this function returns:
    // applyEnvironment parses the CA environment out of the same object.
    if (genp.processGENP(answer) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_GENP, kMsgCmpGenp, genp.getErrorInfo());
    // The CA's status text is the whole error message here, without the kind and step name that
    // checkStatus adds for the later answers.
    if (genp.getStatus() != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_REJECTED, textOf(genp.getStatusString()).c_str());
    return QXTK_OK;
}

// The CA environment: its text read into the session, special-purpose slots
// refused when the caller cannot take them, the KCDSA domain parameters.
unsigned int applyEnvironment(QXTOOLKIT_CTX* ctx, const char* func, PCMPCodeBase& s, PGeneralResProcess& genp,
                              bool pairsOnly, unsigned int buildCode, const char* buildText) {
    // Needs a genp that runGeneral has already processed. It must run before the main request is
    // built, because the slots and algorithm settings checked below are read from the session
    // after this parse.
    if (genp.parseCaEnvInfo() != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_GENP, kMsgCmpGenp, genp.getErrorInfo());
    // pairsOnly comes from the exports with separate sign and KM buffers, which have nowhere to
    // put further pairs. Refusing now stops the transaction before the CA is asked to issue them.
    if (pairsOnly && s.getOtherCertCnt() > 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_SPECIAL_CERT, kMsgCmpSpecialCert);
    // The domain parameters are looked up from the session's algorithm info and put back into the
    // session. A failure is reported with the caller's code, so that issuance shows it as an IR
    // error and update as a KUR error.
    if (s.m_bsAlgName == "KCDSA") {
        ByteString p, q, g;
        getKCDSA_PQG(s.m_nAlgInfo, &p, &q, &g);
        if (s.setKCDSA_PQG(p, q, g) != 0) return fail(ctx, func, __LINE__, buildCode, buildText, s.getErrorInfo());
    }
    return QXTK_OK;
}

// The identity step: with the caller's identification number (none: no
// step), the CA's KM certificate, a fresh R and the hash it goes with.
unsigned int identityStep(QXTOOLKIT_CTX* ctx, const char* func, PCMPCodeBase& s, const char* idn,
                          const char* caCertLocation, ByteString* random) {
    // Clearing R first gives an empty value a meaning: collectResults takes it as "no identity
    // step was made" and leaves the sign key as it is.
    random->erase();
    if (!given(idn)) return QXTK_OK;
    // Without a location the session's KM certificate is left as it stands, and that one is used
    // below.
    if (given(caCertLocation)) {
        ByteString cert;
        const unsigned int rc = getCaKMCert(ctx, func, caCertLocation, &cert);
        if (rc != QXTK_OK) return rc;
        s.setCaKMCert(cert);
    }
    QXRandom generator;
    QXAlgo algo;
    // Success needs both a zero return code and exactly 20 bytes. Anything else wipes the partial
    // value before failing.
    if (generator.GenerateRandom(algo.RD_SHA1Random(), kRandomLength, random) != 0 ||
        random->getLength() != kRandomLength) {
        random->erase();
        return fail(ctx, func, __LINE__, kRandomFailed, kMsgRandomFailed, generator.getErrorInfo());
    }
    // The hash is taken from the CA KM certificate's signature algorithm only if the session still
    // has the kSHA1 value and the context names no hash of its own. A caller's explicit choice is
    // thus never overridden. It is settled before setEncryptedVID, so that call works with the
    // final choice.
    if (s.getHashAlg() == kSHA1 && ctx->nHashAlg <= 0) {
        int hashAlg = 0;
        const unsigned int rc = getHashAlgFromSignAlgo(ctx, func, s.getCaKMCert(), &hashAlg);
        if (rc != QXTK_OK) {
            random->erase();
            return rc;
        }
        s.setHashAlg(hashAlg);
    }
    // This local copy of the identification number is wiped as soon as the session has taken it.
    ByteString number(idn);
    s.setEncryptedVID(number, *random);
    number.erase();
    return QXTK_OK;
}

// Appends one pair to the result lists; the key copy is wiped.
void appendPair(PPlainText* types, PPlainText* certs, PPlainText* keys, const char* type, ByteString& cert,
                ByteString& key) {
    // The lists are parallel: entry i of types, certs and keys describes one pair. Adding to all
    // three together keeps the indexes in step, which unpackPairs and certUpdate rely on. The key
    // argument is empty for the caller afterwards.
    types->add(type);
    certs->add(cert);
    keys->add(key);
    key.erase();
}

// The issued pairs in list order: sign, KM, then the special-purpose slots.
// R, when one was made, goes into the sign key first.
unsigned int collectResults(QXTOOLKIT_CTX* ctx, const char* func, PCMPCodeBase& s, bool sign, bool km,
                            ByteString& random, PPlainText* types, PPlainText* certs, PPlainText* keys,
                            ByteString* caPubs, const char* prefix) {
    // Holds fixed texts and a flow prefix only, the longest being "(OUT) New SignCert". The type
    // names of special-purpose slots go straight to Log and are not squeezed into this buffer.
    char label[96];
    if (sign) {
        ByteString key;
        if (s.getSignPrivateKeyInfo(&key) != 0) {
            random.erase();
            return fail(ctx, func, __LINE__, kBadPrivateKey, kMsgBadPrivateKey, s.getErrorInfo());
        }
        // R has to go into the key before appendPair, because the list receives the key as it is
        // at that moment. On failure both the key and R are wiped, as neither is handed on.
        if (random.getLength() != 0) {
            PPrivateKey privateKey;
            if (privateKey.setRandomNumber(&key, random) != 0) {
                key.erase();
                random.erase();
                return fail(ctx, func, __LINE__, kBadPrivateKey, kMsgBadPrivateKey, privateKey.getErrorInfo());
            }
        }
        random.erase();
        std::snprintf(label, sizeof label, "(OUT) %sSignCert", prefix);
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &s.getSignCert(), "%s", label);
        appendPair(types, certs, keys, "sign", s.getSignCert(), key);
    }
    // Covers the path without a sign pair, where the wipe inside the block above did not run. Past
    // this point R is no longer needed.
    random.erase();
    if (km) {
        ByteString key;
        if (s.getKmPrivateKeyInfo(&key) != 0)
            return fail(ctx, func, __LINE__, kBadPrivateKey, kMsgBadPrivateKey, s.getErrorInfo());
        std::snprintf(label, sizeof label, "(OUT) %sKmCert", prefix);
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &s.getKmCert(), "%s", label);
        appendPair(types, certs, keys, "km", s.getKmCert(), key);
    }
    // One index links the type name, the certificate and the private key of a slot. The type name
    // comes from the session and becomes the entry's name in the types list.
    for (int i = 0; i < s.getOtherCertCnt(); ++i) {
        ByteString key;
        if (s.getOtherPrivateKeyInfo(i, &key) != 0)
            return fail(ctx, func, __LINE__, kBadPrivateKey, kMsgBadPrivateKey, s.getErrorInfo());
        const std::string type = textOf(s.m_pOtherGenCert[i]);
        Log(ctx, "INFO", __FILE__, __LINE__, func, "(OUT) %s%s CertAndKey", prefix, type.c_str());
        std::snprintf(label, sizeof label, "(OUT) %sCert", prefix);
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &s.m_pOtherCert[i], "%s", label);
        appendPair(types, certs, keys, type.c_str(), s.m_pOtherCert[i], key);
    }
    *caPubs = s.getCaPubs();
    Logh(ctx, "INFO", __FILE__, __LINE__, func, caPubs, "(OUT) CaPubs");
    return QXTK_OK;
}

// Replaces dst's items by src's.
void copyList(PPlainText& src, PPlainText* dst) {
    // src and dst must be different lists, since clearing dst first would otherwise destroy the
    // items to be copied.
    dst->clear();
    for (int i = 0; i < src.count(); ++i) dst->add(src.get(i));
}

// The closing confirmation, sent without waiting for an answer.
unsigned int confirm(QXTOOLKIT_CTX* ctx, const char* func, PCMPCodeBase& s, CmpChannel& channel, bool keyUpdate,
                     const char* label) {
    // Works on the same session as the exchanges before it. keyUpdate is true only for the update
    // flow; issuance and recovery pass false. The connection is closed here only once the message
    // has gone out.
    PConfirm conf;
    conf.setCMPCodeBase(&s);
    ByteString message = conf.makeConfirm(keyUpdate);
    if (conf.getErrorCode() != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_CONF, kMsgCmpConf, conf.getErrorInfo());
    const unsigned int rc = channel.send("CONF", label, message);
    if (rc != QXTK_OK) return rc;
    channel.close();
    return QXTK_OK;
}

// A null address is logged as the word NULL, because handing a null pointer to %s is undefined.
void logInputs(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port) {
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) CA IP = %s, Port = %d", caIP ? caIP : "NULL", port);
}

// The identification number is logged by its length only.
void logIdentity(QXTOOLKIT_CTX* ctx, const char* func, const char* idn, const char* caCertLocation) {
    // A 13-character number is logged as "(13)", and a null or empty one as "NULL". The number
    // itself never reaches the log from here.
    char idnText[32] = "NULL";
    if (given(idn)) std::snprintf(idnText, sizeof idnText, "(%d)", static_cast<int>(std::strlen(idn)));
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) IDN = %s, CaCert = %s", idnText,
        given(caCertLocation) ? caCertLocation : "NULL");
}

// 0 when the certificate validates to one of the context's trusted
// certificates; else 1500 with the reason.
unsigned int checkCaKmTrust(QXTOOLKIT_CTX* ctx, const char* func, ByteString& cert) {
    // The line number is passed in, so the error points at the check that failed and not at this
    // helper.
    auto untrusted = [&](int line, const char* why) {
        return fail(ctx, func, line, kBadCertificate, kMsgBadCertificate, why);
    };
    // An empty or unset trusted list refuses the certificate; a download is never accepted for
    // want of something to compare it with.
    if (!ctx->pTrustedCerts || ctx->pTrustedCerts->getLength() == 0)
        return untrusted(__LINE__, "The downloaded CA KM certificate cannot be trusted: no trusted certificate is set.");
    PPlainText anchors;
    if (anchors.fromASN1Object(*ctx->pTrustedCerts) != 0 || anchors.count() == 0)
        return untrusted(__LINE__, "The downloaded CA KM certificate cannot be trusted: the trusted list does not decode.");
    RPCaPubs candidates;
    PRFC3280_PathValidation validation;
    for (int i = 0; i < anchors.count(); ++i) {
        // Each trusted certificate is used twice: in candidates as material for building the path,
        // and in validation as an anchor where a path may end. One entry that fails to decode
        // refuses the whole check and is not skipped.
        ByteString der = anchors.get(i);
        RCertificate anchor;
        if (anchor.fromASN1Object(der) != 0 || candidates.add(&anchor) != 0 || validation.addTrustAnchor(der) != 0)
            return untrusted(__LINE__, "The downloaded CA KM certificate cannot be trusted: a trusted certificate "
                                       "does not decode.");
    }
    ByteString caPubs = candidates.toASN1Object();
    bool trusted = false;
    validation.setCertType(PRFC3280_PathValidation::TYPE_KM);
    // The order matters: composeCertPath builds the path from the candidates, and trustRootCert
    // then tells whether its root is one of the anchors. The error code belongs to the
    // toASN1Object call above, which reports no failure through its result.
    if (candidates.getErrorCode() != 0 || validation.composeCertPath(cert, caPubs) != 0 ||
        validation.trustRootCert(&trusted) != 0 || !trusted)
        return untrusted(__LINE__, "The downloaded CA KM certificate has no path to a trusted certificate.");
    // Reaching an anchor is not enough; the certificates on the path must also verify. The
    // validator's own text is preferred, with a general sentence when it gives none.
    if (validation.verifyCert(0) != 0) {
        ByteString why = validation.getErrForUser();
        return untrusted(__LINE__, why.getLength() ? static_cast<char*>(why)
                                                   : "The downloaded CA KM certificate does not validate.");
    }
    return QXTK_OK;
}

// What differs between the issuance (ir/ip) and the update (kur/kup) exchange.
struct IssueFlow {
    // Selects makeKUR and processKUP over makeIR and processIP, and decides how the issued pairs
    // are recognised. It is also passed on to the confirmation.
    bool update;
    // The request code and message report a request that could not be built; the response pair
    // below reports an answer that could not be processed.
    unsigned int requestCode;
    const char* requestMsg;
    unsigned int responseCode;
    const char* responseMsg;
    // The three names go to exchange() in this order: for a failed send, a failed receive and a
    // refusal. The last also names the step in checkStatus.
    const char* sent;
    const char* expected;
    const char* received;
    const char* sentLabel;
    const char* receivedLabel;
    // Put in front of the logged result names: "New " turns "(OUT) SignCert" into "(OUT) New
    // SignCert".
    const char* resultPrefix;
    const char* confirmLabel;
};

// The values are matched to the fields by position, so a field added to or moved in IssueFlow must
// be changed in both tables as well.
const IssueFlow kIssueFlow = {false,     QXTK_ERR_CMP_IR, kMsgCmpIr,    QXTK_ERR_CMP_IP, kMsgCmpIp, "IR", "IP", "IP",
                              "IR Message", "IP nMessage", "",          "Conf Message"};
const IssueFlow kUpdateFlow = {true,        QXTK_ERR_CMP_KUR, kMsgCmpKur,    QXTK_ERR_CMP_KUP, kMsgCmpKup, "KUR", "KUP",
                               "KUP",       "KUR Message",    "KUP Message", "New ",           "CONF Message"};

// Sends the request, reads the answer, builds the results and confirms them;
// the caller's lists change only after the confirmation went out. The
// results are made before the confirmation: a local failure leaves the CA
// unconfirmed rather than the issued pair lost.
unsigned int exchangeAndConfirm(QXTOOLKIT_CTX* ctx, const char* func, PCMPCodeBase& s, CmpChannel& channel,
                                const IssueFlow& flow, ByteString& random, PPlainText* types, PPlainText* certs,
                                PPlainText* keys, ByteString* caPubs) {
    // From here on, each failure path wipes R before it returns. A new early return has to do the
    // same, as R is a secret that belongs with the sign key.
    PInitReq req(&s);
    ByteString request = flow.update ? req.makeKUR() : req.makeIR();
    if (req.getErrorCode() != 0) {
        random.erase();
        return fail(ctx, func, __LINE__, flow.requestCode, flow.requestMsg, req.getErrorInfo());
    }
    ByteString answer;
    unsigned int rc = channel.exchange(flow.sent, flow.expected, flow.received, flow.sentLabel, flow.receivedLabel,
                                       request, &answer);
    if (rc != QXTK_OK) {
        random.erase();
        return rc;
    }
    PInitResProcess res(&s);
    // The answer is processed first, because the status and its text are read from the processed
    // result. An answer that cannot be processed is therefore a different error from one in which
    // the CA declines.
    if ((flow.update ? res.processKUP(answer) : res.processIP(answer)) != 0) {
        random.erase();
        return fail(ctx, func, __LINE__, flow.responseCode, flow.responseMsg, res.getErrorInfo());
    }
    rc = checkStatus(ctx, func, flow.received, res.getStatus(), res.getStatusString());
    if (rc != QXTK_OK) {
        random.erase();
        return rc;
    }

    bool sign, km;
    // An update returns whatever the session holds afterwards, so a pair counts if its certificate
    // is not empty. Issuance follows m_bsGenCert instead: "both" gives the sign and KM pairs, and
    // "km" gives the KM pair alone.
    if (flow.update) {
        sign = s.getSignCert().getLength() != 0;
        km = s.getKmCert().getLength() != 0;
    } else {
        sign = s.m_bsGenCert == "sign" || s.m_bsGenCert == "both";
        km = s.m_bsGenCert == "km" || s.m_bsGenCert == "both";
    }
    // Results are gathered in separate lists because in an update the caller's lists still hold
    // the old pairs. If a later step fails, those stay as they were.
    PPlainText newTypes, newCerts, newKeys;
    ByteString newCaPubs;
    rc = collectResults(ctx, func, s, sign, km, random, &newTypes, &newCerts, &newKeys, &newCaPubs,
                        flow.resultPrefix);
    random.erase();
    if (rc != QXTK_OK) return rc;
    rc = confirm(ctx, func, s, channel, flow.update, flow.confirmLabel);
    if (rc != QXTK_OK) return rc;
    // Reached only after the confirmation was sent, so the caller sees either the complete new set
    // or its own lists unchanged.
    copyList(newTypes, types);
    copyList(newCerts, certs);
    copyList(newKeys, keys);
    *caPubs = newCaPubs;
    return QXTK_OK;
}

}  // namespace

// Turns the CA bits stored by QXTK_CMP_SetCA into the session's CA type. Bits 0x04 to 0x40 are
// tested from the lowest up, and the first one set wins. CA 4 is stored as 0x20, which is bit 3 in
// this loop and gives 2; without a CA bit the result is 0.
int cmpCaProfile(unsigned char cmpOption) {
    static const int kProfiles[] = {1, 4, 5, 2, 3};
    for (int bit = 0; bit < 5; ++bit)
        if (cmpOption & (0x04 << bit)) return kProfiles[bit];
    return 0;
}

// Loads the CA's KM certificate from a URL or a local file, judged by the first four letters in
// any case. A relative file name that starts with "http" or "ldap" is thus taken as a URL. The
// output is written only on success.
unsigned int getCaKMCert(QXTOOLKIT_CTX* ctx, const char* func, const char* location, ByteString* cert) {
    const size_t n = location ? std::strlen(location) : 0;
    const bool http = n >= 4 && strncasecmp(location, "http", 4) == 0;
    const bool ldap = n >= 4 && strncasecmp(location, "ldap", 4) == 0;
    ByteString der;
    // Only this branch ends in the trust check. A local file is taken as the caller named it, with
    // no path validation here.
    if (http || ldap) {
        int scheme = 0, port = 0;
        ByteString host, path, attribute;
        // The prefix only tells a URL from a file name; the scheme that parseURL reports picks the
        // download method.
        unsigned int rc = parseURL(ctx, func, location, &scheme, &host, &port, &path, &attribute);
        if (rc != QXTK_OK) return rc;
        if (scheme == kSchemeHttp) {
            rc = downloadDataByHTTP(ctx, func, static_cast<char*>(host), port, static_cast<char*>(path), &der);
            if (rc != QXTK_OK) return rc;
        } else {
            PPlainText values;
            rc = downloadDataByLDAP(ctx, func, static_cast<char*>(host), port, static_cast<char*>(path),
                                    "usercertificate", &values);
            if (rc != QXTK_OK) return rc;
            // A directory entry may hold several values, and only the first is used. With none,
            // der stays empty and is left to the trust check below.
            if (values.count() > 0) der = values.get(0);
        }
        // A certificate from the network is the CA's only when it validates.
        rc = checkCaKmTrust(ctx, func, der);
        if (rc != QXTK_OK) return rc;
    } else if (!location || UFilePlus::load(location, der) != 0) {
        // A null location also ends here and is shown as an empty name, since building a
        // std::string from a null pointer is undefined.
        const std::string text = std::string("\"") + (location ? location : "") + "\"" + kMsgFileReadFailed;
        return fail(ctx, func, __LINE__, kFileRead, text.c_str());
    }
    *cert = der;
    return QXTK_OK;
}

// Obtains the first certificates with a reference number and an authorisation code. The order is
// fixed: the general exchange yields the CA environment, the environment settles the algorithms
// and slots, and only then can the identity step and the request follow. The result lists need no
// input and stay unchanged on failure.
unsigned int certRequest(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, const char* refNum,
                         const char* authCode, const char* idn, const char* caCertLocation, PPlainText* types,
                         PPlainText* certs, PPlainText* keys, ByteString* caPubs, bool pairsOnly) {
    logInputs(ctx, func, caIP, port);
    // The reference number is logged, but the authorisation code is deliberately absent from the
    // input log.
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) RefNum = %s", refNum ? refNum : "NULL");
    logIdentity(ctx, func, idn, caCertLocation);

    // The session outlives everything that refers to it: genp, the requests and the response
    // processors are all given its address.
    PCMPCodeBase s;
    s.m_nCAType = cmpCaProfile(ctx->ucCMPOption);
    // Only the low 16 bits of the context's value reach the session: 0x100003F3, for example,
    // becomes 0x03F3, which is 1011. Zero or a negative value leaves the session's own default.
    if (ctx->nHashAlg > 0) s.setHashAlg(static_cast<int>(static_cast<unsigned int>(ctx->nHashAlg) & 0xFFFFu));
    s.setReferenceAuthCode(refNum, authCode);
    s.setSenderRecipientDN("", "");
    CmpChannel channel(ctx, func);
    PGeneralResProcess genp(&s);
    unsigned int rc = runGeneral(ctx, func, s, channel, caIP, port, genp);
    if (rc != QXTK_OK) return rc;
    rc = applyEnvironment(ctx, func, s, genp, pairsOnly, QXTK_ERR_CMP_IR, kMsgCmpIr);
    if (rc != QXTK_OK) return rc;
    ByteString random;
    rc = identityStep(ctx, func, s, idn, caCertLocation, &random);
    if (rc != QXTK_OK) return rc;

    return exchangeAndConfirm(ctx, func, s, channel, kIssueFlow, random, types, certs, keys, caPubs);
}

// Renews or updates existing pairs. The three lists are both input and output: they bring the old
// pairs in and hold the new ones after success. option is only logged.
unsigned int certUpdate(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, bool keyUpdate, int option,
                        const char* idn, const char* caCertLocation, PPlainText* types, PPlainText* certs,
                        PPlainText* keys, ByteString* caPubs, bool pairsOnly) {
    logInputs(ctx, func, caIP, port);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) KeyUpdate = %s, Option = %d", keyUpdate ? "true" : "false",
        option);
    logIdentity(ctx, func, idn, caCertLocation);

    PCMPCodeBase s;
    s.m_nCAType = cmpCaProfile(ctx->ucCMPOption);
    const int n = types->count();
    // Pairs that are neither sign nor KM are only counted in this loop. They are placed in the
    // session after the CA environment has been read.
    int others = 0;
    for (int i = 0; i < n; ++i) {
        ByteString type = types->get(i), cert = certs->get(i), key = keys->get(i);
        int rc = 0;
        if (type == "sign") {
            Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) Old SignCert");
            rc = s.setOldSignKeyCert(key, cert);
        } else if (type == "km") {
            Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) Old KmCert");
            rc = s.setOldKmKeyCert(key, cert);
        } else {
            ++others;
        }
        // The key copy is wiped before the result is tested, so the error return leaves none
        // behind.
        key.erase();
        if (rc != 0) return fail(ctx, func, __LINE__, kBadCertificate, kMsgBadCertificate, s.getErrorInfo());
        // The first entry's certificate, whatever its type, sets the hash algorithm for the
        // session. The order in which the caller lists the pairs therefore matters.
        if (i == 0) {
            int hashAlg = 0;
            const unsigned int hrc = getHashAlgFromSignAlgo(ctx, func, cert, &hashAlg);
            if (hrc != QXTK_OK) return hrc;
            s.setHashAlg(hashAlg);
        }
    }
    // Must follow the loop, because subject and issuer are taken from the session into which the
    // old certificates have just been loaded.
    s.setSenderRecipientDN(s.getSubject(), s.getIssuer());

    CmpChannel channel(ctx, func);
    PGeneralResProcess genp(&s);
    unsigned int rc = runGeneral(ctx, func, s, channel, caIP, port, genp);
    if (rc != QXTK_OK) return rc;
    rc = applyEnvironment(ctx, func, s, genp, pairsOnly, QXTK_ERR_CMP_KUR, kMsgCmpKur);
    if (rc != QXTK_OK) return rc;
    // The second pass waits until applyEnvironment has parsed the CA's settings. Slots are
    // numbered apart from the list index: with the types sign, a, km, b, the pair a goes to slot 0
    // and b to slot 1.
    if (others > 0) {
        int slot = 0;
        for (int i = 0; i < n; ++i) {
            ByteString type = types->get(i);
            if (type == "sign" || type == "km") continue;
            ByteString cert = certs->get(i), key = keys->get(i);
            const int set = s.setOldOtherKeyCert(slot++, key, cert);
            key.erase();
            if (set != 0) return fail(ctx, func, __LINE__, kBadCertificate, kMsgBadCertificate, s.getErrorInfo());
        }
    }
    // Has to be set before exchangeAndConfirm, which builds the kur from the session.
    s.setKeyUpdateOption(keyUpdate);
    ByteString random;
    rc = identityStep(ctx, func, s, idn, caCertLocation, &random);
    if (rc != QXTK_OK) return rc;

    return exchangeAndConfirm(ctx, func, s, channel, kUpdateFlow, random, types, certs, keys, caPubs);
}

// Asks the CA to revoke the listed certificates. The rr is complete before a connection is opened,
// so bad input or a bad reason code never reaches the CA. The lists are input only.
unsigned int certRevoke(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, int reason,
                        PPlainText* types, PPlainText* certs, PPlainText* keys) {
    logInputs(ctx, func, caIP, port);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) ReasonCode = %d", reason);

    PCMPCodeBase s;
    s.m_nCAType = cmpCaProfile(ctx->ucCMPOption);
    const int n = types->count();
    int others = 0;
    for (int i = 0; i < n; ++i) {
        // Counting comes first because the slots must exist before the next loop writes to
        // m_pOtherCert.
        ByteString type = types->get(i);
        if (type != "sign" && type != "km") ++others;
    }
    if (others > 0 && s.setOtherCertCnt(others) != 0)
        return fail(ctx, func, __LINE__, kBadCertificate, kMsgBadCertificate, s.getErrorInfo());
    bool haveSign = false, haveKm = false;
    int slot = 0;
    for (int i = 0; i < n; ++i) {
        ByteString type = types->get(i), cert = certs->get(i), key = keys->get(i);
        int rc = 0;
        if (type == "sign") {
            Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) SignCert");
            rc = s.setSignKeyCert(key, cert);
            haveSign = true;
        } else if (type == "km") {
            Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) Kmert");
            rc = s.setKmKeyCert(key, cert);
            haveKm = true;
        } else {
            Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) OtherCert");
            // Only the certificate is stored for a special-purpose entry; its private key is not
            // used for the revocation and is wiped below like the others.
            s.m_pOtherCert[slot++] = cert;
        }
        key.erase();
        if (rc != 0) return fail(ctx, func, __LINE__, kBadCertificate, kMsgBadCertificate, s.getErrorInfo());
        if (i == 0) {
            int hashAlg = 0;
            const unsigned int hrc = getHashAlgFromSignAlgo(ctx, func, cert, &hashAlg);
            if (hrc != QXTK_OK) return hrc;
            s.setHashAlg(hashAlg);
        }
    }
    // The session is switched to "km" only when a KM certificate comes without a sign certificate.
    // In other cases m_bsGenCert keeps its value.
    if (haveKm && !haveSign) s.m_bsGenCert = "km";
    // Names are taken from the session only when a sign certificate was loaded; the flags set in
    // the loop decide, not the order of the entries.
    if (haveSign)
        s.setSenderRecipientDN(s.getSubject(), s.getIssuer());
    else
        s.setSenderRecipientDN("", "");
    // The CA certificates the caller set are where the rp's signer is found
    // when the rp carries none.
    if (ctx->pCaPubs) s.m_bsCaPubs = *ctx->pCaPubs;

    PRevocationReq rr(&s);
    // These are the export's own codes, and they do not all match the X.509 reason numbers: key
    // compromise is 2 here but 1 in X.509. Any value outside 1 to 7 is an argument error.
    switch (reason) {
        case 1: rr.setUnusedFlag(); break;
        case 2: rr.setKeyCompromiseFlag(); break;
        case 3: rr.setAffiliationChangedFlag(); break;
        case 4: rr.setSupersededFlag(); break;
        case 5: rr.setCessationOfOperationFlag(); break;
        case 6: rr.setCertificateHoldFlag(); break;
        case 7: rr.setPrivilegeWithdrawn(); break;
        default: return failf(ctx, func, __LINE__, QXTK_ERR_ARGUMENT, kMsgCmpBadReason, reason);
    }
    ByteString request = rr.makeRR();
    if (rr.getErrorCode() != 0) return fail(ctx, func, __LINE__, QXTK_ERR_CMP_RR, kMsgCmpRr, rr.getErrorInfo());

    CmpChannel channel(ctx, func);
    unsigned int rc = channel.open(caIP, port);
    if (rc != QXTK_OK) return rc;
    ByteString answer;
    rc = channel.exchange("RR", "RP", "RR", "RR Message", "RP Message", request, &answer);
    // Closed before the result is tested, so that success and failure both release the connection.
    channel.close();
    if (rc != QXTK_OK) return rc;
    PRevocationResProcess rp(&s);
    if (rp.processRP(answer) != 0) return fail(ctx, func, __LINE__, QXTK_ERR_CMP_RP, kMsgCmpRp, rp.getErrorInfo());
    // Zero completes the operation at once, as a revocation has no closing confirmation.
    if (rp.getStatus() > 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_REJECTED, textOf(rp.getStatusString()).c_str());
    return QXTK_OK;
}

// Fetches an earlier KM pair from the CA, using the reference number, the authorisation code and
// the current sign pair. Both outputs are written only after the confirmation went out. The CA
// environment in the genp is not parsed here, unlike in issuance and update.
unsigned int certRecovery(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, const char* refNum,
                          const char* authCode, ByteString& signCert, ByteString& signKey, ByteString* kmCert,
                          ByteString* kmKey) {
    PCMPCodeBase s;
    s.m_nCAType = cmpCaProfile(ctx->ucCMPOption);
    s.setReferenceAuthCode(refNum, authCode);
    s.setSenderRecipientDN("", "");
    CmpChannel channel(ctx, func);
    PGeneralResProcess genp(&s);
    unsigned int rc = runGeneral(ctx, func, s, channel, caIP, port, genp);
    if (rc != QXTK_OK) return rc;
    // The sign pair joins the session after the general exchange and before makeKRR, which builds
    // the request from that session. A pair that cannot be loaded is reported as a KRR error.
    if (s.setSignKeyCert(signKey, signCert) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_KRR, kMsgCmpKrr, s.getErrorInfo());
    PKeyRecovReq krr(&s);
    ByteString request = krr.makeKRR();
    if (krr.getErrorCode() != 0) return fail(ctx, func, __LINE__, QXTK_ERR_CMP_KRR, kMsgCmpKrr, krr.getErrorInfo());
    ByteString answer;
    rc = channel.exchange("KRR", "KRP", "KRP", "KRR Message", "KRP Message", request, &answer);
    if (rc != QXTK_OK) return rc;
    PKeyRecovResProcess krp(&s);
    if (krp.processKRP(answer) != 0) return fail(ctx, func, __LINE__, QXTK_ERR_CMP_KRP, kMsgCmpKrp);
    rc = checkStatus(ctx, func, "KRP", krp.getStatus(), krp.getStatusString());
    if (rc != QXTK_OK) return rc;

    // The recovered pair is read out before the confirmation, so that a
    // local failure leaves the CA unconfirmed.
    ByteString cert = s.getKmCert(), key;
    if (s.getKmPrivateKeyInfo(&key) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CMP_RECOVERED_KEY, kMsgCmpRecoveredKey, s.getErrorInfo());
    // false because a recovery is confirmed like an issuance and not like a key update.
    rc = confirm(ctx, func, s, channel, false, "CONF Message");
    if (rc != QXTK_OK) {
        key.erase();
        return rc;
    }
    *kmCert = cert;
    *kmKey = key;
    // Wipes the local copy after it was handed over. The copy in kmKey is the caller's to wipe,
    // which QXTK_CMP_CertRecovery does.
    key.erase();
    return QXTK_OK;
}

}  // namespace qxtk

using namespace qxtk;

namespace {

// The three lists of a list export; one that does not decode is empty.
void decodeList(const BINSTR* in, PPlainText* out) {
    // Missing or undecodable input gives an empty list and no error, so a caller that must have
    // entries has to check for them. The encoded form is wiped too, because it may be the list of
    // private keys.
    ByteString der = bytesOf(in);
    if (der.getLength() == 0 || out->fromASN1Object(der) != 0) out->clear();
    der.erase();
}

// The single-pair exports' lists: the "sign" pair, then the "km" pair.
void pairLists(const BINSTR* signCert, const BINSTR* signKey, const BINSTR* kmCert, const BINSTR* kmKey,
               PPlainText* types, PPlainText* certs, PPlainText* keys) {
    // A pair without certificate data is left out and its key is not looked at. Sign comes before
    // KM, so the sign certificate sets the session's hash algorithm whenever it is present.
    if (hasData(signCert)) {
        ByteString cert = bytesOf(signCert), key = bytesOf(signKey);
        appendPair(types, certs, keys, "sign", cert, key);
    }
    if (hasData(kmCert)) {
        ByteString cert = bytesOf(kmCert), key = bytesOf(kmKey);
        appendPair(types, certs, keys, "km", cert, key);
    }
}

// Hands the lists out pair by pair; a special-purpose entry fails with 4013.
unsigned int unpackPairs(ApiCall& call, PPlainText& types, PPlainText& certs, PPlainText& keys, BINSTR* signCert,
                         BINSTR* signKey, BINSTR* kmCert, BINSTR* kmKey) {
    // Entries are told apart by type name and not by position, so a list holding only a KM pair
    // leaves the sign buffers untouched.
    for (int i = 0; i < types.count(); ++i) {
        ByteString type = types.get(i), cert = certs.get(i), key = keys.get(i);
        unsigned int rc = QXTK_OK;
        if (type == "sign") {
            rc = call.setOutput(__LINE__, cert, signCert, "pSignCert");
            if (rc == QXTK_OK) rc = call.setOutput(__LINE__, key, signKey, "pSignPriKey");
        } else if (type == "km") {
            rc = call.setOutput(__LINE__, cert, kmCert, "pKMCert");
            if (rc == QXTK_OK) rc = call.setOutput(__LINE__, key, kmKey, "pKMPriKey");
        } else {
            // certRequest and certUpdate already refuse special-purpose slots when pairsOnly is
            // set. This branch catches an entry of another type that still gets here, so that it
            // is not dropped silently.
            rc = call.fail(__LINE__, QXTK_ERR_CMP_SPECIAL_CERT, kMsgCmpSpecialCert);
        }
        // Wiped before the result is tested, so a failed output does not leave the key copy
        // behind.
        key.erase();
        if (rc != QXTK_OK) return rc;
    }
    return QXTK_OK;
}

// Stops at the first output that fails; those written before it are not taken back. The encoded
// key list is held in a variable, not passed as a temporary, so that it can be wiped afterwards.
unsigned int unpackLists(ApiCall& call, PPlainText& types, PPlainText& certs, PPlainText& keys, BINSTR* pTypes,
                         BINSTR* pCerts, BINSTR* pPriKeys) {
    unsigned int rc = call.setOutput(__LINE__, types.toASN1Object(), pTypes, "pTypes");
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, certs.toASN1Object(), pCerts, "pCerts");
    if (rc == QXTK_OK) {
        ByteString der = keys.toASN1Object();
        rc = call.setOutput(__LINE__, der, pPriKeys, "pPriKeys");
        der.erase();
    }
    return rc;
}

unsigned int caPubsOut(ApiCall& call, ByteString& caPubs, BINSTR* pCaPubs) {
    // No CA certificates is a success, and the caller's buffer is then left untouched.
    if (caPubs.getLength() == 0) return QXTK_OK;
    return call.setOutput(__LINE__, caPubs, pCaPubs, "pCaPubs");
}

// The checks every operation starts with.
unsigned int checkCA(ApiCall& call, const char* caIP, int port) {
    // Tests only that an address text and a nonzero port are present. Whether they lead to a CA
    // shows when the channel is opened.
    if (!given(caIP)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpIpMissing);
    if (port == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpPortMissing);
    return QXTK_OK;
}

unsigned int checkRefAuth(ApiCall& call, const char* refNum, const char* authCode) {
    if (!given(refNum)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpRefMissing);
    if (!given(authCode)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpAuthMissing);
    return QXTK_OK;
}

// A certificate needs its key, but a key without a certificate passes and is then ignored by
// pairLists. Both pairs may be absent as far as this check goes.
unsigned int checkPairs(ApiCall& call, const BINSTR* signCert, const BINSTR* signKey, const BINSTR* kmCert,
                        const BINSTR* kmKey) {
    if (hasData(signCert) && !hasData(signKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgSignKeyMissing);
    if (hasData(kmCert) && !hasData(kmKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpKmKeyMissing);
    return QXTK_OK;
}

}  // namespace

extern "C" {

unsigned int QXTK_CMP_SetProtocol(void* hCtx, int nProtocol) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Returns directly, without a log entry or error text, because both need a context. The other
    // exports do the same.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_SetProtocol", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Protocol = %d", nProtocol);
    if (nProtocol < 1 || nProtocol > 2) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpBadProtocol);
    // Replaces the two low bits and keeps the CA choice: 0x06 with protocol 1 becomes 0x05.
    // Exactly one protocol bit is set afterwards.
    ctx->ucCMPOption = static_cast<unsigned char>((ctx->ucCMPOption & ~0x03) | (nProtocol == 1 ? 0x01 : 0x02));
    return call.finish(__LINE__);
}

unsigned int QXTK_CMP_SetCA(void* hCtx, int nCA) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_SetCA", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CA = %d", nCA);
    if (nCA < 1 || nCA > 5) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpBadCa);
    // Clears all five CA bits before setting one, so an earlier choice cannot win in cmpCaProfile.
    // CA 3 applied to 0x05 gives 0x01 | 0x10 = 0x11: the protocol bit stays, and cmpCaProfile then
    // yields 5.
    ctx->ucCMPOption = static_cast<unsigned char>((ctx->ucCMPOption & ~0x7C) | (0x04 << (nCA - 1)));
    return call.finish(__LINE__);
}

unsigned int QXTK_CMP_CertRequest(void* hCtx, char* pszCAIP, int nPort, char* pszRefNum, char* pszAuthCode,
                                  char* pszIDN, char* pszCaCertLocation, BINSTR* pSignCert, BINSTR* pSignPriKey,
                                  BINSTR* pKMCert, BINSTR* pKMPriKey, BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertRequest", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc == QXTK_OK) rc = checkRefAuth(call, pszRefNum, pszAuthCode);
    if (rc != QXTK_OK) return rc;
    // All output pointers are checked before the CA is contacted, since a pair issued and
    // confirmed could not be delivered without them.
    if (!pSignCert) return call.nullOutput(__LINE__, "pSignCert");
    if (!pSignPriKey) return call.nullOutput(__LINE__, "pSignPriKey");
    if (!pKMCert) return call.nullOutput(__LINE__, "pKMCert");
    if (!pKMPriKey) return call.nullOutput(__LINE__, "pKMPriKey");
    if (!pCaPubs) return call.nullOutput(__LINE__, "pCaPubs");
    PPlainText types, certs, keys;
    ByteString caPubs;
    // The final true asks for sign and KM pairs only, matching the four separate buffers of this
    // export.
    rc = certRequest(ctx, call.func(), pszCAIP, nPort, pszRefNum, pszAuthCode, pszIDN, pszCaCertLocation, &types,
                     &certs, &keys, &caPubs, true);
    if (rc == QXTK_OK) rc = unpackPairs(call, types, certs, keys, pSignCert, pSignPriKey, pKMCert, pKMPriKey);
    // Cleared before rc is returned, so the key list is emptied on failure as well as on success.
    keys.clear();
    if (rc == QXTK_OK) rc = caPubsOut(call, caPubs, pCaPubs);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// List form of the issuance. It passes false for pairsOnly, so special-purpose certificates are
// accepted and returned as further entries in the three encoded lists.
unsigned int QXTK_CMP_CertRequest2(void* hCtx, char* pszCAIP, int nPort, char* pszRefNum, char* pszAuthCode,
                                   char* pszIDN, char* pszCaCertLocation, BINSTR* pTypes, BINSTR* pCerts,
                                   BINSTR* pPriKeys, BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertRequest2", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc == QXTK_OK) rc = checkRefAuth(call, pszRefNum, pszAuthCode);
    if (rc != QXTK_OK) return rc;
    if (!pTypes) return call.nullOutput(__LINE__, "pTypes");
    if (!pCerts) return call.nullOutput(__LINE__, "pCerts");
    if (!pPriKeys) return call.nullOutput(__LINE__, "pPriKeys");
    if (!pCaPubs) return call.nullOutput(__LINE__, "pCaPubs");
    PPlainText types, certs, keys;
    ByteString caPubs;
    rc = certRequest(ctx, call.func(), pszCAIP, nPort, pszRefNum, pszAuthCode, pszIDN, pszCaCertLocation, &types,
                     &certs, &keys, &caPubs, false);
    if (rc == QXTK_OK) rc = unpackLists(call, types, certs, keys, pTypes, pCerts, pPriKeys);
    keys.clear();
    if (rc == QXTK_OK) rc = caPubsOut(call, caPubs, pCaPubs);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// The sign and KM buffers serve both ways: they bring in the old pairs and receive the new ones.
// They are read before the exchange and written only after certUpdate succeeded.
unsigned int QXTK_CMP_CertUpdate(void* hCtx, char* pszCAIP, int nPort, bool bKeyUpdate, char* pszIDN,
                                 char* pszCaCertLocation, BINSTR* pSignCert, BINSTR* pSignPriKey, BINSTR* pKMCert,
                                 BINSTR* pKMPriKey, BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertUpdate", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc != QXTK_OK) return rc;
    if (!pCaPubs) return call.nullOutput(__LINE__, "pCaPubs");
    rc = checkPairs(call, pSignCert, pSignPriKey, pKMCert, pKMPriKey);
    if (rc != QXTK_OK) return rc;
    PPlainText types, certs, keys;
    pairLists(pSignCert, pSignPriKey, pKMCert, pKMPriKey, &types, &certs, &keys);
    ByteString caPubs;
    rc = certUpdate(ctx, call.func(), pszCAIP, nPort, bKeyUpdate, 0, pszIDN, pszCaCertLocation, &types, &certs, &keys,
                    &caPubs, true);
    if (rc == QXTK_OK) rc = unpackPairs(call, types, certs, keys, pSignCert, pSignPriKey, pKMCert, pKMPriKey);
    keys.clear();
    if (rc == QXTK_OK) rc = caPubsOut(call, caPubs, pCaPubs);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// List form of the update, which also takes special-purpose pairs. pTypes, pCerts and pPriKeys
// carry the old lists in and the new ones out, and entry i must describe the same pair in all
// three.
unsigned int QXTK_CMP_CertUpdate2(void* hCtx, char* pszCAIP, int nPort, bool bKeyUpdate, char* pszIDN,
                                  char* pszCaCertLocation, BINSTR* pTypes, BINSTR* pCerts, BINSTR* pPriKeys,
                                  BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertUpdate2", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc != QXTK_OK) return rc;
    if (!pTypes) return call.nullOutput(__LINE__, "pTypes");
    if (!hasData(pCerts)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpUpdateCertMissing);
    if (!hasData(pPriKeys)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpUpdateKeyMissing);
    if (!pCaPubs) return call.nullOutput(__LINE__, "pCaPubs");
    PPlainText types, certs, keys;
    decodeList(pTypes, &types);
    decodeList(pCerts, &certs);
    decodeList(pPriKeys, &keys);
    ByteString caPubs;
    rc = certUpdate(ctx, call.func(), pszCAIP, nPort, bKeyUpdate, 0, pszIDN, pszCaCertLocation, &types, &certs, &keys,
                    &caPubs, false);
    if (rc == QXTK_OK) rc = unpackLists(call, types, certs, keys, pTypes, pCerts, pPriKeys);
    keys.clear();
    if (rc == QXTK_OK) rc = caPubsOut(call, caPubs, pCaPubs);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Takes the reason code unchecked; certRevoke tests it while building the request, before
// connecting. The buffers are only read, as a revocation returns nothing but its result code.
unsigned int QXTK_CMP_CertRevoke(void* hCtx, char* pszCAIP, int nPort, int nReasonCode, BINSTR* pSignCert,
                                 BINSTR* pSignPriKey, BINSTR* pKMCert, BINSTR* pKMPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertRevoke", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc == QXTK_OK) rc = checkPairs(call, pSignCert, pSignPriKey, pKMCert, pKMPriKey);
    if (rc != QXTK_OK) return rc;
    PPlainText types, certs, keys;
    pairLists(pSignCert, pSignPriKey, pKMCert, pKMPriKey, &types, &certs, &keys);
    rc = certRevoke(ctx, call.func(), pszCAIP, nPort, nReasonCode, &types, &certs, &keys);
    keys.clear();
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// List form of the revocation. Null pointers are refused here, while a list that does not decode
// arrives at certRevoke as an empty one.
unsigned int QXTK_CMP_CertRevoke2(void* hCtx, char* pszCAIP, int nPort, int nReasonCode, BINSTR* pTypes,
                                  BINSTR* pCerts, BINSTR* pPriKeys) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertRevoke2", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc != QXTK_OK) return rc;
    if (!pTypes) return call.nullOutput(__LINE__, "pTypes");
    if (!pCerts) return call.nullOutput(__LINE__, "pCerts");
    if (!pPriKeys) return call.nullOutput(__LINE__, "pPriKeys");
    PPlainText types, certs, keys;
    decodeList(pTypes, &types);
    decodeList(pCerts, &certs);
    decodeList(pPriKeys, &keys);
    rc = certRevoke(ctx, call.func(), pszCAIP, nPort, nReasonCode, &types, &certs, &keys);
    keys.clear();
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// The sign pair is input and must hold data, while the KM buffers are output and need only exist.
// The KM pair is delivered in two steps, so the certificate may already be written when delivering
// the key fails.
unsigned int QXTK_CMP_CertRecovery(void* hCtx, char* pszCAIP, int nPort, char* pszRefNum, char* pszAuthCode,
                                   BINSTR* pSignCert, BINSTR* pSignPriKey, BINSTR* pKMCert, BINSTR* pKMPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CMP_CertRecovery", __FILE__, __LINE__);
    unsigned int rc = checkCA(call, pszCAIP, nPort);
    if (rc == QXTK_OK) rc = checkRefAuth(call, pszRefNum, pszAuthCode);
    if (rc != QXTK_OK) return rc;
    if (!hasData(pSignCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCmpSignCertMissing);
    if (!hasData(pSignPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgSignKeyMissing);
    if (!pKMCert) return call.nullOutput(__LINE__, "pKMCert");
    if (!pKMPriKey) return call.nullOutput(__LINE__, "pKMPriKey");
    // The inputs are logged here because certRecovery, unlike the other workers, does not log its
    // own. pszRefNum can go to %s directly, as checkRefAuth has already refused a null.
    logInputs(ctx, call.func(), pszCAIP, nPort);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) RefNum = %s", pszRefNum);
    ByteString signCert = bytesOf(pSignCert), signKey = bytesOf(pSignPriKey), kmCert, kmKey;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &signCert, "(IN) SignCert");
    rc = certRecovery(ctx, call.func(), pszCAIP, nPort, pszRefNum, pszAuthCode, signCert, signKey, &kmCert, &kmKey);
    // Wiped at once after the worker returns, whatever the outcome, since the steps below use only
    // the recovered pair.
    signKey.erase();
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, kmCert, pKMCert, "pKMCert");
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, kmKey, pKMPriKey, "pKMPriKey");
    kmKey.erase();
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &kmCert, "(OUT) KmCert");
    return call.finish(__LINE__);
}

}  // extern "C"
