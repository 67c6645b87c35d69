# A fake web server of the process library's session tests: its own PKI
# (root CA, server certificates, CRL) issued from the keys in the data folder,
# the root and the CRL served over HTTP on loopback, and the server's half of
# the envelope, session encryption and key exchange, done with
# python3-cryptography, hashlib and the openssl command line only.
#
# usage: session_server.py <data dir> <work dir>
# Prints "ready <port>", then answers one line per request line on stdin:
# "ok <fields...>" or "err <why>". Fields are hex unless said otherwise.
import base64
import datetime
import hashlib
import http.server
import os
import struct
import subprocess
import sys
import threading
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.x509.oid import NameOID

DATA, WORK = sys.argv[1], sys.argv[2]
TAG_OPEN = "<Kestrovan:ENCRYTPED_DATA>"
TAG_CLOSE = "</Kestrovan:ENCRYTPED_DATA>"
CIPHERS = {16: "des-cbc", 32: "des-ede3-cbc", 48: "seed-cbc", 64: "aria-128-cbc", 65: "aria-192-cbc",
           66: "aria-256-cbc", 80: "aes-128-cbc", 81: "aes-192-cbc", 82: "aes-256-cbc"}
LEGACY = ("des-cbc", "seed-cbc")


def pair_sizes(alg):
    return {16: (8, 8), 32: (24, 8), 65: (24, 16), 81: (24, 16), 66: (32, 16), 82: (32, 16),
            240: (32, 32)}.get(alg, (16, 16))


# --- PKI -------------------------------------------------------------------

def load_key(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return serialization.load_pem_private_key(f.read(), None, unsafe_skip_rsa_key_validation=True)


ROOT_KEY, SERVER_KEY = load_key("root.key"), load_key("server.key")
ROOT_NAME = x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                       x509.NameAttribute(NameOID.ORGANIZATION_NAME, "QXTest"),
                       x509.NameAttribute(NameOID.COMMON_NAME, "SessionRootCA")])
NOW = datetime.datetime.now(datetime.timezone.utc)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "QXTest"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def issue(subject, key, issuer_name, issuer_key, not_before, not_after, ca=False, usage=None, dns=None,
          crl_url=None):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(not_before).not_valid_after(not_after)
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), False))
    if ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
        usage = usage or dict(key_cert_sign=True, crl_sign=True)
    if usage is not None:
        flags = dict(digital_signature=False, content_commitment=False, key_encipherment=False,
                     data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                     encipher_only=False, decipher_only=False)
        flags.update(usage)
        b = b.add_extension(x509.KeyUsage(**flags), True)
    if not ca:
        # Certificates of this PKI name their policy; the path check needs one.
        b = b.add_extension(x509.CertificatePolicies([x509.PolicyInformation(
            x509.ObjectIdentifier("1.2.410.200004.5.4.1.2"), None)]), False)
    if dns:
        b = b.add_extension(x509.SubjectAlternativeName([x509.DNSName(d) for d in dns]), False)
    if crl_url:
        b = b.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            [x509.UniformResourceIdentifier(crl_url)], None, None, None)]), False)
    return b.sign(issuer_key, hashes.SHA256())


def make_pki(port):
    crl_url = "http://127.0.0.1:%d/crl/root.crl" % port
    day = datetime.timedelta(days=1)
    root = issue(ROOT_NAME, ROOT_KEY, ROOT_NAME, ROOT_KEY, NOW - 3650 * day, NOW + 3650 * day, ca=True)
    enc = dict(digital_signature=True, key_encipherment=True)
    certs = {
        "root": root,
        "server": issue(name("www.session.test"), SERVER_KEY, ROOT_NAME, ROOT_KEY, NOW - day, NOW + 365 * day,
                        usage=enc, dns=["www.session.test"], crl_url=crl_url),
        "expired": issue(name("www.session.test"), SERVER_KEY, ROOT_NAME, ROOT_KEY, NOW - 800 * day,
                         NOW - 400 * day, usage=enc, dns=["www.session.test"], crl_url=crl_url),
        "selfsigned": issue(name("www.session.test"), SERVER_KEY, name("www.session.test"), SERVER_KEY,
                            NOW - day, NOW + 365 * day, usage=enc, dns=["www.session.test"]),
        "otherhost": issue(name("other.session.test"), SERVER_KEY, ROOT_NAME, ROOT_KEY, NOW - day,
                           NOW + 365 * day, usage=enc, dns=["other.session.test"], crl_url=crl_url),
        "nokeyenc": issue(name("www.session.test"), SERVER_KEY, ROOT_NAME, ROOT_KEY, NOW - day,
                          NOW + 365 * day, usage=dict(digital_signature=True, key_agreement=True),
                          dns=["www.session.test"], crl_url=crl_url),
    }
    for n, c in certs.items():
        der = c.public_bytes(serialization.Encoding.DER)
        with open(os.path.join(WORK, n + ".der"), "wb") as f:
            f.write(der)
        with open(os.path.join(WORK, n + ".b64"), "w") as f:
            f.write(base64.b64encode(der).decode())
    with open(os.path.join(WORK, "server.pem"), "wb") as f:
        f.write(certs["server"].public_bytes(serialization.Encoding.PEM))
    crl = (x509.CertificateRevocationListBuilder().issuer_name(ROOT_NAME)
           .last_update(NOW - datetime.timedelta(hours=1)).next_update(NOW + 30 * day)
           .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ROOT_KEY.public_key()), False)
           .add_extension(x509.CRLNumber(1), False)
           .sign(ROOT_KEY, hashes.SHA256()))
    return root.public_bytes(serialization.Encoding.DER), crl.public_bytes(serialization.Encoding.DER)


