// Server core: option table, start with TLS set-up and listeners, the
// threads (see EventLoop.cpp) and the stop.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "HttpServerInternal.h"
#include "SecureWipe.h"

namespace {

// Name and default alternate, so option i sits at entries 2i and 2i+1, and i is also its slot in
// ctx->options. The order must therefore match the index constants such as SSL_CERTIFICATE. A null
// default leaves the option unset, while a null name ends the table.
const char* config_options[] = {"cgi_pattern",
                                "**.cgi$|**.pl$|**.php$",
                                "cgi_environment",
                                nullptr,
                                "put_delete_auth_file",
                                nullptr,
                                "cgi_interpreter",
                                nullptr,
                                "protect_uri",
                                nullptr,
                                "authentication_domain",
                                "agent.localdomain",
                                "ssi_pattern",
                                "**.shtml$|**.shtm$",
                                "throttle",
                                nullptr,
                                "access_log_file",
                                nullptr,
                                "enable_directory_listing",
                                "yes",
                                "error_log_file",
                                nullptr,
                                "global_auth_file",
                                nullptr,
                                "index_files",
                                "index.html,index.htm,index.cgi,index.shtml,index.php,index.lp",
                                "enable_keep_alive",
                                "no",
                                "access_control_list",
                                nullptr,
                                "extra_mime_types",
                                nullptr,
                                "listening_ports",
                                "8080",
                                "document_root",
                                nullptr,
                                "ssl_certificate",
                                nullptr,
                                "ssl_certificate_bin",
                                nullptr,
                                "ssl_certificate_bin_len",
                                nullptr,
                                "ssl_privatekey",
                                nullptr,
                                "ssl_privatekey_bin",
                                nullptr,
                                "ssl_privatekey_bin_len",
                                nullptr,
                                "num_threads",
                                "50",
                                "run_as_user",
                                nullptr,
                                "url_rewrite_patterns",
                                nullptr,
                                "hide_files_patterns",
                                nullptr,
                                "request_timeout_ms",
                                "30000",
                                "ssl_default_password",
                                nullptr,
                                "request_type",
                                nullptr,
                                "allowed_origins",
                                nullptr,
                                "server_name",
                                nullptr,
                                "max_body_size",
                                "16777216",
                                nullptr};

// Two entries per option plus the closing null. This catches a missing or extra row, but not two
// rows in the wrong order.
static_assert(sizeof(config_options) / sizeof(config_options[0]) == NUM_OPTIONS * 2 + 1, "option table");

// Options whose value is the caller's pointer to bytes, never copied or freed.
bool is_borrowed(int index) { return index == SSL_CERTIFICATE_BIN || index == SSL_PRIVATEKEY_BIN; }

// Applies to TLS 1.2 only; OpenSSL keeps the TLS 1.3 suites in a separate list that this string
// does not touch.
const char kTls12Ciphers[] = "ECDHE+AESGCM:ECDHE+CHACHA20";
// Key exchanges every browser offers, each a small part of the cost of the
// signature: a hello that offers only others (finite-field groups, larger
// curves, each up to many signatures' worth) is refused at once.
const char kGroups[] = "X25519:P-256";

// Takes the oldest error off this thread's OpenSSL queue, so a second call gives the next error or
// "". Callers that report twice keep the pointer in a local first. The buffer is per thread and is
// overwritten by the next call that finds an error.
const char* tls_error_text() {
    static thread_local char text[256];
    unsigned long err = ERR_get_error();
    if (err == 0) return "";
    ERR_error_string_n(err, text, sizeof(text));
    return text;
}

// Returns the password length without its terminator, or 0 when password and terminator do not
// fit: a buffer of 8 takes at most 7 characters.
int mg_set_default_password_cb(char* buf, int size, int /*rwflag*/, void* userdata) {
    const char* pass = static_cast<const char*>(userdata);
    size_t n = strlen(pass);
    if (n + 1 > static_cast<size_t>(size)) return 0;
    memcpy(buf, pass, n + 1);
    return static_cast<int>(n);
}

// Releases memory only. Listening sockets and the epoll and wake descriptors must be closed before
// this, since the listeners array that holds the socket numbers is freed here.
void free_context(struct mg_context* ctx) {
    if (!ctx) return;
    for (int i = 0; i < NUM_OPTIONS; i++) {
        if (ctx->options[i] && !is_borrowed(i)) {
            // Options can hold passwords, so the copy is overwritten before the heap gets it back.
            // Borrowed pointers are skipped because the caller owns those bytes and they need not
            // end in a zero.
            secureWipeText(ctx->options[i]);
            free(ctx->options[i]);
        }
    }
    if (ctx->tls_ctx) SSL_CTX_free(ctx->tls_ctx);
    free(ctx->listeners);
    delete ctx;
}

// 1 ready (with or without TLS), 0 failed.
int set_ssl_option(struct mg_context* ctx) {
    const char* cert_bin = ctx->options[SSL_CERTIFICATE_BIN];
    const char* key_bin = ctx->options[SSL_PRIVATEKEY_BIN];
    // With no certificate file, no on_tls_init and no binary certificate, the server runs without
    // TLS: the result is success with tls_ctx still null, and set_ports_option then refuses any
    // port marked 's'.
    if (!ctx->options[SSL_CERTIFICATE] && !ctx->callbacks.on_tls_init && (!cert_bin || cert_bin[0] == 0)) return 1;
    // The key is held to the same test, so a certificate that comes without any key source also
    // means no TLS.
    if (!ctx->options[SSL_PRIVATEKEY] && !ctx->callbacks.on_tls_init && (!key_bin || key_bin[0] == 0)) return 1;

    // From here on a failure just returns 0 and leaves tls_ctx set; mg_start then calls
    // free_context, which releases it.
    if ((ctx->tls_ctx = SSL_CTX_new(TLS_server_method())) == nullptr) {
        const char* text = tls_error_text();
        cry(fake_connection(ctx), "SSL_CTX_new (server) error: %s", text);
        HTTPD_LOG("ERROR", "SSL_CTX_new (server) error: %s", text);
        return 0;
    }
    SSL_CTX_set_min_proto_version(ctx->tls_ctx, TLS1_2_VERSION);
    // A peer that drops the connection without a TLS close message counts as a normal end rather
    // than an error, and a client cannot ask for a new handshake on a running TLS 1.2 session.
    SSL_CTX_set_options(ctx->tls_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // TLS 1.2 only with an ephemeral key exchange and an AEAD cipher, so a
    // key that leaks later opens no recorded session (TLS 1.3 has only such).
    if (SSL_CTX_set_cipher_list(ctx->tls_ctx, kTls12Ciphers) != 1) {
        const char* text = tls_error_text();
        cry(fake_connection(ctx), "SSL_CTX_set_cipher_list error: %s", text);
        HTTPD_LOG("ERROR", "SSL_CTX_set_cipher_list error: %s", text);
        return 0;
    }
    if (SSL_CTX_set1_groups_list(ctx->tls_ctx, kGroups) != 1) {
        const char* text = tls_error_text();
        cry(fake_connection(ctx), "SSL_CTX_set1_groups_list error: %s", text);
        HTTPD_LOG("ERROR", "SSL_CTX_set1_groups_list error: %s", text);
        return 0;
    }
    // A full handshake stops before its costly step until a worker of its
    // line goes on with it; one that resumes a session goes on at once.
    SSL_CTX_set_cert_cb(ctx->tls_ctx, hello_gate, nullptr);
    // A returning page resumes its session from a ticket; the server keeps
    // no sessions, only the ticket keys, in memory.
    ctx->ticket_keys.reset(new TicketKeys(MG_TICKET_PERIOD_MS));
    if (!TicketKeys::Install(ctx->tls_ctx, ctx->ticket_keys.get())) {
        const char* text = tls_error_text();
        cry(fake_connection(ctx), "session tickets: %s", text);
        HTTPD_LOG("ERROR", "session tickets: %s", text);
        return 0;
    }
    // Idle connections (many, with the event loop) keep no TLS buffers.
    SSL_CTX_set_mode(ctx->tls_ctx,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);

    // Registered before on_tls_init runs, so an encrypted PEM key loaded there can be opened.
    // OpenSSL keeps the bare pointer, which stays valid because the option text lives as long as
    // ctx.
    const char* pass = ctx->options[SSL_DEFAULT_PASSWORD];
    if (pass && pass[0]) {
        SSL_CTX_set_default_passwd_cb_userdata(ctx->tls_ctx, const_cast<char*>(pass));
        SSL_CTX_set_default_passwd_cb(ctx->tls_ctx, mg_set_default_password_cb);
    }

    // A nonzero result from on_tls_init means that it has supplied the certificate and key itself.
    // Without the callback, or when it returns 0, both must come from the binary options.
    if (!(ctx->callbacks.on_tls_init && ctx->callbacks.on_tls_init(ctx->tls_ctx, ctx->user_data))) {
        // DER data may contain zero bytes, so its length has to come from its own option; a
        // missing length becomes 0 and makes the load below fail.
        long cert_len = ctx->options[SSL_CERTIFICATE_BIN_LEN] ? atol(ctx->options[SSL_CERTIFICATE_BIN_LEN]) : 0;
        long key_len = ctx->options[SSL_PRIVATEKEY_BIN_LEN] ? atol(ctx->options[SSL_PRIVATEKEY_BIN_LEN]) : 0;
        const unsigned char* cert = reinterpret_cast<const unsigned char*>(cert_bin);
        const unsigned char* key = reinterpret_cast<const unsigned char*>(key_bin);
        // Loads the certificate first and tries the key only if that worked, so a logged error
        // names the step that failed. The key is decoded as RSA; another key type fails here.
        auto load = [&](bool log) {
            int ok_cert = cert && cert_len > 0 && SSL_CTX_use_certificate_ASN1(ctx->tls_ctx, cert_len, cert) == 1;
            if (!ok_cert && log) HTTPD_LOG("ERROR", "SSL_CTX_use_certificate_ASN1 error: %s", tls_error_text());
            int ok_key = ok_cert && key && key_len > 0 &&
                         SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_RSA2, ctx->tls_ctx, key, key_len) == 1;
            if (ok_cert && !ok_key && log) HTTPD_LOG("ERROR", "SSL_CTX_use_PrivateKey_ASN1 error: %s", tls_error_text());
            return ok_cert && ok_key;
        };
        // The first try is silent and the second one logs, so nothing is written when the first
        // succeeds. Start-up fails only after both.
        if (!load(false) && !load(true)) {
            const char* chain = ctx->options[SSL_CERTIFICATE] ? ctx->options[SSL_CERTIFICATE] : "";
            cry(fake_connection(ctx), "%s: cannot open %s: %s", "set_ssl_option", chain, tls_error_text());
            return 0;
        }
        // Removes errors left by a failed first try, which tls_error_text would otherwise hand out
        // later as the reason for some other failure.
        ERR_clear_error();
    }

    // The outcome is logged but does not change the return value. When the file does not exist, rc
    // stays 0 and the certificate set above remains in use.
    if (ctx->options[SSL_CERTIFICATE]) {
        char path[260];
        const char* dir = CDebugViewWin32::Instance()->GetCurrentPath();
        // The option is always joined to the directory from GetCurrentPath, even if it begins with
        // a slash.
        snprintf(path, sizeof(path), "%s/%s", dir ? dir : "", ctx->options[SSL_CERTIFICATE]);
        HTTPD_LOG("DEBUG", "SSL_CTX_use_certificate_chain_file : %s", path);
        int rc = 0;
        struct stat st;
        // A chain file replaces the certificate; only an existing one is read.
        if (stat(path, &st) == 0) rc = SSL_CTX_use_certificate_chain_file(ctx->tls_ctx, path);
        HTTPD_LOG("DEBUG", "SSL_CTX_use_certificate_chain_file : %d", rc);
        ERR_clear_error();
    }
    return 1;
}

// Parses one listening_ports item: "[::1]:port", "a.b.c.d:port" or "port",
// then an optional 's' or 'r'. Returns 0 when invalid.
int parse_port_string(const struct vec* item, struct sock_rec* so) {
    char text[64];
    // The item is a slice of the option text without a terminator, so it is copied for sscanf; 63
    // characters is the longest accepted.
    if (item->len == 0 || item->len >= sizeof(text)) return 0;
    memcpy(text, item->ptr, item->len);
    text[item->len] = 0;
    // Clears is_tls and redirect too, so an item without a suffix is a plain port.
    memset(so, 0, sizeof(*so));
    unsigned a, b, c, d, port;
    int len = 0;
    if (strncmp(text, "[::1]:", 6) == 0 && isdigit(static_cast<unsigned char>(text[6])) &&
        sscanf(text + 6, "%u%n", &port, &len) == 1) {
        // %n counted from after the six-character prefix. For "[::1]:8080s" it gives 4, len
        // becomes 10, and text[10] is the 's'.
        len += 6;
        so->local_addr.sin6.sin6_family = AF_INET6;
        so->local_addr.sin6.sin6_addr = in6addr_loopback;
        so->local_addr.sin6.sin6_port = htons(static_cast<uint16_t>(port));
    } else if (isdigit(static_cast<unsigned char>(text[0])) &&
               sscanf(text, "%u.%u.%u.%u:%u%n", &a, &b, &c, &d, &port, &len) == 5) {
        // sscanf accepts any unsigned number, so each part is checked before the shifts below,
        // where a larger one would spill into its neighbour.
        if (a > 255 || b > 255 || c > 255 || d > 255) return 0;
        so->local_addr.sin.sin_family = AF_INET;
        so->local_addr.sin.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
        so->local_addr.sin.sin_port = htons(static_cast<uint16_t>(port));
    } else if (isdigit(static_cast<unsigned char>(text[0])) && sscanf(text, "%u%n", &port, &len) == 1) {
        so->local_addr.sin.sin_family = AF_INET;
        so->local_addr.sin.sin_addr.s_addr = htonl(INADDR_ANY);
        so->local_addr.sin.sin_port = htons(static_cast<uint16_t>(port));
    } else {
        return 0;
    }
    // The cast to 16 bits above may already have wrapped, turning 70000 into 4464, but returning 0
    // here makes the caller discard the record.
    if (port < 1 || port > 65535) return 0;
    // text[len] is the first character after the port. "8443s" sets is_tls and ends at the
    // terminator, so it is valid; "8443sr" leaves the 'r' unread and is refused.
    char ch = text[len];
    if (ch == 's') {
        so->is_tls = 1;
        len++;
    } else if (ch == 'r') {
        so->redirect = 1;
        len++;
    }
    return text[len] == 0;
}

// The longest queue of unaccepted connections the system allows a listening
// socket, so that a burst past the event loop's cap waits there and is
// not dropped for SYN retries.
int listen_backlog() {
    // The system value can only raise this, and if the file cannot be read the constant stands.
    // The kernel cuts a backlog above its own limit, so asking for too much does no harm.
    int most = SOMAXCONN;
    if (FILE* f = fopen("/proc/sys/net/core/somaxconn", "re")) {
        int v = 0;
        if (fscanf(f, "%d", &v) == 1 && v > most) most = v;
        fclose(f);
    }
    return most;
}

// Opens one listener per item, in list order. A failure leaves the earlier ones open in
// ctx->listeners for mg_start to close. It must run after set_ssl_option, whose tls_ctx it tests.
int set_ports_option(struct mg_context* ctx) {
    const char* list = ctx->options[LISTENING_PORTS];
    struct vec item;
    while ((list = next_option(list, &item, nullptr)) != nullptr) {
        struct sock_rec so;
        if (!parse_port_string(&item, &so)) {
            HTTPD_LOG("ERROR", "%s: %.*s: invalid port spec. Expecting list of: %s", "set_ports_option",
                      static_cast<int>(item.len), item.ptr, "[IP_ADDRESS:]PORT[s|r]");
            cry(fake_connection(ctx), "%s: %.*s: invalid port spec. Expecting list of: %s", "set_ports_option",
                static_cast<int>(item.len), item.ptr, "[IP_ADDRESS:]PORT[s|r]");
            return 0;
        }
        if (so.is_tls && ctx->tls_ctx == nullptr) {
            HTTPD_LOG("ERROR", "Cannot add SSL socket, is -ssl_certificate option set?");
            cry(fake_connection(ctx), "Cannot add SSL socket, is -ssl_certificate option set?");
            return 0;
        }
        int family = so.local_addr.sa.sa_family;
        socklen_t salen = family == AF_INET6 ? sizeof(so.local_addr.sin6) : sizeof(so.local_addr.sin);
        int on = 1;
        // Close-on-exec keeps a program started by this process from inheriting the listening
        // socket and holding the port.
        so.fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        // A host without IPv6 is not an error: the "[::1]" item is skipped and the other ports
        // still open.
        if (so.fd < 0 && family == AF_INET6 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
            HTTPD_LOG("DEBUG", "%s: no IPv6 on this host, %.*s skipped", "set_ports_option",
                      static_cast<int>(item.len), item.ptr);
            continue;
        }
        // SO_REUSEADDR lets a restarted server bind while old connections still linger in
        // TIME_WAIT. IPV6_V6ONLY keeps the IPv6 socket out of IPv4, so both families can listen on
        // the same port number.
        int ok = so.fd >= 0 && setsockopt(so.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 &&
                 (family != AF_INET6 || setsockopt(so.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) == 0);
        int bound = ok && bind(so.fd, &so.local_addr.sa, salen) == 0;
        // errno belongs to bind only when ok holds, hence the order of the tests. IPv6 may be
        // compiled in while the loopback address is not configured, which is also skipped.
        if (ok && !bound && family == AF_INET6 && errno == EADDRNOTAVAIL) {
            HTTPD_LOG("DEBUG", "%s: no IPv6 loopback on this host, %.*s skipped", "set_ports_option",
                      static_cast<int>(item.len), item.ptr);
            close(so.fd);
            continue;
        }
        if (!bound || listen(so.fd, listen_backlog()) != 0) {
            // Saved at once, because the logging calls below may change errno.
            int err = errno;
            HTTPD_LOG("ERROR", "%s: cannot bind to %.*s: %d (%s)", "set_ports_option", static_cast<int>(item.len),
                      item.ptr, err, strerror(err));
            cry(fake_connection(ctx), "%s: cannot bind to %.*s: %d (%s)", "set_ports_option",
                static_cast<int>(item.len), item.ptr, err, strerror(err));
            if (so.fd >= 0) close(so.fd);
            return 0;
        }
        // The result goes to a separate pointer, so if realloc fails ctx still owns the old array
        // and its sockets can be closed.
        auto* grown = static_cast<struct sock_rec*>(
            realloc(ctx->listeners, (ctx->listener_count + 1) * sizeof(struct sock_rec)));
        if (!grown) {
            HTTPD_LOG("ERROR", "fail 1");
            close(so.fd);
            return 0;
        }
        ctx->listeners = grown;
        // From here ctx owns the descriptor; until this line each exit has to close it itself.
        ctx->listeners[ctx->listener_count++] = so;
    }
    return 1;
}

// Runs after the ports are bound, since binding low port numbers may need rights that the new user
// lacks. Without the option the process keeps its user.
int set_uid_option(struct mg_context* ctx) {
    const char* uid = ctx->options[RUN_AS_USER];
    if (!uid) return 1;
    struct passwd* pw = getpwnam(uid);
    if (!pw) {
        cry(fake_connection(ctx), "%s: unknown user [%s]", "set_uid_option", uid);
        return 0;
    }
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (setgid(pw->pw_gid) == -1) {
        cry(fake_connection(ctx), "%s: setgid(%s): %s", "set_uid_option", uid, strerror(errno));
        return 0;
    }
    if (setuid(pw->pw_uid) == -1) {
        cry(fake_connection(ctx), "%s: setuid(%s): %s", "set_uid_option", uid, strerror(errno));
        return 0;
    }
    return 1;
}

}  // namespace

// Gives cry a connection when no client is involved. It is all zero except ctx, so the log line
// shows an empty client address and no request. Each call clears and reuses the thread's single
// object, so the pointer must not be kept.
struct mg_connection* fake_connection(struct mg_context* ctx) {
    static thread_local struct mg_connection fake;
    memset(&fake, 0, sizeof(fake));
    fake.ctx = ctx;
    return &fake;
}

// Resets the pointer and count as well, so a second call, or free_context afterwards, finds
// nothing to close or free twice.
void close_all_listening_sockets(struct mg_context* ctx) {
    for (int i = 0; i < ctx->listener_count; i++) close(ctx->listeners[i].fd);
    free(ctx->listeners);
    ctx->listeners = nullptr;
    ctx->listener_count = 0;
}

// Counts from an arbitrary start and does not jump when the system time is set, so only
// differences between two calls mean anything. 5 s and 250000000 ns give 5250.
int64_t mg_monotonic_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t sockaddr_ipv4(const union usa* addr) {
    if (addr->sa.sa_family == AF_INET) return ntohl(addr->sin.sin_addr.s_addr);
    if (addr->sa.sa_family == AF_INET6) {
        const struct in6_addr* a = &addr->sin6.sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(a)) return 0x7f000001u;
        if (IN6_IS_ADDR_V4MAPPED(a)) {
            uint32_t v;
            memcpy(&v, a->s6_addr + 12, 4);
            return ntohl(v);
        }
    }
    return 0;
}

