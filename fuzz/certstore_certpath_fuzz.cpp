// Where a copied pair would be stored, for a fuzzed certificate parsed by the
// build's own toolkit, and the same bytes taken as one subject text: every
// path composed lies under the store root and every component made from a
// text is a single, proper path component.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LoadDISK.h"
#include "QXAPIWrap.h"
#include "StorePath.h"

namespace {

void* binding() {
    static void* h = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (QX_Initalize(&h, 0, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
        std::atexit([] { QX_Finish(h); });
    }
    return h;
}

const char kRoot[] = "/nonexistent-qx-store/root";

void checkPath(const char* path) {
    if (!path[0]) return;
    if (!CStorePath::Inside(kRoot, path)) abort();
    const std::string p(path);
    if (p.find("/../") != std::string::npos || p.find("/./") != std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as one subject text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // up to the first NUL, as a DN text ends
    char part[1024];
    if (CStorePath::Component(text.c_str(), part, sizeof part)) {
        if (std::strchr(part, '/') || std::strchr(part, '\\')) abort();
        if (!std::strcmp(part, ".") || !std::strcmp(part, "..") || !part[0]) abort();
        for (const char* c = part; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20) abort();
    }

    // The bytes as a certificate.
    if (size < 1) return 0;
    CLoadDISK disk;
    disk.m_hBinding = binding();
    std::vector<char> cert(data, data + size);
    char paths[4][260];
    std::memset(paths, 0, sizeof paths);
    int rc = disk.MakeCertPath(2, const_cast<char*>(kRoot), cert.data(), static_cast<int>(cert.size()), 260, paths[0],
                               260, paths[1], 260, paths[2], 260, paths[3]);
    if (rc != 0 && rc != 1122 && rc != 1001) abort();
    for (auto& p : paths) {
        if (strnlen(p, sizeof p) >= sizeof p) abort();
        if (rc == 0) checkPath(p);
    }
    return 0;
}
