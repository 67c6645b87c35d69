// What the TLS layer of a server connection reads. While the handshake runs,
// the event loop gathers the peer's bytes here (Gather), and the TLS layer
// reads only the whole records among them, once one is at hand that gives
// it something to do: a peer that sends its handshake a byte at a time costs
// the loop a read per byte and a worker one step per record, never a wait.
// Once the handshake is done, the TLS layer reads what is left here, then
// the socket. The loop and a worker never use one input at the same time.
//
// Zeroed memory is an input with nothing gathered (it lives in the
// connection record); Attach makes it a session's, Release frees what it
// holds. It holds at most one record of the largest size the TLS layer
// takes (with its header), and nothing while no record is under way.
#pragma once
#include <openssl/ssl.h>

class TlsInput {
public:
    // tls reads through input, which gathers from fd; tls writes to fd.
    // False when the TLS layer refused.
    static bool Attach(SSL* tls, int fd, TlsInput* input);
    // Takes in what the peer sent, as far as the record under way needs:
    // 1 a record worth a handshake step is at hand (or bytes the TLS layer
    // will refuse), 0 more must come, -1 the peer ended or failed (or no
    // memory).
    int Gather();
    // The handshake is done: the TLS layer reads the rest of what was
    // gathered, then the socket.
    void HandshakeDone();
    void Release();

private:
    static BIO_METHOD* Method();
    static int Read(BIO* bio, char* out, int len);
    static long Control(BIO* bio, int cmd, long num, void* ptr);
    // Whether the whole records at hand give the TLS layer something to do
    // (moves m_ready past them).
    bool Ready();
    // The length of the record under way (at m_ready), header included: a
    // header's while its header is not whole, 0 when it is no record.
    int UnderWay() const;
    // Room for the record under way (and at least kFirstSize): false when
    // there is no memory.
    bool MakeRoom();

    char* m_buf;
    int m_cap;
    int m_len;    // bytes gathered
    int m_off;    // of them, read by the TLS layer
    int m_ready;  // the end of the whole records among them
    int m_given;  // the end of those the TLS layer may read (Gather said so)
    int m_fd;
    bool m_done;   // the handshake is done
    bool m_begun;  // the TLS layer has read bytes (the first record is behind)
    bool m_loose;  // bytes that are no TLS record came: all goes on as it comes
};
