// Server utilities: text and URL helpers, prefix patterns, Digest
// authorization with MD5, form variables and cookies, passwords files,
// sending files, multipart upload and the HTTP(S) client.
#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "HttpServerInternal.h"
#include "SecureWipe.h"

namespace {

struct mime_type {
    const char* extension;
    size_t ext_len;
    const char* mime_type;
};

const struct mime_type builtin_mime_types[] = {
    {".html", 5, "text/html"},
    {".htm", 4, "text/html"},
    {".shtm", 5, "text/html"},
    {".shtml", 6, "text/html"},
    {".css", 4, "text/css"},
    {".js", 3, "application/x-javascript"},
    {".ico", 4, "image/x-icon"},
    {".gif", 4, "image/gif"},
    {".jpg", 4, "image/jpeg"},
    {".jpeg", 5, "image/jpeg"},
    {".png", 4, "image/png"},
    {".svg", 4, "image/svg+xml"},
    {".txt", 4, "text/plain"},
    {".torrent", 8, "application/x-bittorrent"},
    {".wav", 4, "audio/x-wav"},
    {".mp3", 4, "audio/x-mp3"},
    {".mid", 4, "audio/mid"},
    {".m3u", 4, "audio/x-mpegurl"},
    {".ogg", 4, "audio/ogg"},
    {".ram", 4, "audio/x-pn-realaudio"},
    {".xml", 4, "text/xml"},
    {".json", 5, "text/json"},
    {".xslt", 5, "application/xml"},
    {".xsl", 4, "application/xml"},
    {".ra", 3, "audio/x-pn-realaudio"},
    {".doc", 4, "application/msword"},
    {".exe", 4, "application/octet-stream"},
    {".zip", 4, "application/x-zip-compressed"},
    {".xls", 4, "application/excel"},
    {".tgz", 4, "application/x-tar-gz"},
    {".tar", 4, "application/x-tar"},
    {".gz", 3, "application/x-gunzip"},
    {".arj", 4, "application/x-arj-compressed"},
    {".rar", 4, "application/x-arj-compressed"},
    {".rtf", 4, "application/rtf"},
    {".pdf", 4, "application/pdf"},
    {".swf", 4, "application/x-shockwave-flash"},
    {".mpg", 4, "video/mpeg"},
    {".webm", 5, "video/webm"},
    {".mpeg", 5, "video/mpeg"},
    {".mov", 4, "video/quicktime"},
    {".mp4", 4, "video/mp4"},
    {".m4v", 4, "video/x-m4v"},
    {".asf", 4, "video/x-ms-asf"},
    {".avi", 4, "video/x-msvideo"},
    {".bmp", 4, "image/bmp"},
    {".ttf", 4, "application/x-font-ttf"},
    {nullptr, 0, nullptr}};

int lowercase(const char* s) { return tolower(*reinterpret_cast<const unsigned char*>(s)); }

// --- MD5 (RFC 1321) ---

struct MD5_CTX_ {
    uint32_t buf[4];
    uint32_t bits[2];
    unsigned char in[64];
};

void byteReverse(unsigned char* buf, unsigned longs) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    do {
        uint32_t t = static_cast<uint32_t>((static_cast<unsigned>(buf[3]) << 8 | buf[2]) << 16) |
                     (static_cast<unsigned>(buf[1]) << 8 | buf[0]);
        memcpy(buf, &t, 4);
        buf += 4;
    } while (--longs);
#else
    (void)buf;
    (void)longs;
#endif
}

#define F1(x, y, z) (z ^ (x & (y ^ z)))
#define F2(x, y, z) F1(z, x, y)
#define F3(x, y, z) (x ^ y ^ z)
#define F4(x, y, z) (y ^ (x | ~z))
#define MD5STEP(f, w, x, y, z, data, s) (w += f(x, y, z) + data, w = w << s | w >> (32 - s), w += x)

