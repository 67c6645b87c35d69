// The agent's embedded HTTP(S) server: one accepting thread that runs every
// connection's head, body and large reply as an event loop, a fixed pool of
// worker threads that get only complete requests and the TLS handshakes'
// steps, TLS through OpenSSL, and the request record that the request
// callback reads and fills.
//
// A caller starts a server with mg_start (callbacks, user data, option list),
// answers each request from on_request and stops it with mg_stop. The
// callback reads the request record (mg_get_request_info): request_data holds
// the whole body (request_data_len bytes and a terminating 0); it leaves its
// reply body in response_data (a block from malloc/calloc, which the server
// wipes and frees) with response_len, and returns 0. The server then sends
// "200 OK" with that body.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

struct mg_context;     // one running server
struct mg_connection;  // one connection; begins with its mg_request_info

struct mg_header {
    const char* name;
    const char* value;
};

enum { MG_MAX_HEADERS = 64 };

// The request record. Texts point into the worker's request buffer and stay
// valid until the callback returns.
struct mg_request_info {
    const char* method;       // as sent ("POST")
    const char* uri;          // URL-decoded, normalised, without the query
    const char* version;      // after "HTTP/" ("1.1")
    const char* query;        // after the first '?', or null
    char* auth_user;          // user accepted by Digest authorization, or null
    long peer_ip;             // IPv4 address in host order; a ::1 peer is 127.0.0.1
    int peer_port;
    int is_tls;               // 1 on a TLS connection
    void* user_data;          // as given to mg_start
    void* conn_slot;          // free for the callback; the server never sets it
    int request_type;         // decimal value of the option request_type
    int64_t request_data_len; // body length, 0 when no body was read
    char* request_data;       // body plus a terminating 0, or null
    int64_t response_len;     // length of response_data
    char* response_data;      // reply body left by the callback (malloc'd; the server frees it)
    int header_count;
    struct mg_header headers[MG_MAX_HEADERS];
};

typedef int (*mg_request_callback)(struct mg_connection* conn);

// Callback slots, in this order. Reserved slots are never called.
struct server_callbacks {
    int (*on_request)(struct mg_connection* conn);
    void (*on_request_end)(struct mg_connection* conn, int status);
    int (*on_log)(struct mg_connection* conn, const char* text);
    int (*on_tls_init)(void* tls_ctx, void* user_data);
    void* reserved1;
    void* reserved2;
    void* reserved3;
    const char* (*on_open_file)(struct mg_connection* conn, const char* path, size_t* size);
    void* reserved4;
    void (*on_upload)(struct mg_connection* conn, const char* path);
    int (*on_http_error)(struct mg_connection* conn, int status);
};

// --- server (start, stop, options) ---

// options: (name, value) pairs ended by a null name; may be null.
struct mg_context* mg_start(const struct server_callbacks* callbacks, void* user_data, const char** options);
// Stops the server, waits until every thread has ended and frees it.
void mg_stop(struct mg_context* ctx);
// Starts a detached thread; returns the pthread_create result.
int mg_start_thread(void* (*func)(void*), void* param);
// The option names and defaults: name, default, name, default, ..., null.
const char** mg_get_valid_option_names(void);
// The value of an option: "" when unset, null when the name is no option.
const char* mg_get_option(const struct mg_context* ctx, const char* name);
const char* mg_version(void);

// --- one connection ---

struct mg_request_info* mg_get_request_info(struct mg_connection* conn);
// Value of the first header with that name (without regard to case), or null.
const char* mg_get_header(const struct mg_connection* conn, const char* name);
// The listed Origin of the request in its normal form (scheme and host in
// lower case, no default port), or null when it sent none.
const char* mg_get_origin(const struct mg_connection* conn);
int mg_read(struct mg_connection* conn, void* buf, size_t len);
int mg_write(struct mg_connection* conn, const void* buf, size_t len);
int mg_printf(struct mg_connection* conn, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A request that is about to wait for shared work (a lock its callback
// takes, the servers it asks) takes a turn first: only some of the workers,
// and fewer for one origin, are on such requests at once. 1 when it holds
// one (until its reply); 0 when none is free: the callback then returns at
// once without a reply and is called again for the same request when its
// turn comes, which it waits for outside any worker. If the turn has not
// come wait_ms after the request first asked, or its origin already has
// as many requests waiting as it may, the server answers it 503 without
// calling the callback again; its peer's close ends the wait.
int mg_take_turn(struct mg_connection* conn, int64_t wait_ms);
// How long the request has waited since it first asked for a turn (0 when
// it never asked).
int64_t mg_turn_waited_ms(const struct mg_connection* conn);

// --- text, URL and form helpers ---

int mg_strcasecmp(const char* a, const char* b);
int mg_strncasecmp(const char* a, const char* b, size_t n);
const char* mg_strcasestr(const char* text, const char* part);
char* mg_strdup(const char* text);
int mg_url_decode(const char* src, int src_len, char* dst, int dst_len, int is_form_url_encoded);
void mg_url_encode(const char* src, char* dst, size_t dst_len);
int match_prefix(const char* pattern, int pattern_len, const char* str);
int mg_get_var(const char* data, size_t data_len, const char* name, char* dst, size_t dst_len);
int mg_get_cookie(const char* cookie_header, const char* name, char* dst, size_t dst_len);
// MD5 of the concatenated texts (null-ended list) as 32 lowercase hex digits.
char* mg_md5(char buf[33], ...);
int mg_modify_passwords_file(const char* fname, const char* domain, const char* user, const char* pass);

// --- files, upload and the client ---

void mg_send_file(struct mg_connection* conn, const char* path);
int mg_upload(struct mg_connection* conn, const char* destination_dir);
// The client verifies the server's chain against the default trust store
// and the host name (or IP address) it was given.
struct mg_connection* mg_connect(const char* host, int port, int use_ssl, char* ebuf, size_t ebuf_len);
struct mg_connection* mg_download(const char* host, int port, int use_ssl, char* ebuf, size_t ebuf_len,
                                  const char* fmt, ...) __attribute__((format(printf, 6, 7)));
void mg_close_connection(struct mg_connection* conn);
