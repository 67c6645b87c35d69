#pragma once
#include "ASN1Object.h"

// One entry of a sequence's component table.
struct ComponentInfo {
    unsigned long offset;  // from the start of the sequence's content
    long length;           // whole encoding of the component
    long optionNo;         // tag number when tagged, minus the universal tag when not
};

// SEQUENCE: decoding indexes the components once (without copying them);
// encoding concatenates the components in the order they were added.
class ASN1Sequence : public ASN1Object {
public:
    ASN1Sequence();
    explicit ASN1Sequence(B514Q::ByteString& encoding);
    ASN1Sequence(const ASN1Sequence&) = delete;
    ASN1Sequence& operator=(const ASN1Sequence&) = delete;
    ~ASN1Sequence() override;

    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    int ExtractComponentInfo();
    int getComponentCount() const { return m_nComponentCount; }
    int getTag(int index) const;
    int getOptionNo(int index) const;
    int getComponent(int index, unsigned char** data, int* length);
    B514Q::ByteString& getComponent(int index);
    B514Q::ByteString& getOptionComponent(int optionNo);
    int addComponent(B514Q::ByteString& encoding, int optionNo);
    int addComponent(ASN1Object& object);
    void clear();
    int ReallocCompontntInfo();

protected:
    int decodeSequence(unsigned char ownTag, const char* wrongTagFormat, const char* indexMember,
                       const unsigned char* data, int length, bool copy);

    int m_nComponentCount;
    int m_nComponentMax;
    ComponentInfo* m_pComponentInfo;
};
