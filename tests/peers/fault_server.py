"""A scripted SMTP/POP3/IMAP server for the faults real servers will not show.

Usage:

    /usr/bin/python3 tests/peers/fault_server.py --listen 127.0.0.N:PORT \
        --script FILE --log PREFIX

It accepts connections one after another, for ever (stop it with SIGTERM),
and plays the script from the top for each. Every byte a connection sends
is logged to PREFIX.K (K = 1, 2, ... per connection); the file is written
as PREFIX.K.part and renamed when the connection has ended, so a test that
sees PREFIX.K knows the client is done.

Script: one step per line; blank lines and lines starting with "#" are
skipped. TEXT takes the escapes \\r \\n \\t \\\\ and \\xHH.
    send TEXT     write TEXT in one write
    recv          read one line (up to LF); ends the connection at EOF
    recvdata      read up to and including "\\r\\n.\\r\\n" (the DATA end)
    fill N C      write N bytes of the character C in one go
    sleep SECONDS pause
    close         close the connection now
    hang          answer nothing, read until the client closes
    tls           the TLS handshake as the server (needs --cert and --key);
                  from then on every step goes through it
    dribble S TEXT  write TEXT a byte at a time, S seconds apart
When the script runs out, the rest of the input is read and logged until
the client closes. tests/peers/peers.h starts it from C++ (FaultServer).
"""

import argparse
import os
import socket
import time


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x" and i + 3 < len(text):
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\"}.get(n, n.encode("latin-1"))
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1
    return bytes(out)


class Connection:
    def __init__(self, sock, log):
        self.sock = sock
        self.log = log
        self.buffer = b""
        self.eof = False

    def _more(self):
        data = self.sock.recv(65536)
        if not data:
            self.eof = True
            return False
        self.log.write(data)
        self.log.flush()
        self.buffer += data
        return True

    def read_until(self, marker):
        while marker not in self.buffer:
            if not self._more():
                return False
        self.buffer = self.buffer[self.buffer.index(marker) + len(marker):]
        return True

    def drain(self):
        try:
            while self._more():
                pass
        except OSError:
            pass


def play(conn, steps):
    for op, arg in steps:
        if op == "send":
            conn.sock.sendall(unescape(arg))
        elif op == "fill":
            count, char = arg.split(" ", 1)
            conn.sock.sendall(char.encode("latin-1")[:1] * int(count))
        elif op == "recv":
            if not conn.read_until(b"\n"):
                return
        elif op == "recvdata":
            if not conn.read_until(b"\r\n.\r\n"):
                return
        elif op == "sleep":
            time.sleep(float(arg))
        elif op == "tls":
            conn.sock = conn.context.wrap_socket(conn.sock, server_side=True)
        elif op == "dribble":
            pause, text = arg.split(" ", 1)
            for byte in unescape(text):
                conn.sock.sendall(bytes([byte]))
                time.sleep(float(pause))
        elif op == "close":
            return
        elif op == "hang":
            break
        else:
            raise SystemExit("unknown step: " + op)
    conn.drain()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    context = None
    if args.cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    steps = []
    with open(args.script, encoding="latin-1") as f:
        for line in f.read().splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            op, _, arg = line.partition(" ")
            steps.append((op, arg))

    host, _, port = args.listen.rpartition(":")
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(8)
    number = 0
    while True:
        sock, _ = server.accept()
        number += 1
        part = "{}.{}.part".format(args.log, number)
        with open(part, "wb") as log:
            conn = Connection(sock, log)
            conn.context = context
            try:
                play(conn, steps)
            except OSError:
                pass
            finally:
                sock.close()
        os.rename(part, "{}.{}".format(args.log, number))


if __name__ == "__main__":
    main()
