// One connection on a worker: reading heads and bodies, the checks on Host,
// Origin and size, the request callback, replies, keep-alive and the close.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <openssl/err.h>
#include <malloc.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "HttpServerInternal.h"
#include "SecureWipe.h"

int64_t body_cap(const struct mg_context* ctx) {
    const char* cap = ctx->options[MAX_BODY_SIZE];
    return cap ? strtoll(cap, nullptr, 10) : INT64_MAX;
}

namespace {

const char* kValidMethods[] = {"GET", "POST", "HEAD", "CONNECT", "PUT", "DELETE", "OPTIONS", "PROPFIND", "MKCOL",
                               nullptr};

int is_valid_http_method(const char* method) {
    for (int i = 0; kValidMethods[i]; i++) {
        if (strcmp(method, kValidMethods[i]) == 0) return 1;
    }
    return 0;
}

// Cuts the next word at the first delimiter and replaces that delimiter and
// the whitespace after it with zeros.
char* skip_quoted(char** buf, const char* delimiters, const char* whitespace) {
    char* begin_word = *buf;
    char* end_word = begin_word + strcspn(begin_word, delimiters);
    if (*end_word == '\0') {
        *buf = end_word;
    } else {
        char* end_whitespace = end_word + strspn(&end_word[1], whitespace) + 1;
        for (char* p = end_word; p < end_whitespace; p++) *p = '\0';
        *buf = end_whitespace;
    }
    return begin_word;
}

char* skip(char** buf, const char* delimiters) { return skip_quoted(buf, delimiters, delimiters); }

void free_request_data(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    if (ri->request_data) release_body(conn, ri->request_data, ri->request_data_len + 1);
    ri->request_data = nullptr;
    ri->request_data_len = 0;
}

void free_blocks(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    free_request_data(conn);
    if (ri->response_data) {
        if (ri->response_len > 0) secureWipe(ri->response_data, static_cast<size_t>(ri->response_len));
        free(ri->response_data);
    }
    ri->response_data = nullptr;
    ri->response_len = 0;
}

// Reads the head into buf; its length, 0 when the buffer filled first, -1
// when nothing more could be read.
int read_request(struct mg_connection* conn) {
    conn->read_deadline = mg_monotonic_ms() + MG_HEAD_TIMEOUT_MS;
    int request_len = get_request_len(conn->buf, conn->data_len);
    while (conn->ctx->stop_state == 0 && conn->data_len < conn->buf_size && request_len == 0) {
        int n = pull(nullptr, conn, conn->buf + conn->data_len, conn->buf_size - conn->data_len);
        if (n <= 0) break;
        conn->data_len += n;
        request_len = get_request_len(conn->buf, conn->data_len);
    }
    conn->read_deadline = 0;
    return request_len <= 0 && conn->data_len < conn->buf_size ? -1 : request_len;
}

// Hands the body the event loop read on to request_data. 0 when there is
// none although one was announced.
int take_body(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    if (conn->content_len <= 0) {
        conn->body_buffered = 0;
        return 1;
    }
    if (!conn->body || conn->body_got != conn->content_len) return 0;
    conn->body[conn->content_len] = 0;
    ri->request_data = conn->body;
    ri->request_data_len = conn->content_len;
    conn->body = nullptr;
    HTTPD_LOG("DEBUG", "recv length = %lld", static_cast<long long>(conn->content_len));
    return 1;
}

// The answer when the agent's own bounds leave no room for the request (the
// bodies in flight, the requests of its origin that wait for a turn): the
// page may try again a moment later. The log says which origin and which
// bound (why).
void send_busy(struct mg_connection* conn, const char* why) {
    HTTPD_LOG("ERROR", "Refused (503) a request of %s: %s", conn->origin_key[0] ? conn->origin_key : "no origin",
              why);
    conn->must_close = 1;
    conn->status = 503;
    char allow[1024] = "";
    if (conn->origin)
        snprintf(allow, sizeof(allow), "Access-Control-Allow-Origin: %s\r\nVary: Origin\r\n", conn->origin);
    mg_printf(conn,
              "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n%sContent-Length: 0\r\n"
              "Connection: close\r\n\r\n",
              allow);
}

const char* status_text(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 408: return "Request Timeout";
        case 413: return "Request Entity Too Large";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        default: return "Error";
    }
}

// An error reply before the body was read; the connection closes after it.
// A body past the cap of an allowed origin is logged with its size.
void reject(struct mg_connection* conn, int status, const char* text) {
    conn->must_close = 1;
    if (status == 413)
        HTTPD_LOG("ERROR", "Refused (413) a request of %s: a body of %lld bytes, past the cap of %lld",
                  conn->origin_key, static_cast<long long>(conn->content_len),
                  static_cast<long long>(body_cap(conn->ctx)));
    send_http_error(conn, status, status_text(status), "%s", text);
}

// Host, Origin and size checks before any body byte is read, without a
// reply: 0 when the request goes on, 204 for a preflight, else the status of
// the refusal with its text.
int access_verdict(struct mg_connection* conn, const char** text) {
    struct mg_request_info* ri = &conn->request_info;
    *text = "";
    if (count_headers(ri, "Host") > 1 || count_headers(ri, "Origin") > 1) {
        *text = "Repeated Host or Origin header";
        return 400;
    }
    const char* host = mg_get_header(conn, "Host");
    // HTTP/1.1 asks every request to name its host.
    if (!host && strcmp(ri->version, "1.0") != 0) {
        *text = "Missing Host header";
        return 400;
    }
    int local = host ? is_local_host_value(host, conn->ctx->options[SERVER_NAME]) : 1;
    if (local < 0) {
        *text = "Malformed Host header";
        return 400;
    }
    if (local == 0) {
        *text = "Host not allowed";
        return 403;
    }
    const char* origin = mg_get_header(conn, "Origin");
    if (origin) {
        std::string normal;
        if (!is_listed_origin(origin, conn->ctx->options[ALLOWED_ORIGINS], &normal)) {
            *text = "Origin not allowed";
            return 403;
        }
        conn->origin = origin;
        snprintf(conn->origin_key, sizeof conn->origin_key, "%s", normal.c_str());
        if (strcmp(ri->method, "OPTIONS") == 0) return 204;
    } else if (conn->content_len > 0) {
        *text = "A request with a body needs an allowed Origin";
        return 403;
    }
    if (conn->content_len > body_cap(conn->ctx)) {
        *text = "Request body too large";
        return 413;
    }
    return 0;
}

