#!/usr/bin/env python3
"""What the agent says at its start about its own key material, and the
trust command it prints, run as a user would: with the real certutil in a
fresh home (no NSS database yet), in a home that has one, and in a home
whose path holds a blank. And what it says of the root entries of the
toolkit configuration that no root can be trusted by.

usage: agent_banner_test.py <Kestrovan4NP binary>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import agent_program_test as t
from agent_program_test import Agent, check, free_port

TRUST = "trust the CA (Chromium, NSS): "


def start(cfg):
    a = Agent([free_port()], extra_env={"XDG_CONFIG_HOME": cfg})
    check(a.port is not None, "agent up: %r" % a.banner)
    return a


def said(a, text):
    return [l for l in a.banner if text in l]


def trust_command(a):
    lines = [l[len(TRUST):].rstrip("\n") for l in a.banner if l.startswith(TRUST)]
    check(len(lines) == 1, "one trust command: %r" % a.banner)
    return lines[0] if lines else "false"


def certutil(home, *args):
    env = dict(os.environ, HOME=home)
    return subprocess.run(["certutil", "-d", "sql:" + os.path.join(home, ".pki", "nssdb")] + list(args), env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)


def der_of_pem(path):
    return subprocess.run(["openssl", "x509", "-outform", "DER", "-in", path], capture_output=True,
                          check=True).stdout


def run_trust(command, home, shell):
    env = dict(os.environ, HOME=home)
    return subprocess.run([shell, "-c", command], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120)


def check_trusted(home, ca, what):
    r = certutil(home, "-L", "-n", "Kestrovan4NP", "-a")
    check(r.returncode == 0, "%s: certutil lists the CA: %s" % (what, r.stdout + r.stderr))
    if r.returncode == 0:
        pem = os.path.join(home, "listed.pem")
        with open(pem, "w") as f:
            f.write(r.stdout)
        check(der_of_pem(pem) == der_of_pem(ca), "%s: the listed certificate is the agent's CA" % what)
    r = certutil(home, "-L")
    row = [l for l in r.stdout.splitlines() if l.startswith("Kestrovan4NP ")]
    check(len(row) == 1 and row[0].split()[-1] == "C,,", "%s: trusted for TLS servers: %r" % (what, row))


def case_trust():
    if not shutil.which("certutil"):
        check(False, "certutil is missing (scripts/setup.sh installs libnss3-tools)")
        return
    tmp = tempfile.mkdtemp(prefix="kv4np-banner-")
    cfg = os.path.join(tmp, "cfg")
    try:
        a = start(cfg)
        try:
            first = said(a, "a new local CA was made")
            check(len(first) == 1 and "must trust it (" in first[0] and "again" not in first[0],
                  "the first start asks to trust the CA, not again: %r" % first)
            check(not said(a, "not used"), "the first start replaces nothing: %r" % a.banner)
            command = trust_command(a)
            ca = os.path.join(cfg, "Kestrovan4NP", "ca.pem")
            for shell in ("sh", "bash"):
                home = os.path.join(tmp, "fresh-" + shell)
                os.makedirs(home)
                r = run_trust(command, home, shell)
                check(r.returncode == 0, "%s in a fresh home: %s" % (shell, r.stdout + r.stderr))
                check_trusted(home, ca, shell + " in a fresh home")
                # Once more in the same home: the database is there now.
                r = run_trust(command, home, shell)
                check(r.returncode == 0, "%s a second time: %s" % (shell, r.stdout + r.stderr))
                check_trusted(home, ca, shell + " a second time")

            # A home whose database holds the user's own entries: kept.
            home = os.path.join(tmp, "with db")
            os.makedirs(os.path.join(home, ".pki", "nssdb"))
            check(certutil(home, "-N", "--empty-password").returncode == 0, "own database made")
            own = os.path.join(cfg, "Kestrovan4NP", "e2e.pem")  # any certificate but the CA
            r = certutil(home, "-A", "-t", "C,,", "-n", "Own Root", "-i", own)
            check(r.returncode == 0, "own entry added: %s" % r.stderr)
            r = run_trust(command, home, "sh")
            check(r.returncode == 0, "home with a database (and a blank): %s" % (r.stdout + r.stderr))
            check_trusted(home, ca, "home with a database")
            check("Own Root" in certutil(home, "-L").stdout, "the user's own entry stays")

            # A home that trusted earlier CAs of the agent under the same name
            # (a CA made again after its files were lost: the same name, a new
            # key): those entries go, only the current CA stays, and the
            # user's own entry with them.
            subject = subprocess.run(["openssl", "x509", "-in", ca, "-noout", "-subject", "-nameopt", "compat"],
                                     capture_output=True, text=True, check=True).stdout.strip()[len("subject="):]
            for n in (1, 2):
                stale = os.path.join(tmp, "stale%d.pem" % n)
                subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                os.path.join(tmp, "stale.key"), "-subj", subject, "-days", "2", "-set_serial",
                                str(1000 + n), "-out", stale], capture_output=True, check=True)
                r = certutil(home, "-A", "-t", "C,,", "-n", "Kestrovan4NP", "-i", stale)
                check(r.returncode == 0, "earlier entry added: %s" % r.stderr)
            r = run_trust(command, home, "sh")
            check(r.returncode == 0, "home with earlier entries: %s" % (r.stdout + r.stderr))
            check_trusted(home, ca, "home with earlier entries")
            listed = certutil(home, "-L", "-n", "Kestrovan4NP", "-a").stdout
            check(listed.count("BEGIN CERTIFICATE") == 1, "one certificate under the name: %s" % listed)
            check("Own Root" in certutil(home, "-L").stdout, "the user's own entry stays beside them")
        finally:
            a.stop()

        a = start(cfg)
        try:
            check(not said(a, "new local CA") and not said(a, "not used"),
                  "a start with fitting material says nothing of it: %r" % a.banner)
        finally:
            a.stop()

        folder = os.path.join(cfg, "Kestrovan4NP")
        for name in ("server.key", "e2e.key"):
            os.chmod(os.path.join(folder, name), 0o644)
        a = start(cfg)
        try:
            tls = said(a, "the stored TLS material was not used")
            check(len(tls) == 1 and "server.key: readable by other users (mode 0644)" in tls[0] and
                  "must trust it again (" in tls[0], "a replaced CA is to be trusted again: %r" % tls)
            e2e = said(a, "the stored end-to-end key pair was not used")
            check(len(e2e) == 1 and "e2e.key: readable by other users (mode 0644)" in e2e[0] and
                  "a new pair was made" in e2e[0], "a replaced end-to-end pair is said: %r" % e2e)
            for name in ("server.key", "e2e.key"):
                check(os.stat(os.path.join(folder, name)).st_mode & 0o777 == 0o600, "%s is 0600 again" % name)
        finally:
            a.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# Root entries of QXCToolkitV30.conf as a site writes them: only the roots
# without a usable CA_SHA256 are named at the start, each on one line.
ROOT_PIN = "sha256 Fingerprint=" + ":".join(["AB"] * 32)
ROOTS_CONF = """[VALIDATOIN_OPTION]
CA_INFO_COUNT=5

