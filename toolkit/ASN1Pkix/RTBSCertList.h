// TBSCertList: the signed part of a CRL. The record keeps the TLV it was
// decoded from (one copy, whatever the copy mode); the revokedCertificates
// SEQUENCE is a block inside that copy, indexed when it is decoded: each entry
// is an offset inside the block, and no entry is copied or decoded until a
// caller asks for it (decode it with RRevokedCertificate). A block that cannot
// be indexed fails the decode (code 17). Re-encoding writes the block back
// unchanged; once an entry is added the list owns a copy of every entry.
#pragma once
#include <vector>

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
    int indexRevoked(long offset, long length);
    void dropRevoked();
    template <class M>
    int decodeMember(ASN1Sequence& asnSeq, int index, bool copy, M& member, const char* label, int fetchCode,
                     int decodeCode, int line);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RAlgorithmIdentifier m_signature;
    RRDNSequence m_issuer;
    RTime m_thisUpdate;
    RTime m_nextUpdate;
    B514Q::ByteString m_bsReceived;  // the TLV last decoded (always a copy)
    bool m_bReceived;                // m_bsReceived holds a successfully decoded input
    B514Q::ByteString m_bsNone;
    // The raw block: the revokedCertificates TLV inside m_bsReceived, and the
    // offsets (inside m_bsReceived) at which its entries start; m_lRevokedEnd
    // is where the last one ends. No block: m_lRevokedLength 0.
    long m_lRevokedOffset;
    long m_lRevokedLength;
    long m_lRevokedEnd;
    std::vector<unsigned int> m_revokedIndex;
    bool m_bRevokedBroken;  // the last decode met a block it could not index
    ASN1Sequence m_revokedCertificates;  // the owned entries, once an entry was added
    RExtensions m_crlExtensions;
};
