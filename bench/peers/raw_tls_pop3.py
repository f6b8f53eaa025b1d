"""The fastest a client can read a mailbox over TLS from this server: log
in, RETR every message and count the bytes up to each end line, with large
reads and nothing else (no un-stuffing, no files). A reference for the TLS
rows, as the C raw client is for the plain ones.

    /usr/bin/python3 bench/peers/raw_tls_pop3.py HOST PORT USER PASSWORD CAFILE
"""

import socket
import ssl
import sys


def main(host, port, user, password, cafile):
    context = ssl.create_default_context(cafile=cafile)
    sock = context.wrap_socket(socket.create_connection((host, int(port))), server_hostname=host)
    pending = b""

    def line():
        nonlocal pending
        while b"\r\n" not in pending:
            pending += sock.recv(65536)
        head, _, pending = pending.partition(b"\r\n")
        return head

    line()
    sock.sendall("USER {}\r\n".format(user).encode())
    line()
    sock.sendall("PASS {}\r\n".format(password).encode())
    if not line().startswith(b"+OK"):
        sys.exit("login refused")
    sock.sendall(b"STAT\r\n")
    count = int(line().split()[1])
    total = 0
    for number in range(1, count + 1):
        sock.sendall("RETR {}\r\n".format(number).encode())
        line()
        tail = pending
        while not tail.endswith(b"\r\n.\r\n"):
            data = sock.recv(1 << 20)
            if not data:
                sys.exit("connection closed")
            total += len(data)
            tail = (tail + data)[-5:]
        pending = b""
    sock.sendall(b"QUIT\r\n")
    print("ok", count, total)


if __name__ == "__main__":
    main(*sys.argv[1:6])
