# The display texts and kept values of the extension formatters, built from
# python3-cryptography's parsed values and the formatters' format strings
# (Korean words in code page 949). Read by pextformatters_test.cpp.
#   python3 expected_ext_texts.py CERT.der...
# prints one line per value: "<file base name>|<dotted extension OID>|<key>|<hex of the bytes>",
# or "...|<key>|ERR" where the formatter must refuse the value.
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.x509.oid import ExtensionOID, NameOID

KO = lambda s: s.encode("cp949")
ISSUER_HEADING = KO("인증서 발급자: \r\n")
CA_ISSUERS = KO("인증 기관 발급자(1.3.6.1.5.5.7.48.2)")
OCSP = KO("온라인 인증서 상태 프로토콜(1.3.6.1.5.5.7.48.1)")
NC_HEADING = KO("소유자 및 소유자 대체 명칭 규정:\r\n")
DIR_LABEL = KO("디렉토리 주소:\r\n\t")
ANY_POLICY = KO("모든 발급 정책")
REAL_NAME = KO("          실명=")
HASH_ALG = KO("             해쉬 알고리즘=")
ISSUER_POLICY = KO("\t\t발급자 인증정책")
SUBJECT_POLICY = KO("\t\t호환될 인증정책")
REQUIRE_EXPLICIT = KO("허용되지 않는 정책이 허용되는 인증경로 길이 : ")
INHIBIT_MAPPING = KO("PolicyMapping이 허용되는 인증경로 길이 : ")

SHORT_KEYS = {NameOID.COMMON_NAME: "cn", NameOID.ORGANIZATIONAL_UNIT_NAME: "ou", NameOID.ORGANIZATION_NAME: "o",
              NameOID.COUNTRY_NAME: "c", NameOID.LOCALITY_NAME: "l", NameOID.EMAIL_ADDRESS: "e"}
HASH_NAMES = {"1.3.14.3.2.26": "SHA1", "2.16.840.1.101.3.4.2.1": "SHA256", "1.2.840.113549.2.5": "MD5",
              "1.2.410.200004.1.2": "HAS160"}
PURPOSES = {"1.3.6.1.5.5.7.3.1": "id-kp-serverAuth", "1.3.6.1.5.5.7.3.2": "id-kp-clientAuth",
            "1.3.6.1.5.5.7.3.3": "id-kp-codeSigning", "1.3.6.1.5.5.7.3.4": "id-kp-emailProtection",
            "1.3.6.1.5.5.7.3.5": "id-kp-ipsecEndSystem", "1.3.6.1.5.5.7.3.6": "id-kp-ipsecTunnel",
            "1.3.6.1.5.5.7.3.7": "id-kp-ipsecUser", "1.3.6.1.5.5.7.3.8": "id-kp-timeStamping",
            "1.3.6.1.5.5.7.3.9": "id-kp-OCSPSigning", "1.2.410.200004.10.1.2": "id-kisa-HSM"}
REASONS = [("unused", 0x8000), ("key_compromise", 0x4000), ("ca_compromise", 0x2000),
           ("affiliation_changed", 0x1000), ("superseded", 0x0800), ("cessation_of_operation", 0x0400),
           ("certificate_hold", 0x0200), ("privilege_withdrawn", 0x0100), ("aa_compromise", 0x0080)]
REASON_TEXT = {"unused": "unused", "key_compromise": "keyCompromise", "ca_compromise": "cACompromise",
               "affiliation_changed": "affiliationChanged", "superseded": "superseded",
               "cessation_of_operation": "cessationOfOperation", "certificate_hold": "certificateHold",
               "privilege_withdrawn": "privilegeWithdrawn", "aa_compromise": "aACompromise"}


def blanks(oid):
    return oid.dotted_string.replace(".", " ").encode()


def der_len(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, body):
    return bytes([tag]) + der_len(len(body)) + body


