/*
 * Parses one ASN.1 element into its tag, kind of tagging and content, and writes it back.
 * fromASN1Object reads through qx::DerCursor and keeps the content either as a copy in m_bsValue
 * or, with m_pValuePtr set, as a reference into the caller's buffer, which then takes precedence.
 * Typed classes enter through decodeAs, which adds the check of the universal tag. toASN1Object
 * rebuilds the headers from the same tag members into m_bsOutput. On failure each level passes the
 * inner text in m_bsErrorInfo on to fail, which makes a chain.
 */
#include "ASN1Object.h"

#include <cstring>

#include "DerCursor.h"
#include "ErrorInfo.h"

namespace {

// Leaves out 13 to 15, 29 and 31; the last is the mark of a high tag number, not a type.
bool isAcceptedUniversal(int n) { return (n >= 0 && n <= 12) || (n >= 16 && n <= 28) || n == 30; }

}  // namespace

// A primitive tag of 0xFF means no universal tag, which toASN1Object takes only together with an
// explicit tag; an option tag number of -1 means none is set.
ASN1Object::ASN1Object()
    : m_ucPrimitiveTag(0xFF),
      m_ucTaggedType(ASN1_UNTAGGED),
      m_nOptionTagNo(-1),
      m_ucClass(0),
      m_nErrorCode(0),
      m_ucConstructed(0),
      m_bImplicitType(false),
      m_pValuePtr(nullptr),
      m_nValueLen(0),
      m_pszClassName("ASN1Object"),
      m_pszFuncName("") {}

ASN1Object::~ASN1Object() {}

void ASN1Object::setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                              const char* member, int code, const char* inner) {
    B514Q::setErrorInfoChain(m_bsErrorInfo, file, line, className, funcName, member, code, inner);
}

// ---- tagging -------------------------------------------------------------

void ASN1Object::setImplicit(int tagNo, unsigned char cls) {
    m_ucTaggedType = ASN1_IMPLICIT;
    m_nOptionTagNo = tagNo;
    m_ucClass = cls;
}

void ASN1Object::setExplicit(int tagNo, unsigned char cls) {
    m_ucTaggedType = ASN1_EXPLICIT;
    m_nOptionTagNo = tagNo;
    // 0x20 is the constructed bit, needed because an explicit tag wraps a whole element: class
    // 0x80 with tag 0 is written as A0.
    m_ucClass = static_cast<unsigned char>(cls | 0x20);
}

// Undoes setImplicit or setExplicit; the universal tag and the content stay.
void ASN1Object::setPrimiviteType() {
    m_ucTaggedType = ASN1_UNTAGGED;
    m_nOptionTagNo = -1;
    m_ucClass = 0;
}

// ---- content -------------------------------------------------------------

int ASN1Object::setValue(const char* text) {
    // A reference left from a decode would win over m_bsValue in getValue and toASN1Object, so it
    // goes before the new value is stored.
    dropReference();
    m_bsValue = text;
    return 0;
}

int ASN1Object::setValue(const unsigned char* data, long length) {
    dropReference();
    m_bsValue.setBuffer(data, length);
    return 0;
}

int ASN1Object::setValue(B514Q::ByteString& value) {
    dropReference();
    // value may be m_bsValue itself, as handed out by getValue, and is then already in place.
    if (&value != &m_bsValue) m_bsValue = value;
    return 0;
}

B514Q::ByteString& ASN1Object::getValue() {
    // The reference stays, so each call copies again and the caller's buffer must still be alive.
    if (m_pValuePtr) m_bsValue.setBuffer(m_pValuePtr, m_nValueLen);
    return m_bsValue;
}

// ---- support operations --------------------------------------------------

