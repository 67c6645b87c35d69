#!/usr/bin/env python3
"""An independent peer for WS-Security encryption of SOAP messages.

decrypt MSG OUT [--rsa KEY.pem] [--kek HEX] [--key HEX]
    Unwraps every EncryptedKey of the Security header (RSA PKCS#1 v1.5 or
    OAEP with python3-cryptography, or the RFC 3217 Triple-DES key wrap with
    --kek) and decrypts every EncryptedData its ReferenceList names; without
    an EncryptedKey the header's own ReferenceList names them and --key gives
    the content key. TripleDES and SEED CBC with python3-cryptography, ARIA
    through `openssl enc -d -aria-128-cbc`. Writes the message without its
    Security header. Fails when an EncryptedData is left.

encrypt MSG CERT.pem CIPHER TRANSPORT OUT [--append] [--element NAME]
    Encrypts the Body's content (or the whole first element named NAME) with
    a random content key, wraps it for the certificate (rsa15 | oaep) and
    puts the EncryptedKey with its ReferenceList in front of the Security
    header's entries (after them with --append). Prints the content key.
"""
import base64
import os
import subprocess
import sys
import xml.dom.minidom as minidom

from cryptography import x509
from cryptography.hazmat.decrepit.ciphers.algorithms import SEED, TripleDES
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, modes

XENC = "http://www.w3.org/2001/04/xmlenc#"
DS = "http://www.w3.org/2000/09/xmldsig#"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
SOAPS = ("http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope")
XMLNS = "http://www.w3.org/2000/xmlns/"

CONTENT = {
    "http://www.w3.org/2001/04/xmlenc#tripledes-cbc": ("3des", 24, 8),
    "http://www.w3.org/2007/05/xmldsig-more#seed128-cbc": ("seed", 16, 16),
    "urn:qxtk:xmlsec:2011#aria128-cbc": ("aria", 16, 16),
}
NAMES = {v[0]: k for k, v in CONTENT.items()}
RSA15 = XENC + "rsa-1_5"
OAEP = XENC + "rsa-oaep-mgf1p"
KW3DES = XENC + "kw-tripledes"


def cbc(name, key, iv, data, encrypting):
    if name == "aria":
        args = ["openssl", "enc", "-e" if encrypting else "-d", "-aria-128-cbc", "-nopad",
                "-K", key.hex(), "-iv", iv.hex()]
        return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout
    algo = TripleDES(key) if name == "3des" else SEED(key)
    c = Cipher(algo, modes.CBC(iv))
    op = c.encryptor() if encrypting else c.decryptor()
    return op.update(data) + op.finalize()


def elements(node):
    for c in node.childNodes:
        if c.nodeType == c.ELEMENT_NODE:
            yield c
            yield from elements(c)


def child(node, ns, local):
    for c in node.childNodes:
        if c.nodeType == c.ELEMENT_NODE and c.namespaceURI == ns and c.localName == local:
            return c
    return None


def text(node):
    return "".join(c.data for c in node.childNodes if c.nodeType == c.TEXT_NODE).strip()


def envelope_parts(doc):
    env = doc.documentElement
    assert env.namespaceURI in SOAPS, "not a SOAP envelope"
    header = child(env, env.namespaceURI, "Header")
    body = child(env, env.namespaceURI, "Body")
    return env, header, body


def security(header):
    return child(header, WSSE, "Security") if header is not None else None


def cipher_value(owner):
    cd = child(owner, XENC, "CipherData")
    return base64.b64decode(text(child(cd, XENC, "CipherValue")))


def kw3des_unwrap(kek, wrapped):
    iv0 = bytes.fromhex("4adda22c79e82105")
    tmp = cbc("3des", kek, iv0, wrapped, False)[::-1]
    plain = cbc("3des", kek, tmp[:8], tmp[8:], False)
    cek, icv = plain[:-8], plain[-8:]
    h = hashes.Hash(hashes.SHA1())
    h.update(cek)
    assert h.finalize()[:8] == icv, "key wrap check value"
    return cek


def namespaces_in_scope(node):
    decls = {}
    while node is not None and node.nodeType == node.ELEMENT_NODE:
        for i in range(node.attributes.length):
            a = node.attributes.item(i)
            if a.name == "xmlns" or a.name.startswith("xmlns:"):
                decls.setdefault(a.name, a.value)
        node = node.parentNode
    return decls


def decrypt_data(doc, data, key):
    method = child(data, XENC, "EncryptionMethod").getAttribute("Algorithm")
    name, key_len, block = CONTENT[method]
    assert len(key) == key_len, "content key length"
    raw = cipher_value(data)
    plain = cbc(name, key, raw[:block], raw[block:], False)
    plain = plain[: -plain[-1]]
    decls = namespaces_in_scope(data.parentNode)
    wrapper = "<w %s>%s</w>" % (
        " ".join('%s="%s"' % (k, v.replace("&", "&amp;").replace('"', "&quot;")) for k, v in decls.items()),
        plain.decode("utf-8"),
    )
    frag = minidom.parseString(wrapper.encode("utf-8")).documentElement
    parent = data.parentNode
    for n in list(frag.childNodes):
        parent.insertBefore(doc.importNode(n, True), data)
    parent.removeChild(data)


