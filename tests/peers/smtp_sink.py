"""An aiosmtpd handler that stores every message it accepts, for tests.

Usage (Debian's python, with this folder on the module path):

    PYTHONPATH=tests/peers /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.N:PORT \
        -c smtp_sink.StoreHandler OUTDIR

For the n-th accepted message (1, 2, ...) it writes, each file complete
before it appears:
    OUTDIR/N.eml   the data exactly as received, dot-stuffing undone
    OUTDIR/N.json  {"helo": ..., "mail_from": ..., "rcpt_tos": [...]}
Every HELO or EHLO name is appended as one line to OUTDIR/helo.log.
Stop it with SIGTERM. tests/peers/peers.h starts it from C++ (SmtpSink).
"""

import json
import os


class StoreHandler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0
        os.makedirs(outdir, exist_ok=True)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("StoreHandler takes one argument: the output folder")
        return cls(args[0])

    def _write(self, name, data):
        path = os.path.join(self.outdir, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.rename(path + ".part", path)

    async def handle_HELO(self, server, session, envelope, hostname):
        self._log_helo(hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self._log_helo(hostname)
        session.host_name = hostname
        return responses

    def _log_helo(self, hostname):
        with open(os.path.join(self.outdir, "helo.log"), "a", encoding="utf-8") as f:
            f.write(hostname + "\n")

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        meta = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
        }
        self._write("{}.eml".format(self.count), envelope.original_content)
        self._write("{}.json".format(self.count), json.dumps(meta).encode("utf-8"))
        return "250 OK stored as {}".format(self.count)
