// Pieces the units of PSignedData share: the builder's allocation text, the
// subjectKeyIdentifier of a certificate (a signer or counter-signer named by
// its key identifier) and the copy of an attribute list that a SignerInfo's
// unsigned attributes are rebuilt from. Internal to the toolkit.
#pragma once
#include "ByteString.h"

class RAttributes;
class RCertificate;

namespace qx {

class SignerInfoParts {
public:
    static constexpr char kAllocFailed[] = "The memory allocation is failed.";

    // The key identifier of a certificate's subjectKeyIdentifier extension. 0
    // and *pFound false when the certificate has none; otherwise a non-zero
    // code with the failing part's label in *pLabel.
    static int subjectKeyIdOf(RCertificate& cert, B514Q::ByteString* pKeyId, bool* pFound, const char** pLabel,
                              B514Q::ByteString* pInfo);
    // The items of one attribute list followed by nothing else, as a new list.
    static int copyAttributes(RAttributes* pFrom, RAttributes* pTo);
};

}  // namespace qx
