// TBSCertList: the signed part of a CRL. The revokedCertificates SEQUENCE is
// kept as one raw block (always a copy) and indexed by reference when it is
// decoded: each entry is an offset and a length inside the block, and no entry
// is copied or decoded until a caller asks for it (decode it with
// RRevokedCertificate). A block that cannot be indexed fails the decode
// (code 17). Re-encoding writes the block back unchanged; once an entry is
// added the list owns a copy of every entry.
#pragma once
#include "ASN1Integer.h"
#include "ASN1Sequence.h"
#include "RAlgorithmIdentifier.h"
#include "RExtensions.h"
#include "RRDNSequence.h"
#include "RRevokedCertificate.h"
#include "RTime.h"
#include "SETCodeBase.h"

class RTBSCertList : public SETCodeBase {
public:
    RTBSCertList();
    explicit RTBSCertList(B514Q::ByteString& encoding);
    ~RTBSCertList() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // 0 when absent (a version 1 CRL); -1 with error code 1 for a value of
    // more than 32 bits.
    long getVersion();
    int setVersion(int version);
    RAlgorithmIdentifier* getSignature() { return &m_signature; }
    int setSignature(RAlgorithmIdentifier* signature);
    RRDNSequence* getIssuer() { return &m_issuer; }
    int setIssuer(RRDNSequence* issuer);
    RTime* getThisUpdate() { return &m_thisUpdate; }
    int setThisUpdate(RTime* time);
    RTime* getNextUpdate() { return &m_nextUpdate; }
    int setNextUpdate(RTime* time);
    RExtensions* getCrlExtensions() { return &m_crlExtensions; }
    int setCrlExtensions(RExtensions* extensions);

    // The number of revoked entries (0 without a list); -1 when the list
    // cannot be indexed (never a count the caller could walk).
    int getRevokedCertificateCount();
    // Entry i's complete TLV inside the record's own data, valid until the
    // record is decoded again, an entry is added or the record is destroyed.
    // 0; 1 the list cannot be indexed; 2 bad index.
    int getRevokedCertificate(int index, unsigned char** data, int* length);
    // A copy of entry i's TLV; error code 1 on failure (output left as it was).
    B514Q::ByteString& getRevokedCertificate(int index);
    // Appends one entry's DER, unchecked.
    int addRevokedCertificate(B514Q::ByteString& entry);
    int addRevokedCertificate(RRevokedCertificate* entry);

private:
    int indexRevoked();
    template <class M>
    int decodeMember(ASN1Sequence& asnSeq, int index, bool copy, M& member, const char* label, int fetchCode,
                     int decodeCode, int line);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RAlgorithmIdentifier m_signature;
    RRDNSequence m_issuer;
    RTime m_thisUpdate;
    RTime m_nextUpdate;
    B514Q::ByteString m_bsRevokedCertificates;  // the raw block, or empty once owned
    ASN1Sequence m_revokedCertificates;         // the index into the block, or the owned entries
    bool m_bRevokedIndexed;
    RExtensions m_crlExtensions;
};
