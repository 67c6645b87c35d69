// Fills the CRMF CertReqMsg entries of the ir, kur and krr bodies from a CMP
// session: the sign request (certReqId 0), the key-management request (1)
// and the request of "other" slot n (n + 2). Request type 7 (kur) adds the
// oldCertID control and, when asked, the old certificate's validity; any
// other type builds the initial form. Private keys come out of the session
// only for a proof of possession or an archived copy and are wiped at once.
// A failing operation leaves the message partly filled: the caller drops it.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PCMPCodeBase;
class RCertReqMsg;
class RCertTemplate;
class RControls;

class PPKIBody : public ProcessBase {
public:
    static const int kKeyUpdateRequest = 7;

    PPKIBody();
    ~PPKIBody() override;
    PPKIBody(const PPKIBody&) = delete;
    PPKIBody& operator=(const PPKIBody&) = delete;

    // Sign request; pop is a ready DER ProofOfPossession.
    int composePKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type, B514Q::ByteString& pop);
    // Sign request with a signature POP by the session's sign key.
    int composePKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type);
    // KM request; pop is used where a signature POP is carried.
    int composeKmKeyGen(RCertReqMsg* msg, PCMPCodeBase* session, int type, B514Q::ByteString& pop);
    int composeKmKeyGen(RCertReqMsg* msg, PCMPCodeBase* session, int type);
    // Request of "other" slot index.
    int composeOtherPKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type, int index);
    // The validity of a DER certificate as the template's UTCTime validity.
    int setValidity2CertTemplate(B514Q::ByteString& cert, RCertTemplate* tmpl);

private:
    // The oldCertID control (issuer DN text, serial) appended to controls;
    // codes are base + 0 (issuer name), +1 (CertId issuer), +2 (serial),
    // +3 (control type), +4 (encoding), +5 (adding).
    int addOldCertId(RControls* controls, B514Q::ByteString& issuerDN, B514Q::ByteString& serial, int base);
    // An EncryptedValue of the key for the CA as the pkiArchiveOptions
    // control; codes base + 0 (encryption), +1 (options), +2 (control type),
    // +3 (options encoding), +4 (adding).
    int addArchiveOptions(RControls* controls, PCMPCodeBase* session, B514Q::ByteString& key, int base);
    int addRegInfo(RCertReqMsg* msg, const char* oid, B514Q::ByteString& value, int typeCode, int addCode);
};
