#include "TlsInput.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

enum { kHeader = SSL3_RT_HEADER_LENGTH, kLargest = SSL3_RT_MAX_ENCRYPTED_LENGTH, kMost = SSL3_RT_MAX_PACKET_SIZE };
// What a buffer holds at least: a client's hello or its answer to the
// server's in one piece.
enum { kFirstSize = 2048 };
enum { kChangeCipherSpec = 20, kLastType = 23, kSsl2ClientHello = 1 };

// The length of the record at p (at least kHeader bytes), header included;
// 0 when these bytes are no record the TLS layer takes. The first may be a
// client hello of the old two-byte-header form.
int record_length(const unsigned char* p, bool first) {
    if (first && (p[0] & 0x80) && p[2] == kSsl2ClientHello) return 2 + (((p[0] & 0x7f) << 8) | p[1]);
    int body = (p[3] << 8) | p[4];
    if (p[0] < kChangeCipherSpec || p[0] > kLastType || p[1] != 3 || body > kLargest) return 0;
    return kHeader + body;
}

}  // namespace

BIO_METHOD* TlsInput::Method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "gathered TLS input");
        if (m && (BIO_meth_set_read(m, Read) != 1 || BIO_meth_set_ctrl(m, Control) != 1)) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

bool TlsInput::Attach(SSL* tls, int fd, TlsInput* input) {
    BIO_METHOD* method = Method();
    if (!method || SSL_set_wfd(tls, fd) != 1) return false;
    BIO* bio = BIO_new(method);
    if (!bio) return false;
    BIO_set_data(bio, input);
    BIO_set_init(bio, 1);
    SSL_set0_rbio(tls, bio);
    input->m_fd = fd;
    return true;
}

int TlsInput::Read(BIO* bio, char* out, int len) {
    auto* in = static_cast<TlsInput*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    int end = in->m_done ? in->m_len : in->m_given;
    if (in->m_off < end) {
        int n = std::min(len, end - in->m_off);
        memcpy(out, in->m_buf + in->m_off, static_cast<size_t>(n));
        in->m_off += n;
        in->m_begun = true;
        if (in->m_off == in->m_len) in->Release();
        return n;
    }
    if (!in->m_done) {
        // The loop gathers the rest.
        BIO_set_retry_read(bio);
        return -1;
    }
    for (;;) {
        ssize_t n = recv(in->m_fd, out, static_cast<size_t>(len), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
        return -1;
    }
}

long TlsInput::Control(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int TlsInput::UnderWay() const {
    if (m_len - m_ready < kHeader) return kHeader;
    return record_length(reinterpret_cast<const unsigned char*>(m_buf) + m_ready, !m_begun && m_ready == 0);
}

bool TlsInput::Ready() {
    if (m_loose) {
        m_ready = m_len;
        return m_len > m_off;
    }
    // Whole records before m_ready that are still there only announce the
    // change of keys: by themselves they give the TLS layer nothing to do.
    bool worth = false;
    for (;;) {
        int length = UnderWay();
        if (length == 0) {
            // The TLS layer refuses it as soon as it reads it.
            m_loose = true;
            m_ready = m_len;
            return true;
        }
        if (m_len - m_ready < length) {
            // Those at hand go first when it would not fit beside them.
            return worth || (m_ready > m_off && m_ready - m_off + length > kMost);
        }
        if (m_buf[m_ready] != kChangeCipherSpec) worth = true;
        m_ready += length;
    }
}

bool TlsInput::MakeRoom() {
    if (m_off > 0) {
        memmove(m_buf, m_buf + m_off, static_cast<size_t>(m_len - m_off));
        m_len -= m_off;
        m_ready -= m_off;
        m_given -= m_off;
        m_off = 0;
    }
    // Ready saw to it that the record under way fits beside those at hand.
    int need = m_loose ? kFirstSize : std::max<int>(kFirstSize, m_ready + UnderWay());
    need = std::min<int>(need, kMost);
    if (m_cap >= need) return true;
    char* grown = static_cast<char*>(realloc(m_buf, static_cast<size_t>(need)));
    if (!grown) return false;
    m_buf = grown;
    m_cap = need;
    return true;
}

int TlsInput::Gather() {
    for (;;) {
        if (Ready()) {
            m_given = m_ready;
            return 1;
        }
        if (!MakeRoom()) return -1;
        ssize_t n = recv(m_fd, m_buf + m_len, static_cast<size_t>(m_cap - m_len), 0);
        if (n > 0) {
            m_len += static_cast<int>(n);
            continue;
        }
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void TlsInput::HandshakeDone() { m_done = true; }

void TlsInput::Release() {
    free(m_buf);
    m_buf = nullptr;
    m_cap = m_len = m_off = m_ready = m_given = 0;
}
