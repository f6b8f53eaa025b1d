#!/usr/bin/env python3
"""International addresses and delivery notifications through tavrel-host
send against real servers on loopback: a private Postfix (which offers
SMTPUTF8 and DSN) and aiosmtpd with and without SMTPUTF8. A Cyrillic domain
must arrive in A-labels in the envelope and the header, a Cyrillic local
part only where SMTPUTF8 is offered (refused with the reason elsewhere,
nothing sent), and NOTIFY must make Postfix send its success notification.

    international_peers.py TOOL

Run as root in a private network namespace; every server is started and
stopped here. Exit 0 when every check holds.
"""
import email
import email.policy
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
peers = os.path.join(here, "..", "peers")
python = "/usr/bin/python3"
env = dict(os.environ, PYTHONPATH=peers, PYTHONDONTWRITEBYTECODE="1")
failures = []
servers = []
work = tempfile.mkdtemp(prefix="tavrel-intl-")
os.chmod(work, 0o755)  # Postfix's own users walk into its folders


def wait_listening(address, proc):
    for _ in range(200):
        if proc.poll() is not None:
            return False
        with socket.socket() as s:
            if s.connect_ex((address, 25)) == 0:
                return True
        time.sleep(0.05)
    return False


def start(argv, address, log):
    proc = subprocess.Popen(argv, env=env, stdout=open(log, "wb"), stderr=subprocess.STDOUT,
                            start_new_session=True)
    servers.append(proc)
    if not wait_listening(address, proc):
        raise SystemExit("FAIL: the server on %s did not start: %s" % (address, open(log).read()))


def send(server, *args):
    run = subprocess.run([tool, "send", "--server", server, "--subject", "Проверка",
                          "--text", "Здравствуйте"] + list(args),
                         capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    return run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")


def check(what, ok, detail=""):
    if not ok:
        failures.append("%s %s" % (what, detail))


def stored(folder, n):
    path = os.path.join(folder, "%d.json" % n)
    if not os.path.exists(path):
        return None, None
    with open(path, encoding="utf-8") as f:
        meta = json.load(f)
    with open(os.path.join(folder, "%d.eml" % n), "rb") as f:
        return meta, f.read()


def header_addresses(data, name, utf8=False):
    """The field's mailboxes and the defects found. Python reads bytes as
    ASCII, so a UTF-8 header (RFC 6532) is read as text, and the one defect
    it then notes by design, a local part outside ASCII, is no fault."""
    if utf8:
        msg = email.message_from_string(data.decode("utf-8"), policy=email.policy.default)
    else:
        msg = email.message_from_bytes(data, policy=email.policy.default)
    defects = list(msg.defects) + [d for _, v in msg.items() for d in getattr(v, "defects", ())]
    if utf8:
        defects = [d for d in defects if type(d).__name__ != "NonASCIILocalPartDefect"]
    return [a.addr_spec for a in msg[name].addresses] if msg[name] is not None else None, defects


try:
    postfix = os.path.join(work, "postfix")
    os.makedirs(postfix)
    start([python, os.path.join(peers, "postfix_sink.py"), "--dir", postfix,
           "--listen", "127.0.0.161:25"], "127.0.0.161", os.path.join(work, "postfix.out"))
    utf8_out, plain_out = os.path.join(work, "utf8"), os.path.join(work, "plain")
    start([python, "-m", "aiosmtpd", "-n", "-u", "-l", "127.0.0.162:25", "-c",
           "smtp_sink.StoreHandler", utf8_out], "127.0.0.162", os.path.join(work, "utf8.log"))
    start([python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.163:25", "-c",
           "smtp_sink.StoreHandler", plain_out], "127.0.0.163", os.path.join(work, "plain.log"))

    idn = "info@xn--80aairftm.xn--p1ai"
    utf8_box = "иван@xn--80a1acny.xn--80adxhks"

    # Postfix: a Cyrillic domain, a Cyrillic local part and a success notice.
    status, out, err = send("127.0.0.161", "--from", "Иван <ivan@почта.москва>",
                            "--to", "Магазин <info@магазин.рф>", "--to", "иван@почта.москва",
                            "--notify", "success,failure")
    check("postfix: send", status == 0, "exit %d: %s" % (status, err))
    log = ""
    for _ in range(300):
        log = open(os.path.join(postfix, "postfix.log"), encoding="utf-8", errors="replace").read()
        if log.count("status=sent") >= 2 and "sender delivery status notification" in log:
            break
        time.sleep(0.1)
    check("postfix: from in A-labels", "from=<ivan@xn--80a1acny.xn--80adxhks>" in log, log[-1500:])
    check("postfix: the IDN recipient delivered", "to=<%s>" % idn in log, log[-1500:])
    check("postfix: the UTF-8 recipient delivered", "to=<%s>" % utf8_box in log, log[-1500:])
    check("postfix: the success notification", "sender delivery status notification" in log,
          log[-1500:])

    # aiosmtpd with SMTPUTF8: the envelope and the To field in UTF-8, read cleanly.
    status, out, err = send("127.0.0.162", "--from", "ivan@example.com", "--to", "Иван <иван@почта.москва>")
    check("aiosmtpd -u: send", status == 0, "exit %d: %s" % (status, err))
    meta, data = stored(utf8_out, 1)
    check("aiosmtpd -u: stored", meta is not None)
    if meta is not None:
        check("aiosmtpd -u: envelope", meta["rcpt_tos"] == [utf8_box], repr(meta))
        to, defects = header_addresses(data, "To", utf8=True)
        check("aiosmtpd -u: To field", to == [utf8_box], repr(to))
        check("aiosmtpd -u: no defects", not defects, repr(defects))

    # aiosmtpd without it: refused with the reason, nothing sent.
    status, out, err = send("127.0.0.163", "--from", "ivan@example.com", "--to", "иван@почта.москва")
    check("aiosmtpd: refused", status != 0 and "SMTPUTF8" in err, "exit %d: %s" % (status, err))
    check("aiosmtpd: nothing stored", stored(plain_out, 1)[0] is None)
    # A Cyrillic domain needs no extension: it goes on the HELO session.
    status, out, err = send("127.0.0.163", "--from", "ivan@example.com", "--to", "Магазин <info@магазин.рф>",
                            "--cc", "b@example.org")
    check("aiosmtpd: IDN send", status == 0, "exit %d: %s" % (status, err))
    meta, data = stored(plain_out, 1)
    if meta is not None:
        check("aiosmtpd: IDN envelope", meta["rcpt_tos"] == [idn, "b@example.org"], repr(meta))
        to, defects = header_addresses(data, "To")
        check("aiosmtpd: IDN To field", to == [idn], repr(to))
        check("aiosmtpd: IDN no defects", not defects, repr(defects))
        check("aiosmtpd: no 8-bit header byte", all(b < 128 for b in data.split(b"\r\n\r\n")[0]))
    else:
        failures.append("aiosmtpd: the IDN message was not stored")
    helos = open(os.path.join(plain_out, "helo.log"), encoding="utf-8").read().split()
    check("aiosmtpd: EHLO only where needed", len(helos) == 3, repr(helos))
finally:
    for proc in servers:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for proc in servers:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
