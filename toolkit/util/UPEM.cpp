/*
 * Converts between DER and PEM text in memory, keeping no state between calls. Encoding runs the
 * bytes through UBase's Base64, cuts the result into lines and sets them between the BEGIN and END
 * lines of a numbered type. Decoding goes the other way: it limits the text to what comes before
 * the first zero byte, finds the body between the markers, strips its line ends and blanks, and
 * hands the rest to the Base64 decoder. The helpers' result codes are passed up unchanged as the
 * codes of PemDecode.
 */
#include "UPEM.h"

#include <cstring>

#include "UBase.h"

using B514Q::ByteString;

namespace {

// Indexed directly by type number, so the order is fixed and the range test in label() must match
// the table's size.
const char* const kLabels[] = {
    nullptr,                    // 0: bare Base64
    "CERTIFICATE",              // 1
    "WTLS CERTIFICATE",         // 2
    "RSA PRIVATE KEY",          // 3
    "PRIVATE KEY",              // 4
    "ENCRYPTED PRIVATE KEY",    // 5
    "X509 CRL",                 // 6
    "PKCS7",                    // 7
    "NEW CERTIFICATE REQUEST",  // 8
    "PKCS7",                    // 9
};
// Tried for type 8 alone, after its main label is not found.
const char kRequestFallback[] = "CERTIFICATE REQUEST";
const long kLineLen = 64;

// Searches by length, so hay needs no terminating zero. A negative hayLen gives null before it can
// be cast to a huge size.
const unsigned char* findBytes(const unsigned char* hay, long hayLen, const char* needle) {
    size_t n = std::strlen(needle);
    if (hayLen <= 0 || static_cast<size_t>(hayLen) < n) return nullptr;
    return static_cast<const unsigned char*>(memmem(hay, static_cast<size_t>(hayLen), needle, n));
}

// Decodes the body between p and end after dropping every CR, LF and blank.
int decodeBody(const unsigned char* p, const unsigned char* end, ByteString* out) {
    // Characters are only dropped, so n bytes are enough room. An empty range skips the buffer and
    // passes an empty body to the decoder.
    long n = static_cast<long>(end - p);
    ByteString body;
    if (n > 0) {
        if (body.setBuffSize(n) != 0) return 6;
        unsigned char* o = body.getBuffer();
        long k = 0;
        for (long i = 0; i < n; ++i) {
            unsigned char c = p[i];
            if (c != '\r' && c != '\n' && c != ' ') o[k++] = c;
        }
        body.setLength(k);
    }
    if (UBase::base64Decode(body, out) != 0) return 2;
    return 0;
}

// The text of pem up to its first zero byte.
long textLength(const ByteString& pem) {
    // A terminating zero counted in the string's length, and whatever follows it, is kept out of
    // the search and the decoding.
    long n = pem.getLength();
    if (n <= 0) return 0;
    const void* z = std::memchr(pem.getBuffer(), 0, static_cast<size_t>(n));
    return z ? static_cast<long>(static_cast<const unsigned char*>(z) - pem.getBuffer()) : n;
}

// Finds the BEGIN and END markers of one label; 0 with the body range, or 3 / 4.
int findArmour(const unsigned char* text, long len, const char* label, const unsigned char** bodyStart,
               const unsigned char** bodyEnd) {
    // The dashes on both sides are part of the search text, so "PRIVATE KEY" does not match a
    // "BEGIN RSA PRIVATE KEY" line.
    ByteString begin, end;
    if (begin.format2K("-----BEGIN %s-----", label) != 0 || end.format2K("-----END %s-----", label) != 0) return 6;
    const unsigned char* b = findBytes(text, len, begin);
    if (!b) return 3;
    const unsigned char* s = b + begin.getLength();
    // The search starts behind the BEGIN marker, so an END line standing earlier in the text is
    // not paired with it.
    const unsigned char* e = findBytes(s, static_cast<long>(text + len - s), end);
    if (!e) return 4;
    *bodyStart = s;
    *bodyEnd = e;
    return 0;
}

}  // namespace

const char* UPEM::label(int type) {
    if (type < 1 || type > 9) return nullptr;
    return kLabels[type];
}

int UPEM::PemEncode(int type, const ByteString& der, ByteString* out) {
    if (!out) return 1;
    ByteString b64;
    if (UBase::base64Encode(der, &b64) != 0) return 1;
    const char* lbl = label(type);

    ByteString begin, end;
    if (lbl) {
        if (begin.format2K("-----BEGIN %s-----\r\n", lbl) != 0 || end.format2K("\r\n-----END %s-----", lbl) != 0)
            return 1;
    }
    long n = b64.getLength();
    // Rounds up: 136 Base64 characters give (136 + 63) / 64 = 3 lines, hence two CR LF pairs
    // between them. For type 1 the total is 29 + 136 + 4 + 27 = 196 bytes.
    long lines = (n + kLineLen - 1) / kLineLen;
    long total = begin.getLength() + n + (lines > 1 ? (lines - 1) * 2 : 0) + end.getLength();

    ByteString res;
    if (total > 0) {
        if (res.setBuffSize(total) != 0) return 1;
        unsigned char* o = res.getBuffer();
        long k = 0;
        std::memcpy(o + k, begin.getBuffer(), static_cast<size_t>(begin.getLength()));
        k += begin.getLength();
        const unsigned char* src = b64.getBuffer();
        for (long i = 0; i < n; i += kLineLen) {
            // The line break goes before each line but the first, because begin and end already
            // carry the breaks next to the body. This must agree with the count in total.
            if (i > 0) {
                o[k++] = '\r';
                o[k++] = '\n';
            }
            long len = n - i < kLineLen ? n - i : kLineLen;
            std::memcpy(o + k, src + i, static_cast<size_t>(len));
            k += len;
        }
        std::memcpy(o + k, end.getBuffer(), static_cast<size_t>(end.getLength()));
        k += end.getLength();
        res.setLength(k);
    }
    *out = res;
    if (out->getErrorCode() != 0) return 1;
    return 0;
}

int UPEM::PemDecode(int type, const ByteString& pem, ByteString* out) {
    if (!out) return 6;
    const unsigned char* text = pem.getBuffer();
    long len = textLength(pem);
    const char* lbl = label(type);
    if (!lbl) return decodeBody(text, text + len, out);

    const unsigned char *s = nullptr, *e = nullptr;
    int rc = findArmour(text, len, lbl, &s, &e);
    // Result 4 is not retried: there the BEGIN line was found and only its END is missing.
    if (rc == 3 && type == 8) rc = findArmour(text, len, kRequestFallback, &s, &e);
    if (rc != 0) return rc;
    return decodeBody(s, e, out);
}

int UPEM::PemDecode(const ByteString& pem, ByteString* out) {
    if (!out) return 6;
    const unsigned char* text = pem.getBuffer();
    long len = textLength(pem);
    const unsigned char* end = text + len;
    // Three runs of five dashes are looked for: a opens the BEGIN line, b closes it and c opens
    // the END line. The label between a and b is not compared with anything. Each search starts
    // five bytes on, so that a run is not found twice.
    const unsigned char* a = findBytes(text, len, "-----");
    if (!a) return decodeBody(text, end, out);
    const unsigned char* b = findBytes(a + 5, static_cast<long>(end - (a + 5)), "-----");
    if (!b) return 3;
    const unsigned char* c = findBytes(b + 5, static_cast<long>(end - (b + 5)), "-----");
    if (!c) return 4;
    return decodeBody(b + 5, c, out);
}
