#!/usr/bin/env python3
"""A test identity-verification server on loopback.
Usage: ivs_server.py <fixture dir> <work dir> <port file>.

Each request is kept in <work dir>/last_request. Its body is compared byte
for byte with the request template filled with the values the request
carries, and the CipherValue of a B1 request is decrypted with
`openssl pkeyutl` under the key-management key; <work dir>/verdict gets "ok"
or what differed. <work dir>/idn holds the expected identity number.
<work dir>/scenario chooses the answer:
  ok / code:N       RespCode 0 or N, signed by the server's signing key
  nonce             another nonce
  type              the other request type
  tampered          the signed part changed after signing
  forged            a genuine answer with RespCode 20004 and a forged
                    <RespCode>0</RespCode> in front of the signed part
  twice             the signed part twice
  alpha             RespCode "abc", signed
  rogue             signed by a key the directory does not hold
"""
import base64
import os
import re
import socketserver
import subprocess
import sys
import tempfile

FIX, WORK, PORT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
NS = "http://www.w3.org/2001/04/xmlenc#"
HEAD = ['<?xml version="1.0"?>', '<!DOCTYPE IVS SYSTEM "./config/ivs.dtd">', "<IVS>",
        '<MessageHeader Header="Request">', "<HeaderInfo>", "<GenerateDate>{date}</GenerateDate>",
        "<Nonce>{nonce}</Nonce>", "<RequestCert>{requester}</RequestCert>", "</HeaderInfo>",
        "</MessageHeader>"]
A1 = HEAD + ['<MessageType Type="A1">', "<RequestInfo>", "<Destination>{destination}</Destination>",
             "</RequestInfo>", "</MessageType>", "</IVS>"]
B1 = HEAD + ['<MessageType Type="B1">', "<RequestInfo>", "<Destination>{destination}</Destination>",
             "<PersonInfo>", '<EncryptedData Type = "' + NS + 'Element xmlns="' + NS + '">',
             '<EncryptedMethod Algorithm = "' + NS + '#rsa-1_5"/>', "<CipherData>",
             "<CipherValue>{cipher}</CipherValue>", "</CipherData>", "</EncryptedData>",
             "</EncryptedMethod Algorithm>", "</PersonInfo>", "</RequestInfo>", "</MessageType>", "</IVS>"]


def field(body, name):
    m = re.search(("<%s>(.*?)</%s>" % (name, name)).encode(), body, re.S)
    return m.group(1).decode() if m else ""


def openssl(args, data):
    return subprocess.run(["openssl"] + args, input=data, capture_output=True,
                          env=dict(os.environ, OPENSSL_CONF="/dev/null")).stdout


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def judge(body):
    kind = "B1" if b'<MessageType Type="B1">' in body else "A1"
    values = {"date": field(body, "GenerateDate"), "nonce": field(body, "Nonce"),
              "requester": field(body, "RequestCert"), "destination": field(body, "Destination"),
              "cipher": field(body, "CipherValue")}
    want = "\n".join(B1 if kind == "B1" else A1).format(**values).encode()
    if body != want:
        return kind, values["nonce"], "template differs"
    if not re.fullmatch(r"\d{14}", values["date"]) or len(base64.b64decode(values["nonce"])) != 20:
        return kind, values["nonce"], "date or nonce malformed"
    if kind == "B1":
        plain = openssl(["pkeyutl", "-decrypt", "-inkey", os.path.join(FIX, "km.key")],
                        base64.b64decode(values["cipher"]))
        if plain.decode(errors="replace") != read(os.path.join(WORK, "idn")):
            return kind, values["nonce"], "CipherValue is not the IDN"
    return kind, values["nonce"], "ok"


def answer(kind, nonce, scenario):
    code, signer = "0", "sign"
    if scenario.startswith("code:"):
        code = scenario[5:]
    if scenario in ("forged",):
        code = "20004"
    if scenario == "alpha":
        code = "abc"
    if scenario == "rogue":
        signer = "rogue"
    if scenario == "nonce":
        nonce = base64.b64encode(b"\x01" * 20).decode()
    if scenario == "type":
        kind = "A1" if kind == "B1" else "B1"
    ivs = ("<IVS>\n<MessageHeader Header=\"Response\">\n<Nonce>%s</Nonce>\n</MessageHeader>\n"
           "<MessageType Type=\"%s\">\n<RespCode>%s</RespCode>\n<RespDesc>test answer</RespDesc>\n"
           "</MessageType>\n</IVS>" % (nonce, kind, code)).encode()
    digest = openssl(["dgst", "-sha1", "-binary"], ivs)
    signature = openssl(["dgst", "-sha1", "-sign", os.path.join(FIX, signer + ".key")], ivs)
    with open(os.path.join(FIX, signer + ".der"), "rb") as f:
        cert = f.read()
    if scenario == "tampered":
        ivs = ivs.replace(b"test answer", b"test answeR")
    signed = ivs
    if scenario == "twice":
        signed = ivs + b"\n" + ivs
    prefix = b"<RespCode>0</RespCode>\n" if scenario == "forged" else b""
    return (b'<?xml version="1.0"?>\n<IVSResponse>\n' + prefix + signed + b"\n<Signature>\n<DigestValue>" +
            base64.b64encode(digest) + b"</DigestValue>\n<SignatureValue>" + base64.b64encode(signature) +
            b"</SignatureValue>\n<X509Certificate>" + base64.b64encode(cert) +
            b"</X509Certificate>\n</Signature>\n</IVSResponse>")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(20)
        data = b""
        while b"\n\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return
            data += chunk
        head, body = data.split(b"\n\n", 1)
        length = 0
        for line in head.split(b"\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = sock.recv(4096)
            if not chunk:
                break
            body += chunk
        with open(os.path.join(WORK, "last_request"), "wb") as f:
            f.write(head + b"\n\n" + body)
        kind, nonce, verdict = judge(body)
        with open(os.path.join(WORK, "verdict"), "w") as f:
            f.write(verdict)
        reply = answer(kind, nonce, read(os.path.join(WORK, "scenario"), "ok"))
        sock.sendall(b"HTTP/1.0 200 OK\nContent-Type: application/IVS-response\nContent-Length: " +
                     str(len(reply)).encode() + b"\n\n" + reply)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    with open(PORT_FILE + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(PORT_FILE + ".tmp", PORT_FILE)
    server.serve_forever()
