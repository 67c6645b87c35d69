// The accepting thread is the server's one event loop: it accepts, reads each
// head and body over non-blocking sockets with their deadlines, gathers each
// TLS handshake's records, sends the rest of large replies, and hands only
// complete requests (and the steps of TLS handshakes, which cost the most,
// once a whole record is there) to the workers. A worker answers a request,
// at most a few of one connection in a row, and gives the connection back:
// kept alive, it waits in the loop for its next head; otherwise the loop
// drains and closes it. What a reply's peer does not take at once the loop
// sends, before that connection's next request. Requests that wait for
// shared work run in turns (mg_take_turn); one without a turn waits for it
// in the loop, like any other connection: its peer's close ends it, its time
// is bounded, it may give way at the cap, and each origin has only so many
// waiting. So no slow peer ever holds a worker, no busy one keeps it, no
// origin's work takes them all, and the loop never waits for one.
#include <errno.h>
#include <malloc.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "HttpServerInternal.h"
#include "SecureWipe.h"

namespace {

enum { kEvents = 256, kSweepMs = 50, kDrainMs = 500, kDrainBytes = 65536, kAcceptBurst = 64 };
// The most pieces (of 16 kB) a drain reads at one event.
enum { kDrainPieces = 16 };
// A connection this young is spared while older ones can give way; one
// that sent nothing by kHelloMs goes before those that did.
enum { kFreshMs = 3000, kHelloMs = 250 };
// At the cap, this part of it makes room at once.
enum { kRoomPart = 64 };
// A request waiting for its turn becomes the loop's once it has waited this
// long: most turns come sooner, and go to the workers at once.
enum { kWatchTurnMs = 20 };
// How long a worker waits for the next request on its kept-alive connection
// before the connection goes back to the loop, and how many requests of one
// connection it answers in a row before the connection queues again behind
// the others (when others wait).
enum { kNextRequestMs = 2, kTurns = 4 };
// The heap is trimmed at most this often, and while as many connections stay
// open, after this many were freed (see ask_trim); a block this large (over
// 64 kB, under the size glibc maps on its own) freed in an arena gives back
// the top of its heap.
enum { kTrimGapMs = 1000, kTrimFreed = 256, kArenaTrimBlock = 96 * 1024 };

// The epoll entry of the wake-up descriptor (listeners point to their record).
char g_wakeTag;

void set_interest(struct mg_connection* conn, uint32_t events) {
    struct epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.events = events;
    ev.data.ptr = conn;
    int op = conn->in_epoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(conn->ctx->epoll_fd, op, conn->peer.fd, &ev) == 0) conn->in_epoll = 1;
}

void leave_epoll(struct mg_connection* conn) {
    if (conn->in_epoll) epoll_ctl(conn->ctx->epoll_fd, EPOLL_CTL_DEL, conn->peer.fd, nullptr);
    conn->in_epoll = 0;
}

void wake_loop(struct mg_context* ctx) {
    uint64_t one = 1;
    ssize_t rc = write(ctx->wake_fd, &one, sizeof(one));
    (void)rc;
}

// The loop holds the request no longer (it goes to a worker or is closed).
void unpark(struct mg_connection* conn) {
    std::unordered_map<std::string, int>& parked = conn->ctx->parked;
    auto it = parked.find(conn->origin_key);
    if (it != parked.end() && --it->second <= 0) parked.erase(it);
    conn->parked = 0;
}

// A waiting request that ends (its peer left, it gave way at the cap, the
// stop) leaves the share: out of its origin's queue, or, when its turn came
// meanwhile, that turn goes on to the next request in line.
void leave_share(struct mg_connection* conn) {
    struct mg_context* ctx = conn->ctx;
    struct mg_connection* next = nullptr;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        if (conn->has_turn) {
            ctx->granted.erase(std::remove(ctx->granted.begin(), ctx->granted.end(), conn), ctx->granted.end());
            conn->has_turn = 0;
            next = ctx->share.Give(conn->origin_key);
            if (next) {
                next->has_turn = 1;
                ctx->granted.push_back(next);
            }
        } else {
            ctx->share.Remove(conn->origin_key, conn);
        }
    }
    if (next) wake_loop(ctx);
    unpark(conn);
}

void release_reply(struct mg_connection* conn) {
    if (conn->reply) {
        secureWipe(conn->reply, static_cast<size_t>(conn->reply_len));
        free(conn->reply);
    }
    conn->reply = nullptr;
    conn->reply_len = conn->reply_sent = 0;
}

// Closes at once and forgets the connection (loop thread, or the stop); the
// record itself is freed after the current batch of events.
void close_now(struct mg_connection* conn) {
    struct mg_context* ctx = conn->ctx;
    if (conn->state == CS_TURN) leave_share(conn);
    leave_epoll(conn);
    if (conn->tls) {
        SSL_free(conn->tls);
        conn->tls = nullptr;
        ERR_clear_error();
    }
    conn->tls_in.Release();
    if (conn->peer.fd >= 0) close(conn->peer.fd);
    conn->peer.fd = -1;
    if (conn->body) release_body(conn, conn->body, conn->body_got);
    conn->body = nullptr;
    struct mg_request_info* ri = &conn->request_info;
    if (ri->request_data) release_body(conn, ri->request_data, ri->request_data_len + 1);
    ri->request_data = nullptr;
    free(ri->auth_user);
    ri->auth_user = nullptr;
    release_reply(conn);
    secureWipe(conn->buf, static_cast<size_t>(conn->buf_size));
    int last = static_cast<int>(ctx->conns.size()) - 1;
    ctx->conns[conn->index] = ctx->conns[last];
    ctx->conns[conn->index]->index = conn->index;
    ctx->conns.pop_back();
    conn->state = CS_CLOSED;
    ctx->closed.push_back(conn);
}

