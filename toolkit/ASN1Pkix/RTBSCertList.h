// TBSCertList: the signed part of a CRL. The record keeps the TLV it was
// decoded from (one copy, whatever the copy mode) and reads its fields from
// that copy without copying them again; the revokedCertificates SEQUENCE
// (RRevokedCertificates) is indexed where it stands in the copy: each entry is
// an offset, and no entry is copied or decoded until a caller asks for it
// (decode it with RRevokedCertificate). A list that cannot be indexed fails
// the decode (code 17). Re-encoding writes the list back unchanged; once an
// entry is added the list owns a copy of every entry.
#pragma once
#include <vector>

#include "ASN1Integer.h"
#include "ASN1Sequence.h"
#include "RAlgorithmIdentifier.h"
#include "RExtensions.h"
#include "RRDNSequence.h"
#include "RRevokedCertificate.h"
#include "RRevokedCertificates.h"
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

    // The TLV exactly as it stood in the last successfully decoded input: the
    // bytes a CRL's signature was made over. Empty when none was decoded.
    B514Q::ByteString& getOrgTBSCertList() { return m_bReceived ? m_bsReceived : m_bsNone; }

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

    // The number of revoked entries (0 without a list); -1 after a decode that
    // failed on a list it could not index (never a count to walk).
    int getRevokedCertificateCount();
    // Entry i's complete TLV inside the record's own data, valid until the
    // record is decoded again, an entry is added or the record is destroyed.
    // 0; 1 the list could not be indexed; 2 bad index.
    int getRevokedCertificate(int index, unsigned char** data, int* length);
    // A copy of entry i's TLV; error code 1 on failure (output left as it was).
    B514Q::ByteString& getRevokedCertificate(int index);
    // Appends one entry's DER, unchecked.
    int addRevokedCertificate(B514Q::ByteString& entry);
    int addRevokedCertificate(RRevokedCertificate* entry);

private:
    template <int ThisUpdateTag, int NextUpdateTag>
    static const qx::RecordLayout& layoutFor();
    static const qx::RecordLayout& layout(const unsigned char* data, long length);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RAlgorithmIdentifier m_signature;
    RRDNSequence m_issuer;
    RTime m_thisUpdate;
    RTime m_nextUpdate;
    RRevokedCertificates m_revokedCertificates;
    RExtensions m_crlExtensions;
    B514Q::ByteString m_bsReceived;  // the TLV last decoded (always a copy); the fields view it
    bool m_bReceived;                // m_bsReceived holds a successfully decoded input
    bool m_bRevokedBroken;           // the last decode met a list it could not index
    B514Q::ByteString m_bsNone;
};
