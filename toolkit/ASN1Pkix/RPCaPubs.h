// A SEQUENCE OF Certificate (CA certificate sets, certification paths, the
// caPubs field of protocol responses), elements kept as DER in order.
#pragma once
#include "RCertificate.h"
#include "SequenceOf.h"

class RPCaPubs : public SequenceOf {
public:
    RPCaPubs();
    explicit RPCaPubs(B514Q::ByteString& encoding);
    ~RPCaPubs() override;

    // 1 when the certificate fails to encode (label "data"), 2 when appending fails.
    int add(RCertificate* certificate) { return addRecord(certificate, 2); }
    // Drops the list's own tagging and the one its codec kept from decoding,
    // so a list read under a context tag is written as a plain SEQUENCE OF.
    void setPrimiviteType() {
        SETCodeBase::setPrimiviteType();
        m_list.setPrimiviteType();
    }
};
