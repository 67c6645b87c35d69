// The key-usage bits of the first octet, as both path validators
// (PChainValidation, PRFC3280_PathValidation) read them; the extensions
// they know are named in ObjectIdentifiers.h.
#pragma once

namespace qx {
namespace certext {

const unsigned char KU_DIGITAL_SIGNATURE = 0x80;
const unsigned char KU_NON_REPUDIATION = 0x40;
const unsigned char KU_KEY_ENCIPHERMENT = 0x20;
const unsigned char KU_KEY_AGREEMENT = 0x08;
const unsigned char KU_KEY_CERT_SIGN = 0x04;
const unsigned char KU_CRL_SIGN = 0x02;

}  // namespace certext
}  // namespace qx