void MD5Transform(uint32_t buf[4], const uint32_t in[16]) {
    uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];
    MD5STEP(F1, a, b, c, d, in[0] + 0xd76aa478, 7);
    MD5STEP(F1, d, a, b, c, in[1] + 0xe8c7b756, 12);
    MD5STEP(F1, c, d, a, b, in[2] + 0x242070db, 17);
    MD5STEP(F1, b, c, d, a, in[3] + 0xc1bdceee, 22);
    MD5STEP(F1, a, b, c, d, in[4] + 0xf57c0faf, 7);
    MD5STEP(F1, d, a, b, c, in[5] + 0x4787c62a, 12);
    MD5STEP(F1, c, d, a, b, in[6] + 0xa8304613, 17);
    MD5STEP(F1, b, c, d, a, in[7] + 0xfd469501, 22);
    MD5STEP(F1, a, b, c, d, in[8] + 0x698098d8, 7);
    MD5STEP(F1, d, a, b, c, in[9] + 0x8b44f7af, 12);
    MD5STEP(F1, c, d, a, b, in[10] + 0xffff5bb1, 17);
    MD5STEP(F1, b, c, d, a, in[11] + 0x895cd7be, 22);
    MD5STEP(F1, a, b, c, d, in[12] + 0x6b901122, 7);
    MD5STEP(F1, d, a, b, c, in[13] + 0xfd987193, 12);
    MD5STEP(F1, c, d, a, b, in[14] + 0xa679438e, 17);
    MD5STEP(F1, b, c, d, a, in[15] + 0x49b40821, 22);
    MD5STEP(F2, a, b, c, d, in[1] + 0xf61e2562, 5);
    MD5STEP(F2, d, a, b, c, in[6] + 0xc040b340, 9);
    MD5STEP(F2, c, d, a, b, in[11] + 0x265e5a51, 14);
    MD5STEP(F2, b, c, d, a, in[0] + 0xe9b6c7aa, 20);
    MD5STEP(F2, a, b, c, d, in[5] + 0xd62f105d, 5);
    MD5STEP(F2, d, a, b, c, in[10] + 0x02441453, 9);
    MD5STEP(F2, c, d, a, b, in[15] + 0xd8a1e681, 14);
    MD5STEP(F2, b, c, d, a, in[4] + 0xe7d3fbc8, 20);
    MD5STEP(F2, a, b, c, d, in[9] + 0x21e1cde6, 5);
    MD5STEP(F2, d, a, b, c, in[14] + 0xc33707d6, 9);
    MD5STEP(F2, c, d, a, b, in[3] + 0xf4d50d87, 14);
    MD5STEP(F2, b, c, d, a, in[8] + 0x455a14ed, 20);
    MD5STEP(F2, a, b, c, d, in[13] + 0xa9e3e905, 5);
    MD5STEP(F2, d, a, b, c, in[2] + 0xfcefa3f8, 9);
    MD5STEP(F2, c, d, a, b, in[7] + 0x676f02d9, 14);
    MD5STEP(F2, b, c, d, a, in[12] + 0x8d2a4c8a, 20);
    MD5STEP(F3, a, b, c, d, in[5] + 0xfffa3942, 4);
    MD5STEP(F3, d, a, b, c, in[8] + 0x8771f681, 11);
    MD5STEP(F3, c, d, a, b, in[11] + 0x6d9d6122, 16);
    MD5STEP(F3, b, c, d, a, in[14] + 0xfde5380c, 23);
    MD5STEP(F3, a, b, c, d, in[1] + 0xa4beea44, 4);
    MD5STEP(F3, d, a, b, c, in[4] + 0x4bdecfa9, 11);
    MD5STEP(F3, c, d, a, b, in[7] + 0xf6bb4b60, 16);
    MD5STEP(F3, b, c, d, a, in[10] + 0xbebfbc70, 23);
    MD5STEP(F3, a, b, c, d, in[13] + 0x289b7ec6, 4);
    MD5STEP(F3, d, a, b, c, in[0] + 0xeaa127fa, 11);
    MD5STEP(F3, c, d, a, b, in[3] + 0xd4ef3085, 16);
    MD5STEP(F3, b, c, d, a, in[6] + 0x04881d05, 23);
    MD5STEP(F3, a, b, c, d, in[9] + 0xd9d4d039, 4);
    MD5STEP(F3, d, a, b, c, in[12] + 0xe6db99e5, 11);
    MD5STEP(F3, c, d, a, b, in[15] + 0x1fa27cf8, 16);
    MD5STEP(F3, b, c, d, a, in[2] + 0xc4ac5665, 23);
    MD5STEP(F4, a, b, c, d, in[0] + 0xf4292244, 6);
    MD5STEP(F4, d, a, b, c, in[7] + 0x432aff97, 10);
    MD5STEP(F4, c, d, a, b, in[14] + 0xab9423a7, 15);
    MD5STEP(F4, b, c, d, a, in[5] + 0xfc93a039, 21);
    MD5STEP(F4, a, b, c, d, in[12] + 0x655b59c3, 6);
    MD5STEP(F4, d, a, b, c, in[3] + 0x8f0ccc92, 10);
    MD5STEP(F4, c, d, a, b, in[10] + 0xffeff47d, 15);
    MD5STEP(F4, b, c, d, a, in[1] + 0x85845dd1, 21);
    MD5STEP(F4, a, b, c, d, in[8] + 0x6fa87e4f, 6);
    MD5STEP(F4, d, a, b, c, in[15] + 0xfe2ce6e0, 10);
    MD5STEP(F4, c, d, a, b, in[6] + 0xa3014314, 15);
    MD5STEP(F4, b, c, d, a, in[13] + 0x4e0811a1, 21);
    MD5STEP(F4, a, b, c, d, in[4] + 0xf7537e82, 6);
    MD5STEP(F4, d, a, b, c, in[11] + 0xbd3af235, 10);
    MD5STEP(F4, c, d, a, b, in[2] + 0x2ad7d2bb, 15);
    MD5STEP(F4, b, c, d, a, in[9] + 0xeb86d391, 21);
    buf[0] += a;
    buf[1] += b;
    buf[2] += c;
    buf[3] += d;
}

void transform_block(MD5_CTX_* ctx) {
    uint32_t words[16];
    byteReverse(ctx->in, 16);
    memcpy(words, ctx->in, 64);
    MD5Transform(ctx->buf, words);
}

void MD5Init(MD5_CTX_* ctx) {
    ctx->buf[0] = 0x67452301;
    ctx->buf[1] = 0xefcdab89;
    ctx->buf[2] = 0x98badcfe;
    ctx->buf[3] = 0x10325476;
    ctx->bits[0] = ctx->bits[1] = 0;
}

