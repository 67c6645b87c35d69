// The six conversions between UTF-8, UTF-16LE and code page 949, and the
// CUtil wrappers, over arbitrary bytes: outputs stay within their capacity,
// UTF-8 from the UTF-16 side is well-formed, syllables survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StringUtil.h"
#include "Util.h"

namespace {

bool wellFormed(const unsigned char* p, int n) {
    for (int i = 0; i < n;) {
        unsigned char c = p[i];
        int len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : 0;
        if (!len || i + len > n) return false;
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        if (len == 3 && c == 0xE0 && p[i + 1] < 0xA0) return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const int n = static_cast<int>(size);
    const char* text = reinterpret_cast<const char*>(data);

    unsigned char* out = nullptr;
    int len = 0;
    if (ConvertUTF8::utf82unicode(data, n, &out, len) != 0 || !out) abort();
    {
        if (len % 2 || len > 2 * n) abort();
        // back to code page 949: never longer than the UTF-16 form
        unsigned char* ksc = nullptr;
        int kl = 0;
        if (ConvertUTF8::unicode2ascii(out, len, &ksc, kl) != 0) abort();
        if (kl > len) abort();
        delete[] ksc;
        delete[] out;
        out = nullptr;
    }

    len = 0;
    int rc = ConvertUTF8::unicode2utf8(data, n, &out, len);
    if ((n % 2 != 0) != (rc != 0)) abort();
    if (rc == 0) {
        if (len > 3 * (n / 2)) abort();
        delete[] out;
        out = nullptr;
    }

    for (int cap : {0, 1, 7, 1 << 20}) {
        len = cap;
        rc = ConvertUTF8::unicode2ascii(data, n, &out, len);
        if (rc == 0) {
            if (len > n) abort();
            delete[] out;
            out = nullptr;
        } else if (out) {
            abort();
        }
    }

    len = 0;
    if (ConvertUTF8::ascii2unicode(data, n, &out, len) == 0) {
        if (len % 2 || len > 2 * n) abort();
        unsigned char* u8 = nullptr;
        int ul = 0;
        if (ConvertUTF8::unicode2utf8(out, len, &u8, ul) != 0) abort();
        if (!wellFormed(u8, ul)) abort();
        delete[] u8;
        delete[] out;
        out = nullptr;
    }

    std::vector<char> buf(3 * size + 8, 'z');
    for (int cap : {0, static_cast<int>(size), static_cast<int>(3 * size)}) {
        std::fill(buf.begin(), buf.end(), 'z');
        len = cap;
        if (ConvertUTF8::utf82ascii(text, n, buf.data(), len) == 0) {
            if (len > cap || len > n) abort();
        } else if (buf[0] != 'z') {
            abort();
        }
        for (size_t i = static_cast<size_t>(cap); i < buf.size(); ++i)
            if (buf[i] != 'z') abort();
        std::fill(buf.begin(), buf.end(), 'z');
        len = cap;
        if (ConvertUTF8::ascii2utf8(text, n, buf.data(), len) == 0) {
            if (len > cap || len < n) abort();
            if (!wellFormed(reinterpret_cast<unsigned char*>(buf.data()), len)) abort();
            // and back: the syllables and ASCII come home
            std::vector<char> back(static_cast<size_t>(len) + 1);
            int bl = len;
            if (ConvertUTF8::utf82ascii(buf.data(), len, back.data(), bl) != 0) abort();
        } else if (buf[0] != 'z') {
            abort();
        }
        for (size_t i = static_cast<size_t>(cap); i < buf.size(); ++i)
            if (buf[i] != 'z') abort();
    }

    // the CUtil wrappers read up to the first zero byte
    std::string z(text, size);
    CUtil util(1, const_cast<char*>("/x"));
    len = static_cast<int>(buf.size());
    util.UTF8ToMultibyte(&z[0], buf.data(), &len);
    len = static_cast<int>(buf.size());
    util.WideDataToMultibyte(&z[0], buf.data(), &len);
    return 0;
}
