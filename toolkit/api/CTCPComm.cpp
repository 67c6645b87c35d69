#include "CTCPComm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "QXNameLookup.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace {

QXTOOLKIT_CTX* logCtx(void* p) { return static_cast<QXTOOLKIT_CTX*>(p); }

bool dottedOnly(const char* host) {
    for (const char* p = host; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') return false;
    return true;
}

// Milliseconds of a time-out in seconds, without overflow.
int millis(int seconds) { return seconds > 2000000 ? 2000000000 : seconds * 1000; }

}  // namespace

CTCPComm::CTCPComm()
    : m_nSocket(-1),
      m_nTimeOut(600),
      m_pCtx(nullptr),
      m_lPendingPos(0),
      m_nArmedTimeOut(0),
      m_bDeadline(false),
      m_nMaxContentLength(kMaxContentLength) {}

CTCPComm::~CTCPComm() { Close(); }

void CTCPComm::setError(const char* format, int code) { m_bsErrorInfo.format2K(format, code); }

void CTCPComm::SetDeadline(std::chrono::steady_clock::time_point at) {
    m_deadline = at;
    m_bDeadline = true;
}

void CTCPComm::SetMaxContentLength(int bytes) {
    m_nMaxContentLength = bytes < 0 || bytes > kMaxContentLength ? kMaxContentLength : bytes;
}

int CTCPComm::waitMillis() const {
    const int ms = millis(m_nTimeOut);
    if (!m_bDeadline) return ms;
    // Rounded up, so that a wait that ends finds the deadline passed.
    const long long leftUs =
        std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - std::chrono::steady_clock::now()).count();
    if (leftUs <= 0) return 0;
    const long long left = (leftUs + 999) / 1000;
    return left < ms ? static_cast<int>(left) : ms;
}

bool CTCPComm::deadlinePassed() const { return m_bDeadline && std::chrono::steady_clock::now() >= m_deadline; }

void CTCPComm::Close() {
    if (m_nSocket >= 0) ::close(m_nSocket);
    m_nSocket = -1;
    m_bsPending.empty();
    m_lPendingPos = 0;
    m_nArmedTimeOut = 0;
}

void CTCPComm::Attach(int socketFd) {
    Close();
    m_nSocket = socketFd;
}

int CTCPComm::GetIPbyDN(const char* host, ByteString* address) {
    if (!host || !address) return 1;
    if (host[0] && dottedOnly(host)) {
        *address = host;
        return 0;
    }
    // The look-up ends within the time-out and by the deadline, as a connect does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis());
    std::vector<std::string> found;
    int rc = QXNameLookup::Resolve(host, AF_INET, until, &found);
    if (rc == QXNameLookup::kTimedOut) {
        QXTOOLKIT_CTX* ctx = logCtx(m_pCtx);
        if (ctx)
            qxtk::Log(ctx, "ERROR", __FILE__, __LINE__, "GetIPbyDN",
                      "the look-up of %s did not end within the time-out or by the deadline", host);
        rc = EAI_AGAIN;
    }
    if (rc != 0) {
        m_bsErrorInfo.format2K(qxtk::kMsgHostNotFound, host, static_cast<unsigned int>(rc));
        return 1;
    }
    if (address->setBuffer(reinterpret_cast<const unsigned char*>(found[0].data()),
                           static_cast<long>(found[0].size())) != 0) {
        setError("<socketlib> fnc=inet_ntoa,code=0x%x", ENOMEM);
        return 2;
    }
    return 0;
}

int CTCPComm::Connect(const char* host, unsigned short port) {
    Close();
    ByteString address;
    if (GetIPbyDN(host, &address) != 0) return 2;
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (::inet_pton(AF_INET, static_cast<char*>(address), &sin.sin_addr) != 1) {
        m_bsErrorInfo.format2K(qxtk::kMsgHostNotFound, host, 0u);
        return 2;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setError("<socketlib> fnc=socket,code=0x%x", errno);
        return 3;
    }
    // Connected without blocking, so the time-out bounds the attempt.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        setError("<socketlib> fnc=connect,code=0x%x", errno);
        ::close(fd);
        return 4;
    }
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            int n;
            do {
                n = ::poll(&pfd, 1, waitMillis());
            } while (n < 0 && errno == EINTR);
            if (n == 0) {
                err = ETIMEDOUT;
            } else if (n < 0) {
                err = errno;
            } else {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
    }
    if (err != 0 || ::fcntl(fd, F_SETFL, flags) != 0) {
        setError("<socketlib> fnc=connect,code=0x%x", err != 0 ? err : errno);
        ::close(fd);
        return 4;
    }
    m_nSocket = fd;
    return 0;
}

