# python3's email package as the peer of the MIME tests.
#   parse FILE   prints the leaf parts of the message in FILE, one a line:
#                content type, Content-ID, decoded payload (hex), tab-separated;
#                then "subject" and the decoded Subject in UTF-8 (hex).
#   build DIR    writes messages made with email.mime as DIR/<n>.eml and
#                the leaves python reads from them, in the form above, as
#                DIR/<n>.txt.
import sys
import email
import email.policy
from email.charset import Charset, QP
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def leaves(msg):
    lines = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b''
        lines.append('%s\t%s\t%s' % (part.get_content_type(), part.get('Content-ID', ''), payload.hex()))
    return lines


def parse(path):
    with open(path, 'rb') as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    out = leaves(msg)
    out.append('subject\t\t%s' % str(msg.get('Subject', '')).encode('utf-8').hex())
    print('\n'.join(out))


def qp_text(text):
    cs = Charset('utf-8')
    cs.body_encoding = QP
    return MIMEText(text, 'plain', cs)


def build(folder):
    msgs = []
    related = MIMEMultipart('related', type='text/xml')
    soap = MIMEText('<env:Envelope xmlns:env="urn:e"><env:Body/></env:Envelope>', 'xml')
    soap['Content-ID'] = '<soap>'
    related.attach(soap)
    att = MIMEApplication(bytes(range(256)) * 3, Name='data.bin')
    att['Content-ID'] = '<att1>'
    related.attach(att)
    text = qp_text('caf\u00e9 = na\u00efve ' + 'long line ' * 12 + '\nsecond line')
    text['Content-ID'] = '<att2>'
    related.attach(text)
    msgs.append(related)

    mixed = MIMEMultipart('mixed')
    alt = MIMEMultipart('alternative')
    alt.attach(MIMEText('plain body\n', 'plain'))
    alt.attach(MIMEText('<p>\ud55c\uae00</p>', 'html', 'utf-8'))
    mixed.attach(alt)
    mixed.attach(MIMEApplication(b'%PDF-1.4 fake', 'pdf', Name='r.pdf'))
    inner = MIMEMultipart('related')
    inner.attach(MIMEText('deep', 'plain'))
    alt2 = MIMEMultipart('alternative')
    alt2.attach(MIMEText('deeper', 'plain'))
    inner.attach(alt2)
    mixed.attach(inner)
    msgs.append(mixed)

    n = 0
    for msg in msgs:
        for pol in (email.policy.default, email.policy.SMTP):
            data = msg.as_bytes(policy=pol)
            with open('%s/%d.eml' % (folder, n), 'wb') as f:
                f.write(data)
            # The leaves as python reads its own bytes (CRLF text stays CRLF).
            with open('%s/%d.txt' % (folder, n), 'w') as f:
                f.write('\n'.join(leaves(email.message_from_bytes(data, policy=email.policy.default))) + '\n')
            n += 1
    print(n)


if __name__ == '__main__':
    if sys.argv[1] == 'parse':
        parse(sys.argv[2])
    else:
        build(sys.argv[2])
