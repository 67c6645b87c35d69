// What the CMP request classes (PGeneralMessage, PConfirm, PInitReq,
// PRevocationReq, PKeyRecovReq) do alike: they hold the session and the
// message being built, start every build with a fresh message, write the
// header's sender and recipient, draw a sender nonce, name the signature of a
// certificate's key as the protection, and finish in one of three ways:
// protected and encoded here, as the ProtectedPart for a signer elsewhere, or
// composed again with that signer's protection value.
//
// Each step records a failure through the class's own fail(), so the entry
// names the class and the operation running; the step returns the code.
// Internal to the toolkit.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PCMPCodeBase;
class PPKIHeader;
class RPKIMessage;

namespace qx {

class CmpRequestSteps : public ProcessBase {
public:
    ~CmpRequestSteps() override;
    CmpRequestSteps(const CmpRequestSteps&) = delete;
    CmpRequestSteps& operator=(const CmpRequestSteps&) = delete;

protected:
    CmpRequestSteps();

    // Records the entry, sets the error code and returns it.
    virtual int fail(const char* member, int code, const char* inner) = 0;

    // Error code 0, output empty and an empty message in m_pPKIMessage: a
    // new one, or with keep the one already there (made on first use). 1
    // when there is none or no session.
    int newMessage(bool keep, const char* allocText);
    // A fresh 128-byte sender nonce into the session; code on failure.
    int drawSenderNonce(int code);
    // The header's sender (the session's sender DN, senderKID and sender
    // nonce) and recipient (recipient DN, recipNonce): codes code, code + 1.
    int setParties(PPKIHeader& header, B514Q::ByteString& senderKID, B514Q::ByteString& recipNonce, int code);
    // The signature of the certificate's key as the protection algorithm:
    // utilCode (no public key), signCode (header).
    int setSignProtection(PPKIHeader& header, B514Q::ByteString& cert, int utilCode, int signCode);

    // The outcome of a header-and-body step: non-zero (recorded under "this",
    // output empty) when it failed.
    int headerAndBodyFailed(int rc);
    // The message protected with the key (erased here) and the certificate,
    // then encoded into the output: protectCode or encodeCode on failure.
    B514Q::ByteString& protectAndEncode(RPKIMessage* message, B514Q::ByteString& key, B514Q::ByteString& cert,
                                        int protectCode, int encodeCode, const char* encodeMember);
    // After a header-and-body step: the DER ProtectedPart into the output.
    B514Q::ByteString& protectedPart(int built);
    // The message of the last build with the protection value, encoded into
    // the output; with bodyRequired a message without a body is refused.
    B514Q::ByteString& compose(B514Q::ByteString& protection, bool bodyRequired);

    PCMPCodeBase* m_pCMPCodeBase;
    RPKIMessage* m_pPKIMessage;
};

}  // namespace qx
