#include "RRDNSequence.h"

RRDNSequence::RRDNSequence() { m_pszClassName = "RRDNSequence"; }

RRDNSequence::RRDNSequence(B514Q::ByteString& encoding) : RRDNSequence() { m_nErrorCode = fromASN1Object(encoding); }

RRDNSequence::~RRDNSequence() {}