void free_closed(struct mg_context* ctx) {
    for (struct mg_connection* conn : ctx->closed) free(conn);
    ctx->freed_since_trim += static_cast<int64_t>(ctx->closed.size());
    ctx->closed.clear();
}

// Gives back what the calling thread's arena holds free at the top of its
// heap: glibc shrinks a thread's heap only when a block of 64 kB or more is
// freed in it (malloc_trim gives back the free blocks in between, not that
// top), and the blocks of a connection are small.
void trim_own_arena() {
    void* volatile block = malloc(kArenaTrimBlock);
    free(block);
}

// What connections and their handshakes held (their records and the TLS
// layer's buffers, most in the workers' arenas) stays with the process after
// they close, in free blocks among live ones and at the top of each arena,
// until the heap is trimmed. The loop asks for it once connections were
// freed and the number open fell to half of its high mark since the last
// time (the end of an attack, a page gone), or many were freed while it
// stayed up (a steady churn), at most once per kTrimGapMs; idle workers do
// it (see take_ready), so that the loop never waits for it.
void ask_trim(struct mg_context* ctx, int64_t now) {
    if (ctx->freed_since_trim == 0 || now - ctx->trimmed_ms < kTrimGapMs) return;
    bool fell = ctx->conns.size() * 2 <= ctx->open_peak;
    if (!fell && ctx->freed_since_trim < kTrimFreed) return;
    trim_own_arena();
    ctx->trim_round++;
    ctx->trimmed_ms = now;
    ctx->freed_since_trim = 0;
    ctx->open_peak = ctx->conns.size();
}

// A worker's part of a trim round: its own arena, and (the first to come)
// the free blocks of all arenas.
void trim_round(struct mg_context* ctx, unsigned round) {
    trim_own_arena();
    if (ctx->trimmed_round.exchange(round) != round) malloc_trim(0);
}

// Whether the peer has closed its side of the connection or reset it.
bool socket_ended(int fd) {
    struct pollfd pfd = {fd, POLLRDHUP, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// No client closes before its handshake is done, so none is made for one
// that did.
bool peer_left(const struct mg_connection* conn) { return socket_ended(conn->peer.fd); }

// Whether the client's hello is still to be read (and the handshake's
// costly step, the answer to it with the server's signature, ahead).
bool hello_ahead(const struct mg_connection* conn) {
    if (!conn->handshaking || !conn->tls) return false;
    OSSL_HANDSHAKE_STATE st = SSL_get_state(conn->tls);
    return st == TLS_ST_BEFORE || st == TLS_ST_SR_CLNT_HELLO;
}

// To the workers; first_in_line: before those that have not waited (so
// does the client's answer to its hello, once it came: it is short, and its
// connection under way; what a client sends of it later, in pieces, waits
// its turn). A new handshake queues in its own line (and a full one, once
// its hello is read, in another: see take_ready).
void to_worker(struct mg_connection* conn, bool first_in_line = false) {
    struct mg_context* ctx = conn->ctx;
    leave_epoll(conn);
    conn->state = CS_WORKER;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        conn->queued_seq = ++ctx->queue_seq;
        if (hello_ahead(conn)) {
            ctx->hellos.push_back(conn);
        } else if (first_in_line || (conn->handshaking && conn->flight_ahead)) {
            conn->flight_ahead = 0;
            conn->queued_seq = 0;
            ctx->ready.push_front(conn);
        } else {
            ctx->ready.push_back(conn);
        }
    }
    ctx->queue_filled.notify_one();
}

// A request that waits for its turn stays with the loop until then, which
// watches only for its peer's close (bytes of a next request wait unread)
// and for the end of its time.
void park(struct mg_connection* conn) {
    conn->state = CS_TURN;
    conn->phase_deadline = conn->turn_deadline;
    conn->idle_deadline = 0;
    conn->ctx->parked[conn->origin_key]++;
    set_interest(conn, EPOLLRDHUP);
}

// Adopts the requests that have waited kWatchTurnMs for their turn: from
// now on their turn comes through the loop (a turn given meanwhile reaches
// it after they are parked here).
void adopt_waiting(struct mg_context* ctx, int64_t now) {
    std::vector<struct mg_connection*> adopted;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        auto keep = ctx->unwatched.begin();
        for (struct mg_connection* conn : ctx->unwatched) {
            if (now - conn->queued_ms < kWatchTurnMs) {
                *keep++ = conn;
                continue;
            }
            conn->parked = 1;
            adopted.push_back(conn);
        }
        ctx->unwatched.erase(keep, ctx->unwatched.end());
    }
    for (struct mg_connection* conn : adopted) park(conn);
}

// Its turn came: it goes to the workers before the requests that have not
// waited.
void turn_came(struct mg_connection* conn) {
    if (conn->state != CS_TURN) return;
    unpark(conn);
    to_worker(conn, true);
}

// Its time ran out before its turn came: it leaves the share and a worker
// answers it 503. Left alone when its turn has just come.
void turn_late(struct mg_connection* conn) {
    {
        std::lock_guard<std::mutex> lk(conn->ctx->lock);
        if (conn->has_turn) return;
        conn->ctx->share.Remove(conn->origin_key, conn);
    }
    unpark(conn);
    conn->turn_refused = 1;
    to_worker(conn);
}

// A head that cannot be read (too large, malformed, cut off or late) goes to
// a worker for its error reply, as parse_request words it.
void head_failed(struct mg_connection* conn, int head_len) {
    reset_request(conn);
    conn->head_len = head_len;
    conn->head_ok = parse_request(conn, conn->ebuf, sizeof(conn->ebuf));
    to_worker(conn);
}

// The deadlines of a head to come (what a worker may also do: it leaves the
// state alone).
void expect_head(struct mg_connection* conn, int64_t now) {
    conn->reading_body = 0;
    conn->phase_deadline = now + MG_HEAD_TIMEOUT_MS;
    conn->idle_deadline = now + conn->timeout_ms;
}

