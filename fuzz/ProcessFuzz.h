// Pieces the process library's fuzz targets share: a context initialised on
// the build's toolkit (with a request scope when an origin is given), the
// Base64 text of fuzzed bytes and the tags of an encrypted-data frame.
#pragma once
#include <cstdlib>
#include <string>

#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"

namespace procfuzz {

const std::string kFrameOpen = "<Kestrovan:ENCRYTPED_DATA>";
const std::string kFrameClose = "</Kestrovan:ENCRYTPED_DATA>";

// A new initialised context; the process ends when it cannot be made.
inline CKestrovanProcessInterface* NewContext(const char* origin = nullptr) {
    void* p = nullptr;
    char arg0[] = "fuzz";
    char* argv[] = {arg0, nullptr};
    KVP_InitQT(&p, 0, argv);
    if (!p || KVP_Init(p, 48, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) abort();
    if (origin) KVP_SetRequestScope(p, const_cast<char*>(origin), const_cast<char*>("s"));
    return static_cast<CKestrovanProcessInterface*>(p);
}

inline std::string Base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (unsigned char c : in) {
        v = (v << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += a[(v >> bits) & 63];
        }
    }
    if (bits) out += a[(v << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

}  // namespace procfuzz
