/*
 * Turns keyUsage octets into text by testing the rows of a bit table in order, highest bit first
 * as a BIT STRING numbers them, and joining the names that match.
 */
#include "PKeyUsageUtil.h"

namespace {

struct BitName {
    int octet;
    unsigned char bit;
    const char* name;
};

const BitName kBits[] = {
    {0, 0x80, "Digital Signature, "}, {0, 0x40, "Non Repudiation, "}, {0, 0x20, "Key Encipherment, "},
    {0, 0x10, "Data Encipherment, "}, {0, 0x08, "Key Agreement, "},   {0, 0x04, "Key Cert Sign, "},
    {0, 0x02, "CRL Sign, "},          {0, 0x01, "Encipher Only, "},   {1, 0x80, "Decipherment Only, "},
};

}  // namespace

void PKeyUsageUtil::parseKeyUsage(B514Q::ByteString& bsBits, B514Q::ByteString* pText) {
    if (!pText) return;
    unsigned char octets[2] = {0, 0};
    // Octets past the second are not tested, though the hex still shows them; a missing one counts
    // as 0.
    for (long i = 0; i < 2 && i < bsBits.getLength(); ++i) octets[i] = bsBits.getBuffer()[i];
    B514Q::ByteString text;
    for (const BitName& b : kBits)
        if (octets[b.octet] & b.bit) text += b.name;
    // Cuts the last ", ": octet 0xA0 leaves "Digital Signature, Key Encipherment". With no bit set
    // there is nothing to cut.
    if (text.getLength() >= 2) text.setLength(text.getLength() - 2);
    text += " (";
    text += bsBits.bin2str();
    text += ")";
    *pText = text;
}