void start_head(struct mg_connection* conn, int64_t now) {
    conn->state = CS_HEAD;
    expect_head(conn, now);
}

// Whether the reply refused the request's body before reading it whole (past
// the cap, or no room in the budget): the page is still sending it.
bool body_refused_unread(const struct mg_connection* conn) {
    return conn->content_len > 0 && (conn->over_budget || conn->status == 413);
}

void start_drain(struct mg_connection* conn) {
    if (conn->tls) {
        SSL_shutdown(conn->tls);
        SSL_free(conn->tls);
        conn->tls = nullptr;
        ERR_clear_error();
    }
    conn->tls_in.Release();
    // Read what the peer still sends for a moment, so that closing with
    // unread bytes does not reset the connection before it read the reply.
    shutdown(conn->peer.fd, SHUT_WR);
    conn->state = CS_DRAIN;
    conn->drained = 0;
    int64_t now = mg_monotonic_ms();
    conn->drain_body = body_refused_unread(conn) ? conn->content_len : 0;
    if (conn->drain_body > 0) {
        // A refused body is taken in whole (into nothing) under a body's
        // limits: its time, the wait for each piece and the minimum rate.
        // Its TLS records (sealed, the layer gone) are somewhat larger.
        int64_t slack = conn->drain_body / 8 + kDrainBytes;
        conn->drain_limit = conn->drain_body > INT64_MAX - slack ? INT64_MAX : conn->drain_body + slack;
        conn->phase_deadline = now + MG_BODY_TIMEOUT_MS;
        conn->idle_deadline = now + conn->timeout_ms;
        conn->rate_mark_ms = now;
        conn->rate_mark_bytes = 0;
    } else {
        conn->drain_limit = kDrainBytes;
        conn->phase_deadline = now + kDrainMs;
        conn->idle_deadline = 0;
    }
    set_interest(conn, EPOLLIN);
}

// The rest of a large reply goes out as the peer takes it, at no less than
// the minimum rate.
void start_send(struct mg_connection* conn) {
    int64_t now = mg_monotonic_ms();
    conn->state = CS_SEND;
    conn->phase_deadline = INT64_MAX;
    conn->idle_deadline = now + conn->timeout_ms;
    conn->rate_mark_ms = now;
    conn->rate_mark_bytes = 0;
}

// Sends what the peer takes of the reply: 1 all sent, 0 more to go
// (want_write says for which direction), -1 failed.
int send_more(struct mg_connection* conn) {
    while (conn->reply_sent < conn->reply_len) {
        int k = static_cast<int>(std::min<int64_t>(conn->reply_len - conn->reply_sent, MG_WRITE_PIECE));
        int n = write_some(conn, conn->reply + conn->reply_sent, k);
        if (n <= 0) return n;
        conn->reply_sent += n;
        conn->moved_ms = mg_monotonic_ms();
        conn->idle_deadline = conn->moved_ms + conn->timeout_ms;
    }
    return 1;
}

