#include "UUnicode.h"

#include <climits>

#include "UUnicodeTables.inc"

namespace {

const int kKscFirst = 0x8141;
const int kKscCount = 18366;

// The code page 949 character of a double-byte code, or 0 when the pair is
// outside the table or names no character.
unsigned short kscToUnit(unsigned lead, unsigned trail) {
    int index = static_cast<int>(lead * 256 + trail) - kKscFirst;
    if (index < 0 || index >= kKscCount) return 0;
    return UUnicode::ksc2uni[index];
}

// Double-byte code for a unit of the jamo, kana or syllable ranges, 0 when the
// unit has none. The jamo and kana tables run linearly over their whole blocks,
// also over positions KS X 1001 leaves empty; a code is only used when it
// names that very character, otherwise the unit counts as unconvertible.
unsigned short unitToKsc(unsigned unit) {
    unsigned short code = 0;
    if (unit >= 0x3131 && unit <= 0x318F) {
        code = UUnicode::uni2ksc_consonant[unit - 0x3130];
    } else if (unit >= 0x3041 && unit <= 0x30FF) {
        code = UUnicode::uni2ksc_hiragana[unit - 0x3040];
    } else if (unit >= 0xAC00 && unit <= 0xD7A3) {
        return UUnicode::uni2ksc[unit - 0xAC00];
    } else {
        return 0;
    }
    return kscToUnit(code >> 8, code & 0xFF) == unit ? code : 0;
}

}  // namespace

int UUnicode::KSC2Unicode(const unsigned char* in, int inLength, unsigned char* out, int* outLength) {
    if (!outLength) return 1;
    int room = *outLength;
    *outLength = 0;
    if (!out || room < 1) return 1;
    if (inLength > 0 && !in) return 2;
    int written = 0;
    for (int i = 0; i < inLength;) {
        unsigned unit = in[i];
        if (unit < 0x80) {
            i += 1;
        } else {
            if (i + 1 >= inLength) {
                *outLength = written;
                return 2;
            }
            unit = kscToUnit(in[i], in[i + 1]);
            if (unit == 0) {
                *outLength = written;
                return 2;
            }
            i += 2;
        }
        if (room - written < 2) {
            *outLength = written;
            return 3;
        }
        out[written++] = static_cast<unsigned char>(unit & 0xFF);
        out[written++] = static_cast<unsigned char>(unit >> 8);
    }
    *outLength = written;
    return 0;
}

int UUnicode::Unicode2KSC(const unsigned char* in, int inLength, unsigned char* out, int* outLength) {
    if (!outLength) return 1;
    int room = *outLength;
    *outLength = 0;
    if (!out || room < 1) return 1;
    if (inLength > 0 && !in) return 2;
    int written = 0;
    for (int i = 0; i < inLength; i += 2) {
        if (written >= room) {
            *outLength = written;
            return 2;
        }
        unsigned unit = in[i];
        if (i + 1 < inLength) unit |= static_cast<unsigned>(in[i + 1]) << 8;
        if (unit < 0x80) {
            out[written++] = static_cast<unsigned char>(unit);
            continue;
        }
        unsigned short code = unitToKsc(unit);
        if (code == 0) {
            out[written++] = '?';
            continue;
        }
        if (room - written < 2) {
            *outLength = written;
            return 3;
        }
        out[written++] = static_cast<unsigned char>(code >> 8);
        out[written++] = static_cast<unsigned char>(code & 0xFF);
    }
    *outLength = written;
    return 0;
}

int UUnicode::KSC2Unicode(B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    long n = in.getLength();
    if (n <= 0) {
        out->empty();
        return 0;
    }
    if (n > INT_MAX / 2) return 3;
    B514Q::ByteString scratch;
    if (scratch.setBuffSize(n * 2) != 0) return 3;
    int produced = static_cast<int>(n * 2);
    int rc = KSC2Unicode(in.getBuffer(), static_cast<int>(n), scratch.getBuffer(), &produced);
    if (rc != 0) return rc;
    scratch.setLength(produced);
    *out = scratch;
    return out->getErrorCode() == 0 ? 0 : 3;
}

int UUnicode::Unicode2KSC(B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    long n = in.getLength();
    if (n <= 0) {
        out->empty();
        return 0;
    }
    if (n > INT_MAX) return 3;
    // Every unit (two input bytes) gives at most two output bytes; an odd last
    // byte gives one.
    B514Q::ByteString scratch;
    if (scratch.setBuffSize(n) != 0) return 3;
    int produced = static_cast<int>(n);
    int rc = Unicode2KSC(in.getBuffer(), static_cast<int>(n), scratch.getBuffer(), &produced);
    if (rc != 0) return rc;
    scratch.setLength(produced);
    *out = scratch;
    return out->getErrorCode() == 0 ? 0 : 3;
}

int UUnicode::changePosition(unsigned char* buffer, int length) {
    if (length < 0 || (length % 2) != 0 || (length > 0 && !buffer)) return 1;
    for (int i = 0; i + 1 < length; i += 2) {
        unsigned char t = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = t;
    }
    return 0;
}
