// Object sets from arbitrary bytes through the three exports that read them:
// the first byte is the index asked for, the rest the set; an item is then
// appended and the grown set read back. Seeds are sets written by openssl
// asn1parse -genconf.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QXToolkit.h"

namespace {

void* context() {
    static void* h = [] {
        static char dir[] = "/tmp/qx_objfuzz_XXXXXX";
        void* c = nullptr;
        if (!mkdtemp(dir) || QXTK_API_Init(&c, dir) != 0) std::abort();
        return c;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    void* h = context();
    const int index = static_cast<int>(data[0]) - 8;
    BINSTR set{nullptr, 0};
    if (QXTK_BINSTR_SetData(const_cast<unsigned char*>(data + 1), static_cast<int>(size - 1), &set) != 0) return 0;
    int count = 0;
    QXTK_UTIL_GetObjectCount(h, &set, &count);
    BINSTR obj{nullptr, 0};
    QXTK_UTIL_GetObject(h, &set, index, &obj);
    unsigned char extra[] = {0x30, 0x00, 0x04};
    BINSTR item{obj.data ? obj.data : extra, obj.data ? obj.length : 3};
    if (QXTK_UTIL_AddObject(h, &item, &set) == 0) {
        int grown = 0;
        if (QXTK_UTIL_GetObjectCount(h, &set, &grown) != 0 || grown < 1) std::abort();
        BINSTR last{nullptr, 0};
        if (QXTK_UTIL_GetObject(h, &set, grown - 1, &last) != 0 || last.length != item.length) std::abort();
        QXTK_BINSTR_Delete(&last);
    }
    QXTK_BINSTR_Delete(&obj);
    QXTK_BINSTR_Delete(&set);
    return 0;
}