// Bytes from the peer: >0 read, 0 end, -1 failure, -2 not yet (want_write
// says for which direction TLS waits).
int loop_recv(struct mg_connection* conn, char* buf, int len) {
    conn->want_write = 0;
    if (conn->tls) {
        int n = SSL_read(conn->tls, buf, len);
        if (n > 0) return n;
        int err = SSL_get_error(conn->tls, n);
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            conn->want_write = err == SSL_ERROR_WANT_WRITE;
            return -2;
        }
        ERR_clear_error();
        return -1;
    }
    for (;;) {
        ssize_t n = recv(conn->peer.fd, buf, static_cast<size_t>(len), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
}

void got_bytes(struct mg_connection* conn) {
    conn->moved_ms = mg_monotonic_ms();
    conn->idle_deadline = conn->moved_ms + conn->timeout_ms;
}

// A complete head: parsed; the body is read only when every check before it
// passes and the budget has room. 1 when the body is to be read (reading_body),
// 0 when a worker answers at once.
int accept_head(struct mg_connection* conn, int head_len) {
    reset_request(conn);
    conn->head_len = head_len;
    conn->head_ok = parse_request(conn, conn->ebuf, sizeof(conn->ebuf));
    if (!body_is_wanted(conn)) return 0;
    int64_t want = conn->content_len;
    char* body = alloc_body(conn, want);
    if (!body) {
        conn->over_budget = 1;
        return 0;
    }
    int64_t buffered = std::min<int64_t>(conn->data_len - conn->head_len, want);
    memcpy(body, conn->buf + conn->head_len, static_cast<size_t>(buffered));
    if (!charge_body(conn, buffered + 1)) {
        release_body(conn, body, buffered);
        conn->over_budget = 1;
        return 0;
    }
    conn->body = body;
    conn->body_got = buffered;
    conn->body_buffered = static_cast<int>(buffered);
    conn->reading_body = 1;
    int64_t now = mg_monotonic_ms();
    conn->phase_deadline = now + MG_BODY_TIMEOUT_MS;
    conn->idle_deadline = now + conn->timeout_ms;
    conn->rate_mark_ms = now;
    conn->rate_mark_bytes = buffered;
    return 1;
}

// The budget ran out in the middle of a body: what came of it goes back at
// once and a worker answers 503.
void body_refused(struct mg_connection* conn) {
    release_body(conn, conn->body, conn->body_got);
    conn->body = nullptr;
    conn->body_got = 0;
    conn->reading_body = 0;
    conn->over_budget = 1;
    to_worker(conn);
}

// Reads what the peer has sent of the head or body (reading_body says
// which). 1 when a request is ready for a worker, 2 when the head cannot be
// read (malformed or too large; not parsed), 3 when the budget has no room
// for more of the body, 0 when more must come (want_write tells for which
// direction), -1 when the peer ended or failed.
int read_more(struct mg_connection* conn) {
    for (;;) {
        if (!conn->reading_body) {
            int len = get_request_len(conn->buf, conn->data_len);
            if (len > 0) {
                if (!accept_head(conn, len)) return 1;
                continue;
            }
            if (len < 0 || conn->data_len >= conn->buf_size) return 2;
            int n = loop_recv(conn, conn->buf + conn->data_len, conn->buf_size - conn->data_len);
            if (n == -2) return 0;
            if (n <= 0) return -1;
            got_bytes(conn);
            conn->data_len += n;
            continue;
        }
        if (conn->body_got == conn->content_len) return 1;
        int room = static_cast<int>(std::min(conn->content_len - conn->body_got, MG_BODY_STEP));
        int n = loop_recv(conn, conn->body + conn->body_got, room);
        if (n == -2) return 0;
        if (n <= 0) return -1;
        got_bytes(conn);
        conn->body_got += n;
        // The budget is charged for the bytes held.
        if (!charge_body(conn, conn->body_got + 1)) return 3;
    }
}

// A head that could not be read whole (malformed, too large, or the peer
// ended within it): the error reply comes from a worker.
void head_error(struct mg_connection* conn) {
    int len = get_request_len(conn->buf, conn->data_len);
    head_failed(conn, len < 0 ? -1 : (conn->data_len >= conn->buf_size ? 0 : -1));
}

// Discards what the peer sends until the drain's end: its limit, its peer's
// close or its time. A piece at a time, so that a fast sender leaves the
// loop to the others between events.
void drain_more(struct mg_connection* conn) {
    char sink[16384];
    for (int pieces = 0; pieces < kDrainPieces; pieces++) {
        ssize_t n = recv(conn->peer.fd, sink, sizeof(sink), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0) return close_now(conn);
        conn->drained += n;
        if (conn->drained >= conn->drain_limit) return close_now(conn);
        // Once the refused body is in, only a moment more for the rest.
        if (conn->drain_body > 0)
            conn->idle_deadline =
                mg_monotonic_ms() + (conn->drained < conn->drain_body ? conn->timeout_ms : kDrainMs);
    }
}

// Runs the connection on as far as the bytes at hand allow.
void advance(struct mg_connection* conn) {
    for (;;) {
        if (conn->state == CS_HANDSHAKE) {
            // A handshake whose client has gone is worth no worker's time.
            if (peer_left(conn)) return close_now(conn);
            // Its steps (key exchange and signature) are a worker's, so that
            // handshakes run side by side and never hold up the loop; the
            // loop gathers the peer's bytes until a worker has a whole
            // record to take (or the socket takes the worker's bytes again).
            conn->handshaking = 1;
            if (!conn->want_write) {
                int rc = conn->tls_in.Gather();
                if (rc < 0) return close_now(conn);
                conn->moved_ms = mg_monotonic_ms();
                if (rc == 0) {
                    // A watched one is watched for reading already.
                    if (!conn->in_epoll) set_interest(conn, EPOLLIN);
                    return;
                }
            }
            return to_worker(conn);
        }
        if (conn->state == CS_HEAD || conn->state == CS_BODY) {
            int rc = read_more(conn);
            if (rc == 0) {
                conn->state = conn->reading_body ? CS_BODY : CS_HEAD;
                set_interest(conn, conn->want_write ? EPOLLOUT : EPOLLIN);
                return;
            }
            if (rc == 1) return to_worker(conn);
            if (rc == 2) return head_error(conn);
            if (rc == 3) return body_refused(conn);
            // The peer ended: nothing at all, no reply; part of a head, the
            // error reply; a body cut short is never handed on.
            if (!conn->reading_body && conn->data_len > 0) return head_error(conn);
            return close_now(conn);
        }
        if (conn->state == CS_SEND) {
            int rc = send_more(conn);
            if (rc == 0) {
                set_interest(conn, conn->want_write ? EPOLLOUT : EPOLLIN);
                return;
            }
            if (rc < 0) return close_now(conn);
            release_reply(conn);
            if (conn->must_close) return start_drain(conn);
            start_head(conn, mg_monotonic_ms());
            continue;
        }
        if (conn->state == CS_TURN) {
            // Its peer closed or failed while it waited: nothing is left of it.
            HTTPD_LOG("DEBUG", "a request waiting for its turn ended with its peer");
            return close_now(conn);
        }
        if (conn->state == CS_DRAIN) return drain_more(conn);
        return;
    }
}

// Deadlines: a late handshake, body, reply or drain ends the connection, as
// does a body, refused body or reply that moves below the minimum rate; a
// late head gets its error reply when part of it came.
void sweep(struct mg_context* ctx, int64_t now) {
    for (size_t i = 0; i < ctx->conns.size();) {
        struct mg_connection* conn = ctx->conns[i];
        bool late = conn->state != CS_WORKER &&
                    (now >= conn->phase_deadline || (conn->idle_deadline > 0 && now >= conn->idle_deadline));
        if (conn->state == CS_BODY && !late)
            late = below_min_rate(conn, conn->body_got, conn->content_len - conn->body_got, now);
        if (conn->state == CS_SEND && !late)
            late = below_min_rate(conn, conn->reply_sent, conn->reply_len - conn->reply_sent, now);
        if (conn->state == CS_DRAIN && conn->drain_body > 0 && !late)
            late = below_min_rate(conn, conn->drained, std::max<int64_t>(conn->drain_body - conn->drained, 0), now);
        if (!late) {
            i++;
            continue;
        }
        if (conn->state == CS_HEAD && conn->data_len > 0) {
            head_failed(conn, MG_HEAD_LATE);
            i++;
        } else if (conn->state == CS_TURN) {
            turn_late(conn);
            i++;
        } else {
            close_now(conn);  // the last one moved to i
        }
    }
}

int parked_of(const struct mg_connection* conn) {
    if (conn->state != CS_TURN) return 0;
    auto it = conn->ctx->parked.find(conn->origin_key);
    return it == conn->ctx->parked.end() ? 0 : it->second;
}

// Where a connection stands when the loop is full: one still draining gives
// way first, a whole request waiting for its turn last (a connection whose
// request has not come whole, however new, goes before it).
int cap_rank(const struct mg_connection* conn) {
    if (conn->state == CS_DRAIN) return 0;
    return conn->state == CS_TURN ? 2 : 1;
}

// Whether a should give way before b when the loop is full: the lower rank
// first; among requests waiting for their turn, those of the origin with
// the most waiting; then one past its first kFreshMs before one within them
// (a page's new connection is not the one to go while older ones can); then
// one that has sent nothing past its first kHelloMs (its first bytes would
// be there by then); then the one that has held its place longest without
// bytes moving, the oldest among equals.
bool gives_way_before(const struct mg_connection* a, const struct mg_connection* b, int64_t now) {
    int ar = cap_rank(a), br = cap_rank(b);
    if (ar != br) return ar < br;
    if (a->state == CS_TURN) {
        int ap = parked_of(a), bp = parked_of(b);
        if (ap != bp) return ap > bp;
    }
    bool af = now - a->accepted_ms < kFreshMs, bf = now - b->accepted_ms < kFreshMs;
    if (af != bf) return bf;
    bool as = a->moved_ms == 0 && now - a->accepted_ms >= kHelloMs;
    bool bs = b->moved_ms == 0 && now - b->accepted_ms >= kHelloMs;
    if (as != bs) return as;
    int64_t al = std::max(a->accepted_ms, a->moved_ms), bl = std::max(b->accepted_ms, b->moved_ms);
    if (al != bl) return al < bl;
    return a->accepted_ms < b->accepted_ms;
}

// Makes room when the loop is full: the connections that give way first
// (none with a worker), one in kRoomPart of the cap at once, so that a
// burst of new ones at the cap does not scan them all for each. False when
// none can give way.
bool make_room(struct mg_context* ctx) {
    int64_t now = mg_monotonic_ms();
    std::vector<struct mg_connection*> candidates;
    candidates.reserve(ctx->conns.size());
    for (struct mg_connection* c : ctx->conns)
        if (c->state != CS_WORKER) candidates.push_back(c);
    if (candidates.empty()) return false;
    size_t room = std::min(candidates.size(), static_cast<size_t>(std::max(1, ctx->max_connections / kRoomPart)));
    std::nth_element(candidates.begin(), candidates.begin() + (room - 1), candidates.end(),
                     [now](const struct mg_connection* a, const struct mg_connection* b) {
                         return gives_way_before(a, b, now);
                     });
    for (size_t i = 0; i < room; i++) close_now(candidates[i]);
    return true;
}

struct mg_connection* new_connection(struct mg_context* ctx, const struct sock_rec* so) {
    auto* conn = static_cast<struct mg_connection*>(calloc(1, sizeof(struct mg_connection) + MG_BUF_LEN));
    if (!conn) return nullptr;
    conn->buf_size = MG_BUF_LEN;
    conn->buf = reinterpret_cast<char*>(conn + 1);
    conn->ctx = ctx;
    conn->peer = *so;
    conn->request_info.user_data = ctx->user_data;
    conn->timeout_ms = atoi(ctx->options[REQUEST_TIMEOUT]);
    if (conn->timeout_ms <= 0) conn->timeout_ms = 30000;
    conn->birth_time = time(nullptr);
    conn->request_info.peer_port =
        ntohs(so->remote_addr.sa.sa_family == AF_INET6 ? so->remote_addr.sin6.sin6_port : so->remote_addr.sin.sin_port);
    conn->request_info.peer_ip = static_cast<long>(sockaddr_ipv4(&so->remote_addr));
    conn->request_info.is_tls = so->is_tls;
    conn->accepted_ms = mg_monotonic_ms();
    conn->queue_writes = 1;
    if (so->is_tls) {
        conn->tls = SSL_new(ctx->tls_ctx);
        if (!conn->tls || !TlsInput::Attach(conn->tls, so->fd, &conn->tls_in) ||
            SSL_set_app_data(conn->tls, conn) != 1) {
            if (conn->tls) SSL_free(conn->tls);
            ERR_clear_error();
            free(conn);
            return nullptr;
        }
        conn->state = CS_HANDSHAKE;
        conn->phase_deadline = conn->accepted_ms + MG_HANDSHAKE_TIMEOUT_MS;
        conn->idle_deadline = 0;
    } else {
        start_head(conn, conn->accepted_ms);
    }
    conn->index = static_cast<int>(ctx->conns.size());
    ctx->conns.push_back(conn);
    ctx->open_peak = std::max(ctx->open_peak, ctx->conns.size());
    return conn;
}

// 1 when a socket was taken (or refused), 0 when none waits.
int accept_one(const struct sock_rec* listener, struct mg_context* ctx) {
    struct sock_rec so;
    memset(&so, 0, sizeof(so));
    socklen_t len = sizeof(so.remote_addr);
    so.fd = accept4(listener->fd, &so.remote_addr.sa, &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (so.fd < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors: those that give way first make room.
            if (make_room(ctx)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return errno == EINTR || errno == ECONNABORTED ? 1 : 0;
    }
    uint32_t ip = sockaddr_ipv4(&so.remote_addr);
    if (check_acl(ctx, ip) != 1) {
        char addr[64];
        sockaddr_to_string(addr, sizeof(addr), &so.remote_addr);
        cry(fake_connection(ctx), "%s: %s is not allowed to connect", "accept_new_connection", addr);
        close(so.fd);
        return 1;
    }
    // A TLS client that has already gone (one that sent its hello and
    // closed while it waited to be accepted) is closed before it costs a
    // connection: a flood of them must not keep a page waiting behind it
    // in the listen queue.
    if (listener->is_tls && socket_ended(so.fd)) {
        close(so.fd);
        return 1;
    }
    if (static_cast<int>(ctx->conns.size()) >= ctx->max_connections && !make_room(ctx)) {
        close(so.fd);
        return 1;
    }
    so.is_tls = listener->is_tls;
    so.redirect = listener->redirect;
    len = sizeof(so.local_addr);
    getsockname(so.fd, &so.local_addr.sa, &len);
    int on = 1;
    setsockopt(so.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    setsockopt(so.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    struct mg_connection* conn = new_connection(ctx, &so);
    if (!conn) {
        close(so.fd);
        return 1;
    }
    // A handshake starts once its first bytes are there.
    if (conn->state == CS_HANDSHAKE) set_interest(conn, EPOLLIN);
    else advance(conn);
    return 1;
}

// Connections the workers are done with, and waiting requests whose turn
// came.
void take_back(struct mg_context* ctx) {
    uint64_t count;
    while (read(ctx->wake_fd, &count, sizeof(count)) > 0) {
    }
    std::vector<struct mg_connection*> back, turns;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        back.swap(ctx->returned);
        turns.swap(ctx->granted);
    }
    int64_t now = mg_monotonic_ms();
    for (struct mg_connection* conn : back) {
        // A worker took it on: bytes came (a handshake's step) or went.
        conn->moved_ms = std::max(conn->moved_ms, now);
        if (conn->handshake_failed) {
            close_now(conn);
            continue;
        }
        if (conn->handshaking) {
            conn->state = CS_HANDSHAKE;
            set_interest(conn, conn->want_write ? EPOLLOUT : EPOLLIN);
            continue;
        }
        if (conn->reply && conn->peer.fd >= 0) {
            start_send(conn);
            advance(conn);
            continue;
        }
        if (conn->must_close || conn->peer.fd < 0) {
            start_drain(conn);
            continue;
        }
        // A worker may give it back in the middle of the next body.
        if (conn->reading_body) conn->state = CS_BODY;
        else start_head(conn, mg_monotonic_ms());
        // Bytes may already wait in buf or in the TLS layer: no event would
        // tell of them.
        advance(conn);
    }
    // Those closed meanwhile left the list when they closed.
    for (struct mg_connection* conn : turns) turn_came(conn);
}

bool is_listener(struct mg_context* ctx, void* ptr) {
    return ptr >= static_cast<void*>(ctx->listeners) && ptr < static_cast<void*>(ctx->listeners + ctx->listener_count);
}

void close_everything(struct mg_context* ctx) {
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        ctx->ready.clear();
        ctx->hellos.clear();
        ctx->full_hellos.clear();
        ctx->returned.clear();
        ctx->unwatched.clear();
        ctx->granted.clear();
        ctx->share.Clear();
    }
    while (!ctx->conns.empty()) close_now(ctx->conns.back());
    free_closed(ctx);
    close(ctx->epoll_fd);
    close(ctx->wake_fd);
    ctx->epoll_fd = ctx->wake_fd = -1;
}

// The lines a worker takes connections from.
enum Line { kReady, kHello, kFullHello };

// The next connection for a worker: a new handshake whose hello is to be
// read while fewer than hello_share workers read hellos; else a full
// handshake while fewer than hello_reserve workers are on their costly
// step; else the first in line of those that are ready and the full
// handshakes, a full one only while fewer than hello_share workers are on
// theirs (*line says which; the worker ends a hello's pass with
// hello_answered). While none waits, the worker does its part of a trim
// round it has not seen (seen: the last it did).
struct mg_connection* take_ready(struct mg_context* ctx, unsigned* seen, Line* line) {
    std::unique_lock<std::mutex> lk(ctx->lock);
    auto hello_free = [ctx] { return !ctx->hellos.empty() && ctx->hello_workers < ctx->hello_share; };
    auto full_free = [ctx] { return !ctx->full_hellos.empty() && ctx->full_workers < ctx->hello_share; };
    while (ctx->ready.empty() && !hello_free() && !full_free() && ctx->stop_state == 0) {
        unsigned round = ctx->trim_round;
        if (round != *seen) {
            *seen = round;
            lk.unlock();
            trim_round(ctx, round);
            lk.lock();
            continue;
        }
        ctx->queue_filled.wait_for(lk, std::chrono::milliseconds(200));
    }
    if (ctx->stop_state != 0) return nullptr;
    if (hello_free()) {
        *line = kHello;
    } else if (full_free() && (ctx->ready.empty() || ctx->full_workers < ctx->hello_reserve ||
                               ctx->full_hellos.front()->queued_seq < ctx->ready.front()->queued_seq)) {
        *line = kFullHello;
    } else {
        *line = kReady;
    }
    std::deque<struct mg_connection*>& from =
        *line == kHello ? ctx->hellos : (*line == kFullHello ? ctx->full_hellos : ctx->ready);
    struct mg_connection* conn = from.front();
    from.pop_front();
    if (*line == kHello) ctx->hello_workers++;
    if (*line == kFullHello) ctx->full_workers++;
    return conn;
}

// The worker is done with its pass at a hello: another worker may take the
// next one of that line.
void hello_answered(struct mg_context* ctx, Line line) {
    bool more;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        if (line == kHello) ctx->hello_workers--;
        else ctx->full_workers--;
        more = !(line == kHello ? ctx->hellos : ctx->full_hellos).empty();
    }
    if (more) ctx->queue_filled.notify_one();
}

// A full handshake stopped before its costly step waits for a worker of its
// line.
void to_full_hellos(struct mg_connection* conn) {
    struct mg_context* ctx = conn->ctx;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        conn->queued_seq = ++ctx->queue_seq;
        ctx->full_hellos.push_back(conn);
    }
    ctx->queue_filled.notify_one();
}

// After a handshake that resumed a session the client's Finished came last,
// and no bytes of the server's follow it to acknowledge it: its ACK goes
// now, so that a client that holds its request until then (Nagle's
// algorithm) sends it at once, not after the delayed ACK.
void ack_now(struct mg_connection* conn) {
    int on = 1;
    setsockopt(conn->peer.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
}

// After a kept-alive reply: a next request that is complete within wait_ms
// is answered by the same worker (a busy page's requests follow each other
// closely; see serve_turns for how many); anything slower goes back to the
// loop. 1 when one is ready.
int next_request_at_once(struct mg_connection* conn, int wait_ms = kNextRequestMs) {
    if (conn->must_close || conn->ctx->stop_state != 0) return 0;
    int64_t now = mg_monotonic_ms();
    expect_head(conn, now);
    int64_t until = now + wait_ms;
    for (;;) {
        // Errors and the end are the loop's to deal with.
        int rc = read_more(conn);
        if (rc == 1) return 1;
        if (rc != 0) return 0;
        int64_t left = until - mg_monotonic_ms();
        if (left <= 0) return 0;
        struct pollfd pfd = {conn->peer.fd, static_cast<short>(conn->want_write ? POLLOUT : POLLIN), 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) return 0;
    }
}

// Runs the TLS handshake as far as the records the loop gathered allow (a
// worker's part: it never waits for the peer); the loop gathers the rest,
// or waits until the socket takes bytes again (want_write). 1 when it is
// done.
int handshake_step(struct mg_connection* conn) {
    bool hello = hello_ahead(conn);
    conn->want_write = 0;
    int rc = SSL_accept(conn->tls);
    if (rc == 1) {
        conn->handshaking = 0;
        conn->tls_in.HandshakeDone();
        if (SSL_session_reused(conn->tls)) ack_now(conn);
        return 1;
    }
    int err = SSL_get_error(conn->tls, rc);
    // A full handshake stopped before its costly step (hello_gate).
    if (err == SSL_ERROR_WANT_X509_LOOKUP) return 0;
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        conn->handshake_failed = 1;
        return 0;
    }
    conn->want_write = err == SSL_ERROR_WANT_WRITE;
    if (hello && !hello_ahead(conn)) conn->flight_ahead = 1;
    return 0;
}

void give_back(struct mg_connection* conn) {
    struct mg_context* ctx = conn->ctx;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        ctx->returned.push_back(conn);
    }
    wake_loop(ctx);
}