// The same checks with their replies. 1 when the request goes on; 0 when it
// was answered here.
int check_request_access(struct mg_connection* conn) {
    const char* text;
    int verdict = access_verdict(conn, &text);
    if (verdict == 204) {
        if (conn->content_len != 0) conn->must_close = 1;
        conn->status = 204;
        mg_printf(conn,
                  "HTTP/1.1 204 No Content\r\n"
                  "Access-Control-Allow-Origin: %s\r\n"
                  "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                  "Access-Control-Allow-Headers: Content-Type\r\n"
                  "Vary: Origin\r\n"
                  "Content-Length: 0\r\n"
                  "Connection: %s\r\n\r\n",
                  conn->origin, should_keep_alive(conn) ? "keep-alive" : "close");
        return 0;
    }
    if (verdict != 0) {
        reject(conn, verdict, text);
        return 0;
    }
    // A body framing this server does not read leaves the connection useless.
    if (mg_get_header(conn, "Transfer-Encoding")) conn->must_close = 1;
    return 1;
}

void handle_user_response(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    conn->status = 200;
    int64_t body_len = ri->response_data && ri->response_len > 0 ? ri->response_len : 0;
    char head[1024];
    int n;
    const char* connection = should_keep_alive(conn) ? "keep-alive" : "close";
    if (conn->origin) {
        n = snprintf(head, sizeof(head),
                     "HTTP/1.1 200 OK\r\nConnection: %s\r\nAccess-Control-Allow-Origin: %s\r\nVary: Origin\r\n"
                     "Content-Type: text/html; charset=utf-8\r\nContent-Length: %lld\r\n\r\n",
                     connection, conn->origin, static_cast<long long>(body_len));
    } else {
        n = snprintf(head, sizeof(head),
                     "HTTP/1.1 200 OK\r\nConnection: %s\r\nContent-Type: text/html; charset=utf-8\r\n"
                     "Content-Length: %lld\r\n\r\n",
                     connection, static_cast<long long>(body_len));
    }
    if (n < 0 || n >= static_cast<int>(sizeof(head))) {
        conn->must_close = 1;
        return;
    }
    if (strcmp(ri->method, "HEAD") == 0) body_len = 0;
    // Head and a small body go out together.
    if (body_len > 0 && body_len <= MG_BUF_LEN) {
        char out[1024 + MG_BUF_LEN];
        memcpy(out, head, n);
        memcpy(out + n, ri->response_data, static_cast<size_t>(body_len));
        int64_t sent = mg_write(conn, out, static_cast<size_t>(n + body_len));
        conn->bytes_sent += sent > n ? sent - n : 0;
        secureWipe(out + n, static_cast<size_t>(body_len));
        if (sent != n + body_len) conn->must_close = 1;
        return;
    }
    if (mg_write(conn, head, n) != n) {
        conn->must_close = 1;
        return;
    }
    if (body_len > 0 && conn->throttle <= 0 && conn->queue_writes && !conn->reply) {
        // The event loop sends it (counted as sent).
        conn->reply = ri->response_data;
        conn->reply_len = body_len;
        conn->reply_sent = 0;
        ri->response_data = nullptr;
        ri->response_len = 0;
        conn->bytes_sent += body_len;
        return;
    }
    if (body_len > 0) {
        int64_t sent = push(nullptr, conn, ri->response_data, body_len);
        if (sent > 0) conn->bytes_sent += sent;
        if (sent != body_len) conn->must_close = 1;
    }
}

int convert_uri_to_file_name(struct mg_connection* conn, char* buf, size_t buf_len, struct file* filep) {
    const char* uri = conn->request_info.uri;
    const char* root = conn->ctx->options[DOCUMENT_ROOT];
    if (root) snprintf(buf, buf_len, "%s%s", root, uri);
    else buf[0] = 0;
    const char* rewrite = conn->ctx->options[REWRITE];
    struct vec a, b;
    while (rewrite && (rewrite = next_option(rewrite, &a, &b)) != nullptr) {
        int match_len = match_prefix(a.ptr, static_cast<int>(a.len), uri);
        if (match_len > 0) {
            snprintf(buf, buf_len, "%.*s%s", static_cast<int>(b.len), b.ptr, uri + match_len);
            break;
        }
    }
    if (buf[0] == 0) return 0;
    if (mg_stat(conn, buf, filep)) return 1;
    const char* ae = mg_get_header(conn, "Accept-Encoding");
    if (ae && strstr(ae, "gzip")) {
        char gz[4096 + 4];
        snprintf(gz, sizeof(gz), "%s.gz", buf);
        if (mg_stat(conn, gz, filep)) {
            filep->gzipped = 1;
            return 1;
        }
    }
    // The longest prefix that is a script becomes the file, the rest path_info.
    const char* cgi = conn->ctx->options[CGI_EXTENSIONS];
    for (char* p = buf + strlen(buf); p > buf + 1; p--) {
        if (*p == '/') {
            *p = '\0';
            if (cgi && match_prefix(cgi, static_cast<int>(strlen(cgi)), buf) > 0 && mg_stat(conn, buf, filep)) {
                conn->path_info = p + 1;
                return 1;
            }
            *p = '/';
        }
    }
    return 0;
}

void set_throttle(struct mg_connection* conn) {
    const char* spec = conn->ctx->options[THROTTLE];
    if (!spec) return;
    struct vec v, val;
    uint32_t ip = static_cast<uint32_t>(conn->request_info.peer_ip);
    int throttle = 0;
    while ((spec = next_option(spec, &v, &val)) != nullptr) {
        char num[64];
        if (!val.ptr || val.len == 0 || val.len >= sizeof(num)) continue;
        memcpy(num, val.ptr, val.len);
        num[val.len] = 0;
        char* end;
        double value = strtod(num, &end);
        double mult = 1;
        if (*end == 'k') mult = 1024, end++;
        else if (*end == 'm') mult = 1048576, end++;
        if (*end != 0 || value < 0) continue;
        char key[64];
        size_t kl = std::min(v.len, sizeof(key) - 1);
        memcpy(key, v.ptr, kl);
        key[kl] = 0;
        uint32_t net, mask;
        if (strcmp(key, "*") == 0) {
            throttle = static_cast<int>(value * mult);
        } else if (parse_net(key, &net, &mask) > 0) {
            if ((ip & mask) == net) throttle = static_cast<int>(value * mult);
        } else if (match_prefix(v.ptr, static_cast<int>(v.len), conn->request_info.uri) > 0) {
            throttle = static_cast<int>(value * mult);
        }
    }
    conn->throttle = throttle;
}

