// Internals shared by the server's sources: the context, the connection
// record, the option indices and the steps one source calls in another.
#pragma once
#include <netinet/in.h>
#include <pthread.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "DebugViewWin32.h"
#include "HttpServer.h"
#include "OriginText.h"
#include "TicketKeys.h"
#include "TlsInput.h"
#include "WorkShare.h"

#define HTTPD_LOG(level, ...) \
    CDebugViewWin32::Instance()->LOG_LEVEL(level, __FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)

enum {
    CGI_EXTENSIONS,
    CGI_ENVIRONMENT,
    PUT_DELETE_PASSWORDS_FILE,
    CGI_INTERPRETER,
    PROTECT_URI,
    AUTHENTICATION_DOMAIN,
    SSI_EXTENSIONS,
    THROTTLE,
    ACCESS_LOG_FILE,
    ENABLE_DIRECTORY_LISTING,
    ERROR_LOG_FILE,
    GLOBAL_PASSWORDS_FILE,
    INDEX_FILES,
    ENABLE_KEEP_ALIVE,
    ACCESS_CONTROL_LIST,
    EXTRA_MIME_TYPES,
    LISTENING_PORTS,
    DOCUMENT_ROOT,
    SSL_CERTIFICATE,
    SSL_CERTIFICATE_BIN,
    SSL_CERTIFICATE_BIN_LEN,
    SSL_PRIVATEKEY,
    SSL_PRIVATEKEY_BIN,
    SSL_PRIVATEKEY_BIN_LEN,
    NUM_THREADS,
    RUN_AS_USER,
    REWRITE,
    HIDE_FILES,
    REQUEST_TIMEOUT,
    SSL_DEFAULT_PASSWORD,
    REQUEST_TYPE,
    ALLOWED_ORIGINS,
    SERVER_NAME,
    MAX_BODY_SIZE,
    NUM_OPTIONS
};

enum { MG_BUF_LEN = 8192 };
// The most one write hands the TLS layer; a write it began is repeated with
// at least as many bytes.
enum { MG_WRITE_PIECE = 1 << 20 };

// Connections the event loop holds at most (fewer when the descriptor limit
// is lower); at the cap the one that has gone longest without bytes moving
// gives way, never one that has just arrived while older ones can.
enum { MG_MAX_CONNECTIONS = 4096, MG_RESERVED_FDS = 128 };
// Request body bytes all connections may hold at once, charged as they
// arrive; a body that does not fit (when its head comes, for all its bytes;
// later, for those it has) is answered 503 (one body alone always fits).
// The bodies of one origin, those waiting for a turn included, hold at most
// half of what the other origins' bodies leave of it (half of it when they
// hold none): with n origins at their share each holds 1/(n+1) of it, and
// as much stays free for one more. A new body of an origin past its share
// is refused; one already taken in goes on within the share it was taken
// under, but never into the last 1/MG_SPARE_PART of the budget, which is
// kept for origins within their share (those that hold little or none).
// Large bodies leave MG_SMALL_RESERVE of the rest and of half the budget to
// small ones, and an origin's small bodies may always hold MG_SMALL_RESERVE
// past its large ones, so that a few large uploads never keep a page's
// ordinary requests out.
static const int64_t MG_BODY_BUDGET = int64_t(64) << 20;
static const int64_t MG_SMALL_RESERVE = int64_t(8) << 20;
enum { MG_SPARE_PART = 8 };
// The most a body read takes in at once; bodies up to this size are small.
static const int64_t MG_BODY_STEP = int64_t(256) << 10;
// The slowest a body or a reply may move: in every window at least this
// many bytes per second (or what is left of it), else the connection closes.
static const int64_t MG_MIN_RATE = int64_t(128) << 10;
enum { MG_RATE_WINDOW_MS = 3000 };
// Bodies from this size on come straight from the system (mapped pages that
// go back when the request ends, resident only as they fill).
static const int64_t MG_MAPPED_BODY = int64_t(256) << 10;

// Where a connection is: with the event loop (handshake, head, body, a
// request waiting for its turn, the rest of a large reply, the drain before
// the close) or with a worker (one complete request).
enum { CS_HANDSHAKE, CS_HEAD, CS_BODY, CS_WORKER, CS_TURN, CS_SEND, CS_DRAIN, CS_CLOSED };

