#!/usr/bin/env python3
"""The agent's main job from a page, end to end: the agent installed by
`cmake --install` into a temporary prefix, headless Chromium with its own NSS
database trusting the agent's CA, a page of an allowed origin on loopback
that initialises the process library, signs, envelopes and XML-signs; the
certificate is chosen in the real selection window on a private Xvfb
display, with the password typed by xdotool. openssl and xmlsec1 check
what the page got.

usage: page_test.py <build dir>
Environment: QX_HOME_STANDIN (the preload that points the agent's user home
at the test's store), QX_SANITIZE (a sanitizer build).
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.path.abspath(sys.argv[1])
# The program tests' helpers: the agent, the HTTP servers, openssl.
sys.argv[1] = os.path.join(BUILD, "agent", "program", "Kestrovan4NP")
sys.path.insert(0, HERE)
import agent_program_test as apt  # noqa: E402

TIMEOUT = 60
# The page's whole run: two windows answered, a sanitizer build on a loaded
# machine.
PAGE_TIMEOUT = 150
PASSWORD = "page-test-pass"
# The policy the install folder's name files know.
POLICY = "1.2.410.200004.5.2.1.2"
SID = "P1"
SIGNED_TEXT = "signed in the page"
ENVELOPED_TEXT = "enveloped in the page"
DOC = '<order><item Id="i1">one book</item><total>12000</total></order>'
# The first window chooses for the process library, the second for the XML
# library.
WINDOWS = 2

PAGE = r"""<!doctype html><meta charset="utf-8"><title>page</title><pre id="out"></pre><script>
const agent = "https://localhost:%(port)d/";
const sid = %(sid)s;
async function call(id, params) {
  const body = Object.assign({Version: "1.0", ServiceID: "page", MessageID: id, SessionID: sid}, params);
  const r = await fetch(agent, {method: "POST", headers: {"Content-Type": "text/plain"},
                                body: JSON.stringify(body)});
  return r.json();
}
async function go() {
  const out = {};
  try {
    out.InstallCheck = await call("InstallCheck", {"0": sid, "1": "Chrome", "2": "120"});
    out.Init = await call("Init", {"0": "", "1": %(server)s, "2": 48, "3": 15, "4": "", "5": 0, "6": 0, "7": ""});
    out.SignedData = await call("SignedData", {"0": sid, "1": 1, "2": %(signed)s});
    out.EnvelopData = await call("EnvelopData", {"0": sid, "1": %(enveloped)s});
    out.XBSP_Init = await call("XBSP_Init", {});
    out.XBSP_GetUserDN = await call("XBSP_GetUserDN", {});
    out.XBSP_MakeXMLDSIG = await call("XBSP_MakeXMLDSIG", {"0": %(doc)s});
  } catch (e) {
    out.error = String(e);
  }
  document.getElementById("out").textContent = JSON.stringify(out);
  await fetch("/result", {method: "POST", body: JSON.stringify(out)});
}
go();
</script>
"""


class Xvfb:
    """A private X display: Xvfb picks a free display number (-displayfd) and
    never resets (by default it starts afresh whenever its last client
    leaves and drops whoever connects meanwhile); display is None unless the
    server answering on that number is this one."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-noreset", "-screen", "0",
                                      "1024x768x24"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        number = number.decode().strip()
        ours = number.isdigit() and self.server_of(number) == self.proc.pid
        self.display = ":" + number if ours else None

    @staticmethod
    def server_of(number):
        """The process serving the display's abstract socket, where X clients
        connect first (None when nothing answers there)."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect("\0/tmp/.X11-unix/X" + number)
            pid, _, _ = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
            return pid
        except OSError:
            return None
        finally:
            s.close()

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        # Window names are UTF-8 (the Korean window's too), whatever the locale.
        p = subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, encoding="utf-8",
                           errors="replace", timeout=TIMEOUT)
        return p.returncode, p.stdout

    def close(self):
        self.proc.kill()
        self.proc.wait()


class SessionServer:
    """The process library tests' web server: the site's PKI (its root
    published on loopback for the toolkit configuration, its server
    certificate and key)."""

    def __init__(self, work):
        self.work = work
        data = os.path.join(SOURCE, "process", "tests", "data", "session")
        script = os.path.join(SOURCE, "process", "tests", "session_server.py")
        os.makedirs(work)
        self.proc = subprocess.Popen([sys.executable, script, data, work], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        self.port = int(line[1]) if len(line) == 2 and line[0] == "ready" else None
        self.key = os.path.join(data, "server.key")

    def text(self, name):
        with open(os.path.join(self.work, name)) as f:
            return f.read()

    def close(self):
        self.proc.kill()
        self.proc.wait()


def make_store(tmp, home):
    """A root and one holder's signing pair in the disk store under home:
    the certificate DER, the key PKCS#8 encrypted with SEED-CBC under the
    password, as the national stores keep them."""
    f = lambda name: os.path.join(tmp, name)

    def run(*args):
        rc, out = apt.openssl(*args)
        apt.check(rc == 0, "openssl %s: %s" % (" ".join(args[:2]), out[-300:]))
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f("ca.key"), "-out", f("ca.pem"),
        "-subj", "/C=KR/O=yessign/OU=AccreditedCA/CN=yessignCA Class 2", "-days", "30",
        "-addext", "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(f("holder.ext"), "w") as e:
        e.write("keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment\ncertificatePolicies=%s\n"
                "crlDistributionPoints=URI:http://127.0.0.1:9/none.crl\n"
                "authorityKeyIdentifier=keyid,issuer\nsubjectKeyIdentifier=hash\n" % POLICY)
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f("holder.key"), "-out", f("holder.csr"),
        "-subj", "/C=KR/O=yessign/OU=personal4IB/OU=KFB/CN=Page Holder()0011042020061612345678")
    run("x509", "-req", "-in", f("holder.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"), "-set_serial", "0x5001",
        "-days", "30", "-extfile", f("holder.ext"), "-out", f("holder.pem"))
    store = os.path.join(home, "NPKI", "yessign", "USER", "holder1")
    os.makedirs(store)
    run("x509", "-in", f("holder.pem"), "-outform", "DER", "-out", os.path.join(store, "signCert.der"))
    run("pkcs8", "-topk8", "-in", f("holder.key"), "-v2", "seed-cbc", "-provider", "legacy", "-provider", "default",
        "-passout", "pass:" + PASSWORD, "-outform", "DER", "-out", os.path.join(store, "signPri.key"))
    return f


def install(root):
    p = subprocess.run(["cmake", "--install", BUILD, "--prefix", root], capture_output=True, text=True,
                       timeout=TIMEOUT)
    apt.check(p.returncode == 0, "cmake --install: " + p.stdout[-500:] + p.stderr[-500:])
    for name in ("Kestrovan4NP", "libQXCToolkitV30.so", "libCertolan.so", "libKestrovanProcess.so", "libqxtkxml.so",
                 "KOR.ini", "ENG.ini", "Policy_KOR.conf", "Issuer_KOR.conf", "QXCToolkitV30.conf"):
        apt.check(os.path.exists(os.path.join(root, name)), "the install folder holds " + name)


class WindowDriver(threading.Thread):
    """Answers each selection window that opens on the display: the first
    row (the one certificate) stays chosen, the password is typed into its
    box and Return pressed, as a user would."""

    def __init__(self, x):
        super().__init__(daemon=True)
        self.x = x
        self.answered = 0
        self.stop = threading.Event()
        self.log = []

    def visible(self):
        rc, out = self.x.xdotool("search", "--onlyvisible", "--name", ".")
        return out.split() if rc == 0 else []

    def run(self):
        while not self.stop.is_set() and self.answered < WINDOWS:
            windows = self.visible()
            if not windows:
                time.sleep(0.1)
                continue
            w = windows[-1]
            # Let the window finish laying out before the pointer moves in
            # (the sanitizers' build lays out more slowly).
            time.sleep(1.5 if os.environ.get("QX_SANITIZE") else 0.5)
            self.log.append(("window", self.x.xdotool("getwindowname", w)[1].strip()))
            steps = (("windowfocus", "--sync", w), ("mousemove", "--window", w, "240", "382"), ("click", "1"),
                     ("type", "--delay", "20", "--", PASSWORD), ("key", "--clearmodifiers", "Return"))
            for step in steps:
                rc, _ = self.x.xdotool(*step)
                self.log.append((step[0], rc))
            self.answered += 1
            # The answer closes the window (the same window object shows
            # again for the next selection).
            deadline = time.monotonic() + TIMEOUT
            while not self.stop.is_set() and self.visible() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.log.append(("closed", not self.visible()))


def verify_signed(tmp, frame):
    """The SignedData frame: its payload checked by openssl cms -verify
    against the holder's root; the content it signs."""
    payload = frame_payload(frame)
    sd = os.path.join(tmp, "signed.der")
    with open(sd, "wb") as fh:
        fh.write(payload)
    signer = os.path.join(tmp, "signer.pem")
    rc, out = apt.openssl("cms", "-verify", "-inform", "DER", "-in", sd, "-CAfile", os.path.join(tmp, "ca.pem"),
                          "-purpose", "any", "-signer", signer)
    return rc, out, signer


