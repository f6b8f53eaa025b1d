"""What every part of the benchmark shares: the addresses and ports, the
server processes and how a row is timed, the output checks."""

import argparse
import base64
import binascii
import datetime
import hashlib
import json
import os
import platform
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PY = "/usr/bin/python3"  # Debian's: aiosmtpd and matplotlib are installed for it
MB = 1 << 20

SMTP_ADDR, SMTP_PORT = "127.0.0.231", 2525
POSTFIX_ADDR, POSTFIX_PORT = "127.0.0.232", 2525
POP_SMALL_ADDR, POP_BIG_ADDR, POP_PORT = "127.0.0.233", "127.0.0.234", 1110
POP_USER, POP_PASS = "bench", "secret"
# The C sink: an SMTP server that hashes and drops, so the rows against it
# show the client, not the server (aiosmtpd tops out far below the wire).
SINK_ADDR, SINK_PORT = "127.0.0.235", 2525
TLS_SINK_PORT = 24466  # on 127.0.0.1 beside the TLS peers: the certificate names localhost

children = []      # server processes, stopped on every way out
cleanups = []      # further stop actions (Postfix)
TLS_SMTP_PORT, TLS_POP_PORT = 24465, 29995  # on 127.0.0.1: the certificate names localhost


# ---------------------------------------------------------------- processes

def stop_servers():
    for action in reversed(cleanups):
        try:
            action()
        except Exception:
            pass
    cleanups.clear()
    for proc in children:
        if proc.poll() is None:
            proc.terminate()
    for proc in children:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
    children.clear()


def on_signal(signum, frame):
    raise SystemExit(128 + signum)


def start_server(argv, log, env=None):
    proc = subprocess.Popen(argv, stdout=open(log, "ab"), stderr=subprocess.STDOUT,
                            env=env, start_new_session=True)
    children.append(proc)
    with open(os.path.join(os.path.dirname(log), "pids"), "a") as f:
        f.write("{}\n".format(proc.pid))
    return proc


def wait_listening(addr, port, proc=None, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            with socket.create_connection((addr, port), timeout=1) as s:
                s.recv(1)  # the greeting: the server is really serving
                return True
        except OSError:
            time.sleep(0.2)
    return False


def measure(argv, stdin=None, stdout=None, env=None, cwd=None):
    """(seconds, peak RSS in KB, exit code, combined output tail). The RSS
    comes from /usr/bin/time: wait4 on a child forked from this process
    reports this process's own high-water mark, which survives exec."""
    log = tempfile.TemporaryFile()
    rss_file = None
    if os.path.exists("/usr/bin/time"):
        fd, rss_file = tempfile.mkstemp(prefix="bench-rss-")
        os.close(fd)
        argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + list(argv)
    fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
    fout = open(stdout, "wb") if stdout else log
    start = time.perf_counter()
    try:
        proc = subprocess.Popen(argv, stdin=fin, stdout=fout, stderr=log, env=env, cwd=cwd)
    except OSError as e:
        return 0.0, 0, 127, str(e)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    for f in (fin, fout):
        if f not in (subprocess.DEVNULL, log):
            f.close()
    log.seek(0)
    tail = log.read()[-2000:].decode("utf-8", "replace")
    rss = usage.ru_maxrss
    if rss_file:
        try:
            with open(rss_file) as f:
                rss = int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            pass
        os.unlink(rss_file)
    return seconds, rss, proc.returncode, tail


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def wait_accepting(addr, port, proc, timeout=30):
    """For TLS servers, which say nothing before the client's hello."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection((addr, port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


class Table:
    """One table of the report: its rows are added as they are measured."""

    def __init__(self, key, title, unit, amount):
        self.key, self.title, self.unit, self.amount = key, title, unit, amount
        self.rows = []


def tool(name):
    return shutil.which(name)


def missing_tool(name, package):
    return None if tool(name) else "not installed ({})".format(package)


# ---------------------------------------------------------------- checks

def sha1_file(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while True:
            block = f.read(MB)
            if not block:
                return h.hexdigest()
            h.update(block)


def tree_hashes(folder, sizes):
    """sha1 -> count of the files under folder whose size is one of sizes."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            try:
                if os.path.getsize(path) in sizes:
                    digest = sha1_file(path)
                    found[digest] = found.get(digest, 0) + 1
            except OSError:
                pass
    return found


def check_attachments(expected):
    """A check: every expected (sha1, size) is some file of the output tree."""
    sizes = {size for _, size in expected}

    def check(outdir):
        found = tree_hashes(outdir, sizes)
        good = 0
        for digest, _ in expected:
            if found.get(digest, 0) > 0:
                found[digest] -= 1
                good += 1
        return good == len(expected), "{}/{} attachments byte-exact".format(good, len(expected))
    return check


def check_file(path_in_out, digest, what="output byte-exact", strip_cr=False):
    def check(outdir):
        path = os.path.join(outdir, path_in_out)
        if not os.path.exists(path):
            return False, "no output"
        if strip_cr:
            h = hashlib.sha1()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(MB), b""):
                    h.update(block.replace(b"\r", b""))
            got = h.hexdigest()
        else:
            got = sha1_file(path)
        return got == digest, what if got == digest else what.replace("byte-exact", "differs")
    return check


def check_composed(path_in_out, attachment_digest, crlf):
    """The longest run of base64 lines decodes to the attachment; no line
    is longer than 998 bytes; with crlf every line ends in CR LF."""
    alphabet = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")

    def check(outdir):
        path = os.path.join(outdir, path_in_out)
        if not os.path.exists(path):
            return False, "no output"
        best, current, longest, bare = None, None, 0, 0
        with open(path, "rb") as f:
            for line in f:
                longest = max(longest, len(line))
                if crlf and not line.endswith(b"\r\n"):
                    bare += 1
                body = line.rstrip(b"\r\n")
                if body and len(body) <= 76 and set(body) <= alphabet:
                    if current is None:
                        current = [hashlib.sha1(), 0, b""]
                    data = current[2] + body
                    cut = len(data) // 4 * 4
                    try:
                        current[0].update(binascii.a2b_base64(data[:cut]))
                    except binascii.Error:
                        current[0] = hashlib.sha1(b"not base64")
                    current[1] += 1
                    current[2] = data[cut:]
                else:
                    if current is not None and (best is None or current[1] > best[1]):
                        best = current
                    current = None
        if current is not None and (best is None or current[1] > best[1]):
            best = current
        ok = best is not None and best[0].hexdigest() == attachment_digest
        notes = ["attachment byte-exact" if ok else "attachment differs"]
        if longest > 1000:
            ok = False
            notes.append("line of {} bytes".format(longest))
        if bare:
            ok = False
            notes.append("{} lines without CR LF".format(bare))
        return ok, ", ".join(notes)
    return check


# ---------------------------------------------------------------- Wine paths

def own_seconds(output):
    """The last "tavrel-bench: N s" line of the program's output."""
    for line in reversed(output.splitlines()):
        if line.startswith("tavrel-bench: ") and line.endswith(" s"):
            try:
                return float(line[len("tavrel-bench: "):-2])
            except ValueError:
                return None
    return None


def wine_path(path):
    """The Linux file system is drive Z: under Wine."""
    return "Z:" + path
