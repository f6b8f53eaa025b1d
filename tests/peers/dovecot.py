"""A private Dovecot POP3 and IMAP server for tests, in a folder of its own.

Usage (as root):

    /usr/bin/python3 tests/peers/dovecot.py --dir DIR --listen 127.0.0.N \
        [--port 110] [--user NAME] [--password SECRET] [--message FILE ...]
        [--cert FILE --key FILE [--pop3s-port PORT]]

DIR must exist; it is made mode 0755, filled with dovecot.conf, a passwd
file, run/ (base_dir), state/, dovecot.log and home/NAME/Maildir, and the
given message files are delivered into the Maildir in the order given (they
become messages 1, 2, ...). Then it replaces itself with `dovecot -F`, so
SIGTERM to this process stops the server. Defaults: port 110, user "tester",
password "secret". The Maildir is owned by the user dovecot, which must
exist (package dovecot-core); logins run as dovenull.
With --cert and --key the port offers STLS and refuses USER before it, and
--pop3s-port adds a listener with implicit TLS. --auth-socket PATH offers
Dovecot's SASL to Postfix there.
IMAP (with --cert and --key): --imap-port offers STARTTLS (LOGIN refused
before it), --imaps-port implicit TLS. --put FOLDER FLAGS FILE delivers a
message into FOLDER ("INBOX", or levels joined by "/", in UTF-8), with the
Maildir flags FLAGS ("S" seen, "" unseen); --folder FOLDER makes an empty
one; --generate N delivers N small seen messages into INBOX. The hierarchy
separator is "." (Maildir++). --no-uidplus-move offers neither UIDPLUS nor
MOVE. --port 0 turns POP3 off.
tests/peers/peers.h starts it from C++ (Pop3Server).
"""

import argparse
import base64
import os
import pwd
import shutil

CONFIG = """\
base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
instance_name = tavrel-{name}-{port}
protocols = {protocols}
listen = {listen}
{ssl}
auth_failure_delay = 0
default_login_user = dovenull
default_internal_user = dovecot
default_internal_group = dovecot
first_valid_uid = {uid}
mail_location = maildir:~/Maildir
namespace inbox {{
  inbox = yes
  separator = .
}}
{imap_capability}
passdb {{
  driver = passwd-file
  args = {dir}/passwd
}}
userdb {{
  driver = static
  args = uid=dovecot gid=dovecot home={dir}/home/%u
}}
service pop3-login {{
  inet_listener pop3 {{
    port = {port}
  }}
{pop3s}}}
# Repeated wrong logins would otherwise wait ever longer.
{auth}service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
service imap-login {{
  inet_listener imap {{
    port = {imap_port}
  }}
{imaps}}}
"""


def mutf7(name):
    """RFC 3501, 5.1.3: a folder level as IMAP and Maildir++ spell it."""
    out, run = "", ""

    def flush():
        nonlocal out, run
        if run:

            b = base64.b64encode(run.encode("utf-16-be")).decode().rstrip("=")
            out += "&" + b.replace("/", ",") + "-"
            run = ""
    for c in name:
        if 0x20 <= ord(c) <= 0x7E:
            flush()
            out += "&-" if c == "&" else c
        else:
            run += c
    flush()
    return out