void sockaddr_to_string(char* buf, size_t len, const union usa* addr) {
    // Leaves an empty string for an unknown family, as with fake_connection, so len must be at
    // least 1.
    buf[0] = 0;
    if (addr->sa.sa_family == AF_INET) inet_ntop(AF_INET, &addr->sin.sin_addr, buf, len);
    else if (addr->sa.sa_family == AF_INET6) inet_ntop(AF_INET6, &addr->sin6.sin6_addr, buf, len);
}

int set_non_blocking_mode(int fd) {
    // The current flags are read first because F_SETFL replaces the whole set.
    int flags = fcntl(fd, F_GETFL, 0);
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Formats the message, cutting it at MG_BUF_LEN, and offers it to on_log, where a nonzero result
// ends the matter. Otherwise it goes to the error log file if one is set. A failure to open that
// file is silent.
void cry(struct mg_connection* conn, const char* fmt, ...) {
    char buf[MG_BUF_LEN];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    struct mg_context* ctx = conn ? conn->ctx : nullptr;
    if (!ctx) return;
    if (ctx->callbacks.on_log && ctx->callbacks.on_log(conn, buf) != 0) return;
    const char* path = ctx->options[ERROR_LOG_FILE];
    if (!path) return;
    // Opened and closed for each message, so a log file that was moved away is simply created
    // anew.
    FILE* fp = fopen(path, "a+");
    if (!fp) return;
    flockfile(fp);
    char addr[64];
    sockaddr_to_string(addr, sizeof(addr), &conn->peer.remote_addr);
    fprintf(fp, "[%010lu] [error] [client %s] ", static_cast<unsigned long>(time(nullptr)), addr);
    if (conn->request_info.method) fprintf(fp, "%s %s: ", conn->request_info.method, conn->request_info.uri);
    fprintf(fp, "%s\n", buf);
    fflush(fp);
    funlockfile(fp);
    fclose(fp);
}

// The result indexes ctx->options, not the table: "cgi_environment" is entry 2 and gives 1. Names
// must match exactly, including case.
int get_option_index(const char* name) {
    for (int i = 0; config_options[i * 2] != nullptr; i++) {
        if (strcmp(config_options[i * 2], name) == 0) return i;
    }
    return -1;
}

// Walks a comma-separated list without copying: val points into the list and has no terminator, so
// use its length. The return value is where to continue, and null means there was no item. "a,,b"
// yields an empty middle item, while a trailing comma adds none.
const char* next_option(const char* list, struct vec* val, struct vec* eq_val) {
    if (list == nullptr || *list == '\0') return nullptr;
    val->ptr = list;
    const char* comma = strchr(list, ',');
    if (comma != nullptr) {
        val->len = comma - list;
        list = comma + 1;
    } else {
        val->len = strlen(list);
        // Moves to the terminator, so the next call returns null and ends the caller's loop.
        list = list + val->len;
    }
    if (eq_val != nullptr) {
        eq_val->ptr = nullptr;
        eq_val->len = 0;
        const char* eq = static_cast<const char*>(memchr(val->ptr, '=', val->len));
        if (eq != nullptr) {
            eq_val->ptr = eq + 1;
            // For "a=bc" the item length is 4 and the value starts at offset 2, so the value
            // length is 2 and the name is cut to 1. Without '=' the value pointer stays null.
            eq_val->len = val->ptr + val->len - eq_val->ptr;
            val->len = eq - val->ptr;
        }
    }
    return list;
}

// Returns how many characters were read, or 0 when invalid. Trailing text is not refused here; the
// caller must compare the count with the length of its text.
int parse_net(const char* spec, uint32_t* net, uint32_t* mask) {
    int n = 0, len = 0;
    unsigned a, b, c, d, slash = 32;
    if (!isdigit(static_cast<unsigned char>(spec[0]))) return 0;
    if ((sscanf(spec, "%u.%u.%u.%u/%u%n", &a, &b, &c, &d, &slash, &n) == 5 ||
         (slash = 32, sscanf(spec, "%u.%u.%u.%u%n", &a, &b, &c, &d, &n) == 4)) &&
        a < 256 && b < 256 && c < 256 && d < 256 && slash <= 32) {
        // /24 gives the mask 0xffffff00. A prefix of 0 is handled apart, because shifting a 32-bit
        // value by 32 is undefined.
        len = n;
        *net = (static_cast<uint32_t>(a) << 24) | (b << 16) | (c << 8) | d;
        *mask = slash ? 0xffffffffu << (32 - slash) : 0;
        return len;
    }
    return 0;
}

// Returns 1 for allowed, 0 for denied and -1 for a malformed list. Without the option everyone is
// allowed; with it, an address that matches nothing is denied.
int check_acl(struct mg_context* ctx, uint32_t remote_ip) {
    const char* list = ctx->options[ACCESS_CONTROL_LIST];
    if (list == nullptr) return 1;
    int allowed = '-';
    struct vec vec;
    while ((list = next_option(list, &vec, nullptr)) != nullptr) {
        uint32_t net, mask;
        int flag = vec.len > 0 ? vec.ptr[0] : 0;
        char item[64];
        int n = 0;
        // The sign is left out of the copy, which parse_net needs terminated. An item that is too
        // short or too long keeps n at 0 and is refused below.
        if (vec.len > 1 && vec.len < sizeof(item)) {
            memcpy(item, vec.ptr + 1, vec.len - 1);
            item[vec.len - 1] = 0;
            n = parse_net(item, &net, &mask);
        }
        if ((flag != '+' && flag != '-') || n == 0 || static_cast<size_t>(n) != vec.len - 1) {
            cry(fake_connection(ctx), "%s: subnet must be [+|-]x.x.x.x[/x]", "check_acl");
            return -1;
        }
        if (net == (remote_ip & mask)) allowed = flag;
    }
    return allowed == '+';
}

// The thread is detached, so it cannot be joined and mg_stop does not wait for it through
// ctx->threads. Returns 0 or an error number; on an error func never runs and param stays with the
// caller.
int mg_start_thread(void* (*func)(void*), void* param) {
    pthread_t thread_id;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int result = pthread_create(&thread_id, &attr, func, param);
    pthread_attr_destroy(&attr);
    return result;
}

// Takes name and value pairs ended by a null name; options may itself be null. Returns a running
// server to be ended with mg_stop, or null after releasing what was set up so far.
struct mg_context* mg_start(const struct server_callbacks* callbacks, void* user_data, const char** options) {
    struct mg_context* ctx = new (std::nothrow) mg_context();
    if (ctx == nullptr) {
        HTTPD_LOG("ERROR", "Allocate context and initialize reasonable general case defaults.");
        return nullptr;
    }
    if (callbacks) ctx->callbacks = *callbacks;
    ctx->user_data = user_data;

    for (int i = 0; options && options[i] != nullptr; i += 2) {
        const char* name = options[i];
        const char* value = options[i + 1];
        int idx = get_option_index(name);
        if (idx == -1) {
            cry(fake_connection(ctx), "Invalid option: %s", name);
            HTTPD_LOG("ERROR", "Invalid option: %s", name);
            free_context(ctx);
            return nullptr;
        }
        if (value == nullptr) {
            cry(fake_connection(ctx), "%s: option value cannot be NULL", name);
            HTTPD_LOG("ERROR", "%s: option value cannot be NULL", name);
            free_context(ctx);
            return nullptr;
        }
        // A repeated option is only a warning and the later value replaces the earlier one.
        if (ctx->options[idx] != nullptr) {
            cry(fake_connection(ctx), "warning: %s: duplicate option", name);
            HTTPD_LOG("ERROR", "warning: %s: duplicate option", name);
            if (!is_borrowed(idx)) free(ctx->options[idx]);
        }
        // Binary values may contain zero bytes, where a string copy would stop, so the pointer
        // itself is stored. The caller must keep those bytes in place while ctx uses them.
        ctx->options[idx] = is_borrowed(idx) ? const_cast<char*>(value) : mg_strdup(value);
    }
    // Defaults fill only the slots still empty. Both borrowed options have a null default, so each
    // default stored here is a heap copy that free_context may free.
    for (int i = 0; config_options[i * 2] != nullptr; i++) {
        const char* def = config_options[i * 2 + 1];
        if (ctx->options[i] == nullptr && def != nullptr) ctx->options[i] = mg_strdup(def);
    }

    struct stat st;
    if (ctx->options[GLOBAL_PASSWORDS_FILE] != nullptr && stat(ctx->options[GLOBAL_PASSWORDS_FILE], &st) != 0) {
        cry(fake_connection(ctx), "Cannot open %s: %s", ctx->options[GLOBAL_PASSWORDS_FILE], strerror(errno));
        free_context(ctx);
        return nullptr;
    }
    if (!set_ssl_option(ctx) || !set_ports_option(ctx) || !set_uid_option(ctx) || check_acl(ctx, 0x7f000001u) == -1 ||
        !loop_init(ctx)) {
        close_all_listening_sockets(ctx);
        // The failing step may have come before loop_init, so the descriptors are tested before
        // closing.
        if (ctx->epoll_fd >= 0) close(ctx->epoll_fd);
        if (ctx->wake_fd >= 0) close(ctx->wake_fd);
        free_context(ctx);
        return nullptr;
    }

    // Writing to a connection the client has closed now returns an error instead of ending the
    // process. Both settings hold for the whole process.
    signal(SIGPIPE, SIG_IGN);
    // Children that exit are reaped by the kernel and leave no zombies.
    signal(SIGCHLD, SIG_IGN);

    int workers = atoi(ctx->options[NUM_THREADS]);
    // These limits are set before any thread exists, so the threads find them ready.
    ctx->share = WorkShare(workers / MG_SHARE_PART, workers / MG_ORIGIN_PART);
    ctx->hello_share = hello_share(workers, processor_cores());
    ctx->hello_reserve = hello_reserve(ctx->hello_share);
    pthread_t master;
    if (pthread_create(&master, nullptr, master_thread, ctx) != 0) {
        close_all_listening_sockets(ctx);
        close(ctx->epoll_fd);
        close(ctx->wake_fd);
        free_context(ctx);
        return nullptr;
    }
    ctx->threads.push_back(master);
    // Room for the master and every worker, so that adding a worker does not reallocate. A
    // negative thread count is taken as 0 here, and the loop below then starts none.
    ctx->threads.reserve(static_cast<size_t>(workers > 0 ? workers : 0) + 1);
    for (int i = 0; i < workers; i++) {
        {
            std::lock_guard<std::mutex> lk(ctx->lock);
            // Counted before the thread starts, so a worker is never running uncounted; the count
            // is taken back if creation fails.
            ctx->worker_count++;
        }
        pthread_t worker;
        int rc = pthread_create(&worker, nullptr, worker_thread, ctx);
        if (rc != 0) {
            std::lock_guard<std::mutex> lk(ctx->lock);
            ctx->worker_count--;
            cry(fake_connection(ctx), "Cannot start worker thread: %ld", static_cast<long>(rc));
            // A worker that cannot start is not fatal: the server goes on with those that did.
            continue;
        }
        ctx->threads.push_back(worker);
    }
    return ctx;
}

// Must not be called from the master or a worker, since a thread cannot join itself. ctx is gone
// on return, so it may be stopped only once.
void mg_stop(struct mg_context* ctx) {
    if (!ctx) return;
    ctx->stop_state = 1;
    HTTPD_LOG("DEBUG", "mg_stop start");
    // The master closes the listeners and waits for the workers; joining
    // every thread also waits for their exit handlers.
    for (pthread_t t : ctx->threads) pthread_join(t, nullptr);
    HTTPD_LOG("DEBUG", "mg_stop end");
    // Comes after the joins, when the master and workers can no longer touch ctx.
    free_context(ctx);
}

// Hands out the table itself, so step by two and stop at a null name; a null at an odd entry is
// just a missing default. The caller must not free it.
const char** mg_get_valid_option_names(void) { return config_options; }

// Null means an unknown name and "" an option without a value. The text belongs to ctx and is
// valid until mg_stop.
const char* mg_get_option(const struct mg_context* ctx, const char* name) {
    int i = get_option_index(name);
    if (i == -1) return nullptr;
    if (ctx->options[i] == nullptr) return "";
    return ctx->options[i];
}

const char* mg_version(void) { return "3.9"; }

// Wipes up to the first zero byte, so it suits text only, not binary data.
void secureWipeText(char* s) {
    if (s) secureWipe(s, strlen(s));
}
