/*
 * Files each attachment under the UTF-16 form of its "cid:" URI, so that add and find meet on the
 * same key. The entries hold the bytes and the index holds their positions; both grow together and
 * nothing is removed, so positions stay valid. A pointer from find may not outlive the next add,
 * which can move the entries.
 */
#include "XMLDSIGAttachments.h"

#include <cstring>

namespace {

// explicit_bzero is used because a plain memset before the memory is freed may be optimised away.
void wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(&s[0], s.size());
}

// Appends the UTF-8 text of bytes to out as UTF-16; false when bytes are not
// valid UTF-8 (out may then hold part of them).
bool decodeUtf8(const std::string& bytes, std::u16string& out) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        unsigned long cp;
        size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (n - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF; two-byte overlongs are
        // already excluded by starting at 0xC2.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

XMLDSIGAttachments::~XMLDSIGAttachments() {
    for (Entry& e : m_entries) wipe(e.bytes);
}

std::u16string XMLDSIGAttachments::uriOf(const std::string& contentId) {
    std::u16string uri = u"cid:";
    if (!decodeUtf8(contentId, uri)) {
        // Starts afresh, since the failed decoding may have appended part of the identifier.
        uri = u"cid:";
        for (char c : contentId) uri += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return uri;
}

bool XMLDSIGAttachments::add(const std::string& contentId, const unsigned char* data, size_t length) {
    std::u16string uri = uriOf(contentId);
    // Compares URIs, not raw identifiers: the single byte E9 and the UTF-8 bytes C3 A9 both become
    // U+00E9 and so clash.
    if (m_index.count(uri) != 0) return false;
    std::string copy(length, '\0');
    if (length > 0) std::memcpy(&copy[0], data, length);
    // Must come before push_back, while the size is still the new entry's position and uri has not
    // been moved from.
    m_index.emplace(uri, m_entries.size());
    m_entries.push_back(Entry{contentId, std::move(uri), std::move(copy)});
    return true;
}

const std::string* XMLDSIGAttachments::find(const XMLCh* uri) const {
    if (!uri) return nullptr;
    const auto it = m_index.find(std::u16string(reinterpret_cast<const char16_t*>(uri)));
    return it == m_index.end() ? nullptr : &m_entries[it->second].bytes;
}
