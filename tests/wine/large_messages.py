#!/usr/bin/env python3
"""Five messages of 200 MB of text each, received by the 32-bit tool under
Wine: together they are far past what a 32-bit process can hold. Each text
is handed over cut at the component's cap, the run ends normally, and the
temporary folder is empty afterwards.

Usage: large_messages.py ADDRESS TAVREL_HOST EMULATOR
"""
import os
import re
import socket
import subprocess
import sys
import threading

ADDRESS, tool, emulator = sys.argv[1], sys.argv[2], sys.argv[3]
COUNT = 5
LINE = b"x" * 78 + b"\r\n"
LINES = 2_600_000          # about 208 MB a message
CAP = 32 * 1024 * 1024     # host/limits.h kMaxStoredText
CHUNK = LINE * 13_000      # about 1 MB per send


def message(n):
    head = (b"From: Sender <s@example.org>\r\nSubject: big %d\r\n"
            b"Content-Type: text/plain; charset=us-ascii\r\n\r\n" % n)
    return head, len(head) + len(LINE) * LINES


def serve(listener):
    client, _ = listener.accept()
    with client, client.makefile("rb") as lines:
        client.sendall(b"+OK ready\r\n")
        for raw in lines:
            command = raw.strip().upper()
            if command.startswith(b"STAT"):
                total = sum(message(n)[1] for n in range(1, COUNT + 1))
                client.sendall(b"+OK %d %d\r\n" % (COUNT, total))
            elif command.startswith(b"RETR"):
                head, size = message(int(command.split()[1]))
                client.sendall(b"+OK %d octets\r\n" % size + head)
                for _ in range(LINES // 13_000):
                    client.sendall(CHUNK)
                client.sendall(LINE * (LINES % 13_000) + b".\r\n")
            elif command.startswith(b"QUIT"):
                client.sendall(b"+OK bye\r\n")
                return
            else:
                client.sendall(b"+OK\r\n")


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((ADDRESS, 110))
    listener.listen(1)
    threading.Thread(target=serve, args=(listener,), daemon=True).start()
    env = dict(os.environ, TAVREL_PASSWORD="secret")
    run = subprocess.run([emulator, tool, "receive", "--server", ADDRESS, "--user", "tester"],
                         capture_output=True, env=env, timeout=900, stdin=subprocess.DEVNULL)
    out = run.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    failures = []
    if run.returncode != 0:
        failures.append(f"the tool ended with {run.returncode}: "
                        + run.stderr.decode("utf-8", "replace")[-2000:])
    sizes = [int(s) for s in re.findall(r"^  text: (\d+) bytes$", out, re.M)]
    if sizes != [CAP] * COUNT:
        failures.append(f"texts handed over: {sizes}, expected {COUNT} of {CAP}")
    prefix = os.environ.get("TAVREL_WINEPREFIX")
    if prefix:
        temp = os.path.join(prefix, "drive_c", "users", os.environ.get("USER", "root"), "Temp")
        left = [n for n in os.listdir(temp) if n.lower().startswith(("msg", "mes"))] \
            if os.path.isdir(temp) else []
        if left:
            failures.append(f"left in the temporary folder: {left[:5]}")
    print(f"texts handed over: {sizes}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
