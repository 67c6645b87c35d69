#!/usr/bin/env python3
"""Writes the binding layer's generated sources from binding_table.py.

usage: gen_binding.py <output-dir>

Outputs (all included by the hand-written sources or the tests):
  QXAPIWrap_decl.inc     extern "C" declarations of the forwarded exports
  QXAPIWrap_exports.inc  their definitions (null handle 1008, then the member)
  WrapperAPI_members.inc CWrapperAPI member declarations
  WrapperAPI_ops.inc     CWrapperAPI member definitions (checks and dispatch)
  QXTKWrap_members.inc, QXTKWrap_ops.inc   CQXTKWrap operations
  GPKIWrap_members.inc, GPKIWrap_ops.inc   CGPKIWrap operations
  BindingNames.inc       name lists for the tests
  FacadeCases.inc        one test row per forwarded export
  StubToolkit.cpp, StubGPKI.cpp            recording stand-in libraries
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import binding_table as tbl  # noqa: E402

CTYPE = {
    "B": "BINSTR*", "O": "BINSTR*", "R": "BINSTR*", "N": "BINSTR*", "A": "BINSTR*",
    "T": "char*", "E": "char*", "I": "int", "F": "bool", "U": "unsigned long", "L": "unsigned long",
    "D": "unsigned char*", "K": "PKCS11_TOKEN_INFO*", "P": "int*", "PL": "long*",
    "PU": "unsigned long*", "PB": "bool*",
}

QXTK_FAMILIES = [
    ("MediaDisk", "MEDIA_DISK"), ("MediaCard", "MEDIA_CARD"), ("MediaWins", "MEDIA_WINS"),
    ("Media", "MEDIA"), ("Cert", "CERT"), ("PriKey", "PRIKEY"), ("Base64", "BASE64"),
    ("BINSTR_", "BINSTR"), ("CMS", "CMS"), ("CMP", "CMP"), ("VID", "VID"), ("PKCS11", "PKCS11"),
    ("PFX", "PFX"), ("TSP", "TSP"), ("OCSP", "OCSP"), ("CRYPT", "CRYPT"), ("PEM", "PEM"),
    ("QXAP", "QXAP"), ("WPKI", "WPKI"), ("UNI", "UNI"), ("UTIL", "UTIL"),
]
GPKI_FAMILIES = QXTK_FAMILIES + [
    ("Crypt", "CRYPT"), ("Storage", "STORAGE"), ("HSM", "HSM"), ("LDAP", "LDAP"),
    ("WCMS", "WCMS"), ("SIGEA", "SIGEA"),
]
QXTK_API = ["GetInfo", "SetConfFile", "SetHashAlgo"]
GPKI_API = ["GetVersion", "GetInfo", "SetOption", "SetConfFile", "SetCaPubs", "FreeCaPubs",
            "Str2Time", "SetHashAlgo"]


def kind(p):
    return p.rstrip("+")


def req(p):
    return p.endswith("+")


def entry_name(prefix, op, families, api):
    if op["entry"]:
        return op["entry"]
    name = op["name"]
    if name in api:
        return "%s_API_%s" % (prefix, name)
    # WCMS before CMS is not needed (prefix match is anchored), but the
    # longest matching prefix wins so MediaDisk beats Media.
    best = None
    for pre, fam in families:
        if name.startswith(pre) and (best is None or len(pre) > len(best[0])):
            best = (pre, fam)
    if best is None:
        raise SystemExit("no family for " + name)
    return "%s_%s_%s" % (prefix, best[1], name[len(best[0]):])


def no_context(op):
    return op["name"].startswith("BINSTR_")


def parse_call(spec, default_name, nparams):
    """'Name(1,#8,2)' -> (Name, [1, '#8', 2]); '=' or 'Name' pass all."""
    if spec == "=":
        return default_name, list(range(1, nparams + 1))
    m = re.match(r"^(\w+)(?:\((.*)\))?$", spec)
    name, args = m.group(1), m.group(2)
    if args is None:
        return name, list(range(1, nparams + 1))
    out = []
    for a in args.split(","):
        a = a.strip()
        out.append(a if a.startswith("#") else int(a))
    return name, out


def arg_expr(a):
    return a[1:] if isinstance(a, str) else "a%d" % a


def params_decl(params, named=True):
    return ", ".join("%s%s" % (CTYPE[kind(p)], (" a%d" % (i + 1)) if named else "")
                     for i, p in enumerate(params))


def facade_check(p, var):
    if kind(p) == "B":
        return "!Filled(%s)" % var
    return "%s == nullptr" % var


def binding_check(p, var):
    k = kind(p)
    if k == "B":
        return "!(%s && %s->data && %s->length != 0)" % (var, var, var)
    if k == "R":
        return "%s == nullptr" % var
    if k == "N":
        return "!(%s && %s->length != 0)" % (var, var)
    if k == "A":
        return "!(%s && %s->data)" % (var, var)
    if k == "I":
        return "%s == 0" % var
    if k == "E":
        return "!(%s && %s[0] != 0)" % (var, var)
    return "%s == nullptr" % var


def member_of(f):
    if f["member"]:
        return f["member"]
    return f["export"][3:] if f["export"].startswith("QX_") else f["export"]


def ops_by_name(ops):
    return {o["name"]: o for o in ops}


def entry_args(op):
    if op["args"]:
        out = []
        for a in op["args"].split(","):
            out.append(a if a.startswith("#") else int(a))
        return out
    return list(range(1, len(op["params"]) + 1))


def entry_types(op):
    types = [] if no_context(op) else ["void*"]
    if op["mode"] == "version":
        return types + ["int*"]
    for a in entry_args(op):
        types.append("int" if isinstance(a, str) else CTYPE[kind(op["params"][a - 1])])
    return types


def gen_binding(cls, prefix, ops, families, api):
    members, defs = [], []
    # Each back-end entry the operations call has a slot of the class's entry
    # table, numbered in the order of first use.
    slots = []
    for op in ops:
        e = entry_name(prefix, op, families, api)
        if e not in slots:
            slots.append(e)
    members.append("    // Slots of the entry table, one per back-end function called.")
    members.append("    enum EntrySlot : int {")
    members.extend("        kEntry_%s," % e for e in slots)
    members.append("        kEntryCount")
    members.append("    };")
    for op in ops:
        name = op["name"]
        members.append("    int %s(%s);" % (name, params_decl(op["params"])))
        body = ["int %s::%s(%s) {" % (cls, name, params_decl(op["params"]))]
        body.append("    if (m_hLibrary == nullptr) return kNoLibrary;")
        for i, p in enumerate(op["params"]):
            if req(p):
                body.append("    if (%s) return 1001;" % binding_check(p, "a%d" % (i + 1)))
        used = set()
        types = entry_types(op)
        body.append("    typedef unsigned int (*Fn)(%s);" % ", ".join(types) if types else
                    "    typedef unsigned int (*Fn)();")
        e = entry_name(prefix, op, families, api)
        body.append('    Fn fn = reinterpret_cast<Fn>(Entry(kEntry_%s, "%s"));' % (e, e))
        body.append("    if (fn == nullptr) return 1003;")
        ctx = [] if no_context(op) else ["m_pContext"]
        if op["mode"] == "version":
            used.update([1, 2])
            body.append("    int nVersion = 0;")
            body.append("    int rc = Done(static_cast<int>(fn(%s)));" % ", ".join(ctx + ["&nVersion"]))
            body.append('    if (a1 > 0) snprintf(a2, static_cast<size_t>(a1), "%d", nVersion);')
            body.append("    return rc;")
        else:
            args = entry_args(op)
            used.update(a for a in args if not isinstance(a, str))
            if op["mode"] == "clear":
                for i, p in enumerate(op["params"]):
                    body.append("    a%d[0] = 0;" % (i + 1))
            body.append("    return Done(static_cast<int>(fn(%s)));" % ", ".join(ctx + [arg_expr(a) for a in args]))
        for i in range(len(op["params"])):
            if (i + 1) not in used:
                body.insert(1, "    (void)a%d;" % (i + 1))
        body.append("}")
        defs.append("\n".join(body))
    return "\n".join(members) + "\n", "\n\n".join(defs) + "\n"


def gen_facade():
    qx = ops_by_name(tbl.QXTK)
    gp = ops_by_name(tbl.GPKI)
    decl, exports, members, defs, cases = [], [], [], [], []
    for f in tbl.FACADE:
        params = f["params"]
        n = len(params)
        member = member_of(f)
        pd = params_decl(params)
        args = ", ".join("a%d" % (i + 1) for i in range(n))
        sep = ", " if n else ""
        decl.append("int %s(void* hHandle%s%s);" % (f["export"], sep, pd))
        ex = ["int %s(void* hHandle%s%s) {" % (f["export"], sep, pd),
              "    if (hHandle == nullptr) return 1008;"]
        if f["export"] == "QX_BINSTR_Delete":
            ex.append("    if (a1 == nullptr || a1->length < 1) return 0;")
        ex.append("    return static_cast<CWrapperAPI*>(hHandle)->%s(%s);" % (member, args))
        ex.append("}")
        exports.append("\n".join(ex))
        members.append("    int %s(%s);" % (member, pd))
        # Check the binding members named by the table exist with these arguments.
        calls = {}
        for side, ops in (("tk", qx), ("gp", gp)):
            if f[side] is None:
                calls[side] = None
                continue
            name, cargs = parse_call(f[side], member, n)
            if name not in ops:
                raise SystemExit("%s: no %s operation %s" % (f["export"], side, name))
            calls[side] = (name, cargs)
        if f["custom"] is not True:
            body = ["int CWrapperAPI::%s(%s) {" % (member, pd), "    if (!CheckInit()) return 1008;"]
            used = set()
            for i, p in enumerate(params):
                if req(p):
                    used.add(i + 1)
                    body.append("    if (%s) return %d;" % (facade_check(p, "a%d" % (i + 1)), f["miss"]))
            body.append("    switch (m_nType) {")
            for side, num, ptr in (("tk", 0, "m_pQXTKWrap"), ("gp", 1, "m_pGPKIWrap")):
                body.append("    case %d:" % num)
                c = calls[side]
                if side == "gp" and f["custom"] == "gpki":
                    body.append("        return GpkiOpenSessionWithSlotID(%s);" % args)
                    used.update(range(1, n + 1))
                    continue
                if c is None:
                    body.append("        return 1003;")
                    continue
                if side == "gp":
                    for g in f["gpre"]:
                        body.append("        if (!Filled(a%d)) return 1001;" % g)
                used.update(a for a in c[1] if not isinstance(a, str))
                body.append("        return %s->%s(%s);" % (ptr, c[0], ", ".join(arg_expr(a) for a in c[1])))
            body.append("    default:")
            body.append("        return 0;")
            body.append("    }")
            body.append("}")
            for i in range(n):
                if (i + 1) not in used:
                    body.insert(1, "    (void)a%d;" % (i + 1))
            defs.append("\n".join(body))
        # Test row.
        marks = "".join("1" if req(p) else "0" for p in params)
        kinds = " ".join(kind(p) for p in params)
        call_args = ", ".join("a.%s(%d)" % (kind(p), i + 1) for i, p in enumerate(params))
        gpre = "".join(str(g) for g in f["gpre"])
        tk_entry = entry_name("QXTK", qx[calls["tk"][0]], QXTK_FAMILIES, QXTK_API) if calls["tk"] else ""
        gp_entry = entry_name("GPKI", gp[calls["gp"][0]], GPKI_FAMILIES, GPKI_API) if calls["gp"] else ""
        cases.append('    {"%s", "%s", "%s", %d, %s, %s, "%s", "%s", "%s", %s,\n'
                     '     [](void* h, FacadeArgs&%s) { return %s(h%s%s); }},'
                     % (f["export"], kinds, marks, f["miss"], "true" if calls["tk"] else "false",
                        "true" if calls["gp"] else "false", gpre, tk_entry, gp_entry,
                        "true" if f["custom"] else "false", " a" if n else "", f["export"], sep, call_args))
    return ("\n".join(decl) + "\n", "\n\n".join(exports) + "\n", "\n".join(members) + "\n",
            "\n\n".join(defs) + "\n", "\n".join(cases) + "\n")


STUB_SPECIAL = {
    "QXTK_API_GetInfo": '    if (a1) snprintf(a1, 32, "%s", "stand-in 3.0");\n'
                        '    if (a2) snprintf(a2, 512, "%s", "recording stand-in");\n',
    "QXTK_CERT_GetVersion": "    if (a1) *a1 = g_stub.version;\n",
    "GPKI_CERT_GetVersion": "    if (a1) *a1 = g_stub.version;\n",
    "GPKI_CERT_GetValidity": '    if (a2 && a1 > 0) snprintf(a2, static_cast<size_t>(a1), "%s", g_stub.text.c_str());\n',
    "GPKI_API_GetVersion": '    if (a2 && a1 > 0) snprintf(a2, static_cast<size_t>(a1), "%s", "gpki stand-in");\n',
    "GPKI_CERT_GetPubKeyAlg": '    if (a2 && a1 > 0) snprintf(a2, static_cast<size_t>(a1), "%s", "RSA");\n',
    "GPKI_CERT_GetPubKeyLen": '    if (a2 && a1 > 0) snprintf(a2, static_cast<size_t>(a1), "%s", "2048");\n',
    "GPKI_CERT_GetPubKey": '    if (a2 && a1 > 0) snprintf(a2, static_cast<size_t>(a1), "%s", "00ff");\n',
}


def gen_stub(prefix, ops, families, api):
    out = ['// Generated by binding/gen_binding.py: a recording stand-in for the',
           '// %s library. Every entry records its name and arguments and answers' % prefix,
           '// the programmed code.',
           '#include "StubRecorder.h"', "", 'extern "C" {']
    seen = set()
    for op in ops:
        name = entry_name(prefix, op, families, api)
        if name in seen:
            continue
        seen.add(name)
        types = entry_types(op)
        decl = ", ".join("%s a%d" % (t, i) for i, t in enumerate(types))
        rec = ", ".join("StubArg(a%d)" % i for i in range(len(types)))
        out.append("STUB_EXPORT unsigned int %s(%s) {" % (name, decl))
        out.append('    unsigned int rc = StubRecord("%s", {%s});' % (name, rec))
        out.append(STUB_SPECIAL.get(name, "").rstrip("\n") or "    (void)0;")
        out.append("    return rc;")
        out.append("}")
    out.append("")
    out.append('STUB_EXPORT unsigned int %s_API_Init(void** a0, char* a1) { return StubInit("%s_API_Init", a0, a1); }'
               % (prefix, prefix))
    out.append('STUB_EXPORT unsigned int %s_API_Finish(void** a0) { return StubFinish("%s_API_Finish", a0); }'
               % (prefix, prefix))
    out.append("STUB_EXPORT unsigned int %s_API_GetErrInfo(void* a0, int a1, char* a2) { return StubErrInfo(a0, a1, a2); }"
               % prefix)
    out.append('}  // extern "C"')
    return "\n".join(out) + "\n"


def gen_names():
    qx = ["QXTK_API_Init", "QXTK_API_Finish", "QXTK_API_GetErrInfo"]
    for op in tbl.QXTK:
        n = entry_name("QXTK", op, QXTK_FAMILIES, QXTK_API)
        if n not in qx:
            qx.append(n)
    gp = ["GPKI_API_Init", "GPKI_API_Finish", "GPKI_API_GetErrInfo"]
    for op in tbl.GPKI:
        n = entry_name("GPKI", op, GPKI_FAMILIES, GPKI_API)
        if n not in gp:
            gp.append(n)
    fac = ["QX_Initalize", "QX_Finish", "QX_GetErrInfo", "QX_GetErrInfo2", "QX_GetVersion"]
    fac += [f["export"] for f in tbl.FACADE]

    def arr(name, items):
        return "static const char* const %s[] = {\n%s\n};\n" % (name, "\n".join('    "%s",' % i for i in items))
    return arr("kFacadeNames", fac) + arr("kToolkitEntryNames", qx) + arr("kGpkiEntryNames", gp)


HEADER = "// Generated by binding/gen_binding.py from binding_table.py; do not edit.\n"


def write(outdir, name, text):
    path = os.path.join(outdir, name)
    text = HEADER + text
    try:
        with open(path) as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as fh:
        fh.write(text)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    decl, exports, members, defs, cases = gen_facade()
    write(outdir, "QXAPIWrap_decl.inc", decl)
    write(outdir, "QXAPIWrap_exports.inc", exports)
    write(outdir, "WrapperAPI_members.inc", members)
    write(outdir, "WrapperAPI_ops.inc", defs)
    m, d = gen_binding("CQXTKWrap", "QXTK", tbl.QXTK, QXTK_FAMILIES, QXTK_API)
    write(outdir, "QXTKWrap_members.inc", m)
    write(outdir, "QXTKWrap_ops.inc", d)
    m, d = gen_binding("CGPKIWrap", "GPKI", tbl.GPKI, GPKI_FAMILIES, GPKI_API)
    write(outdir, "GPKIWrap_members.inc", m)
    write(outdir, "GPKIWrap_ops.inc", d)
    write(outdir, "BindingNames.inc", gen_names())
    write(outdir, "FacadeCases.inc", cases)
    write(outdir, "StubToolkit.cpp", gen_stub("QXTK", tbl.QXTK, QXTK_FAMILIES, QXTK_API))
    write(outdir, "StubGPKI.cpp", gen_stub("GPKI", tbl.GPKI, GPKI_FAMILIES, GPKI_API))


if __name__ == "__main__":
    main()