void MD5Update(MD5_CTX_* ctx, const unsigned char* buf, size_t len) {
    uint32_t t = ctx->bits[0];
    if ((ctx->bits[0] = t + (static_cast<uint32_t>(len) << 3)) < t) ctx->bits[1]++;
    ctx->bits[1] += static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
    t = (t >> 3) & 0x3f;
    if (t) {
        unsigned char* p = ctx->in + t;
        t = 64 - t;
        if (len < t) {
            memcpy(p, buf, len);
            return;
        }
        memcpy(p, buf, t);
        transform_block(ctx);
        buf += t;
        len -= t;
    }
    while (len >= 64) {
        memcpy(ctx->in, buf, 64);
        transform_block(ctx);
        buf += 64;
        len -= 64;
    }
    memcpy(ctx->in, buf, len);
}

void MD5Final(unsigned char digest[16], MD5_CTX_* ctx) {
    unsigned count = (ctx->bits[0] >> 3) & 0x3F;
    unsigned char* p = ctx->in + count;
    *p++ = 0x80;
    count = 64 - 1 - count;
    if (count < 8) {
        memset(p, 0, count);
        transform_block(ctx);
        memset(ctx->in, 0, 56);
    } else {
        memset(p, 0, count - 8);
    }
    byteReverse(ctx->in, 14);
    memcpy(ctx->in + 56, &ctx->bits[0], 4);
    memcpy(ctx->in + 60, &ctx->bits[1], 4);
    uint32_t words[16];
    memcpy(words, ctx->in, 64);
    MD5Transform(ctx->buf, words);
    byteReverse(reinterpret_cast<unsigned char*>(ctx->buf), 4);
    memcpy(digest, ctx->buf, 16);
    secureWipe(ctx, sizeof(*ctx));
}

void bin2str(char* to, const unsigned char* p, size_t len) {
    static const char* hex = "0123456789abcdef";
    for (; len--; p++) {
        *to++ = hex[p[0] >> 4];
        *to++ = hex[p[0] & 0x0f];
    }
    *to = '\0';
}

// Digest check of one passwords-file line.
int check_password(const char* method, const char* ha1, const char* uri, const char* nonce, const char* nc,
                   const char* cnonce, const char* qop, const char* response) {
    char ha2[33], expected[33];
    if (method == nullptr || nonce == nullptr || nc == nullptr || cnonce == nullptr || qop == nullptr ||
        response == nullptr || uri == nullptr)
        return 0;
    if (strlen(response) != 32) return 0;
    mg_md5(ha2, method, ":", uri, nullptr);
    mg_md5(expected, ha1, ":", nonce, ":", nc, ":", cnonce, ":", qop, ":", ha2, nullptr);
    return mg_strcasecmp(response, expected) == 0;
}

FILE* open_auth_file(struct mg_connection* conn, const char* path) {
    struct mg_context* ctx = conn->ctx;
    FILE* fp = nullptr;
    const char* list = ctx->options[PROTECT_URI];
    struct vec uri_vec, filename_vec;
    const char* uri = conn->request_info.uri;
    while (list && (list = next_option(list, &uri_vec, &filename_vec)) != nullptr) {
        if (uri_vec.len > 0 && strncmp(uri, uri_vec.ptr, uri_vec.len) == 0) {
            char name[4096];
            snprintf(name, sizeof(name), "%.*s", static_cast<int>(filename_vec.len),
                     filename_vec.ptr ? filename_vec.ptr : "");
            fp = fopen(name, "r");
            if (fp == nullptr) cry(conn, "%s: cannot open %s: %s", "check_authorization", name, strerror(errno));
            break;
        }
    }
    if (fp) return fp;
    if (ctx->options[GLOBAL_PASSWORDS_FILE] != nullptr) {
        fp = fopen(ctx->options[GLOBAL_PASSWORDS_FILE], "r");
        if (fp == nullptr) cry(conn, "fopen(%s): %s", ctx->options[GLOBAL_PASSWORDS_FILE], strerror(errno));
        return fp;
    }
    if (path == nullptr || path[0] == '\0') return nullptr;
    char name[4096 + 16];
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        snprintf(name, sizeof(name), "%s/%s", path, ".htpasswd");
    } else {
        const char* e = strrchr(path, '/');
        if (e == nullptr) return nullptr;
        snprintf(name, sizeof(name), "%.*s/%s", static_cast<int>(e - path), path, ".htpasswd");
    }
    return fopen(name, "r");
}

int mg_send_file_data(struct mg_connection* conn, struct file* filep, int64_t offset, int64_t len) {
    char buf[MG_BUF_LEN];
    if (filep->membuf) {
        if (offset > filep->size) offset = filep->size;
        if (len > filep->size - offset) len = filep->size - offset;
        mg_write(conn, filep->membuf + offset, static_cast<size_t>(len));
        return 1;
    }
    if (offset > 0 && fseeko(filep->fp, offset, SEEK_SET) != 0) return 0;
    while (len > 0) {
        int to_read = static_cast<int>(std::min<int64_t>(sizeof(buf), len));
        int n = pull(filep->fp, conn, buf, to_read);
        if (n <= 0) break;
        int sent = mg_write(conn, buf, n);
        if (sent != n) break;
        conn->bytes_sent += n;
        len -= n;
    }
    return 1;
}

void gmt_time_string(char* buf, size_t buf_len, time_t* t) {
    struct tm tmv;
    strftime(buf, buf_len, "%a, %d %b %Y %H:%M:%S GMT", gmtime_r(t, &tmv));
}