def frame_payload(frame):
    tag_open, tag_close = "<Kestrovan:ENCRYTPED_DATA>", "</Kestrovan:ENCRYTPED_DATA>"
    if tag_open in frame:
        frame = frame[frame.index(tag_open) + len(tag_open):frame.index(tag_close)]
    try:
        f = base64.b64decode(frame, validate=True)
    except ValueError:
        return b""
    n = int.from_bytes(f[3:7], "big")
    return f[7:] if len(f) == 7 + n else b""


def case_page():
    missing = [t for t in ("chromium", "certutil", "Xvfb", "xdotool", "xmlsec1", "openssl") if not shutil.which(t)]
    if missing:
        apt.check(False, "missing %s (scripts/setup.sh installs them)" % " ".join(missing))
        return
    tmp = tempfile.mkdtemp(prefix="kv4np-page-")
    started = []
    try:
        x = Xvfb()
        started.append(x)
        apt.check(x.display is not None, "Xvfb reports its display")
        server = SessionServer(os.path.join(tmp, "site-pki"))
        started.append(server)
        apt.check(server.port is not None, "the site's PKI server is up")
        site_dir = os.path.join(tmp, "site")
        os.makedirs(site_dir)
        site = apt.PageServer(site_dir)
        started.append(site)
        if x.display is None or server.port is None:
            return

        # The agent installed by the install step, the site's root in its
        # toolkit settings (pinned as openssl prints its fingerprint), the
        # page's origin allowed.
        root = os.path.join(tmp, "prefix")
        install(root)
        rc, pin = apt.openssl("x509", "-inform", "DER", "-in", os.path.join(server.work, "root.der"), "-noout",
                              "-fingerprint", "-sha256")
        apt.check(rc == 0, "openssl prints the site root's fingerprint: %r" % pin)
        with open(os.path.join(root, "QXCToolkitV30.conf"), "w") as conf:
            conf.write("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n\n[CA_INFO1]\nCA_DN=cn=SessionRootCA,o=QXTest,c=KR\n"
                       "DIR_URL=http://127.0.0.1:%d/roots\nCA_SHA256=%s\n" % (server.port, pin.decode().strip()))
        user_home = os.path.join(tmp, "user")
        f = make_store(tmp, user_home)
        apt.BIN = os.path.join(root, "Kestrovan4NP")
        env = {"DISPLAY": x.display, "QT_QPA_PLATFORM": "xcb", "HOME": user_home,
               "QX_TEST_PASSWD_HOME": user_home, "LD_PRELOAD": apt.preload(os.environ["QX_HOME_STANDIN"])}
        if os.environ.get("QX_SANITIZE"):
            # The X11 platform's libraries, as in the window tests on Xvfb;
            # the agent is killed at the end, so no leak check runs.
            env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
        agent = Agent(root, site.port, env)
        started.append(agent)
        apt.check(agent.a.port is not None, "the installed agent is up: %r" % agent.a.banner)
        if agent.a.port is None:
            return

        # Chromium's own home with an NSS database that trusts the agent's CA.
        browser_home = os.path.join(tmp, "browser")
        nssdb = os.path.join(browser_home, ".pki", "nssdb")
        os.makedirs(nssdb)
        benv = dict(os.environ, HOME=browser_home)
        subprocess.run(["certutil", "-d", "sql:" + nssdb, "-N", "--empty-password"], env=benv, check=True,
                       capture_output=True)
        subprocess.run(["certutil", "-d", "sql:" + nssdb, "-A", "-t", "C,,", "-n", "Kestrovan4NP", "-i",
                        agent.a.ca], env=benv, check=True, capture_output=True)

        with open(os.path.join(site_dir, "index.html"), "w") as page:
            page.write(PAGE % {"port": agent.a.port, "sid": json.dumps(SID),
                               "server": json.dumps(server.text("server.b64")), "signed": json.dumps(SIGNED_TEXT),
                               "enveloped": json.dumps(ENVELOPED_TEXT), "doc": json.dumps(DOC)})
        driver = WindowDriver(x)
        driver.start()
        chromium = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(browser_home, "profile"),
             "http://127.0.0.1:%d/index.html" % site.port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=benv, start_new_session=True)
        started.append(Group(chromium))
        deadline = time.monotonic() + PAGE_TIMEOUT
        while not site.results and time.monotonic() < deadline and chromium.poll() is None:
            time.sleep(0.1)
        driver.stop.set()
        apt.check(bool(site.results), "the page reported back (windows answered: %d, %r)" %
                  (driver.answered, driver.log))
        if not site.results:
            print("the agent said:\n" + "".join(agent.said[-40:]))
            return
        out = json.loads(site.results[0])
        check_results(tmp, f, server, out, driver)
        # The selection windows have been used: TerminateCS still ends the
        # agent (its GUI loop, too).
        r = json.loads(agent.a.curl(apt.cmd("TerminateCS"), origin="http://127.0.0.1:%d" % site.port))
        apt.check(r.get("ResultCode") == 0, "TerminateCS: %r" % r)
        try:
            rc = agent.a.proc.wait(timeout=apt.TIMEOUT)
        except subprocess.TimeoutExpired:
            rc = None
        apt.check(rc == 0, "the agent ends after TerminateCS (exit status %r)" % rc)
        if apt.failures:
            print("the agent said:\n" + "".join(agent.said[-40:]))
    finally:
        for s in reversed(started):
            s.close()
        shutil.rmtree(tmp, ignore_errors=True)


