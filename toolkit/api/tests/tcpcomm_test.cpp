// The TCP client against loopback peers: socket pairs for the receive paths
// (one that does not block among them), loopback connections for the
// receive time-out and long bodies, listening sockets for connecting, and
// python3 as an independent peer of the CMP frame.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CTCPComm.h"
#include "CaseName.h"
#include "DirectoryServers.h"
#include "TestUtil.h"

using B514Q::ByteString;

namespace {

using dirtest::text;

// A client attached to one end of a socket pair; the test writes the other.
struct Pair {
    // The client is given sv[0] through Attach; the Pair itself closes only the peer end. Tests
    // may swap both ends later, as long as peer names the new other end, which the destructor then
    // closes.
    CTCPComm client;
    int peer = -1;
    // If socketpair fails, peer stays -1 and the client has no socket, so the test fails at its
    // first receive or send. The time-out of 1 second is what the silent-peer tests wait for.
    Pair() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            client.Attach(sv[0]);
            peer = sv[1];
        }
        client.SetTimeOut(1);
    }
    ~Pair() { closePeer(); }
    // One send may take only part of the data, so the loop goes on from the count already sent.
    // MSG_NOSIGNAL turns a vanished reader into an error return rather than a SIGPIPE that would
    // end the test process. An error just stops the writing; the test notices it through what the
    // client receives.
    void write(const std::string& s) {
        size_t sent = 0;
        while (sent < s.size()) {
            ssize_t n = ::send(peer, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // Collects n bytes, or fewer if the stream ends or fails first. Each request is capped at what
    // is still missing, so bytes beyond n stay in the socket. There is no time-out on this side: n
    // must not exceed what the client sends while its end stays open.
    std::string readAll(size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            ssize_t r = ::recv(peer, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) break;
            out.append(buf, static_cast<size_t>(r));
        }
        return out;
    }
    // Setting peer back to -1 makes a second call harmless, which matters because many tests close
    // the peer themselves and the destructor closes again.
    void closePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
};

// A listening socket on loopback.
struct Listener {
    // Must stay declared before fd. Members are initialised in declaration order, and the
    // initialiser of fd stores the chosen port here; the other way round, the 0 would overwrite
    // it.
    int port = 0;
    int fd = dirtest::listenLoopback(&port);
    ~Listener() { ::close(fd); }
};

// Nobody accepts here: the kernel completes the handshake for a listening socket, so Connect
// succeeds on its own. GetIPbyDN given a dotted address hands back the same text.
TEST(TcpConnect, DottedAddressNeedsNoLookUp) {
    Listener l;
    CTCPComm c;
    c.SetTimeOut(2);
    ASSERT_EQ(c.Connect("127.0.0.1", static_cast<unsigned short>(l.port)), 0) << text(c.getErrorInfo());
    ByteString addr;
    EXPECT_EQ(c.GetIPbyDN("127.0.0.1", &addr), 0);
    EXPECT_EQ(text(addr), "127.0.0.1");
}

TEST(TcpConnect, NameResolvesToIPv4) {
    ByteString addr;
    CTCPComm c;
    ASSERT_EQ(c.GetIPbyDN("localhost", &addr), 0) << text(c.getErrorInfo());
    EXPECT_EQ(text(addr).compare(0, 4, "127."), 0) << text(addr);
}

TEST(TcpConnect, UnknownNameGivesTwoWithLookUpText) {
    CTCPComm c;
    c.SetTimeOut(2);
    // The top-level name "invalid" is reserved and never resolves, so the look-up has to fail
    // whatever network the test runs on.
    EXPECT_EQ(c.Connect("no-such-host.invalid", 80), 2);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // tests of error texts use it where the rest of the text varies.
    EXPECT_EQ(text(c.getErrorInfo()).rfind("Host Name(no-such-host.invalid)", 0), 0u);
    EXPECT_NE(text(c.getErrorInfo()).find("<socketlib> fnc=gethostbyname,code=0x"), std::string::npos);
    EXPECT_EQ(c.Connect("", 80), 2);
}

// The port is one where nobody is expected to listen, so loopback refuses at once. A refusal gives
// the same 4 as an attempt that runs out of time; only the look-up failure has its own code, 2.
TEST(TcpConnect, RefusedPortGivesFour) {
    int port = dirtest::freePort();
    CTCPComm c;
    c.SetTimeOut(2);
    EXPECT_EQ(c.Connect("127.0.0.1", static_cast<unsigned short>(port)), 4);
    EXPECT_EQ(text(c.getErrorInfo()).rfind("<socketlib> fnc=connect,code=0x", 0), 0u);
}

TEST(TcpConnect, SecondConnectClosesTheFirstSocket) {
    Listener l;
    CTCPComm c;
    c.SetTimeOut(2);
    ASSERT_EQ(c.Connect("127.0.0.1", static_cast<unsigned short>(l.port)), 0);
    // Accepting each connection before the next step keeps the two apart: first is the peer's end
    // of the socket that the second Connect must drop. The recv on it returns 0 only for an
    // orderly close, so a client that kept the old socket open would leave this test blocked.
    int first = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(first, 0);
    ASSERT_EQ(c.Connect("127.0.0.1", static_cast<unsigned short>(l.port)), 0);
    int second = ::accept(l.fd, nullptr, nullptr);
    char b;
    // The first connection has been closed by the client: end of stream.
    EXPECT_EQ(::recv(first, &b, 1, 0), 0);
    ::close(first);
    ::close(second);
}

TEST(TcpConnect, ConnectingIsBoundedByTheTimeOut) {
    // An address of a documentation range that never answers (or is unreachable).
    CTCPComm c;
    // The limit of 4 seconds leaves room for a slow machine above the 1 second asked for, yet is
    // far below the usual connect time-out of the system. Whether the network stays silent or
    // reports the address unreachable, the result is 4.
    c.SetTimeOut(1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Connect("192.0.2.1", 9), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST(TcpRecv, NothingArrivesGivesTimeOut) {
    Pair p;
    char buf[4];
    // The raw-buffer and the ByteString forms of Recv are both tried, each waiting its own second.
    // The string starts as "old" so that a length of 0 proves it was emptied and not merely left
    // alone.
    EXPECT_EQ(p.client.Recv(4, buf), 256);
    EXPECT_EQ(text(p.client.getErrorInfo()), "Receive Body TimeOut!!");
    ByteString out("old");
    EXPECT_EQ(p.client.Recv(4, &out), 256);
    EXPECT_EQ(out.getLength(), 0);
}

TEST(TcpRecv, PeerClosingHalfWayGivesOne) {
    Pair p;
    // Bytes written before the close are still delivered, so the client gets four of the eight and
    // then the end of the stream. That must give 1 at once, distinct from the 256 of a silent
    // peer.
    p.write("abcd");
    p.closePeer();
    ByteString out;
    EXPECT_EQ(p.client.Recv(8, &out), 1);
    EXPECT_EQ(text(p.client.getErrorInfo()), "The connection closed..");
    char buf[8];
    Pair q;
    q.write("ab");
    q.closePeer();
    EXPECT_EQ(q.client.Recv(8, buf), 1);
}

TEST(TcpRecv, ExactCountAcrossSmallPieces) {
    Pair p;
    // Ten single bytes, 2 ms apart, make it likely that one recv call returns less than asked, so
    // Recv has to keep collecting until it has all ten.
    std::thread w([&] {
        for (int i = 0; i < 10; ++i) {
            p.write(std::string(1, static_cast<char>('a' + i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ByteString out;
    EXPECT_EQ(p.client.Recv(10, &out), 0);
    w.join();
    EXPECT_EQ(text(out), "abcdefghij");
    // A request for nothing succeeds without waiting, though the peer is still open and silent,
    // and it replaces the ten bytes received before with an empty string.
    EXPECT_EQ(p.client.Recv(0, &out), 0);
    EXPECT_EQ(out.getLength(), 0);
    // The cast picks the ByteString overload; a bare nullptr would fit the raw buffer as well. A
    // null target is refused with 1.
    EXPECT_EQ(p.client.Recv(3, static_cast<ByteString*>(nullptr)), 1);
}

// Writing to a closed stream raises SIGPIPE by default, which would end the whole test program, so
// reaching the expectations is part of the proof. Sending 0 bytes gives 0 even on this dead
// connection.
TEST(TcpSend, ClosedPeerGivesOneNotASignal) {
    Pair p;
    p.closePeer();
    std::string big(1 << 20, 'x');
    EXPECT_EQ(p.client.Send(big.data(), static_cast<int>(big.size())), 1);
    EXPECT_EQ(text(p.client.getErrorInfo()).rfind("<socketlib> fnc=send,code=0x", 0), 0u);
    EXPECT_EQ(p.client.Send(big.data(), 0), 0);
}

// One header and the outcome of scanning it with the given line end. The length counts only where
// rc is 0; in the other rows its 0 is a filler that is not compared.
struct HeaderCase {
    std::string name;
    std::string header;
    std::string lineEnd;
    int rc;
    int length;
};
// GoogleTest finds this by argument type and prints the case name in place of a raw byte dump of
// the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ContentLength : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ContentLength, Scan) {
    const HeaderCase& c = GetParam();
    Pair p;
    const std::string body = "0123456789";
    // Header and body are written before anyone reads, which works in one thread because they are
    // small enough for the socket's buffer. Closing afterwards means a scan that wants more meets
    // the end of the stream instead of waiting for the time-out.
    p.write(c.header + body);
    p.closePeer();
    int length = -1;
    EXPECT_EQ(p.client.getContentLength(&length, c.lineEnd.c_str()), c.rc) << text(p.client.getErrorInfo());
    if (c.rc == 0) {
        EXPECT_EQ(length, c.length);
        // What the scan read beyond the header (or beyond its 2,048 bytes)
        // is handed to the body.
        const std::string rest = (c.header + body).substr(std::min<size_t>(c.header.size(), 2048));
        ByteString got;
        // Asks for no more than was sent. In "crlf" the header promises 1234 bytes but 10 follow,
        // so n is 10; in "upper_case" n is 7 and the body is "0123456". In "field_within_2048" the
        // header is 2147 bytes long, so the rest begins inside the padding and the nine bytes are
        // all 'p'.
        int n = std::min(c.length, static_cast<int>(rest.size()));
        ASSERT_EQ(p.client.Recv(n, &got), 0);
        EXPECT_EQ(text(got), rest.substr(0, static_cast<size_t>(n)));
    }
}

// Longer than the 2,048 bytes the scan covers, so a field placed after this padding is out of its
// reach while one placed before it is still found.
const std::string kPad(2100, 'p');

// The codes in the table: 2 when the scan finds no field, 3 when the field is there but no line
// end follows its value, 4 when the value is not acceptable. Blanks around the digits are allowed,
// but "12x", "-5" and an empty value are not. 67108864 (64 MiB) is the largest length taken; one
// more gives 4, as does a number too large for an int, which must not wrap round.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentLength,
    ::testing::Values(
        HeaderCase{"crlf", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", "\r\n", 0, 1234},
        HeaderCase{"no_field", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", "\r\n", 2, 0},
        HeaderCase{"upper_case", "HTTP/1.0 200 OK\r\nCONTENT-LENGTH:7\r\n\r\n", "\r\n", 0, 7},
        HeaderCase{"blanks_around", "HTTP/1.0 200 OK\r\nContent-Length:  \t10 \r\n\r\n", "\r\n", 0, 10},
        HeaderCase{"lf_line_end", "HTTP/1.0 200 OK\nContent-Length: 5\n\n", "\n", 0, 5},
        HeaderCase{"crlf_pair_ends_lf_scan", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n", "\n", 2, 0},
        HeaderCase{"no_line_end_after_value", "HTTP/1.0 200 OK\ncontent-length: 5\n\n\n\n", "\r\n", 3, 0},
        HeaderCase{"not_a_number", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n", "\r\n", 4, 0},
        HeaderCase{"negative", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", "\r\n", 4, 0},
        HeaderCase{"trailing_garbage", "HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\n", "\r\n", 4, 0},
        HeaderCase{"empty_value", "HTTP/1.0 200 OK\r\nContent-Length: \r\n\r\n", "\r\n", 4, 0},
        HeaderCase{"over_int", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "\r\n", 4, 0},
        HeaderCase{"cap", "HTTP/1.0 200 OK\r\nContent-Length: 67108864\r\n\r\n", "\r\n", 0, 67108864},
        HeaderCase{"over_cap", "HTTP/1.0 200 OK\r\nContent-Length: 67108865\r\n\r\n", "\r\n", 4, 0},
        HeaderCase{"field_within_2048", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\nX-Pad: " + kPad + "\r\n\r\n",
                   "\r\n", 0, 9},
        HeaderCase{"field_beyond_2048", "HTTP/1.0 200 OK\r\nX-Pad: " + kPad + "\r\nContent-Length: 9\r\n\r\n",
                   "\r\n", 2, 0}),
    qxtest::ByName());

TEST(TcpContentLength, ScanStopsAt2048AndTheRestIsBody) {
    Pair p;
    std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nX: ";
    // The text so far is 39 bytes, so 2009 fillers bring it to exactly 2048. No blank line ends
    // this header and the peer stays open: only the byte count can stop the scan, and "ABC" starts
    // at the first byte after it.
    head += std::string(2048 - head.size(), 'q');
    p.write(head + "ABC");
    int length = 0;
    ASSERT_EQ(p.client.getContentLength(&length, "\r\n"), 0);
    EXPECT_EQ(length, 3);
    ByteString body;
    ASSERT_EQ(p.client.Recv(3, &body), 0);
    EXPECT_EQ(text(body), "ABC");
}

TEST(TcpContentLength, HeaderInOneBytePiecesAndBodyInLargeOnes) {
    Pair p;
    std::string body(200000, '\0');
    // Since 7 is odd, the pattern (3, 10, 17, ...) runs through all 256 byte values, zero among
    // them, so code that treated the body as a C string would cut it short.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + 3);
    // The body may be larger than the socket's buffer, so the writer needs its own thread; in this
    // one it could block before the client starts to read. With single bytes the field name and
    // the line ends are split across receives.
    std::thread w([&] {
        std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n";
        for (char ch : head) p.write(std::string(1, ch));
        p.write(body);
    });
    int length = 0;
    ASSERT_EQ(p.client.getContentLength(&length, "\r\n"), 0);
    ByteString got;
    ASSERT_EQ(p.client.Recv(length, &got), 0);
    w.join();
    EXPECT_EQ(text(got), body);
}

TEST(TcpContentLength, PeerClosingInTheHeaderGivesOne) {
    Pair p;
    // Cut in the middle of the field name, so the header is incomplete. The close gives 1 and not
    // the 2 of a finished header without the field.
    p.write("HTTP/1.0 200 OK\r\nContent-");
    p.closePeer();
    int length = 0;
    EXPECT_EQ(p.client.getContentLength(&length, "\r\n"), 1);
}

TEST(TcpCmpFrame, ThreeHundredBytesGoOutAs309) {
    Pair p;
    std::vector<uint8_t> msg = qxtest::testBytes(300, 42);
    ByteString der(msg.data(), static_cast<long>(msg.size()));
    ASSERT_EQ(p.client.sendCMPMessage(0, der), 0);
    std::string got = p.readAll(309);
    ASSERT_EQ(got.size(), 309u);
    // The length field is big-endian and counts the flag byte as well as the message: 300 + 1 =
    // 301 = 0x012D. Four zero bytes and the flag 0 follow, 9 bytes in front of the 300. The
    // explicit 9 is needed because the literal begins with a zero byte, where a plain conversion
    // would stop.
    EXPECT_EQ(got.substr(0, 9), std::string("\x00\x00\x01\x2D\x00\x00\x00\x00\x00", 9));
    EXPECT_EQ(got.substr(9), std::string(msg.begin(), msg.end()));
}

// Here length is the size of the message alone, without the flag, so it is one less than the
// frame's own length field; flag and length are compared only where rc is 0.
struct FrameCase {
    std::string name;
    std::string frame;  // what the peer writes before closing
    int rc;
    int flag;
    size_t length;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// Builds the frame by hand, most significant length byte first: 900001 becomes 00 0D BB A1. The
// length is written as given and not computed from msg, so a case can lie about it. The four bytes
// after it are non-zero by default, which shows that the receiver does not insist on the zeros our
// own side sends.
std::string frameOf(uint32_t len, unsigned char flag, const std::string& msg, const std::string& ignored = "wxyz") {
    std::string f;
    f += static_cast<char>(len >> 24);
    f += static_cast<char>(len >> 16);
    f += static_cast<char>(len >> 8);
    f += static_cast<char>(len);
    f += ignored;
    f += static_cast<char>(flag);
    return f + msg;
}

class CmpFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CmpFrame, Receive) {
    const FrameCase& c = GetParam();
    Pair p;
    // The large frame may not fit the socket's buffer, so it is written from a second thread while
    // this one receives.
    std::thread w([&] {
        p.write(c.frame);
        p.closePeer();
    });
    // Start values that no good case expects, so that a flag or a message left untouched shows up.
    unsigned char flag = 0xEE;
    ByteString der("old");
    int rc = p.client.recvCMPMessage(&flag, &der);
    w.join();
    EXPECT_EQ(rc, c.rc) << text(p.client.getErrorInfo());
    if (c.rc == 0) {
        EXPECT_EQ(flag, c.flag);
        ASSERT_EQ(static_cast<size_t>(der.getLength()), c.length);
        EXPECT_EQ(text(der), c.frame.substr(9));
    }
}

const std::string kLarge(900000, 'L');

// Lengths 0 and 1 both mean an empty message, and the flag is read either way. A frame ending
// within its first nine bytes gives 1; one ending within the message gives 3, as when 10 promises
// nine bytes and three come. The two oversized lengths also carry too few bytes yet give 1, so
// they are refused for the length itself, before the message is read.
INSTANTIATE_TEST_SUITE_P(
    Table, CmpFrame,
    ::testing::Values(FrameCase{"length_0", frameOf(0, 7, ""), 0, 7, 0},
                      FrameCase{"length_1", frameOf(1, 3, ""), 0, 3, 0},
                      FrameCase{"length_6", frameOf(6, 1, "ABCDE"), 0, 1, 5},
                      FrameCase{"large", frameOf(900001, 2, kLarge), 0, 2, 900000},
                      FrameCase{"over_cap", frameOf(1048577, 0, "x"), 1, 0, 0},
                      FrameCase{"huge_length", frameOf(0xFFFFFFFFu, 0, "x"), 1, 0, 0},
                      FrameCase{"short_header", std::string("\x00\x00\x00", 3), 1, 0, 0},
                      FrameCase{"no_flag", frameOf(5, 0, "").substr(0, 8), 1, 0, 0},
                      FrameCase{"short_body", frameOf(10, 0, "abc"), 3, 0, 0}),
    qxtest::ByName());

// python3 builds and reads frames with struct on its own: our frame in, its
// frame out. The peer gives up by itself when nobody comes.
TEST(TcpCmpFrame, PythonPeerBothWays) {
    // The peer is told this port on its command line, and reports on standard output what it
    // received.
    int port = dirtest::freePort();
    qxtest::TempDir dir;
    const std::string script =
        "import socket,struct,sys\n"
        "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
        "s.bind(('127.0.0.1',int(sys.argv[1])));s.listen(1);s.settimeout(60)\n"
        "open(sys.argv[2],'w').write('ready')\n"
        "c,_=s.accept();c.settimeout(60)\n"
        "def rd(n):\n"
        "  b=b''\n"
        "  while len(b)<n:\n"
        "    x=c.recv(n-len(b))\n"
        "    if not x: break\n"
        "    b+=x\n"
        "  return b\n"
        "h=rd(9);(L,)=struct.unpack('>I',h[:4]);m=rd(L-1)\n"
        "print(h[4:8].hex(),h[8],L,m.hex())\n"
        "r=bytes(range(200));c.sendall(struct.pack('>I',len(r)+1)+b'\\0\\0\\0\\0'+bytes([9])+r)\n"
        "c.close()\n";
    qxtest::writeFile(dir.file("peer.py"), script);
    // Filled by the thread that runs the peer, so it must not be read before the join. Standard
    // error is merged into it: a Python traceback would appear in the final comparison.
    std::string out;
    std::thread py([&] {
        qxtest::runCommand("timeout 90 python3 " + qxtest::shq(dir.file("peer.py")) + " " + std::to_string(port) + " " +
                               qxtest::shq(dir.file("ready")) + " 2>&1",
                           &out);
    });
    // The script writes the ready file only after listen, so a connect made once the file exists
    // finds a listener. The loop gives up after 3000 rounds of 10 ms, about 30 seconds, and lets
    // Connect report the failure.
    for (int i = 0; i < 3000 && access(dir.file("ready").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CTCPComm c;
    c.SetTimeOut(30);
    int connected = c.Connect("127.0.0.1", static_cast<unsigned short>(port));
    std::vector<uint8_t> msg = qxtest::testBytes(300, 7);
    ByteString der(msg.data(), static_cast<long>(msg.size()));
    // Each step runs only if the one before succeeded, with -1 marking a step not tried. The
    // assertions wait until after the join, because returning early with the thread still joinable
    // would end the whole program.
    int sent = connected == 0 ? c.sendCMPMessage(0x04, der) : -1;
    unsigned char flag = 0;
    ByteString back;
    int received = sent == 0 ? c.recvCMPMessage(&flag, &back) : -1;
    c.Close();
    py.join();
    ASSERT_EQ(connected, 0) << text(c.getErrorInfo());
    ASSERT_EQ(sent, 0);
    ASSERT_EQ(received, 0) << text(c.getErrorInfo());
    EXPECT_EQ(flag, 9);
    ASSERT_EQ(back.getLength(), 200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(back.getBuffer()[i], i);
    std::string hex;
    for (uint8_t b : msg) {
        char h[3];
        snprintf(h, sizeof h, "%02x", b);
        hex += h;
    }
    // The peer prints the four bytes after the length in hex, the flag, the length field and the
    // message: zeros, 4, 300 + 1 = 301, then the 300 bytes.
    EXPECT_EQ(out, "00000000 4 301 " + hex + "\n");
}

// ---------------------------------------------------------------------------
// Receiving over a TCP connection: the wait bounded by the time-out on the
// socket itself, a long body, and a socket that does not block.

// A loopback TCP connection: the client connected, the peer's end accepted.
struct TcpLink {
    Listener listener;
    CTCPComm client;
    int peer = -1;
    // Connect can finish before accept is called, as the kernel queues the connection, so one
    // thread can play both sides. On failure peer stays -1, which is why the tests check it first.
    explicit TcpLink(int timeOut) {
        client.SetTimeOut(timeOut);
        if (client.Connect("127.0.0.1", static_cast<unsigned short>(listener.port)) == 0)
            peer = ::accept(listener.fd, nullptr, nullptr);
    }
    ~TcpLink() {
        if (peer >= 0) ::close(peer);
    }
    void write(const char* data, size_t n) {
        size_t sent = 0;
        while (sent < n) {
            ssize_t w = ::send(peer, data + sent, n - sent, MSG_NOSIGNAL);
            if (w <= 0) return;
            sent += static_cast<size_t>(w);
        }
    }
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string bodyOf(size_t n, unsigned seed) {
    std::vector<uint8_t> b = qxtest::testBytes(n, seed);
    return std::string(b.begin(), b.end());
}

// A body of megabytes behind a header whose block carries its first bytes,
// sent in odd pieces; the peer keeps the connection open, so the receive
// ends at the length given and waits for nothing more.
TEST(TcpBody, LongBodyArrivesWholeWithoutWaitingForTheClose) {
    TcpLink link(5);
    ASSERT_GE(link.peer, 0);
    const std::string body = bodyOf(3 * 1024 * 1024 + 7, 11);
    const std::string answer =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::thread w([&] {
        // The pieces do not line up with any power-of-two buffer size, and the first one carries
        // the whole header together with the start of the body.
        for (size_t at = 0; at < answer.size(); at += 99991)
            link.write(answer.data() + at, std::min<size_t>(99991, answer.size() - at));
    });
    const auto t0 = std::chrono::steady_clock::now();
    int length = 0;
    ASSERT_EQ(link.client.getContentLength(&length, "\r\n"), 0);
    ASSERT_EQ(length, static_cast<int>(body.size()));
    ByteString out;
    EXPECT_EQ(link.client.RecvPublic(length, &out), 0);
    w.join();
    // The time-out is 5 seconds, so a receive that waited for silence or for the close after the
    // last byte could not finish in under 4.
    EXPECT_LT(secondsSince(t0), 4.0);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(text(out) == body);
}

// A peer that stops half-way: the time-out after the last bytes, not at once
// and not twice over; the partial body is dropped.
TEST(TcpRecvTimeOut, StallInTheBodyGivesTimeOutAfterOneTimeOut) {
    TcpLink link(1);
    ASSERT_GE(link.peer, 0);
    const std::string part = bodyOf(200 * 1024, 12);
    // Sent from this thread before any receive, so the 200 KiB have to fit into the kernel's
    // buffers for the connection. The receive then asks for 1 MiB and stalls after what is there.
    link.write(part.data(), part.size());
    ByteString out("old");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.client.RecvPublic(1024 * 1024, &out), int{CTCPComm::kTimeOut});
    const double waited = secondsSince(t0);
    EXPECT_GE(waited, 0.9);
    // Below 1.9 seconds rules out a second full wait, for instance one for the first bytes and
    // another for the rest.
    EXPECT_LT(waited, 1.9);
    EXPECT_EQ(text(link.client.getErrorInfo()), "Receive Body TimeOut!!");
    EXPECT_EQ(out.getLength(), 0);
}

// A time-out changed between receives is the one waited; the connection
// stays usable after a time-out.
TEST(TcpRecvTimeOut, ChangedTimeOutHoldsForTheNextReceive) {
    TcpLink link(1);
    ASSERT_GE(link.peer, 0);
    char buf[4];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.client.Recv(4, buf), int{CTCPComm::kTimeOut});
    EXPECT_GE(secondsSince(t0), 0.9);
    EXPECT_LT(secondsSince(t0), 1.9);
    link.client.SetTimeOut(2);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.client.Recv(4, buf), int{CTCPComm::kTimeOut});
    EXPECT_GE(secondsSince(t0), 1.9);
    // The accepted ranges, 0.9 to 1.9 and 1.9 to 2.9 seconds, do not overlap, so the measured time
    // tells which of the two time-outs was used.
    EXPECT_LT(secondsSince(t0), 2.9);
    link.write("abcd", 4);
    EXPECT_EQ(link.client.Recv(4, buf), 0);
    EXPECT_EQ(std::string(buf, 4), "abcd");
}

// A socket handed over that does not block is waited on with poll: the
// time-out is still waited in full, and pieces still make the exact count.
TEST(TcpRecvTimeOut, SocketThatDoesNotBlockStillWaitsTheTimeOut) {
    Pair p;
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Only the client's end is changed, and its other status flags are kept by reading them first.
    // The peer's end still blocks, so Pair::write can go on relying on send to wait for room.
    ASSERT_EQ(::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL, 0) | O_NONBLOCK), 0);
    p.closePeer();
    p.client.Attach(sv[0]);
    p.peer = sv[1];
    char buf[8];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.client.Recv(4, buf), int{CTCPComm::kTimeOut});
    // A plain recv on this socket would return at once with EAGAIN; the lower bound shows that the
    // client does not take that for a time-out.
    EXPECT_GE(secondsSince(t0), 0.9);
    EXPECT_EQ(text(p.client.getErrorInfo()), "Receive Body TimeOut!!");
    const std::string body = bodyOf(300 * 1024, 13);
    std::thread w([&] {
        // 307,200 bytes go out as six pieces of 50,000 and one of 7,200, with pauses in which the
        // client is likely to find the socket empty and has to wait again.
        for (size_t at = 0; at < body.size(); at += 50000) {
            p.write(body.substr(at, 50000));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ByteString out;
    EXPECT_EQ(p.client.RecvPublic(static_cast<int>(body.size()), &out), 0);
    w.join();
    EXPECT_TRUE(text(out) == body);
}

// A peer that sends a byte every 200 ms: each receive has its byte well
// within the time-out, but the deadline ends the whole receive.
TEST(TcpDeadline, TrickleIsCutAtTheDeadline) {
    TcpLink link(1);
    ASSERT_GE(link.peer, 0);
    std::atomic<bool> stop{false};
    std::thread w([&] {
        // At most 25 bytes over about 5 seconds, far from the 1000 asked for. By the deadline at
        // 1.5 seconds some eight have come, and no gap reaches the 1 second time-out, so only the
        // deadline can end the receive.
        for (int i = 0; i < 25 && !stop; ++i) {
            link.write("x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    link.client.SetDeadline(t0 + std::chrono::milliseconds(1500));
    ByteString out("old");
    EXPECT_EQ(link.client.RecvPublic(1000, &out), int{CTCPComm::kTimeOut});
    const double waited = secondsSince(t0);
    // Set after the time is taken and before the join, so the writer stops after its current pause
    // and the join does not count in the measurement.
    stop = true;
    w.join();
    EXPECT_GE(waited, 1.4);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(text(link.client.getErrorInfo()), "Receive Body TimeOut!!");
    EXPECT_EQ(out.getLength(), 0);
}

// A deadline nearer than the time-out shortens the wait for silence and the
// connection attempt alike.
TEST(TcpDeadline, NearerThanTheTimeOutBoundsEachWait) {
    TcpLink link(5);
    ASSERT_GE(link.peer, 0);
    auto t0 = std::chrono::steady_clock::now();
    link.client.SetDeadline(t0 + std::chrono::milliseconds(500));
    char buf[4];
    EXPECT_EQ(link.client.Recv(4, buf), int{CTCPComm::kTimeOut});
    EXPECT_LT(secondsSince(t0), 1.0);
    // Past the deadline even bytes waiting are not taken.
    link.write("abcd", 4);
    // The deadline is a fixed point in time and stays in force for later calls, so this receive
    // fails although its four bytes were sent.
    EXPECT_EQ(link.client.Recv(4, buf), int{CTCPComm::kTimeOut});

    CTCPComm c;
    c.SetTimeOut(5);
    t0 = std::chrono::steady_clock::now();
    c.SetDeadline(t0 + std::chrono::milliseconds(700));
    EXPECT_EQ(c.Connect("192.0.2.1", 9), 4);
    EXPECT_LT(secondsSince(t0), 1.5);
}

// The largest Content-Length is the caller's choice, up to the fixed cap.
TEST(TcpContentLength, CallersCapRefusesOneByteMore) {
    // The limit is inclusive: with a cap of 100, a length of 100 passes and 101 gives 4, the same
    // code as a malformed value.
    for (int length : {100, 101}) {
        Pair p;
        p.client.SetMaxContentLength(100);
        p.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        int got = -1;
        EXPECT_EQ(p.client.getContentLength(&got, "\r\n"), length == 100 ? 0 : 4) << length;
        if (length == 100) {
            EXPECT_EQ(got, 100);
        }
    }
    CTCPComm c;
    // A negative cap and one above the fixed maximum both end up as that maximum, so a caller can
    // lower the limit but not lift it.
    c.SetMaxContentLength(-1);
    const int cap = CTCPComm::kMaxContentLength;
    EXPECT_EQ(c.GetMaxContentLength(), cap);
    c.SetMaxContentLength(cap + 1);
    EXPECT_EQ(c.GetMaxContentLength(), cap);
}

// Does nothing, but has to be a real handler: the default action of SIGUSR1 ends the process, and
// an ignored signal would not interrupt the wait.
void onSignal(int) {}

// A signal during the wait neither ends the receive nor shortens what it
// waits for, on both kinds of socket.
TEST(TcpRecv, SignalDuringTheWaitIsRidden) {
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = onSignal;  // no SA_RESTART: the wait returns EINTR
    // The old action is kept and put back at the end, since signal handling belongs to the whole
    // process and other tests share it.
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    for (bool nonBlocking : {false, true}) {
        Pair p;
        if (nonBlocking) {
            int fd[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
            ::fcntl(fd[0], F_SETFL, ::fcntl(fd[0], F_GETFL, 0) | O_NONBLOCK);
            p.closePeer();
            p.client.Attach(fd[0]);
            p.peer = fd[1];
        }
        p.client.SetTimeOut(5);
        // The signal is aimed at the thread that sits in Recv; one sent to the process could be
        // delivered to the writer and interrupt nothing.
        const pthread_t reader = ::pthread_self();
        std::thread w([&] {
            // The first pause gives Recv time to start waiting, so the signal lands at about 100
            // ms and the bytes at about 200 ms. Both lie well within the 5 seconds, so any result
            // but 0 means that the interruption ended the receive.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            p.write("wxyz");
        });
        char buf[4];
        EXPECT_EQ(p.client.Recv(4, buf), 0) << nonBlocking;
        w.join();
        EXPECT_EQ(std::string(buf, 4), "wxyz");
    }
    ::sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
