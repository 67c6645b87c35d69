// The embedded server's head parser on arbitrary bytes: head length, request
// line and headers, Content-Length, the Host and Origin checks, a Digest
// Authorization header, and the URI's split, decoding and normalisation.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HttpServerInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The worker's request buffer is 8192 bytes; the head must fit in it.
    char buf[MG_BUF_LEN];
    if (size > sizeof(buf)) size = sizeof(buf);
    if (size) memcpy(buf, data, size);
    int len = get_request_len(buf, static_cast<int>(size));
    if (len < -1 || len > static_cast<int>(size)) abort();
    if (len <= 0) return 0;

    mg_request_info ri;
    memset(&ri, 0, sizeof(ri));
    char err[256];
    int status = parse_http_head(buf, len, &ri, err, sizeof(err));
    if (status != 0) {
        // Bad syntax, too many header lines, an unknown method.
        if (status != 400 && status != 431 && status != 501) abort();
        if (err[0] == '\0') abort();
        return 0;
    }
    if (!ri.method || !ri.uri || !ri.version || ri.header_count < 0 || ri.header_count > MG_MAX_HEADERS) abort();
    for (int i = 0; i < ri.header_count; i++) {
        const char* name = ri.headers[i].name;
        const char* value = ri.headers[i].value;
        // Every text lies inside the head.
        if (name < buf || name >= buf + len || value < buf || value > buf + len) abort();
        // No line break survives in a name or value (a lone CR splits nothing).
        if (strpbrk(name, "\r\n:") || strpbrk(value, "\r\n") || name[0] == '\0') abort();
    }

    int64_t content_len = -2;
    int has = parse_content_length(&ri, &content_len);
    if (has == 1 && content_len < 0) abort();
    if (has < -1 || has > 1) abort();
    (void)count_headers(&ri, "Host");

    struct mg_connection* conn =
        static_cast<struct mg_connection*>(calloc(1, sizeof(struct mg_connection)));
    if (!conn) return 0;
    conn->request_info = ri;
    if (const char* host = mg_get_header(conn, "Host")) {
        int local = is_local_host_value(host, "agent.test");
        if (local < -1 || local > 1) abort();
    }
    if (const char* origin = mg_get_header(conn, "Origin"))
        (void)is_listed_origin(origin, "https://a.example, https://b.example:8443");
    if (const char* auth = mg_get_header(conn, "Authorization")) {
        if (mg_strncasecmp(auth, "Digest ", 7) == 0) {
            char abuf[MG_BUF_LEN];
            ah a;
            int ok = parse_auth_header_value(auth + 7, abuf, sizeof(abuf), &a);
            if (ok != (a.user != nullptr)) abort();
            for (const char* f : {a.user, a.uri, a.cnonce, a.response, a.qop, a.nc, a.nonce}) {
                if (f && (f < abuf || f >= abuf + sizeof(abuf))) abort();
            }
        }
    }
    free(conn);

    // The URI as handle_request treats it.
    char* uri = const_cast<char*>(ri.uri);
    if (char* q = strchr(uri, '?')) *q = '\0';
    int uri_len = static_cast<int>(strlen(uri));
    if (mg_url_decode(uri, uri_len, uri, uri_len + 1, 0) > uri_len) abort();
    remove_double_dots_and_double_slashes(uri);
    for (const char* p = uri; *p; p++) {
        bool sep = *p == '/' || *p == '\\';
        if (sep && (p[1] == '/' || p[1] == '\\')) abort();
        if (sep && p[1] == '.' && p[2] == '.') abort();
    }
    (void)match_prefix("**.cgi$|**.pl$|**.php$", 22, uri);
    return 0;
}
