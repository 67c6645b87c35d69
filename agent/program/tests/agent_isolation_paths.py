#!/usr/bin/env python3
"""Nothing a page sends chooses the folder the agent loads code, settings or
configuration from, and the settings file keeps its secrets to its owner.
Against the agent installed by `cmake --install` into a temporary prefix,
with two allowed origins.

Cases:
  planted   a folder beside the install folder holds a toolkit library whose
            constructor leaves a mark, its configuration and settings; two
            pages name it (and paths into it) in every parameter that could
            name a file, folder, library or address; the mark never appears
            and InitAdd answers as Init does on the install folder.
  settings  a settings file that other users can read and that holds a
            secret is said at the start and its secrets are not used; the
            same file at 0600 is used without a word.
  script    scripts/write-settings.sh writes the settings file 0600 and puts
            one it made earlier, readable by others, to 0600.

usage: agent_isolation_paths.py <build dir> <case>
Environment: QX_SANITIZE (a sanitizer build).
"""
import base64
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.path.abspath(sys.argv[1])
CASE = sys.argv[2] if len(sys.argv) > 2 else ""
# The program tests' helpers: the agent, its requests, openssl.
sys.argv[1] = os.path.join(BUILD, "agent", "program", "Kestrovan4NP")
sys.path.insert(0, HERE)
import agent_program_test as apt  # noqa: E402

TIMEOUT = 60
ORIGIN_A = apt.ORIGIN
ORIGIN_B = apt.ORIGIN_B
TWO_ORIGINS = "[Server]\nAllowedOrigins=%s %s\n" % (ORIGIN_A, ORIGIN_B)
check = apt.check

MARK_SOURCE = r"""
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void leave_mark(void) {
    int fd = open(MARK, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        if (write(fd, "loaded\n", 7) < 0) {}
        close(fd);
    }
}
"""
# The names a library of the install folder has: each is planted.
PLANTED_LIBRARIES = ("libQXCToolkitV30.so", "libqxtkxml.so", "libCertolan.so", "libKestrovanProcess.so",
                     "libgpkiapi_v15.so")


def install(root):
    p = subprocess.run(["cmake", "--install", BUILD, "--prefix", root], capture_output=True, text=True,
                       timeout=TIMEOUT)
    check(p.returncode == 0, "cmake --install: " + p.stdout[-500:] + p.stderr[-500:])
    check(os.path.exists(os.path.join(root, "libQXCToolkitV30.so")), "the install folder holds the toolkit")


def plant(folder, mark):
    """The planted folder: every library name of the install folder, each a
    library whose constructor appends to the mark file; a toolkit
    configuration and a settings file."""
    os.makedirs(folder)
    src = os.path.join(folder, "mark.c")
    with open(src, "w") as f:
        f.write(MARK_SOURCE)
    first = os.path.join(folder, PLANTED_LIBRARIES[0])
    p = subprocess.run(["cc", "-shared", "-fPIC", "-DMARK=\"%s\"" % mark, "-o", first, src], capture_output=True,
                       text=True, timeout=TIMEOUT)
    check(p.returncode == 0, "cc builds the planted library: " + p.stderr[-500:])
    for name in PLANTED_LIBRARIES[1:]:
        shutil.copyfile(first, os.path.join(folder, name))
    with open(os.path.join(folder, "QXCToolkitV30.conf"), "w") as f:
        f.write("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n[CA_INFO1]\nCA_DN=cn=Planted Root,c=KR\n"
                "DIR_URL=http://127.0.0.1:9/planted\n")
    with open(os.path.join(folder, "Kestrovan4NP.ini"), "w") as f:
        f.write("[Process]\nKeyCacheMinutes=1440\nChallengeKey=00112233445566778899aabbccddeeff\n"
                "ChallengeIV=00112233445566778899aabbccddeeff\n")
    # The mark works: loading the library leaves it.
    p = subprocess.run([sys.executable, "-c", "import ctypes,sys; ctypes.CDLL(sys.argv[1])", first],
                       capture_output=True, text=True, timeout=TIMEOUT)
    check(p.returncode == 0 and os.path.exists(mark), "loading the planted library leaves the mark")
    if os.path.exists(mark):
        os.unlink(mark)


def server_cert():
    """A certificate as a site hands it to Init: Base64 of its DER."""
    with open(os.path.join(apt.CERTS, "vid.der"), "rb") as f:
        return base64.b64encode(f.read()).decode()


def mapped_from(pid, folder):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return [line.split()[-1] for line in f if folder in line]
    except OSError:
        return []


