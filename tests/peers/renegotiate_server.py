"""A TLS 1.2 server that renegotiates in the middle of a session, with the
same certificate or with another one, for the check that a client judges
the certificate of a renegotiation too (pyOpenSSL: the ssl module cannot
renegotiate).

Usage (Debian's python with python3-openssl):

    /usr/bin/python3 tests/peers/renegotiate_server.py --listen ADDRESS:PORT \
        --cert FILE --key FILE [--then-cert FILE --then-key FILE] --log FILE

For each connection: the handshake, "220 before" and a line read from the
client; then a renegotiation (with the second certificate when given) and,
once it has completed, "250 after". The log gets "renegotiated" or
"renegotiation failed" for each connection that got past its first
handshake. Stop it with SIGTERM.
"""

import argparse
import os
import signal
import select
import socket
import struct
import threading
import time

from OpenSSL import SSL


# SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION, which pyOpenSSL does not name.
NO_RESUMPTION_ON_RENEGOTIATION = getattr(SSL, "OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION", 0x00010000)


def context(cert, key):
    ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
    ctx.set_min_proto_version(SSL.TLS1_2_VERSION)
    ctx.set_max_proto_version(SSL.TLS1_2_VERSION)
    # A renegotiation that resumed the session would bring no certificate.
    ctx.set_session_cache_mode(SSL.SESS_CACHE_OFF)
    ctx.set_options(SSL.OP_NO_TICKET | NO_RESUMPTION_ON_RENEGOTIATION)
    ctx.use_certificate_chain_file(cert)
    ctx.use_privatekey_file(key)
    return ctx


def log(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text + "\n")


def handle(raw, first, then, log_path):
    # pyOpenSSL wants a blocking socket: a time-out would make it raise
    # WantReadError. The kernel's own time-out bounds a client that stalls.
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, struct.pack("ll", 30, 0))
    conn = SSL.Connection(first, raw)
    conn.set_accept_state()
    try:
        conn.do_handshake()
    except (SSL.Error, OSError):
        raw.close()  # a look at the port, no client
        return
    try:
        conn.sendall(b"220 before\r\n")
        data = b""
        while b"\n" not in data and len(data) < 4096:
            piece = conn.recv(4096)
            if not piece:
                return
            data += piece
        if then is not None:
            conn.set_context(then)
        conn.renegotiate()
        conn.do_handshake()  # sends the HelloRequest
        # The client's new handshake runs inside reads; the session goes on
        # only once it has completed.
        raw.setblocking(False)
        deadline = time.monotonic() + 20
        while conn.renegotiate_pending() and time.monotonic() < deadline:
            select.select([raw], [], [], 0.2)
            try:
                conn.recv(1)
            except SSL.WantReadError:
                pass
        raw.setblocking(True)
        if conn.renegotiate_pending():
            raise OSError("the client did not renegotiate")
        conn.sendall(b"250 after\r\n")
        log(log_path, "renegotiated")
    except (SSL.Error, OSError):
        log(log_path, "renegotiation failed")
        raw.close()
        return
    try:
        conn.recv(4096)
    except (SSL.Error, OSError):
        pass
    finally:
        raw.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--then-cert")
    parser.add_argument("--then-key")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    first = context(args.cert, args.key)
    then = context(args.then_cert, args.then_key) if args.then_cert else None
    address, port = args.listen.rsplit(":", 1)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, int(port)))
    listener.listen(8)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=handle, args=(raw, first, then, args.log), daemon=True).start()


if __name__ == "__main__":
    main()