void redirect_to_https_port(struct mg_connection* conn, int ssl_index) {
    char host[1025];
    const char* host_header = mg_get_header(conn, "Host");
    if (host_header) {
        size_t n = strcspn(host_header, ":");
        n = std::min(n, sizeof(host) - 1);
        memcpy(host, host_header, n);
        host[n] = 0;
    } else {
        sockaddr_to_string(host, sizeof(host), &conn->peer.local_addr);
    }
    const union usa* tls_addr = &conn->ctx->listeners[ssl_index].local_addr;
    int port = ntohs(tls_addr->sa.sa_family == AF_INET6 ? tls_addr->sin6.sin6_port : tls_addr->sin.sin_port);
    conn->must_close = 1;
    conn->status = 302;
    mg_printf(conn, "HTTP/1.1 302 Found\r\nLocation: https://%s:%d%s\r\n\r\n", host, port, conn->request_info.uri);
    HTTPD_LOG("DEBUG", "redirect_to_https_port");
}

// Calls the callback and sends its reply; a request that waits for its turn
// (mg_take_turn) keeps all it holds for the call to come.
void run_callback(struct mg_connection* conn) {
    mg_request_callback callback = conn->ctx->callbacks.on_request;
    int rc = callback ? callback(conn) : 0;
    if (conn->wants_turn) return;
    // Its shared work is done: the turn goes on before the reply is sent.
    if (conn->has_turn) give_turn(conn);
    if (rc == 0) {
        // The body's memory and budget go back before the reply, however
        // slowly the peer reads it.
        free_request_data(conn);
        handle_user_response(conn);
    } else {
        // The callback wrote its own reply, whose framing the server does not know.
        conn->must_close = 1;
    }
}

void handle_request(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    HTTPD_LOG("DEBUG", "<<< START");
    char* uri = const_cast<char*>(ri->uri);
    char* q = strchr(uri, '?');
    if (q) {
        *q = '\0';
        ri->query = q + 1;
    }
    int uri_len = static_cast<int>(strlen(uri));
    mg_url_decode(uri, uri_len, uri, uri_len + 1, 0);
    remove_double_dots_and_double_slashes(uri);

    char path[4096];
    struct file file = {};
    convert_uri_to_file_name(conn, path, sizeof(path), &file);
    set_throttle(conn);

    int ssl_index = -1;
    for (int i = 0; i < conn->ctx->listener_count; i++) {
        if (conn->ctx->listeners[i].is_tls) {
            ssl_index = i;
            break;
        }
    }
    if (!conn->peer.is_tls && conn->peer.redirect && ssl_index >= 0) {
        redirect_to_https_port(conn, ssl_index);
    } else if (strcmp(ri->method, "PUT") != 0 && strcmp(ri->method, "DELETE") != 0 &&
               strcmp(ri->method, "MKCOL") != 0 && !check_authorization(conn, path)) {
        send_authorization_request(conn);
    } else {
        run_callback(conn);
    }
    conn->path_info = nullptr;
    HTTPD_LOG("DEBUG", ">>> END");
}

void log_header(const struct mg_connection* conn, const char* header, FILE* fp) {
    const char* value = mg_get_header(conn, header);
    if (value == nullptr) fprintf(fp, "%s", " -");
    else fprintf(fp, " \"%s\"", value);
}

void log_access(const struct mg_connection* conn) {
    const char* path = conn->ctx->options[ACCESS_LOG_FILE];
    if (!path) return;
    FILE* fp = fopen(path, "a+");
    if (!fp) return;
    char date[64], src_addr[64];
    struct tm tmv;
    strftime(date, sizeof(date), "%d/%b/%Y:%H:%M:%S %z", localtime_r(&conn->birth_time, &tmv));
    const struct mg_request_info* ri = &conn->request_info;
    flockfile(fp);
    sockaddr_to_string(src_addr, sizeof(src_addr), &conn->peer.remote_addr);
    fprintf(fp, "%s - %s [%s] \"%s %s HTTP/%s\" %d %ld", src_addr, ri->auth_user ? ri->auth_user : "-", date,
            ri->method ? ri->method : "-", ri->uri ? ri->uri : "-", ri->version ? ri->version : "-", conn->status,
            static_cast<long>(conn->bytes_sent));
    log_header(conn, "Referer", fp);
    log_header(conn, "User-Agent", fp);
    fputc('\n', fp);
    fflush(fp);
    funlockfile(fp);
    fclose(fp);
}

// Cuts the next line of a head (ended by LF or CR LF) and moves *rest
// past it.
char* next_line(char** rest) {
    char* line = *rest;
    char* lf = strchr(line, '\n');
    if (!lf) {
        *rest = line + strlen(line);
    } else {
        *lf = '\0';
        *rest = lf + 1;
    }
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\r') line[n - 1] = '\0';
    return line;
}

// The one way a head fails: its text in ebuf, its status returned.
int fail_head(int status, const char* text, char* ebuf, size_t ebuf_len) {
    snprintf(ebuf, ebuf_len, "%s", text);
    return status;
}

// The characters of a method or header name.
bool is_token(const char* s) {
    if (*s == '\0') return false;
    for (; *s; s++) {
        if (!isalnum(static_cast<unsigned char>(*s)) && !strchr("!#$%&'*+-.^_`|~", *s)) return false;
    }
    return true;
}

// "METHOD target HTTP/x.y", or the status line of a reply head (read by the
// client functions). 0, or the status of the refusal with its text.
int parse_request_line(char* line, struct mg_request_info* ri, char* ebuf, size_t ebuf_len) {
    ri->method = skip(&line, " ");
    ri->uri = skip(&line, " ");
    ri->version = line;
    if (strncmp(ri->method, "HTTP/", 5) == 0) return 0;
    if (ri->uri[0] == '\0' || strncmp(ri->version, "HTTP/", 5) != 0 || !is_token(ri->method))
        return fail_head(400, "Malformed request line", ebuf, ebuf_len);
    ri->version += 5;
    if (!is_valid_http_method(ri->method)) return fail_head(501, "Method not implemented", ebuf, ebuf_len);
    return 0;
}