struct vec get_mime_type(struct mg_context* ctx, const char* path) {
    struct vec v, ext_vec, mime_vec;
    size_t path_len = strlen(path);
    const char* list = ctx->options[EXTRA_MIME_TYPES];
    while (list && (list = next_option(list, &ext_vec, &mime_vec)) != nullptr) {
        const char* ext = path + path_len - ext_vec.len;
        if (ext_vec.len <= path_len && mg_strncasecmp(ext, ext_vec.ptr, ext_vec.len) == 0) return mime_vec;
    }
    v.ptr = mg_get_builtin_mime_type(path);
    v.len = strlen(v.ptr);
    return v;
}

void handle_file_request(struct mg_connection* conn, const char* path, struct file* filep) {
    char date[64], lm[64], etag[64], range[128];
    const char* msg = "OK";
    const char* encoding = "";
    int64_t cl = filep->size, r1 = 0, r2 = 0;
    struct vec mime = get_mime_type(conn->ctx, path);
    conn->status = 200;
    range[0] = '\0';
    if (filep->gzipped) encoding = "Content-Encoding: gzip\r\n";
    if (!filep->membuf && !mg_fopen(conn, path, "rb", filep)) {
        send_http_error(conn, 500, "Internal Server Error", "fopen(%s): %s", path, strerror(errno));
        return;
    }
    const char* hdr = mg_get_header(conn, "Range");
    long a = 0, b = 0;
    int n = hdr ? sscanf(hdr, "bytes=%ld-%ld", &a, &b) : 0;
    if (n > 0 && a >= 0 && (n == 1 || b >= a)) {
        if (filep->gzipped) {
            send_http_error(conn, 501, "Not Implemented", "%s", "range requests in gzipped files are not supported");
            if (filep->fp) fclose(filep->fp);
            filep->fp = nullptr;
            return;
        }
        r1 = a;
        r2 = n == 2 ? b : filep->size - 1;
        if (r2 >= filep->size) r2 = filep->size - 1;
        conn->status = 206;
        cl = r2 >= r1 ? r2 - r1 + 1 : 0;
        snprintf(range, sizeof(range), "Content-Range: bytes %ld-%ld/%ld\r\n", static_cast<long>(r1),
                 static_cast<long>(r1 + cl - 1), static_cast<long>(filep->size));
        msg = "Partial Content";
    }
    time_t curtime = time(nullptr);
    gmt_time_string(date, sizeof(date), &curtime);
    gmt_time_string(lm, sizeof(lm), &filep->mtime);
    snprintf(etag, sizeof(etag), "\"%lx.%ld\"", static_cast<unsigned long>(filep->mtime),
             static_cast<long>(filep->size));
    mg_printf(conn,
              "HTTP/1.1 %d %s\r\nDate: %s\r\nLast-Modified: %s\r\nEtag: %s\r\nContent-Type: %.*s\r\n"
              "Content-Length: %ld\r\nConnection: %s\r\nAccept-Ranges: bytes\r\n%s%s\r\n",
              conn->status, msg, date, lm, etag, static_cast<int>(mime.len), mime.ptr, static_cast<long>(cl),
              should_keep_alive(conn) ? "keep-alive" : "close", range, encoding);
    if (strcmp(conn->request_info.method, "HEAD") != 0) mg_send_file_data(conn, filep, r1, cl);
    if (filep->fp) fclose(filep->fp);
    filep->fp = nullptr;
}

// The client's context: never stopped, default time-out.
struct mg_context* client_context() {
    static mg_context* ctx = [] {
        mg_context* c = new mg_context();
        return c;
    }();
    return ctx;
}

}  // namespace

#undef F1
#undef F2
#undef F3
#undef F4
#undef MD5STEP

int mg_strncasecmp(const char* s1, const char* s2, size_t len) {
    int diff = 0;
    if (len > 0) {
        do {
            diff = lowercase(s1++) - lowercase(s2++);
        } while (diff == 0 && s1[-1] != '\0' && --len > 0);
    }
    return diff;
}

int mg_strcasecmp(const char* s1, const char* s2) {
    int diff;
    do {
        diff = lowercase(s1++) - lowercase(s2++);
    } while (diff == 0 && s1[-1] != '\0');
    return diff;
}

const char* mg_strcasestr(const char* big_str, const char* small_str) {
    size_t big_len = strlen(big_str), small_len = strlen(small_str);
    if (small_len > big_len) return nullptr;
    for (size_t i = 0; i <= big_len - small_len; i++) {
        if (mg_strncasecmp(big_str + i, small_str, small_len) == 0) return big_str + i;
    }
    return nullptr;
}

char* mg_strdup(const char* str) {
    size_t len = strlen(str);
    char* p = static_cast<char*>(malloc(len + 1));
    if (p) memcpy(p, str, len + 1);
    return p;
}

int mg_url_decode(const char* src, int src_len, char* dst, int dst_len, int is_form_url_encoded) {
    int i, j;
#define HEXTOI(x) (isdigit(x) ? (x) - '0' : (x) - 'W')
    for (i = j = 0; i < src_len && j < dst_len - 1; i++, j++) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '%' && i < src_len - 2 && isxdigit(static_cast<unsigned char>(src[i + 1])) &&
            isxdigit(static_cast<unsigned char>(src[i + 2]))) {
            int a = tolower(static_cast<unsigned char>(src[i + 1]));
            int b = tolower(static_cast<unsigned char>(src[i + 2]));
            dst[j] = static_cast<char>((HEXTOI(a) << 4) | HEXTOI(b));
            i += 2;
        } else if (is_form_url_encoded && c == '+') {
            dst[j] = ' ';
        } else {
            dst[j] = src[i];
        }
    }
