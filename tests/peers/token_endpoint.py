"""An OAuth 2.0 token endpoint over HTTPS for tests, answering the refresh
grant (RFC 6749, 6) the way Google and Microsoft answer it, and in the ways
a broken or hostile endpoint might.

Usage (Debian's python, with this folder on the module path):

    /usr/bin/python3 tests/peers/token_endpoint.py --listen 127.0.0.1:PORT \
        --cert FILE --key FILE --log FILE [--refresh TOKEN] [--access TOKEN]

The path chooses the answer:
    /google      200, no rotated refresh token (Google's form)
    /microsoft   200 with a rotated refresh token "<refresh>-rotated"
                 (Microsoft's form; the rotated one is accepted afterwards)
    /short       200 with expires_in 60: never kept, every login refreshes
    /escapes     200, the access token written with JSON escapes, expires_in
                 as a string, unknown and nested members
    /chunked     200, the body in chunks of 7 bytes
    /slow        200, the answer a byte every 20 ms
    /stall       accepts the request, never answers
    /huge        200 with a 1 MiB body
    /http500     500 with an HTML page
    /notjson     200 with a body that is not JSON
    /bearerless  200 with token_type "mac"
A request whose form does not hold grant_type=refresh_token, the expected
refresh token and client_id "tavrel-client" gets 400 invalid_grant with an
error_description, as the providers answer a revoked token. Every request
appends one JSON line to the log: path and form fields. Stop with SIGTERM.
"""

import argparse
import json
import socket
import ssl
import threading
import time
import urllib.parse


def answer(conn, status, body, headers=()):
    reason = {200: "OK", 400: "Bad Request", 500: "Internal Server Error"}[status]
    head = "HTTP/1.1 {} {}\r\n".format(status, reason)
    for h in headers:
        head += h + "\r\n"
    if not any(h.lower().startswith("transfer-encoding") for h in headers):
        head += "Content-Length: {}\r\n".format(len(body))
    head += "Connection: close\r\n\r\n"
    conn.sendall(head.encode() + body)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        more = conn.recv(65536)
        if not more:
            return None, None
        data += more
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(body) < length:
        more = conn.recv(65536)
        if not more:
            break
        body += more
    return lines[0], urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)


def serve(conn, args, state):
    request_line, form = read_request(conn)
    if request_line is None:
        return
    path = request_line.split(" ")[1]
    with state["lock"]:
        with open(args.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": path, "form": form}) + "\n")
    field = lambda name: form.get(name, [""])[0]
    accepted = {args.refresh, args.refresh + "-rotated"}
    if field("grant_type") != "refresh_token" or field("refresh_token") not in accepted \
            or field("client_id") != "tavrel-client":
        body = json.dumps({"error": "invalid_grant",
                           "error_description": "Token has been expired or revoked."}).encode()
        answer(conn, 400, body, ["Content-Type: application/json; charset=utf-8"])
        return
    access = args.access
    json_type = ["Content-Type: application/json; charset=utf-8"]
    google = {"access_token": access, "expires_in": 3599, "scope": "https://mail.google.com/",
              "token_type": "Bearer"}
    if path == "/google":
        answer(conn, 200, json.dumps(google).encode(), json_type)
    elif path == "/microsoft":
        body = {"token_type": "Bearer", "scope": "https://outlook.office.com/SMTP.Send",
                "expires_in": 4970, "ext_expires_in": 4970, "access_token": access,
                "refresh_token": args.refresh + "-rotated"}
        answer(conn, 200, json.dumps(body).encode(), json_type)
    elif path == "/short":
        answer(conn, 200, json.dumps(dict(google, expires_in=60)).encode(), json_type)
    elif path == "/escapes":
        escaped = "".join("\\u{:04x}".format(ord(c)) if c.isalnum() else
                          ("\\/" if c == "/" else c) for c in access)
        body = ('{"unknown": {"nested": [1, 2.5e3, {"a": null}, [true, false]]}, '
                '"note": "\\ud83d\\ude00 \\u0416 \\"quoted\\" \\\\ \\n", '
                '"access_token": "' + escaped + '", "expires_in": "3600", '
                '"token_type": "bearer"}')
        answer(conn, 200, body.encode(), json_type)
    elif path == "/chunked":
        body = json.dumps(google).encode()
        chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7])
                          for i in range(0, len(body), 7))
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n").encode()
        conn.sendall(head + chunks + b"0\r\n\r\n")
    elif path == "/slow":
        body = json.dumps(google).encode()
        whole = ("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n".format(len(body))).encode() + body
        for i in range(len(whole)):
            conn.sendall(whole[i:i + 1])
            time.sleep(0.02)
    elif path == "/stall":
        time.sleep(60)
    elif path == "/huge":
        body = b'{"access_token": "' + b"x" * (1 << 20) + b'"}'
        answer(conn, 200, body, json_type)
    elif path == "/http500":
        answer(conn, 500, b"<html><body>Internal error</body></html>", ["Content-Type: text/html"])
    elif path == "/notjson":
        answer(conn, 200, b"access_token=" + access.encode() + b"&expires_in=3600",
               ["Content-Type: application/x-www-form-urlencoded"])
    elif path == "/bearerless":
        answer(conn, 200, json.dumps(dict(google, token_type="mac")).encode(), json_type)
    else:
        answer(conn, 400, json.dumps({"error": "invalid_request"}).encode(), json_type)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--refresh", default="1//refresh-secret")
    parser.add_argument("--access", default="ya29.access/token")
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    host, port = args.listen.rsplit(":", 1)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(port)))
    server.listen(16)
    state = {"lock": threading.Lock()}

    def handle(raw):
        try:
            with context.wrap_socket(raw, server_side=True) as conn:
                serve(conn, args, state)
        except (OSError, ssl.SSLError):
            pass

    while True:
        raw, _ = server.accept()
        threading.Thread(target=handle, args=(raw,), daemon=True).start()


if __name__ == "__main__":
    main()
