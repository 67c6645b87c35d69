#include "RRecipientInfos.h"

RRecipientInfos::RRecipientInfos() { m_pszClassName = "RRecipientInfos"; }

RRecipientInfos::RRecipientInfos(B514Q::ByteString& encoding) : RRecipientInfos() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientInfos::~RRecipientInfos() {}

int RRecipientInfos::addRecipientInfo(RRecipientInfo* recipientInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRecipientInfo");
    if (!recipientInfo) return fail("data", 1, "The argument is NULL pointer.");
    B514Q::ByteString& enc = recipientInfo->toASN1Object();
    if (recipientInfo->getErrorCode() > 0) return fail("data", 1, recipientInfo->getErrorInfo());
    // The element's encoding may be its stored alternative itself: appended
    // from there, the list's output byte string is not needed.
    if (m_list.addComponent(enc, -1) != 0) return fail("m_set", 2, m_list.getErrorInfo());
    return 0;
}