// "name: value" with a token name right before the colon; blanks around the
// value are dropped.
int parse_header_line(char* line, struct mg_header* header) {
    char* colon = strchr(line, ':');
    if (!colon) return 0;
    *colon = '\0';
    if (!is_token(line)) return 0;
    char* value = colon + 1;
    while (*value == ' ' || *value == '\t') value++;
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) value[--n] = '\0';
    header->name = line;
    header->value = value;
    return 1;
}

// Length of the host part of a Host value of n bytes (an IP literal in
// brackets or a registered name), followed by the end or a ':'; 0 when
// there is none.
size_t host_name_length(const char* host, size_t n) {
    size_t i = 0;
    if (n > 0 && host[0] == '[') {
        for (i = 1; i < n && (isxdigit(static_cast<unsigned char>(host[i])) || host[i] == ':' || host[i] == '.');)
            i++;
        if (i == 1 || i >= n || host[i] != ']') return 0;
        i++;
    } else {
        while (i < n && (isalnum(static_cast<unsigned char>(host[i])) || strchr("-._~%!$&'()*+,;=", host[i]))) i++;
        if (i == 0) return 0;
    }
    return i == n || host[i] == ':' ? i : 0;
}

// A port of 1 to 65535 in decimal digits.
bool is_port_text(const char* s, size_t n) {
    if (n == 0 || n > 5) return false;
    long port = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
        port = port * 10 + (s[i] - '0');
    }
    return port >= 1 && port <= 65535;
}

}  // namespace

int get_request_len(const char* buf, int buflen) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
    for (int i = 0; i < buflen - 1; i++) {
        if (!isprint(s[i]) && s[i] != '\r' && s[i] != '\n' && s[i] < 128) return -1;
        // A CR ends a line only together with its LF.
        if (s[i] == '\r' && s[i + 1] != '\n') return -1;
        if (s[i] == '\n' && s[i + 1] == '\n') return i + 2;
        if (s[i] == '\n' && i + 2 < buflen && s[i + 1] == '\r' && s[i + 2] == '\n') return i + 3;
    }
    return 0;
}

int parse_http_head(char* buf, int head_len, struct mg_request_info* ri, char* ebuf, size_t ebuf_len) {
    ri->method = ri->uri = ri->version = nullptr;
    ri->query = nullptr;
    ri->header_count = 0;
    if (head_len <= 0) return fail_head(400, "Malformed request head", ebuf, ebuf_len);
    buf[head_len - 1] = '\0';
    while (*buf != '\0' && isspace(static_cast<unsigned char>(*buf))) buf++;
    int status = parse_request_line(next_line(&buf), ri, ebuf, ebuf_len);
    if (status != 0) return status;
    for (;;) {
        char* line = next_line(&buf);
        if (line[0] == '\0') break;
        if (ri->header_count == MG_MAX_HEADERS) {
            snprintf(ebuf, ebuf_len, "More than %d header lines", MG_MAX_HEADERS);
            return 431;
        }
        if (!parse_header_line(line, &ri->headers[ri->header_count]))
            return fail_head(400, "Malformed header line", ebuf, ebuf_len);
        ri->header_count++;
    }
    return 0;
}

int count_headers(const struct mg_request_info* ri, const char* name) {
    int n = 0;
    for (int i = 0; i < ri->header_count; i++) {
        if (mg_strcasecmp(name, ri->headers[i].name) == 0) n++;
    }
    return n;
}

int parse_content_length(const struct mg_request_info* ri, int64_t* len) {
    const char* value = nullptr;
    for (int i = 0; i < ri->header_count; i++) {
        if (mg_strcasecmp("Content-Length", ri->headers[i].name) == 0) {
            if (value) return -1;
            value = ri->headers[i].value;
        }
    }
    if (!value) return 0;
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) n--;
    if (n == 0 || n > 18) return -1;
    int64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (value[i] < '0' || value[i] > '9') return -1;
        v = v * 10 + (value[i] - '0');
    }
    *len = v;
    return 1;
}

void remove_double_dots_and_double_slashes(char* s) {
    char* p = s;
    while (*s != '\0') {
        *p++ = *s++;
        if (s[-1] == '/' || s[-1] == '\\') {
            while (s[0] != '\0') {
                if (s[0] == '/' || s[0] == '\\') s++;
                else if (s[0] == '.' && s[1] == '.') s += 2;
                else break;
            }
        }
    }
    *p = '\0';
}

int is_local_host_value(const char* host, const char* own_name) {
    size_t n = strlen(host);
    while (n > 0 && (host[n - 1] == ' ' || host[n - 1] == '\t')) n--;
    size_t name_len = host_name_length(host, n);
    if (name_len == 0) return -1;
    if (name_len < n && !is_port_text(host + name_len + 1, n - name_len - 1)) return -1;
    const char* names[] = {"127.0.0.1", "localhost", "[::1]", own_name};
    for (const char* name : names) {
        if (name && name[0] && strlen(name) == name_len && mg_strncasecmp(host, name, name_len) == 0) return 1;
    }
    return 0;
}

int is_listed_origin(const char* origin, const char* list, std::string* normal) {
    std::string mine, theirs;
    if (normal) normal->clear();
    if (!list || !OriginText::Normal(origin, &mine)) return 0;
    struct vec item;
    while ((list = next_option(list, &item, nullptr)) != nullptr) {
        while (item.len > 0 && (item.ptr[0] == ' ' || item.ptr[0] == '\t')) item.ptr++, item.len--;
        while (item.len > 0 && (item.ptr[item.len - 1] == ' ' || item.ptr[item.len - 1] == '\t')) item.len--;
        if (item.len == 0 || !OriginText::Normal(std::string(item.ptr, item.len), &theirs) || theirs != mine) continue;
        if (normal) *normal = mine;
        return 1;
    }
    return 0;
}

int wait_socket(struct mg_connection* conn, int want_write, int64_t deadline) {
    for (;;) {
        if (conn->ctx->stop_state != 0) return 0;
        int64_t remaining = deadline - mg_monotonic_ms();
        if (remaining <= 0) return 0;
        struct pollfd pfd;
        pfd.fd = conn->peer.fd;
        pfd.events = want_write ? POLLOUT : POLLIN;
        pfd.revents = 0;
        int rc = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(remaining, 200)));
        if (rc > 0) return 1;
        if (rc < 0 && errno != EINTR) return 0;
    }
}

