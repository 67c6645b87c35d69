// The web server's certificate as a page hands it over (Base64 text, or
// anything else) through KVP_SetServerCert and the ServerCert property.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KestrovanProcessAPI.h"

namespace {

void* Handle() {
    static void* h = [] {
        void* p = nullptr;
        char arg0[] = "fuzz";
        char* argv[] = {arg0, nullptr};
        KVP_InitQT(&p, 0, argv);  // creates the context, no GUI loop
        if (!p || KVP_Init(p, 48, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
        return p;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    KVP_SetServerCert(Handle(), text.empty() ? nullptr : &text[0], static_cast<int>(text.size()));
    const std::string value = text.substr(0, text.find('\0'));
    KVP_SetPropertyS(Handle(), const_cast<char*>("ServerCert"), const_cast<char*>(value.c_str()));
    char* out = nullptr;
    int len = 0;
    if (KVP_GetReturnData(Handle(), &out, &len) == 0 && out) KVP_MemFree(Handle(), reinterpret_cast<void**>(&out));
    return 0;
}
