// The MIME model on arbitrary bytes: Load, then Store into GetLength() + 1
// bytes (never truncated, never longer than GetLength); storing into less
// room than needed fails, never returns a shortened message. The stored
// message loads again (unless a field value decoded from encoded words holds
// a line break or NUL, which Store writes as it stands, or the first field's
// name begins with "-"), and a second store
// of the reloaded message loads into the same leaf parts, with the same
// decoded contents and transfer encodings, as long as storing kept the
// message's line break (content that ends with a CR, written before the LF
// of an LF-only message, makes the next reader see CR LF line breaks) and
// the boundaries of the tree are ones RFC 2046 allows: none begins with
// another (a reader cannot tell such delimiters apart), and each is made of
// its boundary characters, without "=?" (which header decoding would take as
// the start of an encoded word).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "CMimeMessage.h"

namespace {

struct Leaf {
    std::string text;
    std::string encoding;
    bool operator==(const Leaf& o) const { return text == o.text && encoding == o.encoding; }
};

std::vector<Leaf> leaves(CMimeMessage& msg) {
    std::list<CMimeBody*> list;
    msg.GetBodyPartList(list);
    std::vector<Leaf> out;
    for (CMimeBody* b : list) {
        Leaf l;
        b->GetText(l.text);
        l.encoding = b->GetTransferEncoding();
        out.push_back(l);
    }
    return out;
}

std::string storeChecked(const CMimeMessage& msg) {
    int len = msg.GetLength();
    if (len <= 0 || len > (64 << 20)) std::abort();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    int r = msg.Store(&out[0], len + 1);
    if (r <= 0 || r > len) std::abort();
    // One byte less than the real length never gives a shortened message.
    if (r > 1) {
        std::string small(static_cast<size_t>(r - 1), '\0');
        if (msg.Store(&small[0], r - 1) > 0) std::abort();
    }
    out.resize(static_cast<size_t>(r));
    return out;
}

// Whether every field value of the tree can be written back as it stands.
bool plainValues(const CMimeBody& body) {
    for (const CMimeField& f : body.m_listFields)
        for (char c : f.m_strValue)
            if (c == '\r' || c == '\n' || c == '\0') return false;
    for (const CMimeBody* child : body.m_listBodies)
        if (!plainValues(*child)) return false;
    return true;
}

void boundaries(const CMimeBody& body, std::vector<std::string>& out) {
    std::string b = body.GetBoundary();
    if (!b.empty()) out.push_back(b);
    for (const CMimeBody* child : body.m_listBodies) boundaries(*child, out);
}

bool boundaryChars(const std::string& b) {
    static const char kAllowed[] = "'()+_,-./:=? ";
    if (b.find("=?") != std::string::npos || b.back() == ' ') return false;
    for (char c : b) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c != '\0' && std::strchr(kAllowed, c));
        if (!ok) return false;
    }
    return true;
}

bool distinctBoundaries(const CMimeBody& body) {
    std::vector<std::string> all;
    boundaries(body, all);
    for (const std::string& b : all)
        if (!boundaryChars(b)) return false;
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j)
            if (i != j && all[j].compare(0, all[i].size(), all[i]) == 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    CMimeMessage first;
    if (first.Load(reinterpret_cast<const char*>(data), static_cast<int>(size)) <= 0) return 0;
    if (first.m_listFields.empty()) return 0;
    std::string stored = storeChecked(first);
    CMimeMessage second;
    // A stored message that begins with "-" (a first field named so) reads
    // as one without a header.
    const bool breakKept = (first.GetLineBreak() < 2 || stored.find("\r\n") == std::string::npos) && stored[0] != '-';
    if (second.Load(stored.data(), static_cast<int>(stored.size())) <= 0) {
        if (plainValues(first) && breakKept) std::abort();
        return 0;
    }
    std::string again = storeChecked(second);
    CMimeMessage third;
    if (!breakKept || second.GetLineBreak() != first.GetLineBreak()) return 0;
    if (third.Load(again.data(), static_cast<int>(again.size())) <= 0) {
        if (plainValues(second) && (second.GetLineBreak() < 2 || again.find("\r\n") == std::string::npos)) std::abort();
        return 0;
    }
    if (third.GetLineBreak() != second.GetLineBreak() ||
        !distinctBoundaries(second))
        return 0;
    if (!(leaves(second) == leaves(third))) std::abort();
    return 0;
}
