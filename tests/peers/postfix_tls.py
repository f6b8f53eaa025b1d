"""A private Postfix for tests: submission with STARTTLS required and SASL
through Dovecot's auth socket; every accepted message is discarded.

Usage (as root):
    /usr/bin/python3 tests/peers/postfix_tls.py --dir DIR --listen 127.0.0.1:PORT \\
        --cert FILE --key FILE --sasl-socket PATH

DIR must exist and be empty. Mail is accepted only after STARTTLS and AUTH
(530 before); the log goes to DIR/postfix.log. It replaces itself with
Postfix's master in the foreground, so SIGTERM to this process stops it.
"""

import argparse
import os
import shutil

SPOOL = [("active", "root", 0o700), ("bounce", "root", 0o700), ("corrupt", "root", 0o700),
         ("defer", "root", 0o700), ("deferred", "root", 0o700), ("flush", "root", 0o700),
         ("hold", "root", 0o700), ("incoming", "root", 0o700), ("private", "root", 0o700),
         ("saved", "root", 0o700), ("trace", "root", 0o700), ("maildrop", "postdrop", 0o730),
         ("public", "postdrop", 0o710)]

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
mynetworks =
relayhost =
default_transport = discard:test
relay_transport = discard:test
local_transport = discard:test
smtpd_peername_lookup = no
maillog_file = {log}
maillog_file_prefixes = /
alias_maps =
alias_database =
smtpd_tls_chain_files = {key}, {cert}
smtpd_tls_security_level = encrypt
smtpd_tls_auth_only = yes
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = {sasl}
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
"""

MASTER = """\
{listen} inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
postlog   unix-dgram n  -       n       -       1       postlogd
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--listen", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--sasl-socket", required=True)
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
        f.write(MAIN.format(spool=spool, data=data, log=os.path.join(base, "postfix.log"),
                            key=os.path.abspath(args.key), cert=os.path.abspath(args.cert),
                            sasl=os.path.abspath(args.sasl_socket)))
    with open(os.path.join(etc, "master.cf"), "w") as f:
        f.write(MASTER.format(listen=args.listen))
    os.execv("/usr/lib/postfix/sbin/master", ["master", "-c", etc, "-d"])


if __name__ == "__main__":
    main()
