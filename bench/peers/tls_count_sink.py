"""count_sink.CountHandler behind implicit TLS, for the TLS rows:

    PYTHONPATH=bench/peers /usr/bin/python3 bench/peers/tls_count_sink.py \
        ADDR:PORT CERT KEY LOGFILE

The same handler and log as the plain sink, so the TLS rows differ from the
plain ones by TLS alone.
"""

import asyncio
import ssl
import sys

from aiosmtpd.smtp import SMTP

from count_sink import CountHandler


def main(listen, cert, key, log):
    host, port = listen.rsplit(":", 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    handler = CountHandler(log)
    loop = asyncio.new_event_loop()
    loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, hostname="localhost", data_size_limit=256 << 20),
        host=host, port=int(port), ssl=context))
    loop.run_forever()


if __name__ == "__main__":
    main(*sys.argv[1:5])
