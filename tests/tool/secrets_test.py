#!/usr/bin/env python3
"""After the login the tool's memory holds the password nowhere, whichever
source it came from (a password file, a .netrc that also holds another
host's password, standard input), and the process makes no core dump.

A scripted POP3 server takes USER and PASS and then answers nothing, so the
tool waits after its login (its next command sent) while its memory, the
component's included, is searched through /proc for the password in UTF-8
and UTF-16.

Usage: secrets_test.py ADDRESS TAVREL_HOST SOURCE_DIR

Linux only. Reading another process's memory needs root, as CI runs; without
it the test is a skip (exit 77), a failure under TAVREL_NO_SKIP=1.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ADDRESS, tool, source = sys.argv[1], sys.argv[2], sys.argv[3]
PASSWORD = "Zq7-s3cret-Pw9"
OTHER = "Other-host-Pw-77"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def places(pid, secret):
    """The mappings of pid that hold secret in UTF-8 or UTF-16."""
    forms = [secret.encode(), secret.encode("utf-16-le")]
    found = []
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            if "r" not in fields[1]:
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, ValueError, OverflowError):
                continue
            for form in forms:
                if re.search(re.escape(form), data):
                    found.append(fields[5] if len(fields) > 5 else "anonymous")
    return found


def main():
    if os.geteuid() != 0:
        print("reading another process's memory needs root")
        return 1 if os.environ.get("TAVREL_NO_SKIP") == "1" else 77
    work = tempfile.mkdtemp(prefix="tavrel-secrets-")
    script = os.path.join(work, "script")
    with open(script, "w") as f:
        f.write("send +OK ready\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend +OK logged in\\r\\n\n"
                "recv\nhang\n")
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\nsecond line\n")
    os.chmod(password_file, 0o600)
    netrc = os.path.join(work, "netrc")
    with open(netrc, "w") as f:
        f.write(f"machine other.example login u password {OTHER}\n"
                f"machine {ADDRESS} login u password {PASSWORD}\n")
    os.chmod(netrc, 0o600)
    cases = [("a password file", ["--password-file", password_file], {}, None),
             ("a .netrc entry", [], {"NETRC": netrc}, None),
             ("standard input", [], {}, PASSWORD + "\n")]
    try:
        for number, (what, args, env_extra, stdin) in enumerate(cases, start=1):
            log = os.path.join(work, f"log{number}")
            server = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(source, "tests", "peers", "fault_server.py"),
                 "--listen", f"{ADDRESS}:110", "--script", script, "--log", log])
            end = time.time() + 10
            while time.time() < end:
                try:
                    socket.create_connection((ADDRESS, 110), timeout=0.5).close()
                    break
                except OSError:
                    time.sleep(0.05)
            # The probe connection above was the first; the tool's is the second.
            env = dict(os.environ, NETRC=os.path.join(work, "none"), TMPDIR=work)
            env.pop("TAVREL_PASSWORD", None)
            env.update(env_extra)
            tool_run = subprocess.Popen(
                [tool, "receive", "--server", ADDRESS, "--user", "u", *args], env=env,
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if stdin is not None:
                tool_run.stdin.write(stdin.encode())
                tool_run.stdin.flush()
            try:
                reached = False
                end = time.time() + 20
                while not reached and time.time() < end and tool_run.poll() is None:
                    for name in os.listdir(work):
                        if name.startswith(f"log{number}.2"):
                            # The command after PASS: the login is over.
                            sent = open(os.path.join(work, name), "rb").read()
                            reached = re.search(rb"PASS [^\n]*\n[A-Z]+", sent) is not None
                    time.sleep(0.05)
                check(reached, f"{what}: the tool logged in and went on")
                if reached and tool_run.poll() is None:
                    held = places(tool_run.pid, PASSWORD)
                    check(not held, f"{what}: the password is still in memory: {held}")
                    other = places(tool_run.pid, OTHER)
                    check(not other, f"{what}: another host's password is in memory: {other}")
                    limits = open(f"/proc/{tool_run.pid}/limits").read()
                    check(re.search(r"Max core file size\s+0\s+0", limits) is not None,
                          f"{what}: core dumps are off")
            finally:
                tool_run.kill()
                tool_run.wait()
                server.send_signal(signal.SIGTERM)
                server.wait(timeout=10)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if failures else "PASSED", len(failures), "failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
