#!/usr/bin/env python3
"""Writes toolkit/engine/EN_MontAdx.S: Montgomery product and square for 16 and
24 limbs of 64 bits on MULX/ADCX/ADOX (BMI2 and ADX); with limb counts (each
a multiple of 8) as arguments, the same kernels for those, as
toolkit/engine/EN_MontAdxPublic.S holds them for 32 limbs.

Layout of the arithmetic (n limbs, blocks of 8 limbs, nb = n / 8 blocks):

- A product of blocks is worked row by row with a window of eight limbs in
  registers plus a ninth that enters at the top. Row r adds x[0..8) y[r] to
  the window: MULX gives lo/hi without touching the flags, ADOX adds the lo
  halves into window limb j and ADCX the hi halves into limb j + 1, so the two
  carry chains run side by side. After the row the bottom limb leaves the
  window and the zeroed ninth register becomes the new top.
- The rows of one block of y sweep across the blocks of x with the window
  sliding on; the limbs that leave it are added to the sum T on the stack
  with a carry kept as a mask between rows (neg/adc/sbb), so that nothing
  ripples out of the window. The blocks of y are a loop over one body (a
  base register steps through T), which keeps the code small enough for the
  instruction cache when the square and the product alternate.
- The square counts the cross products once (the diagonal blocks as
  triangles, laid out in full), then doubles T and adds the squares in one
  pass: ADCX doubles, ADOX adds the squares.
- The reduction, shared by the product and the square, is the same loop over
  N: in the first block of each row block the factor m = T[i] n0 is made from
  the window's bottom limb and kept for the other blocks; the limbs that
  leave the first block are zero and are dropped. Each row block's carry runs
  up through T into the limb T[2n] (the limbs above it stay zero).
- The result is T[n..2n) + T[2n] 2^(64 n) less N, chosen under a mask; the
  stack frame is wiped.

Nothing branches or is addressed on data; the loops run a fixed number of
times. Run it again after editing:
    python3 scripts/gen_mont_adx.py > toolkit/engine/EN_MontAdx.S
    python3 scripts/gen_mont_adx.py 32 > toolkit/engine/EN_MontAdxPublic.S
"""

import sys

WIN = ["rax", "rbx", "rcx", "rbp", "r8", "r9", "r10", "r11", "r12"]
LO, HI, BASE, K, OP = "r13", "r14", "r15", "rdi", "rsi"
PUSHED = ["rbx", "rbp", "r12", "r13", "r14", "r15"]


def r32(r):
    return "%%%sd" % r if r[1:].isdigit() else "%%e%s" % r[1:]


class Frame:
    """The stack frame, the same for the product and the square of n limbs."""

    def __init__(self, n):
        self.n = n
        nb = n // 8
        self.tlimbs = 2 * n + 8 * (nb - 1) + 1  # T, its carry limb and what the carry runs through
        self.tlimbs += self.tlimbs % 2
        off = 0
        self.T = off
        off += 8 * self.tlimbs
        self.B = off
        off += 8 * n
        self.M = off
        off += 64
        self.RPTR, self.NPTR, self.N0, self.ZERO = off, off + 8, off + 16, off + 24
        off += 32
        # after six pushes and the return address the stack is 8 mod 16
        if off % 16 == 0:
            off += 8
        self.size = off


