"""A private Postfix for tests: plain SMTP that takes every message for any
recipient from loopback and discards it, offering what a stock Postfix
offers (SMTPUTF8, DSN, 8BITMIME). Deliveries and delivery status
notifications are logged to DIR/postfix.log.

Usage (as root):
    /usr/bin/python3 tests/peers/postfix_sink.py --dir DIR --listen 127.0.0.N:PORT

DIR must exist and be empty. It replaces itself with Postfix's master in
the foreground, so SIGTERM to this process stops it.
"""

import argparse
import os
import shutil

from postfix_tls import MASTER, SPOOL

MAIN = """\
compatibility_level = 3.6
queue_directory = {spool}
data_directory = {data}
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = loopback-only
inet_protocols = ipv4
myhostname = localhost
mydestination =
mynetworks = 127.0.0.0/8
relayhost =
default_transport = discard:test
relay_transport = discard:test
local_transport = discard:test
smtpd_peername_lookup = no
smtputf8_enable = yes
maillog_file = {log}
maillog_file_prefixes = /
alias_maps =
alias_database =
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_recipient_restrictions = permit_mynetworks, reject
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--listen", required=True)
    args = parser.parse_args()
    base = os.path.abspath(args.dir)
    etc, spool, data = (os.path.join(base, x) for x in ("etc", "spool", "data"))
    for x in (etc, spool, data):
        os.makedirs(x, exist_ok=True)
    for sub, group, mode in SPOOL:
        path = os.path.join(spool, sub)
        os.makedirs(path, exist_ok=True)
        shutil.chown(path, "postfix", group)
        os.chmod(path, mode)
    os.makedirs(os.path.join(spool, "pid"), exist_ok=True)
    shutil.chown(data, "postfix", "postfix")
    with open(os.path.join(etc, "main.cf"), "w") as f:
        f.write(MAIN.format(spool=spool, data=data, log=os.path.join(base, "postfix.log")))
    with open(os.path.join(etc, "master.cf"), "w") as f:
        f.write(MASTER.format(listen=args.listen))
    os.execv("/usr/lib/postfix/sbin/master", ["master", "-c", etc, "-d"])


if __name__ == "__main__":
    main()