// Of the workers, at most one in MG_SHARE_PART may be on requests that wait
// for shared work (mg_take_turn), and one in MG_ORIGIN_PART on those of one
// origin (at least one each): the others stay free for every other request
// and for the handshakes, and several origins at their share leave turns
// for one more.
enum { MG_SHARE_PART = 2, MG_ORIGIN_PART = 4 };
// Requests of one origin that may wait for a turn at once; one more is
// refused at once (503), as is one whose turn did not come within the time
// its callback gave (mg_take_turn). A browser sends at most a few requests
// of a site at a time, and a local client on 64 kept-alive connections
// never reaches it; only a client that floods does.
enum { MG_TURN_WAITERS = 64 };

// Time limits of one request besides request_timeout_ms (per receive/send).
enum { MG_HEAD_TIMEOUT_MS = 10000, MG_BODY_TIMEOUT_MS = 30000, MG_HANDSHAKE_TIMEOUT_MS = 10000 };
// The keys of the session tickets are replaced this often (a ticket opens
// for at most twice as long).
enum { MG_TICKET_PERIOD_MS = 3600 * 1000 };
// The head length of a head whose time ran out before it was complete.
enum { MG_HEAD_LATE = -2 };

union usa {
    struct sockaddr sa;
    struct sockaddr_in sin;
    struct sockaddr_in6 sin6;
};

struct sock_rec {
    int fd;
    union usa local_addr;
    union usa remote_addr;
    unsigned is_tls : 1;
    unsigned redirect : 1;
};

struct vec {
    const char* ptr;
    size_t len;
};

// What the bodies of one origin hold: bytes in all and of large bodies.
struct OriginBodies {
    int64_t held = 0;
    int64_t large = 0;
};

struct mg_context {
    std::atomic<int> stop_state{0};  // 0 running, 1 stop requested, 2 stopped
    SSL_CTX* tls_ctx = nullptr;
    std::unique_ptr<TicketKeys> ticket_keys;  // of tls_ctx's session tickets
    char* options[NUM_OPTIONS] = {};
    struct server_callbacks callbacks = {};
    void* user_data = nullptr;
    struct sock_rec* listeners = nullptr;
    int listener_count = 0;
    int worker_count = 0;
    // Joined by mg_stop, so that no thread of the server outlives it (a
    // thread's exit still runs its TLS library clean-up).
    std::vector<pthread_t> threads;
    std::mutex lock;
    std::condition_variable worker_exit;
    std::condition_variable queue_filled;
    // Connections with a complete request or a handshake under way, for
    // the workers (under lock).
    std::deque<struct mg_connection*> ready;
    // New handshakes whose hello has not been read (under lock): workers
    // take them before anything else, at most hello_share at once. Reading
    // a hello is cheap, and so is the rest of a handshake that resumes a
    // session (no signature): it goes on at once. One that needs a full
    // handshake stops before its costly step (key exchange and signature,
    // see hello_gate) and waits in full_hellos.
    std::deque<struct mg_connection*> hellos;
    int hello_workers = 0;
    // Full handshakes whose costly step is ahead (under lock): hello_reserve
    // workers take them first, so that a new connection never waits behind
    // a backlog of requests; more take them in their order with those that
    // are ready (queue_seq), but at most hello_share at once (fewer than the
    // processor's cores), so that new connections never take the workers
    // nor the processor that connections under way need.
    std::deque<struct mg_connection*> full_hellos;
    int full_workers = 0;
    int hello_share = 1;
    int hello_reserve = 1;
    uint64_t queue_seq = 0;
    // Connections the workers are done with, back to the event loop (under
    // lock; wake_fd tells the loop).
    std::vector<struct mg_connection*> returned;
    // The turns of requests that wait for shared work, and those waiting
    // for one (under lock). A waiting request is nobody's for a moment
    // (unwatched: its turn, when it comes soon, takes it straight to the
    // workers); then the event loop adopts it (parked), and its turn goes to
    // the loop (granted; wake_fd tells it).
    WorkShare share{1, 1};
    std::vector<struct mg_connection*> unwatched;
    std::vector<struct mg_connection*> granted;
    // Requests the loop holds while they wait for a turn, per origin (event
    // loop thread only): at the connection cap, those of the origin with the
    // most go first.
    std::unordered_map<std::string, int> parked;
    int epoll_fd = -1;
    int wake_fd = -1;
    int max_connections = MG_MAX_CONNECTIONS;
    // Every open connection, wherever it is (event loop thread only).
    std::vector<struct mg_connection*> conns;
    std::vector<struct mg_connection*> closed;  // freed after the batch of events
    // What closed connections gave back to the heap since it was last
    // trimmed (event loop thread only): the connections freed, the most that
    // were open meanwhile, and when the trim was asked for.
    int64_t freed_since_trim = 0;
    size_t open_peak = 0;
    int64_t trimmed_ms = 0;
    // The heap trims asked for by the loop and the last one run (by the
    // first idle worker that saw it); each worker trims its own arena once
    // per round it sees.
    std::atomic<unsigned> trim_round{0};
    std::atomic<unsigned> trimmed_round{0};
    // Bytes of request bodies held, in all and per origin (hash of the
    // Origin value), under budget_lock.
    std::mutex budget_lock;
    int64_t body_bytes = 0;
    std::unordered_map<size_t, OriginBodies> origin_bytes;
    int64_t body_budget = MG_BODY_BUDGET;
    // The window of the minimum rate (MG_RATE_WINDOW_MS); a test that holds
    // bodies unfinished on purpose may widen it.
    std::atomic<int64_t> rate_window_ms{MG_RATE_WINDOW_MS};
};