def oid_der(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = bytearray()
    for i, a in enumerate([arcs[0] * 40 + arcs[1]] + arcs[2:]):
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.append(0x80 | (a & 0x7F))
            a >>= 7
        body += bytes(reversed(chunk))
    return tlv(0x06, bytes(body))


def read_tlv(b, i):
    tag = b[i]
    n = b[i + 1]
    j = i + 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(b[j:j + k], "big")
        j += k
    return tag, b[j:j + n], j + n


def children(body):
    out, i = [], 0
    while i < len(body):
        tag, val, i2 = read_tlv(body, i)
        out.append((tag, val, body[i:i2]))
        i = i2
    return out


def oid_text(content):
    arcs, v = [], 0
    for x in content:
        v = (v << 7) | (x & 0x7F)
        if not x & 0x80:
            arcs.append(v)
            v = 0
    first = 0 if arcs[0] < 40 else 1 if arcs[0] < 80 else 2
    return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])


def dn_text(name):
    parts = []
    for rdn in reversed(list(name.rdns)):
        parts.append(b"+".join(SHORT_KEYS[a.oid].encode() + b"=" + KO(a.value) for a in rdn))
    return b",".join(parts)


def ip_text(v):
    if isinstance(v, (ipaddress.IPv4Network, ipaddress.IPv6Network)):
        return f"{v.network_address}/{v.netmask}".encode()
    return str(v).encode()


def other_name_der(gn):
    return tlv(0xA0, oid_der(gn.type_id.dotted_string) + tlv(0xA0, gn.value))


def other_name_text(gn):
    """The otherName text of the general-name display (plain hex)."""
    tid = gn.type_id.dotted_string
    if tid == "1.2.410.200004.10.1.1":
        _, body, _ = read_tlv(gn.value, 0)
        parts = children(body)
        text = b"     identifyData:\r\n" + REAL_NAME + KO(parts[0][1].decode("utf-8"))
        if len(parts) > 1:
            attr = children(parts[1][1])[0][1]  # the first AttributeTypeAndValue
            vid_parts = children(children(attr)[1][1])  # its value, the VID: hashAlg, [0] virtualID
            hash_oid = oid_text(children(vid_parts[0][1])[0][1])
            virtual_id = children(vid_parts[1][1])[0][1]
            text += b"\r\n" + b"          VID:\r\n" + HASH_ALG + HASH_NAMES.get(hash_oid, hash_oid.replace(".", " ")).encode()
            text += b"\r\n" + b"             virtualID=" + virtual_id.hex().encode()
        return text
    prefix = {"2.5.4.3": b"     cn=", "2.5.4.5": KO("     일련번호="), "2.5.4.6": b"     c=", "2.5.4.10": b"     o=",
              "2.5.4.11": b"     ou="}.get(tid, b"     " + tid.replace(".", " ").encode() + b"=")
    return prefix + gn.value.hex().encode()


def label_value(gn):
    """(label, display value, kept value) of one GeneralName; otherName values as hex of its DER."""
    if isinstance(gn, x509.OtherName):
        der = other_name_der(gn)
        return b"Other Name:\r\n", der.hex().encode(), der
    if isinstance(gn, x509.RFC822Name):
        return b"RFC822 Name=", gn.value.encode(), gn.value.encode()
    if isinstance(gn, x509.DNSName):
        return b"DNS Name=", gn.value.encode(), gn.value.encode()
    if isinstance(gn, x509.DirectoryName):
        return DIR_LABEL, dn_text(gn.value), dn_text(gn.value)
    if isinstance(gn, x509.UniformResourceIdentifier):
        return b"URL=", gn.value.encode(), gn.value.encode()
    if isinstance(gn, x509.IPAddress):
        v = gn.value
        packed = v.network_address.packed + v.netmask.packed if hasattr(v, "netmask") else v.packed
        return b"IP Address=", ip_text(v), packed
    if isinstance(gn, x509.RegisteredID):
        return b"Registered ID=", blanks(gn.value), blanks(gn.value)
    raise ValueError(gn)


