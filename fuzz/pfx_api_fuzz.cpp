// Feeds arbitrary bytes to the PKCS#12 imports under the fixed password
// "fuzz": QXTK_PFX_ImportMultiPair2 with options 0 and 16 and the
// single-pair QXTK_PFX_Import; every output is released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "QXToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static void* h = [] {
        void* c = nullptr;
        QXTK_API_Init(&c, const_cast<char*>("/nonexistent-qx-fuzz"));
        return c;
    }();
    std::vector<unsigned char> bytes(data, data + size);
    BINSTR in{bytes.empty() ? nullptr : bytes.data(), static_cast<int>(size)};
    char password[] = "fuzz";
    for (int option : {0, 16}) {
        BINSTR certs{nullptr, 0}, keys{nullptr, 0}, cas{nullptr, 0};
        QXTK_PFX_ImportMultiPair2(h, option, password, &in, &certs, &keys, &cas);
        QXTK_BINSTR_Delete(&certs);
        QXTK_BINSTR_Delete(&keys);
        QXTK_BINSTR_Delete(&cas);
    }
    BINSTR cert{nullptr, 0}, key{nullptr, 0}, cas{nullptr, 0};
    QXTK_PFX_Import(h, password, &in, &cert, &key, &cas);
    QXTK_BINSTR_Delete(&cert);
    QXTK_BINSTR_Delete(&key);
    QXTK_BINSTR_Delete(&cas);
    return 0;
}