int pull(FILE* fp, struct mg_connection* conn, char* buf, int len) {
    if (fp != nullptr) {
        size_t n = fread(buf, 1, static_cast<size_t>(len), fp);
        return ferror(fp) ? -1 : static_cast<int>(n);
    }
    int64_t deadline = mg_monotonic_ms() + conn->timeout_ms;
    if (conn->read_deadline > 0 && conn->read_deadline < deadline) deadline = conn->read_deadline;
    for (;;) {
        if (conn->ctx->stop_state != 0) return -1;
        int want_write = 0;
        if (conn->tls != nullptr) {
            int n = SSL_read(conn->tls, buf, len);
            if (n > 0) return n;
            int err = SSL_get_error(conn->tls, n);
            if (err == SSL_ERROR_ZERO_RETURN) return 0;
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return -1;
            }
            want_write = err == SSL_ERROR_WANT_WRITE;
        } else {
            ssize_t n = recv(conn->peer.fd, buf, static_cast<size_t>(len), 0);
            if (n >= 0) return static_cast<int>(n);
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
        if (!wait_socket(conn, want_write, deadline)) return -1;
    }
}

int write_some(struct mg_connection* conn, const char* buf, int len) {
    for (;;) {
        conn->want_write = 1;
        if (conn->tls != nullptr) {
            int n = SSL_write(conn->tls, buf, len);
            if (n > 0) return n;
            int err = SSL_get_error(conn->tls, n);
            if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                conn->want_write = err == SSL_ERROR_WANT_WRITE;
                return 0;
            }
            ERR_clear_error();
            return -1;
        }
        ssize_t n = send(conn->peer.fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

int queue_reply(struct mg_connection* conn, const char* buf, int64_t len) {
    int64_t held = conn->reply_len - conn->reply_sent;
    char* joined = static_cast<char*>(malloc(static_cast<size_t>(held + len)));
    if (!joined) return 0;
    if (held > 0) memcpy(joined, conn->reply + conn->reply_sent, static_cast<size_t>(held));
    memcpy(joined + held, buf, static_cast<size_t>(len));
    if (conn->reply) {
        secureWipe(conn->reply, static_cast<size_t>(conn->reply_len));
        free(conn->reply);
    }
    conn->reply = joined;
    conn->reply_len = held + len;
    conn->reply_sent = 0;
    return 1;
}

namespace {

// A worker's write on a connection of the event loop: what the socket takes
// at once goes out, the rest (and all once something waits) is queued
// behind what waits, and the loop sends it when the worker is done. The
// whole length, or what went out (-1 none) when the socket failed.
int64_t push_or_queue(struct mg_connection* conn, const char* buf, int64_t len) {
    int64_t sent = 0;
    while (!conn->reply && sent < len) {
        // Pieces no longer than the loop's, so that it can repeat a write
        // the TLS layer began.
        int n = write_some(conn, buf + sent, static_cast<int>(std::min<int64_t>(len - sent, MG_WRITE_PIECE)));
        if (n < 0) return sent > 0 ? sent : -1;
        if (n == 0) break;
        sent += n;
    }
    if (sent < len && !queue_reply(conn, buf + sent, len - sent)) return sent > 0 ? sent : -1;
    return len;
}

}  // namespace

int64_t push(FILE* fp, struct mg_connection* conn, const char* buf, int64_t len) {
    if (fp == nullptr && conn->queue_writes) return push_or_queue(conn, buf, len);
    int64_t sent = 0;
    // A peer that reads too slowly does not keep the reply (and the worker).
    conn->rate_mark_ms = mg_monotonic_ms();
    conn->rate_mark_bytes = 0;
    while (sent < len) {
        int k = static_cast<int>(std::min<int64_t>(len - sent, INT_MAX));
        int n = 0;
        if (fp != nullptr) {
            n = static_cast<int>(fwrite(buf + sent, 1, static_cast<size_t>(k), fp));
            if (ferror(fp)) n = -1;
        } else {
            int64_t deadline = mg_monotonic_ms() + conn->timeout_ms;
            for (;;) {
                int want_write = 1;
                if (conn->tls != nullptr) {
                    n = SSL_write(conn->tls, buf + sent, k);
                    if (n > 0) break;
                    int err = SSL_get_error(conn->tls, n);
                    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                        ERR_clear_error();
                        n = -1;
                        break;
                    }
                    want_write = err == SSL_ERROR_WANT_WRITE;
                } else {
                    ssize_t r = send(conn->peer.fd, buf + sent, static_cast<size_t>(k), MSG_NOSIGNAL);
                    if (r >= 0) {
                        n = static_cast<int>(r);
                        break;
                    }
                    if (errno == EINTR) continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        n = -1;
                        break;
                    }
                }
                // Replies go out also while the server stops.
                int64_t now = mg_monotonic_ms();
                int64_t remaining = deadline - now;
                if (remaining <= 0 || below_min_rate(conn, sent, len - sent, now)) {
                    n = -1;
                    break;
                }
                struct pollfd pfd = {conn->peer.fd, static_cast<short>(want_write ? POLLOUT : POLLIN), 0};
                if (poll(&pfd, 1, static_cast<int>(std::min<int64_t>(remaining, 200))) < 0 && errno != EINTR) {
                    n = -1;
                    break;
                }
            }
        }
        if (n <= 0) return sent > 0 ? sent : -1;
        sent += n;
    }
    return sent;
}

void reset_request(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    conn->path_info = nullptr;
    conn->body_read = conn->bytes_sent = 0;
    conn->status = -1;
    conn->throttle = 0;
    conn->must_close = 0;
    conn->bad_status = 400;
    conn->content_len = 0;
    conn->origin = nullptr;
    conn->origin_key[0] = '\0';
    ri->query = nullptr;
    ri->header_count = 0;
    ri->method = ri->uri = ri->version = nullptr;
    conn->over_budget = 0;
    conn->busy_reason = nullptr;
    conn->body_buffered = 0;
    conn->turn_asked_ms = 0;
    conn->turn_refused = 0;
}

int getreq(struct mg_connection* conn, char* ebuf, size_t ebuf_len) {
    reset_request(conn);
    conn->head_len = read_request(conn);
    return parse_request(conn, ebuf, ebuf_len);
}

