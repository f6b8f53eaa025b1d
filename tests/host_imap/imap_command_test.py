#!/usr/bin/env python3
"""tavrel-host receive over IMAP and POP3 with the receiving options, end to
end against Dovecot with the test PKI, over implicit TLS and STARTTLS:
Cyrillic folders, UNSEEN, flags unchanged by receiving, --mark-read,
--new-only across runs, across a changed UIDVALIDITY and across a kill
between storing and writing the list, --delete and --move-to with and
without UIDPLUS and MOVE, a mailbox of 10,000 kept messages of which 10 are
new, a 200 MB message skipped by --max-size and, on Linux, received whole;
POP3 UIDL with --new-only, --max and --max-size, and a scripted POP3
server without UIDL.

Usage: imap_command_test.py PORT_BASE TAVREL_HOST SOURCE_DIR [EMULATOR]

Dovecot listens on 127.0.0.1 (the test certificate names localhost) in the
private network namespace of the run: IMAP STARTTLS on PORT_BASE, implicit
TLS on PORT_BASE+1, POP3 with STLS on PORT_BASE+2; the scripted server on
PORT_BASE+3.
"""
import imaplib
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

PASSWORD = "s3cret-Pa55"
base_port, tool, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
emulator = sys.argv[4] if len(sys.argv) > 4 else None
WINE = emulator is not None
IMAP, IMAPS, POP3 = base_port, base_port + 1, base_port + 2
failures = []
ORDERS = "Заказы/2026"


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def native(path):
    """A path as the tool's build spells it."""
    return "Z:" + path.replace("/", "\\") if WINE else path


def message(n, subject=None, size=0):
    body = ("line %d\r\n" % n) * max(1, size // 8)
    return ("From: Sender %d <s%d@example.org>\r\nTo: <tester@example.org>\r\n"
            "Subject: %s\r\nMessage-ID: <m%d@example.org>\r\n\r\n%s"
            % (n, n, subject or "message %d" % n, n, body)).encode()


class Dovecot:
    def __init__(self, work, pki):
        self.work, self.pki, self.process = work, pki, None
        self.dir = os.path.join(work, "dovecot")
        self.maildir = os.path.join(self.dir, "home", "tester", "Maildir")

    def start(self, puts=(), extra=()):
        os.makedirs(self.dir, exist_ok=True)
        args = ["/usr/bin/python3", os.path.join(source, "tests", "peers", "dovecot.py"),
                "--dir", self.dir, "--listen", "127.0.0.1", "--port", str(POP3),
                "--password", PASSWORD, "--cert", os.path.join(self.pki, "good.pem"),
                "--key", os.path.join(self.pki, "good.key"),
                "--imap-port", str(IMAP), "--imaps-port", str(IMAPS), *extra]
        for i, (folder, flags, data) in enumerate(puts):
            path = os.path.join(self.work, "put%d.eml" % i)
            with open(path, "wb") as f:
                f.write(data)
            args += ["--put", folder, flags, path]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + 30
        while time.time() < end and self.process.poll() is None:
            try:
                for port in (IMAP, IMAPS, POP3):
                    socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                return True
            except OSError:
                time.sleep(0.1)
        log = os.path.join(self.dir, "dovecot.log")
        print("Dovecot did not start:", open(log).read()[-2000:] if os.path.exists(log) else "no log")
        return False

    def stop(self, wipe=True):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.process = None
        if wipe:
            shutil.rmtree(self.dir, ignore_errors=True)

    def imap(self):
        context = ssl.create_default_context(cafile=os.path.join(self.pki, "ca.pem"))
        box = imaplib.IMAP4_SSL("localhost", IMAPS, ssl_context=context)
        box.login("tester", PASSWORD)
        return box

    def flags(self, folder):
        """UID -> flags of every message in the folder, as IMAP sees them."""
        box = self.imap()
        try:
            box.select(mutf7(folder), readonly=True)
            typ, data = box.uid("FETCH", "1:*", "(FLAGS)")
            out = {}
            for line in data:
                if not line:
                    continue
                text = line.decode() if isinstance(line, bytes) else line[0].decode()
                m = re.search(r"UID (\d+) FLAGS \(([^)]*)\)", text) or re.search(
                    r"FLAGS \(([^)]*)\) UID (\d+)", text)
                # \Recent belongs to a session, not to the message.
                if m and m.group(1).isdigit():
                    out[int(m.group(1))] = set(m.group(2).split()) - {"\\Recent"}
                elif m:
                    out[int(m.group(2))] = set(m.group(1).split()) - {"\\Recent"}
            return out
        finally:
            box.logout()

    def uidvalidity(self, folder):
        box = self.imap()
        try:
            typ, data = box.status(mutf7(folder), "(UIDVALIDITY)")
            return int(re.search(rb"UIDVALIDITY (\d+)", data[0]).group(1))
        finally:
            box.logout()

    def append(self, folder, data, flags=""):
        box = self.imap()
        try:
            box.append(mutf7(folder), flags, None, data)
        finally:
            box.logout()


def mutf7(folder):
    import base64
    if folder in ("", "INBOX"):
        return "INBOX"
    levels = []
    for level in folder.split("/"):
        out, run = "", ""
        for c in level + "\0":
            if c != "\0" and not 0x20 <= ord(c) <= 0x7E:
                run += c
                continue
            if run:
                out += "&" + base64.b64encode(run.encode("utf-16-be")).decode().rstrip("=").replace("/", ",") + "-"
                run = ""
            if c != "\0":
                out += "&-" if c == "&" else c
        levels.append(out)
    return '"' + ".".join(levels) + '"'


def receive(work, server, *extra, timeout=300, background=False):
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), NETRC=os.path.join(work, "none"))
    env["TAVREL_PASSWORD"] = PASSWORD
    command = [tool, "receive", "--server", server, "--user", "tester", *extra]
    if WINE:
        command.insert(0, emulator)
    if background:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                stdin=subprocess.DEVNULL)
    run = subprocess.run(command, capture_output=True, env=env, timeout=timeout,
                         stdin=subprocess.DEVNULL)
    run.out = run.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    run.err = run.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return run


