#include "ASN1Object.h"

#include <cstring>

#include "ErrorInfo.h"

namespace {

// Nesting depth up to which indefinite-length contents are scanned.
const int kMaxIndefiniteDepth = 64;

bool isAcceptedUniversal(int n) { return (n >= 0 && n <= 12) || (n >= 16 && n <= 28) || n == 30; }

}  // namespace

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
    m_ucClass = static_cast<unsigned char>(cls | 0x20);
}

void ASN1Object::setPrimiviteType() {
    m_ucTaggedType = ASN1_UNTAGGED;
    m_nOptionTagNo = -1;
    m_ucClass = 0;
}

// ---- content -------------------------------------------------------------

int ASN1Object::setValue(const char* text) {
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
    if (&value != &m_bsValue) m_bsValue = value;
    return 0;
}

B514Q::ByteString& ASN1Object::getValue() {
    if (m_pValuePtr) m_bsValue.setBuffer(m_pValuePtr, m_nValueLen);
    return m_bsValue;
}

// ---- support operations --------------------------------------------------

int ASN1Object::checkASN1Member(unsigned char id, unsigned char* universalTag, int* kind, int* tagNo,
                                unsigned char* classBits) {
    *classBits = static_cast<unsigned char>(id & 0xE0);
    int number = id & 0x1F;
    if ((id & 0xC0) == 0) {
        *kind = ASN1_UNTAGGED;
        if (!isAcceptedUniversal(number)) {
            B514Q::ByteString msg;
            msg.format2K("Tag(%d) is not  ASN1 Member", number);
            QX_ASN1_FAIL("tag", 1, msg);
            return 1;
        }
        *universalTag = static_cast<unsigned char>(number);
        return 0;
    }
    if (number < 31) {
        *tagNo = number;
        *kind = ((id & 0x20) == 0 || m_bImplicitType) ? ASN1_IMPLICIT : ASN1_EXPLICIT;
        return 0;
    }
    *kind = ASN1_HIGHTAG;
    return 0;
}

