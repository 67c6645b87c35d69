// One CMP-over-TCP frame read by the TCP client over a socket pair: the peer
// writes the input and closes. A frame read whole holds exactly its length
// field less one message bytes; a length over the cap is refused unread.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CTCPComm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 60000) size = 60000;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(sv[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(sv[1]);
    CTCPComm tcp;
    tcp.Attach(sv[0]);
    tcp.SetTimeOut(1);
    unsigned char flag = 0;
    B514Q::ByteString der;
    int rc = tcp.recvCMPMessage(&flag, &der);
    if (rc != 0 && rc != 1 && rc != 2 && rc != 3) abort();
    if (rc != 0) return 0;
    if (size < 9) abort();
    unsigned long len = (static_cast<unsigned long>(data[0]) << 24) | (static_cast<unsigned long>(data[1]) << 16) |
                        (static_cast<unsigned long>(data[2]) << 8) | data[3];
    if (len > CTCPComm::kMaxCMPLength) abort();
    unsigned long body = len > 1 ? len - 1 : 0;
    if (static_cast<unsigned long>(der.getLength()) != body || flag != data[8]) abort();
    if (body && memcmp(der.getBuffer(), data + 9, body) != 0) abort();
    return 0;
}
