#!/usr/bin/env python3
"""The agent program from outside: started as a daemon and in the
foreground with its test seams (install root, ports, config folder), called
over HTTPS with curl and python's ssl module, checked with ps, nm, stat and
the openssl command line.

usage: agent_program_test.py <Kestrovan4NP binary> [case ...]
"""
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import http.client

BIN = os.path.abspath(sys.argv[1])
TIMEOUT = 60  # generous: sanitizer builds on a loaded machine
# A page counts as answered promptly within 2 s; the sanitizers' build runs
# two to three times slower, so there it is given twice that.
PROMPT = 4.0 if os.environ.get("QX_SANITIZE") == "1" else 2.0
# After its TerminateCS reply the agent is gone within about a second (the
# README's word); without a display, where no window system ends with it,
# within half of that. The sanitizers' build also checks for leaks at the
# exit.
EXIT_LIMIT = 4.0 if os.environ.get("QX_SANITIZE") == "1" else 1.0
EXIT_LIMIT_NO_DISPLAY = 2.0 if os.environ.get("QX_SANITIZE") == "1" else 0.5
NO_DISPLAY = {"QT_QPA_PLATFORM": "", "DISPLAY": "", "WAYLAND_DISPLAY": ""}
ORIGIN = "https://app.example"
MALFORMED = "메시지 형식이 올바르지 않습니다.(JSON.parse ERROR1)"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