int parse_request(struct mg_connection* conn, char* ebuf, size_t ebuf_len) {
    struct mg_request_info* ri = &conn->request_info;
    ebuf[0] = '\0';
    if (conn->head_len == 0 && conn->data_len == conn->buf_size) {
        conn->bad_status = fail_head(431, "Request head too large", ebuf, ebuf_len);
        return 0;
    }
    if (conn->head_len == MG_HEAD_LATE) {
        conn->bad_status = fail_head(408, "Request head not complete in time", ebuf, ebuf_len);
        return 0;
    }
    if (conn->head_len <= 0) {
        conn->bad_status = fail_head(400, "Malformed or incomplete request head", ebuf, ebuf_len);
        return 0;
    }
    int status = parse_http_head(conn->buf, conn->head_len, ri, ebuf, ebuf_len);
    if (status != 0) {
        conn->bad_status = status;
        return 0;
    }
    int64_t len = 0;
    int has_len = parse_content_length(ri, &len);
    if (has_len < 0) {
        conn->bad_status = 400;
        snprintf(ebuf, ebuf_len, "%s", "Content-Length must be one header of decimal digits");
        return 0;
    }
    if (has_len > 0) {
        conn->content_len = len;
        HTTPD_LOG("DEBUG", "conn->content_len : %lld", static_cast<long long>(len));
    } else if (mg_strcasecmp(ri->method, "POST") == 0 || mg_strcasecmp(ri->method, "PUT") == 0) {
        conn->content_len = -1;
        HTTPD_LOG("ERROR", "conn->content_len is zero");
    } else {
        conn->content_len = 0;
        HTTPD_LOG("ERROR", "request_method is not (POST||PUT)");
    }
    conn->birth_time = time(nullptr);
    return 1;
}

int should_keep_alive(const struct mg_connection* conn) {
    const char* enabled = conn->ctx->options[ENABLE_KEEP_ALIVE];
    if (conn->ctx->stop_state != 0 || !enabled || strcmp(enabled, "yes") != 0) return 0;
    if (conn->must_close || conn->status == 401 || conn->content_len < 0) return 0;
    const char* version = conn->request_info.version;
    const char* header = mg_get_header(conn, "Connection");
    if (header) return mg_strcasecmp(header, "keep-alive") == 0;
    return version && strcmp(version, "1.1") == 0;
}

void send_http_error(struct mg_connection* conn, int status, const char* reason, const char* fmt, ...) {
    conn->status = status;
    if (conn->ctx->callbacks.on_http_error && conn->ctx->callbacks.on_http_error(conn, status) == 0) return;
    char buf[MG_BUF_LEN];
    int len = 0;
    if (status > 199 && status != 204 && status != 304) {
        len = snprintf(buf, sizeof(buf), "Error %d: %s", status, reason);
        if (len < 0) len = 0;
        if (len > static_cast<int>(sizeof(buf)) - 2) len = sizeof(buf) - 2;
        buf[len++] = '\n';
        va_list ap;
        va_start(ap, fmt);
        int m = vsnprintf(buf + len, sizeof(buf) - len, fmt, ap);
        va_end(ap);
        if (m > 0) len += std::min(m, static_cast<int>(sizeof(buf)) - len - 1);
    }
    // A refusal of an allowed origin's request is one its page can read.
    char allow[1024] = "";
    if (conn->origin)
        snprintf(allow, sizeof(allow), "Access-Control-Allow-Origin: %s\r\nVary: Origin\r\n", conn->origin);
    mg_printf(conn, "HTTP/1.1 %d %s\r\n%sContent-Length: %d\r\nConnection: %s\r\n\r\n", status, reason, allow, len,
              should_keep_alive(conn) ? "keep-alive" : "close");
    if (len > 0) conn->bytes_sent += mg_write(conn, buf, len);
}

namespace {

// The checks on a parsed request that come before Host and Origin: 0 when it
// goes on, else the status with the text in ebuf.
int head_verdict(struct mg_connection* conn, char* ebuf, size_t ebuf_len) {
    const struct mg_request_info* ri = &conn->request_info;
    // The asterisk names the server as a whole, which only OPTIONS asks about.
    if (ri->uri[0] != '/' && (strcmp(ri->uri, "*") != 0 || strcmp(ri->method, "OPTIONS") != 0)) {
        snprintf(ebuf, ebuf_len, "Invalid URI: [%s]", ri->uri);
        return 400;
    }
    if (strcmp(ri->version, "1.0") != 0 && strcmp(ri->version, "1.1") != 0) {
        snprintf(ebuf, ebuf_len, "Bad HTTP version: [%s]", ri->version);
        return 505;
    }
    return 0;
}

}  // namespace

int body_is_wanted(struct mg_connection* conn) {
    char ebuf[64];
    const char* text;
    return conn->head_ok && conn->content_len > 0 && head_verdict(conn, ebuf, sizeof(ebuf)) == 0 &&
           access_verdict(conn, &text) == 0;
}

namespace {

void end_request(struct mg_connection* conn) {
    if (conn->wants_turn) return;
    if (conn->ctx->callbacks.on_request_end) conn->ctx->callbacks.on_request_end(conn, conn->status);
    log_access(conn);
}

}  // namespace

