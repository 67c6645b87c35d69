// Helpers of the key and storage tests: the fixtures of data/keys
// (make_keys.sh), whole files as strings, and an output record released at
// the end of its scope.
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

#include "QXToolkit.h"
#include "TestUtil.h"

namespace keytest {

inline std::string slurp(const std::string& path) {
    std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}
inline std::string fixture(const std::string& name) {
    return slurp(std::string(QX_TEST_DATA_DIR) + "/keys/" + name);
}
inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
// A text argument of the API (which takes char*).
inline char* pw(const char* p) { return const_cast<char*>(p); }

struct Out {
    BINSTR b{nullptr, 0};
    Out() = default;
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { QXTK_BINSTR_Delete(&b); }
    std::string s() const {
        return b.data ? std::string(reinterpret_cast<char*>(b.data), static_cast<size_t>(b.length)) : std::string();
    }
};

}  // namespace keytest