class Handler(http.server.BaseHTTPRequestHandler):
    root = b""
    crl = b""

    def do_GET(self):
        body = Handler.crl if "/crl" in self.path else Handler.root
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# --- crypto ------------------------------------------------------------------

def openssl_enc(alg, key, iv, data, decrypt=False):
    cipher = CIPHERS[alg]
    cmd = ["openssl", "enc", "-" + cipher, "-K", key.hex(), "-iv", iv.hex()]
    if decrypt:
        cmd.append("-d")
    if cipher in LEGACY:
        cmd += ["-provider", "legacy", "-provider", "default"]
    r = subprocess.run(cmd, input=data, capture_output=True)
    if r.returncode != 0:
        raise ValueError("openssl enc: " + r.stderr.decode(errors="replace").strip().replace(" ", "_")[:80])
    return r.stdout


def der_items(b):
    """The TLVs of a DER content: list of (tag, value)."""
    out, i = [], 0
    while i < len(b):
        tag = b[i]
        i += 1
        n = b[i]
        i += 1
        if n & 0x80:
            k = n & 0x7F
            n = int.from_bytes(b[i:i + k], "big")
            i += k
        out.append((tag, b[i:i + n]))
        i += n
    return out


def oid_text(v):
    arcs = [v[0] // 40, v[0] % 40]
    x = 0
    for c in v[1:]:
        x = (x << 7) | (c & 0x7F)
        if not c & 0x80:
            arcs.append(x)
            x = 0
    return ".".join(map(str, arcs))


def read_envelope(der):
    """Content key, IV, cipher OID and encrypted content of an EnvelopedData
    (or of a ContentInfo holding one); the key transport is undone with the
    server's RSA key (PKCS#1 v1.5 or OAEP, as the recipient info says)."""
    (tag, body), = der_items(der)
    items = der_items(body)
    if items[0][0] == 0x06:  # ContentInfo
        if oid_text(items[0][1]) != "1.2.840.113549.1.7.3":
            raise ValueError("not_enveloped_data")
        (tag, body), = der_items(items[1][1])
        items = der_items(body)
    rest = [it for it in items if it[0] in (0x31, 0x30)]
    recipients, eci = rest[0], rest[1]
    (rtag, ktri), = der_items(recipients[1])[:1]
    k = der_items(ktri)
    key_alg = oid_text(der_items(k[2][1])[0][1])
    encrypted_key = k[3][1]
    e = der_items(eci[1])
    alg = der_items(e[1][1])
    cipher_oid = oid_text(alg[0][1])
    iv = alg[1][1]
    if e[2][0] == 0x80:
        encrypted = e[2][1]
    else:
        encrypted = b"".join(v for t, v in der_items(e[2][1]))
    oaep = key_alg == "1.2.840.113549.1.1.7"
    pad = padding.OAEP(padding.MGF1(hashes.SHA1()), hashes.SHA1(), None) if oaep else padding.PKCS1v15()
    key = SERVER_KEY.decrypt(encrypted_key, pad)
    return key, iv, cipher_oid, encrypted


def der_tlv(tag, value):
    n = len(value)
    if n < 0x80:
        head = bytes([n])
    else:
        k = (n.bit_length() + 7) // 8
        head = bytes([0x80 | k]) + n.to_bytes(k, "big")
    return bytes([tag]) + head + value


def as_content_info(der):
    """A bare EnvelopedData wrapped in the ContentInfo openssl reads."""
    (tag, body), = der_items(der)
    if der_items(body)[0][0] == 0x06:
        return der
    oid = bytes.fromhex("2a864886f70d010703")
    return der_tlv(0x30, der_tlv(0x06, oid) + der_tlv(0xA0, der))


def cms_decrypt(der):
    der = as_content_info(der)
    path = os.path.join(WORK, "envelope.der")
    with open(path, "wb") as f:
        f.write(der)
    r = subprocess.run(["openssl", "cms", "-decrypt", "-inform", "DER", "-in", path,
                        "-recip", os.path.join(WORK, "server.pem"), "-inkey", os.path.join(DATA, "server.key"),
                        "-provider", "legacy", "-provider", "default"], capture_output=True)
    if r.returncode != 0:
        (tag, body), = der_items(der)
        inner = der_items(der_items(der_items(body)[1][1])[0][1])
        eci = [it for it in inner if it[0] == 0x30][-1]
        raise ValueError("openssl_cms(" + oid_text(der_items(der_items(eci[1])[1][1])[0][1]) + "): " + r.stderr.decode(errors="replace").strip().replace(" ", "_")[:80])
    return r.stdout


def derive(alg, key, iv, envelope):
    s = key + iv
    r = hashlib.sha1(envelope).digest()
    block = b"".join(hashlib.sha256(hashlib.sha1(s + hashlib.sha1(salt + s + r).digest()).digest()).digest()
                     for salt in (b"A", b"BB", b"CCC", b"DDDD"))
    k, v = pair_sizes(alg)
    return [block[0:k], block[k:k + v], block[k + v:2 * k + v], block[2 * k + v:2 * k + 2 * v]]


def unframe(text):
    if TAG_OPEN in text:
        text = text[text.index(TAG_OPEN) + len(TAG_OPEN):text.index(TAG_CLOSE)]
    f = base64.b64decode(text, validate=True)
    n = int.from_bytes(f[3:7], "big")
    if len(f) != 7 + n:
        raise ValueError("frame_length")
    return f[2], f[7:]


def sign_body(body):
    # 16-bit random length, random, 32-bit SignedData length, SignedData.
    (m,) = struct.unpack(">H", body[:2])
    random = body[2:2 + m]
    (k,) = struct.unpack(">I", body[2 + m:6 + m])
    signed = body[6 + m:]
    if len(signed) != k:
        raise ValueError("sign_body_length")
    return random, signed


def frame(ftype, payload):
    # The server writes the version as two ASCII digits.
    f = b"10" + bytes([ftype]) + len(payload).to_bytes(4, "big") + payload
    return TAG_OPEN + base64.b64encode(f).decode() + TAG_CLOSE


# Content-encryption OIDs openssl's CMS does not know.
NOT_IN_OPENSSL_CMS = ("1.2.410.100001.1.20",)


def open_session_envelope(alg, envelope):
    key, iv, cipher_oid, encrypted = read_envelope(envelope)
    content = openssl_enc(alg, key, iv, encrypted, decrypt=True)
    if cipher_oid not in NOT_IN_OPENSSL_CMS and cms_decrypt(envelope) != content:
        raise ValueError("cms_and_enc_differ")
    return content, key, iv, derive(alg, key, iv, envelope)


# --- requests -----------------------------------------------------------------

def handle(words):
    op, a = words[0], words[1:]
    if op == "open21":
        # A type-21 frame of an envelope: its content, key, IV and the pairs.
        alg = int(a[0])
        ftype, env = unframe(a[1])
        if ftype != 21:
            raise ValueError("type_%d" % ftype)
        content, key, iv, pairs = open_session_envelope(alg, env)
        trailer_ok = len(content) >= 32 and hashlib.sha256(content[:-32]).digest() == content[-32:]
        return [content.hex(), key.hex(), iv.hex()] + [p.hex() for p in pairs] + ["1" if trailer_ok else "0"]
    if op == "openns":
        alg = int(a[0])
        env = base64.b64decode(a[1], validate=True)
        content, key, iv, pairs = open_session_envelope(alg, env)
        return [content.hex(), key.hex(), iv.hex()]
    if op == "openframe":
        # A session frame under a key and IV: its type, the plain data and
        # whether its trailer is the SHA-256 of the data.
        alg, key, iv = int(a[0]), bytes.fromhex(a[1]), bytes.fromhex(a[2])
        ftype, payload = unframe(a[3])
        plain = openssl_enc(alg, key, iv, payload, decrypt=True)
        data, trailer = plain[:-32], plain[-32:]
        ok = len(plain) >= 32 and hashlib.sha256(data).digest() == trailer
        return [str(ftype), plain.hex(), "1" if ok else "0"]
    if op == "mkframe":
        # A type-0 frame of data || SHA-256(data) (or of the raw bytes given
        # as "raw:<hex>") under a key and IV.
        alg, key, iv = int(a[0]), bytes.fromhex(a[1]), bytes.fromhex(a[2])
        if a[3].startswith("raw:"):
            plain = bytes.fromhex(a[3][4:])
        else:
            data = bytes.fromhex(a[3]) if a[3] != "-" else b""
            plain = data + hashlib.sha256(data).digest()
        return [frame(0, openssl_enc(alg, key, iv, plain))]
    if op == "enc":
        alg, key, iv = int(a[0]), bytes.fromhex(a[1]), bytes.fromhex(a[2])
        return [base64.b64encode(openssl_enc(alg, key, iv, bytes.fromhex(a[3]))).decode()]
    if op == "dec":
        alg, key, iv = int(a[0]), bytes.fromhex(a[1]), bytes.fromhex(a[2])
        return [openssl_enc(alg, key, iv, base64.b64decode(a[3], validate=True), decrypt=True).hex()]
    if op == "challenge":
        # A challenge message: "challenge=<32 random bytes>&sid=<sid>" under
        # the shared challenge key and IV, or the plain text given as
        # "plain:<hex>".
        alg, key, iv = int(a[0]), bytes.fromhex(a[1]), bytes.fromhex(a[2])
        if a[3].startswith("plain:"):
            plain, challenge = bytes.fromhex(a[3][6:]), b""
        else:
            challenge = b""
            while len(challenge) < 32:
                c = os.urandom(1)
                if c != b"&":
                    challenge += c
            plain = b"challenge=" + challenge + b"&sid=" + bytes.fromhex(a[3])
        return [base64.b64encode(openssl_enc(alg, key, iv, plain)).decode(), challenge.hex() or "-"]
    if op == "reply":
        # The library's answer to a challenge: URL-decoded, its envelope
        # opened, the content key checked against the session id the server
        # keys with and the content against the challenge; the pairs.
        alg, keyed_sid, challenge, reply = int(a[0]), bytes.fromhex(a[1]), bytes.fromhex(a[2]), a[3]
        prefix = "encryptedData="
        if not reply.startswith(prefix):
            raise ValueError("no_prefix")
        encoded = reply[len(prefix):]
        inner = encoded[len(TAG_OPEN):-len(TAG_CLOSE)]
        if not encoded.startswith(TAG_OPEN) or not encoded.endswith(TAG_CLOSE):
            raise ValueError("tags")
        if "+" in inner or "=" in inner:
            raise ValueError("unencoded_plus_or_equals")
        text = urllib.parse.unquote(inner)
        if "/" in text and "/" not in inner:
            raise ValueError("slash_encoded")
        ftype, env = unframe(text)
        if ftype != 21:
            raise ValueError("type_%d" % ftype)
        content, key, iv, pairs = open_session_envelope(alg, env)
        digest = hashlib.sha1(keyed_sid).digest()
        if key != digest[:16]:
            raise ValueError("content_key")
        if iv != hashlib.sha1(digest[16:20]).digest()[:16]:
            raise ValueError("content_iv")
        if content != challenge + hashlib.sha256(challenge).digest():
            raise ValueError("content")
        return [key.hex(), iv.hex()] + [p.hex() for p in pairs]
    if op == "block":
        # The key block of a secret and a random (hex each).
        alg = int(a[0])
        key, iv, env = bytes.fromhex(a[1]), bytes.fromhex(a[2]), bytes.fromhex(a[3])
        s = key + iv
        r = hashlib.sha1(env).digest()
        return [b"".join(hashlib.sha256(hashlib.sha1(s + hashlib.sha1(salt + s + r).digest()).digest()).digest()
                         for salt in (b"A", b"BB", b"CCC", b"DDDD")).hex()]
    if op == "open23":
        # A type-23 frame: the envelope opened, its sign body read, and the
        # session pairs derived from its key and IV.
        alg = int(a[0])
        ftype, env = unframe(a[1])
        if ftype != 23:
            raise ValueError("type_%d" % ftype)
        content, key, iv, pairs = open_session_envelope(alg, env)
        random, signed = sign_body(content)
        return [random.hex() or "-", signed.hex()] + [p.hex() for p in pairs]
    if op == "signbody":
        random, signed = sign_body(bytes.fromhex(a[0]))
        return [random.hex() or "-", signed.hex()]
    if op == "unframe":
        # Type and payload (hex) of one of our frames.
        ftype, payload = unframe(a[0])
        return [str(ftype), payload.hex()]
    raise ValueError("unknown_op")


def main():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = httpd.server_address[1]
    Handler.root, Handler.crl = make_pki(port)
    threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    print("ready %d" % port, flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            print("ok " + " ".join(handle(words)), flush=True)
        except Exception as e:  # the test reads the reason
            print("err " + (str(e).replace(" ", "_").replace("\n", "_") or type(e).__name__), flush=True)
    sys.stdout.flush()
    os._exit(0)


main()
