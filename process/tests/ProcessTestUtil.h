// Helpers of the process library's tests: an install directory in a scratch
// folder that holds the build's toolkit library (a link) and the settings
// files a test writes, hex, files of the repository's fixtures.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace ptest {

inline std::string Hex(const std::string& bytes) {
    std::string out;
    char h[3];
    for (unsigned char c : bytes) {
        snprintf(h, sizeof h, "%02x", c);
        out += h;
    }
    return out;
}

inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string FileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// toolkit/api/tests/data/cms/<name>
inline std::string Cms(const std::string& name) {
    return std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cms/" + name;
}

class InstallDir {
public:
    InstallDir() {
        const std::string lib = std::string(QX_TOOLKIT_DIR) + "/libQXCToolkitV30.so";
        if (symlink(lib.c_str(), dir_.file("libQXCToolkitV30.so").c_str()) != 0) perror("symlink");
    }
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    qxtest::TempDir dir_;
};

}  // namespace ptest
