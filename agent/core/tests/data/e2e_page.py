# A web page's side of the agent's end-to-end layer, written from the wire
# format alone: python3-cryptography, hmac and the openssl command line.
#
#   wrap MACKEY REPLYFILE BODYFILE
#       REPLYFILE holds makecert replies (one JSON text per line). For each:
#       checks "certmac", reads "cert" with openssl x509, RSA-encrypts a fresh
#       secret to it and derives key and IV. BODYFILE holds the plaintexts to
#       send (one per line). Prints per reply: key b64, key hex, iv hex, and
#       the hex of each body under that key, tab-separated.
#   seal KEYHEX IVHEX TEXT          prints the hex of TEXT under key and IV
#   forge KEYHEX IVHEX              prints the hex of a block that does not
#       open under key and IV (a page whose key is not the agent's)
#   open MACKEY FILE                FILE: lines "keyhex<TAB>ivhex<TAB>reply";
#       checks each wrapped reply's "edatamac", deciphers "edata" and prints
#       outer ResultCode, inner ResultCode, inner MessageID, tab-separated.
#   kdf MACKEY E2EID SECRETHEX      prints key hex and iv hex
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys
import tempfile
import warnings

warnings.filterwarnings("ignore")
from cryptography import x509
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.asymmetric import padding as apad
from cryptography.hazmat.primitives.ciphers import Cipher, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import SEED
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import SEED


def kdf(mac_key, e2e_id, secret):
    h1 = hmac.new(e2e_id.encode(), secret, hashlib.sha256).hexdigest()
    out = hmac.new(mac_key.encode(), h1.encode(), hashlib.sha256).digest()
    return out[:16], out[16:32]


def seal(key, iv, text):
    p = padding.PKCS7(128).padder()
    data = p.update(text.encode()) + p.finalize()
    e = Cipher(SEED(key), modes.CBC(iv)).encryptor()
    return (e.update(data) + e.finalize()).hex()


def unseal(key, iv, hextext):
    d = Cipher(SEED(key), modes.CBC(iv)).decryptor()
    data = d.update(bytes.fromhex(hextext)) + d.finalize()
    u = padding.PKCS7(128).unpadder()
    return (u.update(data) + u.finalize()).decode()


def fail(why):
    print("FAIL " + why)
    sys.exit(1)


def check_with_openssl(der):
    with tempfile.NamedTemporaryFile(suffix=".der") as f:
        f.write(der)
        f.flush()
        r = subprocess.run(["openssl", "x509", "-inform", "DER", "-in", f.name, "-noout", "-subject"],
                           capture_output=True, text=True)
        if r.returncode != 0 or "Kestrovan4NP" not in r.stdout:
            fail("openssl x509: " + r.stdout + r.stderr)


def wrap(mac_key, reply_file, body_file):
    bodies = [l.rstrip("\n") for l in open(body_file) if l.strip()]
    read = set()
    for line in open(reply_file):
        if not line.strip():
            continue
        reply = json.loads(line)
        der = base64.b64decode(reply["cert"], validate=True)
        mac = hmac.new(mac_key.encode(), der, hashlib.sha256).hexdigest()
        if mac != reply["certmac"]:
            fail("certmac " + reply["certmac"] + " expected " + mac)
        if der not in read:
            read.add(der)
            check_with_openssl(der)
        cert = x509.load_der_x509_certificate(der)
        secret = os.urandom(32)
        enc = cert.public_key().encrypt(secret, apad.PKCS1v15())
        key, iv = kdf(mac_key, reply["E2ESessionID"], secret)
        cols = [base64.b64encode(enc).decode(), key.hex(), iv.hex()] + [seal(key, iv, b) for b in bodies]
        print("\t".join(cols))


def open_replies(mac_key, path):
    for line in open(path):
        if not line.strip():
            continue
        keyhex, ivhex, text = line.rstrip("\n").split("\t", 2)
        reply = json.loads(text)
        edata = reply.get("edata", "")
        mac = hmac.new(mac_key.encode(), edata.encode(), hashlib.sha256).hexdigest()
        if mac != reply.get("edatamac"):
            print("BADMAC")
            continue
        try:
            inner = json.loads(unseal(bytes.fromhex(keyhex), bytes.fromhex(ivhex), edata))
        except Exception as e:
            print("BADEDATA " + repr(e))
            continue
        print("%d\t%d\t%s" % (reply["ResultCode"], inner["ResultCode"], inner["MessageID"]))


cmd = sys.argv[1]
if cmd == "wrap":
    wrap(sys.argv[2], sys.argv[3], sys.argv[4])
elif cmd == "seal":
    print(seal(bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), sys.argv[4]))
elif cmd == "forge":
    while True:
        block = os.urandom(16).hex()
        try:
            unseal(bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), block)
        except ValueError:
            print(block)
            break
elif cmd == "open":
    open_replies(sys.argv[2], sys.argv[3])
elif cmd == "kdf":
    k, v = kdf(sys.argv[2], sys.argv[3], bytes.fromhex(sys.argv[4]))
    print(k.hex())
    print(v.hex())
else:
    fail("unknown command " + cmd)
