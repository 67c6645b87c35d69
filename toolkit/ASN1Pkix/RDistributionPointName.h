// DistributionPointName: CHOICE { fullName [0] IMPLICIT GeneralNames,
// nameRelativeToCRLIssuer [1] IMPLICIT RelativeDistinguishedName }, decoded
// into the member of the chosen alternative. Selector 1 fullName, 2 the RDN.
// A tag given by a parent is written as a constructed [n] around the
// alternative and, while the record carries it, expected around its input.
#pragma once
#include "RGeneralNames.h"
#include "RRelativeDistinguishedName.h"
#include "SETCodeBase.h"

class RDistributionPointName : public SETCodeBase {
public:
    RDistributionPointName();
    explicit RDistributionPointName(B514Q::ByteString& encoding);
    ~RDistributionPointName() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RGeneralNames* getFullName() { return &m_fullName; }
    int setFullName(RGeneralNames* names);
    RRelativeDistinguishedName* getNameRelativeToCRLIssuer() { return &m_nameRelativeToCRLIssuer; }
    int setNameRelativeToCRLIssuer(RRelativeDistinguishedName* rdn);

    enum { CHOICE_NONE = 0, CHOICE_FULL_NAME = 1, CHOICE_RELATIVE_NAME = 2 };

private:
    static const qx::DecodedChoiceLayout& layout();

    unsigned char m_ucBitMask;
    RGeneralNames m_fullName;
    RRelativeDistinguishedName m_nameRelativeToCRLIssuer;
};
