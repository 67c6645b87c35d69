// Extension: an extension OID, the critical flag (DEFAULT FALSE) and the
// extension's own value, held as the content of an OCTET STRING.
#pragma once
#include "ASN1Boolean.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "SETCodeBase.h"

class RExtension : public SETCodeBase {
public:
    RExtension();
    explicit RExtension(B514Q::ByteString& encoding);
    ~RExtension() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getExtensionID();
    int setExtensionID(const char* oid);
    int setExtensionID(B514Q::ByteString& oid);
    // Any non-zero octet reads as TRUE; an absent flag reads FALSE.
    bool getCritical() const;
    int setCritical(bool critical);
    // The DER of the extension's value, held in the member itself.
    B514Q::ByteString& getExtensionValue();
    int setExtensionValue(B514Q::ByteString& value);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_extnID;
    ASN1Boolean m_critical;
    ASN1OctetString m_extnValue;
};
