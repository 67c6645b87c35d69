// A bounds-checked reader over BER/DER bytes: a view of the bytes that remain,
// from which one element is read at a time. Every read stays inside the view;
// a malformed or cut-off element is refused, error() says why, and the cursor
// does not move.
//
//   qx::DerCursor in(data, length);
//   qx::DerElement e;
//   if (!in.read(0x30, &e)) ...          // the next element must be a SEQUENCE
//   qx::DerCursor fields(e.content, e.contentLength);
//   while (!fields.atEnd()) { ... fields.next(&e) ... }
//
// What is accepted beyond strict DER is named once, in a DerPolicy.
#pragma once

namespace qx {

// What a reader accepts beyond DER.
struct DerPolicy {
    bool indefiniteLengths;     // constructed elements with 0x80 lengths, ended by 00 00
    bool nonMinimalLengths;     // long-form lengths with leading zero octets or below 128
    bool trailingData;          // bytes behind the one element an input holds (isSingleElement)
    bool knownUniversalOnly;    // universal tags 0-12, 16-28 and 30 only (the value classes there are)
    int maxLengthOctets;        // long-form length octets accepted (after the 0x8n octet)
    int maxTagOctets;           // high tag number octets accepted after the first identifier octet
    int maxNesting;             // nested indefinite lengths followed to find an end
};

// The policy of the records: BER as it is met in certificates, CMS and key
// files (indefinite and non-minimal lengths), tag numbers of up to three
// octets, lengths of up to four, no data behind the one element.
extern const DerPolicy kRecordPolicy;
// Strict DER.
extern const DerPolicy kStrictDer;

// Why an element was refused.
enum class DerError {
    None,
    NoIdentifier,        // nothing left to read
    TagCut,              // the high tag number runs past the end
    TagTooLong,          // more high tag number octets than the policy takes
    TagNotMinimal,       // high-tag form of a number below 31, or a leading zero group
    UnknownUniversal,    // a universal tag the policy does not know
    NoLength,            // no length octet behind the identifier
    LengthOctetsCut,     // long form: fewer length octets than it announces
    LengthTooLong,       // more length octets than the policy takes
    LengthNotMinimal,    // a long form where DER wants the shortest
    ShortLengthPastEnd,  // short-form length beyond the bytes that remain
    LongLengthPastEnd,   // long-form length beyond the bytes that remain
    IndefiniteRefused,   // 0x80 length where the policy wants definite ones, or on a primitive element
    NoEndOfContents,     // indefinite contents without their 00 00, or with an element that is refused
};

// The identifier and length octets of one element.
struct DerHeader {
    unsigned char identifier = 0;   // first identifier octet
    unsigned long tagNumber = 0;    // tag number (high tag numbers decoded)
    long headerLength = 0;          // identifier and length octets
    int lengthOctets = 0;           // long-form length octets (0: short form or indefinite)
    bool indefinite = false;
    unsigned long length = 0;       // declared content length (definite forms)

    bool constructed() const { return (identifier & 0x20) != 0; }
    unsigned char tagClass() const { return static_cast<unsigned char>(identifier & 0xC0); }
    bool highTag() const { return (identifier & 0x1F) == 0x1F; }
};

// One element as read: its whole encoding and its contents.
struct DerElement {
    const unsigned char* tlv = nullptr;      // identifier octets onward
    long tlvLength = 0;                      // whole encoding (end-of-contents octets included)
    const unsigned char* content = nullptr;  // contents octets
    long contentLength = 0;                  // without end-of-contents octets
    unsigned char identifier = 0;            // first identifier octet
    unsigned long tagNumber = 0;             // tag number (high tag numbers decoded)
    bool indefinite = false;
    bool longForm = false;                   // definite length in the long form

    bool constructed() const { return (identifier & 0x20) != 0; }
    unsigned char tagClass() const { return static_cast<unsigned char>(identifier & 0xC0); }
};

class DerCursor {
public:
    DerCursor(const unsigned char* data, long length, const DerPolicy& policy = kRecordPolicy);

    // Reads the next element, whatever its identifier.
    bool next(DerElement* out);
    // Reads the next element when its first identifier octet is `identifier`
    // (DerError::None when only the identifier differs).
    bool read(unsigned char identifier, DerElement* out);
    // The identifier and length octets of the next element, without moving
    // and without looking at its contents.
    bool header(DerHeader* out);
    // Moves past the identifier and length octets of the next element (its
    // contents are then the view; they are not checked).
    bool skipHeader(DerHeader* out);
    // First identifier octet of the next element, or -1 at the end.
    int peekIdentifier() const;
    bool atEnd() const { return m_pos >= m_length; }
    long consumed() const { return m_pos; }
    long remaining() const { return m_length - m_pos; }
    const unsigned char* position() const { return m_data + m_pos; }
    const DerPolicy& policy() const { return *m_policy; }
    // Why the last refused read was refused.
    DerError error() const { return m_error; }

private:
    DerError parseHeader(long at, DerHeader* out) const;
    DerError parse(long at, int depth, DerElement* out) const;

    const unsigned char* m_data;
    long m_length;
    long m_pos;
    const DerPolicy* m_policy;
    DerError m_error;
};

// True for an error of the identifier octets (tag cut, too long, not minimal).
bool isTagError(DerError e);

// Length of the complete first element of data[0..length) under `policy`
// (trailing data is not looked at), or -1 when it is malformed or does not
// fit in the buffer.
long elementLength(const unsigned char* data, long length, const DerPolicy& policy = kRecordPolicy);

// True when data[0..length) is exactly one element under `policy`, with
// nothing behind it (unless the policy takes trailing data).
bool isSingleElement(const unsigned char* data, long length, const DerPolicy& policy = kRecordPolicy);

}  // namespace qx
