"""A few DER helpers for the fixture scripts: read one TLV, walk children,
encode a TLV."""


def tlv(data, pos=0):
    """(tag, header length, content length) of the element at pos."""
    tag = data[pos]
    n = data[pos + 1]
    if n < 0x80:
        return tag, 2, n
    k = n & 0x7F
    return tag, 2 + k, int.from_bytes(data[pos + 2:pos + 2 + k], "big")


def children(data):
    """The elements (whole TLVs) inside a content."""
    out, pos = [], 0
    while pos < len(data):
        _, h, n = tlv(data, pos)
        out.append(data[pos:pos + h + n])
        pos += h + n
    return out


def content(element):
    _, h, n = tlv(element)
    return element[h:h + n]


def enc(tag, body):
    n = len(body)
    if n < 0x80:
        return bytes([tag, n]) + body
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(b)]) + b + body


def integer(value):
    b = value.to_bytes(value.bit_length() // 8 + 1, "big")
    return enc(0x02, b)
