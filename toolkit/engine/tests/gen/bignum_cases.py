#!/usr/bin/env python3
"""Writes differential test cases for the ENUM big-number arithmetic, computed
with Python's own integers (an independent implementation).

Usage: bignum_cases.py SEED SCALE > cases.txt

Each line: OP ARG... '=>' RESULT...; numbers are signed hexadecimal ('-' for
negative, '0' for zero), plain decimal for shift counts and small words.
'refuse' as the only result means the operation must be refused (return 0),
for results that would not fit the record's 200 words.
"""
import math
import random
import sys

WORDS = 200
MAXBITS = 32 * WORDS
BOUNDARY = [1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 99, 100, 101,
            127, 128, 129, 150, 199, 200]


def hx(v):
    return ('-' if v < 0 else '') + format(abs(v), 'x')


def words_value(ws):
    v = 0
    for i, w in enumerate(ws):
        v |= w << (32 * i)
    return v


def rand_word(rng):
    k = rng.random()
    if k < 0.12:
        return 0
    if k < 0.20:
        return 1
    if k < 0.32:
        return 0xffffffff
    if k < 0.37:
        return 0x80000000
    if k < 0.40:
        return 0x7fffffff
    return rng.getrandbits(32)


def rand_mag(rng, nwords):
    """A magnitude of exactly nwords words (top word non-zero)."""
    if nwords == 0:
        return 0
    ws = [rand_word(rng) for _ in range(nwords)]
    if rng.random() < 0.1:
        ws = [0xffffffff] * nwords          # all-ones
    elif rng.random() < 0.05:
        ws = [0] * (nwords - 1) + [1]      # a power of 2^32
    while ws[-1] == 0:
        ws[-1] = rand_word(rng)
    return words_value(ws)


def rand_len(rng, maxw):
    if rng.random() < 0.5:
        c = [b for b in BOUNDARY if b <= maxw]
        return rng.choice(c) if c else maxw
    return rng.randint(0, maxw)


def rand_int(rng, maxw, signed=True):
    v = rand_mag(rng, rand_len(rng, maxw))
    if signed and rng.random() < 0.5:
        v = -v
    return v


def tdiv(a, d):
    q = abs(a) // abs(d)
    if (a < 0) != (d < 0):
        q = -q
    return q, a - q * d


def fits(v):
    return abs(v).bit_length() <= MAXBITS


def clmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r


def pdivmod(a, f):
    df = f.bit_length()
    q = 0
    while a.bit_length() >= df:
        k = a.bit_length() - df
        a ^= f << k
        q |= 1 << k
    return q, a