#undef HEXTOI
    if (dst_len > 0) dst[j] = '\0';
    return i >= src_len ? j : -1;
}

void mg_url_encode(const char* src, char* dst, size_t dst_len) {
    static const char* dont_escape = "._-$,;~()";
    static const char* hex = "0123456789abcdef";
    if (dst_len == 0) return;
    const char* end = dst + dst_len - 1;
    for (; *src != '\0' && dst < end; src++, dst++) {
        unsigned char c = static_cast<unsigned char>(*src);
        if (isalnum(c) || strchr(dont_escape, c) != nullptr) {
            *dst = static_cast<char>(c);
        } else if (dst + 2 < end) {
            dst[0] = '%';
            dst[1] = hex[c >> 4];
            dst[2] = hex[c & 0xf];
            dst += 2;
        } else {
            break;
        }
    }
    *dst = '\0';
}

int match_prefix(const char* pattern, int pattern_len, const char* str) {
    const char* or_str;
    int i, j, len, res;
    if ((or_str = static_cast<const char*>(memchr(pattern, '|', pattern_len))) != nullptr) {
        res = match_prefix(pattern, static_cast<int>(or_str - pattern), str);
        return res > 0 ? res : match_prefix(or_str + 1, static_cast<int>((pattern + pattern_len) - (or_str + 1)), str);
    }
    i = j = 0;
    for (; i < pattern_len; i++, j++) {
        if (pattern[i] == '?' && str[j] != '\0') {
            continue;
        } else if (pattern[i] == '$') {
            return str[j] == '\0' ? j : -1;
        } else if (pattern[i] == '*') {
            i++;
            if (i < pattern_len && pattern[i] == '*') {
                i++;
                len = static_cast<int>(strlen(str + j));
            } else {
                len = static_cast<int>(strcspn(str + j, "/"));
            }
            if (i == pattern_len) return j + len;
            do {
                res = match_prefix(pattern + i, pattern_len - i, str + j + len);
            } while (res == -1 && len-- > 0);
            return res == -1 ? -1 : j + res + len;
        } else if (lowercase(&pattern[i]) != lowercase(&str[j])) {
            return -1;
        }
    }
    return j;
}

void mg_vsnprintf(struct mg_connection* conn, char* buf, size_t buflen, const char* fmt, va_list ap) {
    if (buflen == 0) return;
    int n = vsnprintf(buf, buflen, fmt, ap);
    if (n < 0) {
        cry(conn, "%s", "vsnprintf error");
        n = 0;
    } else if (n >= static_cast<int>(buflen)) {
        cry(conn, "truncating vsnprintf buffer: [%.*s]", n > 200 ? 200 : n, buf);
        n = static_cast<int>(buflen) - 1;
    }
    buf[n] = '\0';
}

void mg_snprintf(struct mg_connection* conn, char* buf, size_t buflen, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    mg_vsnprintf(conn, buf, buflen, fmt, ap);
    va_end(ap);
}

int mg_stat(struct mg_connection* conn, const char* path, struct file* filep) {
    size_t size = 0;
    memset(filep, 0, sizeof(*filep));
    if (conn->ctx->callbacks.on_open_file &&
        (filep->membuf = conn->ctx->callbacks.on_open_file(conn, path, &size)) != nullptr) {
        filep->size = static_cast<int64_t>(size);
        return 1;
    }
    struct stat st;
    if (stat(path, &st) == 0) {
        filep->size = st.st_size;
        filep->mtime = st.st_mtime;
        filep->is_dir = S_ISDIR(st.st_mode);
        return 1;
    }
    filep->mtime = 0;
    return 0;
}

int mg_fopen(struct mg_connection* conn, const char* path, const char* mode, struct file* filep) {
    size_t size = 0;
    if (conn->ctx->callbacks.on_open_file &&
        (filep->membuf = conn->ctx->callbacks.on_open_file(conn, path, &size)) != nullptr) {
        filep->size = static_cast<int64_t>(size);
        return 1;
    }
    filep->fp = fopen(path, mode);
    return filep->fp != nullptr;
}

int parse_auth_header_value(const char* value, char* buf, size_t buf_size, struct ah* ah) {
    memset(ah, 0, sizeof(*ah));
    if (buf_size == 0) return 0;
    snprintf(buf, buf_size, "%s", value);
    char* s = buf;
    for (;;) {
        while (isspace(static_cast<unsigned char>(*s))) s++;
        char* name = s;
        s += strcspn(s, "=");
        if (*s != '=') break;
        *s++ = '\0';
        char* val;
        if (*s == '"') {
            // Quoted: backslash escapes the next character.
            s++;
            val = s;
            char* out = s;
            while (*s != '\0' && *s != '"') {
                if (*s == '\\' && s[1] != '\0') s++;
                *out++ = *s++;
            }
            if (*s == '"') s++;
            *out = '\0';
            if (*s == ',') s++;
        } else {
            val = s;
            s += strcspn(s, ", ");
            if (*s != '\0') *s++ = '\0';
        }
        while (*s == ',' || *s == ' ') s++;
        if (!strcmp(name, "username")) ah->user = val;
        else if (!strcmp(name, "cnonce")) ah->cnonce = val;
        else if (!strcmp(name, "response")) ah->response = val;
        else if (!strcmp(name, "uri")) ah->uri = val;
        else if (!strcmp(name, "qop")) ah->qop = val;
        else if (!strcmp(name, "nc")) ah->nc = val;
        else if (!strcmp(name, "nonce")) ah->nonce = val;
        if (*s == '\0') break;
    }
    return ah->user != nullptr;
}

