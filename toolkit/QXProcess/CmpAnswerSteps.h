// What the CMP answer classes (PGeneralResProcess, PInitResProcess,
// PKeyRecovResProcess, PRevocationResProcess) do alike: they hold the session
// and the status the CA gave, read the answer as a PKIMessage, check that its
// nonces bind it to the request, record a refusal with its texts, check the
// protection, and take a CA-made KM private key and the KM certificate into
// the session.
//
// Each step records a failure through the class's own fail(), so the entry
// names the class and the operation running; the step returns the code.
// Internal to the toolkit.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PCMPCodeBase;
class RCertOrEncCert;
class REncryptedValue;
class RPKIFreeText;
class RPKIHeader;
class RPKIMessage;

namespace qx {

class CmpAnswerSteps : public ProcessBase {
public:
    ~CmpAnswerSteps() override;
    CmpAnswerSteps(const CmpAnswerSteps&) = delete;
    CmpAnswerSteps& operator=(const CmpAnswerSteps&) = delete;

protected:
    // The codes of openCaMadeKmKey's failures; wrap 0 records a wrapping
    // failure under its own code, named by the part that failed.
    struct KmKeyCodes {
        int value;    // the EncryptedValue does not encode
        int decrypt;  // the sign key or the decryption
        int wrap;     // the PrivateKeyInfo form
        int store;    // the session does not take the key
    };

    CmpAnswerSteps();

    // Records the entry, sets the error code and returns it.
    virtual int fail(const char* member, int code, const char* inner) = 0;

    // Error code 0, status 0 and no status text.
    void startAnswer();
    // The answer decoded into message: 1 when it does not decode or there is
    // no session.
    int readAnswer(B514Q::ByteString& answer, RPKIMessage& message);
    // The answer's nonces against the request's (PCMPUtil::checkAnswerNonces).
    int checkNonces(RPKIHeader* header);
    // A refusal: the status, and the text prefix followed by the CA's texts.
    void refuse(int status, const char* prefix, RPKIFreeText* text);
    // The protection algorithm of a protected message: code (under member)
    // when the message carries no protection.
    int protectionAlgorithm(RPKIMessage& message, const char* member, int code, B514Q::ByteString* oid);
    // The message's protection verified with the key (a MAC secret or a
    // SubjectPublicKeyInfo): code under member when it does not verify.
    int verifyProtection(RPKIMessage& message, B514Q::ByteString& key, const char* member, int code);
    // A CA-made KM private key (encrypted under the sign key, DES-OFB) into
    // the session as a PrivateKeyInfo, wrapped by the algorithm name when it
    // is a bare key.
    int openCaMadeKmKey(REncryptedValue* value, B514Q::ByteString& algName, const KmKeyCodes& codes);
    // The KM certificate of an answer into the session
    // (PCMPUtil::storeKmCertificate); codes[n] for its failure n.
    int storeKmCertificate(RCertOrEncCert* certOrEncCert, int symAlg, int mode, const int (&codes)[5]);

    PCMPCodeBase* m_pCMPCodeBase;
    int m_nStatus;
    B514Q::ByteString m_bsStatusString;
};

}  // namespace qx
