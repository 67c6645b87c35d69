#!/usr/bin/env python3
"""Builds an ebXML MIME message with the email package.

usage: build.py OUT ENVELOPE [CID:TYPE:ENCODING:FILE ...]
multipart/related with type text/xml and boundary "peer-boundary"; part 1
is ENVELOPE (text/xml, Content-ID <envelope>), each further argument one
attachment. ENCODING is base64, quoted-printable, 7bit or 8bit. Lines end in
CRLF.
"""
import email.policy
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
import email.encoders


def part(data, ctype, encoding):
    main, sub = ctype.split('/', 1)
    p = MIMENonMultipart(main, sub)
    p.set_payload(data)
    if encoding == 'base64':
        email.encoders.encode_base64(p)
    elif encoding == 'quoted-printable':
        email.encoders.encode_quopri(p)
    else:
        p.set_payload(data.decode('latin-1'))
        p['Content-Transfer-Encoding'] = encoding
    return p


def main():
    msg = MIMEMultipart('related', boundary='peer-boundary', type='text/xml')
    with open(sys.argv[2], 'rb') as f:
        env = part(f.read(), 'text/xml', '8bit')
    env['Content-ID'] = '<envelope>'
    msg.attach(env)
    for spec in sys.argv[3:]:
        cid, ctype, encoding, path = spec.split(':', 3)
        with open(path, 'rb') as f:
            p = part(f.read(), ctype, encoding)
        p['Content-ID'] = '<' + cid + '>'
        msg.attach(p)
    with open(sys.argv[1], 'wb') as f:
        f.write(msg.as_bytes(policy=email.policy.SMTP))


main()
