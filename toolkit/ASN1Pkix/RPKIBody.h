// PKIBody: the CHOICE of the CMP message contents, held as the chosen
// alternative's complete [n] EXPLICIT encoding (always the record's own
// copy). The selector is the tag number, 0 to 23; 255 when nothing is chosen.
// The contents are not decoded here: the caller decodes the alternative it
// expects with its content record.
#pragma once
#include "RCAKeyUpdAnnContent.h"
#include "RCertRepMessage.h"
#include "RCertReqMessages.h"
#include "RCertificate.h"
#include "RCertificationRequest.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RKeyRecRepContent.h"
#include "RRevRepContent.h"
#include "RRevReqContent.h"
#include "SETCodeBase.h"

class RPKIMessage;

class RPKIBody : public SETCodeBase {
public:
    RPKIBody();
    explicit RPKIBody(B514Q::ByteString& encoding);
    ~RPKIBody() override;

    // One constructed tagged TLV with a tag number below 24; its contents are
    // kept, not decoded.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored alternative; error code 1 when nothing is chosen.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Setters: the content encoded, read back by its record and written under
    // its [n] EXPLICIT; 0, 1 (label "data"), 2 or 3 (the alternative's
    // label). A failed setter changes nothing.
    int setInitializationRequest(RCertReqMessages* content);
    int setInitializationResponse(RCertRepMessage* content);
    int setCertificationRequest(RCertReqMessages* content);
    int setCertificationResponse(RCertRepMessage* content);
    int setPKCSCertificationRequest(RCertificationRequest* content);
    int setKeyUpdateRequest(RCertReqMessages* content);
    int setKeyUpdateResponse(RCertRepMessage* content);
    int setKeyRecoveryRequest(RCertReqMessages* content);
    int setKeyRecoveryResponse(RKeyRecRepContent* content);
    int setRevocationRequest(RRevReqContent* content);
    int setRevocationResponse(RRevRepContent* content);
    int setCrossCertRequest(RCertReqMessages* content);
    int setCrossCertResponse(RCertRepMessage* content);
    int setCaKeyUpdateAnn(RCAKeyUpdAnnContent* content);
    int setCertificateAnn(RCertificate* content);
    int setPKIConfirmContent();
    // The nested message under [20] EXPLICIT.
    int setNestedMessage(RPKIMessage* message);
    int setGeneralMessage(RGenMsgContent* content);
    int setGeneralResponse(RGenMsgContent* content);
    int setErrorMessage(RErrorMsgContent* content);

    // Getters: the stored [n]-tagged encoding when the selector is that
    // alternative's (error code 0); otherwise empty bytes and error code 1.
    B514Q::ByteString& getInitializationRequest() { return bodyIf(0, "getInitializationRequest"); }
    B514Q::ByteString& getInitializationResponse() { return bodyIf(1, "getInitializationResponse"); }
    B514Q::ByteString& getCertificationRequest() { return bodyIf(2, "getCertificationRequest"); }
    B514Q::ByteString& getCertificationResponse() { return bodyIf(3, "getCertificationResponse"); }
    B514Q::ByteString& getPKCSCertificationRequest() { return bodyIf(4, "getPKCSCertificationRequest"); }
    B514Q::ByteString& getKeyUpdateRequest() { return bodyIf(7, "getKeyUpdateRequest"); }
    B514Q::ByteString& getKeyUpdateResponse() { return bodyIf(8, "getKeyUpdateResponse"); }
    B514Q::ByteString& getKeyRecoveryRequest() { return bodyIf(9, "getKeyRecoveryRequest"); }
    B514Q::ByteString& getKeyRecoveryResponse() { return bodyIf(10, "getKeyRecoveryResponse"); }
    B514Q::ByteString& getRevocationRequest() { return bodyIf(11, "getRevocationRequest"); }
    B514Q::ByteString& getRevocationResponse() { return bodyIf(12, "getRevocationResponse"); }
    B514Q::ByteString& getCrossCertRequest() { return bodyIf(13, "getCrossCertRequest"); }
    B514Q::ByteString& getCrossCertResponse() { return bodyIf(14, "getCrossCertResponse"); }
    B514Q::ByteString& getCaKeyUpdateAnn() { return bodyIf(15, "getCaKeyUpdateAnn"); }
    B514Q::ByteString& getCertificateAnn() { return bodyIf(16, "getCertificateAnn"); }
    int getPKIConfirmContent() const { return m_ucBitMask == 19 ? 1 : 0; }
    B514Q::ByteString& getNestedMessage() { return bodyIf(20, "getNestedMessage"); }
    B514Q::ByteString& getGeneralMessage() { return bodyIf(21, "getGeneralMessage"); }
    B514Q::ByteString& getGeneralResponse() { return bodyIf(22, "getGeneralResponse"); }
    B514Q::ByteString& getErrorMessage() { return bodyIf(23, "getErrorMessage"); }

    enum { CHOICE_NONE = 255 };

private:
    static const qx::ChoiceLayout& layout();
    B514Q::ByteString& bodyIf(int tagNo, const char* func);
    template <class L, class A>
    int setAlternative(A* content, int tagNo, const char* func, const char* label);

    unsigned char m_ucBitMask;
    B514Q::ByteString m_body;  // the chosen alternative's complete TLV
};