int ASN1Object::GetHighTag(const unsigned char* data, long length, unsigned long* number, bool identifierFirst) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GetHighTag");
    m_nErrorCode = 0;
    long pos = identifierFirst ? 1 : 0;
    unsigned long value = 0;
    for (;;) {
        if (pos >= length || !data) {
            QX_ASN1_FAIL("nRemainLen", 0, "Length error.");
            return 0;
        }
        if (pos >= 4) {
            QX_ASN1_FAIL("nTagValue", 0, "Too Long(>4)");
            return 0;
        }
        unsigned char b = data[pos++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    *number = value;
    return static_cast<int>(pos);
}

int ASN1Object::ULong2SeqHex(unsigned long value, unsigned char* out, int base) {
    unsigned char digits[sizeof(unsigned long) * 8];
    int n = 0;
    unsigned long b = base == 128 ? 128 : 256;
    do {
        digits[n++] = static_cast<unsigned char>(value % b);
        value /= b;
    } while (value != 0);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

unsigned long ASN1Object::SeqHex2ULong(const unsigned char* bytes, int count) {
    unsigned long v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | bytes[i];
    return v;
}

int ASN1Object::ASN1HighTag(unsigned long number, unsigned char* out, bool withIdentifier) {
    int pos = 0;
    if (withIdentifier) out[pos++] = static_cast<unsigned char>(m_ucClass | 0x1F);
    int n = ULong2SeqHex(number, out + pos, 128);
    for (int i = 0; i < n - 1; ++i) out[pos + i] |= 0x80;
    return pos + n;
}

int ASN1Object::ASN1Length(unsigned long length, unsigned char* out) {
    if (length <= 127) {
        out[0] = static_cast<unsigned char>(length);
        return 1;
    }
    int n = ULong2SeqHex(length, out + 1, 256);
    out[0] = static_cast<unsigned char>(0x80 + n);
    return n + 1;
}

int ASN1Object::findIndefiniteLengEnd(const unsigned char* content, long available, unsigned long* offset) {
    return findEnd(content, available, offset, 0);
}

int ASN1Object::findEnd(const unsigned char* content, long available, unsigned long* offset, int depth) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findIndefiniteLengEnd");
    static const char* kNoEnd = "Error at finding Indefinitive Length End(0x00 0x00)";
    long pos = 0;
    while (pos < available - 1) {
        if (content[pos] == 0 && content[pos + 1] == 0) {
            *offset = static_cast<unsigned long>(pos);
            return 0;
        }
        unsigned char utag = 0, cls = 0;
        int kind = 0, tagNo = 0;
        if (checkASN1Member(content[pos], &utag, &kind, &tagNo, &cls) != 0) {
            QX_ASN1_FAIL("checkASN1Member", 1, m_bsErrorInfo);
            return 1;
        }
        if (kind == ASN1_HIGHTAG) {
            unsigned long number = 0;
            int used = GetHighTag(content + pos, available - pos, &number, true);
            if (used == 0) {
                QX_ASN1_FAIL("GetHighTag", 2, m_bsErrorInfo);
                return 2;
            }
            pos += used;
        } else {
            pos += 1;
        }
        if (pos >= available) break;
        unsigned char l = content[pos++];
        if (l < 0x80) {
            if (l > available - pos) break;
            pos += l;
        } else if (l == 0x80) {
            if (depth + 1 >= kMaxIndefiniteDepth) break;
            unsigned long nested = 0;
            if (findEnd(content + pos, available - pos, &nested, depth + 1) != 0) {
                int code = (kind == ASN1_EXPLICIT) ? 3 : 4;
                QX_ASN1_FAIL("Value Length", code, m_bsErrorInfo);
                return code;
            }
            pos += static_cast<long>(nested) + 2;
        } else {
            int n = l - 0x80;
            if (n > available - pos) break;
            unsigned long len = 0;
            bool tooBig = false;
            for (int i = 0; i < n; ++i) {
                if (len > (static_cast<unsigned long>(available) >> 8)) tooBig = true;
                len = (len << 8) | content[pos + i];
            }
            pos += n;
            if (tooBig || len > static_cast<unsigned long>(available - pos)) break;
            pos += static_cast<long>(len);
        }
    }
    QX_ASN1_FAIL("Value Length", 5, kNoEnd);
    return 5;
}

// ---- decoding ------------------------------------------------------------

namespace {

enum LengthResult { LEN_OK, LEN_NO_OCTETS, LEN_DOES_NOT_FIT, LEN_INDEFINITE };

// Reads definite length octets at data[*pos] (the first length octet already
// known to be present). On LEN_OK, *pos is past the length octets and *len is
// at most `limit - *pos`.
LengthResult readDefiniteLength(const unsigned char* data, long* pos, long limit, unsigned long* len) {
    unsigned char l = data[(*pos)++];
    if (l < 0x80) {
        *len = l;
        return static_cast<long>(l) > limit - *pos ? LEN_DOES_NOT_FIT : LEN_OK;
    }
    if (l == 0x80) return LEN_INDEFINITE;
    int n = l - 0x80;
    if (n > limit - *pos) return LEN_NO_OCTETS;
    unsigned long v = 0;
    bool tooBig = false;
    for (int i = 0; i < n; ++i) {
        if (v > (static_cast<unsigned long>(limit) >> 8)) tooBig = true;
        v = (v << 8) | data[*pos + i];
    }
    *pos += n;
    if (tooBig || v > static_cast<unsigned long>(limit - *pos)) return LEN_DOES_NOT_FIT;
    *len = v;
    return LEN_OK;
}

}  // namespace

int ASN1Object::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Object::fromASN1Object(const unsigned char* data, int length, bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (!data) {
        QX_ASN1_FAIL("baData", 1, "The pPtr is NULL pointer.");
        return 1;
    }
    if (length < 2) {
        QX_ASN1_FAIL("nRemainLen", 1, "ASN1 Format(Length) Error");
        return 1;
    }
    const long total = length;
    unsigned char utag = 0, cls = 0;
    int kind = 0, tagNo = 0;
    if (checkASN1Member(data[0], &utag, &kind, &tagNo, &cls) != 0) {
        QX_ASN1_FAIL("checkASN1Member", 2, m_bsErrorInfo);
        return 2;
    }
    m_ucClass = cls;
    long pos = 0;
    bool highTag = false;
    if (kind == ASN1_HIGHTAG) {
        unsigned long number = 0;
        int used = GetHighTag(data, total, &number, true);
        if (used == 0) {
            QX_ASN1_FAIL("GetHighTag", 3, m_bsErrorInfo);
            return 3;
        }
        // Numbers up to 30 have the one-octet form only, and the first number
        // octet carries significant bits: anything else would be written back
        // in another form than it was read.
        if (number < 31 || data[1] == 0x80) {
            QX_ASN1_FAIL("nTagValue", 3, "The high-tag-number form is not minimal.");
            return 3;
        }
        m_nOptionTagNo = static_cast<int>(number);
        kind = (data[0] == 0xBF) ? ASN1_EXPLICIT : ASN1_IMPLICIT;
        pos = used;
        highTag = true;
    } else if (kind == ASN1_UNTAGGED) {
        m_ucPrimitiveTag = utag;
    } else {
        m_nOptionTagNo = tagNo;
    }
    m_ucTaggedType = static_cast<unsigned char>(kind);

    long limit = total;  // the element must end at or before this offset
    long idPos = 0;      // offset of the identifier whose constructed bit counts
    if (kind == ASN1_EXPLICIT) {
        if (!highTag) pos = 1;
        if (pos >= total) {
            QX_ASN1_FAIL("nRemainLen", highTag ? 5 : 4, "Wrong length.");
            return highTag ? 5 : 4;
        }
        unsigned long wrapperLen = 0;
        long lenPos = pos;
        unsigned char l = data[pos];
        LengthResult lr = readDefiniteLength(data, &pos, total, &wrapperLen);
        if (lr == LEN_NO_OCTETS) {
            QX_ASN1_FAIL("pRemainLen", 4, "Wrong length.");
            return 4;
        }
        if (lr == LEN_DOES_NOT_FIT) {
            int code = l < 0x80 ? 7 : 5;
            QX_ASN1_FAIL("nValueLen", code, "ASN1 Format(Length) Error");
            return code;
        }
        if (lr == LEN_INDEFINITE) {
            pos = lenPos + 1;
            unsigned long off = 0;
            if (findIndefiniteLengEnd(data + pos, total - pos, &off) != 0) {
                QX_ASN1_FAIL("Value Length", 5, m_bsErrorInfo);
                return 5;
            }
            if (off + 2 > static_cast<unsigned long>(total - pos)) {
                QX_ASN1_FAIL("nValueLen", 6, "ASN1 Format(Length) Error");
                return 6;
            }
            wrapperLen = off;
        }
        if (wrapperLen == 0) {
            dropReference();
            m_bsValue.empty();
            return 0;
        }
        limit = pos + static_cast<long>(wrapperLen);
        if (pos >= limit) {
            QX_ASN1_FAIL("nRemainLen", 7, "Wrong length.");
            return 7;
        }
        unsigned char iutag = 0, icls = 0;
        int ikind = 0, itag = 0;
        if (checkASN1Member(data[pos], &iutag, &ikind, &itag, &icls) != 0) {
            QX_ASN1_FAIL("checkASN1Member", 8, m_bsErrorInfo);
            return 8;
        }
        if (ikind != ASN1_UNTAGGED) {
            // A tagged element inside the wrapper: keep the wrapper's whole
            // content, written back as it is (no universal tag of its own, so a
            // typed value refuses it).
            m_ucPrimitiveTag = 0xFF;
            if (copy) {
                m_bsValue.setBuffer(data + pos, limit - pos);
                dropReference();
            } else {
                m_pValuePtr = data + pos;
                m_nValueLen = static_cast<int>(limit - pos);
            }
            return 0;
        }
        m_ucPrimitiveTag = iutag;
        idPos = pos;
        pos += 1;
        m_ucConstructed = static_cast<unsigned char>(data[idPos] & 0x20);
    } else if (kind == ASN1_IMPLICIT && highTag) {
        // identifier octets consumed above; the constructed flag stays as it was
    } else {
        idPos = 0;
        pos = 1;
        m_ucConstructed = static_cast<unsigned char>(data[idPos] & 0x20);
    }

    if (pos >= limit) {
        QX_ASN1_FAIL("nRemainLen", 7, "Wrong length.");
        return 7;
    }
    unsigned char l = data[pos];
    unsigned long contentLen = 0;
    long lenPos = pos;
    LengthResult lr = readDefiniteLength(data, &pos, limit, &contentLen);
    if (lr == LEN_NO_OCTETS) {
        QX_ASN1_FAIL("pRemainLen", 4, "Wrong length.");
        return 4;
    }
    if (lr == LEN_DOES_NOT_FIT) {
        int code = l < 0x80 ? 12 : 9;
        QX_ASN1_FAIL("nValueLen", code, "ASN1 Format(Length) Error");
        return code;
    }
    if (lr == LEN_INDEFINITE) {
        pos = lenPos + 1;
        unsigned long off = 0;
        if (findIndefiniteLengEnd(data + pos, limit - pos, &off) != 0) {
            QX_ASN1_FAIL("Value Length", 10, m_bsErrorInfo);
            return 10;
        }
        if (off + 2 > static_cast<unsigned long>(limit - pos)) {
            QX_ASN1_FAIL("nValueLen", 11, "ASN1 Format(Length) Error");
            return 11;
        }
        contentLen = off;
    }
    if (copy) {
        m_bsValue.setBuffer(data + pos, static_cast<long>(contentLen));
        dropReference();
    } else {
        m_pValuePtr = data + pos;
        m_nValueLen = static_cast<int>(contentLen);
    }
    return 0;
}

int ASN1Object::decodeAs(unsigned char ownTag, const char* wrongTagFormat, const unsigned char* data, int length,
                         bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (ASN1Object::fromASN1Object(data, length, copy) != 0) {
        QX_ASN1_FAIL("ASN1Object::fromASN1Object", 1, m_bsErrorInfo);
        return 1;
    }
    if (m_ucTaggedType == ASN1_IMPLICIT) {
        m_ucPrimitiveTag = ownTag;
        return 0;
    }
    if (m_ucPrimitiveTag != ownTag) {
        B514Q::ByteString msg;
        msg.format2K(wrongTagFormat, m_ucPrimitiveTag);
        QX_ASN1_FAIL("m_ucPrimitiveTag", 2, msg);
        return 2;
    }
    return 0;
}

// ---- encoding ------------------------------------------------------------

B514Q::ByteString& ASN1Object::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    if (m_pValuePtr) {
        m_bsValue.setBuffer(m_pValuePtr, m_nValueLen);
        dropReference();
    }
    m_nErrorCode = 0;
    m_bsOutput.empty();

    const long contentLen = m_bsValue.getLength();
    unsigned char header[16];
    int headerLen = 0;
    if (m_ucPrimitiveTag == 0xFF) {
        if (!(m_ucTaggedType == ASN1_EXPLICIT && m_nOptionTagNo >= 0)) {
            QX_ASN1_FAIL("m_ucTaggedType", 1, "ASN1 Format Error");
            m_nErrorCode = 1;
            return m_bsOutput;
        }
    } else if (m_ucTaggedType == ASN1_IMPLICIT) {
        headerLen = ASN1Length(static_cast<unsigned long>(contentLen), header);
    } else {
        unsigned char id = m_ucPrimitiveTag;
        if (m_ucPrimitiveTag == ASN1_TAG_SEQUENCE || m_ucPrimitiveTag == ASN1_TAG_SET || m_ucConstructed == 0x20)
            id |= 0x20;
        header[0] = id;
        headerLen = 1 + ASN1Length(static_cast<unsigned long>(contentLen), header + 1);
    }

    unsigned char outer[32];
    int outerLen = 0;
    if (m_ucTaggedType == ASN1_IMPLICIT || m_ucTaggedType == ASN1_EXPLICIT) {
        if (m_nOptionTagNo < 0) {
            QX_ASN1_FAIL("m_nOptionTagNo", 2, "ASN1 Format Error");
            m_nErrorCode = 2;
            return m_bsOutput;
        }
        if (m_nOptionTagNo > 30) {
            outerLen = ASN1HighTag(static_cast<unsigned long>(m_nOptionTagNo), outer, true);
        } else {
            unsigned char id = static_cast<unsigned char>(m_ucClass | m_nOptionTagNo);
            if (m_ucTaggedType == ASN1_IMPLICIT &&
                (m_ucPrimitiveTag == ASN1_TAG_SEQUENCE || m_ucPrimitiveTag == ASN1_TAG_SET))
                id |= 0x20;
            outer[outerLen++] = id;
        }
        if (m_ucTaggedType == ASN1_EXPLICIT)
            outerLen += ASN1Length(static_cast<unsigned long>(headerLen + contentLen), outer + outerLen);
    }

    const long total = outerLen + headerLen + contentLen;
    if (m_bsOutput.setBuffSize(total) != 0) {
        QX_ASN1_FAIL("m_bsOutput", 1, "The memory allocation is failed.");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    unsigned char* o = m_bsOutput.getBuffer();
    std::memcpy(o, outer, static_cast<size_t>(outerLen));
    std::memcpy(o + outerLen, header, static_cast<size_t>(headerLen));
    if (contentLen > 0)
        std::memcpy(o + outerLen + headerLen, m_bsValue.getBuffer(), static_cast<size_t>(contentLen));
    m_bsOutput.setLength(total);
    return m_bsOutput;
}
