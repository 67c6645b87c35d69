// TBSRequest of an OCSP request: version ([0] EXPLICIT, DEFAULT 0), the
// requestor's name ([1] EXPLICIT GeneralName), the list of Requests (kept as
// their DER, decoded by the caller) and the request extensions ([2] EXPLICIT).
#pragma once
#include "ASN1Integer.h"
#include "ASN1Sequence.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RRequest.h"
#include "SETCodeBase.h"

class RTBSRequest : public SETCodeBase {
public:
    RTBSRequest();
    explicit RTBSRequest(B514Q::ByteString& encoding);
    ~RTBSRequest() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bits: 0x01 version, 0x02 requestorName, 0x04 requestExtensions.
    unsigned char getBitMask() const { return m_ucBitMask; }

    long getVersion() { return m_version.getInteger(); }
    void setVersion(long version);
    RGeneralName* getRequestorName() { return &m_requestorName; }
    int setRequestorName(RGeneralName* name);
    ASN1Sequence* getRequestList() { return &m_requestList; }
    int getRequestListCount() const { return m_requestList.getComponentCount(); }
    // The DER of Request i; error code 1 and empty output when out of range.
    B514Q::ByteString& getRequestList(int index);
    int addRequestList(RRequest* request);
    RExtensions* getRequestExtensions() { return &m_requestExtensions; }
    int setRequestExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RGeneralName m_requestorName;
    ASN1Sequence m_requestList;
    RExtensions m_requestExtensions;
};