def subjects(out):
    return re.findall(r"^  subject: (.*)$", out, re.M)


def ids(out):
    return re.findall(r"^  id: (.*)$", out, re.M)


def main():
    work = tempfile.mkdtemp(prefix="tavrel-imap-command-")
    os.chmod(work, 0o755)
    os.makedirs(os.path.join(work, "tmp"))
    pki = os.path.join(work, "pki")
    subprocess.run(["bash", os.path.join(source, "tests", "peers", "make_pki.sh"), pki], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ca = "ca=" + native(os.path.join(pki, "ca.pem"))
    imaps = "imaps://localhost:%d?%s" % (IMAPS, ca)
    starttls = "imap+starttls://localhost:%d?%s" % (IMAP, ca)
    pop3 = "pop3+stls://localhost:%d?%s" % (POP3, ca)
    dovecot = Dovecot(work, pki)
    counter = [0]

    def save_dir():
        counter[0] += 1
        path = os.path.join(work, "save%d" % counter[0])
        return path

    try:
        # Folders, UNSEEN, flags, --mark-read, --new-only, both TLS forms.
        puts = [("INBOX", "S", message(1)), (ORDERS, "", message(2, "Заказ №2")),
                (ORDERS, "S", message(3)), (ORDERS, "F", message(4, "Заказ №4")),
                ("Done", "S", message(9)), ("Архив", "S", message(10))]
        check(dovecot.start(puts), "Dovecot with IMAP starts")
        before = dovecot.flags(ORDERS)
        validity = dovecot.uidvalidity(ORDERS)
        for server in (imaps, starttls):
            run = receive(work, server, "--folder", ORDERS)
            check(run.returncode == 0, f"{server}: exit 0, not {run.returncode}: {run.err}")
            check(subjects(run.out) == ["Заказ №2", "message 3", "Заказ №4"],
                  f"{server}: the folder's three messages in order: {run.out}")
            check(ids(run.out) == ["%d.%d" % (validity, u) for u in (1, 2, 3)],
                  f"{server}: ids are UIDVALIDITY.UID: {ids(run.out)}")
            sizes = [int(s) for s in re.findall(r"^  size: (\d+)$", run.out, re.M)]
            check(sizes == [len(message(2, "Заказ №2")), len(message(3)), len(message(4, "Заказ №4"))],
                  f"{server}: sizes as the server lists them: {sizes}")
        check(dovecot.flags(ORDERS) == before, "receiving changed no flag")
        run = receive(work, imaps + "&unseen=1", "--folder", ORDERS)
        check(subjects(run.out) == ["Заказ №2", "Заказ №4"], f"unseen=1: the unseen ones: {run.out}")
        run = receive(work, imaps, "--folder", "Нет/Такой")
        check(run.returncode != 0 and "На сервере нет такой папки!" in run.err,
              f"a missing folder fails the connect with its message: {run.returncode} {run.err}")
        run = receive(work, imaps, "--folder", "Архив")
        check(subjects(run.out) == ["message 10"], f"another Cyrillic folder: {run.out}")
        run = receive(work, imaps)
        check(subjects(run.out) == ["message 1"], f"INBOX by default: {run.out}")

        saved = save_dir()
        run = receive(work, starttls, "--folder", ORDERS, "--save", native(saved), "--new-only",
                      "--mark-read")
        check(run.returncode == 0 and run.out.count("marked as read") == 3,
              f"--new-only --mark-read: three saved and marked: {run.out} {run.err}")
        check(all("\\Seen" in f for f in dovecot.flags(ORDERS).values()), "--mark-read set \\Seen")
        listed = open(os.path.join(saved, "seen-list.txt"), encoding="ascii").read()
        check(listed.startswith("tavrel-seen-list 1\nmailbox imap://localhost tester "
                                "&BBcEMAQ6BDAENwRL-.2026 %d\n" % validity),
              f"the seen-list names the mailbox: {listed}")
        run = receive(work, imaps, "--folder", ORDERS, "--save", native(saved), "--new-only")
        check(run.returncode == 0 and "0 messages" in run.out,
              f"the second run over the other TLS form receives nothing: {run.out} {run.err}")
        dovecot.append(ORDERS, message(5, "Заказ №5"))
        run = receive(work, imaps, "--folder", ORDERS, "--save", native(saved), "--new-only")
        check(subjects(run.out) == ["Заказ №5"], f"only the new one comes: {run.out}")

        # --move-to with MOVE, then --delete with UIDPLUS: only what was saved.
        run = receive(work, imaps, "--folder", ORDERS, "--save", native(save_dir()), "--max", "2",
                      "--move-to", "Done")
        check(run.out.count("moved to Done") == 2, f"--max 2 --move-to: two moved: {run.out}")
        check(len(dovecot.flags(ORDERS)) == 2 and len(dovecot.flags("Done")) == 3,
              f"two left, three in Done: {dovecot.flags(ORDERS)} {dovecot.flags('Done')}")
        # Another client's \Deleted mark must survive UID EXPUNGE.
        box = dovecot.imap()
        box.select("Done")
        box.uid("STORE", "3", "+FLAGS", "(\\Deleted)")
        box.logout()
        run = receive(work, imaps, "--folder", "Done", "--save", native(save_dir()), "--max", "1",
                      "--delete")
        left = dovecot.flags("Done")
        check(run.returncode == 0 and sorted(left) == [2, 3],
              f"UID EXPUNGE took only ours; the one another client marked stays: {left}")
        dovecot.stop()

        # Without UIDPLUS and MOVE: COPY, \Deleted and EXPUNGE.
        check(dovecot.start([(ORDERS, "", message(2)), (ORDERS, "", message(3))],
                            ["--folder", "Done", "--no-uidplus-move"]), "Dovecot without UIDPLUS/MOVE")
        run = receive(work, starttls, "--folder", ORDERS, "--save", native(save_dir()),
                      "--move-to", "Done")
        check(run.returncode == 0 and len(dovecot.flags(ORDERS)) == 0 and
              len(dovecot.flags("Done")) == 2, f"COPY and EXPUNGE moved both: {run.out} {run.err}")
        dovecot.stop()

        # A changed UIDVALIDITY makes everything new again.
        check(dovecot.start([("INBOX", "S", message(1)), ("INBOX", "S", message(2))]), "Dovecot")
        saved = save_dir()
        first = receive(work, imaps, "--save", native(saved), "--new-only")
        old = dovecot.uidvalidity("INBOX")
        dovecot.stop(wipe=False)
        for name in os.listdir(dovecot.maildir):
            if name.startswith("dovecot"):
                os.remove(os.path.join(dovecot.maildir, name))
        time.sleep(1.1)  # Dovecot takes the time for a new UIDVALIDITY
        check(dovecot.start(), "Dovecot restarts")
        new = dovecot.uidvalidity("INBOX")
        run = receive(work, imaps, "--save", native(saved), "--new-only")
        check(len(subjects(first.out)) == 2 and new != old and len(subjects(run.out)) == 2,
              f"after UIDVALIDITY {old} -> {new} both come again: {run.out}")
        listed = open(os.path.join(saved, "seen-list.txt"), encoding="ascii").read()
        check(str(old) not in listed and listed.count("\n%d." % new) == 2,
              f"the old ids are gone from the list: {listed}")
        dovecot.stop()

        # 10,000 kept of which 10 are new; the list written as documented.
        check(dovecot.start(extra=["--generate", "10000"]), "Dovecot with 10,000 messages")
        validity = dovecot.uidvalidity("INBOX")
        saved = save_dir()
        os.makedirs(saved)
        with open(os.path.join(saved, "seen-list.txt"), "w", encoding="ascii") as f:
            f.write("tavrel-seen-list 1\nmailbox imap://localhost tester INBOX %d\n" % validity)
            f.writelines("%d.%d\n" % (validity, uid) for uid in range(1, 10001))
        for n in range(10):
            dovecot.append("INBOX", message(100 + n))
        started = time.time()
        run = receive(work, imaps, "--save", native(saved), "--new-only")
        check(run.returncode == 0 and subjects(run.out) == ["message %d" % (100 + n) for n in range(10)],
              f"10 new of 10,010 in {time.time() - started:.1f} s: {run.out[-300:]} {run.err}")
        dovecot.stop()

        # A 200 MB message: skipped by --max-size; a kill between storing
        # and writing the list leaves nothing out; on Linux received whole.
        big = message(3, "big") + b"".join(b"%s\r\n" % (b"x" * 998) for _ in range(200 * 1000))
        check(dovecot.start([("INBOX", "", message(1)), ("INBOX", "", message(2)),
                             ("INBOX", "", big)]), "Dovecot with a 200 MB message")
        saved = save_dir()
        if not WINE:  # Wine keeps its temporary folder in the prefix, out of sight
            child = receive(work, imaps, "--save", native(saved), "--new-only", background=True)
            tmp = os.path.join(work, "tmp")
            end = time.time() + 120
            killed = False
            while time.time() < end and child.poll() is None:
                folders = [n for r, d, f in os.walk(tmp) for n in d if n.lower().startswith("msg")]
                if len(folders) >= 3:
                    child.kill()
                    killed = True
                    break
                time.sleep(0.01)
            child.wait()
            check(killed, "the run was killed while the big message arrived")
            listed = os.path.join(saved, "seen-list.txt")
            check(not os.path.exists(listed) or len(open(listed).read().splitlines()) <= 1,
                  "the killed run wrote no id")
        run = receive(work, imaps, "--save", native(saved), "--new-only", "--max-size", "1000000")
        check(subjects(run.out) == ["message 1", "message 2", "big"] and
              run.out.count("complete: no (header only)") == 1,
              f"after the kill all three come, the big one as its header: {run.out} {run.err}")
        run = receive(work, imaps, "--save", native(saved), "--new-only")
        check("0 messages" in run.out, f"then nothing is new: {run.out}")
        if not WINE:
            run = receive(work, imaps + "&maxsize=%d" % (len(big) + 1), timeout=600)
            check(run.returncode == 0 and "subject: big" in run.out and "complete: no" not in run.out,
                  f"the 200 MB message received whole: {run.err}")
        dovecot.stop()

        # POP3 with UIDL: --new-only, --max slices, --max-size, --delete.
        check(dovecot.start([("INBOX", "S", message(n)) for n in (1, 2, 3)] +
                            [("INBOX", "S", message(4, size=5000))]), "Dovecot for POP3")
        saved = save_dir()
        firsts = [subjects(receive(work, pop3, "--save", native(saved), "--new-only",
                                   "--max", "3").out) for _ in range(2)]
        check(firsts == [["message 1", "message 2", "message 3"], ["message 4"]],
              f"POP3 --max 3 in slices: {firsts}")
        run = receive(work, pop3, "--save", native(saved), "--new-only")
        check("0 messages" in run.out, f"POP3: nothing new after the slices: {run.out}")
        run = receive(work, pop3, "--max-size", "1000")
        check(run.out.count("complete: no") == 1 and re.search(r"size: \d{4}\n  complete: no", run.out),
              f"POP3 --max-size: the large one as its header: {run.out}")
        check(len(set(ids(run.out))) == 4 and "" not in ids(run.out), f"UIDL ids: {ids(run.out)}")
        dovecot.append("INBOX", message(5))
        run = receive(work, pop3, "--save", native(saved), "--new-only", "--delete")
        listed = open(os.path.join(saved, "seen-list.txt"), encoding="ascii").read()
        check(run.returncode == 0 and subjects(run.out) == ["message 5"] and
              ids(run.out)[0] not in listed and listed.count("\n") == 6,
              f"a committed deletion leaves the list: {ids(run.out)} {listed}")
        dovecot.stop()

        # A POP3 server without UIDL: seen= is refused at the connect with
        # its reason; max= still works from LIST alone.
        script = os.path.join(work, "no-uidl.script")
        steps = ["tls", "send +OK hi\\r\\n", "recv", "send +OK\\r\\n", "recv", "send +OK in\\r\\n",
                 "recv", "send -ERR no UIDL here\\r\\n",
                 "recv", "send +OK 1 2\\r\\n1 40\\r\\n2 40\\r\\n.\\r\\n",
                 "recv", "send +OK\\r\\nSubject: one\\r\\n\\r\\nbody\\r\\n.\\r\\n",
                 "recv", "send +OK bye\\r\\n"]
        with open(script, "w") as f:
            f.write("\n".join(steps) + "\n")
        fake = subprocess.Popen(["/usr/bin/python3", os.path.join(source, "tests", "peers", "fault_server.py"),
                                 "--listen", "127.0.0.1:%d" % (base_port + 3), "--script", script,
                                 "--log", os.path.join(work, "no-uidl.log"),
                                 "--cert", os.path.join(pki, "good.pem"),
                                 "--key", os.path.join(pki, "good.key")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            end = time.time() + 10
            while time.time() < end:
                try:
                    socket.create_connection(("127.0.0.1", base_port + 3), timeout=0.5).close()
                    break
                except OSError:
                    time.sleep(0.1)
            time.sleep(0.2)
            nouidl = "pop3s://localhost:%d?%s" % (base_port + 3, ca)
            run = receive(work, nouidl, "--save", native(save_dir()), "--new-only")
            check(run.returncode != 0 and "(UIDL)" in run.err,
                  f"without UIDL --new-only fails the connect with its reason: {run.returncode} {run.err}")
            run = receive(work, nouidl, "--max", "1")
            check(run.returncode == 0 and subjects(run.out) == ["one"] and "  id: \n" in run.out and
                  "  size: 40\n" in run.out, f"without UIDL --max 1 from LIST: {run.out} {run.err}")
        finally:
            fake.terminate()
            fake.wait(timeout=10)
    finally:
        dovecot.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if failures else "PASSED", len(failures), "failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
