// Feeds arbitrary bytes to the PKCS #12 reader: as a whole PFX under a fixed
// password (with and without the shrouded-key option), and, since a forged
// file rarely passes the MAC, straight to the bag filing and the shrouded-key
// decryption; whatever was filed is read out through every getter.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PPKCS12.h"

namespace {

void drain(PPKCS12& p) {
    B514Q::ByteString key, cert;
    for (int i = -1; i <= p.getKeyCount(); ++i) p.getKeyAndCert(i, &key, &cert);
    for (int i = -1; i <= p.getOtherCertCount(); ++i) p.getOtherCertificate(i);
    for (int i = -1; i <= p.getCrlCount(); ++i) p.getCrl(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    {
        PPKCS12 p;
        p.setPassword("fuzz");
        p.setPKCS12Data(in);
        drain(p);
    }
    {
        PPKCS12 p;
        p.setPassword("fuzz");
        p.setPKCS8ShroudedKeyDirectly();
        p.setPKCS12Data(in);
        drain(p);
    }
    {
        static const char* const kBagIds[] = {
            "1 2 840 113549 1 12 10 1 1", "1 2 840 113549 1 12 10 1 2", "1 2 840 113549 1 12 10 1 3",
            "1 2 840 113549 1 12 10 1 4", "1 2 3"};
        PPKCS12 p;
        p.setPassword("fuzz");
        B514Q::ByteString id("\x04\x01\x01"), none;
        for (const char* bagId : kBagIds) {
            B514Q::ByteString type(bagId);
            p.ProcessData(type, in, id);
            p.ProcessData(type, in, none);
        }
        B514Q::ByteString pki;
        p.decryptPriKey(in, &pki);
        drain(p);
    }
    return 0;
}
