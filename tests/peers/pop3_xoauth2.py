"""A POP3 server over implicit TLS that logs in only with AUTH XOAUTH2, for
the OAuth tests (Dovecot's XOAUTH2 needs an introspection service).

Usage (Debian's python, with this folder on the module path):

    /usr/bin/python3 tests/peers/pop3_xoauth2.py --listen 127.0.0.1:PORT \
        --cert FILE --key FILE --user NAME --token TOKEN --log FILE

CAPA offers SASL XOAUTH2 (no SASL-IR, so the client waits for "+ "); a
right token gives "+OK", a wrong one the documented error challenge and,
after the client's empty answer, "-ERR". After the login: STAT (an empty
mailbox), NOOP and QUIT. Every successful login appends "XOAUTH2 user" to
the log. Stop with SIGTERM.
"""

import argparse
import base64
import socket
import ssl
import threading


def session(conn, args):
    f = conn.makefile("rb")
    send = lambda text: conn.sendall(text.encode() + b"\r\n")
    send("+OK fake POP3 ready")
    logged_in = False
    while True:
        line = f.readline(8192)
        if not line:
            return
        words = line.decode("latin-1").strip().split(" ")
        verb = words[0].upper()
        if verb == "CAPA":
            conn.sendall(b"+OK\r\nUSER\r\nSASL XOAUTH2\r\n.\r\n")
        elif verb == "AUTH" and len(words) >= 2 and words[1].upper() == "XOAUTH2":
            if len(words) >= 3:
                answer = words[2]
            else:
                send("+ ")
                answer = f.readline(8192).decode("latin-1").strip()
            try:
                data = base64.b64decode(answer, validate=True)
            except Exception:
                data = b""
            expected = ("user=" + args.user + "\x01auth=Bearer " + args.token + "\x01\x01").encode()
            if data == expected:
                logged_in = True
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write("XOAUTH2 " + args.user + "\n")
                send("+OK logged in")
            else:
                send("+ " + base64.b64encode(b'{"status":"401","schemes":"bearer"}').decode())
                f.readline(8192)
                send("-ERR [AUTH] Authentication failed.")
        elif verb == "STAT" and logged_in:
            send("+OK 0 0")
        elif verb == "NOOP" and logged_in:
            send("+OK")
        elif verb == "QUIT":
            send("+OK bye")
            return
        else:
            send("-ERR unknown command or not logged in")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--token", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    host, port = args.listen.rsplit(":", 1)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(8)

    def handle(raw):
        try:
            with context.wrap_socket(raw, server_side=True) as conn:
                session(conn, args)
        except (OSError, ssl.SSLError):
            pass

    while True:
        raw, _ = server.accept()
        threading.Thread(target=handle, args=(raw,), daemon=True).start()


if __name__ == "__main__":
    main()