int CTCPComm::Send(const char* data, int length) {
    QXTOOLKIT_CTX* ctx = logCtx(m_pCtx);
    if (ctx) qxtk::Log(ctx, "INFO", __FILE__, __LINE__, "Send", "Message length : %d", length);
    if (length < 1) return 0;
    if (!data) return 1;
    int sent = 0;
    while (sent < length) {
        // A peer that has gone away answers with an error, not a signal.
        ssize_t n = ::send(m_nSocket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setError("<socketlib> fnc=send,code=0x%x", n < 0 ? errno : 0);
            return 1;
        }
        if (ctx)
            qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, "Send", reinterpret_cast<const unsigned char*>(data + sent),
                        static_cast<int>(n), "Sent message");
        sent += static_cast<int>(n);
    }
    return 0;
}

int CTCPComm::Send(ByteString& data) {
    return Send(reinterpret_cast<const char*>(data.getBuffer()), static_cast<int>(data.getLength()));
}

int CTCPComm::waitReadable() {
    if (m_nSocket < 0) {
        m_bsErrorInfo = "FD_ISSET failed!!";
        return 1;
    }
    pollfd pfd{m_nSocket, POLLIN, 0};
    int n;
    do {
        n = deadlinePassed() ? 0 : ::poll(&pfd, 1, waitMillis());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setError("<socketlib> fnc=select,code=0x%x", errno);
        return 1;
    }
    if (n == 0) {
        m_bsErrorInfo = "Receive Body TimeOut!!";
        return kTimeOut;
    }
    // A hang-up or error still lets recv report what happened.
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) {
        m_bsErrorInfo = "FD_ISSET failed!!";
        return 1;
    }
    return 0;
}

bool CTCPComm::armTimeOut() {
    if (m_nArmedTimeOut == m_nTimeOut) return true;
    if (m_nArmedTimeOut < 0) return false;
    // A socket that does not block (one handed to Attach may not) would say
    // EAGAIN at once, not after the time-out: it is waited on with poll.
    const int flags = ::fcntl(m_nSocket, F_GETFL, 0);
    timeval limit{millis(m_nTimeOut) / 1000, 0};
    if (flags < 0 || (flags & O_NONBLOCK) ||
        ::setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        m_nArmedTimeOut = -1;
        return false;
    }
    m_nArmedTimeOut = m_nTimeOut;
    return true;
}

int CTCPComm::readSome(char* buffer, int max, int* got) {
    *got = 0;
    long left = m_bsPending.getLength() - m_lPendingPos;
    if (left > 0) {
        int n = left < max ? static_cast<int>(left) : max;
        std::memcpy(buffer, m_bsPending.getBuffer() + m_lPendingPos, static_cast<size_t>(n));
        m_lPendingPos += n;
        if (m_lPendingPos >= m_bsPending.getLength()) {
            m_bsPending.empty();
            m_lPendingPos = 0;
        }
        *got = n;
        return 0;
    }
    if (m_nSocket < 0) return waitReadable();
    if (deadlinePassed()) {
        m_bsErrorInfo = "Receive Body TimeOut!!";
        return kTimeOut;
    }
    ssize_t n;
    // With a deadline every wait is measured against it: poll, not the
    // socket's own time-out.
    if (!m_bDeadline && armTimeOut()) {
        // The socket itself bounds the wait: one call, which waits only while
        // nothing has arrived, and says EAGAIN when the time-out passed so.
        do {
            n = ::recv(m_nSocket, buffer, static_cast<size_t>(max), 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_bsErrorInfo = "Receive Body TimeOut!!";
            return kTimeOut;
        }
    } else {
        // Data already waiting is taken without a wait; only an empty socket
        // is waited on, for at most the time-out.
        for (;;) {
            n = ::recv(m_nSocket, buffer, static_cast<size_t>(max), MSG_DONTWAIT);
            if (n >= 0 || errno == EINTR) {
                if (n >= 0) break;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) break;
            int rc = waitReadable();
            if (rc != 0) return rc;
        }
    }
    if (n < 0) {
        setError("<socketlib> fnc=recv,code=0x%x", errno);
        return 2;
    }
    if (n == 0) {
        m_bsErrorInfo = "The connection closed..";
        return 3;
    }
    *got = static_cast<int>(n);
    return 0;
}

int CTCPComm::Recv(int count, char* buffer) {
    if (count < 1) return 0;
    if (!buffer) return 1;
    int have = 0;
    while (have < count) {
        int got = 0;
        int rc = readSome(buffer + have, count - have, &got);
        if (rc == 3) return 1;
        if (rc != 0) return rc;
        have += got;
    }
    return 0;
}

int CTCPComm::Recv(int count, ByteString* out) { return recvInto(count, out, false); }

int CTCPComm::RecvPublic(int count, ByteString* out) { return recvInto(count, out, true); }

int CTCPComm::recvInto(int count, ByteString* out, bool publicContent) {
    if (count < 1) {
        if (out) out->empty();
        return 0;
    }
    if (!out) return 1;
    out->empty();
    QXTOOLKIT_CTX* ctx = logCtx(m_pCtx);
    if (ctx) qxtk::Log(ctx, "INFO", __FILE__, __LINE__, "Recv", "ToBeRead length : %d", count);
    if ((publicContent ? out->setPublicBuffSize(count) : out->setBuffSize(count)) != 0) return 1;
    char* p = reinterpret_cast<char*>(out->getBuffer());
    int have = 0;
    while (have < count) {
        int got = 0;
        int rc = readSome(p + have, count - have, &got);
        if (rc == kTimeOut) {
            out->empty();
            return kTimeOut;
        }
        if (rc != 0) {
            out->empty();
            return 1;
        }
        if (ctx)
            qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, "Recv", reinterpret_cast<unsigned char*>(p + have), got,
                        "Recv message");
        have += got;
    }
    out->setLength(count);
    return 0;
}