struct file {
    int is_dir;
    time_t mtime;
    int64_t size;
    FILE* fp;
    const char* membuf;
    int gzipped;
};

struct mg_connection {
    struct mg_request_info request_info;
    struct mg_context* ctx;
    SSL* tls;
    SSL_CTX* client_tls_ctx;
    struct sock_rec peer;
    time_t birth_time;
    int64_t bytes_sent;
    int64_t content_len;  // -1 for a POST/PUT without Content-Length
    int64_t body_read;
    char* buf;
    char* path_info;
    int must_close;
    int buf_size;
    int head_len;  // 0 incomplete, -1 malformed, MG_HEAD_LATE not complete in time
    int data_len;
    int status;
    int throttle;
    time_t throttle_time;
    int64_t throttle_bytes;
    // Listed Origin of this request (points into buf), named back in replies,
    // and its normal form, under which its body is counted and its page
    // known ("" when none).
    const char* origin;
    char origin_key[OriginText::kMaxLength + 1];
    // Monotonic milliseconds by which the current head or body must have
    // arrived; 0 = only the per-receive limit.
    int64_t read_deadline;
    int timeout_ms;  // per receive and send
    int body_buffered;  // body bytes that were taken from buf after the head
    int bad_status;     // status a failed getreq asks for (400, 408, 431, 501)

