#!/usr/bin/env python3
"""A test certificate authority on loopback that speaks CMP in the TCP frame
(length[4] big-endian, four zero bytes, flag[1], DER message). Requests are
read by the mock CA of toolkit/QXProcess/tests/data/cmp_mock_ca.py (pyasn1-
modules), answers written by its `answer`; certificates are issued around the
public keys of the CRMF requests (TBSCertificate assembled here, signed with
python3-cryptography by the test root).

usage: cmp_ca_server.py <work dir> <port file>

<work dir>/config.json is read again for every connection:
  ca_cert, ca_key   DER files of the issuing root (its key is also the CA's
                    KM key: it opens archives and identity data)
  auth              the authorization code keying the PasswordBasedMacs
  env               the CA environment text of the genp
  km_cert_in_genp   also send the root as the CA's KM certificate
  idn               the subscriber's identification number known to the CA
  silent            read requests, never answer
  reject            {"at": body name, "text": text}: flag-6 reply
  rp_without_extra_certs  the rp names no certificate of its signer
  status            {"at": "ip"|"kup"|"krp"|"rp", "status": n, "texts": [..]}
Every request is kept as <work dir>/req<N>_<body>.der and summarised as one
JSON line in <work dir>/requests.jsonl (<work dir>/busy exists while a
connection is being served); the state of issued certificates and
archived keys lives in <work dir>/state/.
"""
import datetime
import hashlib
import json
import os
import socketserver
import struct
import subprocess
import sys
import tempfile
import traceback

WORK = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
MOCK_DIR = os.path.join(HERE, "..", "..", "..", "QXProcess", "tests", "data")
sys.path.insert(0, os.path.abspath(MOCK_DIR))

import cmp_mock_ca as mock  # noqa: E402
from pbm_check import children, tlv as read_tlv  # noqa: E402

CA_PROT_ENC_CERT = "1.3.6.1.5.5.7.4.1"
CA_KM_CERT = "1.2.410.200005.1.10.1"
ARCHIVE_OID = "1.3.6.1.5.5.7.5.1.4"
ENCRYPTED_VID_OID = "1.2.410.200004.10.1.1.2"
IDENTIFY_DATA_OID = "1.2.410.200004.10.1.1"
VID_OID = "1.2.410.200004.10.1.1.1"
SHA256_RSA = "1.2.840.113549.1.1.11"
SHA256 = "2.16.840.1.101.3.4.2.1"
STATE = os.path.join(WORK, "state")
COUNTER = [0]


def config():
    with open(os.path.join(WORK, "config.json")) as f:
        return json.load(f)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def record(summary):
    with open(os.path.join(WORK, "requests.jsonl"), "a") as f:
        f.write(json.dumps(summary, sort_keys=True) + "\n")


# ---- certificates ------------------------------------------------------------

def utc_time(t):
    return mock.tlv(0x17, t.strftime("%y%m%d%H%M%SZ").encode())


def name(cn):
    def rdn(oid, tag, value):
        return mock.tlv(0x31, mock.seq(mock.oid(oid), mock.tlv(tag, value.encode())))
    return mock.seq(rdn("2.5.4.6", 0x13, "KR"), rdn("2.5.4.10", 0x0C, "cmp test"), rdn("2.5.4.3", 0x0C, cn))


def extension(oid, value, critical=False):
    parts = [mock.oid(oid)]
    if critical:
        parts.append(b"\x01\x01\xff")
    parts.append(mock.octets(value))
    return mock.seq(*parts)


def identify_data(vid):
    """subjectAltName otherName identifyData { realName, userInfo { VID } }."""
    user_info = mock.seq(mock.seq(mock.oid(VID_OID), vid))
    data = mock.seq(mock.utf8("Tester"), user_info)
    other = mock.tlv(0xA0, mock.oid(IDENTIFY_DATA_OID) + mock.ctx(0, data))
    return mock.seq(other)