int CTCPComm::getContentLength(int* length, const char* lineEnd) {
    if (!length || !lineEnd || !lineEnd[0]) return 2;
    const int stopAt = 2 * static_cast<int>(std::strlen(lineEnd));
    char header[kHeaderLimit + 1];
    char block[4096];
    int used = 0;
    int breaks = 0;
    bool done = false;
    while (!done) {
        int got = 0;
        int rc = readSome(block, sizeof block, &got);
        if (rc == 3) return 1;
        if (rc != 0) return rc;
        int i = 0;
        for (; i < got && !done; ++i) {
            unsigned char c = static_cast<unsigned char>(block[i]);
            if (c == '\r' || c == '\n') {
                header[used++] = static_cast<char>(c);
                ++breaks;
            } else {
                header[used++] = static_cast<char>(std::tolower(c));
                breaks = 0;
            }
            if (breaks >= stopAt || used >= kHeaderLimit) done = true;
        }
        if (i < got) {
            // The surplus belongs to the body: kept, ahead of whatever was
            // still pending, for the next receive.
            if (m_lPendingPos > 0 && m_lPendingPos < m_bsPending.getLength()) {
                ByteString rest(m_bsPending.getBuffer() + m_lPendingPos, m_bsPending.getLength() - m_lPendingPos);
                m_bsPending.setBuffer(reinterpret_cast<unsigned char*>(block + i), got - i);
                m_bsPending += rest;
            } else {
                m_bsPending.setBuffer(reinterpret_cast<unsigned char*>(block + i), got - i);
            }
            m_lPendingPos = 0;
        }
    }
    header[used] = 0;
    QXTOOLKIT_CTX* ctx = logCtx(m_pCtx);
    if (ctx) qxtk::Log(ctx, "INFO", __FILE__, __LINE__, "getContentLength", "Header%s%s", lineEnd, header);

    const char* field = std::strstr(header, "content-length:");
    if (!field) {
        m_bsErrorInfo = qxtk::kMsgNoContentLength;
        return 2;
    }
    const char* value = field + std::strlen("content-length:");
    const char* end = std::strstr(value, lineEnd);
    if (!end) {
        m_bsErrorInfo = qxtk::kMsgNoLineEnd;
        return 3;
    }
    // Blanks, digits, blanks: anything else, or a value over the cap, is refused.
    const char* p = value;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    long long n = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        ++digits;
        ++p;
        if (n > m_nMaxContentLength) break;
    }
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (digits == 0 || p != end || n > m_nMaxContentLength) {
        m_bsErrorInfo = "The Content-Length value is not a number or exceeds the limit.";
        return 4;
    }
    *length = static_cast<int>(n);
    if (ctx) qxtk::Log(ctx, "INFO", __FILE__, __LINE__, "getContentLength", "ContentLength = %d", *length);
    return 0;
}

int CTCPComm::sendCMPMessage(unsigned char flag, ByteString& der) {
    long n = der.getLength();
    if (n < 0 || n + 1 > static_cast<long>(0x7FFFFFF0)) return 1;
    unsigned long len = static_cast<unsigned long>(n) + 1;
    unsigned char head[9] = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                             static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len), 0, 0, 0, 0, flag};
    ByteString frame(head, 9);
    frame += der;
    if (frame.getLength() != n + 9) return 1;
    int rc = Send(frame);
    frame.empty();
    return rc;
}

int CTCPComm::recvCMPMessage(unsigned char* flag, ByteString* der) {
    if (!flag || !der) return 1;
    char head[8];
    int rc = Recv(8, head);
    if (rc != 0) return rc;
    const unsigned char* h = reinterpret_cast<unsigned char*>(head);
    unsigned long len = (static_cast<unsigned long>(h[0]) << 24) | (static_cast<unsigned long>(h[1]) << 16) |
                        (static_cast<unsigned long>(h[2]) << 8) | h[3];
    if (len > kMaxCMPLength) {
        m_bsErrorInfo.format2K("The CMP message length (%lu) exceeds the limit.", len);
        return 1;
    }
    char f = 0;
    rc = Recv(1, &f);
    if (rc != 0) return rc;
    *flag = static_cast<unsigned char>(f);
    if (len <= 1) {
        der->empty();
        return 0;
    }
    return Recv(static_cast<int>(len - 1), der) == 0 ? 0 : 3;
}