int check_authorization(struct mg_connection* conn, const char* path) {
    FILE* fp = open_auth_file(conn, path);
    if (fp == nullptr) return 1;
    int authorized = 0;
    const char* auth_header = mg_get_header(conn, "Authorization");
    char buf[MG_BUF_LEN];
    struct ah ah;
    if (auth_header && mg_strncasecmp(auth_header, "Digest ", 7) == 0 &&
        parse_auth_header_value(auth_header + 7, buf, sizeof(buf), &ah)) {
        free(conn->request_info.auth_user);
        conn->request_info.auth_user = mg_strdup(ah.user);
        const char* domain_opt = conn->ctx->options[AUTHENTICATION_DOMAIN];
        char line[256], f_user[256], f_domain[256], ha1[256];
        while (fgets(line, sizeof(line), fp) != nullptr) {
            if (sscanf(line, "%255[^:]:%255[^:]:%255s", f_user, f_domain, ha1) != 3) continue;
            if (strcmp(ah.user, f_user) == 0 && domain_opt && strcmp(domain_opt, f_domain) == 0) {
                authorized = check_password(conn->request_info.method, ha1, ah.uri, ah.nonce, ah.nc, ah.cnonce,
                                            ah.qop, ah.response);
                break;
            }
        }
        secureWipe(line, sizeof(line));
        secureWipe(ha1, sizeof(ha1));
    }
    fclose(fp);
    return authorized;
}

void send_authorization_request(struct mg_connection* conn) {
    conn->status = 401;
    mg_printf(conn,
              "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nWWW-Authenticate: Digest qop=\"auth\", realm=\"%s\", "
              "nonce=\"%lu\"\r\n\r\n",
              conn->ctx->options[AUTHENTICATION_DOMAIN] ? conn->ctx->options[AUTHENTICATION_DOMAIN] : "",
              static_cast<unsigned long>(time(nullptr)));
    HTTPD_LOG("DEBUG", "send_authorization_request");
}

char* mg_md5(char buf[33], ...) {
    unsigned char hash[16];
    MD5_CTX_ ctx;
    MD5Init(&ctx);
    va_list ap;
    va_start(ap, buf);
    const char* p;
    while ((p = va_arg(ap, const char*)) != nullptr)
        MD5Update(&ctx, reinterpret_cast<const unsigned char*>(p), strlen(p));
    va_end(ap);
    MD5Final(hash, &ctx);
    bin2str(buf, hash, sizeof(hash));
    return buf;
}

int mg_get_var(const char* data, size_t data_len, const char* name, char* dst, size_t dst_len) {
    if (dst == nullptr || dst_len == 0) return -2;
    dst[0] = '\0';
    if (data == nullptr || name == nullptr || data_len == 0) return -1;
    size_t name_len = strlen(name);
    const char* e = data + data_len;
    int len = -1;
    for (const char* p = data; p + name_len < e; p++) {
        if ((p == data || p[-1] == '&') && p[name_len] == '=' && !mg_strncasecmp(name, p, name_len)) {
            p += name_len + 1;
            const char* s = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(e - p)));
            if (s == nullptr) s = e;
            len = mg_url_decode(p, static_cast<int>(s - p), dst, static_cast<int>(dst_len), 1);
            if (len == -1) len = -2;
            break;
        }
    }
    return len;
}

int mg_get_cookie(const char* cookie_header, const char* var_name, char* dst, size_t dst_size) {
    if (dst == nullptr || dst_size == 0) return -2;
    dst[0] = '\0';
    if (var_name == nullptr || cookie_header == nullptr) return -1;
    size_t name_len = strlen(var_name);
    const char* end = cookie_header + strlen(cookie_header);
    for (const char* s = cookie_header; (s = mg_strcasestr(s, var_name)) != nullptr; s += name_len) {
        if (s[name_len] == '=') {
            s += name_len + 1;
            const char* p = s + strcspn(s, " ");
            if (p == nullptr || *p == '\0') p = end;
            if (p > s && p[-1] == ';') p--;
            if (*s == '"' && p > s + 1 && p[-1] == '"') {
                p--;
                s++;
            }
            if (static_cast<size_t>(p - s) < dst_size) {
                memcpy(dst, s, static_cast<size_t>(p - s));
                dst[p - s] = '\0';
                return static_cast<int>(p - s);
            }
            return -3;
        }
    }
    return -1;
}

int mg_modify_passwords_file(const char* fname, const char* domain, const char* user, const char* pass) {
    if (pass != nullptr && pass[0] == '\0') pass = nullptr;
    char tmp[4096];
    snprintf(tmp, sizeof(tmp), "%s.tmp", fname);
    FILE* fp = fopen(fname, "a+");
    if (fp != nullptr) fclose(fp);
    if ((fp = fopen(fname, "r")) == nullptr) return 0;
    FILE* fp2 = fopen(tmp, "w+");
    if (fp2 == nullptr) {
        fclose(fp);
        return 0;
    }
    int found = 0;
    char line[512], u[512], d[512], ha1[33];
    while (fgets(line, sizeof(line), fp) != nullptr) {
        if (sscanf(line, "%511[^:]:%511[^:]:%*s", u, d) != 2) continue;
        if (!strcmp(u, user) && !strcmp(d, domain)) {
            found++;
            if (pass != nullptr) {
                mg_md5(ha1, user, ":", domain, ":", pass, nullptr);
                fprintf(fp2, "%s:%s:%s\n", user, domain, ha1);
            }
        } else {
            fprintf(fp2, "%s", line);
        }
    }
    if (!found && pass != nullptr) {
        mg_md5(ha1, user, ":", domain, ":", pass, nullptr);
        fprintf(fp2, "%s:%s:%s\n", user, domain, ha1);
    }
    fclose(fp);
    int ok = fclose(fp2) == 0;
    if (!ok || rename(tmp, fname) != 0) {
        remove(tmp);
        return 0;
    }
    return 1;
}