// Whether connections wait for a worker: ready ones, or handshakes of the
// hello lines that a worker may take now.
bool others_wait(struct mg_context* ctx) {
    std::lock_guard<std::mutex> lk(ctx->lock);
    return !ctx->ready.empty() || (!ctx->hellos.empty() && ctx->hello_workers < ctx->hello_share) ||
           (!ctx->full_hellos.empty() && ctx->full_workers < ctx->hello_share);
}

// A request that found no turn (mg_take_turn) waits for one in the loop;
// false when it goes on at once after all: a turn was free, or its origin
// has as many waiting as it may (it is then refused).
bool wait_turn(struct mg_connection* conn) {
    struct mg_context* ctx = conn->ctx;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        conn->wants_turn = 0;
        conn->resumed = 1;
        if (ctx->share.Waiting(conn->origin_key) >= MG_TURN_WAITERS) {
            conn->turn_refused = 1;
            return false;
        }
        if (ctx->share.Wait(conn->origin_key, conn)) {
            conn->has_turn = 1;
            return false;
        }
        // It waits, nobody's until the loop adopts it.
        conn->queued_ms = mg_monotonic_ms();
        ctx->unwatched.push_back(conn);
    }
    return true;
}

// Answers the connection's request and those that follow at once; after
// kTurns of them it yields to the connections that wait: with its next
// request, it queues again behind them.
void serve_turns(struct mg_connection* conn) {
    for (int turns = 1;; turns++) {
        HTTPD_LOG("DEBUG", ">>> serve_request begin");
        serve_request(conn);
        HTTPD_LOG("DEBUG", "<<< serve_request end");
        if (conn->wants_turn) {
            if (wait_turn(conn)) return;
            continue;
        }
        // Its body was taken: what comes next is a head.
        conn->reading_body = 0;
        if (conn->reply || !next_request_at_once(conn)) break;
        if (turns >= kTurns && others_wait(conn->ctx)) return to_worker(conn);
    }
    give_back(conn);
}