def issue(cfg, spki, cn, key_usage, vid=None):
    """A certificate for the DER SubjectPublicKeyInfo, signed by the root."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    ca = x509.load_der_x509_certificate(read_file(cfg["ca_cert"]))
    ca_key = serialization.load_der_private_key(read_file(cfg["ca_key"]), None)
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
    serial = int.from_bytes(os.urandom(8), "big") >> 1 | 1
    exts = [extension("2.5.29.15", mock.named_bits(key_usage), True)]
    if vid is not None:
        exts.append(extension("2.5.29.17", identify_data(vid)))
    tbs = mock.seq(mock.ctx(0, mock.integer(2)), mock.integer(serial), mock.algid(SHA256_RSA, b"\x05\x00"),
                   ca.subject.public_bytes(),
                   mock.seq(utc_time(now - datetime.timedelta(minutes=5)), utc_time(now + datetime.timedelta(days=365))),
                   name(cn), spki, mock.ctx(3, mock.seq(*exts)))
    signature = ca_key.sign(tbs, padding.PKCS1v15(), hashes.SHA256())
    return mock.seq(tbs, mock.algid(SHA256_RSA, b"\x05\x00"), mock.bitstring(signature))


def rsa_decrypt(cfg, data):
    """PKCS#1 v1.5 decryption with the root's key by `openssl pkeyutl`."""
    with tempfile.TemporaryDirectory() as d:
        write_file(os.path.join(d, "in"), data)
        return subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", cfg["ca_key"], "-keyform", "DER",
                               "-in", os.path.join(d, "in")], check=True, capture_output=True).stdout


def open_encrypted_value(cfg, der):
    """EncryptedValue { [2] encSymmKey, encValue } under DES-OFB with the
    profile's fixed IV, opened by `openssl pkeyutl` and `openssl enc`."""
    bits = []

    def walk(start, end):
        for tag, _, c, e in children(der, start, end):
            if tag == 0x03:
                bits.append(der[c + 1:e])
            elif tag & 0x20:
                walk(c, e)
    _, c, e = read_tlv(der, 0)
    walk(c, e)
    key = rsa_decrypt(cfg, bits[0])
    with tempfile.TemporaryDirectory() as d:
        write_file(os.path.join(d, "in"), bits[1])
        plain = subprocess.run(["openssl", "enc", "-d", "-des-ofb", "-nopad", "-K", key.hex(), "-iv",
                                mock.IV8.hex(), "-in", os.path.join(d, "in"), "-provider", "legacy", "-provider",
                                "default"], check=True, capture_output=True).stdout
    return plain[:-plain[-1]]


def vid_of(cfg, encrypted_vid):
    """Opens the EncryptedVID with the root's key and computes the VID from
    the IDN the CA knows and the R inside: SHA-256 twice over HashContent."""
    _, c, e = read_tlv(encrypted_vid, 0)
    enc = None
    for tag, _, cc, ce in children(encrypted_vid, c, e):
        if tag in (0x84, 0xA4):
            enc = encrypted_vid[cc:ce]
            if tag == 0xA4:
                _, ic, ie = read_tlv(enc, 0)
                enc = enc[ic:ie]
    plain = rsa_decrypt(cfg, enc)
    _, c, e = read_tlv(plain, 0)
    random = None
    for tag, _, cc, ce in children(plain, c, e):
        if tag == 0x03:
            random = plain[cc + 1:ce]
    if random is None and plain[0] == 0x03:
        random = plain[c + 1:e]
    hash_content = mock.seq(mock.tlv(0x13, cfg["idn"].encode()), mock.bitstring(random))
    virtual_id = hashlib.sha256(hashlib.sha256(hash_content).digest()).digest()
    return mock.seq(mock.algid(SHA256), mock.ctx(0, mock.octets(virtual_id)))


# ---- requests ----------------------------------------------------------------

def request_messages(der):
    """(certReqId, SPKI DER or None, {control OID: value DER}, {regInfo OID:
    value DER}) of every CertReqMsg of an ir, kur or krr."""
    parts = children(der, *read_tlv(der, 0)[1:])
    body = der[parts[1][1]:parts[1][3]]
    _, bc, be = read_tlv(body, 0)
    out = []
    for _, _, mc, me in children(body, *read_tlv(body, bc)[1:]):
        fields = children(body, mc, me)
        cert_req = fields[0]
        req_fields = children(body, cert_req[2], cert_req[3])
        _, ic, ie = read_tlv(body, req_fields[0][1])
        req_id = int.from_bytes(body[ic:ie], "big", signed=True)
        spki = None
        for tag, s, c, e in children(body, req_fields[1][2], req_fields[1][3]):
            if tag == 0xA6:
                spki = b"\x30" + body[s + 1:e]
        controls = {}
        if len(req_fields) > 2:
            for _, _, c, e in children(body, req_fields[2][2], req_fields[2][3]):
                atv = children(body, c, e)
                o = mock._oid_text(body[atv[0][2]:atv[0][3]])
                controls[o] = body[atv[1][1]:atv[1][3]]
        reg = {}
        for tag, _, c, e in fields[1:]:
            if tag == 0x30:
                for _, _, ac, ae in children(body, c, e):
                    atv = children(body, ac, ae)
                    o = mock._oid_text(body[atv[0][2]:atv[0][3]])
                    reg[o] = body[atv[1][1]:atv[1][3]]
        out.append((req_id, spki, controls, reg))
    return out