const char* mg_get_builtin_mime_type(const char* path) {
    size_t path_len = strlen(path);
    for (int i = 0; builtin_mime_types[i].extension != nullptr; i++) {
        const char* ext = path + (path_len - builtin_mime_types[i].ext_len);
        if (path_len > builtin_mime_types[i].ext_len && mg_strcasecmp(ext, builtin_mime_types[i].extension) == 0)
            return builtin_mime_types[i].mime_type;
    }
    return "text/plain";
}

void mg_send_file(struct mg_connection* conn, const char* path) {
    struct file file = {};
    if (mg_stat(conn, path, &file)) {
        handle_file_request(conn, path, &file);
    } else {
        send_http_error(conn, 404, "Not Found", "%s", "File not found");
    }
}

int mg_upload(struct mg_connection* conn, const char* destination_dir) {
    const char* content_type_header = mg_get_header(conn, "Content-Type");
    if (content_type_header == nullptr) return 0;
    const char* boundary_start = mg_strcasestr(content_type_header, "boundary=");
    if (boundary_start == nullptr) return 0;
    char boundary[100];
    boundary_start += 9;
    int ok;
    if (*boundary_start == '"') ok = sscanf(boundary_start + 1, "%99[^\"]", boundary) == 1;
    else ok = sscanf(boundary_start, "%99s", boundary) == 1;
    if (!ok || boundary[0] == '\0') return 0;
    int boundary_len = static_cast<int>(strlen(boundary));
    int num_uploaded_files = 0;
    char* buf = static_cast<char*>(malloc(MG_BUF_LEN));
    if (!buf) return 0;
    int len = 0, n;
    for (;;) {
        // Pull in the headers of the next part.
        int headers_len = 0;
        char fname[1024];
        fname[0] = '\0';
        n = mg_read(conn, buf + len, MG_BUF_LEN - len);
        if (n > 0) len += n;
        if ((headers_len = get_request_len(buf, len)) <= 0) break;
        char* disp = static_cast<char*>(memmem(buf, static_cast<size_t>(headers_len), "Content-Disposition:", 20));
        if (disp) {
            // "Content-Disposition: form-data; name=...; filename=..."
            const char* fn = static_cast<const char*>(
                memmem(disp, static_cast<size_t>(buf + headers_len - disp), "filename=\"", 10));
            if (fn) {
                fn += 10;
                const char* q = static_cast<const char*>(memchr(fn, '"', static_cast<size_t>(buf + headers_len - fn)));
                if (q && q - fn < static_cast<long>(sizeof(fname))) {
                    memcpy(fname, fn, static_cast<size_t>(q - fn));
                    fname[q - fn] = '\0';
                }
            }
        }
        if (fname[0] == '\0') break;
        memmove(buf, buf + headers_len, static_cast<size_t>(len - headers_len));
        len -= headers_len;
        const char* base = fname;
        for (const char* p = fname; *p; p++) {
            if (*p == '/' || *p == '\\') base = p + 1;
        }
        if (*base == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) break;
        char path[4096];
        snprintf(path, sizeof(path), "%s/%s", destination_dir, base);
        FILE* fp = fopen(path, "wb");
        if (fp == nullptr) break;
        // Copy until the boundary.
        int eof = 0;
        do {
            int i;
            for (i = 0; i + boundary_len + 4 <= len; i++) {
                if (buf[i] == '\r' && buf[i + 1] == '\n' && buf[i + 2] == '-' && buf[i + 3] == '-' &&
                    memcmp(buf + i + 4, boundary, static_cast<size_t>(boundary_len)) == 0) {
                    fwrite(buf, 1, static_cast<size_t>(i), fp);
                    eof = 1;
                    memmove(buf, buf + i + boundary_len + 4, static_cast<size_t>(len - i - boundary_len - 4));
                    len -= i + boundary_len + 4;
                    // The line ending after the boundary.
                    if (len >= 2 && buf[0] == '\r' && buf[1] == '\n') {
                        memmove(buf, buf + 2, static_cast<size_t>(len - 2));
                        len -= 2;
                    }
                    break;
                }
            }
            if (!eof && len > boundary_len + 4) {
                int keep = boundary_len + 4;
                fwrite(buf, 1, static_cast<size_t>(len - keep), fp);
                memmove(buf, buf + len - keep, static_cast<size_t>(keep));
                len = keep;
            }
        } while (!eof && (n = mg_read(conn, buf + len, MG_BUF_LEN - len)) > 0 && (len += n) > 0);
        fclose(fp);
        if (eof) {
            num_uploaded_files++;
            if (conn->ctx->callbacks.on_upload != nullptr) conn->ctx->callbacks.on_upload(conn, path);
        } else {
            break;
        }
    }
    free(buf);
    return num_uploaded_files;
}

