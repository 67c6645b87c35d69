// RecipientInfos: SET OF RecipientInfo, each element the TLV of one recipient
// info as RRecipientInfo writes it, in the order read or added. The elements
// are not decoded by the list: decode each one from get() with RRecipientInfo.
#pragma once
#include "RRecipientInfo.h"
#include "SetOf.h"

class RRecipientInfos : public SetOf {
public:
    RRecipientInfos();
    explicit RRecipientInfos(B514Q::ByteString& encoding);
    ~RRecipientInfos() override;

    // Appends the recipient info's encoding as the last element: 1 (label
    // "data") when it does not encode, 2 (label "m_set") when appending fails.
    int addRecipientInfo(RRecipientInfo* recipientInfo);
};