int ASN1Object::checkASN1Member(unsigned char id, unsigned char* universalTag, int* kind, int* tagNo,
                                unsigned char* classBits) {
    *classBits = static_cast<unsigned char>(id & 0xE0);
    // The low five bits are the number, the top three the class and the constructed bit: A3 splits
    // into A0 and 3.
    int number = id & 0x1F;
    if ((id & 0xC0) == 0) {
        *kind = ASN1_UNTAGGED;
        if (!isAcceptedUniversal(number)) {
            B514Q::ByteString msg;
            msg.format2K("Tag(%d) is not  ASN1 Member", number);
            return fail("tag", 1, msg);
        }
        *universalTag = static_cast<unsigned char>(number);
        return 0;
    }
    // A primitive element can't wrap another, so its tag must be IMPLICIT; a constructed one could
    // be either and counts as EXPLICIT unless m_bImplicitType is set. tagNo is written only here
    // and universalTag only above, so callers preset both.
    if (number < 31) {
        *tagNo = number;
        *kind = ((id & 0x20) == 0 || m_bImplicitType) ? ASN1_IMPLICIT : ASN1_EXPLICIT;
        return 0;
    }
    *kind = ASN1_HIGHTAG;
    return 0;
}

// Reads the tag number in groups of seven bits, where a set top bit means that more follow, and
// returns the offset just behind it. 9F 81 00 with identifierFirst gives the number 128 and
// returns 3.
int ASN1Object::GetHighTag(const unsigned char* data, long length, unsigned long* number, bool identifierFirst) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GetHighTag");
    m_nErrorCode = 0;
    long pos = identifierFirst ? 1 : 0;
    unsigned long value = 0;
    for (;;) {
        if (pos >= length || !data) return fail("nRemainLen", 0, "Length error.");
        // The limit counts from the start of data: three number octets behind an identifier, four
        // without one, so the value stays below 2^28.
        if (pos >= 4) return fail("nTagValue", 0, "Too Long(>4)");
        unsigned char b = data[pos++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    *number = value;
    return static_cast<int>(pos);
}

// Writes the value in base 128 or 256, most significant digit first, and returns the digit count.
// 300 gives 02 2C in base 128 and 01 2C in base 256; a base other than 128 counts as 256.
int ASN1Object::ULong2SeqHex(unsigned long value, unsigned char* out, int base) {
    unsigned char digits[sizeof(unsigned long) * 8];
    int n = 0;
    unsigned long b = base == 128 ? 128 : 256;
    // The test comes last so that zero still gives one digit.
    do {
        digits[n++] = static_cast<unsigned char>(value % b);
        value /= b;
    } while (value != 0);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

unsigned long ASN1Object::SeqHex2ULong(const unsigned char* bytes, int count) {
    unsigned long v = 0;
    // With more than sizeof(unsigned long) octets the leading ones are shifted out.
    for (int i = 0; i < count; ++i) v = (v << 8) | bytes[i];
    return v;
}

int ASN1Object::ASN1HighTag(unsigned long number, unsigned char* out, bool withIdentifier) {
    int pos = 0;
    if (withIdentifier) out[pos++] = static_cast<unsigned char>(m_ucClass | 0x1F);
    int n = ULong2SeqHex(number, out + pos, 128);
    // The top bit marks each octet but the last as continued: 300 becomes 82 2C.
    for (int i = 0; i < n - 1; ++i) out[pos + i] |= 0x80;
    return pos + n;
}

int ASN1Object::ASN1Length(unsigned long length, unsigned char* out) {
    if (length <= 127) {
        out[0] = static_cast<unsigned char>(length);
        return 1;
    }
    // Long form: the digits go in first because their count makes up the first octet. 200 gives 81
    // C8, 300 gives 82 01 2C.
    int n = ULong2SeqHex(length, out + 1, 256);
    out[0] = static_cast<unsigned char>(0x80 + n);
    return n + 1;
}

// The contents of an indefinite length run up to the first 00 00 that is not
// inside one of its elements; each element is read through the cursor.
int ASN1Object::findIndefiniteLengEnd(const unsigned char* content, long available, unsigned long* offset) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findIndefiniteLengEnd");
    static const char* kNoEnd = "Error at finding Indefinitive Length End(0x00 0x00)";
    qx::DerCursor in(content, available);
    while (in.remaining() >= 2) {
        const unsigned char* p = in.position();
        // Tested before the cursor moves on; the offset is that of the mark itself and so equals
        // the length of the contents.
        if (p[0] == 0 && p[1] == 0) {
            *offset = static_cast<unsigned long>(in.consumed());
            return 0;
        }
        if (in.next(nullptr)) continue;
        const qx::DerError why = in.error();
        if (why == qx::DerError::UnknownUniversal) {
            unsigned char utag = 0, cls = 0;
            int kind = 0, tagNo = 0;
            // Called again only for its error text, which fail then chains.
            checkASN1Member(p[0], &utag, &kind, &tagNo, &cls);
            return fail("checkASN1Member", 1, m_bsErrorInfo);
        }
        if (qx::isTagError(why)) {
            return fail("GetHighTag", 2, why == qx::DerError::TagTooLong ? "Too Long(>4)" : "Length error.");
        }
        break;
    }
    // Reached when the octets run out before the mark or when an element inside has a bad length.
    return fail("Value Length", 5, kNoEnd);
}

// ---- decoding ------------------------------------------------------------

int ASN1Object::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Codes of a refused length, by where it was met: the element's own length or
// the length of the EXPLICIT wrapper around it. `element` and `available` are
// the element's identifier onward, for the chain of an indefinite length
// without its end.
int ASN1Object::failLength(qx::DerError why, bool wrapper, const unsigned char* element, long available) {
    const int code = wrapper ? 5 : 10;
    switch (why) {
        case qx::DerError::LengthOctetsCut:
            return fail("pRemainLen", 4, "Wrong length.");
        case qx::DerError::NoLength:
            return fail("nRemainLen", 7, "Wrong length.");
        case qx::DerError::ShortLengthPastEnd:
            return fail("nValueLen", wrapper ? 7 : 12, "ASN1 Format(Length) Error");
        case qx::DerError::NoEndOfContents: {
            qx::DerHeader h;
            qx::DerCursor(element, available).header(&h);
            unsigned long off = 0;
            // The search is run for its error chain alone: it starts behind the header and leaves
            // the reason in m_bsErrorInfo, while the offset is dropped.
            findIndefiniteLengEnd(element + h.headerLength, available - h.headerLength, &off);
            return fail("Value Length", code, m_bsErrorInfo);
        }
        case qx::DerError::IndefiniteRefused:
            return fail("Value Length", code, "An indefinite length on a primitive element.");
        default:  // a long form that does not fit, or more length octets than are taken
            return fail("nValueLen", wrapper ? 5 : 9, "ASN1 Format(Length) Error");
    }
}

void ASN1Object::keepContent(const unsigned char* content, long length, bool copy) {
    if (copy) {
        m_bsValue.setBuffer(content, length);
        // An earlier reference would otherwise win over the new copy.
        dropReference();
    } else {
        // m_bsValue keeps its old octets here. The buffer must stay alive until the content is
        // replaced or toASN1Object has taken its copy.
        m_pValuePtr = content;
        m_nValueLen = static_cast<int>(length);
    }
}

int ASN1Object::fromASN1Object(const unsigned char* data, int length, bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (!data) return fail("baData", 1, "The pPtr is NULL pointer.");
    // The shortest element has two octets, such as 05 00.
    if (length < 2) return fail("nRemainLen", 1, "ASN1 Format(Length) Error");
    unsigned char utag = 0, cls = 0;
    int kind = 0, tagNo = 0;
    if (checkASN1Member(data[0], &utag, &kind, &tagNo, &cls) != 0) return fail("checkASN1Member", 2, m_bsErrorInfo);
    // From here on the tag members change as they are learned, even if the decode fails later; the
    // content is replaced only on success.
    m_ucClass = cls;
    qx::DerCursor in(data, length);
    qx::DerElement outer;
    const bool read = in.next(&outer);
    const qx::DerError why = in.error();
    // Only tag errors are reported at once. A length error has to wait, since its code depends on
    // the kind of tagging worked out below.
    if (!read && qx::isTagError(why)) {
        if (why == qx::DerError::TagNotMinimal) return fail("nTagValue", 3, "The high-tag-number form is not minimal.");
        return fail("GetHighTag", 3, why == qx::DerError::TagTooLong ? "Too Long(>4)" : "Length error.");
    }
    const bool highTag = kind == ASN1_HIGHTAG;
    if (highTag) {
        qx::DerHeader h;
        qx::DerCursor(data, length).header(&h);
        m_nOptionTagNo = static_cast<int>(h.tagNumber);
        // BF is the context class, constructed, with a high number. It alone counts as a wrapper
        // here; other high tags, 9F for example, are IMPLICIT.
        kind = (data[0] == 0xBF) ? ASN1_EXPLICIT : ASN1_IMPLICIT;
    } else if (kind == ASN1_UNTAGGED) {
        m_ucPrimitiveTag = utag;
    } else {
        m_nOptionTagNo = tagNo;
    }
    m_ucTaggedType = static_cast<unsigned char>(kind);
    if (!read) {
        // A high tag number with nothing behind it
        if (why == qx::DerError::NoLength && highTag && kind == ASN1_EXPLICIT) {
            return fail("nRemainLen", 5, "Wrong length.");
        }
        return failLength(why, kind == ASN1_EXPLICIT, data, length);
    }

    // Without a wrapper the outer contents are the value itself.
    if (kind != ASN1_EXPLICIT) {
        // The constructed flag of an implicit high tag stays as it was.
        if (!(kind == ASN1_IMPLICIT && highTag)) m_ucConstructed = static_cast<unsigned char>(data[0] & 0x20);
        keepContent(outer.content, outer.contentLength, copy);
        return 0;
    }

    // EXPLICIT: the wrapper's contents hold the element.
    if (outer.contentLength == 0) {
        // An empty wrapper such as A0 00 is accepted. m_ucPrimitiveTag keeps its earlier value,
        // which is what decodeAs then compares.
        dropReference();
        m_bsValue.empty();
        return 0;
    }
    unsigned char iutag = 0, icls = 0;
    int ikind = 0, itag = 0;
    if (checkASN1Member(outer.content[0], &iutag, &ikind, &itag, &icls) != 0) {
        return fail("checkASN1Member", 8, m_bsErrorInfo);
    }
    if (ikind != ASN1_UNTAGGED) {
        // A tagged element inside the wrapper: keep the wrapper's whole
        // content, written back as it is (no universal tag of its own, so a
        // typed value refuses it).
        m_ucPrimitiveTag = 0xFF;
        keepContent(outer.content, outer.contentLength, copy);
        return 0;
    }
    m_ucPrimitiveTag = iutag;
    // Kept so that toASN1Object writes a constructed form back as constructed.
    m_ucConstructed = static_cast<unsigned char>(outer.content[0] & 0x20);
    // For A0 03 02 01 05 the outer contents are 02 01 05; the inner read then leaves 05 as the
    // value, with primitive tag 2 and option tag number 0.
    qx::DerCursor wrapped(outer.content, outer.contentLength);
    qx::DerElement inner;
    if (!wrapped.next(&inner)) return failLength(wrapped.error(), false, outer.content, outer.contentLength);
    keepContent(inner.content, inner.contentLength, copy);
    return 0;
}

int ASN1Object::decodeAs(unsigned char ownTag, const char* wrongTagFormat, const unsigned char* data, int length,
                         bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // The call must be qualified: the typed overrides end up in this method, so a virtual call
    // would come back here without end.
    if (ASN1Object::fromASN1Object(data, length, copy) != 0) {
        return fail("ASN1Object::fromASN1Object", 1, m_bsErrorInfo);
    }
    // An IMPLICIT tag replaces the universal one, so the octets can't show the type. The caller's
    // type is assumed, and its tag is stored for toASN1Object.
    if (m_ucTaggedType == ASN1_IMPLICIT) {
        m_ucPrimitiveTag = ownTag;
        return 0;
    }
    // Covers bare and EXPLICIT elements; a wrapper around another tagged element has left 0xFF
    // here and is refused.
    if (m_ucPrimitiveTag != ownTag) {
        B514Q::ByteString msg;
        msg.format2K(wrongTagFormat, m_ucPrimitiveTag);
        return fail("m_ucPrimitiveTag", 2, msg);
    }
    return 0;
}

// ---- encoding ------------------------------------------------------------

B514Q::ByteString& ASN1Object::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    // Referenced content is copied first, so after encoding the object no longer depends on the
    // caller's buffer.
    if (m_pValuePtr) {
        m_bsValue.setBuffer(m_pValuePtr, m_nValueLen);
        dropReference();
    }
    m_nErrorCode = 0;
    m_bsOutput.empty();

    const long contentLen = m_bsValue.getLength();
    unsigned char header[16];
    int headerLen = 0;
    // With 0xFF the content already is a complete tagged element, so headerLen stays 0 and only
    // the explicit wrapper is put around it.
    if (m_ucPrimitiveTag == 0xFF) {
        if (!(m_ucTaggedType == ASN1_EXPLICIT && m_nOptionTagNo >= 0)) {
            failAndSetErrorCode("m_ucTaggedType", 1, "ASN1 Format Error");
            return m_bsOutput;
        }
    } else if (m_ucTaggedType == ASN1_IMPLICIT) {
        // Only the length goes here, as the implicit tag in outer takes the place of the universal
        // identifier.
        headerLen = ASN1Length(static_cast<unsigned long>(contentLen), header);
    } else {
        unsigned char id = m_ucPrimitiveTag;
        if (m_ucPrimitiveTag == ASN1_TAG_SEQUENCE || m_ucPrimitiveTag == ASN1_TAG_SET || m_ucConstructed == 0x20)
            id |= 0x20;
        header[0] = id;
        headerLen = 1 + ASN1Length(static_cast<unsigned long>(contentLen), header + 1);
    }

    // Holds the longest case: an identifier, five tag octets for the 31 bits of an int, and nine
    // length octets with a 64-bit long.
    unsigned char outer[32];
    int outerLen = 0;
    if (m_ucTaggedType == ASN1_IMPLICIT || m_ucTaggedType == ASN1_EXPLICIT) {
        if (m_nOptionTagNo < 0) {
            failAndSetErrorCode("m_nOptionTagNo", 2, "ASN1 Format Error");
            return m_bsOutput;
        }
        // Up to 30 the number fits into the low five bits of the identifier; 31 in that place
        // announces the high form.
        if (m_nOptionTagNo > 30) {
            outerLen = ASN1HighTag(static_cast<unsigned long>(m_nOptionTagNo), outer, true);
            // A SEQUENCE or SET stays constructed under an implicit tag.
            if (m_ucTaggedType == ASN1_IMPLICIT &&
                (m_ucPrimitiveTag == ASN1_TAG_SEQUENCE || m_ucPrimitiveTag == ASN1_TAG_SET))
                outer[0] |= 0x20;
        } else {
            // For an explicit tag m_ucClass already holds the constructed bit, so A0 and tag 3
            // give A3.
            unsigned char id = static_cast<unsigned char>(m_ucClass | m_nOptionTagNo);
            if (m_ucTaggedType == ASN1_IMPLICIT &&
                (m_ucPrimitiveTag == ASN1_TAG_SEQUENCE || m_ucPrimitiveTag == ASN1_TAG_SET))
                id |= 0x20;
            outer[outerLen++] = id;
        }
        if (m_ucTaggedType == ASN1_EXPLICIT)
            outerLen += ASN1Length(static_cast<unsigned long>(headerLen + contentLen), outer + outerLen);
    }

    // An INTEGER 5 under explicit tag 0 has the outer part A0 03, the header 02 01 and the content
    // 05, five octets in all.
    const long total = outerLen + headerLen + contentLen;
    if (m_bsOutput.setBuffSize(total) != 0) {
        failAndSetErrorCode("m_bsOutput", 1, "The memory allocation is failed.");
        return m_bsOutput;
    }
    unsigned char* o = m_bsOutput.getBuffer();
    std::memcpy(o, outer, static_cast<size_t>(outerLen));
    std::memcpy(o + outerLen, header, static_cast<size_t>(headerLen));
    if (contentLen > 0)
        std::memcpy(o + outerLen + headerLen, m_bsValue.getBuffer(), static_cast<size_t>(contentLen));
    // The octets went in through the raw pointer, so the length has to be set separately.
    m_bsOutput.setLength(total);
    return m_bsOutput;
}
