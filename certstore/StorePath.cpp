/*
 * Turns a certificate text into one path component and checks that a composed path stays under a
 * store root. No state is kept; Component works on the text alone, while Inside also asks the file
 * system about each level.
 */
#include "StorePath.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

bool CStorePath::Component(const char* text, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!text) return false;
    size_t n = std::strlen(text);
    if (n == 0 || n >= size) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[i] = (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
    }
    out[n] = 0;
    return std::strcmp(out, ".") != 0 && std::strcmp(out, "..") != 0;
}

bool CStorePath::Inside(const char* root, const char* path) {
    if (!root || !path || !root[0]) return false;
    std::string r(root);
    while (!r.empty() && r.back() == '/') r.pop_back();  // "/" becomes ""
    std::string p(path);
    // With the root "/a", "/ab/c" fails because the character after the prefix is not "/".
    if (p.size() <= r.size() + 1 || p.compare(0, r.size(), r) != 0 || p[r.size()] != '/') return false;
    // Each component after the root.
    size_t at = r.size() + 1;
    std::string walked = r;
    // A trailing "/" leaves at equal to p.size(), so the empty last component is still seen and
    // refused.
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        walked += "/" + part;
        struct stat st;
        // lstat examines the link itself; a level that does not exist yet passes.
        if (::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
        at = end + 1;
    }
    return true;
}
