// Feeds arbitrary bytes to the identify data and virtual ID readers: as
// identifyData, VID, EncryptContent and EncryptedVID (against the bytes as
// the recipient certificate and key too), and as a certificate whose
// subjectAltName is searched for identifyData.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PIdentifyDataUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    B514Q::ByteString in;
    in.setBuffer(data, static_cast<long>(size));
    B514Q::ByteString idn("8001011234567"), r("0123456789abcdefghij"), a, b;
    PIdentifyDataUtil u;
    int hash = 0;
    u.parseIdentifyData(in, &a, &b);
    u.parseVID(in, &hash, &a);
    u.verifyVID(idn, r, in);
    u.parseEncryptContent(in, &a, &b);
    u.parseEncryptedVID(in, in, &a);
    u.parseEncryptedVID(in, in, in, &a, &b);
    u.verifyVIDWithCert(idn, r, in);
    u.getVIDFromCert(in, &a, &b);
    B514Q::ByteString made = u.makeIdentifyData(in, in);
    if (u.getErrorCode() == 0) u.parseIdentifyData(made, &a, &b);
    return 0;
}
