// NameConstraints: the permitted [0] and excluded [1] subtree lists, each an
// IMPLICIT-tagged GeneralSubtrees.
#pragma once
#include "RGeneralSubtrees.h"
#include "SETCodeBase.h"

class RNameConstraints : public SETCodeBase {
public:
    RNameConstraints();
    explicit RNameConstraints(B514Q::ByteString& encoding);
    ~RNameConstraints() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RGeneralSubtrees* getPermittedSubtrees() { return &m_permittedSubtrees; }
    RGeneralSubtrees* getExcludedSubtrees() { return &m_excludedSubtrees; }
    // Copies the list's elements (also from a list that carries a tag of its
    // own, such as another record's [0] list); the [n] is applied when encoding.
    int setPermittedSubtrees(RGeneralSubtrees* subtrees);
    int setExcludedSubtrees(RGeneralSubtrees* subtrees);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RGeneralSubtrees m_permittedSubtrees;
    RGeneralSubtrees m_excludedSubtrees;
};