def by_id(doc, ident):
    for e in elements(doc):
        if e.getAttribute("Id") == ident:
            return e
    raise SystemExit("no element with Id " + ident)


def refs(owner):
    rl = child(owner, XENC, "ReferenceList")
    if rl is None:
        return []
    return [r.getAttribute("URI")[1:] for r in rl.childNodes
            if r.nodeType == r.ELEMENT_NODE and r.localName == "DataReference"]


def cmd_decrypt(args):
    msg, out = args[0], args[1]
    opts = dict(zip(args[2::2], args[3::2]))
    doc = minidom.parse(msg)
    _, header, _ = envelope_parts(doc)
    sec = security(header)
    assert sec is not None, "no Security header"
    done = 0
    for entry in [e for e in sec.childNodes if e.nodeType == e.ELEMENT_NODE]:
        if entry.namespaceURI != XENC:
            continue
        if entry.localName == "EncryptedKey":
            method = child(entry, XENC, "EncryptionMethod").getAttribute("Algorithm")
            wrapped = cipher_value(entry)
            if method in (RSA15, OAEP):
                with open(opts["--rsa"], "rb") as f:
                    priv = serialization.load_pem_private_key(f.read(), None)
                pad = padding.PKCS1v15() if method == RSA15 else padding.OAEP(
                    mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
                key = priv.decrypt(wrapped, pad)
            else:
                assert method == KW3DES, method
                key = kw3des_unwrap(bytes.fromhex(opts["--kek"]), wrapped)
            names = refs(entry)
        elif entry.localName == "ReferenceList":
            key = bytes.fromhex(opts["--key"])
            names = refs(sec)
        else:
            continue
        for ident in names:
            decrypt_data(doc, by_id(doc, ident), key)
            done += 1
    assert done > 0, "nothing decrypted"
    for e in elements(doc):
        assert not (e.namespaceURI == XENC and e.localName == "EncryptedData"), "EncryptedData left"
    sec.parentNode.removeChild(sec)
    with open(out, "wb") as f:
        f.write(doc.toxml("utf-8"))


def cmd_encrypt(args):
    msg, cert_path, name, transport, out = args[:5]
    rest = args[5:]
    append = "--append" in rest
    element = rest[rest.index("--element") + 1] if "--element" in rest else None
    doc = minidom.parse(msg)
    env, header, body = envelope_parts(doc)
    uri = NAMES[name]
    _, key_len, block = CONTENT[uri]
    key = os.urandom(key_len)
    if element:
        target = next(e for e in elements(doc) if e.tagName == element or e.localName == element)
        plain = target.toxml("utf-8")
        type_uri = XENC + "Element"
    else:
        target = body
        plain = "".join(c.toxml() for c in body.childNodes).encode("utf-8")
        type_uri = XENC + "Content"
    pad = block - len(plain) % block
    iv = os.urandom(block)
    ct = cbc(name, key, iv, plain + os.urandom(pad - 1) + bytes([pad]), True)
    with open(cert_path, "rb") as f:
        pub = x509.load_pem_x509_certificate(f.read()).public_key()
    pad_scheme = padding.PKCS1v15() if transport == "rsa15" else padding.OAEP(
        mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
    wrapped = pub.encrypt(key, pad_scheme)
    data_id = "ED-" + os.urandom(4).hex()
    ed = minidom.parseString(
        '<xenc:EncryptedData xmlns:xenc="%s" Id="%s" Type="%s"><xenc:EncryptionMethod Algorithm="%s"/>'
        "<xenc:CipherData><xenc:CipherValue>%s</xenc:CipherValue></xenc:CipherData></xenc:EncryptedData>"
        % (XENC, data_id, type_uri, uri, base64.b64encode(iv + ct).decode())).documentElement
    ek = minidom.parseString(
        '<xenc:EncryptedKey xmlns:xenc="%s" Id="EK-%s"><xenc:EncryptionMethod Algorithm="%s"/>'
        "<xenc:CipherData><xenc:CipherValue>%s</xenc:CipherValue></xenc:CipherData>"
        '<xenc:ReferenceList><xenc:DataReference URI="#%s"/></xenc:ReferenceList></xenc:EncryptedKey>'
        % (XENC, os.urandom(4).hex(), RSA15 if transport == "rsa15" else OAEP,
           base64.b64encode(wrapped).decode(), data_id)).documentElement
    ed = doc.importNode(ed, True)
    if element:
        target.parentNode.replaceChild(ed, target)
    else:
        for c in list(body.childNodes):
            body.removeChild(c)
        body.appendChild(ed)
    sec = security(header)
    if sec is None:
        sec = doc.createElementNS(WSSE, "wsse:Security")
        sec.setAttributeNS(XMLNS, "xmlns:wsse", WSSE)
        header.insertBefore(sec, header.firstChild)
    ek = doc.importNode(ek, True)
    if append:
        sec.appendChild(ek)
    else:
        sec.insertBefore(ek, sec.firstChild)
    with open(out, "wb") as f:
        f.write(doc.toxml("utf-8"))
    print(key.hex())


if __name__ == "__main__":
    {"decrypt": cmd_decrypt, "encrypt": cmd_encrypt}[sys.argv[1]](sys.argv[2:])