// A worker's pass at a new handshake: its hello read and, when it resumes a
// session, the rest of the server's part; or the costly step of a full one
// (line kFullHello). One whose peer left or whose time ran out while it
// waited costs nothing more.
void answer_hello(struct mg_connection* conn, Line line) {
    struct mg_context* ctx = conn->ctx;
    bool gone = mg_monotonic_ms() >= conn->phase_deadline || peer_left(conn);
    conn->hello_go = line == kFullHello;
    bool done = !gone && handshake_step(conn);
    if (gone) conn->handshake_failed = 1;
    hello_answered(ctx, line);
    if (!done && !gone && !conn->handshake_failed && SSL_want_x509_lookup(conn->tls)) return to_full_hellos(conn);
    if (!(done && next_request_at_once(conn, 0))) return give_back(conn);
    serve_turns(conn);
}

}  // namespace

int mg_take_turn(struct mg_connection* conn, int64_t wait_ms) {
    struct mg_context* ctx = conn->ctx;
    if (conn->has_turn || !conn->queue_writes) return 1;
    if (conn->turn_asked_ms == 0) {
        conn->turn_asked_ms = mg_monotonic_ms();
        conn->turn_deadline = conn->turn_asked_ms + std::max<int64_t>(wait_ms, 0);
    }
    std::lock_guard<std::mutex> lk(ctx->lock);
    if (ctx->share.Take(conn->origin_key)) {
        conn->has_turn = 1;
        return 1;
    }
    conn->wants_turn = 1;
    return 0;
}

