// Helpers of the MIME tests: store a body into exactly its GetLength() + 1
// bytes, load from a text, and the leaf parts as a vector.
#pragma once
#include <list>
#include <string>
#include <vector>

#include "CMimeBody.h"
#include "CMimeMessage.h"

namespace mimetest {

// Stores the body; fails the test when Store fails or GetLength is too small.
inline std::string store(const CMimeBody& body) {
    int len = body.GetLength();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    int r = body.Store(&out[0], len + 1);
    if (r <= 0 || r > len) return "<store failed: " + std::to_string(r) + " of " + std::to_string(len) + ">";
    out.resize(static_cast<size_t>(r));
    return out;
}

inline int load(CMimeBody& body, const std::string& text) { return body.Load(text.data(), static_cast<int>(text.size())); }

inline std::vector<CMimeBody*> leaves(CMimeBody& body) {
    std::list<CMimeBody*> list;
    body.GetBodyPartList(list);
    return std::vector<CMimeBody*>(list.begin(), list.end());
}

inline std::string text(const CMimeBody* body) {
    std::string s;
    body->GetText(s);
    return s;
}

// Turns "\n" into "\r\n".
inline std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace mimetest
