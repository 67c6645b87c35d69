// Feeds arbitrary bytes to the PKCS #8 reader as an EncryptedPrivateKeyInfo
// under a fixed password, through both entry points; a key that decrypts is
// written again under the default scheme.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PPKCS8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    B514Q::ByteString key, plain, again;
    PPKCS8 reader;
    reader.setPassword("fuzz");
    if (reader.getPrivateKeyInfo(in, &key) == 0) {
        PPKCS8 writer;
        writer.setPassword("fuzz");
        writer.setIterationCount(1);
        if (writer.setPrivateKeyInfo(key) == 0) writer.getPKCS8Data(&again);
    }
    PPKCS8 data2;
    data2.setPassword("fuzz");
    data2.getData(in, &plain);
    return 0;
}
