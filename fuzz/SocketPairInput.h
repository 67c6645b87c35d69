// The read end of a socket pair whose other end has written the input (at
// most 60,000 bytes, within one socket buffer, so the write never waits for
// the reader) and is closed: a peer that sends the input and hangs up.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

inline int socketPairWith(const uint8_t* data, size_t* size) {
    if (*size > 60000) *size = 60000;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    size_t sent = 0;
    while (sent < *size) {
        ssize_t n = send(sv[1], data + sent, *size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(sv[1]);
    return sv[0];
}
