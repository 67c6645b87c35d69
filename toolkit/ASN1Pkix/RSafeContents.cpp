#include "RSafeContents.h"

RSafeContents::RSafeContents() { m_pszClassName = "RSafeContents"; }

RSafeContents::RSafeContents(B514Q::ByteString& encoding) : RSafeContents() { m_nErrorCode = fromASN1Object(encoding); }

RSafeContents::~RSafeContents() {}
