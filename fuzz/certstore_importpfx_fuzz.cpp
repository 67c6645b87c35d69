// PKCS#12 import of the certificate list through CLP_ImportPFX with a fuzzed
// file and a fixed password, on the build's own toolkit: whatever the bytes,
// the import answers, hands out whole pairs only, and every buffer it hands
// out is released again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CertListAPI.h"
#include "HandOutBuffer.h"

namespace {

struct List {
    std::string dir;
    void* h = nullptr;
    List() {
        char tmpl[] = "/tmp/qx_importpfx_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        std::string so = std::string(QX_TOOLKIT_DIR) + "/libQXCToolkitV30.so";
        if (symlink(so.c_str(), (dir + "/libQXCToolkitV30.so").c_str()) != 0) abort();
        FILE* f = std::fopen((dir + "/Policy_KOR.conf").c_str(), "wb");
        if (!f) abort();
        std::fputs("1.2.410.200004.5.2.1.2=fixture\n", f);
        std::fclose(f);
        if (CLP_Initalize(&h, nullptr, 0, 1, &dir[0]) != 0) abort();
    }
    ~List() {
        CLP_UnInitalize(h);
        for (const char* n : {"/libQXCToolkitV30.so", "/Policy_KOR.conf", "/input.p12"}) unlink((dir + n).c_str());
        rmdir(dir.c_str());
    }
};

List& list() {
    static List* l = new List();
    static bool once = [] {
        std::atexit([] { delete l; });
        return true;
    }();
    (void)once;
    return *l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    List& l = list();
    const std::string file = l.dir + "/input.p12";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);

    const int before = CHandOutBuffer::Outstanding();
    char* p[4] = {};
    int n[4] = {};
    char password[] = "p12-pass";
    int rc = CLP_ImportPFX(l.h, const_cast<char*>(file.c_str()), password, &p[0], &n[0], &p[1], &n[1], &p[2], &n[2],
                           &p[3], &n[3]);
    // A pair is handed out whole or not at all, each buffer 0-terminated.
    for (int k = 0; k < 4; k += 2) {
        if ((p[k] == nullptr) != (p[k + 1] == nullptr)) abort();
        for (int j = k; j < k + 2; ++j)
            if (p[j] && (n[j] < 1 || p[j][n[j]] != 0)) abort();
    }
    if (rc != 0 && (p[0] || p[2])) abort();
    if (rc == 0 && !p[0] && !p[2]) abort();
    for (char*& q : p) CLP_MemFree(l.h, reinterpret_cast<void**>(&q));
    if (CHandOutBuffer::Outstanding() != before) abort();
    return 0;
}