void serve_request(struct mg_connection* conn) {
    struct mg_request_info* ri = &conn->request_info;
    char ebuf[1024];
    int verdict = conn->head_ok ? head_verdict(conn, ebuf, sizeof(ebuf)) : 0;
    bool large = conn->content_len >= MG_MAPPED_BODY;
    if (conn->resumed && conn->turn_refused) {
        conn->resumed = 0;
        conn->wants_turn = 0;
        send_busy(conn, conn->turn_deadline <= mg_monotonic_ms() ? "its turn did not come in the time its call gives"
                                                                 : "its origin has as many requests waiting as it may");
        end_request(conn);
    } else if (conn->resumed) {
        // Its turn came: the callback is called again for the same request.
        conn->resumed = 0;
        run_callback(conn);
        end_request(conn);
    } else if (!conn->head_ok) {
        conn->must_close = 1;
        if (conn->data_len == 0) {
            // Nothing arrived (peer closed or idle): no reply.
        } else {
            send_http_error(conn, conn->bad_status, status_text(conn->bad_status), "%s", conn->ebuf);
            HTTPD_LOG("ERROR", "Refused head (%d): %s", conn->bad_status, conn->ebuf);
        }
    } else if (verdict == 400) {
        reject(conn, 400, ebuf);
        HTTPD_LOG("ERROR", "Bad Request : %s", ebuf);
    } else if (verdict == 505) {
        conn->must_close = 1;
        send_http_error(conn, 505, "Bad HTTP version", "%s", ebuf);
        HTTPD_LOG("ERROR", "Bad HTTP version :  %s", ebuf);
    } else if (!check_request_access(conn)) {
        // Answered before the body.
    } else if (conn->over_budget) {
        send_busy(conn, conn->busy_reason ? conn->busy_reason : "the body budget is full");
    } else if (!take_body(conn)) {
        // A body cut short is never handed on.
        conn->must_close = 1;
    } else {
        if (conn->ctx->options[REQUEST_TYPE]) ri->request_type = atoi(conn->ctx->options[REQUEST_TYPE]);
        handle_request(conn);
        end_request(conn);
    }
    // Waiting for its turn, it keeps all it holds.
    if (conn->wants_turn) return;
    if (conn->has_turn) give_turn(conn);
    free(ri->auth_user);
    ri->auth_user = nullptr;
    free_blocks(conn);
    // What a large request left in the heap (its parsed copies) goes back
    // to the system, not only the body's own pages.
    if (large) malloc_trim(0);
    if (should_keep_alive(conn)) {
        int consumed = conn->head_len + conn->body_buffered;
        if (consumed < conn->data_len) memmove(conn->buf, conn->buf + consumed, conn->data_len - consumed);
        conn->data_len -= consumed;
        conn->body_buffered = 0;
    } else {
        conn->must_close = 1;
    }
}

namespace {

// What the bodies of an origin hold now (none when it has none).
OriginBodies origin_held(const struct mg_context* ctx, size_t origin) {
    auto it = ctx->origin_bytes.find(origin);
    return it == ctx->origin_bytes.end() ? OriginBodies() : it->second;
}

// The most the bodies of the connection's origin (mine) may hold with a new
// body (under budget_lock): half of what the other origins' bodies leave of
// the budget. Large bodies leave MG_SMALL_RESERVE of half the budget, and a
// small one may always have MG_SMALL_RESERVE past its origin's large ones.
int64_t origin_share(const struct mg_connection* conn, const OriginBodies& mine) {
    const struct mg_context* ctx = conn->ctx;
    int64_t share = (ctx->body_budget - (ctx->body_bytes - mine.held)) / 2;
    if (conn->body_large) return std::min(share, ctx->body_budget / 2 - MG_SMALL_RESERVE);
    return mine.large > 0 ? std::max(share, mine.large + MG_SMALL_RESERVE) : share;
}

// Whether add more bytes of the connection's body fit (under budget_lock):
// null when they do, else the bound they pass. Its origin's bodies (mine)
// stay within cap: its share now for a new body, the share it was taken
// under for one that comes, so that a body is never cut because more
// origins came since. Past the budget less its spare part, only an origin
// within its share now (holding no more than stays free) takes more, so
// that however many origins hold bodies, one that holds little or none
// still finds room. Large bodies leave MG_SMALL_RESERVE below that to small
// ones. One connection alone always fits.
const char* budget_bound(const struct mg_connection* conn, int64_t add, const OriginBodies& mine, int64_t cap) {
    const struct mg_context* ctx = conn->ctx;
    if (ctx->body_bytes == conn->body_reserved) return nullptr;
    int64_t held = mine.held + add;
    int64_t total = ctx->body_bytes + add;
    int64_t open = ctx->body_budget - ctx->body_budget / MG_SPARE_PART;
    if (held > cap)
        return conn->body_large ? "its origin's large bodies hold what they may of its share of the body budget"
                                : "its origin's bodies hold their share of the body budget";
    if (conn->body_large && total > open - MG_SMALL_RESERVE) return "the body budget left to large bodies is full";
    if (total > open && held > ctx->body_budget - total) return "the body budget is full";
    return nullptr;
}

}  // namespace

char* alloc_body(struct mg_connection* conn, int64_t len) {
    size_t size = static_cast<size_t>(len) + 1;
    conn->body_reserved = 0;
    conn->body_origin = std::hash<std::string_view>()(conn->origin_key);
    conn->body_large = len + 1 > MG_BODY_STEP;
    {
        // Refused at once when the whole body would not fit its origin's
        // share and what others hold now (nothing is charged before its
        // bytes come); the share it is taken under bounds it as they come.
        struct mg_context* ctx = conn->ctx;
        std::lock_guard<std::mutex> lk(ctx->budget_lock);
        OriginBodies mine = origin_held(ctx, conn->body_origin);
        conn->body_cap = origin_share(conn, mine);
        conn->busy_reason = budget_bound(conn, len + 1, mine, conn->body_cap);
        if (conn->busy_reason) return nullptr;
    }
    char* p;
    if (len >= MG_MAPPED_BODY) {
        long page = sysconf(_SC_PAGESIZE);
        size_t mapped = (size + static_cast<size_t>(page) - 1) & ~(static_cast<size_t>(page) - 1);
        void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        p = static_cast<char*>(m);
        conn->body_map_len = mapped;
    } else {
        p = static_cast<char*>(malloc(size));
        if (!p) return nullptr;
        conn->body_map_len = 0;
    }
    return p;
}

int charge_body(struct mg_connection* conn, int64_t total) {
    int64_t add = total - conn->body_reserved;
    if (add <= 0) return 1;
    struct mg_context* ctx = conn->ctx;
    std::lock_guard<std::mutex> lk(ctx->budget_lock);
    conn->busy_reason = budget_bound(conn, add, origin_held(ctx, conn->body_origin), conn->body_cap);
    if (conn->busy_reason) return 0;
    OriginBodies& mine = ctx->origin_bytes[conn->body_origin];
    mine.held += add;
    if (conn->body_large) mine.large += add;
    ctx->body_bytes += add;
    conn->body_reserved = total;
    return 1;
}