class Gen:
    def __init__(self, frame, label):
        self.f = frame
        self.label = label
        self.out = []
        self.w = WIN[:8]
        self.free = WIN[8]
        self.k_live = False
        self.base = "rsp"  # T[p] is at T + 8 p from rsp, or 8 p from BASE in a loop

    def e(self, s):
        self.out.append("\t" + s)

    def t(self, p):
        if self.base == "rsp":
            return "%d(%%rsp)" % (self.f.T + 8 * p)
        return "%d(%%%s)" % (8 * p, BASE)

    def row(self, xbase, cols):
        """window += x[xbase + j] rdx for j in cols, the top limb entering."""
        top = self.free
        self.e("xorl %s, %s" % (r32(top), r32(top)))
        win = self.w + [top]
        for j in cols:
            self.e("mulxq %d(%%%s), %%%s, %%%s" % (8 * (xbase + j), OP, LO, HI))
            self.e("adoxq %%%s, %%%s" % (LO, win[j]))
            self.e("adcxq %%%s, %%%s" % (HI, win[j + 1]))
        if cols:
            self.e("adoxq %d(%%rsp), %%%s" % (self.f.ZERO, top))

    def leave(self, p, how):
        """The bottom limb (position p) leaves the window: "drop", "store" or
        "add" (T[p] += it, with the carry mask K)."""
        b = self.w[0]
        if how == "add":
            if self.k_live:
                self.e("negq %%%s" % K)
                self.e("adcq %s, %%%s" % (self.t(p), b))
            else:
                self.e("addq %s, %%%s" % (self.t(p), b))
            self.e("movq %%%s, %s" % (b, self.t(p)))
            self.e("sbbq %%%s, %%%s" % (K, K))
            self.k_live = True
        elif how == "store":
            assert not self.k_live
            self.e("movq %%%s, %s" % (b, self.t(p)))
        self.w = self.w[1:] + [self.free]
        self.free = b

    def zero_window(self):
        for r in self.w:
            self.e("xorl %s, %s" % (r32(r), r32(r)))

    def flush(self, q, written, ripple=0):
        """The window (positions q .. q + 8) joins T: fresh limbs take the
        carry, written ones are added; then the carry runs through ripple
        limbs above."""
        if not written and not self.k_live:
            for j, r in enumerate(self.w):
                self.e("movq %%%s, %s" % (r, self.t(q + j)))
            return
        if self.k_live:
            self.e("negq %%%s" % K)
        first = not self.k_live
        for j, r in enumerate(self.w):
            if written:
                self.e("%s %s, %%%s" % ("addq" if first else "adcq", self.t(q + j), r))
            else:
                self.e("adcq $0, %%%s" % r)
            first = False
            self.e("movq %%%s, %s" % (r, self.t(q + j)))
        self.k_live = False
        for p in range(q + 8, q + 8 + ripple):
            self.e("adcq $0, %s" % self.t(p))

    def loop_blocks(self, name, body):
        """body() once for each block of 8 rows, BASE stepping 64 bytes through T."""
        nb = self.f.n // 8
        self.e("leaq %d(%%rsp), %%%s" % (self.f.T, BASE))
        self.out.append("\t.p2align 4")
        self.out.append(".L%s_%s:" % (self.label, name))
        self.base = BASE
        body()
        self.base = "rsp"
        self.e("leaq 64(%%%s), %%%s" % (BASE, BASE))
        self.e("leaq %d(%%rsp), %%rdx" % (self.f.T + 64 * nb))
        self.e("cmpq %%rdx, %%%s" % BASE)
        self.e("jne .L%s_%s" % (self.label, name))

    def zero_frame(self, start, end):
        self.e("pxor %xmm0, %xmm0")
        off = start
        while off + 16 <= end:
            self.e("movdqu %%xmm0, %d(%%rsp)" % off)
            off += 16
        if off < end:
            self.e("movq $0, %d(%%rsp)" % off)

    def product(self):
        """T = a b: a at OP, b copied at B; T was zeroed."""
        n, nb = self.f.n, self.f.n // 8

        def body():
            self.zero_window()
            for cb in range(nb):
                for r in range(8):
                    # B[8 rb + r] from the block's base
                    self.e("movq %d(%%%s), %%rdx" % (self.f.B - self.f.T + 8 * r, BASE))
                    self.row(8 * cb, range(8))
                    self.leave(8 * cb + r, "add")
            self.flush(n, False)

        self.loop_blocks("mul", body)

    def cross(self):
        """T = the sum of a[i] a[j] 2^(64 (i + j)) over i < j, a at OP."""
        n, nb = self.f.n, self.f.n // 8
        for rb in range(nb):
            self.zero_window()
            for cb in range(rb, nb):
                for r in range(8):
                    cols = range(r + 1, 8) if cb == rb else range(8)
                    if cols:
                        self.e("movq %d(%%%s), %%rdx" % (8 * (8 * rb + r), OP))
                    self.row(8 * cb, cols)
                    self.leave(8 * rb + 8 * cb + r, "store" if rb == 0 else "add")
            self.flush(8 * rb + n, False)

    def double_add_squares(self):
        n = self.f.n
        self.e("xorl %s, %s" % (r32(LO), r32(LO)))
        for i in range(n):
            x, y = WIN[(2 * i) % 8], WIN[(2 * i + 1) % 8]
            self.e("movq %d(%%%s), %%rdx" % (8 * i, OP))
            self.e("mulxq %%rdx, %%%s, %%%s" % (LO, HI))
            self.e("movq %s, %%%s" % (self.t(2 * i), x))
            self.e("movq %s, %%%s" % (self.t(2 * i + 1), y))
            self.e("adcxq %%%s, %%%s" % (x, x))
            self.e("adcxq %%%s, %%%s" % (y, y))
            self.e("adoxq %%%s, %%%s" % (LO, x))
            self.e("adoxq %%%s, %%%s" % (HI, y))
            self.e("movq %%%s, %s" % (x, self.t(2 * i)))
            self.e("movq %%%s, %s" % (y, self.t(2 * i + 1)))

    def reduce(self):
        """T += m N with T[0..n) made zero; the carry in T[2n]."""
        n, nb = self.f.n, self.f.n // 8
        self.e("movq %d(%%rsp), %%%s" % (self.f.NPTR, OP))

        def body():
            for j, r in enumerate(self.w):
                self.e("movq %s, %%%s" % (self.t(j), r))
            for cb in range(nb):
                for r in range(8):
                    if cb == 0:
                        self.e("movq %%%s, %%rdx" % self.w[0])
                        self.e("imulq %d(%%rsp), %%rdx" % self.f.N0)
                        if nb > 1:
                            self.e("movq %%rdx, %d(%%rsp)" % (self.f.M + 8 * r))
                    else:
                        self.e("movq %d(%%rsp), %%rdx" % (self.f.M + 8 * r))
                    self.row(8 * cb, range(8))
                    self.leave(8 * cb + r, "drop" if cb == 0 else "add")
            self.flush(n, True, 8 * (nb - 1) + 1)

        self.loop_blocks("redc", body)

    def final_subtract(self):
        """r = T[n..2n) + T[2n] 2^(64 n) less N when that is not negative."""
        n = self.f.n
        for j in range(n):
            x = WIN[j % 8]
            self.e("movq %s, %%%s" % (self.t(n + j), x))
            self.e("%s %d(%%%s), %%%s" % ("subq" if j == 0 else "sbbq", 8 * j, OP, x))
            self.e("movq %%%s, %s" % (x, self.t(j)))
        self.e("movq %s, %%%s" % (self.t(2 * n), K))
        self.e("sbbq $0, %%%s" % K)
        self.e("sbbq %%%s, %%%s" % (K, K))  # all ones: keep T, it was below N
        self.e("movq %d(%%rsp), %%%s" % (self.f.RPTR, HI))
        for j in range(n):
            x, y = WIN[(2 * j) % 8], WIN[(2 * j + 1) % 8]
            self.e("movq %s, %%%s" % (self.t(j), x))
            self.e("movq %s, %%%s" % (self.t(n + j), y))
            self.e("xorq %%%s, %%%s" % (x, y))
            self.e("andq %%%s, %%%s" % (K, y))
            self.e("xorq %%%s, %%%s" % (y, x))
            self.e("movq %%%s, %d(%%%s)" % (x, 8 * j, HI))