    // Event loop state (see CS_*); the loop and a worker never hold one
    // connection at the same time.
    int state;
    int want_write;      // the TLS layer waits for the socket to take bytes
    int reading_body;    // the head is parsed and its body comes (else a head comes)
    int in_epoll;
    int index;           // place in ctx->conns
    int head_ok;         // the head parsed (else bad_status and ebuf say why)
    int over_budget;     // the body did not fit the budget: answered 503
    const char* busy_reason; // the bound it did not fit (for the log), or null
    int64_t accepted_ms;
    int64_t phase_deadline;  // end of the handshake, head, body or drain
    int64_t idle_deadline;   // per-receive limit; 0 none
    int64_t drained;         // bytes discarded before the close
    int64_t drain_limit;     // at most this many
    int64_t drain_body;      // of them, the refused body's (0: no body comes)
    char* body;              // the body being read by the loop (content_len + 1)
    int64_t body_got;
    int64_t body_reserved;   // bytes counted in ctx->body_bytes
    size_t body_origin;      // the origin they are counted under
    int64_t body_cap;        // the most its origin may hold as it comes (its share when taken in)
    int body_large;          // it is a large body (past MG_BODY_STEP)
    int handshaking;         // the TLS handshake is not done (a worker runs its steps)
    int flight_ahead;        // the client's answer to the hello goes to the workers before others
    TlsInput tls_in;         // what the TLS layer reads (gathered by the loop in the handshake)
    int handshake_failed;    // a worker's step failed: the loop closes it
    int hello_go;            // its full handshake's costly step may run (taken from full_hellos)
    int64_t rate_mark_ms;    // start of the current minimum-rate window
    int64_t rate_mark_bytes; // bytes moved when it began
        // Reply bytes the loop sends: a large body after its head (from the
    // callback's malloc), or what the peer did not take at once, so that no
    // worker waits for a slow reader. Its next request waits until it went.
    char* reply;
    int64_t reply_len;
    int64_t reply_sent;
    size_t body_map_len;     // mapped length of body/request_data, 0 when malloc'd
    int queue_writes;        // a connection of the event loop: writes never wait (push)
    int has_turn;            // holds a turn of ctx->share for origin_key
    int wants_turn;          // the callback found no turn: the request waits for one
    int parked;              // waiting in ctx->share and adopted by the loop (CS_TURN); set under lock
    int turn_refused;        // its origin has too many waiting, or its time ran out: 503
    int resumed;             // its turn came: the callback runs again
    int64_t turn_asked_ms;   // when the request first asked for a turn; 0 not yet
    int64_t queued_ms;       // when it began to wait in ctx->share
    uint64_t queued_seq;     // its place in the workers' lines (ctx->queue_seq)
    int64_t turn_deadline;   // by when its turn must come
    int64_t moved_ms;        // when bytes last moved either way; 0 never
    char ebuf[512];
};

