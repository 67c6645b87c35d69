#include "RPCaPubs.h"

RPCaPubs::RPCaPubs() { m_pszClassName = "RPCaPubs"; }

RPCaPubs::RPCaPubs(B514Q::ByteString& encoding) : RPCaPubs() { m_nErrorCode = fromASN1Object(encoding); }

RPCaPubs::~RPCaPubs() {}