def folder_dir(maildir, folder):
    if folder in ("", "INBOX"):
        return maildir
    return os.path.join(maildir, "." + ".".join(mutf7(level) for level in folder.split("/")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--listen", required=True)
    parser.add_argument("--port", type=int, default=110)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--message", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--pop3s-port", type=int, default=0)
    parser.add_argument("--auth-socket", help="also offer SASL to Postfix at this path")
    parser.add_argument("--imap-port", type=int, default=0)
    parser.add_argument("--imaps-port", type=int, default=0)
    parser.add_argument("--put", nargs=3, action="append", default=[],
                        metavar=("FOLDER", "FLAGS", "FILE"))
    parser.add_argument("--folder", action="append", default=[])
    parser.add_argument("--generate", type=int, default=0)
    parser.add_argument("--no-uidplus-move", action="store_true")
    args = parser.parse_args()

    base = os.path.abspath(args.dir)
    dovecot = pwd.getpwnam("dovecot")
    os.chmod(base, 0o755)
    for sub in ("run", "state"):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    # Bytes as given, whatever the locale: a password may be UTF-8 Cyrillic.
    with open(os.path.join(base, "passwd"), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("{}:{{PLAIN}}{}\n".format(args.user, args.password))
    os.chmod(os.path.join(base, "passwd"), 0o644)

    home = os.path.join(base, "home")
    maildir = os.path.join(home, args.user, "Maildir")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    for number, message in enumerate(args.message, start=1):
        # Dovecot numbers messages in file-name order.
        target = os.path.join(maildir, "cur", "{:06d}.tavrel:2,S".format(number))
        shutil.copyfile(message, target)
    for number in range(1, args.generate + 1):
        target = os.path.join(maildir, "cur", "{:06d}.generated:2,S".format(number))
        with open(target, "wb") as f:
            f.write("From: <kept{0}@example.org>\r\nSubject: kept {0}\r\n\r\nkept {0}\r\n"
                    .format(number).encode())
    for folder in args.folder:
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(folder_dir(maildir, folder), sub), exist_ok=True)
    for number, (folder, flags, message) in enumerate(args.put, start=1):
        where = folder_dir(maildir, folder)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(where, sub), exist_ok=True)
        target = os.path.join(where, "cur", "{:06d}.put:2,{}".format(number, flags))
        shutil.copyfile(message, target)
    for root, dirs, files in os.walk(home):
        for name in dirs + files:
            os.chown(os.path.join(root, name), dovecot.pw_uid, dovecot.pw_gid)
    os.chown(home, dovecot.pw_uid, dovecot.pw_gid)

    if args.cert:
        ssl = ("ssl = yes\nssl_cert = <{}\nssl_key = <{}\n"
               "disable_plaintext_auth = yes\nauth_mechanisms = plain login"
               .format(os.path.abspath(args.cert), os.path.abspath(args.key)))
    else:
        ssl = "ssl = no\ndisable_plaintext_auth = no\nauth_mechanisms = plain"
    # Dovecot's own defaults listen on 995 and 993 once TLS is on: port 0
    # turns a listener off, so no test takes a port it did not ask for.
    pop3s = imaps = ""
    if args.pop3s_port:
        pop3s = "  inet_listener pop3s {{\n    port = {}\n    ssl = yes\n  }}\n".format(
            args.pop3s_port)
    elif args.cert:
        pop3s = "  inet_listener pop3s {\n    port = 0\n  }\n"
    auth = ""
    if args.auth_socket:
        auth = ("service auth {{\n  unix_listener {} {{\n    mode = 0666\n  }}\n}}\n"
                .format(os.path.abspath(args.auth_socket)))
    if args.imaps_port:
        imaps = "  inet_listener imaps {{\n    port = {}\n    ssl = yes\n  }}\n".format(
            args.imaps_port)
    elif args.cert:
        imaps = "  inet_listener imaps {\n    port = 0\n  }\n"
    imap = args.imap_port or args.imaps_port
    protocols = " ".join(p for p, on in (("pop3", args.port), ("imap", imap)) if on) or "pop3"
    imap_capability = ""
    if args.no_uidplus_move:
        imap_capability = ("imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE "
                           "LITERAL+ SORT THREAD=REFERENCES NAMESPACE CHILDREN")
    conf = os.path.join(base, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(CONFIG.format(dir=base, listen=args.listen, port=args.port,
                              uid=dovecot.pw_uid, ssl=ssl, pop3s=pop3s, auth=auth,
                              protocols=protocols, imap_port=args.imap_port, imaps=imaps,
                              imap_capability=imap_capability,
                              name=args.listen.replace(".", "-")))
    os.execvp("dovecot", ["dovecot", "-c", conf, "-F"])


if __name__ == "__main__":
    main()