struct mg_connection* mg_connect(const char* host, int port, int use_ssl, char* ebuf, size_t ebuf_len) {
    struct mg_connection* conn = nullptr;
    int sock = -1;
    struct addrinfo hints, *res = nullptr;
    char port_text[16];
    if (ebuf_len > 0) ebuf[0] = '\0';
    if (host == nullptr) {
        snprintf(ebuf, ebuf_len, "%s", "NULL host");
    } else if (port < 1 || port > 65535) {
        snprintf(ebuf, ebuf_len, "connect(%s:%d): %s", host, port, "invalid port");
    } else {
        memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        snprintf(port_text, sizeof(port_text), "%d", port);
        int rc = getaddrinfo(host, port_text, &hints, &res);
        if (rc != 0) {
            snprintf(ebuf, ebuf_len, "getaddrinfo(%s): %s", host, gai_strerror(rc));
        } else {
            for (struct addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
                sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
                if (sock < 0) {
                    snprintf(ebuf, ebuf_len, "socket(): %s", strerror(errno));
                    continue;
                }
                if (connect(sock, ai->ai_addr, ai->ai_addrlen) == 0) {
                    ebuf[0] = '\0';
                    break;
                }
                snprintf(ebuf, ebuf_len, "connect(%s:%d): %s", host, port, strerror(errno));
                close(sock);
                sock = -1;
            }
            freeaddrinfo(res);
        }
    }
    if (sock >= 0) {
        conn = static_cast<struct mg_connection*>(calloc(1, sizeof(*conn) + MG_BUF_LEN));
        if (conn == nullptr) {
            snprintf(ebuf, ebuf_len, "calloc(): %s", strerror(errno));
            close(sock);
            sock = -1;
        } else {
            conn->buf_size = MG_BUF_LEN;
            conn->buf = reinterpret_cast<char*>(conn + 1);
            conn->ctx = client_context();
            conn->timeout_ms = 30000;
            conn->peer.fd = sock;
            conn->peer.is_tls = use_ssl ? 1 : 0;
            socklen_t len = sizeof(conn->peer.remote_addr);
            getpeername(sock, &conn->peer.remote_addr.sa, &len);
            set_non_blocking_mode(sock);
        }
    }
    if (conn && use_ssl) {
        int ok = 0;
        conn->client_tls_ctx = SSL_CTX_new(TLS_client_method());
        if (conn->client_tls_ctx == nullptr) {
            snprintf(ebuf, ebuf_len, "%s", "SSL_CTX_new error");
        } else {
            SSL_CTX_set_min_proto_version(conn->client_tls_ctx, TLS1_2_VERSION);
            SSL_CTX_set_default_verify_paths(conn->client_tls_ctx);
            SSL_CTX_set_verify(conn->client_tls_ctx, SSL_VERIFY_PEER, nullptr);
            conn->tls = SSL_new(conn->client_tls_ctx);
            if (conn->tls && SSL_set_fd(conn->tls, sock) == 1) {
                X509_VERIFY_PARAM* param = SSL_get0_param(conn->tls);
                unsigned char addr[16];
                if (inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1) {
                    ok = X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
                } else {
                    ok = SSL_set1_host(conn->tls, host) == 1 && SSL_set_tlsext_host_name(conn->tls, host) == 1;
                }
            }
            int64_t deadline = mg_monotonic_ms() + MG_HANDSHAKE_TIMEOUT_MS;
            while (ok) {
                int rc = SSL_connect(conn->tls);
                if (rc == 1) break;
                int err = SSL_get_error(conn->tls, rc);
                if ((err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) ||
                    !wait_socket(conn, err == SSL_ERROR_WANT_WRITE, deadline))
                    ok = 0;
            }
            if (!ok) {
                unsigned long e = ERR_get_error();
                char text[256] = "";
                if (e) ERR_error_string_n(e, text, sizeof(text));
                snprintf(ebuf, ebuf_len, "SSL_connect(%s:%d): %s", host, port, text);
                ERR_clear_error();
            }
        }
        if (!ok) {
            mg_close_connection(conn);
            conn = nullptr;
        }
    }
    if (conn == nullptr) {
        HTTPD_LOG("ERROR", "%s", ebuf);
        HTTPD_LOG("ERROR", "sock is INVALID_SOCKET");
    }
    return conn;
}

struct mg_connection* mg_download(const char* host, int port, int use_ssl, char* ebuf, size_t ebuf_len,
                                  const char* fmt, ...) {
    struct mg_connection* conn = mg_connect(host, port, use_ssl, ebuf, ebuf_len);
    if (conn == nullptr) return nullptr;
    va_list ap;
    va_start(ap, fmt);
    char* text = nullptr;
    int n = vasprintf(&text, fmt, ap);
    va_end(ap);
    if (n <= 0 || mg_write(conn, text, static_cast<size_t>(n)) <= 0) {
        snprintf(ebuf, ebuf_len, "%s", "Error sending request");
    } else if (!getreq(conn, ebuf, ebuf_len)) {
        if (ebuf[0] == '\0') snprintf(ebuf, ebuf_len, "%s", "Bad reply");
    } else {
        free(text);
        return conn;
    }
    free(text);
    mg_close_connection(conn);
    return nullptr;
}

void mg_close_connection(struct mg_connection* conn) {
    if (!conn) return;
    if (conn->tls) {
        SSL_shutdown(conn->tls);
        SSL_free(conn->tls);
        ERR_clear_error();
    }
    if (conn->client_tls_ctx) SSL_CTX_free(conn->client_tls_ctx);
    if (conn->peer.fd >= 0) close(conn->peer.fd);
    free(conn);
}
