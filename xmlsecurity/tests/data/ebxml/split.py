#!/usr/bin/env python3
"""Takes a MIME multipart message apart with the email package.

usage: split.py MESSAGE OUTDIR
Writes the decoded payload of leaf part i (1-based, document order) to
OUTDIR/part<i>.bin and prints one line per part:
  <i> <content-id without brackets or '-'> <content-type> <transfer-encoding or '-'>
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], 'rb') as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    if not msg.is_multipart():
        sys.exit('not multipart: ' + msg.get_content_type())
    n = 0
    for part in msg.walk():
        if part.is_multipart():
            continue
        n += 1
        payload = part.get_payload(decode=True)
        with open('%s/part%d.bin' % (sys.argv[2], n), 'wb') as f:
            f.write(payload)
        cid = part.get('Content-ID', None)
        cid = str(cid).strip()[1:-1] if cid is not None else '-'
        cte = part.get('Content-Transfer-Encoding', None)
        print(n, cid or '-', part.get_content_type(), str(cte).strip() if cte is not None else '-')


main()