class Agent:
    """One agent with its own install root and config folder."""

    def __init__(self, ports, foreground=True, settings="[Server]\nAllowedOrigins=%s\n" % ORIGIN, extra_env=None,
                 install=None, root=None, settings_mode=0o600):
        self.tmp = tempfile.mkdtemp(prefix="kv4np-")
        # The install folder: the caller's (an installed agent), or a new one.
        self.root = root or os.path.join(self.tmp, "root")
        self.cfg = os.path.join(self.tmp, "cfg")
        os.makedirs(self.root, exist_ok=True)
        # The settings file as an owner keeps it: readable by nobody else.
        ini = os.path.join(self.root, "Kestrovan4NP.ini")
        with open(os.open(ini, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(settings)
        os.chmod(ini, settings_mode)
        # Files the install folder holds before the start: name -> source.
        for name, source in (install or {}).items():
            shutil.copyfile(source, os.path.join(self.root, name))
        self.ports = ports
        self.port = None
        self.proc = None
        self.pid = None
        env = dict(os.environ, XDG_CONFIG_HOME=self.cfg)
        env.update(extra_env or {})
        args = [BIN, "--test-install-root", self.root, "--test-ports", ",".join(map(str, ports))]
        if foreground:
            args.insert(1, "--foreground")
            self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
            self.pid = self.proc.pid
            self.banner = []
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                line = self.proc.stdout.readline()
                if not line:
                    break
                self.banner.append(line)
                if line.startswith("Kestrovan4NP 1.0.0.5 listening on https://localhost:"):
                    self.port = int(line.split("localhost:")[1].split("/")[0])
                if line.startswith("Ctrl-C"):
                    break
        else:
            # What the start prints: the daemon's lines come until it lets go
            # of its terminal (the pipe's end).
            t0 = time.monotonic()
            p = subprocess.run(args, env=env, timeout=TIMEOUT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
            self.parent_seconds = time.monotonic() - t0
            self.parent_rc = p.returncode
            self.banner = p.stdout.splitlines(True)
            self.pid = self.find_daemon()

    def find_daemon(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            for p in os.listdir("/proc"):
                if not p.isdigit():
                    continue
                try:
                    with open("/proc/%s/cmdline" % p, "rb") as f:
                        cmd = f.read().split(b"\0")
                except OSError:
                    continue
                if self.root.encode() in cmd and cmd[0].endswith(b"Kestrovan4NP"):
                    return int(p)
            time.sleep(0.05)
        return None

    @property
    def ca(self):
        return os.path.join(self.cfg, "Kestrovan4NP", "ca.pem")

    def alive(self):
        if self.proc is not None:
            return self.proc.poll() is None
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(")")[1].split()[0] != "Z"
        except OSError:
            return False

    def wait_port(self, port):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def post(self, body, origin=ORIGIN, port=None, ctype="text/plain", timeout=TIMEOUT):
        ctx = ssl.create_default_context(cafile=self.ca)
        c = http.client.HTTPSConnection("localhost", port or self.port, context=ctx, timeout=timeout)
        headers = {"Content-Type": ctype}
        if origin:
            headers["Origin"] = origin
        c.request("POST", "/", body=body.encode() if isinstance(body, str) else body, headers=headers)
        r = c.getresponse()
        data = r.read().decode()
        c.close()
        return r.status, data

    def curl(self, body, origin=ORIGIN):
        args = ["curl", "-sS", "--max-time", str(TIMEOUT), "--cacert", self.ca, "-H", "Origin: " + origin,
                "-H", "Content-Type: text/plain", "--data-binary", "@-", "https://localhost:%d/" % self.port]
        return subprocess.run(args, input=body.encode(), capture_output=True, timeout=TIMEOUT + 5).stdout.decode()

    def terminate_timed(self, origin=ORIGIN):
        """TerminateCS: (its reply, seconds from the reply until the process
        is gone, its exit status; None for a daemon)."""
        reply = self.curl(cmd("TerminateCS"), origin)
        t0 = time.monotonic()
        rc = None
        if self.proc is not None:
            try:
                rc = self.proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
        else:
            deadline = t0 + TIMEOUT
            while self.alive() and time.monotonic() < deadline:
                time.sleep(0.005)
        return reply, time.monotonic() - t0, rc

    def stop_after_checks(self):
        """Stops the agent; when a check failed, prints its last lines first."""
        if failures:
            print("the agent said:\n%s" % "".join(self.banner[-20:]))
        self.stop()

    def stop(self):
        if self.alive():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
        if self.proc is not None:
            self.proc.wait(timeout=TIMEOUT)
        shutil.rmtree(self.tmp, ignore_errors=True)


def cmd(mid, sid="S1", **params):
    d = {"Version": "1.0", "ServiceID": "svc", "MessageID": mid, "SessionID": sid}
    d.update(params)
    return json.dumps(d)


XML = "[KVNP] m_dll_handle ERR_API_NOT_INITIALIZED"
PKI = "[KVNP] ERR_API_NOT_INITIALIZED"
ROWS = {}
for m in ("XBSP_Init XBSP_SetXMLConf XBSP_SetCertLoadConf XBSP_GetUserDN XBSP_GetRandom XBSP_MakeXMLDSIG "
          "XBSP_VerifyXMLDSIG XBSP_VerifyXMLSignCert XBSP_MakeXMLEncryption XBSP_MakeXMLDecryption "
          "XBSP_MakeSOAPDSIG XBSP_VerifySOAPDSIG XBSP_VerifySOAPSignCert XBSP_MakeEnvelopData").split():
    ROWS[m] = (1001, XML)
# The XML rows run on the XML adapter; the test's install folder holds no XML
# security library. In name order, XBSP_GetRandom and XBSP_GetUserDN come
# before XBSP_Init has opened the adapter's toolkit context; XBSP_Init needs
# no library; every later row finds the library missing.
ROWS["XBSP_GetRandom"] = (1001, PKI)
ROWS["XBSP_GetUserDN"] = (1001, "[KVNP] m_pContext ERR_API_NOT_INITIALIZED")
ROWS["XBSP_Init"] = (0, "")
# The process-library rows reach the real library, which the agent links. The
# test's install folder holds no toolkit: Init fails to load it (1022) and
# every command finds the library not initialised (100, with its text), or
# nothing selected or set up for the page.
NOT_INITIALISED = "\ud074\ub77c\uc774\uc5b8\ud2b8 \ubcf4\uc548\ubaa8\ub4c8 \ucd08\uae30\ud654\uc5d0 \uc2e4\ud328\ud588\uc2b5\ub2c8\ub2e4."
# Rows that answer with the page's own last bridge result: the text the
# page's previous call of one shape left (the rows run in name order).
PREVIOUS = object()
ROWS["Init"] = ROWS["InitAdd"] = (1022, None)
for m in "Encrypt Decrypt SetCertAndPriekey GetSelectCertInfo".split():
    ROWS[m] = (100, None)
ROWS["CheckCreateSession"] = (137, None)
ROWS["isValidCertVID"] = (121, None)
ROWS["setSessionID"] = (112, None)
ROWS["GetCertRandom"] = (208, "")
ONE_SHAPE = ("SetSessionKeyExchange Encrypt2 Decrypt2 NS_EnvelopData NS_Encrypt NS_Decrypt Login SignedData "
             "EnvelopedSignData EnvelopData EncryptedSignData SignedData_CertAndKeyOption SignedData_PKCS7 "
             "NS_SignedData").split()
for m in ONE_SHAPE:
    ROWS[m] = (100, NOT_INITIALISED)
for m in ("InitSessionURL SetInitOption SetPhoneCertOpt SetMobileKeyURL UbiKeyInit SetLanguageOption "
          "SetEnableMediaType SetVirtualKeyPad SetProperty SetProperty2 SetTokenOption SetGlobalSessionID "
          "SetCertCN SetCertManageOption setCharset SetPropertyJS Login_FindCert SetSessionKeyExchangeVRB "
          "ShowCertManage DevelopDataFilebyEncCert").split():
    ROWS[m] = (0, None)
ROWS["GetCertInfo"] = (0, "")
for m in "GetReturnData SignedDataWithVIDCheck DevelopDatabyEncCert".split():
    ROWS[m] = (0, PREVIOUS)
for m in ("NS_SignedDataWithVIDCheck SignedData2 LoginMG SymmEncrypt CMS_EncryptData CRYPT_Encrypt "
          "CRYPT_Decrypt LoginWithEncCert EnvelopDatabyEncCert").split():
    ROWS[m] = (1, PREVIOUS)
ROWS["SetVerifyRootCert"] = ROWS["EnvelopDataFilebyEncCert"] = (1, None)
ROWS["Logout"] = (0, None)
# The CAPI_ and PKI_ rows run on their adapters: case_adapters.
assert len(ROWS) == 74


def case_requests():
    a = Agent([free_port()])
    try:
        check(a.port is not None, "foreground banner names the port: %r" % a.banner)
        check(any("CA certificate:" in l and a.ca in l for l in a.banner), "banner names the CA path")
        check(any("certutil -d \"sql:$HOME/.pki/nssdb\"" in l for l in a.banner), "banner gives the trust command")
        check(a.curl("") == "Kestrovan4NPRB ClientVersion : 1.0.0.5", "empty body gives exactly the version text")
        r = json.loads(a.curl("this is not json"))
        check(r == {"MessageID": "", "ResultCode": 44, "ResultMessage": MALFORMED, "ServiceID": "",
                    "Version": ""}, "non-JSON gives 44 with empty members: %r" % r)
        for i in range(2):
            r = json.loads(a.curl(cmd("InstallCheck", "S1", **{"0": "S1", "1": "Chrome", "2": "10"})))
            check(r["ResultCode"] == 0 and r["ResultMessage"] == "1.0.0.5", "InstallCheck %d: %r" % (i, r))
        previous = ""
        # Logout last: after it the page's library commands answer as without
        # a context until its Init.
        for mid, (code, msg) in sorted(ROWS.items(), key=lambda row: (row[0] == "Logout", row[0])):
            if msg is PREVIOUS:
                msg = previous
            status, text = a.post(cmd(mid, **{"0": "abc", "1": "1"}))
            try:
                r = json.loads(text)
            except ValueError:
                check(False, "%s: reply is not JSON: %r" % (mid, text))
                continue
            check(status == 200 and r["ResultCode"] == code, "%s: code %r, wanted %d" % (mid, r.get("ResultCode"), code))
            if msg is None:
                check("ResultMessage" not in r, "%s: has no ResultMessage" % mid)
            else:
                check(r.get("ResultMessage") == msg, "%s: message %r" % (mid, r.get("ResultMessage")))
            if mid in ONE_SHAPE:
                previous = r.get("ResultMessage")
        r = json.loads(a.post(cmd("SignedData", **{"0": "abc", "1": "1"}))[1])
        check(r["ResultCode"] == 100 and r["ResultMessage"] == "", "SignedData after Logout: %r" % r)
        # Another page reads none of this page's bridge results.
        status, text = a.post(cmd("GetReturnData", sid="S2"))
        check(status == 200 and json.loads(text).get("ResultMessage") == "", "another page's GetReturnData: %r" % text)
        # A MessageID that names no command, an empty one and none at all:
        # the fixed 200 head without a body, and the session lives on.
        no_id = json.dumps({"Version": "1.0", "ServiceID": "svc", "SessionID": "S1"})
        for mid, body in (("SetCharset", cmd("SetCharset")), ("NoSuchThing", cmd("NoSuchThing")),
                          ("empty", cmd("")), ("absent", no_id), ("setcharset", cmd("setcharset", sid="S3"))):
            status, text = a.post(body)
            check(status == 200 and text == "", "%s MessageID gets no body: %d %r" % (mid, status, text))
        status, text = a.post(cmd("SetPropertyJS"))
        check(status == 200 and json.loads(text)["ResultCode"] == 0, "served after unknown MessageIDs: %r" % text)
        # Not text where text is read: the malformed-message reply.
        status, text = a.post(json.dumps({"MessageID": ["SetPropertyJS"], "SessionID": "S1"}))
        r = json.loads(text)
        check(status == 200 and r["ResultCode"] == 44, "MessageID that is no text: %r" % r)
        # Without a SessionID nothing is dispatched, whatever the MessageID.
        for mid in ("NoSuchThing", ""):
            r = json.loads(a.post(cmd(mid, sid=""))[1])
            check(r["ResultCode"] == 1 and r["MessageID"] == mid, "%r without SessionID: %r" % (mid, r))
        # application/json: a request with a preflight in a browser; the
        # server answers the preflight and serves the POST.
        status, text = a.post(cmd("SetPropertyJS"), ctype="application/json")
        check(status == 200 and json.loads(text)["ResultCode"] == 0, "application/json request")
        status, text = a.post(cmd("SetPropertyJS"), origin="https://evil.example")
        check(status == 403 and text == "" or status == 403, "unlisted origin refused: %d" % status)

        # Hostile input: each is answered, the agent lives on, and its
        # descriptors and threads come back to where they were.
        base_fd = len(os.listdir("/proc/%d/fd" % a.pid))
        base_thr = len(os.listdir("/proc/%d/task" % a.pid))
        hostile = ["[" * 100000, "[1,2,3]", '"text"', cmd("SignedData", **{"0": 5, "1": [1], "2": {"a": 1}}),
                   cmd("SignedData", **{"0": "a%00b"}), cmd("SetPropertyJS", sid="x" * 2000),
                   json.dumps({"MessageID": 7}), "{\"MessageID\":\"SetPropertyJS\",\"SessionID\":\"a\\u0000b\"}", "{\"Mess\u0000"]
        for h in hostile:
            status, text = a.post(h)
            check(status == 200 and text != "", "hostile input answered (%d bytes)" % len(h))
            json.loads(text)
        r = json.loads(a.post(cmd("SetPropertyJS", sid="x" * 2000))[1])
        check(r["ResultCode"] == 1, "2,000-byte SessionID refused with code 1")
        refused = 0
        for i in range(5000):
            r = json.loads(a.post(cmd("SetPropertyJS", sid="many%d" % i))[1])
            refused += r["ResultCode"] == 1
        # The origin's flood replaces its own least recently used sessions.
        check(refused == 0, "a flood of new sessions from one origin is served (refused %d)" % refused)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            fd = len(os.listdir("/proc/%d/fd" % a.pid))
            thr = len(os.listdir("/proc/%d/task" % a.pid))
            if fd <= base_fd and thr <= base_thr:
                break
            time.sleep(0.05)
        check(fd <= base_fd and thr <= base_thr, "fd %d->%d, threads %d->%d" % (base_fd, fd, base_thr, thr))

        reply, took, rc = a.terminate_timed()
        r = json.loads(reply)
        check(r["ResultCode"] == 0 and "ResultMessage" not in r, "TerminateCS reply: %r" % r)
        check(rc == 0, "exit status 0 after TerminateCS (%r)" % rc)
        check(took < EXIT_LIMIT, "gone within %g s of the reply (%.2f s)" % (EXIT_LIMIT, took))
    finally:
        a.stop()


def case_daemon():
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen(1)
    p1 = held.getsockname()[1]
    p2 = free_port()
    a = Agent([p1, p2], foreground=False)
    try:
        check(a.parent_rc == 0, "the starting process returns 0")
        check(a.pid is not None, "the daemon runs")
        if a.pid is None:
            return
        check_daemon_banner(a, p2)
        out = subprocess.run(["ps", "-o", "sid=,pgid=", "-p", str(a.pid)], capture_output=True, text=True).stdout.split()
        check(out == [str(a.pid), str(a.pid)], "the daemon leads its session: %r" % out)
        check(os.readlink("/proc/%d/cwd" % a.pid) == a.root, "the daemon works in its install folder")
        check(a.wait_port(p2), "with the first port held it comes up on the second")
        a.port = p2
        for sig in (signal.SIGTERM, signal.SIGHUP):
            os.kill(a.pid, sig)
        r = json.loads(a.curl(cmd("SetPropertyJS")))
        check(r["ResultCode"] == 0 and a.alive(), "SIGTERM and SIGHUP are only logged")
        st = os.stat(os.path.join(a.cfg, "Kestrovan4NP"))
        check(oct(st.st_mode & 0o777) == "0o700", "config folder 0700")
        key = os.path.join(a.cfg, "Kestrovan4NP", "server.key")
        mode = subprocess.run(["stat", "-c", "%a", key], capture_output=True, text=True).stdout.strip()
        check(mode == "600", "key 0600 (%s)" % mode)
        cert = os.path.join(a.cfg, "Kestrovan4NP", "server.pem")
        v = subprocess.run(["openssl", "verify", "-CAfile", a.ca, cert], capture_output=True, text=True)
        check(v.returncode == 0, "openssl verify: " + v.stdout + v.stderr)
        t = subprocess.run(["openssl", "x509", "-text", "-noout", "-in", a.ca], capture_output=True, text=True).stdout
        check("Name Constraints: critical" in t and "DNS:localhost" in t and "IP:0:0:0:0:0:0:0:1/" in t,
              "CA is name-constrained")
        for f in os.listdir(os.path.join(a.cfg, "Kestrovan4NP")):
            with open(os.path.join(a.cfg, "Kestrovan4NP", f)) as fh:
                text = fh.read()
            check(f in ("server.key", "e2e.key") or "PRIVATE KEY" not in text,
                  "no key but the server's and the end-to-end layer's on disk (%s)" % f)
            if f.endswith(".key"):
                check(os.stat(os.path.join(a.cfg, "Kestrovan4NP", f)).st_mode & 0o077 == 0, "%s private" % f)
        r = json.loads(a.curl(cmd("TerminateCS")))
        deadline = time.monotonic() + TIMEOUT
        while a.alive() and time.monotonic() < deadline:
            time.sleep(0.05)
        check(not a.alive(), "the daemon ends after TerminateCS")
    finally:
        held.close()
        a.stop()


def check_daemon_banner(a, port):
    """A daemon's start says, before it lets go of its terminal, where it
    listens, where its CA certificate is, how to trust it and its process."""
    said = "".join(a.banner)
    check("Kestrovan4NP 1.0.0.5 listening on https://localhost:%d/" % port in said, "daemon names its port: %r" % said)
    check(any(l.rstrip("\n") == "CA certificate:     " + a.ca for l in a.banner),
          "daemon names its CA certificate %s: %r" % (a.ca, said))
    check("certutil -d \"sql:$HOME/.pki/nssdb\" -A -t \"C,,\" -n Kestrovan4NP -i %s;" % a.ca in said,
          "daemon prints the trust command: %r" % said)
    check("running as a daemon, process %d;" % (a.pid or -1) in said, "daemon names its process: %r" % said)


def case_terminate():
    # Daemons without a display, as a root set-up starts them: each says
    # where its CA is, and after its TerminateCS reply it is gone at once.
    took = []
    for _ in range(3):
        port = free_port()
        a = Agent([port], foreground=False, extra_env=NO_DISPLAY)
        try:
            check(a.pid is not None and a.wait_port(port), "the daemon runs and listens")
            if a.pid is None:
                return
            check_daemon_banner(a, port)
            a.port = port
            reply, seconds, _ = a.terminate_timed()
            check(json.loads(reply).get("ResultCode") == 0, "TerminateCS: %r" % reply)
            check(not a.alive(), "the daemon ends after TerminateCS")
            took.append(seconds)
        finally:
            a.stop()
    print("without a display, gone after the TerminateCS reply in %s s" % ", ".join("%.2f" % t for t in took))
    check(all(t < EXIT_LIMIT_NO_DISPLAY for t in took),
          "gone within %g s of the reply: %r" % (EXIT_LIMIT_NO_DISPLAY, took))
    readme_wait_names_its_agent()


def readme_wait():
    """The README's command that waits, before a new start, for the old
    agent to be gone (its first line after the words that announce it)."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "README.md")) as f:
        text = f.read()
    at = text.find("Before starting the agent again, wait until the old process has gone")
    check(at >= 0, "the README says how to wait for the old agent")
    block = text[at:].split("\n\n", 2)[1] if at >= 0 else ""
    return block.strip().splitlines()[0].split("   #")[0].strip() if block.strip() else ""


def readme_wait_names_its_agent():
    # With another agent running on the machine, the README's wait, given the
    # process number the daemon printed, waits while its agent runs and ends
    # once that one has gone.
    wait = readme_wait()
    check("PID" in wait, "the README's wait names the daemon's process: %r" % wait)
    a = Agent([free_port()], foreground=False, extra_env=NO_DISPLAY)
    other = Agent([free_port()], foreground=False, extra_env=NO_DISPLAY)
    waiter = None
    try:
        check(a.pid is not None and other.pid is not None and a.wait_port(a.ports[0]), "two daemons run")
        if a.pid is None or other.pid is None:
            return
        a.port = a.ports[0]
        printed = [l for l in a.banner if l.startswith("running as a daemon, process ")]
        check(len(printed) == 1, "the daemon prints its process: %r" % a.banner)
        pid = printed[0].split("process ")[1].split(";")[0] if printed else str(a.pid)
        waiter = subprocess.Popen(["bash", "-c", wait.replace("PID", pid)], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(1.5)
        check(waiter.poll() is None, "the wait goes on while its agent runs: %r" % wait)
        reply, _, _ = a.terminate_timed()
        check(json.loads(reply).get("ResultCode") == 0, "TerminateCS: %r" % reply)
        try:
            waiter.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        check(waiter.poll() == 0 and other.alive(),
              "the wait ends once its agent has gone, while another agent runs: %r" % wait)
    finally:
        if waiter is not None and waiter.poll() is None:
            os.killpg(waiter.pid, signal.SIGKILL)
            waiter.wait()
        a.stop()
        other.stop()


def main_thread_wait(pid):
    with open("/proc/%d/task/%d/wchan" % (pid, pid)) as f:
        return f.read()


def case_guiloop():
    # With a display (offscreen here) the main thread runs the dialogs' GUI
    # loop; requests are served meanwhile, and SIGINT or TerminateCS end it.
    gui = {"QT_QPA_PLATFORM": "offscreen"}
    a = Agent([free_port()], extra_env=gui)
    try:
        check(a.port is not None, "the agent listens with the GUI loop running")
        # One look can catch the thread between two waits: look until it waits.
        deadline = time.monotonic() + TIMEOUT
        while "poll" not in main_thread_wait(a.pid) and time.monotonic() < deadline:
            time.sleep(0.2)
        check("poll" in main_thread_wait(a.pid), "main thread waits in the GUI loop: %r" % main_thread_wait(a.pid))
        r = json.loads(a.curl(cmd("SetPropertyJS")))
        check(r["ResultCode"] == 0, "a request is served: %r" % r)
        os.kill(a.pid, signal.SIGINT)
        check(a.proc.wait(timeout=TIMEOUT) == 0, "SIGINT ends the GUI loop and the agent")
    finally:
        a.stop()
    b = Agent([free_port()], extra_env=gui)
    try:
        r = json.loads(b.curl(cmd("TerminateCS")))
        check(r["ResultCode"] == 0, "TerminateCS reply: %r" % r)
        check(b.proc.wait(timeout=TIMEOUT) == 0, "TerminateCS ends the GUI loop and the agent")
    finally:
        b.stop()
    # Without a display the loop cannot start: the main thread only waits.
    c = Agent([free_port()], extra_env={"QT_QPA_PLATFORM": "", "DISPLAY": "", "WAYLAND_DISPLAY": ""})
    try:
        check(c.port is not None and c.alive(), "without a display the agent serves on")
        os.kill(c.pid, signal.SIGINT)
        check(c.proc.wait(timeout=TIMEOUT) == 0, "SIGINT ends it")
    finally:
        c.stop()


def case_no_listener():
    h1, h2 = socket.socket(), socket.socket()
    for h in (h1, h2):
        h.bind(("127.0.0.1", 0))
        h.listen(1)
    a = Agent([h1.getsockname()[1], h2.getsockname()[1]])
    try:
        check(any("no port could be opened" in l for l in a.banner), "both ports held: runs without a listener")
        check(a.alive(), "and stays alive")
        os.kill(a.pid, signal.SIGINT)
        check(a.proc.wait(timeout=TIMEOUT) == 0, "SIGINT ends the foreground agent")
    finally:
        h1.close()
        h2.close()
        a.stop()


def case_exports():
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", BIN], capture_output=True, text=True).stdout
    for m in ("CBinary::CBinary()", "CBinary::set(char*, int)", "CBinary::toString()", "CBinary::zeroEmpty()",
              "CBinary::isEmpty()", "CBinary::toHexString()", "CBinary::find(char*)", "CBinary::compare(char*)",
              "CBinary::operator=(CBinary&)", "CBinary::operator=(char*)", "CBinary::empty()",
              "operator+=(CBinary&, char*)", "operator+=(CBinary&, CBinary&)", "CBinary::~CBinary()"):
        check(m in out, "nm -D lists " + m)


PAGE = """<!doctype html><meta charset="utf-8"><title>agent</title><pre id="out"></pre><script>
const agent = "https://localhost:%d/";
const body = %s;
async function go() {
  const out = [];
  for (const ct of ["text/plain", "application/json"]) {
    try {
      const r = await fetch(agent, {method: "POST", headers: {"Content-Type": ct}, body: body});
      out.push(ct + " " + r.status + " " + await r.text());
    } catch (e) {
      out.push(ct + " failed " + e.name);
    }
  }
  const report = JSON.stringify(out);
  document.getElementById("out").textContent = report;
  await fetch("/result?" + encodeURIComponent(report));
}
go();
</script>
"""


class PageServer:
    """python3's http.server on the loopback: serves the page and keeps what
    the page reports back on /result (GET /result?text or POST /result)."""

    def __init__(self, folder):
        import http.server
        import urllib.parse
        owner = self
        self.results = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kw):
                super().__init__(*args, directory=folder, **kw)

            def do_GET(self):
                if self.path.startswith("/result?"):
                    owner.results.append(urllib.parse.unquote(self.path[len("/result?"):]))
                    self.send_response(204)
                    self.end_headers()
                    return
                super().do_GET()

            def do_POST(self):
                # A longer report: the body of a POST to /result.
                n = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(n).decode()
                if self.path == "/result":
                    owner.results.append(body)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


FAILED = json.dumps(["text/plain failed TypeError", "application/json failed TypeError"], separators=(",", ":"))
BODY_CAP = 4096  # the browser case's BodyCap
DEFAULT_BODY_CAP = 16 << 20  # the agent's BodyCap when the settings name none
MEGABYTE = 1 << 20


def reads_413(got):
    """Whether the page read 413 on both of its fetches (a status it can
    read only with its Access-Control-Allow-Origin)."""
    lines = json.loads(got) if got else []
    return len(lines) == 2 and all(l.startswith(ct + " 413 ") for ct, l in zip(("text/plain", "application/json"),
                                                                               lines))


def browse(home, url, page):
    """Loads url in headless Chromium with its own HOME and profile; the
    page's report, or None when none came in time."""
    args = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--user-data-dir=" + os.path.join(home, "profile"), url]
    env = dict(os.environ, HOME=home)
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        deadline = time.monotonic() + TIMEOUT
        while not page.results and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.1)
    finally:
        proc.kill()
        proc.wait()
    return page.results.pop() if page.results else None


def case_browser():
    # A real browser: the CA imported with the banner's command into a fresh
    # NSS database, a page from a listed origin doing fetch() with and
    # without a preflight; an unlisted origin and a browser without the CA fail.
    for tool in ("chromium", "certutil"):
        if not shutil.which(tool):
            check(False, "%s is missing (scripts/setup.sh installs it)" % tool)
            return
    tmp = tempfile.mkdtemp(prefix="kv4np-browser-")
    site = os.path.join(tmp, "site")
    os.makedirs(site)
    listed = PageServer(site)
    unlisted = PageServer(site)
    # The agent logs its errors, and takes bodies of at most BODY_CAP bytes.
    log_settings = os.path.join(tmp, "log.ini")
    with open(log_settings, "w") as f:
        f.write("[ZO4VA]\nLOG_LEVEL=4\n")
    a = Agent([free_port()], settings="[Server]\nAllowedOrigins=http://127.0.0.1:%d\nBodyCap=%d\n"
              % (listed.port, BODY_CAP), install={"_ZO4VA_LOG_": log_settings})
    said = []
    if a.proc is not None:
        threading.Thread(target=lambda: said.extend(a.proc.stdout), daemon=True).start()
    try:
        check(a.port is not None, "agent up: %r" % a.banner)
        if a.port is None:
            return
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(PAGE % (a.port, json.dumps(cmd("InstallCheck", "B1", **{"0": "B1", "1": "Chrome", "2": "10"}))))
        over = cmd("InstallCheck", "B2", **{"0": "B2", "1": "Chrome", "2": "10", "3": "x" * BODY_CAP})
        with open(os.path.join(site, "over.html"), "w") as f:
            f.write(PAGE % (a.port, json.dumps(over)))
        # Bodies far past the cap, made by the page itself.
        with open(os.path.join(site, "megabyte.html"), "w") as f:
            f.write(PAGE % (a.port, '"x".repeat(%d)' % MEGABYTE))
        trust = [l.split(": ", 1)[1].strip() for l in a.banner if l.startswith("trust the CA")]
        check(len(trust) == 1, "banner gives the trust command")
        trusted = os.path.join(tmp, "trusted")
        nssdb = os.path.join(trusted, ".pki", "nssdb")
        os.makedirs(nssdb)
        env = dict(os.environ, HOME=trusted)
        subprocess.run(["certutil", "-d", "sql:" + nssdb, "-N", "--empty-password"], env=env, check=True,
                       capture_output=True)
        r = subprocess.run(trust[0], shell=True, env=env, capture_output=True, text=True)
        check(r.returncode == 0, "trust command: " + r.stdout + r.stderr)

        got = browse(trusted, "http://127.0.0.1:%d/index.html" % listed.port, listed)
        check(got is not None, "the page reported back")
        lines = json.loads(got) if got else []
        for ct, line in zip(("text/plain", "application/json"), lines):
            prefix = ct + " 200 "
            ok = line.startswith(prefix)
            reply = json.loads(line[len(prefix):]) if ok else {}
            check(ok and reply.get("ResultCode") == 0 and reply.get("ResultMessage") == "1.0.0.5",
                  "listed origin, %s: %r" % (ct, line))
        check(len(lines) == 2, "two fetches: %r" % got)

        # A body past the cap is refused with a status the page can read,
        # and the log says whose it was and which bound it passed.
        got = browse(trusted, "http://127.0.0.1:%d/over.html" % listed.port, listed)
        lines = json.loads(got) if got else []
        check(len(lines) == 2 and all(l.startswith(ct + " 413 ") for ct, l in zip(("text/plain", "application/json"),
                                                                                 lines)),
              "a body past the cap: the page reads 413: %r" % got)
        # However large the body: the page sends it whole before it reads
        # the reply, and the agent takes it in rather than reset the
        # connection under it.
        got = browse(trusted, "http://127.0.0.1:%d/megabyte.html" % listed.port, listed)
        check(reads_413(got), "a body of 1 MiB past the cap: the page reads 413: %r" % got)
        time.sleep(0.5)
        for size in (len(over), MEGABYTE):
            refusal = "Refused (413) a request of http://127.0.0.1:%d: a body of %d bytes, past the cap of %d" % (
                listed.port, size, BODY_CAP)
            check(sum(refusal in l for l in said) == 2, "the log names each refusal's origin and bound: %r"
                  % [l for l in said if "Refused" in l])

        got = browse(trusted, "http://127.0.0.1:%d/index.html" % unlisted.port, unlisted)
        check(got == FAILED,
              "unlisted origin fails: %r" % got)

        untrusted = os.path.join(tmp, "untrusted")
        os.makedirs(untrusted)
        got = browse(untrusted, "http://127.0.0.1:%d/index.html" % listed.port, listed)
        check(got == FAILED,
              "without the CA the fetch fails: %r" % got)

        # At the default cap, a body just past it.
        big = Agent([free_port()], settings="[Server]\nAllowedOrigins=http://127.0.0.1:%d\n" % listed.port)
        try:
            check(big.port is not None, "agent with the default cap up: %r" % big.banner)
            if big.port is None:
                return
            trust = [l.split(": ", 1)[1].strip() for l in big.banner if l.startswith("trust the CA")]
            r = subprocess.run(trust[0], shell=True, env=env, capture_output=True, text=True)
            check(r.returncode == 0, "trust command: " + r.stdout + r.stderr)
            with open(os.path.join(site, "past_default.html"), "w") as f:
                f.write(PAGE % (big.port, '"x".repeat(%d)' % (DEFAULT_BODY_CAP + 100)))
            got = browse(trusted, "http://127.0.0.1:%d/past_default.html" % listed.port, listed)
            check(reads_413(got), "a body just past the default cap: the page reads 413: %r" % got)
        finally:
            big.stop()
    finally:
        a.stop()
        listed.close()
        unlisted.close()
        shutil.rmtree(tmp, ignore_errors=True)


E2E_MAC_KEY = "pg6Mk2"


def case_e2e():
    """A page of the end-to-end layer over HTTPS: the agent's own key pair,
    key transport, an encrypted command, heartbeat; the MAC key from the
    settings file."""
    import base64
    import hashlib
    import hmac
    import warnings
    warnings.filterwarnings("ignore")
    from cryptography import x509
    from cryptography.hazmat.primitives import padding
    from cryptography.hazmat.primitives.asymmetric import padding as apad
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import SEED
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import SEED

    def seal(key, iv, text):
        p = padding.PKCS7(128).padder()
        e = Cipher(SEED(key), modes.CBC(iv)).encryptor()
        return (e.update(p.update(text.encode()) + p.finalize()) + e.finalize()).hex()

    a = Agent([free_port()], settings="[Server]\nAllowedOrigins=%s\n[Agent]\nE2EMacKey=%s\n" % (ORIGIN, E2E_MAC_KEY))
    try:
        check(a.port is not None, "e2e: agent up: %r" % a.banner)
        key_file = os.path.join(a.cfg, "Kestrovan4NP", "e2e.key")
        check(os.path.exists(key_file) and (os.stat(key_file).st_mode & 0o777) == 0o600, "e2e: key file 0600")
        with open(key_file) as f, open(os.path.join(a.cfg, "Kestrovan4NP", "server.key")) as g:
            check(f.read() != g.read(), "e2e: not the TLS key")
        r = json.loads(a.post(cmd("makecert", "E1"))[1])
        check(r.get("ResultCode") == 0 and len(r.get("E2ESessionID", "")) == 32, "e2e: makecert %r" % r)
        der = base64.b64decode(r["cert"])
        check(hmac.new(E2E_MAC_KEY.encode(), der, hashlib.sha256).hexdigest() == r["certmac"], "e2e: certmac")
        x = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-subject"], input=der,
                           capture_output=True)
        check(x.returncode == 0, "e2e: openssl x509 reads the cert")
        secret = os.urandom(32)
        enc = x509.load_der_x509_certificate(der).public_key().encrypt(secret, apad.PKCS1v15())
        h1 = hmac.new(r["E2ESessionID"].encode(), secret, hashlib.sha256).hexdigest()
        out = hmac.new(E2E_MAC_KEY.encode(), h1.encode(), hashlib.sha256).digest()
        key, iv = out[:16], out[16:32]
        inner = json.dumps({"Version": "2", "ServiceID": "in", "MessageID": "SetPropertyJS", "0": "x"})
        r = json.loads(a.post(cmd("encdata", "E1", key=base64.b64encode(enc).decode(), edata=seal(key, iv, inner)))[1])
        check(r.get("ResultCode") == 0 and r.get("MessageID") == "encdata" and "edata" not in r,
              "e2e: encdata answered plain over TLS: %r" % r)
        r = json.loads(a.post(cmd("heartbeat", "E1", edata=seal(key, iv, "ping")))[1])
        check(r.get("ResultCode") == 99, "e2e: heartbeat 99: %r" % r)
        while True:  # a block that does not open under the page's key
            forged = os.urandom(16)
            d = Cipher(SEED(key), modes.CBC(iv)).decryptor()
            u = padding.PKCS7(128).unpadder()
            try:
                u.update(d.update(forged) + d.finalize()) + u.finalize()
            except ValueError:
                break
        r = json.loads(a.post(cmd("heartbeat", "E1", edata=forged.hex()))[1])
        check(r.get("certmac") == "cermachexstring" and r.get("ResultCode") == 0, "e2e: wrong key: %r" % r)
        r = json.loads(a.post(cmd("encdata", "E1", edata=seal(key, iv, inner).upper()))[1])
        check(r.get("ResultCode") == 0, "e2e: the key stays after a failing heartbeat: %r" % r)
    finally:
        a.stop()


CERTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "toolkit", "QXProcess", "tests",
                     "data", "certs")
ORIGIN_B = "https://b.example"


def openssl(*args, data=None):
    p = subprocess.run(["openssl"] + list(args), input=data, capture_output=True, timeout=TIMEOUT)
    return p.returncode, p.stdout


def der_len(n):
    if n < 128:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def content_info(env):
    """A bare EnvelopedData as the ContentInfo that openssl cms reads."""
    oid = bytes.fromhex("06092a864886f70d010703")
    if env[4:15] == oid:
        return env
    body = oid + b"\xa0" + der_len(len(env)) + env
    return b"\x30" + der_len(len(body)) + body


def case_adapters():
    """The PKI and CAPI rows over HTTPS for two allow-listed origins, checked
    with the openssl command line."""
    import base64
    a = Agent([free_port()], settings="[Server]\nAllowedOrigins=%s %s\n" % (ORIGIN, ORIGIN_B))
    tmp = tempfile.mkdtemp(prefix="kv4np-peer-")
    try:
        def call(mid, sid="S1", origin=ORIGIN, *params):
            return json.loads(a.post(cmd(mid, sid, **{str(i): p for i, p in enumerate(params)}), origin=origin)[1])

        cert_der = os.path.join(CERTS, "vid.der")
        key_pem = os.path.join(CERTS, "vid.key.pem")
        cert_pem = openssl("x509", "-inform", "DER", "-in", cert_der)[1].decode()
        root = os.path.join(tmp, "root.pem")
        openssl("x509", "-inform", "DER", "-in", os.path.join(CERTS, "ca.der"), "-out", root)
        with open(key_pem) as f:
            key_text = f.read()

        r = call("PKI_Encrypt", "S1", ORIGIN, "00" * 32, "x")
        check(r["ResultCode"] == 1001 and r["ResultMessage"] == "[KVNP] ERR_API_NOT_INITIALIZED", "1001 before Init: %r" % r)
        r = call("PKI_Init")
        check(r["ResultCode"] == 0, "PKI_Init: %r" % r)

        # SignedData with a PEM certificate and key, and with a password.
        rc, enc_key = openssl("pkcs8", "-topk8", "-in", key_pem, "-v2", "aes-128-cbc", "-v2prf", "hmacWithSHA256",
                              "-passout", "pass:pw")
        for key, pw in ((key_text, ""), (enc_key.decode(), "pw")):
            r = call("PKI_SignedData", "S1", ORIGIN, cert_pem, key, pw, "signed over https")
            check(r["ResultCode"] == 0, "PKI_SignedData (%s): %r" % (bool(pw), r))
            sd = os.path.join(tmp, "sd.der")
            with open(sd, "wb") as f:
                f.write(base64.b64decode(r.get("ResultMessage", "")))
            rc, out = openssl("cms", "-verify", "-inform", "DER", "-in", sd, "-CAfile", root, "-purpose", "any")
            check(rc == 0 and out == b"signed over https", "cms -verify (%s): %r" % (bool(pw), out))

        # Envelopes for the holder.
        for scheme in ("RSA_ENC_V15", "RSA_ENC_V20"):
            r = call("PKI_EnvelopedData", "S1", ORIGIN, cert_pem, "enveloped " + scheme, scheme, "")
            env = os.path.join(tmp, "env.der")
            with open(env, "wb") as f:
                f.write(content_info(base64.b64decode(r.get("ResultMessage", ""))))
            rc, out = openssl("cms", "-decrypt", "-inform", "DER", "-in", env, "-inkey", key_pem,
                              "-provider", "legacy", "-provider", "default")
            check(rc == 0 and out == ("enveloped " + scheme).encode(), "cms -decrypt %s: %r" % (scheme, out))

        # SEED-CBC both ways; the key stays with its page.
        key, iv = "00112233445566778899aabbccddeeff", "0f0e0d0c0b0a09080706050403020100"
        r = call("PKI_Encrypt", "S1", ORIGIN, key + iv, "seed text")
        rc, out = openssl("enc", "-d", "-seed-cbc", "-K", key, "-iv", iv, "-provider", "legacy", "-provider",
                          "default", data=base64.b64decode(r.get("ResultMessage", "")))
        check(rc == 0 and out == b"seed text", "openssl enc -d of PKI_Encrypt: %r" % out)
        rc, ct = openssl("enc", "-e", "-seed-cbc", "-K", key, "-iv", iv, "-provider", "legacy", "-provider",
                         "default", data=b"from openssl")
        r = call("PKI_Decrypt", "S1", ORIGIN, "", base64.b64encode(ct).decode())
        check(r["ResultCode"] == 0 and r["ResultMessage"] == "from openssl", "PKI_Decrypt with the page's key: %r" % r)
        r = call("PKI_GetEncryptKey")
        check(r["ResultMessage"] == key + iv, "GetEncryptKey shows the page's key: %r" % r)
        for origin, sid in ((ORIGIN_B, "S1"), (ORIGIN, "S2")):
            r = call("PKI_GetEncryptKey", sid, origin)
            check(r["ResultCode"] == 5004 and key not in r["ResultMessage"], "%s %s has no key: %r" % (origin, sid, r))
            r = call("PKI_Encrypt", sid, origin, "", "x")
            check(r["ResultCode"] == 5004, "%s %s encrypts with no key: %r" % (origin, sid, r))
        r = call("PKI_Encrypt", "S1", ORIGIN, "a" * 62, "x")
        check(r["ResultCode"] == 1004 and r["ResultMessage"].startswith("[KVNP] ERR_INVALID_INPUT binyKeyIv"),
              "62 hex characters: %r" % r)

        # CAPI: a seal for the holder, then encryption with the seal's key.
        r = call("CAPI_Init", "S1", ORIGIN, "", "", "", "0")
        check(r["ResultCode"] == 0, "CAPI_Init: %r" % r)
        r = call("CAPI_GetGUID")
        check(r["ResultCode"] == 0 and len(r["ResultMessage"]) == 32, "CAPI_GetGUID: %r" % r)
        r = call("CAPI_SealForE2E", "S1", ORIGIN, cert_pem, "sealed", "")
        env = os.path.join(tmp, "seal.der")
        with open(env, "wb") as f:
            f.write(content_info(base64.b64decode(r.get("ResultMessage", ""))))
        rc, out = openssl("cms", "-decrypt", "-inform", "DER", "-in", env, "-inkey", key_pem,
                          "-provider", "legacy", "-provider", "default")
        check(rc == 0 and out == b"sealed", "CAPI_SealForE2E opens with openssl: %r" % out)
        r = call("CAPI_EncryptForE2E", "S1", ORIGIN, "after seal")
        check(r["ResultCode"] == 0 and r["ResultMessage"], "CAPI_EncryptForE2E: %r" % r)
        r = call("CAPI_EncryptForE2E", "S1", ORIGIN_B, "x")
        check(r["ResultCode"] == 5004 and r["ResultMessage"] == "", "B has no CAPI key: %r" % r)

        # Logout ends the page's state: the next session of the same ID has no key.
        call("Logout", "S1", ORIGIN, "")
        r = call("PKI_GetEncryptKey")
        check(r["ResultCode"] == 5004, "no key after Logout: %r" % r)
        r = call("PKI_GetCertInfo", "S1", ORIGIN, "random")
        check(r["ResultCode"] == 1004 and r["ResultMessage"] == "", "random refused: %r" % r)
    finally:
        a.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def preload(library):
    """LD_PRELOAD for a library; a sanitizer build needs its runtime first."""
    if not os.environ.get("QX_SANITIZE"):
        return library
    asan = subprocess.run(["gcc", "-print-file-name=libasan.so"], capture_output=True, text=True).stdout.strip()
    return asan + ":" + library


class CrlFolder:
    """A loopback HTTP server for a folder (the test PKI's CRL)."""

    def __init__(self, folder):
        import functools
        import http.server
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_pki(tmp, crl_url):
    """A root, a holder's signing pair with the root's CRL on loopback, and a
    revoked signer; made with the openssl command line."""
    def run(*args):
        rc, out = openssl(*args)
        check(rc == 0, "openssl %s" % " ".join(args[:2]))
    f = lambda name: os.path.join(tmp, name)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f("root.key"), "-out", f("root.pem"),
        "-subj", "/C=KR/O=Test/CN=XML Agent Root", "-days", "365",
        "-addext", "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    ext = f("leaf.ext")
    with open(ext, "w") as e:
        e.write("keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment\n"
                "authorityKeyIdentifier=keyid,issuer\nsubjectKeyIdentifier=hash\ncertificatePolicies=1.2.3.4\n"
                "crlDistributionPoints=URI:%s/root.crl\n"
                "authorityInfoAccess=caIssuers;URI:%s/issuer.der\n" % (crl_url, crl_url))
    for name, cn, serial in (("holder", "Holder", "0x31"), ("revoked", "Revoked", "0x33")):
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f(name + ".key"), "-out", f(name + ".csr"),
            "-subj", "/C=KR/O=Test/CN=" + cn)
        run("x509", "-req", "-in", f(name + ".csr"), "-CA", f("root.pem"), "-CAkey", f("root.key"),
            "-set_serial", serial, "-days", "30", "-extfile", ext, "-out", f(name + ".pem"))
    with open(f("index.txt"), "w") as e:
        e.write("R\t301231000000Z\t240101000000Z\t33\tunknown\t/C=KR/O=Test/CN=Revoked\n")
    with open(f("crlnumber"), "w") as e:
        e.write("01\n")
    with open(f("ca.cnf"), "w") as e:
        e.write("[ ca ]\ndefault_ca = d\n[ d ]\ndatabase = %s\ncrlnumber = %s\ndefault_md = sha256\n"
                "default_crl_days = 30\n" % (f("index.txt"), f("crlnumber")))
    run("ca", "-config", f("ca.cnf"), "-gencrl", "-keyfile", f("root.key"), "-cert", f("root.pem"),
        "-out", f("root.crl.pem"))
    os.makedirs(f("crl"))
    run("crl", "-in", f("root.crl.pem"), "-outform", "DER", "-out", os.path.join(f("crl"), "root.crl"))
    run("x509", "-in", f("root.pem"), "-outform", "DER", "-out", os.path.join(f("crl"), "issuer.der"))
    return f