int64_t mg_turn_waited_ms(const struct mg_connection* conn) {
    return conn->turn_asked_ms ? mg_monotonic_ms() - conn->turn_asked_ms : 0;
}

void give_turn(struct mg_connection* conn) {
    struct mg_context* ctx = conn->ctx;
    struct mg_connection* next;
    bool to_loop = false;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        conn->has_turn = 0;
        next = ctx->share.Give(conn->origin_key);
        if (next) {
            next->has_turn = 1;
            to_loop = next->parked;
            if (to_loop) {
                // The loop holds the request whose turn it is: it hands it on.
                ctx->granted.push_back(next);
            } else {
                // Not adopted yet: it goes to the workers before the
                // requests that have not waited.
                ctx->unwatched.erase(std::remove(ctx->unwatched.begin(), ctx->unwatched.end(), next),
                                     ctx->unwatched.end());
                next->queued_seq = 0;
                ctx->ready.push_front(next);
            }
        }
    }
    if (to_loop) wake_loop(ctx);
    else if (next) ctx->queue_filled.notify_one();
}

int hello_share(int workers, int cores) { return std::max(1, std::min(workers / 2, cores - 1)); }
int hello_reserve(int share) { return std::max(1, share / 2); }

int processor_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int hello_gate(SSL* tls, void* /*arg*/) {
    auto* conn = static_cast<struct mg_connection*>(SSL_get_app_data(tls));
    if (conn && !conn->hello_go) return -1;
    if (conn) conn->hello_go = 0;
    return 1;
}