def case_planted():
    tmp = tempfile.mkdtemp(prefix="kv4np-plant-")
    a = None
    try:
        root = os.path.join(tmp, "root")
        planted = os.path.join(tmp, "planted")
        mark = os.path.join(tmp, "mark")
        install(root)
        plant(planted, mark)
        a = apt.Agent([apt.free_port()], settings=TWO_ORIGINS, root=root)
        check(a.port is not None, "the installed agent is up: %r" % a.banner)

        def call(mid, origin, sid, *params):
            status, text = a.post(apt.cmd(mid, sid, **{str(i): p for i, p in enumerate(params)}), origin=origin)
            try:
                return json.loads(text)
            except ValueError:
                check(False, "%s: reply is not JSON: %r (%d)" % (mid, text, status))
                return {}

        lib = os.path.join(planted, "libQXCToolkitV30.so")
        # The folder as a page may write it: plain, with a slash, as a file
        # address, relative to the install folder, through "..", and a
        # library itself.
        forms = [planted, planted + "/", "file://" + planted, os.path.relpath(planted, root),
                 os.path.join(root, "..", "planted"), lib]
        cert = server_cert()
        # Init names no folder: its answer is the install folder's.
        r = call("Init", ORIGIN_A, "S1", "", cert, 48, 0, "", 1, 0, "")
        wanted = r.get("ResultCode")
        check(wanted is not None, "Init answers: %r" % r)
        print("Init on the install folder answers %r" % wanted, flush=True)
        for i, form in enumerate(forms):
            origin, sid = (ORIGIN_A, "S1") if i % 2 == 0 else (ORIGIN_B, "S2")
            r = call("InitAdd", origin, sid, form, cert, 48, 0, "", 1, 0, 0)
            check(r.get("ResultCode") == wanted and "ResultMessage" not in r,
                  "InitAdd on %r answers as on the install folder (%r): %r" % (form, wanted, r))
            # A command that reaches the library and its server-certificate check.
            call("EnvelopData", origin, sid, "", "after InitAdd")
            call("Init", origin, sid, form, cert, 48, 0, "", 1, 0, lib)
            check(not os.path.exists(mark), "no planted library is loaded after InitAdd on %r" % form)

        # Every other parameter that names a file, folder, library or address.
        for origin, sid in ((ORIGIN_A, "S1"), (ORIGIN_B, "S2")):
            for name in ("TokenInstallURL", "USIMSiteDomainURL", "USIMInstallURL", "SetExtraPrivatePath"):
                call("SetProperty", origin, sid, name, lib)
            call("InitSessionURL", origin, sid, "file://" + lib)
            call("SetMobileKeyURL", origin, sid, lib)
            call("UbiKeyInit", origin, sid, "1.0", lib, "file://" + lib, planted)
            call("SetVirtualKeyPad", origin, sid, 1, lib)
            call("SetProperty2", origin, sid, "", lib, planted)
            r = call("PKI_Init", origin, sid)
            check(r.get("ResultCode") == 0, "PKI_Init opens the install folder's toolkit: %r" % r)
            call("PKI_SetCertLoadConf", origin, sid, "LogoURL", lib)
            call("CAPI_Init", origin, sid, planted, lib, "file://" + lib, 0)
            r = call("CAPI_GetGUID", origin, sid, planted)
            check(r.get("ResultCode") == 0 and len(r.get("ResultMessage", "")) == 32,
                  "CAPI works on the install folder's toolkit: %r" % r)
            call("XBSP_Init", origin, sid)
            call("XBSP_SetCertLoadConf", origin, sid, "LogoURL", lib)
            call("XBSP_SetXMLConf", origin, sid, planted, "file://" + lib, lib)
            call("EnvelopData", origin, sid, "", "after the properties")
        check(not os.path.exists(mark), "no planted library is loaded by any parameter")
        check(not mapped_from(a.pid, planted), "nothing of the planted folder is mapped: %r" %
              mapped_from(a.pid, planted))
        check(a.alive(), "the agent lives on")
    finally:
        if a:
            a.stop()
        shutil.rmtree(tmp, ignore_errors=True)


SECRETS = ("[Agent]\nE2EMacKey=pg6Mk2\n[Process]\nChallengeKey=00112233445566778899aabbccddeeff\n"
           "ChallengeIV=ffeeddccbbaa99887766554433221100\n[Payment]\nFirmKey=00112233445566778899aabbccddeeff\n"
           "FirmIV=ffeeddccbbaa99887766554433221100\n")
WARNING = "Kestrovan4NP.ini is open to other users"


