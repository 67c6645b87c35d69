// The DER list of text items: SEQUENCE OF OCTET STRING, one item per OCTET
// STRING, in the order added. Any component type is accepted on decoding; an
// item that is no OCTET STRING is reported when it is read.
#pragma once
#include "ASN1Sequence.h"
#include "SETCodeBase.h"

class RPlainText : public SETCodeBase {
public:
    RPlainText();
    // Decodes at once; the result (0 or 1) becomes the error code.
    explicit RPlainText(B514Q::ByteString& encoding);
    ~RPlainText() override;
    RPlainText(const RPlainText&) = delete;
    RPlainText& operator=(const RPlainText&) = delete;

    // 0 ok, 1 failure (the list is then empty).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The DER list in the output; error code 0 or 1.
    B514Q::ByteString& toASN1Object();

    // The content of item i in the output; error code 0, 1 (no item i) or 2
    // (item i is no valid OCTET STRING).
    B514Q::ByteString& get(int i);
    // Appends one item: 0, 2 when its encoding failed, 3 when it could not be
    // appended to the list.
    int add(const char* text);
    int add(B514Q::ByteString& bytes);

    int count() const { return m_SEQ.getComponentCount(); }
    void clear() { m_SEQ.clear(); }

protected:
    ASN1Sequence m_SEQ;
};