void release_body(struct mg_connection* conn, char* p, int64_t wipe_len) {
    if (p) {
        if (wipe_len > 0) secureWipe(p, static_cast<size_t>(wipe_len));
        if (conn->body_map_len) munmap(p, conn->body_map_len);
        else free(p);
    }
    conn->body_map_len = 0;
    if (conn->body_reserved == 0) return;
    struct mg_context* ctx = conn->ctx;
    std::lock_guard<std::mutex> lk(ctx->budget_lock);
    ctx->body_bytes -= conn->body_reserved;
    auto it = ctx->origin_bytes.find(conn->body_origin);
    if (it != ctx->origin_bytes.end()) {
        it->second.held -= conn->body_reserved;
        if (conn->body_large) it->second.large -= conn->body_reserved;
        if (it->second.held <= 0) ctx->origin_bytes.erase(it);
    }
    conn->body_reserved = 0;
}

int below_min_rate(struct mg_connection* conn, int64_t moved, int64_t left, int64_t now) {
    int64_t elapsed = now - conn->rate_mark_ms;
    if (elapsed < conn->ctx->rate_window_ms.load(std::memory_order_relaxed)) return 0;
    int64_t done = moved - conn->rate_mark_bytes;
    if (done < std::min(MG_MIN_RATE * elapsed / 1000, done + left)) return 1;
    conn->rate_mark_ms = now;
    conn->rate_mark_bytes = moved;
    return 0;
}

void close_connection(struct mg_connection* conn) {
    conn->must_close = 1;
    free_blocks(conn);
    free(conn->request_info.auth_user);
    conn->request_info.auth_user = nullptr;
    if (conn->tls != nullptr) {
        SSL_shutdown(conn->tls);
        SSL_free(conn->tls);
        conn->tls = nullptr;
        ERR_clear_error();
    }
    if (conn->peer.fd >= 0) {
        struct linger linger = {1, 1};
        setsockopt(conn->peer.fd, SOL_SOCKET, SO_LINGER, &linger, sizeof(linger));
        shutdown(conn->peer.fd, SHUT_WR);
        set_non_blocking_mode(conn->peer.fd);
        // Read what the peer still sends for a moment, so that closing with
        // unread bytes does not reset the connection before it read the reply.
        int64_t deadline = mg_monotonic_ms() + 500;
        char sink[4096];
        for (int total = 0; total < 65536;) {
            ssize_t n = recv(conn->peer.fd, sink, sizeof(sink), 0);
            if (n > 0) {
                total += static_cast<int>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            int64_t remaining = deadline - mg_monotonic_ms();
            struct pollfd pfd = {conn->peer.fd, POLLIN, 0};
            if (remaining <= 0 || poll(&pfd, 1, static_cast<int>(remaining)) <= 0) break;
        }
        close(conn->peer.fd);
        conn->peer.fd = -1;
    }
}

struct mg_request_info* mg_get_request_info(struct mg_connection* conn) { return &conn->request_info; }

const char* mg_get_origin(const struct mg_connection* conn) {
    return conn->origin && conn->origin_key[0] ? conn->origin_key : nullptr;
}

const char* mg_get_header(const struct mg_connection* conn, const char* name) {
    const struct mg_request_info* ri = &conn->request_info;
    for (int i = 0; i < ri->header_count; i++) {
        if (mg_strcasecmp(name, ri->headers[i].name) == 0) return ri->headers[i].value;
    }
    return nullptr;
}

int mg_read(struct mg_connection* conn, void* buf, size_t len) {
    struct mg_request_info* ri = &conn->request_info;
    char* out = static_cast<char*>(buf);
    if (ri->request_data) {
        int64_t left = ri->request_data_len - conn->body_read;
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(len)));
        memcpy(out, ri->request_data + conn->body_read, n);
        conn->body_read += n;
        return static_cast<int>(n);
    }
    if (conn->content_len == 0 && conn->body_read == 0) conn->must_close = 1;
    if (conn->content_len > 0) {
        int64_t left = conn->content_len - conn->body_read;
        if (left <= 0) return 0;
        if (static_cast<int64_t>(len) > left) len = static_cast<size_t>(left);
    }
    if (len > INT_MAX) len = INT_MAX;
    int nread = 0;
    // First what already came with the head.
    int buffered = conn->data_len - conn->head_len - conn->body_buffered;
    if (conn->head_len > 0 && buffered > 0) {
        int n = static_cast<int>(std::min<size_t>(len, static_cast<size_t>(buffered)));
        memcpy(out, conn->buf + conn->head_len + conn->body_buffered, n);
        conn->body_buffered += n;
        out += n;
        len -= n;
        nread += n;
        conn->body_read += n;
    }
    while (len > 0) {
        int n = pull(nullptr, conn, out, static_cast<int>(len));
        if (n <= 0) break;
        out += n;
        len -= n;
        nread += n;
        conn->body_read += n;
    }
    return nread;
}

int mg_write(struct mg_connection* conn, const void* buf, size_t len) {
    const char* data = static_cast<const char*>(buf);
    if (conn->throttle <= 0) return static_cast<int>(push(nullptr, conn, data, static_cast<int64_t>(len)));
    int64_t total = 0;
    time_t now = time(nullptr);
    if (now != conn->throttle_time) {
        conn->throttle_time = now;
        conn->throttle_bytes = 0;
    }
    int64_t allowed = conn->throttle - conn->throttle_bytes;
    if (allowed > static_cast<int64_t>(len)) allowed = static_cast<int64_t>(len);
    if ((total = push(nullptr, conn, data, allowed)) == allowed) {
        data += total;
        len -= static_cast<size_t>(total);
        conn->throttle_bytes += total;
        while (len > 0 && conn->ctx->stop_state == 0) {
            allowed = std::min<int64_t>(conn->throttle, static_cast<int64_t>(len));
            sleep(1);
            conn->throttle_time = time(nullptr);
            int64_t n = push(nullptr, conn, data, allowed);
            if (n != allowed) break;
            conn->throttle_bytes = n;
            total += n;
            data += n;
            len -= static_cast<size_t>(n);
        }
    }
    return static_cast<int>(total);
}

int mg_printf(struct mg_connection* conn, const char* fmt, ...) {
    char mem[MG_BUF_LEN];
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    int len = vsnprintf(mem, sizeof(mem), fmt, ap);
    va_end(ap);
    int result;
    if (len < 0) {
        result = -1;
    } else if (len < static_cast<int>(sizeof(mem))) {
        result = mg_write(conn, mem, len);
    } else {
        char* big = static_cast<char*>(malloc(len + 1));
        if (big) {
            vsnprintf(big, len + 1, fmt, ap2);
            result = mg_write(conn, big, len);
            free(big);
        } else {
            result = -1;
        }
    }
    va_end(ap2);
    return result;
}