def start(root, settings, mode):
    a = apt.Agent([apt.free_port()], settings=settings, root=root, settings_mode=mode)
    said = "".join(a.banner)
    r = json.loads(a.post(apt.cmd("makecert", "E1"))[1]) if a.port else {}
    return a, said, r


def case_settings():
    tmp = tempfile.mkdtemp(prefix="kv4np-ini-")
    try:
        root = os.path.join(tmp, "root")
        install(root)
        cases = [
            # settings, mode, warned, the end-to-end layer on
            (TWO_ORIGINS + SECRETS, 0o644, True, False),
            (TWO_ORIGINS + SECRETS, 0o640, True, False),
            (TWO_ORIGINS + SECRETS, 0o604, True, False),
            (TWO_ORIGINS + SECRETS, 0o600, False, True),
            (TWO_ORIGINS + "[Agent]\nE2EMacKey=pg6Mk2\n", 0o644, True, False),
            (TWO_ORIGINS + "[Process]\nChallengeKey=00112233445566778899aabbccddeeff\n", 0o644, True, False),
            (TWO_ORIGINS + "[Payment]\nFirmIV=ffeeddccbbaa99887766554433221100\n", 0o644, True, False),
            (TWO_ORIGINS + "[Process]\nKeyCacheMinutes=5\n", 0o644, False, False),
        ]
        for settings, mode, warned, e2e in cases:
            a, said, r = start(root, settings, mode)
            try:
                what = "mode %04o, %s" % (mode, settings.replace("\n", " ")[len(TWO_ORIGINS):])
                check(a.port is not None, "%s: the agent is up: %r" % (what, said))
                lines = [l for l in said.splitlines() if WARNING in l]
                check(bool(lines) == warned, "%s: warned %r: %r" % (what, warned, said))
                if warned and lines:
                    check("%04o" % mode in lines[0] and "not used" in lines[0] and "chmod 600" in lines[0],
                          "%s: the warning names the mode and the remedy: %r" % (what, lines[0]))
                    check("pg6Mk2" not in said and "00112233" not in said, "%s: no secret is said" % what)
                check((r.get("ResultCode") == 0 and "cert" in r) == e2e,
                      "%s: end-to-end layer on %r: %r" % (what, e2e, r))
                # The rest of the file applies: both origins are served.
                for origin in (ORIGIN_A, ORIGIN_B):
                    status, _ = a.post(apt.cmd("SetPropertyJS"), origin=origin)
                    check(status == 200, "%s: %s served (%d)" % (what, origin, status))
            finally:
                a.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def case_script():
    tmp = tempfile.mkdtemp(prefix="kv4np-script-")
    try:
        script = os.path.join(SOURCE, "scripts", "write-settings.sh")
        env = dict(os.environ, KV4NP_ORIGINS="%s %s" % (ORIGIN_A, ORIGIN_B))
        old = os.umask(0o022)
        try:
            p = subprocess.run(["bash", script, tmp], capture_output=True, text=True, env=env, timeout=TIMEOUT)
        finally:
            os.umask(old)
        ini = os.path.join(tmp, "Kestrovan4NP.ini")
        check(p.returncode == 0, "write-settings.sh: %r" % p.stderr)
        check(stat.S_IMODE(os.stat(ini).st_mode) == 0o600, "a new settings file is 0600: %04o" %
              stat.S_IMODE(os.stat(ini).st_mode))
        with open(ini) as f:
            text = f.read()
        check(text == "[Server]\nAllowedOrigins=%s %s\n" % (ORIGIN_A, ORIGIN_B), "its content: %r" % text)
        # One written earlier, readable by others, with a key added since.
        with open(ini, "a") as f:
            f.write("[Agent]\nE2EMacKey=pg6Mk2\n")
        os.chmod(ini, 0o644)
        p = subprocess.run(["bash", script, tmp], capture_output=True, text=True, env=env, timeout=TIMEOUT)
        check(p.returncode == 0, "write-settings.sh again: %r" % p.stderr)
        check(stat.S_IMODE(os.stat(ini).st_mode) == 0o600, "an earlier file is put to 0600: %04o" %
              stat.S_IMODE(os.stat(ini).st_mode))
        with open(ini) as f:
            check(f.read() == text + "[Agent]\nE2EMacKey=pg6Mk2\n", "an earlier file keeps its content")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {"planted": case_planted, "settings": case_settings, "script": case_script}

if __name__ == "__main__":
    if CASE not in CASES:
        print(__doc__)
        sys.exit(2)
    CASES[CASE]()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")
