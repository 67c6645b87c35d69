// Builds the ir (PasswordBasedMac under the authorization code) and the kur
// (signed with the old sign key) of a CMP session. Before the message it
// makes sure the session holds every key pair the request needs: generated
// with the algorithms the CA environment named, or, for a key update that
// keeps the keys, the old pairs taken over. The body carries the sign
// request (certReqId 0), the KM request (1) unless only a sign certificate
// is asked for, and one request per "other" slot (2 + slot).
#pragma once
#include "ByteString.h"
#include "CmpRequestSteps.h"

class PCMPCodeBase;

class PInitReq : public qx::CmpRequestSteps {
public:
    static const int kIR = 0;
    static const int kKUR = 7;

    PInitReq();
    explicit PInitReq(PCMPCodeBase* session);
    ~PInitReq() override;
    PInitReq(const PInitReq&) = delete;
    PInitReq& operator=(const PInitReq&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    B514Q::ByteString& makeIR();
    // With ready DER ProofOfPossession values (an empty one: the usual POP).
    B514Q::ByteString& makeIR(B514Q::ByteString& signPOP, B514Q::ByteString& kmPOP);
    B514Q::ByteString& makeKUR();
    B514Q::ByteString& makeKUR_ProtectedPart();
    B514Q::ByteString& makeKUR_ProtectedPart(B514Q::ByteString& signPOP, B514Q::ByteString& kmPOP);
    B514Q::ByteString& composeMSG(B514Q::ByteString& protection);

    // signPOP / kmPOP may be null (no ready POP).
    int makePKIHeaderAndBody(int msgType, B514Q::ByteString* signPOP = nullptr, B514Q::ByteString* kmPOP = nullptr);
    int genKeyPair(int msgType);
    int genKeyPairForOtherCert(int msgType);
    int getSignKeyPairAlgorithm(int* alg);
    int getKmKeyPairAlgorithm(int* alg);

private:
    int fail(const char* member, int code, const char* inner) override;
    B514Q::ByteString& buildIR(B514Q::ByteString* signPOP, B514Q::ByteString* kmPOP);
    B514Q::ByteString& buildProtectedPart(B514Q::ByteString* signPOP, B514Q::ByteString* kmPOP);
    // The algorithm of one name and size; 0 or the table's code.
    int chooseAlgorithm(B514Q::ByteString& name, int size, bool km, bool other, const char* sizeMember,
                        const char* nameMember, int* alg);
    // Installs the old certificate's public key and old key as the current
    // pair (which: 0 sign, 1 KM); codes base .. base + 2.
    int takeOverOldPair(int which, int base);
};
