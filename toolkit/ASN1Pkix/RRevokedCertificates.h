// revokedCertificates of a TBSCertList: SEQUENCE OF RevokedCertificate. A
// decoded list is indexed where it stands: each entry is an offset inside
// the bytes it was decoded from (taken as a copy first only when asked to),
// found in one pass over the entries' identifier and length octets; no entry
// is copied or decoded until a caller asks for it (decode it with
// RRevokedCertificate). A list that cannot be indexed fails the decode.
// Re-encoding writes a decoded list back byte for byte; once an entry is
// added, the list owns a copy of every entry.
#pragma once
#include <vector>

#include "ASN1Sequence.h"
#include "SETCodeBase.h"

class RRevokedCertificates : public SETCodeBase {
public:
    RRevokedCertificates();
    ~RRevokedCertificates() override;

    // With copy false the bytes must outlive the list (or its next decode).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    B514Q::ByteString& toASN1Object();

    int count() const;
    // Entry i's complete TLV: inside the decoded bytes, or inside the list's
    // own entries once one was added. 0; 1 bad index.
    int get(int index, unsigned char** data, int* length);
    // Appends one entry's DER, unchecked. 0; 1 on failure.
    int add(B514Q::ByteString& entry);

private:
    int indexEntries(const unsigned char* block, long length);

    B514Q::ByteString m_bsCopy;             // the decoded bytes, when asked to copy them
    const unsigned char* m_pBlock;          // the list as decoded, identifier onward
    long m_lBlockLength;
    long m_lEnd;                            // where the last entry ends, from m_pBlock
    std::vector<unsigned int> m_entries;    // where each entry starts, from m_pBlock
    ASN1Sequence m_owned;                   // the list's own entries, once one was added
};
