#include "DerCursor.h"

namespace qx {

const DerPolicy kRecordPolicy = {true, true, false, true, 4, 3, 64};
const DerPolicy kStrictDer = {false, false, false, false, 4, 4, 0};

namespace {

bool isKnownUniversal(int n) { return (n >= 0 && n <= 12) || (n >= 16 && n <= 28) || n == 30; }

}  // namespace

bool isTagError(DerError e) {
    return e == DerError::TagCut || e == DerError::TagTooLong || e == DerError::TagNotMinimal;
}

DerCursor::DerCursor(const unsigned char* data, long length, const DerPolicy& policy)
    : m_data(data), m_length(data && length > 0 ? length : 0), m_pos(0), m_policy(&policy), m_error(DerError::None) {}

int DerCursor::peekIdentifier() const { return atEnd() ? -1 : m_data[m_pos]; }

bool DerCursor::next(DerElement* out) {
    DerElement e;
    m_error = parse(m_pos, 0, &e);
    if (m_error != DerError::None) return false;
    m_pos += e.tlvLength;
    if (out) *out = e;
    return true;
}

bool DerCursor::read(unsigned char identifier, DerElement* out) {
    if (peekIdentifier() != identifier) {
        m_error = atEnd() ? DerError::NoIdentifier : DerError::None;
        return false;
    }
    return next(out);
}

bool DerCursor::header(DerHeader* out) {
    DerHeader h;
    m_error = parseHeader(m_pos, &h);
    if (m_error != DerError::None) return false;
    if (out) *out = h;
    return true;
}

bool DerCursor::skipHeader(DerHeader* out) {
    DerHeader h;
    if (!header(&h)) return false;
    m_pos += h.headerLength;
    if (out) *out = h;
    return true;
}

// The identifier and length octets at m_data[at], bounded by m_length.
DerError DerCursor::parseHeader(long at, DerHeader* out) const {
    const long end = m_length;
    if (at < 0 || at >= end) return DerError::NoIdentifier;
    long pos = at;
    const unsigned char id = m_data[pos++];
    unsigned long tagNumber = id & 0x1F;
    if ((id & 0xC0) == 0 && m_policy->knownUniversalOnly && !isKnownUniversal(static_cast<int>(tagNumber)))
        return DerError::UnknownUniversal;
    if (tagNumber == 0x1F) {
        tagNumber = 0;
        int octets = 0;
        for (;;) {
            if (pos >= end) return DerError::TagCut;
            if (octets >= m_policy->maxTagOctets) return DerError::TagTooLong;
            const unsigned char b = m_data[pos++];
            ++octets;
            tagNumber = (tagNumber << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        // Numbers up to 30 have the one-octet form only, and the first number
        // octet carries significant bits.
        if (tagNumber < 31 || m_data[at + 1] == 0x80) return DerError::TagNotMinimal;
    }
    if (pos >= end) return DerError::NoLength;
    const unsigned char l = m_data[pos++];
    DerHeader h;
    h.identifier = id;
    h.tagNumber = tagNumber;
    if (l == 0x80) {
        if (!m_policy->indefiniteLengths) return DerError::IndefiniteRefused;
        h.indefinite = true;
    } else if (l > 0x80) {
        const int n = l & 0x7F;
        if (n > end - pos) return DerError::LengthOctetsCut;
        if (n > m_policy->maxLengthOctets) return DerError::LengthTooLong;
        unsigned long len = 0;
        for (int i = 0; i < n; ++i) len = (len << 8) | m_data[pos + i];
        if (!m_policy->nonMinimalLengths && (len < 0x80 || m_data[pos] == 0)) return DerError::LengthNotMinimal;
        pos += n;
        h.lengthOctets = n;
        h.length = len;
    } else {
        h.length = l;
    }
    h.headerLength = pos - at;
    *out = h;
    return DerError::None;
}

// The whole element at m_data[at], bounded by m_length; `depth` counts the
// indefinite lengths around it.
DerError DerCursor::parse(long at, int depth, DerElement* out) const {
    DerHeader h;
    const DerError he = parseHeader(at, &h);
    if (he != DerError::None) return he;
    const long end = m_length;
    const long contentStart = at + h.headerLength;
    DerElement e;
    e.tlv = m_data + at;
    e.identifier = h.identifier;
    e.tagNumber = h.tagNumber;
    e.content = m_data + contentStart;
    if (h.indefinite) {
        // Constructed only, contents up to the matching 00 00.
        if (!h.constructed()) return DerError::IndefiniteRefused;
        if (depth >= m_policy->maxNesting) return DerError::NoEndOfContents;
        long pos = contentStart;
        for (;;) {
            if (end - pos < 2) return DerError::NoEndOfContents;
            if (m_data[pos] == 0 && m_data[pos + 1] == 0) break;
            DerElement inner;
            if (parse(pos, depth + 1, &inner) != DerError::None) return DerError::NoEndOfContents;
            pos += inner.tlvLength;
        }
        e.contentLength = pos - contentStart;
        e.tlvLength = pos + 2 - at;
        e.indefinite = true;
        *out = e;
        return DerError::None;
    }
    if (h.length > static_cast<unsigned long>(end - contentStart))
        return h.lengthOctets > 0 ? DerError::LongLengthPastEnd : DerError::ShortLengthPastEnd;
    e.contentLength = static_cast<long>(h.length);
    e.tlvLength = h.headerLength + e.contentLength;
    e.longForm = h.lengthOctets > 0;
    *out = e;
    return DerError::None;
}

long elementLength(const unsigned char* data, long length, const DerPolicy& policy) {
    DerCursor c(data, length, policy);
    DerElement e;
    if (!c.next(&e)) return -1;
    return e.tlvLength;
}

bool isSingleElement(const unsigned char* data, long length, const DerPolicy& policy) {
    DerCursor c(data, length, policy);
    DerElement e;
    if (!c.next(&e)) return false;
    return c.atEnd() || policy.trailingData;
}

}  // namespace qx
