"""An aiosmtpd server over TLS for tests: implicit TLS or STARTTLS, with
AUTH PLAIN, LOGIN and XOAUTH2 (a handler of our own).

Usage (Debian's python, with this folder on the module path):

    /usr/bin/python3 tests/peers/tls_smtp.py --listen 127.0.0.1:PORT \
        --mode implicit|starttls --cert FILE --key FILE --outdir DIR \
        [--user NAME --password SECRET --token TOKEN] [--tls10-only]

Messages are stored as smtp_sink.StoreHandler stores them (DIR/N.eml,
DIR/N.json). Every successful login appends "MECHANISM user" to DIR/auth.log;
a login as "drop" resets the connection in the middle of AUTH.
With STARTTLS, TLS is required before MAIL and AUTH; over implicit TLS
aiosmtpd does not know the session is encrypted, so AUTH is allowed there.
--tls10-only speaks nothing newer than TLS 1.0 (an outdated server).
Stop it with SIGTERM.
"""

import argparse
import asyncio
import base64
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from smtp_sink import StoreHandler


class TlsHandler(StoreHandler):
    def __init__(self, outdir, user, password, token):
        super().__init__(outdir)
        # The bytes given on the command line, whatever the locale.
        self.user = user.encode("utf-8", "surrogateescape")
        self.password = password.encode("utf-8", "surrogateescape")
        self.token = token.encode("utf-8", "surrogateescape")

    def log_auth(self, mechanism, user):
        with open(os.path.join(self.outdir, "auth.log"), "a", encoding="utf-8") as f:
            f.write("{} {}\n".format(mechanism, user.decode("utf-8", "replace")))

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        # A login as "drop" loses the connection in the middle of AUTH.
        if isinstance(auth_data, LoginPassword) and auth_data.login == b"drop":
            server.transport.abort()
            return AuthResult(success=False, handled=True)
        if isinstance(auth_data, LoginPassword) and auth_data.login == self.user \
                and auth_data.password == self.password:
            self.log_auth(mechanism, auth_data.login)
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        if len(args) == 1:
            data = await server.challenge_auth("")
        else:
            try:
                data = base64.b64decode(args[1], validate=True)
            except Exception:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        expected = b"user=" + self.user + b"\x01auth=Bearer " + self.token + b"\x01\x01"
        if data == expected:
            self.log_auth("XOAUTH2", self.user)
            return AuthResult(success=True, auth_data=self.user)
        # The documented failure: a challenge with the error, an empty
        # answer from the client, then the refusal.
        await server.challenge_auth(b'{"status":"401","schemes":"bearer"}')
        await server.push("535 5.7.8 Username and Password not accepted")
        return AuthResult(success=False, handled=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", required=True)
    parser.add_argument("--mode", choices=("implicit", "starttls"), required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--token", default="token")
    parser.add_argument("--tls10-only", action="store_true")
    args = parser.parse_args()
    host, port = args.listen.rsplit(":", 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.tls10_only:
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
    handler = TlsHandler(args.outdir, args.user, args.password, args.token)
    implicit = args.mode == "implicit"

    def factory():
        if implicit:
            return SMTP(handler, hostname="localhost", authenticator=handler.authenticator,
                        auth_require_tls=False, data_size_limit=64 << 20)
        return SMTP(handler, hostname="localhost", tls_context=context, require_starttls=True,
                    authenticator=handler.authenticator, auth_require_tls=True,
                    data_size_limit=64 << 20)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(factory, host=host, port=int(port),
                           ssl=context if implicit else None))
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