def cfi_frame(g, f):
    """The unwind rules once the registers are pushed and the frame made."""
    for i, r in enumerate(PUSHED):
        g.e(".cfi_offset %%%s, %d" % (r, -16 - 8 * i))
    g.e(".cfi_def_cfa_offset %d" % (8 + 8 * len(PUSHED) + f.size))


def header(g, name, local):
    if not local:
        g.out += ["", "\t.globl %s" % name, "\t.hidden %s" % name]
    else:
        g.out += [""]
    g.out += ["\t.type %s, @function" % name, "\t.p2align 5", "%s:" % name, "\t.cfi_startproc"]


def tail(n):
    """The reduction, the final subtraction and the return, which the
    product and the square of n limbs jump to."""
    f = Frame(n)
    name = "qx_mont_adx_redc%d" % n
    g = Gen(f, name)
    header(g, name, True)
    cfi_frame(g, f)
    g.reduce()
    g.final_subtract()
    g.zero_frame(0, f.size)
    g.e("addq $%d, %%rsp" % f.size)
    g.e(".cfi_adjust_cfa_offset %d" % -f.size)
    for r in reversed(PUSHED):
        g.e("popq %%%s" % r)
        g.e(".cfi_adjust_cfa_offset -8")
        g.e(".cfi_restore %%%s" % r)
    g.e("ret")
    g.out += ["\t.cfi_endproc", "\t.size %s, .-%s" % (name, name)]
    return g.out


