// The attachments one signature covers: a private copy of each attachment's
// bytes under its Content-ID, which the signature's resolver serves as the
// Reference URI "cid:" followed by that Content-ID. Content-IDs of any length
// are kept; the copies are wiped when the store goes.
#pragma once
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class XMLDSIGAttachments {
public:
    XMLDSIGAttachments() = default;
    ~XMLDSIGAttachments();
    XMLDSIGAttachments(const XMLDSIGAttachments&) = delete;
    XMLDSIGAttachments& operator=(const XMLDSIGAttachments&) = delete;

    // Keeps a copy of length bytes of data under contentId (the identifier
    // without its angle brackets). A Content-ID already held is refused
    // (false, nothing kept): one Reference could not tell the two apart.
    bool add(const std::string& contentId, const unsigned char* data, size_t length);

    // The bytes kept for the Reference URI uri ("cid:" + Content-ID), or
    // null when there are none.
    const std::string* find(const XMLCh* uri) const;

    size_t size() const { return m_entries.size(); }
    const std::string& contentId(size_t i) const { return m_entries[i].contentId; }
    // The Reference URI of entry i, as the signature's markup holds it.
    const std::u16string& uri(size_t i) const { return m_entries[i].uri; }

    // "cid:" + contentId as wide text: UTF-8 when the identifier is valid
    // UTF-8, else one character per byte.
    static std::u16string uriOf(const std::string& contentId);

private:
    struct Entry {
        std::string contentId;
        std::u16string uri;
        std::string bytes;
    };
    std::vector<Entry> m_entries;
    std::map<std::u16string, size_t> m_index;  // URI -> entry
};
