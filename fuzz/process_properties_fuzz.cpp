// The property setters on fuzzed names and values: the input's first four
// bytes are the number, the rest splits at zero bytes into name, first and
// second value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KestrovanProcessAPI.h"

namespace {

void* Handle() {
    static void* h = [] {
        void* p = nullptr;
        char arg0[] = "fuzz";
        char* argv[] = {arg0, nullptr};
        KVP_InitQT(&p, 0, argv);
        if (!p) abort();
        return p;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 14) return 0;
    int32_t number;
    memcpy(&number, data, 4);
    std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::string parts[3];
    size_t at = 0;
    for (int i = 0; i < 3 && at <= rest.size(); ++i) {
        const size_t end = rest.find('\0', at);
        parts[i] = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    char* name = const_cast<char*>(parts[0].c_str());
    char* v1 = const_cast<char*>(parts[1].c_str());
    char* v2 = const_cast<char*>(parts[2].c_str());
    KVP_SetPropertyN(Handle(), name, number);
    KVP_SetPropertyS(Handle(), name, (number & 1) ? v1 : nullptr);
    KVP_SetProperty2(Handle(), name, v1, (number & 2) ? v2 : nullptr);
    return 0;
}
