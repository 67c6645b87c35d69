// Unwraps arbitrary bytes with both CMS key wraps under fixed keys (a
// triple-DES KEK, a 40-bit RC2 KEK); whatever unwraps is wrapped again and
// must unwrap to the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ByteString.h"
#include "PKEKAlgorithm.h"

namespace {

B514Q::ByteString fromHex(const char* hex) {
    B514Q::ByteString text(hex);
    return text.str2bin();
}

void check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    B514Q::ByteString kek24 = fromHex("0123456789abcdeffedcba98765432100123456789abcdef");
    B514Q::ByteString kek5 = fromHex("0102030405");
    {
        PKEKAlgorithm a;
        a.setKeyEncryptionKey(kek24);
        B514Q::ByteString cek, again, back;
        if (a.unwrapTripleDESKey(in, &cek) == 0) {
            check(cek.getLength() == 24 && a.checkOddParity(cek) == 0);
            check(a.wrapTripleDESKey(cek, &again) == 0 && again.getLength() == 40);
            check(a.unwrapTripleDESKey(again, &back) == 0 && back == cek);
        }
    }
    {
        PKEKAlgorithm a;
        a.setKeyEncryptionKey(kek5);
        B514Q::ByteString cek, again, back;
        if (a.unwrapRC2Key(in, 3050, &cek) == 0) {
            check(cek.getLength() <= in.getLength());
            check(a.wrapRC2Key(cek, 3050, &again) == 0 && again.getLength() % 8 == 0);
            check(a.unwrapRC2Key(again, 3050, &back) == 0 && back == cek);
        }
    }
    {
        // The same input as a key to wrap.
        PKEKAlgorithm a;
        a.setKeyEncryptionKey(kek5);
        B514Q::ByteString wrapped, back;
        if (size < 256 && a.wrapRC2Key(in, 3050, &wrapped) == 0) {
            check(a.unwrapRC2Key(wrapped, 3050, &back) == 0 && back == in);
        }
    }
    return 0;
}
