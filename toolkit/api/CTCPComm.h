// The toolkit's blocking IPv4 TCP client: one connection per object, every
// wait for incoming data bounded by the time-out, the Content-Length scan of
// an HTTP response header and the CMP-over-TCP frame
// (length[4] big-endian, four zero bytes, flag[1], DER message).
//
// The header scan reads in blocks; what it reads beyond the header is kept
// and handed out first by the next receive, so the body that follows is read
// whole. Lengths that come from the peer are checked against a cap before
// anything is allocated for them.
//
// A deadline bounds a whole exchange: a peer that keeps sending small
// pieces, each within the time-out, is still cut off when it passes.
#pragma once
#include <chrono>
#include <cstddef>

#include "ByteString.h"

class CTCPComm {
public:
    // The largest Content-Length accepted unless SetMaxContentLength lowers it.
    static const int kMaxContentLength = 64 * 1024 * 1024;
    // The largest length field of a CMP frame.
    static const unsigned int kMaxCMPLength = 1024 * 1024;
    // Header bytes examined by getContentLength.
    static const int kHeaderLimit = 2048;
    // What a receive returns when no data came within the time-out.
    static const int kTimeOut = 256;

    CTCPComm();
    virtual ~CTCPComm();
    CTCPComm(const CTCPComm&) = delete;
    CTCPComm& operator=(const CTCPComm&) = delete;

    // The context (QXTOOLKIT_CTX*) whose log receives this client's records;
    // null writes none.
    void SetQXTKCtx(void* ctx) { m_pCtx = ctx; }
    // Seconds to wait for incoming data before each receive (and for a
    // connection to be made); values below 1 count as 1.
    void SetTimeOut(int seconds) { m_nTimeOut = seconds < 1 ? 1 : seconds; }
    int GetTimeOut() const { return m_nTimeOut; }
    // The time by which the whole exchange ends: connecting and every wait
    // end by then, and a receive that finds it passed answers kTimeOut, also
    // while bytes still arrive. None until set.
    void SetDeadline(std::chrono::steady_clock::time_point at);
    // The largest Content-Length getContentLength accepts, for what the
    // caller fetches; values outside 0..kMaxContentLength count as
    // kMaxContentLength.
    void SetMaxContentLength(int bytes);
    int GetMaxContentLength() const { return m_nMaxContentLength; }
    B514Q::ByteString& getErrorInfo() { return m_bsErrorInfo; }

    // 0 with the dotted IPv4 address; 1 the name is not found (error text
    // set), also when the look-up does not end within the time-out or by the
    // deadline (code EAI_AGAIN in the text); 2 the address cannot be kept.
    int GetIPbyDN(const char* host, B514Q::ByteString* address);
    // Closes a socket it already holds, then connects within the time-out.
    // 0; 2 address not found; 3 no socket; 4 connection refused or failed.
    int Connect(const char* host, unsigned short port);
    // Takes over a connected stream socket (a socket pair in tests); a socket
    // held before is closed.
    void Attach(int socketFd);
    // 0 when all bytes are sent; 1 on a send error.
    int Send(const char* data, int length);
    int Send(B514Q::ByteString& data);
    // Exactly count bytes. 0; kTimeOut; 1 wait error, socket not
    // readable or connection closed; 2 receive error.
    int Recv(int count, char* buffer);
    // Exactly count bytes into out. 0; kTimeOut; 1 any other failure.
    int Recv(int count, B514Q::ByteString* out);
    // As Recv, for public content (a downloaded certificate or CRL): out's
    // buffer is neither zeroed first nor wiped when released.
    __attribute__((visibility("hidden"))) int RecvPublic(int count, B514Q::ByteString* out);
    // Reads an HTTP response header (at most kHeaderLimit bytes) and its
    // Content-Length. 0; 2 no Content-Length field; 3 no line end after it;
    // 4 a value that is no decimal number or exceeds the largest accepted; or
    // the code of the receive that failed.
    int getContentLength(int* length, const char* lineEnd);
    // One frame; the result of Send.
    int sendCMPMessage(unsigned char flag, B514Q::ByteString& der);
    // One frame. 0; kTimeOut; 1 wait error, socket not readable,
    // connection closed, header failure or a length over kMaxCMPLength;
    // 2 receive error on the flag byte; 3 failure while receiving the message.
    int recvCMPMessage(unsigned char* flag, B514Q::ByteString* der);
    void Close();

private:
    // Waits until the socket is readable: 0, 1 (text set) or kTimeOut.
    int waitReadable();
    // Milliseconds one wait may take: the time-out, or what is left of the
    // deadline when that is less (0 when it has passed).
    __attribute__((visibility("hidden"))) int waitMillis() const;
    __attribute__((visibility("hidden"))) bool deadlinePassed() const;
    // Whether the socket's own receive time-out (SO_RCVTIMEO) holds the
    // current time-out, set on first use after a connection or a change; false
    // for a socket that does not block or refuses it (poll waits instead).
    __attribute__((visibility("hidden"))) bool armTimeOut();
    // Up to max bytes: the kept surplus first, else one recv bounded by the
    // time-out. 0 with *got > 0; the codes of waitReadable; 2 recv error;
    // 3 closed.
    int readSome(char* buffer, int max, int* got);
    void setError(const char* format, int code);
    // Recv and RecvPublic.
    __attribute__((visibility("hidden"))) int recvInto(int count, B514Q::ByteString* out, bool publicContent);

    int m_nSocket;
    B514Q::ByteString m_bsErrorInfo;
    int m_nTimeOut;
    void* m_pCtx;
    // Bytes read past the header, handed out before the socket is read again.
    B514Q::ByteString m_bsPending;
    long m_lPendingPos;
    // The time-out the socket's SO_RCVTIMEO holds: 0 none yet, -1 not usable.
    int m_nArmedTimeOut;
    bool m_bDeadline;
    std::chrono::steady_clock::time_point m_deadline;
    int m_nMaxContentLength;
};
