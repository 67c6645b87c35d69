#include "RRecipientEncryptedKeys.h"

RRecipientEncryptedKeys::RRecipientEncryptedKeys() { m_pszClassName = "RRecipientEncryptedKeys"; }

RRecipientEncryptedKeys::RRecipientEncryptedKeys(B514Q::ByteString& encoding) : RRecipientEncryptedKeys() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientEncryptedKeys::~RRecipientEncryptedKeys() {}
