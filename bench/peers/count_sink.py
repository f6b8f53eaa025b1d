"""An aiosmtpd handler that keeps nothing but a line per message, so the
server's own cost stays what it is with a real handler minus the disk:

    PYTHONPATH=bench/peers /usr/bin/python3 -m aiosmtpd -n -l ADDR:PORT \
        -c count_sink.CountHandler LOGFILE

Each accepted message appends "<size> <sha1>" to LOGFILE (size and hash
of the data with dot-stuffing undone), so the bench can check that every
message arrived whole.
"""

import hashlib


class CountHandler:
    def __init__(self, log):
        self.log = open(log, "a", buffering=1)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("CountHandler takes one argument: the log file")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content
        self.log.write("{} {}\n".format(len(data), hashlib.sha1(data).hexdigest()))
        return "250 OK"
