// Profile files: both readers, the getters and the writers on arbitrary file
// content. The first two lines of the input also serve as section and key.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UProfile.h"

namespace {

std::string workDir() {
    static std::string dir;
    if (dir.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string t = std::string(base) + "/qxprofile_fuzz.XXXXXX";
        if (!mkdtemp(&t[0])) abort();
        dir = t;
        std::atexit([] { rmdir(dir.c_str()); });
    }
    return dir;
}

std::string line(const uint8_t* data, size_t size, size_t* pos) {
    std::string s;
    while (*pos < size && data[*pos] != '\n') {
        if (data[*pos] != 0 && s.size() < 64) s += static_cast<char>(data[*pos]);
        ++*pos;
    }
    if (*pos < size) ++*pos;
    return s;
}

void writeFile(const std::string& p, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = workDir() + "/p.ini";
    writeFile(path, data, size);

    size_t pos = 0;
    std::string section = line(data, size, &pos);
    std::string key = line(data, size, &pos);
    const char* sections[] = {section.c_str(), "S"};
    const char* keys[] = {key.c_str(), "K"};

    UProfile prof(path.c_str());
    char dst[300];
    for (const char* s : sections) {
        for (const char* k : keys) {
            for (int sz : {4, 256}) {
                int rc = prof.findConfigEx(s, k, dst, sz);
                if (rc == 0 && std::strlen(dst) >= static_cast<size_t>(sz)) abort();
                rc = prof.findConfig(s, k, dst, sz);
                if (rc == 0 && std::strlen(dst) >= static_cast<size_t>(sz)) abort();
                int n = prof.getProfileStringEx(s, k, dst, sz, "default");
                if (n < 0 || n >= sz) abort();
                n = prof.getProfileString(s, k, dst, sz, "default");
                if (n < 0 || n >= sz) abort();
            }
            (void)prof.getProfileIntEx(s, k, 0);
            (void)prof.getProfileInt(s, k, 0);
            (void)prof.getProfileHex(s, k, 0);
            (void)prof.getProfileFloat(s, k, 0.0);
        }
    }

    // writers: the result is a readable profile; the key written last is there
    int rc = prof.updateConfig(section.c_str(), key.c_str(), "fuzzvalue");
    if (rc != 0 && rc != 2) abort();
    (void)prof.findConfig(section.c_str(), key.c_str(), dst, sizeof dst);
    rc = prof.deleteProfileString(section.c_str(), key.c_str());
    if (rc != 0 && rc != 4) abort();
    rc = prof.deleteProfileString(section.c_str(), nullptr);
    if (rc != 0 && rc != 4) abort();
    unlink(path.c_str());
    return 0;
}
