// The Content-Length scan of the TCP client over a socket pair: the peer
// writes the input and closes. The length found is never negative nor over
// the cap, and whatever follows the header is handed to the body exactly.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CTCPComm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Within one socket buffer, so the write never waits for the reader.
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
    const char* lineEnd = (size > 0 && (data[0] & 1)) ? "\n" : "\r\n";
    int length = -1;
    int rc = tcp.getContentLength(&length, lineEnd);
    if (rc != 0 && rc != 1 && rc != 2 && rc != 3 && rc != 4) abort();
    if (rc != 0) return 0;
    if (length < 0 || length > CTCPComm::kMaxContentLength) abort();
    // The body is what the input holds after the scanned header.
    B514Q::ByteString body;
    int want = length < 100000 ? length : 100000;
    int r = tcp.Recv(want, &body);
    if (r == 0 && body.getLength() != want) abort();
    if (r != 0 && r != 1) abort();
    return 0;
}
