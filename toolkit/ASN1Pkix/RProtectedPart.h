// ProtectedPart: the header and body of a PKIMessage alone, the DER over
// which its protection is computed (the first two components of the
// message's own encoding).
#pragma once
#include "RPKIBody.h"
#include "RPKIHeader.h"
#include "SETCodeBase.h"

class RProtectedPart : public SETCodeBase {
public:
    RProtectedPart();
    explicit RProtectedPart(B514Q::ByteString& encoding);
    ~RProtectedPart() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RPKIHeader* getHeader() { return &m_header; }
    RPKIBody* getBody() { return &m_body; }
    int setHeader(RPKIHeader* header);
    int setBody(RPKIBody* body);

private:
    static const qx::RecordLayout& layout();

    RPKIHeader m_header;
    RPKIBody m_body;
};
