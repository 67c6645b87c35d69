#include "RRecipientInfos.h"

RRecipientInfos::RRecipientInfos() { m_pszClassName = "RRecipientInfos"; }

RRecipientInfos::RRecipientInfos(B514Q::ByteString& encoding) : RRecipientInfos() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientInfos::~RRecipientInfos() {}

int RRecipientInfos::addRecipientInfo(RRecipientInfo* recipientInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRecipientInfo");
    if (!recipientInfo) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    B514Q::ByteString& enc = recipientInfo->toASN1Object();
    if (recipientInfo->getErrorCode() > 0) {
        QX_REC_FAIL("data", 1, recipientInfo->getErrorInfo());
        return 1;
    }
    // The element's encoding may be its stored alternative itself: appended
    // from there, the list's output byte string is not needed.
    if (m_list.addComponent(enc, -1) != 0) {
        QX_REC_FAIL("m_set", 2, m_list.getErrorInfo());
        return 2;
    }
    return 0;
}
