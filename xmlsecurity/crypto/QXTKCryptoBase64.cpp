/*
 * Converts between bytes and Base64 text in two ways: a streaming coder that keeps an unfinished
 * group in the object between calls, and static helpers that take a whole buffer. In a stream, the
 * Init call clears the state, each later call returns the count of bytes it wrote itself, and the
 * Finish call writes what is left and clears the state again. decodeAll() and decodeWide() run on
 * a local streaming decoder and so share its rules for blanks, padding and errors. The one-shot
 * encoders use a table of character pairs instead and size their output with encodedLength().
 */
#include "QXTKCryptoBase64.h"

#include <xsec/enc/XSECCryptoException.hpp>

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of four, so a line feed falls between groups; 64 characters carry 48 input bytes.
const int kLine = 64;

int valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void fail(const char* message) { throw XSECCryptoException(XSECCryptoException::Base64Error, message); }

}  // namespace

QXTKCryptoBase64::~QXTKCryptoBase64() {
    explicit_bzero(m_pending, sizeof(m_pending));
    m_bits = 0;
}

void QXTKCryptoBase64::put(unsigned char c, unsigned char* out, unsigned int outLength, unsigned int* n) {
    if (*n >= outLength) fail("QXTKCryptoBase64: output buffer too small");
    out[(*n)++] = c;
}

// Also needed after a decode that threw, since the pending group and the padding mark stay as they
// were at the throw.
void QXTKCryptoBase64::decodeInit() {
    m_bits = 0;
    m_sextets = 0;
    m_padded = false;
}

unsigned int QXTKCryptoBase64::decode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                                      unsigned int outLength) {
    if (!inData && inLength > 0) fail("QXTKCryptoBase64: no input");
    unsigned int n = 0;
    for (unsigned int i = 0; i < inLength; ++i) decodeOne(inData[i], outData, outLength, &n);
    return n;
}

void QXTKCryptoBase64::decodeOne(unsigned char c, unsigned char* outData, unsigned int outLength, unsigned int* n) {
    if (isBlank(c)) return;
    if (c == '=') {
        // Padding ends a group of two or three characters.
        if (!m_padded && m_sextets < 2) fail("QXTKCryptoBase64: misplaced padding");
        // Only the first '=' writes the partial group; further ones add nothing. For "TQ==" m_bits
        // is 19 * 64 + 16 = 1232, and 1232 >> 4 gives 77, the byte 'M'.
        if (!m_padded) {
            if (m_sextets == 2) put(static_cast<unsigned char>(m_bits >> 4), outData, outLength, n);
            if (m_sextets == 3) {
                put(static_cast<unsigned char>(m_bits >> 10), outData, outLength, n);
                put(static_cast<unsigned char>(m_bits >> 2), outData, outLength, n);
            }
        }
        // The mark stays set until decodeInit(), which makes later data fail; the cleared count
        // leaves nothing for decodeFinish() to write.
        m_padded = true;
        m_sextets = 0;
        m_bits = 0;
        return;
    }
    const int v = valueOf(c);
    if (v < 0) fail("QXTKCryptoBase64: character outside the alphabet");
    if (m_padded) fail("QXTKCryptoBase64: data after the padding");
    m_bits = (m_bits << 6) | static_cast<unsigned int>(v);
    // Four sextets make 24 bits, cut into three bytes from the top: "TWFu" gives 0x4D616E, the
    // bytes of "Man".
    if (++m_sextets == 4) {
        put(static_cast<unsigned char>(m_bits >> 16), outData, outLength, n);
        put(static_cast<unsigned char>(m_bits >> 8), outData, outLength, n);
        put(static_cast<unsigned char>(m_bits), outData, outLength, n);
        m_sextets = 0;
        m_bits = 0;
    }
}

// After padding or a whole group nothing is pending and the result is 0. A single leftover
// character carries six bits, less than a byte, and is refused.
unsigned int QXTKCryptoBase64::decodeFinish(unsigned char* outData, unsigned int outLength) {
    unsigned int n = 0;
    // Unpadded input: a final group of two or three characters still counts.
    if (m_sextets == 1) fail("QXTKCryptoBase64: incomplete final group");
    if (m_sextets == 2) put(static_cast<unsigned char>(m_bits >> 4), outData, outLength, &n);
    if (m_sextets == 3) {
        put(static_cast<unsigned char>(m_bits >> 10), outData, outLength, &n);
        put(static_cast<unsigned char>(m_bits >> 2), outData, outLength, &n);
    }
    decodeInit();
    return n;
}

void QXTKCryptoBase64::encodeInit() {
    explicit_bzero(m_pending, sizeof(m_pending));
    m_pendingLen = 0;
    m_lineLen = 0;
}

