#!/usr/bin/env python3
"""tavrel-host receive end to end: a Python-composed mailbox in Dovecot,
received with --save and checked file by file against the composition, then
received again with --delete, after which the mailbox is empty. The password
must appear nowhere the tool writes.

Usage: receive_command_test.py TAVREL_HOST SOURCE_DIR
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ADDRESS = "127.0.0.73"
PASSWORD = "s3cret-Pa55"

tool, source = sys.argv[1], sys.argv[2]
here = os.path.join(source, "tests", "host_receive")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def wait_for_port(process, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end and process.poll() is None:
        try:
            socket.create_connection((ADDRESS, 110), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def receive(work, password_file, *extra):
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
    return subprocess.run([tool, "receive", "--server", ADDRESS, "--user", "tester",
                           "--password-file", password_file, *extra],
                          capture_output=True, env=env, timeout=120)


def expected_messages(manifest):
    messages = []
    for line in open(manifest, encoding="ascii"):
        words = line.split()
        value = lambda i: bytes.fromhex(words[i]) if words[i] != "-" else b""
        if words[0] == "message":
            messages.append({"attachments": []})
        elif words[0] == "attachment":
            messages[-1]["attachments"].append((value(1).decode(), value(2)))
        else:
            messages[-1][words[0]] = value(1).decode()
    return messages


def main():
    work = tempfile.mkdtemp(prefix="tavrel-receive-command-")
    server = None
    try:
        os.chmod(work, 0o755)
        os.makedirs(os.path.join(work, "tmp"))
        composed = os.path.join(work, "composed")
        os.makedirs(composed)
        subprocess.run(["/usr/bin/python3", os.path.join(here, "compose_mailbox.py"), composed],
                       check=True)
        expected = expected_messages(os.path.join(composed, "manifest.txt"))
        dovecot = os.path.join(work, "dovecot")
        os.makedirs(dovecot)
        args = ["/usr/bin/python3", os.path.join(source, "tests", "peers", "dovecot.py"),
                "--dir", dovecot, "--listen", ADDRESS, "--password", PASSWORD]
        for n in range(1, len(expected) + 1):
            args += ["--message", os.path.join(composed, f"{n}.eml")]
        server = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_port(server):
            print("Dovecot did not start")
            return 1
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")

        saved = os.path.join(work, "saved")
        run = receive(work, password_file, "--save", saved)
        out = run.stdout.decode("utf-8", "replace")
        print(out)
        check(run.returncode == 0, f"receive --save exits 0, not {run.returncode}")
        check(f"{len(expected)} messages" in out, "the count is printed")
        check("Идет получение сообщения (1 из" in run.stderr.decode("utf-8", "replace"),
              "progress shows on the status line")
        for n, want in enumerate(expected, start=1):
            folder = os.path.join(saved, str(n))
            check(f"message {n}\n  subject: {want['subject']}\n  from: {want['client']}\n" in out,
                  f"message {n} is listed with its subject and sender")
            text = open(os.path.join(folder, "text.txt"), "rb").read().decode("utf-8")
            text = text.replace("\r\n", "\n").rstrip("\n")
            check(text == want["text"], f"message {n}: text.txt holds the text as UTF-8")
            header = open(os.path.join(folder, "header.txt"), "rb").read().decode("utf-8")
            check("tester@example.org" in header, f"message {n}: header.txt holds the header")
            for name, data in want["attachments"]:
                check(f"  attachment: {name}\n" in out, f"message {n}: {name} is listed")
                path = os.path.join(folder, "attachments", name)
                check(os.path.isfile(path) and open(path, "rb").read() == data,
                      f"message {n}: {name} saved byte for byte")
        html = open(os.path.join(saved, "2", "html.html"), "rb").read().decode("utf-8")
        check("французских булок" in html, "the HTML twin is saved as UTF-8")
        check(not any(n.startswith(("msg", "mes")) for n in os.listdir(os.path.join(work, "tmp"))),
              "the component leaves no temporary file or folder")

        everything = run.stdout + run.stderr
        for root, _, files in os.walk(saved):
            for name in files:
                everything += open(os.path.join(root, name), "rb").read()
        check(PASSWORD.encode() not in everything, "the password appears in no output or file")

        run = receive(work, password_file, "--delete")
        check(run.returncode == 0, "receive --delete exits 0")
        check(run.stdout.decode().count("marked for deletion") == len(expected),
              "every message is marked")
        run = receive(work, password_file)
        check(run.returncode == 0 and "0 messages" in run.stdout.decode(),
              "Disconnect removed the marked messages")

        wrong = os.path.join(work, "wrong")
        with open(wrong, "w") as f:
            f.write("not-it\n")
        run = receive(work, wrong)
        check(run.returncode != 0, "a wrong password fails the run")
    finally:
        if server is not None and server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if failures else "PASSED", len(failures), "failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
