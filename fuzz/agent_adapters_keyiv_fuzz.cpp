// The key-and-IV text of PKI_Encrypt and PKI_Decrypt on arbitrary input: it
// is accepted exactly when it has at least 64 characters, an even number of
// them, and the first 64 are hexadecimal digits; the key and IV are then
// those digits' bytes.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Binary.h"
#include "CPKI_Interface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CBinary text;
    text.set(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<int>(size));
    unsigned char key[16], iv[16];
    memset(key, 0xA5, sizeof key);
    memset(iv, 0xA5, sizeof iv);
    int rc = CPKI_Interface::ReadKeyIvHex(text, key, iv);
    bool valid = size >= 64 && size % 2 == 0;
    for (size_t i = 0; valid && i < 64; ++i) valid = isxdigit(data[i]) != 0;
    if (valid != (rc == 0)) abort();
    if (rc != 0 && rc != CPKI_Interface::kBadInput) abort();
    if (rc == 0) {
        for (int i = 0; i < 32; ++i) {
            std::string pair(reinterpret_cast<const char*>(data) + 2 * i, 2);
            unsigned char want = static_cast<unsigned char>(strtoul(pair.c_str(), nullptr, 16));
            if ((i < 16 ? key[i] : iv[i - 16]) != want) abort();
        }
    } else {
        for (int i = 0; i < 16; ++i)
            if (key[i] != 0xA5 || iv[i] != 0xA5) abort();
    }
    return 0;
}