def planted_faults(g):
    """The faults that the engine's test build (QX_CT_FAULTS) plants here
    for the tests of the constant-time check (CtFault.h): a branch on bit 0
    of a[0] and a read of a[a[0] mod 16], each when its site is the one
    named. rax, r10 and r11 are free before the frame is made."""
    g.out.append("#ifdef QX_CT_FAULTS")
    g.e("movq qx_ct_fault_sites(%rip), %rax")
    g.e("btq $QX_CT_SITE_ADX_ASM_BRANCH, %rax")
    g.e("jnc 91f")
    g.e("testb $1, 0(%rsi)")
    g.e("jz 91f")
    g.e("nop")
    g.out.append("91:")
    g.e("btq $QX_CT_SITE_ADX_ASM_READ, %rax")
    g.e("jnc 92f")
    g.e("movq 0(%rsi), %r10")
    g.e("andq $15, %r10")
    g.e("movq (%rsi,%r10,8), %r11")
    g.out.append("92:")
    g.out.append("#endif")


def function(n, sqr, faults):
    f = Frame(n)
    name = "qx_mont_adx_%s%d" % ("sqr" if sqr else "mul", n)
    g = Gen(f, name)
    header(g, name, False)
    for r in PUSHED:
        g.e("pushq %%%s" % r)
        g.e(".cfi_adjust_cfa_offset 8")
        g.e(".cfi_rel_offset %%%s, 0" % r)
    if faults:
        planted_faults(g)
    g.e("subq $%d, %%rsp" % f.size)
    g.e(".cfi_adjust_cfa_offset %d" % f.size)
    # arguments: mul (r, a, b, N, n0) in rdi, rsi, rdx, rcx, r8;
    #            sqr (r, a, N, n0) in rdi, rsi, rdx, rcx
    g.e("movq %%rdi, %d(%%rsp)" % f.RPTR)
    g.e("movq $0, %d(%%rsp)" % f.ZERO)
    if sqr:
        g.e("movq %%rdx, %d(%%rsp)" % f.NPTR)
        g.e("movq %%rcx, %d(%%rsp)" % f.N0)
        g.zero_frame(f.T + 8 * 2 * n, f.T + 8 * f.tlimbs)
        g.cross()
        g.double_add_squares()
    else:
        g.e("movq %%rcx, %d(%%rsp)" % f.NPTR)
        g.e("movq %%r8, %d(%%rsp)" % f.N0)
        for j in range(0, n, 2):
            g.e("movdqu %d(%%rdx), %%xmm0" % (8 * j))
            g.e("movdqu %%xmm0, %d(%%rsp)" % (f.B + 8 * j))
        g.zero_frame(f.T, f.T + 8 * f.tlimbs)
        g.product()
    g.e("jmp qx_mont_adx_redc%d" % n)
    g.out += ["\t.cfi_endproc", "\t.size %s, .-%s" % (name, name)]
    return g.out


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [16, 24]
    # Only the default kernels see secrets; those named on the command line
    # serve public values and carry no planted faults.
    faults = not sys.argv[1:]
    if any(n < 16 or n % 8 for n in sizes):
        sys.exit("limb counts: multiples of 8 from 16")
    counts = " and ".join(", ".join(str(n) for n in sizes).rsplit(", ", 1))
    run = " ".join(["scripts/gen_mont_adx.py"] + sys.argv[1:])
    lines = [
        "// Generated by %s: edit that, not this." % run,
        "// Montgomery product and square for %s limbs on MULX/ADCX/ADOX" % counts,
        "// (BMI2 and ADX); the script tells the layout.",
        "#if defined(__x86_64__) && defined(__ELF__)",
    ]
    if faults:
        lines += ["#ifdef QX_CT_FAULTS", "#include \"CtFault.h\"", "#endif"]
    lines += ["\t.text"]
    for n in sizes:
        lines += function(n, False, faults)
        lines += function(n, True, faults)
        lines += tail(n)
    # no executable stack, whatever the processor
    lines += ["#endif", "#if defined(__ELF__)", "\t.section .note.GNU-stack,\"\",%progbits", "#endif", ""]
    sys.stdout.write("\n".join(lines))


if __name__ == "__main__":
    main()
