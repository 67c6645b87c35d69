// ResponseData of a basic OCSP response: version ([0] EXPLICIT, DEFAULT 0),
// the ResponderID, producedAt, the SingleResponses (kept as their DER,
// decoded by the caller one at a time) and the response extensions
// ([1] EXPLICIT).
#pragma once
#include <ctime>

#include "ASN1GeneralizedTime.h"
#include "ASN1Integer.h"
#include "ASN1Sequence.h"
#include "RExtensions.h"
#include "RResponderID.h"
#include "RSingleResponse.h"
#include "SETCodeBase.h"

class RResponseData : public SETCodeBase {
public:
    RResponseData();
    explicit RResponseData(B514Q::ByteString& encoding);
    ~RResponseData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bits: 0x01 version, 0x02 responseExtensions.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // 0 when the version was absent.
    long getVersion() { return m_version.getInteger(); }
    int setVersion(long version);
    RResponderID* getResponderID() { return &m_responderID; }
    int setResponderID(RResponderID* responderId);
    time_t getProducedAt() const { return static_cast<time_t>(m_producedAt.getGMTTime()); }
    // Keeps the instant and its UTC text (no fraction); 1 when it has no
    // calendar date of four-digit year.
    int setProducedAt(long instant);
    int getResponsesCount() const { return m_responses.getComponentCount(); }
    // The DER of SingleResponse i; error code 1 and empty output when out of range.
    B514Q::ByteString& getResponses(int index);
    int addResponses(RSingleResponse* response);
    RExtensions* getResponseExtensions() { return &m_responseExtensions; }
    int setResponseExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RResponderID m_responderID;
    ASN1GeneralizedTime m_producedAt;
    ASN1Sequence m_responses;
    RExtensions m_responseExtensions;
};
