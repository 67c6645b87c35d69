// AccessDescription: an access method OID and the location, a GeneralName.
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "RGeneralName.h"
#include "SETCodeBase.h"

class RAccessDescription : public SETCodeBase {
public:
    RAccessDescription();
    explicit RAccessDescription(B514Q::ByteString& encoding);
    ~RAccessDescription() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // OID text ("1 3 6 1 5 5 7 48 1" OCSP, "1 3 6 1 5 5 7 48 2" caIssuers);
    // the error code is changed only by a failure.
    B514Q::ByteString& getAccessMethod();
    int setAccessMethod(const char* oid);
    int setAccessMethod(B514Q::ByteString& oid);
    RGeneralName* getAccessLocation() { return &m_accessLocation; }
    int setAccessLocation(RGeneralName* location);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_accessMethod;
    RGeneralName m_accessLocation;
};
