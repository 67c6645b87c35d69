#!/usr/bin/env python3
"""Clients that sent their hello and closed while they waited in the listen
queue, with the server's connections at their cap.

usage: gone_in_queue.py <port> <ca.pem> <server pid> <pages> <gone>

<pages> kept-alive connections call once a second until they are past the
time in which a new connection is spared at the cap. The server's process is
stopped; <gone> clients each connect, send the TLS 1.3 ClientHello of
openssl s_client and close, and the process goes on. Each page then calls
again on its connection. Prints: answered=<calls answered>/<pages>
"""
import os
import signal
import socket
import ssl
import sys
import time

from hello_flood import call, canned_hello, tls


def main():
    port, ca, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    pages, gone = int(sys.argv[4]), int(sys.argv[5])
    ctx = ssl.create_default_context(cafile=ca)
    hello = canned_hello("X25519")
    conns = [tls(port, ctx) for _ in range(pages)]
    # Calls a second apart (the server ends a connection idle for 3 s) until
    # the pages are past the time a new connection is spared at the cap.
    start = time.monotonic()
    round = 0
    while True:
        for i, c in enumerate(conns):
            if not call(c, "/before%d.%d" % (round, i)):
                sys.exit("page %d was not answered before" % i)
        if time.monotonic() - start > 3.5:
            break
        time.sleep(1.0)
        round += 1
    os.kill(pid, signal.SIGSTOP)
    try:
        for _ in range(gone):
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(hello)
            s.close()
        time.sleep(0.2)  # their FINs are in
    finally:
        os.kill(pid, signal.SIGCONT)
    time.sleep(0.5)
    answered = 0
    for i, c in enumerate(conns):
        try:
            answered += call(c, "/again%d" % i)
        except (OSError, ValueError):
            pass
        c.close()
    print("answered=%d/%d" % (answered, pages), flush=True)


if __name__ == "__main__":
    main()
