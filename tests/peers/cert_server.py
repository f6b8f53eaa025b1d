"""Minimal SMTP and POP3 servers over implicit TLS, one per certificate, for
the certificate cases: they accept any login, so whether a password went
out is seen in their log, not in a refusal.

Usage (any python3):

    python3 tests/peers/cert_server.py --logdir DIR \
        --serve KIND,ADDRESS,PORT,CERT,KEY [--serve ...]

KIND is smtp, pop3 or closenotify (greets, then sends close_notify and
keeps the TCP connection open for a minute without reading). ADDRESS may
be an IPv6 literal. Every line a client sends goes to DIR/PORT.log,
written before it is answered, after a line "SNI name" (or "SNI -" when
the client sent none) for each handshake. Weak certificates and keys are
served too: the server's security level is 0. Stop it with SIGTERM.
"""

import argparse
import os
import signal
import socket
import ssl
import threading
import time

SMTP_EHLO = b"250-localhost\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, line):
        with self.lock, open(self.path, "ab") as f:
            f.write(line.rstrip(b"\r\n") + b"\n")


def read_line(conn, buffer):
    # A line of at most 64 KiB, or None at the end.
    while b"\n" not in buffer[0]:
        if len(buffer[0]) > 65536:
            return None
        data = conn.recv(4096)
        if not data:
            return None
        buffer[0] += data
    line, _, rest = buffer[0].partition(b"\n")
    buffer[0] = rest
    return line + b"\n"


def smtp(conn, log):
    buffer = [b""]
    conn.sendall(b"220 localhost ESMTP ready\r\n")
    pending = []  # the prompts still owed in an AUTH exchange
    while True:
        line = read_line(conn, buffer)
        if line is None:
            return
        log.write(line)
        if pending:
            reply = pending.pop(0)
            conn.sendall(reply)
            continue
        word = line.split(b" ", 1)[0].strip().upper()
        if word == b"EHLO":
            conn.sendall(SMTP_EHLO)
        elif word == b"AUTH":
            parts = line.split()
            mechanism = parts[1].upper() if len(parts) > 1 else b""
            if mechanism == b"LOGIN":
                conn.sendall(b"334 VXNlcm5hbWU6\r\n")
                pending = [b"334 UGFzc3dvcmQ6\r\n", b"235 2.7.0 Authentication successful\r\n"]
            elif mechanism == b"PLAIN" and len(parts) == 2:
                conn.sendall(b"334 \r\n")
                pending = [b"235 2.7.0 Authentication successful\r\n"]
            else:
                conn.sendall(b"235 2.7.0 Authentication successful\r\n")
        elif word == b"QUIT":
            conn.sendall(b"221 2.0.0 Bye\r\n")
            return
        else:
            conn.sendall(b"250 2.0.0 Ok\r\n")


def pop3(conn, log):
    buffer = [b""]
    conn.sendall(b"+OK ready\r\n")
    while True:
        line = read_line(conn, buffer)
        if line is None:
            return
        log.write(line)
        word = line.split(b" ", 1)[0].strip().upper()
        if word == b"CAPA":
            conn.sendall(b"+OK\r\nUSER\r\n.\r\n")
        elif word == b"STAT":
            conn.sendall(b"+OK 0 0\r\n")
        elif word == b"QUIT":
            conn.sendall(b"+OK bye\r\n")
            return
        else:
            conn.sendall(b"+OK\r\n")


def close_notify(conn, log):
    conn.sendall(b"220 localhost closing\r\n")
    # unwrap() sends close_notify, then waits for the client's; the TCP
    # connection stays open after it either way.
    try:
        conn.unwrap()
        log.write(b"CLOSE_NOTIFY answered")
    except (ssl.SSLError, OSError):
        pass
    time.sleep(60)


def handle(kind, context, raw, log):
    raw.settimeout(90)
    try:
        conn = context.wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        raw.close()
        return
    name = getattr(conn, "sni_name", None)
    log.write(("SNI " + (name if name else "-")).encode())
    try:
        {"smtp": smtp, "pop3": pop3, "closenotify": close_notify}[kind](conn, log)
    except (ssl.SSLError, OSError):
        pass
    finally:
        try:
            raw.close()
        except OSError:
            pass


def serve(kind, address, port, cert, key, logdir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.load_cert_chain(cert, key)

    def remember(sslobj, name, _context):
        sslobj.sni_name = name

    context.sni_callback = remember
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(16)
    log = Log(os.path.join(logdir, "{}.log".format(port)))
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=handle, args=(kind, context, raw, log), daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--logdir", required=True)
    parser.add_argument("--serve", action="append", required=True)
    args = parser.parse_args()
    os.makedirs(args.logdir, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    for served in args.serve:
        kind, address, port, cert, key = served.split(",")
        threading.Thread(target=serve, args=(kind, address, int(port), cert, key, args.logdir),
                         daemon=True).start()
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