// One or two bytes that do not fill a group wait in m_pending: four bytes from a fresh start give
// four characters and leave one byte for the next call.
unsigned int QXTKCryptoBase64::encode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                                      unsigned int outLength) {
    if (!inData && inLength > 0) fail("QXTKCryptoBase64: no input");
    unsigned int n = 0;
    for (unsigned int i = 0; i < inLength; ++i) {
        m_pending[m_pendingLen++] = inData[i];
        if (m_pendingLen < 3) continue;
        const unsigned int g = (unsigned(m_pending[0]) << 16) | (unsigned(m_pending[1]) << 8) | m_pending[2];
        for (int s = 18; s >= 0; s -= 6) put(kAlphabet[(g >> s) & 63], outData, outLength, &n);
        m_pendingLen = 0;
        m_lineLen += 4;
        if (m_lineLen >= kLine) {
            put('\n', outData, outLength, &n);
            m_lineLen = 0;
        }
    }
    return n;
}

unsigned int QXTKCryptoBase64::encodeFinish(unsigned char* outData, unsigned int outLength) {
    unsigned int n = 0;
    // The missing bytes count as zero bits: a lone 0x4D gives "TQ==". Two bytes fill three
    // characters and take one '='.
    if (m_pendingLen > 0) {
        unsigned int g = unsigned(m_pending[0]) << 16;
        if (m_pendingLen == 2) g |= unsigned(m_pending[1]) << 8;
        put(kAlphabet[(g >> 18) & 63], outData, outLength, &n);
        put(kAlphabet[(g >> 12) & 63], outData, outLength, &n);
        put(m_pendingLen == 2 ? kAlphabet[(g >> 6) & 63] : '=', outData, outLength, &n);
        put('=', outData, outLength, &n);
        m_lineLen += 4;
    }
    // The count is 0 when encode() has just ended a line or nothing was encoded, so no empty line
    // is added.
    if (m_lineLen > 0) put('\n', outData, outLength, &n);
    encodeInit();
    return n;
}

std::vector<unsigned char> QXTKCryptoBase64::decodeAll(const char* text, size_t length) {
    // Enough for unpadded text too: 7 characters can give 3 + 2 = 5 bytes, and 6 are reserved.
    // Blanks and padding only lower the need.
    std::vector<unsigned char> out(length / 4 * 3 + 3);
    QXTKCryptoBase64 b64;
    b64.decodeInit();
    unsigned int n = 0;
    // Chunks keep every length within unsigned int.
    const size_t kChunk = 1u << 30;
    // A group cut by a chunk border is completed in the next round, because b64 keeps its sextets.
    for (size_t off = 0; off < length; off += kChunk) {
        const size_t take = length - off < kChunk ? length - off : kChunk;
        n += b64.decode(reinterpret_cast<const unsigned char*>(text) + off, static_cast<unsigned int>(take),
                        out.data() + n, static_cast<unsigned int>(out.size() - n));
    }
    n += b64.decodeFinish(out.data() + n, static_cast<unsigned int>(out.size() - n));
    out.resize(n);
    return out;
}

namespace {

// The value of each character below 128; -1 outside the alphabet.
struct ValueTable {
    signed char value[128];
    ValueTable() {
        for (int c = 0; c < 128; ++c) value[c] = static_cast<signed char>(valueOf(static_cast<unsigned char>(c)));
    }
};

const ValueTable& valueTable() {
    static const ValueTable table;
    return table;
}

}  // namespace

// Whole groups go through the table; blanks, padding, errors and split groups go through
// decodeOne(), so both paths follow the streaming decoder's rules.
size_t QXTKCryptoBase64::decodeWide(const XMLCh* text, size_t length, unsigned char* out, size_t room) {
    if (!text && length > 0) fail("QXTKCryptoBase64: no input");
    const ValueTable& t = valueTable();
    QXTKCryptoBase64 b64;
    b64.decodeInit();
    size_t n = 0;
    size_t i = 0;
    while (i < length) {
        // Whole groups of four alphabet characters between groups.
        if (b64.m_sextets == 0 && !b64.m_padded) {
            // Entered only with no sextets pending and no padding seen, as these groups bypass
            // b64. With fewer than three bytes of room the loop stops, and decodeOne() reports the
            // short buffer when it has to write.
            while (i + 4 <= length && n + 3 <= room) {
                const XMLCh c0 = text[i], c1 = text[i + 1], c2 = text[i + 2], c3 = text[i + 3];
                // 128 is a power of two, so the OR reaches it exactly when one of the four does;
                // this keeps the table indexes below 128.
                if ((c0 | c1 | c2 | c3) >= 128) break;
                const int v0 = t.value[c0], v1 = t.value[c1], v2 = t.value[c2], v3 = t.value[c3];
                // -1 has the sign bit set, so one such value makes the OR negative.
                if ((v0 | v1 | v2 | v3) < 0) break;
                const unsigned int v = (unsigned(v0) << 18) | (unsigned(v1) << 12) | (unsigned(v2) << 6) | unsigned(v3);
                out[n] = static_cast<unsigned char>(v >> 16);
                out[n + 1] = static_cast<unsigned char>(v >> 8);
                out[n + 2] = static_cast<unsigned char>(v);
                n += 3;
                i += 4;
            }
            // The fast loop may have used up the text, and text[i] below would then lie past the
            // end.
            if (i >= length) break;
        }
        // Anything else one character at a time (the streaming decoder's
        // step takes lengths within unsigned int); a character past 127 is
        // outside the alphabet.
        const XMLCh c = text[i++];
        const unsigned int left = room - n > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<unsigned int>(room - n);
        unsigned int made = 0;
        // 0x80 stands in for characters past 127, since a plain cast would turn 0x0141 into 0x41,
        // an 'A'.
        b64.decodeOne(c < 128 ? static_cast<unsigned char>(c) : 0x80, out + n, left, &made);
        n += made;
    }
    const unsigned int left = room - n > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<unsigned int>(room - n);
    n += b64.decodeFinish(out + n, left);
    return n;
}

