// The certificate manager's profile reader on arbitrary file content. The
// first two lines of the input also serve as section and key.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LibFile.h"

namespace {

std::string workFile() {
    static std::string path;
    if (path.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string t = std::string(base) + "/qxcertprofile_fuzz.XXXXXX";
        int fd = mkstemp(&t[0]);
        if (fd < 0) abort();
        close(fd);
        path = t;
        std::atexit([] { unlink(path.c_str()); });
    }
    return path;
}

std::string line(const uint8_t* data, size_t size, size_t* pos) {
    std::string s;
    while (*pos < size && data[*pos] != '\n') {
        if (data[*pos] != 0 && s.size() < 1100) s += static_cast<char>(data[*pos]);
        ++*pos;
    }
    if (*pos < size) ++*pos;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = workFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);

    size_t pos = 0;
    std::string section = line(data, size, &pos);
    std::string key = line(data, size, &pos);
    char* sections[] = {&section[0], const_cast<char*>("Sec")};
    char* keys[] = {&key[0], const_cast<char*>("Key")};
    char def[] = "default";
    char out[300];
    for (char* s : sections) {
        for (char* k : keys) {
            for (int sz : {1, 4, 260, 300}) {
                std::memset(out, 'z', sizeof out);
                int n = FileGetPrivateProfileString(s, k, def, out, sz, &path[0]);
                if (n < 0 || n >= sz) abort();
                if (std::strlen(out) != static_cast<size_t>(n)) abort();
                for (int i = n; i < sz; ++i)
                    if (out[i] != 0) abort();
                for (int i = sz; i < static_cast<int>(sizeof out); ++i)
                    if (out[i] != 'z') abort();
            }
            char buf[1024];
            int n = FileGetPrivateProfileString(s, k, const_cast<char*>(""), buf, 1023, &path[0]);
            int v = FileGetPrivateProfileInt(s, k, 0, &path[0]);
            if (n >= 0 && v != static_cast<int>(std::strtol(buf, nullptr, 10))) abort();
        }
    }
    return 0;
}
