#!/usr/bin/env python3
"""The README's recipe for a site, run as a reader runs it: the `sh` blocks
of "Setting up a site" and of "Reading the answers on the site's server",
in order, in one shell, against the agent that the install step lays out in
a temporary prefix. Only the lines that name the reader's own places are
changed: the site's port, the install folder, the agent's address and its
CA certificate. The blocks make the site's root, CRL and server certificate
with openssl, serve them, write QXCToolkitV30.conf, and call the agent with
curl; openssl then opens and checks what the agent answered. The
recipe's xmlsec1 check of an XML signature is then run again against
another root of the same name, without a trusted root and on a document
that carries only its key: each must fail.

usage: readme_site_test.py <build dir>
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.path.abspath(sys.argv[1])
sys.argv[1] = os.path.join(BUILD, "agent", "program", "Kestrovan4NP")
sys.path.insert(0, HERE)
import agent_program_test as apt  # noqa: E402

SECTIONS = ("## Setting up a site", "## Reading the answers on the site's server")
PAGE_ORIGIN = "http://127.0.0.1:8000"
SCRIPT_TIMEOUT = 300


def readme_blocks():
    """The sh blocks of the sections, in the README's order."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    blocks = []
    for title in SECTIONS:
        start = text.find("\n" + title + "\n")
        apt.check(start >= 0, "the README has the section " + title)
        if start < 0:
            continue
        end = text.find("\n## ", start + 1)
        section = text[start:end if end >= 0 else len(text)]
        found = re.findall(r"\n```sh\n(.*?)\n```\n", section, re.S)
        apt.check(bool(found), "the section %s shows sh blocks" % title)
        blocks += found
    return blocks


def place(script, name, value):
    """The reader's line "NAME=..." set to this run's value."""
    line = re.compile(r"^%s=.*$" % name, re.M)
    apt.check(len(line.findall(script)) == 1, "the recipe sets %s once" % name)
    return line.sub(lambda m: "%s=%s" % (name, value), script)


def install(root):
    p = subprocess.run(["cmake", "--install", BUILD, "--prefix", root], capture_output=True, text=True,
                       timeout=apt.TIMEOUT)
    apt.check(p.returncode == 0, "cmake --install: " + p.stdout[-500:] + p.stderr[-500:])