int loop_init(struct mg_context* ctx) {
    ctx->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    ctx->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ctx->epoll_fd < 0 || ctx->wake_fd < 0) return 0;
    struct epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.events = EPOLLIN;
    ev.data.ptr = &g_wakeTag;
    if (epoll_ctl(ctx->epoll_fd, EPOLL_CTL_ADD, ctx->wake_fd, &ev) != 0) return 0;
    for (int i = 0; i < ctx->listener_count; i++) {
        set_non_blocking_mode(ctx->listeners[i].fd);
        ev.data.ptr = &ctx->listeners[i];
        if (epoll_ctl(ctx->epoll_fd, EPOLL_CTL_ADD, ctx->listeners[i].fd, &ev) != 0) return 0;
    }
    // The loop stays below the descriptor limit, with room for the rest of
    // the process.
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        long room = static_cast<long>(rl.rlim_cur) - MG_RESERVED_FDS;
        ctx->max_connections = static_cast<int>(std::max<long>(16, std::min<long>(room, MG_MAX_CONNECTIONS)));
    }
    return 1;
}

void* master_thread(void* param) {
    struct mg_context* ctx = static_cast<struct mg_context*>(param);
    struct epoll_event events[kEvents];
    int64_t last_sweep = mg_monotonic_ms(), last_adopt = last_sweep;
    while (ctx->stop_state == 0) {
        int n = epoll_wait(ctx->epoll_fd, events, kEvents, kSweepMs);
        for (int i = 0; i < n && ctx->stop_state == 0; i++) {
            void* ptr = events[i].data.ptr;
            if (ptr == &g_wakeTag) {
                take_back(ctx);
            } else if (is_listener(ctx, ptr)) {
                for (int k = 0; k < kAcceptBurst && accept_one(static_cast<struct sock_rec*>(ptr), ctx); k++) {
                }
            } else {
                // Events of this batch may name one that was closed or
                // handed on meanwhile.
                auto* conn = static_cast<struct mg_connection*>(ptr);
                if (conn->state != CS_WORKER && conn->state != CS_CLOSED) advance(conn);
            }
        }
        free_closed(ctx);
        int64_t now = mg_monotonic_ms();
        if (now - last_adopt >= kWatchTurnMs / 2) {
            adopt_waiting(ctx, now);
            last_adopt = now;
        }
        if (now - last_sweep >= kSweepMs) {
            sweep(ctx, now);
            free_closed(ctx);
            ask_trim(ctx, now);
            last_sweep = now;
        }
    }
    close_all_listening_sockets(ctx);
    {
        std::unique_lock<std::mutex> lk(ctx->lock);
        ctx->queue_filled.notify_all();
        while (ctx->worker_count > 0) ctx->worker_exit.wait(lk);
    }
    close_everything(ctx);
    ctx->stop_state = 2;
    return nullptr;
}

void* worker_thread(void* param) {
    struct mg_context* ctx = static_cast<struct mg_context*>(param);
    unsigned seen = 0;
    Line line = kReady;
    while (struct mg_connection* conn = take_ready(ctx, &seen, &line)) {
        if (line != kReady) {
            answer_hello(conn, line);
            continue;
        }
        // A page's first request may have come with the end of its
        // handshake; if not, the loop waits for it. A hello that came
        // again (after the server asked for another key share) stops
        // before its costly step as the first one did.
        if (conn->handshaking) {
            bool done = handshake_step(conn);
            if (!done && !conn->handshake_failed && SSL_want_x509_lookup(conn->tls)) {
                to_full_hellos(conn);
                continue;
            }
            if (!(done && next_request_at_once(conn, 0))) {
                give_back(conn);
                continue;
            }
        }
        serve_turns(conn);
    }
    std::lock_guard<std::mutex> lk(ctx->lock);
    ctx->worker_count--;
    ctx->worker_exit.notify_all();
    return nullptr;
}
