#!/usr/bin/env python3
"""A root start of the installed agent with User=nobody, against what that
user (or another) may have placed: the start changes the owner of nothing
that was there, follows no link, writes through no second name, and takes
whom it runs as only from a settings file of root's that the group and
others cannot write. Against the agent installed by `cmake --install` into
a temporary prefix; the test runs as root (skipped otherwise). The user
nobody has no home, so each start ends at its TLS material, after the
switch: what the tests look at is done by then.

Cases:
  settings  a settings file of nobody's, one the group or others may
            write, and a link to root's file each end the start with a
            message naming the file, its owner and mode, before any
            switch; root's own file (0600 and 0644) lets it switch.
  cache     the work folder "cache", nobody's since an earlier start,
            holds a hard link to a root file, a file of root's and a link
            to a tree of root's: all keep their owner.
  log       the day's log name in a shared (sticky) log folder as a link,
            a hard link to a root file, or another user's file: nothing is
            written through it and the start goes on to the switch; with
            no file there, the user makes it and gets the lines from
            before the switch; in the install folder the start makes it new
            for the user; in a folder of another user, nothing is made and
            the start says so. LOG_PATH without a closing '/' is a prefix
            of the file name. A log settings file of root's that others
            may write is said once and obeyed neither before the switch
            nor after it.
  xdg       a root start without User keeps its TLS material under
            XDG_CONFIG_HOME: through nobody's link in a shared (sticky)
            folder to a folder only root may enter, or in nobody's own
            folder there, the start makes nothing and ends, naming why.

usage: agent_root_start.py <build dir> <case>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
CASE = sys.argv[2] if len(sys.argv) > 2 else ""
BIN = os.path.join(BUILD, "agent", "program", "Kestrovan4NP")
TIMEOUT = 60
NOBODY = 65534
OTHER = 4242
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, flush=True)


def install(root):
    p = subprocess.run(["cmake", "--install", BUILD, "--prefix", root], capture_output=True, text=True,
                       timeout=TIMEOUT)
    check(p.returncode == 0, "cmake --install: " + p.stdout[-500:] + p.stderr[-500:])


def write(path, text, mode=0o600, owner=0):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "w") as f:
        f.write(text)
    os.chmod(path, mode)
    os.chown(path, owner, owner)


def owner(path):
    return os.lstat(path).st_uid


def read(path):
    with open(path) as f:
        return f.read()


def start(root, xdg=None):
    """One root start in the foreground; it ends by itself. Its words."""
    env = dict(os.environ, XDG_CONFIG_HOME=xdg or os.path.join(os.path.dirname(root), "cfg"))
    try:
        p = subprocess.run([BIN, "--foreground", "--test-install-root", root, "--test-ports", "1"],
                           capture_output=True, text=True, timeout=TIMEOUT, env=env)
        return p.returncode, p.stdout + p.stderr
    except subprocess.TimeoutExpired as e:
        return None, "(still running) %s" % e


SWITCHED = "switched to user nobody"


def case_settings(tmp, root):
    ini = os.path.join(root, "Kestrovan4NP.ini")
    text = "[Agent]\nUser=nobody\n"
    rows = [
        # what, owner, mode, the words the refusal holds
        ("nobody's file", NOBODY, 0o600, ["owned by nobody (uid 65534)", "mode 0600"]),
        ("group-writable", 0, 0o620, ["owned by root (uid 0)", "mode 0620"]),
        ("others-writable", 0, 0o602, ["owned by root (uid 0)", "mode 0602"]),
    ]
    for what, uid, mode, words in rows:
        write(ini, text, mode, uid)
        rc, said = start(root)
        check(rc not in (0, None), "%s: the start ends (%r)" % (what, rc))
        check(SWITCHED not in said, "%s: no switch: %r" % (what, said))
        check(all(w in said for w in words + [ini, "root"]), "%s: the message names file, owner, mode: %r" %
              (what, said))
        os.unlink(ini)
    # A link to a file of root's: not followed.
    real = os.path.join(tmp, "real.ini")
    write(real, text, 0o600, 0)
    os.symlink(real, ini)
    rc, said = start(root)
    check(rc not in (0, None) and SWITCHED not in said and "is a link" in said and ini in said,
          "a link: the start ends before the switch: %r" % said)
    os.unlink(ini)
    # Root's own file: the start switches.
    for mode in (0o600, 0o644):
        write(ini, text, mode, 0)
        rc, said = start(root)
        check(SWITCHED in said, "root's file %04o: switched: %r" % (mode, said))


def case_cache(tmp, root):
    write(os.path.join(root, "Kestrovan4NP.ini"), "[Agent]\nUser=nobody\n")
    cache = os.path.join(root, "cache")
    os.mkdir(cache, 0o700)
    os.chown(cache, NOBODY, NOBODY)
    secret = os.path.join(tmp, "secret")
    write(secret, "root's\n", 0o600, 0)
    os.link(secret, os.path.join(cache, "hard"))
    write(os.path.join(cache, "roots"), "root's\n", 0o600, 0)
    tree = os.path.join(tmp, "tree")
    os.makedirs(os.path.join(tree, "sub"))
    write(os.path.join(tree, "sub", "file"), "root's\n", 0o600, 0)
    os.symlink(tree, os.path.join(cache, "sub"))
    rc, said = start(root)
    check(SWITCHED in said, "switched: %r" % said)
    check(owner(secret) == 0, "a root file hard-linked into cache keeps its owner (%d)" % owner(secret))
    check(owner(os.path.join(cache, "roots")) == 0, "a root file in cache keeps its owner")
    for p in (tree, os.path.join(tree, "sub"), os.path.join(tree, "sub", "file")):
        check(owner(p) == 0, "a link's target keeps its owner: %s (%d)" % (p, owner(p)))
    check(owner(cache) == NOBODY, "cache stays nobody's")
    # A cache that is root's: left as it is, said, and the start goes on.
    shutil.rmtree(cache)
    os.mkdir(cache, 0o755)
    rc, said = start(root)
    check(owner(cache) == 0 and SWITCHED in said and "is not the user's own folder" in said,
          "root's cache: left root's, said, switched: %r" % said)
    # None: made new, nobody's, 0700.
    os.rmdir(cache)
    start(root)
    st = os.lstat(cache)
    check(st.st_uid == NOBODY and st.st_mode & 0o7777 == 0o700, "a new cache is nobody's, 0700")


def case_log(tmp, root):
    write(os.path.join(root, "Kestrovan4NP.ini"), "[Agent]\nUser=nobody\n")
    logs = os.path.join(tmp, "logs")
    os.mkdir(logs)
    os.chmod(tmp, 0o755)
    os.chmod(logs, 0o1777)
    write(os.path.join(root, "_ZO4VA_LOG_"), "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=%s/\n" % logs, 0o644)
    name = os.path.join(logs, time.strftime("kestrovan4np_%Y%m%d.log"))
    victim = os.path.join(tmp, "victim")

    def fresh_victim():
        write(victim, "untouched\n", 0o644, 0)

    # A link, a hard link to a file of root's, another user's file.
    fresh_victim()
    os.symlink(victim, name)
    rc, said = start(root)
    check(read(victim) == "untouched\n" and owner(victim) == 0, "a link: its target is not written")
    check(SWITCHED in said, "a link: the start goes on to the switch: %r" % said)
    os.unlink(name)
    fresh_victim()
    os.link(victim, name)
    rc, said = start(root)
    check(read(victim) == "untouched\n" and owner(victim) == 0, "a hard link: the file is not written or given")
    check(SWITCHED in said, "a hard link: the start goes on to the switch: %r" % said)
    os.unlink(name)
    write(name, "theirs\n", 0o666, OTHER)
    rc, said = start(root)
    check(read(name) == "theirs\n" and owner(name) == OTHER, "another user's file is not written")
    check(SWITCHED in said, "another user's file: the start goes on to the switch: %r" % said)
    os.unlink(name)
    # No file: the user makes it, with the lines from before the switch.
    rc, said = start(root)
    check(os.path.exists(name) and owner(name) == NOBODY, "the day's file is made by the user")
    text = read(name) if os.path.exists(name) else ""
    check("CurrentPath = " + root in text and SWITCHED in text, "the file has the lines from before the switch: %r"
          % text)
    os.unlink(name)
    # No LOG_PATH: the install folder, where only root may make files: the
    # start makes the day's file new for the user, who writes it.
    write(os.path.join(root, "_ZO4VA_LOG_"), "[ZO4VA]\nLOG_LEVEL=7\n", 0o644)
    in_root = os.path.join(root, os.path.basename(name))
    rc, said = start(root)
    check(os.path.exists(in_root) and owner(in_root) == NOBODY and SWITCHED in read(in_root),
          "the day's file in the install folder: made for the user, written: %r" % said)
    # A folder of another user that the user cannot write to: root makes
    # nothing there, the start says the file is not written and goes on.
    theirs = os.path.join(tmp, "theirs")
    os.mkdir(theirs, 0o755)
    os.chown(theirs, OTHER, OTHER)
    write(os.path.join(root, "_ZO4VA_LOG_"), "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=%s/\n" % theirs, 0o644)
    rc, said = start(root)
    check(SWITCHED in said and "not written" in said and os.listdir(theirs) == [],
          "a log folder the user cannot write to: said, no file: %r" % said)
    # LOG_PATH without its closing '/': a prefix of the file name.
    write(os.path.join(root, "_ZO4VA_LOG_"), "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=%s/kv\n" % logs, 0o644)
    start(root)
    check(os.path.exists(os.path.join(logs, "kv" + os.path.basename(name))), "LOG_PATH is a prefix: %r" %
          os.listdir(logs))
    # A settings file of root's that others may write: said once, and logging
    # stays off, before the switch and after it (the user could have written it).
    for f in os.listdir(logs):
        os.unlink(os.path.join(logs, f))
    settings = os.path.join(root, "_ZO4VA_LOG_")
    write(settings, "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=%s/\n" % logs, 0o666)
    rc, said = start(root)
    check(SWITCHED in said and said.count(settings + " (owner uid 0, mode 0666) is not root's alone to write") == 1,
          "root's file that others may write: said once: %r" % said)
    check("[zo4va]" not in said and os.listdir(logs) == [],
          "root's file that others may write: nothing logged, before or after the switch: %r %r" %
          (said, os.listdir(logs)))


def case_xdg(tmp, root):
    os.chmod(tmp, 0o755)
    shared = os.path.join(tmp, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    roots_only = os.path.join(tmp, "roots-only")
    os.mkdir(roots_only, 0o700)
    cfg = os.path.join(shared, "cfg")
    os.symlink(roots_only, cfg)
    os.lchown(cfg, NOBODY, NOBODY)
    rc, said = start(root, cfg)
    check(rc not in (0, None), "a link on the way: the start ends (%r)" % rc)
    check(os.listdir(roots_only) == [], "nothing is made through the link: %r" % os.listdir(roots_only))
    check(cfg + " (a link)" in said, "the start names the link: %r" % said)
    os.unlink(cfg)
    os.mkdir(cfg, 0o755)
    os.chown(cfg, NOBODY, NOBODY)
    rc, said = start(root, cfg)
    check(rc not in (0, None), "nobody's folder on the way: the start ends (%r)" % rc)
    check(os.listdir(cfg) == [], "nothing is made in nobody's folder: %r" % os.listdir(cfg))
    check(cfg + " (owner uid 65534" in said, "the start names nobody's folder: %r" % said)


def main():
    if os.geteuid() != 0:
        print("skipped: needs root")
        return 0
    cases = {"settings": case_settings, "cache": case_cache, "log": case_log, "xdg": case_xdg}
    if CASE not in cases:
        print(__doc__)
        return 2
    tmp = tempfile.mkdtemp(prefix="kv4np-rootstart-")
    try:
        root = os.path.join(tmp, "root")
        install(root)
        cases[CASE](tmp, root)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%s: %s" % (CASE, "FAILED %d" % len(failures) if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
