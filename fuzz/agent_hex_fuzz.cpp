// CBinary::fromHexString on arbitrary text: on success toHexString spells the
// same pairs in lower case; on failure the length is still half the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t n = std::strlen(text.c_str());
    CBinary b;
    int rc = b.fromHexString(&text[0]);
    if (b.m_nLength != static_cast<int>(n / 2)) abort();
    bool valid = true;
    for (size_t i = 0; i < n / 2 * 2; ++i) valid = valid && std::strchr("0123456789abcdefABCDEF", text[i]) != nullptr;
    if (valid != (rc == 0)) abort();
    if (rc == 0) {
        std::string want = text.substr(0, n / 2 * 2);
        for (char& c : want)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (want != b.toHexString()) abort();
        CBinary copy(b);
        copy += b;
        if (copy.m_nLength != 2 * b.m_nLength) abort();
        if (copy.find(reinterpret_cast<unsigned char*>(b.m_pData), b.m_nLength) != (b.m_nLength ? 0 : -1)) abort();
    }
    return 0;
}
