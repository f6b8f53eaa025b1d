"""The servers the rows talk to, started on loopback and stopped on every
way out: aiosmtpd with a counting handler, Dovecot, Postfix with the discard
transport; and the checks that read what each received."""

from bench_support import *


# ---------------------------------------------------------------- servers

def start_servers(b, facts, cfg):
    state = {}
    sdir = fresh(os.path.join(b.work, "servers"))
    # aiosmtpd with a handler that counts and hashes.
    state["smtp_log"] = os.path.join(sdir, "smtp-received.log")
    open(state["smtp_log"], "w").close()
    env = dict(os.environ, PYTHONPATH=os.path.join(HERE, "peers"))
    proc = start_server([PY, "-m", "aiosmtpd", "-n", "-l", "{}:{}".format(SMTP_ADDR, SMTP_PORT),
                         "-c", "count_sink.CountHandler", state["smtp_log"]],
                        os.path.join(sdir, "aiosmtpd.out"), env=env)
    state["smtp"] = wait_listening(SMTP_ADDR, SMTP_PORT, proc)
    # Two Dovecot instances: the small mailbox and the large messages.
    for key, addr, messages in (("pop_small", POP_SMALL_ADDR, facts["mailbox"]),
                                ("pop_big", POP_BIG_ADDR, facts["pop_big"])):
        d = fresh(os.path.join(sdir, key))
        argv = [PY, os.path.join(ROOT, "tests", "peers", "dovecot.py"), "--dir", d,
                "--listen", addr, "--port", str(POP_PORT), "--user", POP_USER,
                "--password", POP_PASS]
        for m in messages:
            argv += ["--message", m]
        proc = start_server(argv, os.path.join(sdir, key + ".out")) if tool("dovecot") else None
        state[key] = proc is not None and wait_listening(addr, POP_PORT, proc)
    state["postfix"] = start_postfix(sdir, state)
    return state


def start_postfix(sdir, state):
    master_bin = "/usr/lib/postfix/sbin/master"
    if not os.path.exists(master_bin):
        state["postfix_missing"] = "not installed (postfix)"
        return False
    d = fresh(os.path.join(sdir, "postfix"))
    etc, spool, data = (os.path.join(d, x) for x in ("etc", "spool", "data"))
    for x in (etc, spool, data):
        os.makedirs(x, exist_ok=True)
    # The queue as postfix-script would make it; postfix(1) itself refuses a
    # configuration folder the system's main.cf does not list.
    for sub, group, mode in (("active", "root", 0o700), ("bounce", "root", 0o700),
                             ("corrupt", "root", 0o700), ("defer", "root", 0o700),
                             ("deferred", "root", 0o700), ("flush", "root", 0o700),
                             ("hold", "root", 0o700), ("incoming", "root", 0o700),
                             ("private", "root", 0o700), ("saved", "root", 0o700),
                             ("trace", "root", 0o700), ("maildrop", "postdrop", 0o730),
                             ("public", "postdrop", 0o710)):
        path = os.path.join(spool, sub)
        os.makedirs(path, exist_ok=True)
        shutil.chown(path, "postfix", group)
        os.chmod(path, mode)
    os.makedirs(os.path.join(spool, "pid"), exist_ok=True)
    shutil.chown(data, "postfix", "postfix")
    state["postfix_log"] = os.path.join(sdir, "postfix.out")
    # Interfaces must be the addresses an interface has: the listener's own
    # loopback address is given in master.cf instead.
    main_cf = """\
compatibility_level = 3.6
queue_directory = {spool}
data_directory = {data}
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = bench.localdomain
mydestination =
mynetworks = 127.0.0.0/8
relayhost =
default_transport = discard:bench
relay_transport = discard:bench
local_transport = discard:bench
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_peername_lookup = no
message_size_limit = 0
mailbox_size_limit = 0
maillog_file = /dev/stdout
alias_maps =
alias_database =
""".format(spool=spool, data=data)
    with open(os.path.join(etc, "main.cf"), "w") as f:
        f.write(main_cf)
    master = """\
{addr}:{port} inet n - y - - smtpd
pickup    unix  n       -       y       60      1       pickup
cleanup   unix  n       -       y       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       y       -       -       trivial-rewrite
bounce    unix  -       -       y       -       0       bounce
defer     unix  -       -       y       -       0       bounce
trace     unix  -       -       y       -       0       bounce
verify    unix  -       -       y       -       1       verify
flush     unix  n       -       y       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       y       -       -       smtp
showq     unix  n       -       y       -       -       showq
error     unix  -       -       y       -       -       error
retry     unix  -       -       y       -       -       error
discard   unix  -       -       y       -       -       discard
anvil     unix  -       -       y       -       1       anvil
scache    unix  -       -       y       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
""".format(addr=POSTFIX_ADDR, port=POSTFIX_PORT)
    with open(os.path.join(etc, "master.cf"), "w") as f:
        f.write(master)
    proc = start_server([master_bin, "-c", etc, "-d"], state["postfix_log"])
    ok = wait_listening(POSTFIX_ADDR, POSTFIX_PORT, proc, timeout=20)
    if not ok:
        state["postfix_missing"] = "did not start (see work/servers/postfix.out)"
    return ok


def log_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except OSError:
        return []


def smtp_check(state, count, min_size, exact_sha1=None):
    # exact_sha1: one digest or a tuple of the digests that count as exact.
    """Messages all received by aiosmtpd: the lines the handler added."""
    mark = {"n": len(log_lines(state["smtp_log"]))}

    def before():
        mark["n"] = len(log_lines(state["smtp_log"]))

    def check(outdir):
        time.sleep(0.2)
        new = log_lines(state["smtp_log"])[mark["n"]:]
        sizes = [int(x.split()[0]) for x in new]
        good = sum(1 for x in new if int(x.split()[0]) >= min_size and
                   (exact_sha1 is None or x.split()[1] in exact_sha1))
        what = "byte-exact" if exact_sha1 else "whole"
        ok = len(new) == count and good == count
        return ok, "{}/{} received {}{}".format(good, count, what,
                                               "" if sizes else " (none arrived)")
    return before, check


def postfix_check(state, count):
    mark = {"n": 0}

    def sent():
        return sum(1 for x in log_lines(state["postfix_log"]) if "status=sent" in x)

    def before():
        mark["n"] = sent()

    def check(outdir):
        deadline = time.time() + 30
        while time.time() < deadline and sent() - mark["n"] < count:
            time.sleep(0.2)
        got = sent() - mark["n"]
        return got == count, "{}/{} accepted and discarded".format(got, count)
    return before, check