[CA_INFO1]
CA_DN=cn=Site Sub CA,o=Test,c=KR
DIR_URL=http://127.0.0.1:9/sub

[CA_INFO2]
CA_DN=cn=Site Root CA,o=Test,c=KR
DIR_URL=http://127.0.0.1:9/roots

[CA_INFO3]
CA_DN=cn=Cut Root CA,o=Test,c=KR
DIR_URL=ldap://127.0.0.1:9
CA_SHA256=%s

[CA_INFO4]
CA_DN=cn=Pinned Root CA,o=Test,c=KR
DIR_URL=http://127.0.0.1:9/pinned
CA_SHA256=%s

[CA_INFO5]
CA_DN=cn=Empty Pin Root,o=Test,c=KR
DIR_URL=http://127.0.0.1:9/empty
CA_SHA256=
""" % (ROOT_PIN[:-3], ROOT_PIN)
ROOT_LINES = [
    "QXCToolkitV30.conf: root CA_INFO2 (cn=Site Root CA,o=Test,c=KR) not pinned: no CA_SHA256",
    "QXCToolkitV30.conf: root CA_INFO3 (cn=Cut Root CA,o=Test,c=KR) not pinned: CA_SHA256 has 62 hex digits, not 64",
    "QXCToolkitV30.conf: root CA_INFO5 (cn=Empty Pin Root,o=Test,c=KR) not pinned: no CA_SHA256",
]


# A log line as the README shows it: tag, level, source file and line,
# function; with LOG_TIME the time of day (milliseconds) after the tag.
LOG_LINE = re.compile(r"\[zo4va\]\[(GINFO|DEBUG|ERROR)\]\[[A-Za-z0-9_]+\.(cpp|h):\d+\]\[[^\]]+\] ")
TIMED_LOG_LINE = re.compile(r"\[zo4va\]\[\d\d:\d\d:\d\d\.\d{3}\]\[(GINFO|DEBUG|ERROR)\]"
                            r"\[[A-Za-z0-9_]+\.(cpp|h):\d+\]\[[^\]]+\] ")


def case_roots():
    tmp = tempfile.mkdtemp(prefix="kv4np-roots-")
    try:
        conf = os.path.join(tmp, "QXCToolkitV30.conf")
        with open(conf, "w") as f:
            f.write(ROOTS_CONF)
        # Logging on, into the install folder.
        logconf = os.path.join(tmp, "_ZO4VA_LOG_")
        with open(logconf, "w") as f:
            f.write("[ZO4VA]\nLOG_LEVEL=7\n")
        a = Agent([free_port()], extra_env={"XDG_CONFIG_HOME": os.path.join(tmp, "cfg")},
                  install={"QXCToolkitV30.conf": conf, "_ZO4VA_LOG_": logconf})
        try:
            check(a.port is not None, "agent up with unpinned roots: %r" % a.banner)
            # The start's own lines (the logger echoes its lines beside them).
            named = said(a, "Kestrovan4NP: QXCToolkitV30.conf: root ")
            check(len(named) == len(ROOT_LINES), "one line per unpinned root: %r" % named)
            for line in ROOT_LINES:
                got = [l for l in named if line in l]
                check(len(got) == 1 and got[0].rstrip("\n").endswith(line + "; this root is never trusted"),
                      "the start names %r: %r" % (line, named))
            check(not said(a, "CA_INFO1") and not said(a, "CA_INFO4"),
                  "a CA that is no root and a pinned root go unnamed: %r" % a.banner)
            logs = [n for n in os.listdir(a.root) if n.startswith("kestrovan4np_") and n.endswith(".log")]
            text = ""
            for n in logs:
                with open(os.path.join(a.root, n), errors="replace") as f:
                    text += f.read()
            for line in ROOT_LINES:
                check(line in text, "the agent's log names %r: %s" % (line, text[-2000:]))
            # Without LOG_TIME a line has its level, source file and line and
            # function, and no time.
            check(LOG_LINE.match(text) is not None and all(
                LOG_LINE.match(l) or not l.startswith("[zo4va]") for l in text.splitlines()),
                "lines without LOG_TIME: %s" % text[:1000])
        finally:
            a.stop()
        # Every root pinned: nothing is said. The README's whole log settings
        # file: every line with its time.
        with open(conf, "w") as f:
            f.write("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n[CA_INFO1]\nCA_DN=cn=Pinned Root CA,o=Test,c=KR\n"
                    "DIR_URL=http://127.0.0.1:9/pinned\nCA_SHA256=%s\n" % ROOT_PIN)
        with open(logconf, "w") as f:
            f.write("[ZO4VA]\nLOG_LEVEL=7\nLOG_TIME=1\n")
        a = Agent([free_port()], extra_env={"XDG_CONFIG_HOME": os.path.join(tmp, "cfg")},
                  install={"QXCToolkitV30.conf": conf, "_ZO4VA_LOG_": logconf})
        try:
            check(a.port is not None and not said(a, "QXCToolkitV30.conf"),
                  "a pinned root is not named: %r" % a.banner)
            text = ""
            for n in os.listdir(a.root):
                if n.startswith("kestrovan4np_") and n.endswith(".log"):
                    with open(os.path.join(a.root, n), errors="replace") as f:
                        text += f.read()
            check(TIMED_LOG_LINE.match(text) is not None and all(
                TIMED_LOG_LINE.match(l) or not l.startswith("[zo4va]") for l in text.splitlines()),
                "lines with LOG_TIME=1: %s" % text[:1000])
        finally:
            a.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    case_roots()
    case_trust()
    if t.failures:
        print("%d failure(s)" % len(t.failures))
        sys.exit(1)
    print("ok")