def caption(language_file):
    """The selection window's title in the installed language file (EUC-KR)."""
    with open(os.path.join(SOURCE, "certui", "lang", language_file), encoding="euc-kr") as lang:
        for line in lang:
            if line.startswith("DLG_SELCERT_CAPITON="):
                return line.split("=", 1)[1].strip()
    return ""


def check_results(tmp, f, server, out, driver):
    apt.check("error" not in out, "the page's calls all answered: %r" % out.get("error"))
    apt.check(driver.answered == WINDOWS, "%d selection windows answered" % driver.answered)
    # The page sets no language: the library's own window (SignedData) comes
    # up in the default one, English; the XML adapter's (XBSP_GetUserDN) in
    # Korean, which it always asks for.
    titles = [caption("ENG.ini"), caption("KOR.ini")]
    names = [v for k, v in driver.log if k == "window"]
    apt.check("" not in titles and names == titles,
              "the windows' titles %r are the English and the Korean caption %r" % (names, titles))
    code = lambda name: out.get(name, {}).get("ResultCode")
    message = lambda name: out.get(name, {}).get("ResultMessage", "")
    apt.check(code("InstallCheck") == 0, "InstallCheck: %r" % out.get("InstallCheck"))
    apt.check(code("Init") == 1, "Init (the process library initialised): %r" % out.get("Init"))

    # SignedData: openssl verifies the signature over the page's text with
    # the holder's certificate up to the test root.
    apt.check(code("SignedData") == 1, "SignedData: %r" % out.get("SignedData"))
    rc, content, signer = verify_signed(tmp, message("SignedData"))
    apt.check(rc == 0 and content == SIGNED_TEXT.encode(), "openssl cms -verify: %r" % content[-300:])
    if rc == 0:
        same = [apt.openssl("x509", "-in", c, "-outform", "DER")[1] for c in (signer, f("holder.pem"))]
        apt.check(same[0] == same[1], "the signer is the certificate chosen in the window")

    # EnvelopData: for the site's certificate; openssl opens it with the
    # site's key. The content is the page's data and its SHA-256.
    apt.check(code("EnvelopData") == 1, "EnvelopData: %r" % out.get("EnvelopData"))
    env = os.path.join(tmp, "enveloped.der")
    with open(env, "wb") as fh:
        fh.write(apt.content_info(frame_payload(message("EnvelopData"))))
    rc, opened = apt.openssl("cms", "-decrypt", "-inform", "DER", "-in", env, "-inkey", server.key,
                             "-provider", "legacy", "-provider", "default")
    wanted = ENVELOPED_TEXT.encode() + hashlib.sha256(ENVELOPED_TEXT.encode()).digest()
    apt.check(rc == 0 and opened == wanted, "openssl cms -decrypt: %r" % opened[-300:])

    # The XML signature with the certificate chosen in the second window,
    # checked by xmlsec1 as the README says: by the certificate in the
    # document under the holder's root, never by the key it carries alone.
    apt.check(code("XBSP_Init") == 0, "XBSP_Init: %r" % out.get("XBSP_Init"))
    apt.check(code("XBSP_GetUserDN") == 0 and "Page Holder" in message("XBSP_GetUserDN"),
              "XBSP_GetUserDN: %r" % out.get("XBSP_GetUserDN"))
    apt.check(code("XBSP_MakeXMLDSIG") == 0, "XBSP_MakeXMLDSIG: %r" % out.get("XBSP_MakeXMLDSIG"))
    signed = os.path.join(tmp, "signed.xml")
    with open(signed, "w") as fh:
        fh.write(message("XBSP_MakeXMLDSIG"))
    p = subprocess.run(["xmlsec1", "--verify", "--enabled-key-data", "x509", "--trusted-pem", f("ca.pem"),
                        "--print-debug", signed], capture_output=True, text=True, timeout=TIMEOUT)
    apt.check(p.returncode == 0 and "one book" in message("XBSP_MakeXMLDSIG") and
              "Subject Name: /C=KR/O=yessign/OU=personal4IB/OU=KFB/CN=Page Holder()0011042020061612345678\n" in p.stdout,
              "xmlsec1 --verify by the holder's path: " + p.stderr[-500:])


class Agent:
    """The installed agent in the foreground on a free port."""

    def __init__(self, root, site_port, env):
        origin = "http://127.0.0.1:%d" % site_port
        self.a = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s\n" % origin, extra_env=env,
                           root=root)
        # What the agent says after its banner, kept for a failure's report
        # (and read, so that the pipe never fills).
        self.said = []
        self.reader = threading.Thread(target=self.drain, daemon=True)
        self.reader.start()

    def drain(self):
        for line in self.a.proc.stdout:
            self.said.append(line)

    def close(self):
        self.a.stop()


class Group:
    """A program started in its own process group (Chromium and its helpers)."""

    def __init__(self, proc):
        self.proc = proc

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass
        self.proc.wait()


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the case started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    case_page()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")
