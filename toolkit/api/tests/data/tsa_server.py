#!/usr/bin/env python3
"""A test time-stamping authority on loopback: answers HTTP POSTs with
`openssl ts -reply`. Usage: tsa_server.py <work dir> <port file>.

The work dir holds tsa.cnf (with signer and certificates); each request's raw
bytes (header and body) are kept in <work dir>/last_request. Paths:
  /nolength  the answer carries no Content-Length
  /big       the answer announces Content-Length 7167 and sends nothing
  /error     status line 500, but the body is the real answer
  anything else: status 200 and the answer.
"""
import os
import socket
import socketserver
import subprocess
import sys
import tempfile

WORK = sys.argv[1]


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(20)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = sock.recv(4096)
            if not chunk:
                break
            body += chunk
        with open(os.path.join(WORK, "last_request"), "wb") as f:
            f.write(head + b"\r\n\r\n" + body)
        target = head.split(b"\r\n")[0].split(b" ")[1]
        with tempfile.TemporaryDirectory() as tmp:
            q = os.path.join(tmp, "q.tsq")
            r = os.path.join(tmp, "r.tsr")
            with open(q, "wb") as f:
                f.write(body)
            subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(WORK, "tsa.cnf"),
                            "-queryfile", q, "-out", r], cwd=WORK, capture_output=True,
                           env=dict(os.environ, OPENSSL_CONF="/dev/null"))
            answer = open(r, "rb").read() if os.path.exists(r) else b""
        if target == b"/nolength":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\n\r\n" + answer)
        elif target == b"/big":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 7167\r\n\r\n")
        else:
            status = b"500 Internal Server Error" if target == b"/error" else b"200 OK"
            sock.sendall(b"HTTP/1.0 " + status + b"\r\nContent-Type: application/timestamp-reply\r\n"
                         b"Content-Length: " + str(len(answer)).encode() + b"\r\n\r\n" + answer)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()