namespace {

// The two characters of every 12-bit value, for writing a group of three
// bytes as two table reads.
template <typename Unit>
struct PairTable {
    Unit pair[4096][2];
    PairTable() {
        for (unsigned int v = 0; v < 4096; ++v) {
            pair[v][0] = static_cast<Unit>(kAlphabet[v >> 6]);
            pair[v][1] = static_cast<Unit>(kAlphabet[v & 63]);
        }
    }
};

template <typename Unit>
const PairTable<Unit>& pairTable() {
    static const PairTable<Unit> table;
    return table;
}

// Writes the four characters of the three bytes at in.
template <typename Unit>
inline void group(const PairTable<Unit>& t, const unsigned char* in, Unit* out) {
    // The upper and lower 12 bits each select a pair: "Man" is 0x4D616E, so 0x4D6 gives "TW" and
    // 0x16E gives "Fu".
    const unsigned int v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
    std::memcpy(out, t.pair[v >> 12], 2 * sizeof(Unit));
    std::memcpy(out + 2, t.pair[v & 4095], 2 * sizeof(Unit));
}

// Writes the encoding of data into out, which holds encodedLength() units:
// whole lines of 48 input bytes first, then the rest.
template <typename Unit>
void encodeInto(const unsigned char* data, size_t length, bool lineBreaks, Unit* out) {
    const PairTable<Unit>& t = pairTable<Unit>();
    const size_t kLineBytes = kLine / 4 * 3;
    size_t i = 0;
    if (lineBreaks) {
        for (; i + kLineBytes <= length; i += kLineBytes) {
            const unsigned char* in = data + i;
            for (int g = 0; g < kLine / 4; ++g, in += 3, out += 4) group(t, in, out);
            *out++ = static_cast<Unit>('\n');
        }
    }
    const size_t tailStart = i;
    for (; i + 3 <= length; i += 3, out += 4) group(t, data + i, out);
    if (i < length) {
        unsigned int v = unsigned(data[i]) << 16;
        if (i + 1 < length) v |= unsigned(data[i + 1]) << 8;
        out[0] = static_cast<Unit>(kAlphabet[v >> 18]);
        out[1] = static_cast<Unit>(kAlphabet[(v >> 12) & 63]);
        out[2] = static_cast<Unit>(i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=');
        out[3] = static_cast<Unit>('=');
        out += 4;
    }
    // A last, partial line is ended too; a text that ended on a whole line
    // has its line end already.
    if (lineBreaks && length > tailStart) *out++ = static_cast<Unit>('\n');
}

}  // namespace

// For 50 bytes: 52 / 3 * 4 = 68 characters, and with line breaks (68 + 63) / 64 = 2 line feeds, 70
// in total. encodeInto() does not check its output size, so the two must change together.
size_t QXTKCryptoBase64::encodedLength(size_t length, bool lineBreaks) {
    const size_t chars = (length + 2) / 3 * 4;
    return chars + (lineBreaks ? (chars + kLine - 1) / kLine : 0);
}

void QXTKCryptoBase64::encodeWide(const unsigned char* data, size_t length, bool lineBreaks, XMLCh* out) {
    encodeInto(data, length, lineBreaks, out);
    // out needs one unit more than encodedLength(); for empty data only this NUL is written.
    out[encodedLength(length, lineBreaks)] = 0;
}

std::string QXTKCryptoBase64::encodeAll(const unsigned char* data, size_t length, bool lineBreaks) {
    std::string out(encodedLength(length, lineBreaks), '\0');
    if (!out.empty()) encodeInto(data, length, lineBreaks, &out[0]);
    return out;
}

std::vector<XMLCh> QXTKCryptoBase64::encodeAllWide(const unsigned char* data, size_t length, bool lineBreaks) {
    std::vector<XMLCh> out(encodedLength(length, lineBreaks) + 1);
    encodeWide(data, length, lineBreaks, out.data());
    return out;
}