def case_xml():
    """The XBSP_ rows against the agent with the test build of the XML
    security library in its install folder (roots: a test PKI's root, its CRL
    on loopback) and a stand-in selection window that confirms the holder's
    pair."""
    import base64
    tmp = tempfile.mkdtemp(prefix="kv4np-xml-")
    os.makedirs(os.path.join(tmp, "crl"), exist_ok=True)
    crl = CrlFolder(os.path.join(tmp, "crl"))
    os.rmdir(os.path.join(tmp, "crl"))
    f = test_pki(tmp, crl.url)
    root = f("root.pem")
    cert_file = f("holder.pem")
    key_pem = f("holder.key")
    with open(cert_file) as h:
        cert_pem = h.read()
    cert_der = f("holder.der")
    openssl("x509", "-in", cert_file, "-outform", "DER", "-out", cert_der)
    key_der = f("holder.key.der")
    openssl("pkcs8", "-topk8", "-nocrypt", "-outform", "DER", "-in", key_pem, "-out", key_der)
    subject = openssl("x509", "-in", cert_file, "-noout", "-subject", "-nameopt", "RFC2253")[1].decode()
    subject = subject.strip().split("=", 1)[1] if "=" in subject else subject.strip()
    dialogs = os.path.join(tmp, "dialogs.log")
    env = {"QXXML_TEST_ROOTS": root, "LD_PRELOAD": preload(os.environ["QX_DIALOG_STANDIN"]),
           "QX_TEST_DIALOG_CERT": cert_der, "QX_TEST_DIALOG_KEY": key_der, "QX_TEST_DIALOG_DN": subject,
           "QX_TEST_DIALOG_LOG": dialogs}
    a = Agent([free_port()], settings="[Server]\nAllowedOrigins=%s %s\n" % (ORIGIN, ORIGIN_B), extra_env=env,
              install={"libqxtkxml.so": os.environ["QX_XML_LIBRARY"]})
    try:
        def call(mid, sid="S1", origin=ORIGIN, *params):
            status, text = a.post(cmd(mid, sid, **{str(i): p for i, p in enumerate(params)}), origin=origin)
            try:
                return json.loads(text)
            except ValueError:
                check(False, "%s: reply is not JSON: %r" % (mid, text))
                return {}

        doc = "<doc><a Id=\"x\">signed over https</a><b>second</b></doc>"
        r = call("XBSP_Init")
        check(r.get("ResultCode") == 0, "XBSP_Init: %r" % r)
        r = call("XBSP_MakeXMLDSIG", "S1", ORIGIN, doc)
        check(r.get("ResultCode") == 1004, "MakeXMLDSIG before a selection: %r" % r)

        r = call("XBSP_GetUserDN")
        check(r.get("ResultCode") == 0 and r.get("ResultMessage") == subject, "XBSP_GetUserDN: %r" % r)
        with open(dialogs) as fh:
            check(fh.read().splitlines() == [ORIGIN], "the window names the asking page")

        # XML Signature, checked by xmlsec1 as the README says: by the
        # certificate in the document, under the holder's root, never by the
        # key the document carries alone.
        strict = ["xmlsec1", "--verify", "--enabled-key-data", "x509", "--trusted-pem", root]
        r = call("XBSP_MakeXMLDSIG", "S1", ORIGIN, doc)
        check(r.get("ResultCode") == 0, "XBSP_MakeXMLDSIG: %r" % r)
        signed = r.get("ResultMessage", "")
        signed_file = os.path.join(tmp, "signed.xml")
        with open(signed_file, "w") as fh:
            fh.write(signed)
        p = subprocess.run(strict + ["--print-debug", signed_file], capture_output=True, text=True, timeout=TIMEOUT)
        check(p.returncode == 0 and "Key Certificate:\n==== Subject Name: /C=KR/O=Test/CN=Holder\n" in p.stdout,
              "xmlsec1 --verify by the holder's path: %s" % p.stderr)
        r = call("XBSP_VerifyXMLDSIG", "S1", ORIGIN, signed)
        check(r.get("ResultCode") == 0 and "signed over https" in r.get("ResultMessage", ""),
              "XBSP_VerifyXMLDSIG of the signed document: %r" % r)
        tampered = signed.replace("signed over https", "signed over http")
        r = call("XBSP_VerifyXMLDSIG", "S1", ORIGIN, tampered)
        check(r.get("ResultCode") not in (0, None), "XBSP_VerifyXMLDSIG of a changed document: %r" % r)

        # Each of the four canonicalisation methods; another URI is refused.
        xpath = "not(ancestor-or-self::ds:Signature)"
        for uri in ("http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
                    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments",
                    "http://www.w3.org/2001/10/xml-exc-c14n#", "http://www.w3.org/2001/10/xml-exc-c14n#WithComments"):
            r = call("XBSP_SetXMLConf", "S1", ORIGIN, xpath, uri, "")
            check(r.get("ResultCode") == 0, "XBSP_SetXMLConf %s: %r" % (uri, r))
            r = call("XBSP_MakeXMLDSIG", "S1", ORIGIN, doc)
            with open(signed_file, "w") as fh:
                fh.write(r.get("ResultMessage", ""))
            p = subprocess.run(strict + [signed_file], capture_output=True, text=True, timeout=TIMEOUT)
            check(r.get("ResultCode") == 0 and p.returncode == 0, "%s: %r %s" % (uri, r.get("ResultCode"), p.stderr))
        call("XBSP_SetXMLConf", "S1", ORIGIN, xpath, "http://example.com/c14n", "")
        r = call("XBSP_MakeXMLDSIG", "S1", ORIGIN, doc)
        check(r.get("ResultCode") == 1002, "unknown canonicalisation: %r" % r)
        call("XBSP_SetXMLConf", "S1", ORIGIN, xpath, "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", "")

        # xmlsec1's signatures: the holder's verifies, the revoked signer's
        # (on the CRL) does not.
        template = ('<doc><a>signed by xmlsec1</a><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#">'
                    '<ds:SignedInfo><ds:CanonicalizationMethod '
                    'Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><ds:SignatureMethod '
                    'Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><ds:Reference URI="">'
                    '<ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
                    '</ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>'
                    '<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/>'
                    '</ds:KeyInfo></ds:Signature></doc>')
        with open(f("template.xml"), "w") as t:
            t.write(template)
        for name, ok in (("holder", True), ("revoked", False)):
            out_file = f(name + ".signed.xml")
            p = subprocess.run(["xmlsec1", "--sign", "--privkey-pem", "%s,%s" % (f(name + ".key"), f(name + ".pem")),
                                "--output", out_file, f("template.xml")], capture_output=True, text=True,
                               timeout=TIMEOUT)
            check(p.returncode == 0, "xmlsec1 --sign (%s): %s" % (name, p.stderr))
            with open(out_file) as o:
                r = call("XBSP_VerifyXMLDSIG", "S1", ORIGIN, o.read())
            if ok:
                check(r.get("ResultCode") == 0 and "signed by xmlsec1" in r.get("ResultMessage", ""),
                      "XBSP_VerifyXMLDSIG of xmlsec1's signature: %r" % r)
            else:
                check(r.get("ResultCode") not in (0, None), "XBSP_VerifyXMLDSIG of a revoked signer: %r" % r)

        # CMS EnvelopedData for the holder, opened by openssl.
        r = call("XBSP_MakeEnvelopData", "S1", ORIGIN, cert_pem, "enveloped for the holder")
        check(r.get("ResultCode") == 0, "XBSP_MakeEnvelopData: %r" % r)
        env_file = os.path.join(tmp, "env.der")
        with open(env_file, "wb") as fh:
            fh.write(content_info(base64.b64decode(r.get("ResultMessage", ""))))
        rc, out = openssl("cms", "-decrypt", "-inform", "DER", "-in", env_file, "-inkey", key_pem,
                          "-provider", "legacy", "-provider", "default")
        check(rc == 0 and out == b"enveloped for the holder", "cms -decrypt of XBSP_MakeEnvelopData: %r" % out)

        # The selection serves its own page only: another SessionID, another
        # origin with the same SessionID.
        for origin, sid in ((ORIGIN, "S2"), (ORIGIN_B, "S1")):
            call("XBSP_Init", sid, origin)
            r = call("XBSP_MakeXMLDSIG", sid, origin, doc)
            check(r.get("ResultCode") == 1004, "%s %s signs without its own selection: %r" % (origin, sid, r))
        r = call("XBSP_MakeXMLDSIG", "S1", ORIGIN, doc)
        check(r.get("ResultCode") == 0, "the first page still signs: %r" % r)

        # After the page's Logout the window is not offered: the selection
        # answers the library's code alone, with no message.
        call("Logout", "S1", ORIGIN)
        r = call("XBSP_GetUserDN")
        check(r.get("ResultCode") == 100 and "ResultMessage" not in r, "XBSP_GetUserDN after Logout: %r" % r)
        with open(dialogs) as fh:
            check(len(fh.read().splitlines()) == 1, "no window after Logout")

        r = json.loads(a.curl(cmd("TerminateCS")))
        check(r.get("ResultCode") == 0, "TerminateCS: %r" % r)
        rc = a.proc.wait(timeout=TIMEOUT)
        tail = a.proc.stdout.read()[-3000:] if rc != 0 else ""
        check(rc == 0, "exit status 0 after TerminateCS (%r): %s" % (rc, tail))
    finally:
        a.stop()
        crl.close()
        shutil.rmtree(tmp, ignore_errors=True)
    # Without a display the real window cannot come up: the selection answers
    # the window's code alone, with no message.
    b = Agent([free_port()], extra_env={"QT_QPA_PLATFORM": "", "DISPLAY": "", "WAYLAND_DISPLAY": ""},
              install={"libqxtkxml.so": os.environ["QX_XML_LIBRARY"]})
    try:
        r = json.loads(b.curl(cmd("XBSP_Init")))
        check(r.get("ResultCode") == 0, "XBSP_Init without a display: %r" % r)
        r = json.loads(b.curl(cmd("XBSP_GetUserDN")))
        check(r.get("ResultCode") == 1007 and "ResultMessage" not in r, "XBSP_GetUserDN without a display: %r" % r)
    finally:
        b.stop()


CASES = {"adapters": case_adapters, "xml": case_xml, "requests": case_requests, "daemon": case_daemon, "no_listener": case_no_listener,
         "exports": case_exports, "guiloop": case_guiloop, "browser": case_browser, "e2e": case_e2e,
         "terminate": case_terminate}

if __name__ == "__main__":
    names = sys.argv[2:] or list(CASES)
    for n in names:
        CASES[n]()
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("ok")