// Server core
// Overwrites a text with zeros (its length) before it is freed.
void secureWipeText(char* s);
// A blank connection of ctx for cry where no request is at hand (per thread).
struct mg_connection* fake_connection(struct mg_context* ctx);
void cry(struct mg_connection* conn, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int get_option_index(const char* name);
const char* next_option(const char* list, struct vec* val, struct vec* eq_val);
int parse_net(const char* spec, uint32_t* net, uint32_t* mask);
int check_acl(struct mg_context* ctx, uint32_t remote_ip);
int64_t mg_monotonic_ms(void);
// Client address in host order; a ::1 (or v4-mapped) peer gives its IPv4 form.
uint32_t sockaddr_ipv4(const union usa* addr);
void sockaddr_to_string(char* buf, size_t len, const union usa* addr);
int set_non_blocking_mode(int fd);

// Request handling
// Answers the one request whose head the event loop parsed (and whose body
// it read); afterwards must_close says whether the connection ends.
void serve_request(struct mg_connection* conn);
// Clears the per-request fields before a head is parsed.
void reset_request(struct mg_connection* conn);
// Parses the head in buf[0..head_len) (head_len 0: the buffer filled first,
// -1: nothing more could be read, MG_HEAD_LATE: its time ran out); 0 with
// ebuf and bad_status on failure.
int parse_request(struct mg_connection* conn, char* ebuf, size_t ebuf_len);
// Whether a parsed request goes on to read its body: every check before the
// body passes (nothing is answered here) and it has a Content-Length.
int body_is_wanted(struct mg_connection* conn);
// A buffer for a body of len bytes plus its 0 (mapped when large, resident
// only as it fills); null when the whole body would not fit what others hold
// of the budget. Its bytes are charged as they come (charge_body); release
// with release_body, which also returns the budget.
char* alloc_body(struct mg_connection* conn, int64_t len);
void release_body(struct mg_connection* conn, char* p, int64_t wipe_len);
// Charges the body's budget up to total bytes held (its bytes and the 0); 0
// when the budget or the origin's share has no room (one connection alone
// always has).
int charge_body(struct mg_connection* conn, int64_t total);
// Whether a transfer fell below MG_MIN_RATE: moved counts the bytes so far,
// left those still to go; a window that ends without a shortfall starts the
// next one.
int below_min_rate(struct mg_connection* conn, int64_t moved, int64_t left, int64_t now);
void close_connection(struct mg_connection* conn);
int getreq(struct mg_connection* conn, char* ebuf, size_t ebuf_len);
int pull(FILE* fp, struct mg_connection* conn, char* buf, int len);
// Writes to the peer (fp null) or a file. On a connection of the event loop
// (queue_writes) it never waits: what the peer does not take at once waits
// in conn->reply for the loop.
int64_t push(FILE* fp, struct mg_connection* conn, const char* buf, int64_t len);
// One write of at most len bytes to the peer without waiting: >0 written,
// 0 not now (want_write says for which direction the TLS layer waits), -1
// failed.
int write_some(struct mg_connection* conn, const char* buf, int len);
// Appends len bytes to what conn->reply still holds to send; 0 out of memory.
int queue_reply(struct mg_connection* conn, const char* buf, int64_t len);
void send_http_error(struct mg_connection* conn, int status, const char* reason, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The request body cap (max_body_size; no cap when unset).
int64_t body_cap(const struct mg_context* ctx);
int should_keep_alive(const struct mg_connection* conn);
// Waits until the TLS session or socket is ready after a WANT_READ/WANT_WRITE;
// 0 when the deadline (monotonic ms) passed or the server stops.
int wait_socket(struct mg_connection* conn, int want_write, int64_t deadline);

// The event loop (accepting thread) and the workers.
int loop_init(struct mg_context* ctx);
void close_all_listening_sockets(struct mg_context* ctx);
void* master_thread(void* param);
void* worker_thread(void* param);
// How many of the workers may answer new handshakes' hellos at once (of
// workers, on a processor of cores), and how many answer full handshakes
// before any request.
int hello_share(int workers, int cores);
int hello_reserve(int share);
// The processor's cores this process may run on.
int processor_cores();
// The TLS layer's certificate callback, called before a full handshake's
// costly step (never for one that resumes): 1 when the connection was taken
// from full_hellos for it, else -1, which stops the handshake there
// (SSL_ERROR_WANT_X509_LOOKUP) until a worker of that line goes on with it.
int hello_gate(SSL* tls, void* arg);
// Gives back the connection's turn (has_turn); the request whose turn it
// becomes goes to the workers first.
void give_turn(struct mg_connection* conn);

// Head parsing without I/O (also driven by the fuzz target).
// Length of the head including its blank line, 0 incomplete, -1 malformed
// (a control byte, or a CR without its LF).
int get_request_len(const char* buf, int buflen);
// Parses the head in buf[0..head_len) into ri (in place). 0 on success;
// otherwise the HTTP status to answer (400 bad syntax, 431 too many header
// lines, 501 an unknown method) and a text in ebuf.
int parse_http_head(char* buf, int head_len, struct mg_request_info* ri, char* ebuf, size_t ebuf_len);
// Content-Length of a parsed head: 0 none, 1 *len set, -1 malformed or repeated.
int parse_content_length(const struct mg_request_info* ri, int64_t* len);
// Number of headers with that name.
int count_headers(const struct mg_request_info* ri, const char* name);
// Drops repeated separators and ".." segments in place.
void remove_double_dots_and_double_slashes(char* s);
// Whether a Host value names this machine (127.0.0.1, localhost, [::1] or
// own_name, with an optional port 1 to 65535): 1 it does, 0 it names another,
// -1 it is no host[:port] at all.
int is_local_host_value(const char* host, const char* own_name);
// Whether origin is one of the comma-separated list (never "null"), both
// taken in their normal form (OriginText); that of origin into *normal when
// it is listed.
int is_listed_origin(const char* origin, const char* list, std::string* normal = nullptr);

// Utilities used on the request path
void mg_vsnprintf(struct mg_connection* conn, char* buf, size_t buflen, const char* fmt, va_list ap)
    __attribute__((format(printf, 4, 0)));
void mg_snprintf(struct mg_connection* conn, char* buf, size_t buflen, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int mg_stat(struct mg_connection* conn, const char* path, struct file* filep);
int mg_fopen(struct mg_connection* conn, const char* path, const char* mode, struct file* filep);
int check_authorization(struct mg_connection* conn, const char* path);
void send_authorization_request(struct mg_connection* conn);

struct ah {
    char *user, *uri, *cnonce, *response, *qop, *nc, *nonce;
};
// Splits a Digest Authorization value (after "Digest ") into ah, in buf.
int parse_auth_header_value(const char* value, char* buf, size_t buf_size, struct ah* ah);
const char* mg_get_builtin_mime_type(const char* path);