# ---- answers -----------------------------------------------------------------

class Session:
    def __init__(self, cfg):
        self.cfg = cfg
        self.nonce = os.urandom(16).hex()
        self.tmp = tempfile.mkdtemp(dir=WORK)

    def base(self, body, req):
        spec = {"body": body, "dir": self.tmp, "sender_dn_from": "ca_cert.der", "sender_nonce": self.nonce}
        if req.get("senderNonce"):
            spec["recip_nonce"] = req["senderNonce"]
        write_file(os.path.join(self.tmp, "ca_cert.der"), read_file(self.cfg["ca_cert"]))
        write_file(os.path.join(self.tmp, "ca_key.der"), read_file(self.cfg["ca_key"]))
        return spec

    def pbm(self):
        return {"pbm": self.cfg.get("auth", "")}

    def save(self, name, data):
        write_file(os.path.join(self.tmp, name), data)
        return name

    def status_for(self, body):
        s = self.cfg.get("status")
        return s if s and s.get("at") == body else None

    def answer(self, der, req):
        body = req["body"]
        if body == "genm":
            spec = self.base("genp", req)
            infos = [{"oid": CA_PROT_ENC_CERT, "value_file": "ca_cert.der"}]
            if self.cfg.get("km_cert_in_genp"):
                infos.append({"oid": CA_KM_CERT, "value_file": "ca_cert.der"})
            spec["infos"] = infos
            spec["free_text"] = [self.cfg.get("env", "gen_cert=both$alg_name=RSA$alg_info=2048$")]
            spec["protect"] = self.pbm() if req.get("protectionAlg") == mock.PBM_OID else {"sign_key": "ca_key.der"}
            return mock.answer(spec)
        if body in ("ir", "kur"):
            return self.certificates(der, req, "ip" if body == "ir" else "kup")
        if body == "krr":
            return self.recovery(der, req)
        if body == "rr":
            spec = self.base("rp", req)
            s = self.status_for("rp")
            one = {"status": s["status"], "texts": s.get("texts", [])} if s else {"status": 0}
            spec["statuses"] = [one for _ in req.get("revocations", [])]
            spec["protect"] = {"sign_key": "ca_key.der"}
            if not self.cfg.get("rp_without_extra_certs"):
                spec["extra_certs"] = ["ca_cert.der"]
            return mock.answer(spec)
        return None

    def certificates(self, der, req, kind):
        cfg = self.cfg
        env = cfg.get("env", "")
        spec = self.base(kind, req)
        spec["protect"] = self.pbm() if kind == "ip" else {"sign_key": "ca_key.der"}
        s = self.status_for(kind)
        if s:
            spec["responses"] = [{"id": 0, "status": s["status"], "texts": s.get("texts", [])}]
            return mock.answer(spec)
        spec["ca_pubs"] = ["ca_cert.der"]
        messages = request_messages(der)
        sign_spki = next((m[1] for m in messages if m[0] == 0), None)
        vid = None
        for _, _, _, reg in messages:
            if ENCRYPTED_VID_OID in reg and cfg.get("idn"):
                vid = vid_of(cfg, reg[ENCRYPTED_VID_OID])
        responses = []
        for req_id, spki, controls, reg in messages:
            r = {"id": req_id}
            if req_id == 1 and "km_key_gen=ca" in env and spki is None:
                # The CA makes the KM key and sends it encrypted to the sign key.
                from cryptography.hazmat.primitives import serialization
                from cryptography.hazmat.primitives.asymmetric import rsa
                key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
                spki = key.public_key().public_bytes(serialization.Encoding.DER,
                                                     serialization.PublicFormat.SubjectPublicKeyInfo)
                pkcs8 = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption())
                self.save("sign_spki.der", sign_spki)
                r["private_key"] = {"file": self.save("ca_made_km.der", pkcs8), "to": "sign_spki.der"}
                write_file(os.path.join(STATE, "ca_made_km.der"), pkcs8)
            if spki is None:
                continue
            usage = [0] if req_id == 0 else [2] if req_id == 1 else [0, 2]
            cert = issue(cfg, spki, "cmp user %d" % req_id, usage, vid if req_id == 0 else None)
            r["cert"] = self.save("cert%d.der" % req_id, cert)
            write_file(os.path.join(STATE, "%s_cert%d.der" % (kind, req_id)), cert)
            if ARCHIVE_OID in controls:
                value = controls[ARCHIVE_OID]
                # PKIArchiveOptions [0] EncryptedKey: the EncryptedValue inside.
                _, c, e = read_tlv(value, 0)
                write_file(os.path.join(STATE, "archive_encrypted_value.der"), value[c:e])
                write_file(os.path.join(STATE, "archive_cert.der"), cert)
            responses.append(r)
        spec["responses"] = responses
        return mock.answer(spec)

    def recovery(self, der, req):
        cfg = self.cfg
        spec = self.base("krp", req)
        spec["protect"] = self.pbm()
        s = self.status_for("krp")
        if s:
            spec["status"] = s["status"]
            spec["texts"] = s.get("texts", [])
            return mock.answer(spec)
        archive = os.path.join(STATE, "archive_encrypted_value.der")
        if not os.path.exists(archive):
            spec["status"] = 2
            spec["texts"] = ["no archived key"]
            return mock.answer(spec)
        key = open_encrypted_value(cfg, read_file(archive))
        messages = request_messages(der)
        sign_spki = next(m[1] for m in messages if m[0] == 0)
        self.save("sign_spki.der", sign_spki)
        spec["pairs"] = [{"cert": self.save("km_cert.der", read_file(os.path.join(STATE, "archive_cert.der"))),
                          "private_key": {"file": self.save("km_key.der", key), "to": "sign_spki.der"}}]
        return mock.answer(spec)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        busy = os.path.join(WORK, "busy")
        write_file(busy, b"")
        try:
            self.serve()
        finally:
            os.remove(busy)

    def serve(self):
        sock = self.request
        sock.settimeout(30)
        cfg = config()
        session = Session(cfg)
        while True:
            head = read_exact(sock, 8)
            if head is None:
                return
            length = struct.unpack(">I", head[:4])[0]
            frame = read_exact(sock, length)
            if frame is None:
                return
            der = frame[1:]
            COUNTER[0] += 1
            try:
                req = mock.decode(der)
            except Exception as exc:  # noqa: BLE001 - recorded for the test
                record({"n": COUNTER[0], "error": str(exc)})
                traceback.print_exc()
                return
            write_file(os.path.join(WORK, "req%d_%s.der" % (COUNTER[0], req["body"])), der)
            summary = {k: req[k] for k in ("body", "requests", "revocations", "protectionAlg", "sender", "recipient")
                       if k in req}
            summary["n"] = COUNTER[0]
            if req["body"] in ("ir", "kur", "krr"):
                summary["reg"] = sorted({o for m in request_messages(der) for o in m[3]})
                summary["controls"] = [sorted(m[2]) for m in request_messages(der)]
            record(summary)
            if cfg.get("silent") or req["body"] == "pkiconf":
                continue
            reject = cfg.get("reject")
            if reject and reject.get("at") == req["body"]:
                text = reject["text"].encode() + b"\x00"
                sock.sendall(struct.pack(">I", len(text) + 1) + b"\x00\x00\x00\x00\x06" + text)
                continue
            try:
                answer = session.answer(der, req)
            except Exception as exc:  # noqa: BLE001 - recorded for the test
                record({"n": COUNTER[0], "error": repr(exc)})
                traceback.print_exc()
                return
            if answer is None:
                return
            sock.sendall(struct.pack(">I", len(answer) + 1) + b"\x00\x00\x00\x00\x00" + answer)


class Server(socketserver.TCPServer):
    allow_reuse_address = True


os.makedirs(STATE, exist_ok=True)
write_file(os.path.join(WORK, "requests.jsonl"), b"")
with Server(("127.0.0.1", 0), Handler) as server:
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()