def int_octets(n):
    b = n.to_bytes((n.bit_length() + 8) // 8, "big", signed=True)
    if len(b) >= 2 and b[0] in (0, 0xFF):
        b = b[1:]
    return b


def split_url(url, cdp):
    scheme, rest = url.split("://", 1)
    scheme = scheme.lower()
    authority, _, path = rest.partition("/")
    host, _, port = authority.partition(":")
    port = int(port) if port else {"http": 80, "ldap": 389}.get(scheme, 0)
    if cdp and scheme == "http":
        path = "/" + path
    return scheme, host, port, path


out = []


def emit(name, oid, key, data):
    out.append(f"{name}|{oid}|{key}|{data.hex() if isinstance(data, bytes) else data}")


def aki(name, oid, v):
    t = b""
    if v.key_identifier is not None:
        t = b"KeyID=" + v.key_identifier.hex().encode()
        emit(name, oid, "kid", v.key_identifier)
    if v.authority_cert_issuer is not None:
        t += (b"\r\n" if t else b"") + ISSUER_HEADING
        names = list(v.authority_cert_issuer)
        for i, gn in enumerate(names):
            label, shown, kept = label_value(gn)
            if isinstance(gn, x509.OtherName):
                label = b"Other Name="
            t += label + shown + (b"\r\n" if i + 1 < len(names) else b"")
        emit(name, oid, "issuer", kept)
    if v.authority_cert_serial_number is not None:
        serial = int_octets(v.authority_cert_serial_number)
        t += (b"\r\nCertificate SerialNumber=" if t else b"Certificate SerialNumber=") + serial.hex().encode()
        emit(name, oid, "serial", serial)
    emit(name, oid, "text", t)


def aia(name, oid, v):
    descs = list(v)
    if not descs:
        emit(name, oid, "text", b"AuthorityInfoAccess :empty")
        return
    t, slots = b"", {}
    for i, d in enumerate(descs):
        t += (b"\r\n" if i else b"") + f"[{i + 1}]AuthorityInfoAccess :".encode()
        m = d.access_method.dotted_string
        t += b"\r\n\tAccess Method = " + (CA_ISSUERS if m == "1.3.6.1.5.5.7.48.2" else OCSP if m == "1.3.6.1.5.5.7.48.1"
                                          else b"Unknown(" + blanks(d.access_method) + b")")
        _, shown, kept = label_value(d.access_location)
        t += b"\r\n\tAlternative Name:" + b"\r\n\t\tURL=" + shown
        if m == "1.3.6.1.5.5.7.48.2":
            slots[1] = kept
        elif m == "1.3.6.1.5.5.7.48.1":
            slots[2] = kept
    emit(name, oid, "text", t)
    for s in (1, 2, 3, 4):
        emit(name, oid, f"slot{s}", slots.get(s, b""))
        if s in slots and b"://" in slots[s]:
            scheme, host, port, path = split_url(slots[s].decode(), False)
            if scheme in ("http", "ldap"):
                emit(name, oid, f"split{s}", f"{scheme} {host} {port} {path}".encode())


def cdp(name, oid, v):
    t, urls, http, other, crl_issuer = b"", [], b"", b"", None
    for n, p in enumerate(v, 1):
        t += (b"\r\n" if n > 1 else b"") + f"[{n}] CRL Distribution Point\r\n".encode()
        if p.full_name is not None:
            t += b"     Distribution Point Name:\r\n" + b"\t     Full Name: \r\n"
            for i, gn in enumerate(p.full_name):
                label, shown, kept = label_value(gn)
                if isinstance(gn, x509.UniformResourceIdentifier):
                    if gn.value.startswith("h"):
                        http = kept
                    else:
                        other = kept
                if len(urls) < 3:
                    urls.append(kept)
                if i == 0:
                    t += b"\t          " + label
                t += (b" " * 15 if isinstance(gn, x509.DirectoryName) else b"") + shown
                t += b"\r\n" if i + 1 < len(p.full_name) else b""
        elif p.relative_name is not None:
            t += b"     Distribution Point Name:\r\n" + b"\t     Issuer RDN \r\n"
        if p.reasons is not None:
            t += b"\r\n     CRL Reason="
            for key, _ in REASONS:
                if any(r.name == key for r in p.reasons):
                    t += b" " + REASON_TEXT[key].encode() + b","
            t = t[:-1] + b" "
        if p.crl_issuer is not None:
            t += b"\r\n     CRL Issuer:\r\n"
            for i, gn in enumerate(p.crl_issuer):
                label, shown, kept = label_value(gn)
                if i == 0:
                    t += b"\t     " + label
                if isinstance(gn, x509.DirectoryName):
                    t += b" " * 10
                    crl_issuer = gn.value
                t += shown + (b"\r\n" if i + 1 < len(p.crl_issuer) else b"")
            if crl_issuer is None:
                emit(name, oid, "text", "ERR")
                return
    emit(name, oid, "text", t)
    emit(name, oid, "urlcount", str(len(urls)).encode())
    for i, u in enumerate(urls):
        emit(name, oid, f"url{i}", u)
    chosen = http or other
    emit(name, oid, "url", chosen)
    if chosen:
        scheme, host, port, path = split_url(chosen.decode(), True)
        emit(name, oid, "split", f"{scheme} {host} {port} {path}".encode())
    if crl_issuer is not None:
        emit(name, oid, "crlissuer", dn_text(crl_issuer))


def alt_names(name, oid, v):
    parts = []
    identify = [gn for gn in v if isinstance(gn, x509.OtherName) and gn.type_id.dotted_string == "1.2.410.200004.10.1.1"]
    if identify and oid == "2.5.29.17":
        # The first identifyData otherName's value inside its [0].
        emit(name, oid, "identifydata", tlv(0xA0, identify[0].value))
    for gn in v:
        label, shown, _ = label_value(gn)
        if isinstance(gn, x509.OtherName):
            shown = other_name_text(gn)
        parts.append(label + shown)
    emit(name, oid, "text", b"\r\n".join(parts))


def name_constraints(name, oid, v):
    t = NC_HEADING
    for heading, subtrees, first in ((b"    PERMITTEDSUBTREES:\r\n", v.permitted_subtrees, True),
                                     (b"    EXCLUDEDSUBTREES:\r\n", v.excluded_subtrees, False)):
        if subtrees is None:
            continue
        t += (b"" if first else b"\r\n") + heading
        t += b"\r\n".join(b"\t\t" + label_value(gn)[0] + label_value(gn)[1] for gn in subtrees)
    emit(name, oid, "text", t)


def policies(name, oid, v):
    t, oids, cps, notice, org = b"", [], None, None, None
    for info in v:
        oids.append(info.policy_identifier.dotted_string)
        n = len(oids)
        shown = ANY_POLICY if info.policy_identifier.dotted_string == "2.5.29.32.0" else \
            info.policy_identifier.dotted_string.encode()
        t += f"[{n}] Certificate Policy : \r\n\tPolicyIdentifier=".encode() + shown + b"\r\n"
        for q, qual in enumerate(info.policy_qualifiers or [], 1):
            qid = b"CPS" if isinstance(qual, str) else b"User Notice"
            t += f"\t[{n},{q}] Policy Qualifier Info:\r\n\t\tPolicy Qualifier Id=".encode() + qid + b"\r\n"
            if isinstance(qual, str):
                cps = qual.encode()
                t += b"\t\tQualifier:\r\n" + b"\t\t\t" + cps + b"\r\n"
                continue
            t += b"\t\tQualifier:\r\n"
            if qual.notice_reference is not None:
                org = KO(qual.notice_reference.organization)
                t += b"\t\t\tNotice Reference:\r\n" + b"\t\t\t\tOrganization=" + org + b"\r\n"
                t += b"\t\t\t\tNotice Number=" + ", ".join(str(x) for x in qual.notice_reference.notice_numbers).encode()
                t += b"\r\n"
            if qual.explicit_text is not None:
                notice = KO(qual.explicit_text)
                t += b"\t\t\tNotice Text=" + notice + b"\r\n"
    emit(name, oid, "text", t)
    emit(name, oid, "oids", ",".join(oids).encode())
    emit(name, oid, "cps", cps or b"")
    emit(name, oid, "notice", notice or b"")
    emit(name, oid, "org", org or b"")


def mappings(name, oid, raw):
    t = b"Certificate Policies Mappings : \r\n"
    _, body, _ = read_tlv(raw, 0)
    for i, (_, pair, _) in enumerate(children(body)):
        issuer, subject = (oid_text(c[1]) for c in children(pair))
        t += f"\t[{i}]\r\n".encode() + ISSUER_POLICY + issuer.replace(".", " ").encode() + b"\r\n"
        t += SUBJECT_POLICY + subject.replace(".", " ").encode() + b"\r\n"
    emit(name, oid, "text", t)


def policy_constraints(name, oid, v):
    t = b""
    if v.require_explicit_policy is not None:
        t += REQUIRE_EXPLICIT + f"{v.require_explicit_policy}\r\n".encode()
    if v.inhibit_policy_mapping is not None:
        t += INHIBIT_MAPPING + f"{v.inhibit_policy_mapping}\r\n".encode()
    emit(name, oid, "text", t)


def key_usage(name, oid, v):
    bits = [("digital_signature", 0x80, "Digital Signature"), ("content_commitment", 0x40, "Non Repudiation"),
            ("key_encipherment", 0x20, "Key Encipherment"), ("data_encipherment", 0x10, "Data Encipherment"),
            ("key_agreement", 0x08, "Key Agreement"), ("key_cert_sign", 0x04, "Key Cert Sign"),
            ("crl_sign", 0x02, "CRL Sign")]
    first, names = 0, []
    for attr, bit, text in bits:
        if getattr(v, attr):
            first |= bit
            names.append(text)
    agreement = v.key_agreement
    if agreement and v.encipher_only:
        first |= 0x01
        names.append("Encipher Only")
    octets = bytes([first])
    if agreement and v.decipher_only:
        octets += b"\x80"
        names.append("Decipherment Only")
    emit(name, oid, "bits", octets)
    emit(name, oid, "text", ", ".join(names).encode() + b" (" + octets.hex().encode() + b")")


def ext_key_usage(name, oid, v):
    emit(name, oid, "text", b"\r\n".join(PURPOSES.get(p.dotted_string, p.dotted_string.replace(".", " ")).encode()
                                          for p in v))


def basic_constraints(name, oid, v):
    length = "None" if v.path_length is None else str(v.path_length)
    kind = "CA" if v.ca else "User"
    emit(name, oid, "text", f"Subject Type={kind}, Path Length Constraint={length}".encode())
    emit(name, oid, "text_ko", KO(f"주체 종류={kind}, 경로 길이 제한={length}"))


HANDLERS = {ExtensionOID.AUTHORITY_KEY_IDENTIFIER: aki, ExtensionOID.AUTHORITY_INFORMATION_ACCESS: aia,
            ExtensionOID.CRL_DISTRIBUTION_POINTS: cdp, ExtensionOID.SUBJECT_ALTERNATIVE_NAME: alt_names,
            ExtensionOID.ISSUER_ALTERNATIVE_NAME: alt_names, ExtensionOID.NAME_CONSTRAINTS: name_constraints,
            ExtensionOID.CERTIFICATE_POLICIES: policies, ExtensionOID.POLICY_CONSTRAINTS: policy_constraints,
            ExtensionOID.KEY_USAGE: key_usage, ExtensionOID.EXTENDED_KEY_USAGE: ext_key_usage,
            ExtensionOID.BASIC_CONSTRAINTS: basic_constraints}

for path in sys.argv[1:]:
    name = os.path.splitext(os.path.basename(path))[0]
    cert = x509.load_der_x509_certificate(open(path, "rb").read())
    try:
        extensions = list(cert.extensions)
    except ValueError:
        # An extension this reader refuses (an odd-length BMPString): the
        # formatters must refuse it too.
        emit(name, "2.5.29.32", "text", "ERR")
        continue
    for ext in extensions:
        oid = ext.oid.dotted_string
        if oid == "2.5.29.33":
            mappings(name, oid, ext.value.public_bytes() if hasattr(ext.value, "public_bytes") else ext.value.value)
        elif ext.oid in HANDLERS:
            HANDLERS[ext.oid](name, oid, ext.value)
print("\n".join(out))