def reply(site, name):
    try:
        with open(os.path.join(site, name)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def xmlsec_refusals(script, site):
    """The recipe's xmlsec1 verify line, run in the site folder as written
    and then where it must refuse."""
    lines = [l for l in script.splitlines() if l.startswith("xmlsec1 --verify ")]
    apt.check(len(lines) == 1, "the recipe verifies the XML signature once: %r" % lines)
    if len(lines) != 1:
        return
    verify = lines[0].split(">")[0].strip()
    apt.check(" root.pem " in verify and verify.endswith(" signed.xml"), "the check names root.pem: " + verify)

    def run(command):
        return subprocess.run(["bash", "-c", command], cwd=site, capture_output=True, text=True, timeout=60)

    # Another root of the same name, and a document that carries its key only.
    p = run("openssl req -x509 -newkey rsa:2048 -nodes -keyout other-root.key -out other-root.pem -days 30 "
            "-subj /C=KR/O=ExampleSite/CN=ExampleRootCA")
    apt.check(p.returncode == 0, "another root made: " + p.stderr[-300:])
    with open(os.path.join(site, "signed.xml")) as f:
        signed = f.read()
    apt.check("<ds:X509Certificate>" in signed and "<ds:RSAKeyValue>" in signed,
              "the document carries the signer's certificate and key")
    key_only = re.sub(r"<ds:X509Data>.*?</ds:X509Data>", "", signed, flags=re.S)
    with open(os.path.join(site, "key-only.xml"), "w") as f:
        f.write(key_only)
    p = run(verify)
    apt.check(p.returncode == 0 and "www.example.test" in p.stdout, "as written: %s" % (p.stdout + p.stderr)[-500:])
    for name, command in (("another root", verify.replace(" root.pem ", " other-root.pem ")),
                          ("no trusted root", verify.replace(" --trusted-pem root.pem ", " ")),
                          ("a KeyValue alone", verify[:-len("signed.xml")] + "key-only.xml")):
        p = run(command)
        apt.check(p.returncode != 0 and "failed to verify file" in p.stderr,
                  "the recipe's check refuses %s: %s\n%s" % (name, command, p.stderr[-500:]))
    # What the check guards against: without the x509 restriction the key
    # the document carries is taken and any root passes.
    p = run(verify.replace(" --enabled-key-data x509 ", " ").replace(" root.pem ", " other-root.pem "))
    apt.check(p.returncode == 0, "xmlsec1 without the restriction takes the document's key: " + p.stderr[-300:])


def case_readme_site():
    missing = [t for t in ("openssl", "curl", "xmlsec1") if not shutil.which(t)]
    if missing:
        apt.check(False, "missing %s (scripts/setup.sh installs them)" % " ".join(missing))
        return
    blocks = readme_blocks()
    if apt.failures:
        return
    tmp = tempfile.mkdtemp(prefix="kv4np-readme-")
    agent = None
    try:
        root = os.path.join(tmp, "prefix")
        install(root)
        apt.BIN = os.path.join(root, "Kestrovan4NP")
        agent = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s\n" % PAGE_ORIGIN, root=root)
        apt.check(agent.port is not None, "the installed agent is up: %r" % agent.banner)
        if agent.port is None:
            return
        # What the agent says after its banner is read, so its pipe never fills.
        threading.Thread(target=lambda: [None for _ in agent.proc.stdout], daemon=True).start()

        script = "\n".join(blocks)
        script = place(script, "SITE_PORT", str(apt.free_port()))
        script = place(script, "INSTALL", root)
        script = place(script, "AGENT", "https://localhost:%d/" % agent.port)
        script = place(script, "AGENT_CA", agent.ca)
        script = place(script, "ORIGIN", PAGE_ORIGIN)
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        shell = subprocess.Popen(["bash", "-e", "-c", script], cwd=work, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            out, _ = shell.communicate(timeout=SCRIPT_TIMEOUT)
        except subprocess.TimeoutExpired:
            out = "(timed out)"
        finally:
            # The site's web server, started in the background, goes with it.
            try:
                os.killpg(shell.pid, signal.SIGKILL)
            except OSError:
                pass
            shell.wait()
        apt.check(shell.returncode == 0, "the recipe runs through:\n" + out[-3000:])

        site = os.path.join(work, "site")
        init, env = reply(site, "init.json"), reply(site, "env.json")
        apt.check(init.get("ResultCode") == 1, "Init takes the server certificate: %r" % init)
        apt.check(env.get("ResultCode") == 1, "EnvelopData for the site's certificate: %r" % env)
        for name in ("pki-env.json", "pki-sd.json"):
            r = reply(site, name)
            apt.check(r.get("ResultCode") == 0, "%s: %r" % (name, r))
        # What openssl read out of the answers, as the recipe prints it.
        for text in ("enveloped for the site", "for the site", "signed for the site", "Verification successful",
                     "signed by /C=KR/O=ExampleSite/CN=www.example.test"):
            apt.check(text in out, "the recipe prints %r:\n%s" % (text, out[-3000:]))
        # The check before the envelope fetched the root from DIR_URL and the
        # CRL from the certificate's distribution point.
        try:
            with open(os.path.join(site, "http.log")) as f:
                log = f.read()
        except OSError:
            log = ""
        for path in ("GET /roots/root.der ", "GET /crl/root.crl "):
            apt.check(path in log and " 200 " in log.split(path, 1)[1].splitlines()[0],
                      "the site served %r:\n%s" % (path, log))
        # The root check asked for the root under its DN first (not served
        # here), then at DIR_URL itself.
        composed = "GET /roots/root.der/cn=ExampleRootCA,o=ExampleSite,c=KR "
        apt.check(composed in log and log.index(composed) < log.index("GET /roots/root.der "),
                  "the root was looked for under its DN first:\n%s" % log)
        xmlsec_refusals(script, site)
    finally:
        if agent is not None:
            agent.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    case_readme_site()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")