def pinv(a, f):
    r0, r1 = f, pdivmod(a, f)[1]
    s0, s1 = 0, 1
    while r1:
        q, r = pdivmod(r0, r1)
        r0, r1 = r1, r
        s0, s1 = s1, s0 ^ clmul(q, s1)
    if r0 != 1:
        return 0
    return pdivmod(s0, f)[1]


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    out = []
    emit = out.append

    for _ in range(300 * scale):
        a, b = rand_int(rng, WORDS), rand_int(rng, WORDS)
        s, d = a + b, a - b
        emit('add %s %s => %s' % (hx(a), hx(b), hx(s) if fits(s) else 'refuse'))
        emit('sub %s %s => %s' % (hx(a), hx(b), hx(d) if fits(d) else 'refuse'))
        w = rand_word(rng)
        s = (abs(a) + w) * (-1 if a < 0 else 1)
        emit('addu32 %s %d => %s' % (hx(a), w, hx(s) if fits(s) else 'refuse'))
        if abs(a) >= w:
            emit('subu32 %s %d => %s' % (hx(a), w, hx((abs(a) - w) * (-1 if a < 0 else 1))))
        emit('cmp %s %s => %d %d' % (hx(a), hx(b), (a > b) - (a < b), (abs(a) > abs(b)) - (abs(a) < abs(b))))

    for _ in range(300 * scale):
        a, b = rand_int(rng, WORDS), rand_int(rng, WORDS)
        if rng.random() < 0.7:   # most products within capacity
            a = rand_int(rng, WORDS // 2 + 1)
            b = rand_int(rng, WORDS - abs(a).bit_length() // 32)
        p = a * b
        emit('mul %s %s => %s' % (hx(a), hx(b), hx(p) if fits(p) else 'refuse'))
        sq = a * a
        emit('sqr %s => %s' % (hx(a), hx(sq) if fits(sq) else 'refuse'))

    for _ in range(400 * scale):
        a = rand_int(rng, WORDS)
        d = rand_int(rng, rng.choice([1, 2, 3, 8, 33, 64, WORDS]))
        if d == 0:
            d = 1
        q, r = tdiv(a, d)
        emit('div %s %s => %s %s' % (hx(a), hx(d), hx(q), hx(r)))
        m = abs(d)
        emit('mod %s %s => %s' % (hx(a), hx(m), hx(a % m)))
        w = rng.choice([1, 2, 3, 5, 7, 251, 65521, 65535, rng.randint(1, 65535)])
        emit('modu32 %s %d => %d' % (hx(a), w, abs(a) % w))

    for _ in range(200 * scale):
        m = rand_mag(rng, rand_len(rng, WORDS))
        if m == 0:
            m = 3
        x = rand_int(rng, WORDS)
        y = rand_int(rng, WORDS)
        p = x * y
        rr = abs(p) % m
        if p < 0:
            rr = -rr
        emit('mulmod %s %s %s => %s' % (hx(x), hx(y), hx(m), hx(rr)))
        emit('sqrmod %s %s => %s' % (hx(x), hx(m), hx((x * x) % m)))
        emit('submod %s %s %s => %s' % (hx(x), hx(y), hx(m), hx((x - y) % m)))

    for _ in range(200 * scale):
        a = rand_int(rng, WORDS)
        n = rng.choice([0, 1, 31, 32, 33, 63, 64, 65, rng.randint(0, 7000)])
        l = abs(a) << n
        emit('lshift %s %d => %s' % (hx(a), n, hx(-l if a < 0 else l) if fits(l) else 'refuse'))
        r = abs(a) >> n
        emit('rshift %s %d => %s' % (hx(a), n, hx(-r if a < 0 else r)))

    # Exponentiation: Montgomery-shaped (odd, top bit set) and other moduli.
    for i in range(60 * scale):
        kind = 2 if i % 6 == 5 else i % 2
        if kind == 0:
            mw = rng.choice([1, 2, 3, 4, 8, 16, 32, 33, 64])
            m = rand_mag(rng, mw) | 1 | (1 << (32 * mw - 1))
        elif kind == 1:
            m = rand_mag(rng, rng.choice([1, 2, 5, 16, 32, 64])) or 7
            if rng.random() < 0.5:
                m |= 1
        else:
            mw = rng.choice([100, 128, 200])
            m = rand_mag(rng, mw) | 1 | (1 << (32 * mw - 1))
        base = rng.randrange(m) if rng.random() < 0.9 else rng.choice([0, 1, m - 1])
        eb = rng.choice([0, 1, 2, 17, 18, 127, 128, 255, 256, 512, 1024, 2048])
        if kind == 2:
            eb = rng.choice([1, 17, 33, 64])
        e = rng.getrandbits(eb) | (1 << (eb - 1)) if eb else 0
        emit('expmod %s %s %s => %s' % (hx(base), hx(e), hx(m), hx(pow(base, e, m))))
        big = base + rng.getrandbits(64) * m
        if fits(big):
            emit('expmoda %s %s %s => %s' % (hx(big), hx(e), hx(m), hx(pow(big, e, m))))

    for _ in range(150 * scale):
        n = rand_mag(rng, rand_len(rng, 64)) or 5
        a = rand_mag(rng, rand_len(rng, 64))
        g = math.gcd(a, n)
        inv = pow(a, -1, n) if g == 1 and n > 1 else 0
        if n == 1:
            inv = 0
        emit('inv %s %s => %s %d' % (hx(a), hx(n), hx(inv), 1 if (g == 1) else -1))
        b = rand_mag(rng, rand_len(rng, 64))
        emit('gcd %s %s => %s' % (hx(a), hx(b), hx(math.gcd(a, b))))
        if a or b:
            emit('lcm %s %s => %s' % (hx(a), hx(b), hx(a * b // math.gcd(a, b) if a and b else 0)))

    p224 = 2 ** 224 - 2 ** 96 + 1
    for _ in range(100 * scale):
        a = rng.randrange(p224) if rng.random() < 0.9 else rng.choice([0, 1, 2, p224 - 1])
        b = rng.randrange(p224) if rng.random() < 0.9 else rng.choice([0, 1, 2, p224 - 1])
        emit('mulmod224 %s %s => %s' % (hx(a), hx(b), hx(a * b % p224)))

    for _ in range(150 * scale):
        a = rand_mag(rng, rand_len(rng, 100))
        b = rand_mag(rng, rand_len(rng, 100))
        emit('ebmul %s %s => %s' % (hx(a), hx(b), hx(clmul(a, b))))
        f = rand_mag(rng, rng.choice([1, 2, 5, 8, 18, 40])) or 3
        q, r = pdivmod(a, f)
        emit('ebdiv %s %s => %s %s' % (hx(a), hx(f), hx(q), hx(r)))
        emit('ebmulmod %s %s %s => %s' % (hx(a), hx(b), hx(f), hx(pdivmod(clmul(a, b), f)[1])))

    # Binary-field inverses modulo the sect233 and sect571 reduction polynomials.
    for f in [(1 << 233) | (1 << 74) | 1, (1 << 571) | (1 << 10) | (1 << 5) | (1 << 2) | 1,
              (1 << 163) | (1 << 7) | (1 << 6) | (1 << 3) | 1]:
        for _ in range(5 * scale):
            a = rng.getrandbits(f.bit_length() - 1) or 1
            emit('ebinv %s %s => %s' % (hx(a), hx(f), hx(pinv(a, f))))

    # ... and modulo arbitrary polynomials, where a common factor leaves no inverse.
    for _ in range(100 * scale):
        f = rand_mag(rng, rng.choice([1, 2, 3, 8, 20])) or 7
        a = rand_mag(rng, rand_len(rng, 24))
        if rng.random() < 0.2:
            a = clmul(a & 0xffff, rng.getrandbits(8) | 1) if a else 0
        emit('ebinv %s %s => %s' % (hx(a), hx(f), hx(pinv(a, f) if f.bit_length() > 1 else 0)))

    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
