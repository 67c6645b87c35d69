// Parses arbitrary bytes as an EncryptedData (bare or in a ContentInfo) with
// fixed keys of every length the content ciphers take; a message that opens
// is written again with the same cipher, key and IV and must open to the
// same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "ByteString.h"
#include "PEncryptedData.h"
#include "PEncryptedDataProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    B514Q::ByteString allKey = B514Q::ByteString(kKeyHex).str2bin();
    for (long keyLength : {5L, 8L, 16L, 24L, 32L}) {
        PEncryptedDataProcess p;
        B514Q::ByteString key = allKey.getSub(0, keyLength), none;
        p.setSessionKey(key, none);
        B514Q::ByteString in(data, static_cast<long>(size));
        if (p.parseEncryptedData(in) != 0) continue;
        int alg = 0, mode = 0;
        B514Q::ByteString k, iv;
        p.getSessionKey(&alg, &mode, &k, &iv);
        PEncryptedData e;
        e.setSymmetricAlg(alg, mode);
        e.setSessionKey(k, iv);
        e.setToBeEncryptData(p.getContent());
        e.setContentType("1 2 840 113549 1 7 1");
        B514Q::ByteString again = e.makeEncryptedData();
        if (e.getErrorCode() != 0) continue;  // e.g. an IV the identifier cannot carry
        PEncryptedDataProcess q;
        q.setSessionKey(k, none);
        if (q.parseEncryptedData(again) != 0 || !(q.getContent() == p.getContent())) abort();
    }
    return 0;
}
