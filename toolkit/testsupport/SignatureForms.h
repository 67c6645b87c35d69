// Signature values in their DER form and in the other encodings of the same
// numbers that a BER reader would take: long or padded lengths, indefinite
// lengths, trailing octets, redundant or negative INTEGERs, high-tag-number
// identifiers, constructed or re-classed elements. A verifier must accept
// only the DER form.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qxtest {

using SigBytes = std::vector<uint8_t>;

struct SignatureForm {
    std::string name;  // a short identifier, usable in a test name
    SigBytes der;
};

inline void PrintTo(const SignatureForm& f, std::ostream* os) { *os << f.name; }

// DER of one primitive element with the given identifier octet.
SigBytes derElement(uint8_t id, const SigBytes& content);
// Content octets of the DER INTEGER of a non-negative big-endian magnitude.
SigBytes derIntegerContent(const SigBytes& magnitude);
// Content octets of the DER INTEGER of minus the magnitude (non-zero).
SigBytes derNegativeIntegerContent(const SigBytes& magnitude);

// SEQUENCE { INTEGER r, INTEGER s } (the ECDSA value), DER.
SigBytes ecdsaSignatureDer(const SigBytes& r, const SigBytes& s);
// SEQUENCE { BIT STRING r, INTEGER s } (the KCDSA value), DER.
SigBytes kcdsaSignatureDer(const SigBytes& r, const SigBytes& s);

// Non-DER encodings of the same values. r and s are big-endian magnitudes.
std::vector<SignatureForm> ecdsaSignatureVariants(const SigBytes& r, const SigBytes& s);
std::vector<SignatureForm> kcdsaSignatureVariants(const SigBytes& r, const SigBytes& s);

}  // namespace qxtest
