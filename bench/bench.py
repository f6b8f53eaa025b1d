"""The benchmarks: the component beside its peers, on the same inputs, in one run.

Run through bench/run (which installs the peers and builds); by hand:
    /usr/bin/python3 bench/bench.py [--quick] [--runs N] [--build DIR] [--out DIR]

Every row is timed as a child process (wall clock, peak RSS from wait4) and
its output is checked; a row whose output is wrong does not count in the
ratios. Prints a Markdown table; writes JSON, Markdown and a PNG plot.
In --quick mode the inputs are small and one run each: it checks that every
row still works. Only a wrong result of the component makes the exit code
non-zero; a missing peer only says so in its row.
"""

import argparse
import base64
import binascii
import datetime
import hashlib
import json
import os
import platform
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PY = "/usr/bin/python3"  # Debian's: aiosmtpd and matplotlib are installed for it
MB = 1 << 20

SMTP_ADDR, SMTP_PORT = "127.0.0.231", 2525
POSTFIX_ADDR, POSTFIX_PORT = "127.0.0.232", 2525
POP_SMALL_ADDR, POP_BIG_ADDR, POP_PORT = "127.0.0.233", "127.0.0.234", 1110
POP_USER, POP_PASS = "bench", "secret"
# The C sink: an SMTP server that hashes and drops, so the rows against it
# show the client, not the server (aiosmtpd tops out far below the wire).
SINK_ADDR, SINK_PORT = "127.0.0.235", 2525
TLS_SINK_PORT = 24466  # on 127.0.0.1 beside the TLS peers: the certificate names localhost

children = []      # server processes, stopped on every way out
cleanups = []      # further stop actions (Postfix)


# ---------------------------------------------------------------- processes

def stop_servers():
    for action in reversed(cleanups):
        try:
            action()
        except Exception:
            pass
    cleanups.clear()
    for proc in children:
        if proc.poll() is None:
            proc.terminate()
    for proc in children:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
    children.clear()


def on_signal(signum, frame):
    raise SystemExit(128 + signum)


def start_server(argv, log, env=None):
    proc = subprocess.Popen(argv, stdout=open(log, "ab"), stderr=subprocess.STDOUT,
                            env=env, start_new_session=True)
    children.append(proc)
    with open(os.path.join(os.path.dirname(log), "pids"), "a") as f:
        f.write("{}\n".format(proc.pid))
    return proc


def wait_listening(addr, port, proc=None, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            with socket.create_connection((addr, port), timeout=1) as s:
                s.recv(1)  # the greeting: the server is really serving
                return True
        except OSError:
            time.sleep(0.2)
    return False


def measure(argv, stdin=None, stdout=None, env=None, cwd=None):
    """(seconds, peak RSS in KB, exit code, combined output tail). The RSS
    comes from /usr/bin/time: wait4 on a child forked from this process
    reports this process's own high-water mark, which survives exec."""
    log = tempfile.TemporaryFile()
    rss_file = None
    if os.path.exists("/usr/bin/time"):
        fd, rss_file = tempfile.mkstemp(prefix="bench-rss-")
        os.close(fd)
        argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + list(argv)
    fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
    fout = open(stdout, "wb") if stdout else log
    start = time.perf_counter()
    try:
        proc = subprocess.Popen(argv, stdin=fin, stdout=fout, stderr=log, env=env, cwd=cwd)
    except OSError as e:
        return 0.0, 0, 127, str(e)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    for f in (fin, fout):
        if f not in (subprocess.DEVNULL, log):
            f.close()
    log.seek(0)
    tail = log.read()[-2000:].decode("utf-8", "replace")
    rss = usage.ru_maxrss
    if rss_file:
        try:
            with open(rss_file) as f:
                rss = int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            pass
        os.unlink(rss_file)
    return seconds, rss, proc.returncode, tail


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# ---------------------------------------------------------------- checks

def sha1_file(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while True:
            block = f.read(MB)
            if not block:
                return h.hexdigest()
            h.update(block)


def tree_hashes(folder, sizes):
    """sha1 -> count of the files under folder whose size is one of sizes."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            try:
                if os.path.getsize(path) in sizes:
                    digest = sha1_file(path)
                    found[digest] = found.get(digest, 0) + 1
            except OSError:
                pass
    return found


def check_attachments(expected):
    """A check: every expected (sha1, size) is some file of the output tree."""
    sizes = {size for _, size in expected}

    def check(outdir):
        found = tree_hashes(outdir, sizes)
        good = 0
        for digest, _ in expected:
            if found.get(digest, 0) > 0:
                found[digest] -= 1
                good += 1
        return good == len(expected), "{}/{} attachments byte-exact".format(good, len(expected))
    return check


def check_file(path_in_out, digest, what="output byte-exact", strip_cr=False):
    def check(outdir):
        path = os.path.join(outdir, path_in_out)
        if not os.path.exists(path):
            return False, "no output"
        if strip_cr:
            h = hashlib.sha1()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(MB), b""):
                    h.update(block.replace(b"\r", b""))
            got = h.hexdigest()
        else:
            got = sha1_file(path)
        return got == digest, what if got == digest else what.replace("byte-exact", "differs")
    return check


def check_composed(path_in_out, attachment_digest, crlf):
    """The longest run of base64 lines decodes to the attachment; no line
    is longer than 998 bytes; with crlf every line ends in CR LF."""
    alphabet = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")

    def check(outdir):
        path = os.path.join(outdir, path_in_out)
        if not os.path.exists(path):
            return False, "no output"
        best, current, longest, bare = None, None, 0, 0
        with open(path, "rb") as f:
            for line in f:
                longest = max(longest, len(line))
                if crlf and not line.endswith(b"\r\n"):
                    bare += 1
                body = line.rstrip(b"\r\n")
                if body and len(body) <= 76 and set(body) <= alphabet:
                    if current is None:
                        current = [hashlib.sha1(), 0, b""]
                    data = current[2] + body
                    cut = len(data) // 4 * 4
                    try:
                        current[0].update(binascii.a2b_base64(data[:cut]))
                    except binascii.Error:
                        current[0] = hashlib.sha1(b"not base64")
                    current[1] += 1
                    current[2] = data[cut:]
                else:
                    if current is not None and (best is None or current[1] > best[1]):
                        best = current
                    current = None
        if current is not None and (best is None or current[1] > best[1]):
            best = current
        ok = best is not None and best[0].hexdigest() == attachment_digest
        notes = ["attachment byte-exact" if ok else "attachment differs"]
        if longest > 1000:
            ok = False
            notes.append("line of {} bytes".format(longest))
        if bare:
            ok = False
            notes.append("{} lines without CR LF".format(bare))
        return ok, ", ".join(notes)
    return check


# ---------------------------------------------------------------- inputs

CYR = bytes(range(0xC0, 0x100)) + b"\xa8\xb8"
LAT = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def text_1251(rng, size):
    """windows-1251 text in CR LF lines, only characters KOI8-R has too."""
    words = []
    for _ in range(4000):
        pool = CYR if rng.random() < 0.8 else LAT
        words.append(bytes(rng.choice(pool) for _ in range(rng.randint(2, 11))))
    lines, line = [], b""
    while sum(len(x) for x in lines) < min(size, 512 * 1024):
        word = rng.choice(words)
        if len(line) + len(word) + 1 > 72:
            lines.append(line + b"\r\n")
            line = b""
        line += word + (b", " if rng.random() < 0.1 else b" ")
    unit = b"".join(lines)
    data = (unit * (size // len(unit) + 1))[:size]
    cut = data.rfind(b"\r\n")
    return data[:cut + 2] if cut > 0 else data


def b64_lines(data):
    return base64.encodebytes(data).replace(b"\n", b"\r\n")


def write_b64_lines(out, data):
    step = 57 * 20000
    for i in range(0, len(data), step):
        out.write(b64_lines(data[i:i + step]))


def encoded_word(text, charset):
    return "=?{}?B?{}?=".format(charset, base64.b64encode(text.encode(charset)).decode())


def big_message(rng, path, size):
    """Text (koi8-r, QP), HTML (utf-8, base64) and one large base64 attachment."""
    text = text_1251(rng, 64 * 1024).decode("cp1251")
    html = "<html><head><meta charset=\"utf-8\"></head><body><p>" + \
        text.replace("\r\n", "</p>\r\n<p>") + "</p></body></html>\r\n"
    overhead = 200 * 1024
    attach = rng.randbytes(max(1024, (size - overhead) * 57 // 78))
    with open(path, "wb") as f:
        f.write("From: {} <from@bench.test>\r\nTo: to@bench.test\r\nSubject: {}\r\n"
                "Date: Mon, 2 Nov 2026 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
                "Content-Type: multipart/mixed; boundary=\"=_bench_outer\"\r\n\r\n"
                .format(encoded_word("Отправитель", "koi8-r"),
                        encoded_word("Большое письмо", "utf-8")).encode())
        f.write(b"--=_bench_outer\r\nContent-Type: multipart/alternative; "
                b"boundary=\"=_bench_alt\"\r\n\r\n--=_bench_alt\r\n"
                b"Content-Type: text/plain; charset=koi8-r\r\n"
                b"Content-Transfer-Encoding: quoted-printable\r\n\r\n")
        f.write(binascii.b2a_qp(text.encode("koi8_r")))
        f.write(b"\r\n--=_bench_alt\r\nContent-Type: text/html; charset=utf-8\r\n"
                b"Content-Transfer-Encoding: base64\r\n\r\n")
        f.write(b64_lines(html.encode("utf-8")))
        f.write(b"--=_bench_alt--\r\n\r\n--=_bench_outer\r\n"
                b"Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
                b"Content-Transfer-Encoding: base64\r\n"
                b"Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n")
        write_b64_lines(f, attach)
        f.write(b"--=_bench_outer--\r\n")
    return [(hashlib.sha1(attach).hexdigest(), len(attach))]


def small_message(rng, path, number):
    """One of the mixed mailbox: koi8-r or utf-8, QP or base64, 0-2 attachments."""
    charset = "koi8-r" if number % 2 else "utf-8"
    cte = "quoted-printable" if (number // 2) % 2 else "base64"
    text = text_1251(rng, rng.randint(500, 4000)).decode("cp1251")
    body = text.encode(charset)
    body = binascii.b2a_qp(body) if cte == "quoted-printable" else b64_lines(body)
    expected, parts = [], []
    parts.append("Content-Type: text/plain; charset={}\r\nContent-Transfer-Encoding: {}\r\n\r\n"
                 .format(charset, cte).encode() + body)
    if number % 5 == 0:
        html = "<html><body><p>{}</p></body></html>\r\n".format(text[:300])
        parts.append("Content-Type: text/html; charset={}\r\nContent-Transfer-Encoding: base64"
                     "\r\n\r\n".format(charset).encode() + b64_lines(html.encode(charset)))
    for k in range(number % 3):
        data = rng.randbytes(rng.randint(1024, 16 * 1024))
        expected.append((hashlib.sha1(data).hexdigest(), len(data)))
        if k == 0:
            name = "att-{:04d}-{}.bin".format(number, k)
            disposition = "attachment; filename=\"{}\"".format(name)
        else:
            name = encoded_word("Отчёт-{:04d}-{}.bin".format(number, k), charset)
            disposition = "attachment; filename=\"{}\"".format(name)
        parts.append("Content-Type: application/octet-stream; name=\"{}\"\r\n"
                     "Content-Transfer-Encoding: base64\r\nContent-Disposition: {}\r\n\r\n"
                     .format(name, disposition).encode() + b64_lines(data))
    boundary = "=_part_{:04d}".format(number)
    head = ("From: {} <from{}@bench.test>\r\nTo: to@bench.test\r\nSubject: {}\r\n"
            "Date: Mon, 2 Nov 2026 10:00:00 +0300\r\nMessage-ID: <{}@bench.test>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"{}\"\r\n\r\n"
            .format(encoded_word("Отправитель {}".format(number), charset), number,
                    encoded_word("Письмо номер {}".format(number), charset), number, boundary))
    with open(path, "wb") as f:
        f.write(head.encode())
        for part in parts:
            f.write("--{}\r\n".format(boundary).encode() + part)
            if not part.endswith(b"\r\n"):
                f.write(b"\r\n")
        f.write("--{}--\r\n".format(boundary).encode())
    return expected


def many_parts_message(path, count, same_name):
    """count small base64 attachments, all named a.txt or each its own name."""
    expected = []
    with open(path, "wb") as f:
        f.write(b"From: a@bench.test\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                b"Content-Type: multipart/mixed; boundary=\"=_names\"\r\n\r\n")
        for n in range(count):
            data = "part {:06d}\r\n".format(n).encode()
            expected.append((hashlib.sha1(data).hexdigest(), len(data)))
            name = "a.txt" if same_name else "a{:06d}.txt".format(n)
            f.write("--=_names\r\nContent-Type: application/octet-stream; name=\"{0}\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n"
                    "Content-Disposition: attachment; filename=\"{0}\"\r\n\r\n".format(name).encode())
            f.write(b64_lines(data))
        f.write(b"--=_names--\r\n")
    return expected


def make_inputs(work, cfg):
    rng = random.Random(20261102)
    inp = os.path.join(work, "inputs")
    stamp = os.path.join(inp, "stamp.json")
    if os.path.exists(stamp):
        with open(stamp) as f:
            saved = json.load(f)
        if saved.get("cfg") == cfg:
            return saved
    fresh(inp)
    facts = {"cfg": cfg, "dir": inp}
    # Splitting: one big message per scaling size (the last is the table's).
    facts["big"] = {}
    for size in cfg["split_sizes"]:
        path = os.path.join(inp, "big-{}.eml".format(size))
        facts["big"][str(size)] = {"path": path,
                                   "expected": big_message(rng, path, int(size * MB))}
    mailbox = os.path.join(inp, "mailbox")
    os.makedirs(mailbox)
    facts["mailbox"], facts["mailbox_expected"] = [], []
    for n in range(1, cfg["small"] + 1):
        path = os.path.join(mailbox, "{:05d}.eml".format(n))
        facts["mailbox_expected"].append(small_message(rng, path, n))
        facts["mailbox"].append(path)
    # Composing: a text and one attachment.
    facts["text"] = os.path.join(inp, "text.txt")
    with open(facts["text"], "wb") as f:
        f.write(text_1251(rng, 10 * 1024))
    facts["text_utf8"] = os.path.join(inp, "text-utf8.txt")
    with open(facts["text"], "rb") as f, open(facts["text_utf8"], "wb") as g:
        g.write(f.read().decode("cp1251").encode("utf-8"))
    facts["attach"] = os.path.join(inp, "attach.bin")
    data = rng.randbytes(int(cfg["compose_mb"] * MB))
    with open(facts["attach"], "wb") as f:
        f.write(data)
    facts["attach_sha1"] = hashlib.sha1(data).hexdigest()
    # Codecs, each input about codec_mb.
    size = int(cfg["codec_mb"] * MB)
    t1251 = text_1251(rng, size)
    facts["c1251"] = os.path.join(inp, "cyr-1251.txt")
    with open(facts["c1251"], "wb") as f:
        f.write(t1251)
    facts["c1251_sha1"] = hashlib.sha1(t1251).hexdigest()
    facts["koi8_sha1"] = hashlib.sha1(t1251.decode("cp1251").encode("koi8_r")).hexdigest()
    utf8 = text_1251(rng, size * 100 // 183).decode("cp1251").encode("utf-8")
    facts["cutf8"] = os.path.join(inp, "cyr-utf8.txt")
    with open(facts["cutf8"], "wb") as f:
        f.write(utf8)
    facts["utf8_as_1251_sha1"] = hashlib.sha1(utf8.decode("utf-8").encode("cp1251")).hexdigest()
    binary = data[:size] if len(data) >= size else rng.randbytes(size)
    facts["bin"] = os.path.join(inp, "binary.bin")
    with open(facts["bin"], "wb") as f:
        f.write(binary)
    facts["bin_sha1"] = hashlib.sha1(binary).hexdigest()
    facts["b64_lf_sha1"] = hashlib.sha1(base64.encodebytes(binary)).hexdigest()
    facts["b64crlf"] = os.path.join(inp, "binary.b64")
    with open(facts["b64crlf"], "wb") as f:
        write_b64_lines(f, binary)
    facts["qp"] = os.path.join(inp, "cyr-1251.qp")
    with open(facts["qp"], "wb") as f:
        f.write(binascii.b2a_qp(t1251))
    # SMTP: a 10 KB text and the large attachment; POP3: the large messages.
    facts["smtp_attach"] = os.path.join(inp, "smtp-attach.bin")
    with open(facts["smtp_attach"], "wb") as f:
        f.write(rng.randbytes(int(cfg["smtp_big_mb"] * MB)))
    pop_big = os.path.join(inp, "pop-big")
    os.makedirs(pop_big)
    facts["pop_big"], facts["pop_big_expected"] = [], []
    for n in range(1, cfg["pop_big"] + 1):
        path = os.path.join(pop_big, "{:03d}.eml".format(n))
        facts["pop_big_expected"].append(big_message(rng, path, int(cfg["pop_big_mb"] * MB)))
        facts["pop_big"].append(path)
    # Attachment names: many parts of one name beside as many distinct names.
    facts["names"] = {}
    for kind in ("same", "distinct"):
        path = os.path.join(inp, "names-{}.eml".format(kind))
        facts["names"][kind] = {"path": path,
                                "expected": many_parts_message(path, cfg["name_parts"], kind == "same")}
    with open(stamp, "w") as f:
        json.dump(facts, f)
    return facts


# ---------------------------------------------------------------- tables

class Table:
    def __init__(self, key, title, unit, amount):
        self.key, self.title, self.unit, self.amount = key, title, unit, amount
        self.rows = []


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.work = os.path.join(self.build, "work")
        self.out = os.path.join(self.work, "out")
        self.tables = []
        self.component_failures = []
        self.wine = WineColumn(args.windows_build or self.build + "-windows")

    def program(self, name):
        path = os.path.join(self.build, "bench", name)
        return path if os.path.exists(path) else None

    def row(self, table, name, kind, argv, check=None, stdin=None, stdout_name=None,
            env=None, missing=None, note="", gate=None, before=None, runs=None, cwd=None,
            own_time=False):
        """kind: ours, peer, ref (a near-limit reference) or wine (ours, the
        Windows build). gate: a wrong result fails the run (default: ours).
        own_time: the time tavrel-bench reports of itself (TAVREL_BENCH_SECONDS)
        counts instead of the wall clock, which is kept as wall_s."""
        gate = (kind == "ours") if gate is None else gate
        row = {"name": name, "kind": kind, "note": note, "ok": False, "check": "",
               "runs": []}
        table.rows.append(row)
        if missing:
            row["check"] = missing
            row["missing"] = True
            if gate:
                self.component_failures.append("{}: {}".format(table.title, missing))
            return row
        runs = runs or self.args.runs
        tail = ""
        for _ in range(runs):
            outdir = fresh(self.out)
            if before:
                before()
            stdout = os.path.join(outdir, stdout_name) if stdout_name else None
            argv_now = [a.replace("{out}", outdir) for a in argv]
            seconds, rss, rc, tail = measure(argv_now, stdin=stdin, stdout=stdout, env=env, cwd=cwd)
            if rc != 0:
                row["check"] = "failed (exit {}): {}".format(rc, tail.strip().splitlines()[-1:] or "")
                break
            run = {"seconds": seconds, "rss_kb": rss}
            if own_time:
                own = own_seconds(tail)
                if own is None:
                    row["check"] = "did not report its own time"
                    break
                run = {"seconds": own, "wall_s": seconds, "rss_kb": rss}
            row["runs"].append(run)
        else:
            ok, detail = check(self.out) if check else (True, "")
            row["ok"], row["check"] = ok, detail
        if row["runs"]:
            times = [r["seconds"] for r in row["runs"]]
            row["median_s"] = statistics.median(times)
            row["min_s"], row["max_s"] = min(times), max(times)
            row["rss_mb"] = max(r["rss_kb"] for r in row["runs"]) / 1024
            row["rate"] = table.amount / row["median_s"]
            row["rate_min"] = table.amount / row["max_s"]
            row["rate_max"] = table.amount / row["min_s"]
        if gate and not row["ok"]:
            self.component_failures.append("{}: {}: {}".format(table.title, name, row["check"]))
        status = "ok" if row["ok"] else "NOT OK"
        print("  {:<44} {:>9} {}  {}".format(
            name, "{:.3f}s".format(row.get("median_s", 0)), status, row["check"]),
            file=sys.stderr, flush=True)
        return row

    def table(self, key, title, unit, amount):
        t = Table(key, title, unit, amount)
        self.tables.append(t)
        print("== " + title, file=sys.stderr, flush=True)
        return t


def tool(name):
    return shutil.which(name)


def missing_tool(name, package):
    return None if tool(name) else "not installed ({})".format(package)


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


# ---------------------------------------------------------------- Wine column

class WineColumn:
    """tavrel-bench built for 32-bit Windows (the library code AddIn.dll is
    made of), run under Wine beside the Linux build's row on the same input.
    It has a prefix of its own and starts one persistent wineserver before
    the rows, in this network namespace, where the servers are. A row counts
    the time the program reports of itself, from main to its exit: Wine's
    process start (a few tenths of a second, more than the Linux build
    takes for a 100 MB message) is left out; the wall clock is kept too."""

    def __init__(self, windows_build):
        self.exe = os.path.join(windows_build, "bench", "tavrel-bench.exe")
        self.prefix = os.path.join(windows_build, "wine-prefix")
        self.log = os.path.join(windows_build, "wineserver.log")
        self.run = os.path.join(ROOT, "tools", "wine-run")
        self.env = dict(os.environ, TAVREL_WINEPREFIX=self.prefix, TAVREL_BENCH_SECONDS="1")
        self.missing = "not started"
        self.facts = {}

    def server(self, command):
        # Into a file, not a pipe: the server that -p leaves running keeps
        # its output open, and a pipe would never reach its end.
        with open(self.log, "ab") as log:
            return subprocess.run([self.run, "wineserver", command], env=self.env, cwd=HERE,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=600)

    def start(self):
        if not tool("wine") or not tool("wineserver"):
            self.missing = "Wine not installed (wine, wine32:i386)"
            return
        if not os.path.exists(self.exe):
            self.missing = "no Windows build (bench/run makes it with g++-mingw-w64-i686)"
            return
        print("bench: starting Wine", file=sys.stderr, flush=True)
        version = subprocess.run(["wine", "--version"], capture_output=True, text=True)
        self.facts["version"] = version.stdout.strip()
        try:
            # A server a run killed hard left behind, perhaps in another
            # network namespace. The first call also makes the prefix.
            self.server("-k")
            started = self.server("-p")  # returns once the server listens
        except subprocess.TimeoutExpired:
            self.missing = "the wineserver did not start"
            return
        if started.returncode != 0:
            self.missing = "the wineserver did not start (see {})".format(self.log)
            return
        cleanups.append(lambda: self.server("-k"))
        # Without arguments the program prints its usage and exits with 1.
        # The first run starts Wine's own services; the next ones show the
        # process start each row's wall clock has in it.
        times = []
        for _ in range(4):
            seconds, _, rc, tail = measure([self.run, self.exe], env=self.env)
            if rc != 1:
                self.missing = "Wine did not run the program (exit {}): {}".format(
                    rc, (tail.strip().splitlines() or [""])[-1])
                return
            times.append(seconds)
        self.facts["process_start_s"] = statistics.median(times[1:])
        self.missing = None

    def row(self, b, table, linux, argv, check, cwd=None, before=None, missing=None):
        """The Windows build's row beside linux, the Linux build's row of
        the same subcommand; paths in argv are given as Z:."""
        start = self.facts.get("process_start_s")
        note = "32-bit Windows build under {}; its own time, Wine's process start excluded{}".format(
            self.facts.get("version") or "Wine",
            " ({:.2f} s for an empty run)".format(start) if start is not None else "")
        gone = self.missing or missing
        r = b.row(table, linux["name"] + " (Windows, Wine)", "wine", [self.run, self.exe] + argv,
                  check, env=self.env, cwd=cwd, before=before, missing=gone,
                  gate=gone is None, note=note, own_time=True)
        if r["ok"] and linux["ok"] and linux.get("rate"):
            r["ratio_linux"] = r["rate"] / linux["rate"]
        return r


def own_seconds(output):
    """The last "tavrel-bench: N s" line of the program's output."""
    for line in reversed(output.splitlines()):
        if line.startswith("tavrel-bench: ") and line.endswith(" s"):
            try:
                return float(line[len("tavrel-bench: "):-2])
            except ValueError:
                return None
    return None


def wine_path(path):
    """The Linux file system is drive Z: under Wine."""
    return "Z:" + path


# ---------------------------------------------------------------- the benchmarks

def host_subcommand(b, name):
    """tavrel-host lists its subcommands in its usage text."""
    host = os.path.join(b.build, "tools", "tavrel-host")
    if not os.path.exists(host):
        return "tavrel-host not built"
    usage = subprocess.run([host], capture_output=True, text=True).stderr
    if not any(line.strip().startswith(name + " ") for line in usage.splitlines()):
        return "tavrel-host has no `{}` subcommand yet".format(name)
    return None


def bench_split(b, facts, cfg):
    ours, gm = b.program("tavrel-bench"), b.program("gmime-bench")
    size = cfg["split_sizes"][-1]
    big = facts["big"][str(size)]
    amount = os.path.getsize(big["path"]) / MB
    jobs = [("split-big", "Split one {} MB message to files".format(size), "MB/s", amount,
             [big["path"]], check_attachments(big["expected"]))]
    expected = [e for per in facts["mailbox_expected"] for e in per]
    jobs.append(("split-small", "Split {} small mixed messages to files".format(len(facts["mailbox"])),
                 "msg/s", len(facts["mailbox"]), facts["mailbox"], check_attachments(expected)))
    for key, title, unit, amount, msgs, check in jobs:
        t = b.table(key, title, unit, amount)
        linux = b.row(t, "tavrel ParseMessageFile", "ours",
                      [ours, "split", "{out}"] + msgs, check)
        if key == "split-small":
            layout_floor_row(b, t, msgs)
        # Names relative to their folder: a Windows command line holds
        # 32,767 characters, too few for 1,000 full paths.
        folder = os.path.dirname(msgs[0])
        b.wine.row(b, t, linux, ["split", wine_path("{out}")] + [os.path.basename(m) for m in msgs],
                   check, cwd=folder)
        b.row(t, "GMime 3 (C, ours)", "peer", [gm or "gmime-bench", "split", "{out}"] + msgs, check,
              missing=None if gm else "not built (libgmime-3.0-dev)")
        src = os.path.dirname(msgs[0]) if len(msgs) > 1 else msgs[0]
        b.row(t, "ripmime", "peer", ["ripmime", "-i", src, "-d", "{out}"], check,
              missing=missing_tool("ripmime", "ripmime"),
              note="a folder given to -i is recursed" if len(msgs) > 1 else "")
        b.row(t, "munpack -t", "peer", ["munpack", "-q", "-t", "-C", "{out}"] + msgs, check,
              missing=missing_tool("munpack", "mpack"))
        b.row(t, "Python email (every part to a file)", "peer",
              [PY, os.path.join(HERE, "peers", "py_mail.py"), "split", "{out}"] + msgs, check)


def layout_plan(outdir, count):
    """The tree a split left in outdir as layout-ops lines: each message
    folder, then its files and sub-folders, in name order."""
    lines = []

    def walk(rel):
        lines.append("d " + rel)
        here = os.path.join(outdir, rel)
        for name in sorted(os.listdir(here)):
            sub = rel + "/" + name
            if os.path.isdir(os.path.join(here, name)):
                walk(sub)
            else:
                lines.append("f {} {}".format(os.path.getsize(os.path.join(here, name)), sub))

    for n in range(1, count + 1):
        if os.path.isdir(os.path.join(outdir, str(n))):
            walk(str(n))
    return lines


def layout_floor_row(b, t, msgs):
    """The same folders and files as the split just made, without parsing:
    what the host's folder layout costs any splitter on this machine."""
    prog = b.program("layout-ops")
    lines = layout_plan(b.out, len(msgs))
    if not lines:
        return  # the split's row failed; its own row says so
    plan = os.path.join(b.work, "layout-plan.txt")
    with open(plan, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

    def check(outdir):
        entries = sum(len(dirs) + len(files) for _, dirs, files in os.walk(outdir))
        return entries == len(lines), "{}/{} folders and files made".format(entries, len(lines))
    b.row(t, "the layout's file operations alone (C, ours)", "ref",
          [prog, plan, "{out}"] + msgs, check, note="no parsing: the floor the folder layout sets")


def bench_split_names(b, facts, cfg):
    """Numbering duplicate names must cost what distinct names cost."""
    ours = b.program("tavrel-bench")
    count = cfg["name_parts"]
    t = b.table("split-names", "Split a message of {} parts all named a.txt".format(count), "parts/s", count)
    same, distinct = facts["names"]["same"], facts["names"]["distinct"]
    b.row(t, "tavrel, all named a.txt", "ours", [ours, "split", "{out}", same["path"]],
          check_attachments(same["expected"]))
    b.row(t, "tavrel, {} distinct names".format(count), "ref", [ours, "split", "{out}", distinct["path"]],
          check_attachments(distinct["expected"]), note="the same work without numbering")


def bench_split_scaling(b, facts, cfg):
    ours, gm = b.program("tavrel-bench"), b.program("gmime-bench")
    points = []
    for size in cfg["split_sizes"]:
        big = facts["big"][str(size)]
        t = Table("scale", "", "MB/s", os.path.getsize(big["path"]) / MB)
        for name, prog in (("tavrel", ours), ("GMime 3", gm)):
            if not prog:
                continue
            r = b.row(t, "{} split {} MB".format(name, size), "ours" if prog == ours else "peer",
                      [prog, "split", "{out}", big["path"]], check_attachments(big["expected"]))
            if r["runs"]:
                points.append({"who": name, "mb": size, "seconds": r["median_s"],
                               "rss_mb": r["rss_mb"], "ok": r["ok"]})
    return points


def bench_compose(b, facts, cfg):
    ours, gm = b.program("tavrel-bench"), b.program("gmime-bench")
    t = b.table("compose", "Compose a message with a {} MB attachment".format(cfg["compose_mb"]),
                "MB/s", cfg["compose_mb"])
    digest = facts["attach_sha1"]
    linux = b.row(t, "tavrel ComposeMessage", "ours",
                  [ours, "compose", "{out}/m.eml", facts["text"], facts["attach"]],
                  check_composed("m.eml", digest, True))
    b.wine.row(b, t, linux, ["compose", wine_path("{out}/m.eml"), wine_path(facts["text"]),
                             wine_path(facts["attach"])], check_composed("m.eml", digest, True))
    b.row(t, "Python email generator", "peer",
          [PY, os.path.join(HERE, "peers", "py_mail.py"), "compose", "{out}/m.eml", facts["text"],
           facts["attach"]], check_composed("m.eml", digest, True))
    b.row(t, "mpack", "peer", ["mpack", "-s", "bench", "-d", facts["text"], "-o", "{out}/m.eml",
                               facts["attach"]], check_composed("m.eml", digest, False),
          missing=missing_tool("mpack", "mpack"), note="LF line ends")
    b.row(t, "GMime 3 (C, ours)", "peer",
          [gm or "gmime-bench", "compose", "{out}/m.eml", facts["text"], facts["attach"]],
          check_composed("m.eml", digest, True), missing=None if gm else "not built (libgmime-3.0-dev)")
    b.row(t, "coreutils base64 -w76", "ref", ["base64", "-w76"], check_composed("b.txt", digest, False),
          stdin=facts["attach"], stdout_name="b.txt", note="encoding alone, LF")
    b.row(t, "cp (file copy)", "ref", ["cp", facts["attach"], "{out}/copy.bin"],
          check_file("copy.bin", digest))


def bench_codecs(b, facts, cfg):
    ours, ic = b.program("tavrel-bench"), b.program("iconv-bench")
    mb = os.path.getsize
    py = os.path.join(HERE, "peers", "py_mail.py")
    t = b.table("cp1251-koi8", "windows-1251 to KOI8-R, {:.0f} MB".format(mb(facts["c1251"]) / MB),
                "MB/s", mb(facts["c1251"]) / MB)
    chk = check_file("o", facts["koi8_sha1"])
    b.row(t, "tavrel ConvertBytes", "ours", [ours, "convert", "1251-koi8", facts["c1251"], "{out}/o"], chk)
    b.row(t, "glibc iconv(3)", "peer", [ic, "iconv", "WINDOWS-1251", "KOI8-R", facts["c1251"], "{out}/o"], chk)
    b.row(t, "plain 256-byte table (C)", "ref", [ic, "table", facts["c1251"], "{out}/o"], chk)

    t = b.table("utf8-1251", "UTF-8 to windows-1251, {:.0f} MB".format(mb(facts["cutf8"]) / MB),
                "MB/s", mb(facts["cutf8"]) / MB)
    chk = check_file("o", facts["utf8_as_1251_sha1"])
    b.row(t, "tavrel UTF-8 decoder (TextDecoder)", "ours",
          [ours, "convert", "utf8-1251", facts["cutf8"], "{out}/o"], chk)
    b.row(t, "glibc iconv(3)", "peer", [ic, "iconv", "UTF-8", "WINDOWS-1251", facts["cutf8"], "{out}/o"], chk)

    t = b.table("b64enc", "base64 encoding, {:.0f} MB".format(mb(facts["bin"]) / MB), "MB/s",
                mb(facts["bin"]) / MB)
    b.row(t, "tavrel EncodeBase64Lines", "ours", [ours, "convert", "b64enc", facts["bin"], "{out}/o"],
          check_file("o", facts["b64_lf_sha1"], "76-column lines byte-exact (CR dropped)", True),
          note="CR LF lines")
    b.row(t, "coreutils base64 -w76", "peer", ["base64", "-w76"],
          check_file("o", facts["b64_lf_sha1"], "76-column lines byte-exact"),
          stdin=facts["bin"], stdout_name="o", note="LF lines")

    t = b.table("b64dec", "base64 body decoding, {:.0f} MB".format(mb(facts["b64crlf"]) / MB), "MB/s",
                mb(facts["b64crlf"]) / MB)
    chk = check_file("o", facts["bin_sha1"])
    b.row(t, "tavrel DecodeBodyLine (base64)", "ours", [ours, "convert", "b64dec", facts["b64crlf"], "{out}/o"], chk)
    b.row(t, "coreutils base64 -d -i", "peer", ["base64", "-d", "-i"], chk,
          stdin=facts["b64crlf"], stdout_name="o", note="-i for the CRs")

    t = b.table("qpenc", "quoted-printable encoding, {:.0f} MB".format(mb(facts["c1251"]) / MB), "MB/s",
                mb(facts["c1251"]) / MB)
    chk = check_qp_roundtrip(facts["c1251_sha1"])
    b.row(t, "tavrel EncodeQuotedPrintable", "ours", [ours, "convert", "qpenc", facts["c1251"], "{out}/o"], chk)
    b.row(t, "Python binascii.b2a_qp", "peer", [PY, py, "qpenc", facts["c1251"], "{out}/o"], chk)

    t = b.table("qpdec", "quoted-printable decoding, {:.0f} MB".format(mb(facts["qp"]) / MB), "MB/s",
                mb(facts["qp"]) / MB)
    chk = check_file("o", facts["c1251_sha1"])
    b.row(t, "tavrel DecodeBodyLine (QP)", "ours", [ours, "convert", "qpdec", facts["qp"], "{out}/o"], chk)
    b.row(t, "Python binascii.a2b_qp", "peer", [PY, py, "qpdec", facts["qp"], "{out}/o"], chk)


def check_qp_roundtrip(digest):
    """Python decodes the encoded text back to the input, and no line
    passes the 998 bytes servers allow."""
    def check(outdir):
        h, longest = hashlib.sha1(), 0
        with open(os.path.join(outdir, "o"), "rb") as f:
            carry = b""
            for block in iter(lambda: f.read(MB), b""):
                data = carry + block
                cut = data.rfind(b"\n") + 1
                carry = data[cut:]
                piece = data[:cut]
                longest = max([longest] + [len(x) for x in piece.split(b"\n")])
                h.update(binascii.a2b_qp(piece))
            h.update(binascii.a2b_qp(carry))
        ok = h.hexdigest() == digest and longest <= 1000
        return ok, "decodes back byte-exact" if h.hexdigest() == digest else "decodes back differently"
    return check


def bench_smtp(b, facts, cfg, state):
    ours, raw = b.program("tavrel-bench"), b.program("raw-mail")
    py = os.path.join(HERE, "peers", "py_mail.py")
    ready = os.path.join(b.work, "ready")
    os.makedirs(ready, exist_ok=True)
    small_ready, big_ready = os.path.join(ready, "small.eml"), os.path.join(ready, "big.eml")
    subprocess.run([ours, "compose", small_ready, facts["text"]], check=True, capture_output=True)
    subprocess.run([ours, "compose", big_ready, facts["text"], facts["smtp_attach"]], check=True,
                   capture_output=True)
    host_note = host_subcommand(b, "send")
    cases = [("smtp-small", "aiosmtpd", cfg["smtp_small"], small_ready, None)]
    cases.append(("smtp-big", "aiosmtpd", cfg["smtp_big"], big_ready, facts["smtp_attach"]))
    cases.append(("smtp-big-postfix", "Postfix", cfg["smtp_big"], big_ready, facts["smtp_attach"]))
    for key, server, count, ready_file, attach in cases:
        size = os.path.getsize(ready_file)
        if attach:
            title = "SMTP: {} messages of {:.1f} MB to {} on one connection".format(count, size / MB, server)
            t = b.table(key, title, "MB/s", count * size / MB)
        else:
            title = "SMTP: {} messages of {} KB to {} on one connection".format(count, size // 1024, server)
            t = b.table(key, title, "msg/s", count)
        if server == "Postfix":
            addr, port, up = POSTFIX_ADDR, POSTFIX_PORT, state["postfix"]
            down = state.get("postfix_missing")
            composing = ready_check = ours_ready = postfix_check(state, count)
        else:
            addr, port, up = SMTP_ADDR, SMTP_PORT, state["smtp"]
            down = "aiosmtpd did not start"
            composing = smtp_check(state, count, size // 2)
            ready_check = smtp_check(state, count, size, (sha1_file(ready_file),))
            # SubmitMessage ends the data with CR LF . CR LF after the file
            # whatever the file ends with, so one empty line is added.
            with open(ready_file, "rb") as f:
                ours_ready = smtp_check(state, count, size, (hashlib.sha1(f.read() + b"\r\n").hexdigest(),))
        server_arg = "{}:{}".format(addr, port)
        gone = None if up else down
        extra = [attach] if attach else []
        host = os.path.join(b.build, "tools", "tavrel-host")
        host_argv = [host, "send", "--server", server_arg, "--from", "Отправитель <from@bench.test>",
                     "--to", "<to@bench.test>", "--subject", "Тест bench", "--text-file",
                     facts["text_utf8"], "--charset", "0", "--encoding", "0", "--count", str(count)]
        for a in extra:
            host_argv += ["--attach", a]
        b.row(t, "tavrel-host send --count (Send)", "ours", host_argv, composing[1],
              before=composing[0], missing=host_note or gone, gate=host_note is None,
              note="composing each")
        linux = b.row(t, "tavrel ComposeMessage+SubmitMessage", "ours",
                      [ours, "smtp-compose", server_arg, str(count), facts["text"]] + extra,
                      composing[1], before=composing[0], missing=gone, note="composing each")
        if key == "smtp-small":
            b.wine.row(b, t, linux, ["smtp-compose", server_arg, str(count), wine_path(facts["text"])],
                       composing[1], before=composing[0], missing=gone)
        b.row(t, "tavrel SubmitMessage (ready message)", "ours",
              [ours, "smtp", server_arg, str(count), ready_file],
              ours_ready[1], before=ours_ready[0], missing=gone,
              note="" if server == "Postfix" else "the end line adds one CR LF")
        b.row(t, "Python email + smtplib", "peer",
              [PY, py, "smtp", addr, str(port), str(count), facts["text"]] + extra,
              composing[1], before=composing[0], missing=gone, note="composing each")
        b.row(t, "Python smtplib (ready message)", "peer",
              [PY, py, "smtp-ready", addr, str(port), str(count), ready_file],
              ready_check[1], before=ready_check[0], missing=gone)
        msmtp = ("for i in $(seq {n}); do msmtp --host={a} --port={p} --auth=off --tls=off "
                 "--from=from@bench.test to@bench.test < {f} || exit 1; done").format(
                     n=count, a=addr, p=port, f=ready_file)
        b.row(t, "msmtp (ready message)", "peer", ["sh", "-c", msmtp], ready_check[1],
              before=ready_check[0], missing=gone or missing_tool("msmtp", "msmtp"),
              note="one connection per message: msmtp sends one")
        b.row(t, "raw C client (ours): {}'s ceiling".format(server), "ref",
              [raw, "smtp", addr, str(port), str(count), ready_file], ready_check[1],
              before=ready_check[0], missing=gone)


def bench_sink(b, facts, cfg):
    """Sending against the C sink, plain and over TLS, beside the raw C
    client on the same sink: what the wire and the TLS library allow a
    client, which is the ceiling the component's sending is measured by."""
    ours, raw, sink = b.program("tavrel-bench"), b.program("raw-mail"), b.program("mail-sink")
    py = os.path.join(HERE, "peers", "py_mail.py")
    sdir = fresh(os.path.join(b.work, "sink"))
    pki = os.path.join(sdir, "pki")
    made = subprocess.run(["bash", os.path.join(ROOT, "tests", "peers", "make_pki.sh"), pki],
                          capture_output=True)
    ca = os.path.join(pki, "ca.pem")
    state = {"smtp_log": os.path.join(sdir, "received.log")}
    open(state["smtp_log"], "w").close()
    plain_up = tls_up = False
    if sink:
        proc = start_server([sink, SINK_ADDR, str(SINK_PORT), state["smtp_log"]],
                            os.path.join(sdir, "sink.out"))
        plain_up = wait_listening(SINK_ADDR, SINK_PORT, proc)
        if made.returncode == 0:
            proc = start_server([sink, "127.0.0.1", str(TLS_SINK_PORT), state["smtp_log"],
                                 os.path.join(pki, "good.pem"), os.path.join(pki, "good.key")],
                                os.path.join(sdir, "tls-sink.out"))
            tls_up = wait_accepting("127.0.0.1", TLS_SINK_PORT, proc)
    plain_down = None if plain_up else "the C sink did not start"
    tls_down = (None if tls_up else
                "the C sink with TLS did not start" if made.returncode == 0 else
                "the test PKI could not be made (openssl)")
    ready = os.path.join(b.work, "ready")
    small_ready, big_ready = os.path.join(ready, "small.eml"), os.path.join(ready, "big.eml")
    plain_server = "{}:{}".format(SINK_ADDR, SINK_PORT)
    tls_server = "smtps://localhost:{}?ca={}".format(TLS_SINK_PORT, ca)
    ceiling = "raw C client (ready message): the ceiling"

    def exact(path, plus_crlf):
        with open(path, "rb") as f:
            data = f.read()
        return smtp_check(state, cfg_count, len(data),
                          (hashlib.sha1(data + (b"\r\n" if plus_crlf else b"")).hexdigest(),))

    for key, count, ready_file, attach in (
            ("sink-big", cfg["smtp_big"], big_ready, facts["smtp_attach"]),
            ("sink-small", cfg["smtp_small"], small_ready, None)):
        cfg_count = count
        size = os.path.getsize(ready_file)
        if attach:
            t = b.table(key, "SMTP: {} messages of {:.1f} MB to the C sink (ceiling: the raw C "
                        "client)".format(count, size / MB), "MB/s", count * size / MB)
        else:
            t = b.table(key, "SMTP: {} messages of {} KB to the C sink, composing each (ceiling: "
                        "the raw C client sending ready messages)".format(count, size // 1024),
                        "msg/s", count)
        composing = smtp_check(state, count, size // 2)
        extra = [attach] if attach else []
        b.row(t, "tavrel ComposeMessage+SubmitMessage", "ours",
              [ours, "smtp-compose", plain_server, str(count), facts["text"]] + extra,
              composing[1], before=composing[0], missing=plain_down, note="composing each")
        ours_ready = exact(ready_file, True)
        b.row(t, "tavrel SubmitMessage (ready message)", "ours",
              [ours, "smtp", plain_server, str(count), ready_file], ours_ready[1],
              before=ours_ready[0], missing=plain_down, note="the end line adds one CR LF")
        py_ready = exact(ready_file, False)
        b.row(t, "Python smtplib (ready message)", "peer",
              [PY, py, "smtp-ready", SINK_ADDR, str(SINK_PORT), str(count), ready_file],
              py_ready[1], before=py_ready[0], missing=plain_down)
        b.row(t, ceiling, "ref", [raw, "smtp", SINK_ADDR, str(SINK_PORT), str(count), ready_file],
              py_ready[1], before=py_ready[0], missing=plain_down)
        if not attach:
            continue
        t = b.table("sinks-big", "SMTPS: {} messages of {:.1f} MB to the C sink over TLS (ceiling: "
                    "the raw C client over OpenSSL)".format(count, size / MB), "MB/s",
                    count * size / MB)
        ours_ready = exact(ready_file, True)
        b.row(t, "tavrel SubmitMessage over smtps://", "ours",
              [ours, "smtp", tls_server, str(count), ready_file], ours_ready[1],
              before=ours_ready[0], missing=tls_down, note="the end line adds one CR LF")
        py_ready = exact(ready_file, False)
        b.row(t, "Python smtplib.SMTP_SSL (ready message)", "peer",
              [PY, py, "smtps-ready", "localhost", str(TLS_SINK_PORT), str(count), ready_file, ca],
              py_ready[1], before=py_ready[0], missing=tls_down)
        b.row(t, "raw C TLS client (OpenSSL, ready message): the ceiling", "ref",
              [raw, "smtps", ca, "localhost", str(TLS_SINK_PORT), str(count), ready_file],
              py_ready[1], before=py_ready[0], missing=tls_down)


def bench_pop3(b, facts, cfg, state):
    ours, raw = b.program("tavrel-bench"), b.program("raw-mail")
    py = os.path.join(HERE, "peers", "py_mail.py")
    host_note = host_subcommand(b, "receive")
    cases = [("pop3-small", POP_SMALL_ADDR, state["pop_small"], facts["mailbox"],
              facts["mailbox_expected"])]
    cases.append(("pop3-big", POP_BIG_ADDR, state["pop_big"], facts["pop_big"], facts["pop_big_expected"]))
    for key, addr, up, messages, expected in cases:
        total = sum(os.path.getsize(m) for m in messages)
        if key == "pop3-small":
            t = b.table(key, "POP3: {} small messages from Dovecot".format(len(messages)), "msg/s",
                        len(messages))
        else:
            t = b.table(key, "POP3: {} messages of {:.0f} MB from Dovecot".format(
                len(messages), total / len(messages) / MB), "MB/s", total / MB)
        gone = None if up else "Dovecot did not start"
        flat = [e for per in expected for e in per]
        parts = check_attachments(flat)
        whole = check_messages(messages)
        server_arg = "{}:{}".format(addr, POP_PORT)
        password = os.path.join(b.work, "pop-password")
        with open(password, "w") as f:
            f.write(POP_PASS + "\n")
        os.chmod(password, 0o600)  # the tool refuses a password file others can read
        b.row(t, "tavrel-host receive --save (SelectMessages)", "ours",
              [os.path.join(b.build, "tools", "tavrel-host"), "receive", "--server", server_arg,
               "--user", POP_USER, "--password-file", password, "--save", "{out}"], parts,
              missing=host_note or gone, gate=host_note is None,
              note="split included, parts copied out")
        b.row(t, "tavrel StartRetrieval+ParseMessageStream", "ours",
              [ours, "pop3", server_arg, POP_USER, POP_PASS, "{out}"], parts, missing=gone,
              note="split as it arrives, next RETR sent early")
        b.row(t, "Python poplib + email parts", "peer",
              [PY, py, "pop3", addr, str(POP_PORT), POP_USER, POP_PASS, "{out}", "parts"], parts,
              missing=gone, note="split included")
        b.row(t, "Python poplib alone", "peer",
              [PY, py, "pop3", addr, str(POP_PORT), POP_USER, POP_PASS, "{out}"], whole,
              missing=gone, note="no split")
        b.row(t, "fetchmail --bsmtp", "peer", fetchmail_argv(b, addr),
              check_bsmtp(len(messages)), missing=gone or missing_tool("fetchmail", "fetchmail"),
              env=dict(os.environ, FETCHMAILHOME=os.path.join(b.work, "fetchmail")), note="no split")
        b.row(t, "raw C client (ours): Dovecot's ceiling", "ref",
              [raw, "pop3", addr, str(POP_PORT), POP_USER, POP_PASS, "{out}"], whole,
              missing=gone, note="no split")


def fetchmail_argv(b, addr):
    home = fresh(os.path.join(b.work, "fetchmail"))
    rc = os.path.join(home, "fetchmailrc")
    with open(rc, "w") as f:
        f.write("set no syslog\npoll {} port {} proto pop3 user \"{}\" password \"{}\" "
                "keep fetchall sslproto ''\n".format(addr, POP_PORT, POP_USER, POP_PASS))
    os.chmod(rc, 0o600)
    return ["fetchmail", "-f", rc, "-s", "--nosoftbounce", "--bsmtp", "{out}/mail.bsmtp",
            "-i", os.path.join(home, "ids")]


def check_bsmtp(count):
    def check(outdir):
        path = os.path.join(outdir, "mail.bsmtp")
        n = 0
        if os.path.exists(path):
            with open(path, "rb") as f:
                n = sum(1 for line in f if line.rstrip(b"\r\n") == b"DATA")
        return n == count, "{}/{} messages written".format(n, count)
    return check


def check_messages(messages):
    want = [sha1_file(m) for m in messages]

    def check(outdir):
        got = sum(1 for i, d in enumerate(want, start=1)
                  if os.path.exists(os.path.join(outdir, "{}.eml".format(i))) and
                  sha1_file(os.path.join(outdir, "{}.eml".format(i))) == d)
        return got == len(want), "{}/{} messages byte-exact".format(got, len(want))
    return check


def bench_pop3_scaling(b, facts, cfg, state):
    ours = b.program("tavrel-bench")
    points = []
    if not state["pop_small"]:
        return points
    for n in cfg["pop_scale"]:
        t = Table("scale", "", "msg/s", n)
        expected = [e for per in facts["mailbox_expected"][:n] for e in per]
        r = b.row(t, "tavrel POP3 + split, {} messages".format(n), "ours",
                  [ours, "pop3", "{}:{}".format(POP_SMALL_ADDR, POP_PORT), POP_USER, POP_PASS,
                   "{out}", str(n)], check_attachments(expected))
        if r["runs"]:
            points.append({"who": "tavrel", "messages": n, "seconds": r["median_s"],
                           "rss_mb": r["rss_mb"], "ok": r["ok"]})
    return points


# ---------------------------------------------------------------- report

# ---------------------------------------------------------------- TLS

TLS_SMTP_PORT, TLS_POP_PORT = 24465, 29995  # on 127.0.0.1: the certificate names localhost


def wait_accepting(addr, port, proc, timeout=30):
    """For TLS servers, which say nothing before the client's hello."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection((addr, port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


def bench_tls(b, facts, cfg, state):
    """SMTP and POP3 over implicit TLS beside Python's smtplib.SMTP_SSL and
    poplib.POP3_SSL on the same servers and messages, with our plain figure
    on the plain server of the same kind as a reference."""
    ours, raw = b.program("tavrel-bench"), b.program("raw-mail")
    py = os.path.join(HERE, "peers", "py_mail.py")
    sdir = fresh(os.path.join(b.work, "tls"))
    pki = os.path.join(sdir, "pki")
    made = subprocess.run(["bash", os.path.join(ROOT, "tests", "peers", "make_pki.sh"), pki],
                          capture_output=True)
    gone = None if made.returncode == 0 else "the test PKI could not be made (openssl)"
    ca = os.path.join(pki, "ca.pem")
    cert, key = os.path.join(pki, "good.pem"), os.path.join(pki, "good.key")
    tls_state = {"smtp_log": os.path.join(sdir, "smtp-received.log")}
    open(tls_state["smtp_log"], "w").close()
    smtp_up = pop_up = False
    if not gone:
        env = dict(os.environ, PYTHONPATH=os.path.join(HERE, "peers"))
        proc = start_server([PY, os.path.join(HERE, "peers", "tls_count_sink.py"),
                             "127.0.0.1:{}".format(TLS_SMTP_PORT), cert, key, tls_state["smtp_log"]],
                            os.path.join(sdir, "aiosmtpd.out"), env=env)
        smtp_up = wait_accepting("127.0.0.1", TLS_SMTP_PORT, proc)
        d = fresh(os.path.join(sdir, "dovecot"))
        argv = [PY, os.path.join(ROOT, "tests", "peers", "dovecot.py"), "--dir", d,
                "--listen", "127.0.0.1", "--port", str(TLS_POP_PORT - 1), "--pop3s-port",
                str(TLS_POP_PORT), "--cert", cert, "--key", key, "--user", POP_USER,
                "--password", POP_PASS]
        for m in facts["pop_big"]:
            argv += ["--message", m]
        if tool("dovecot"):
            proc = start_server(argv, os.path.join(sdir, "dovecot.out"))
            pop_up = wait_accepting("127.0.0.1", TLS_POP_PORT, proc)

    ready = os.path.join(b.work, "ready", "big.eml")
    count = cfg["smtp_big"]
    size = os.path.getsize(ready) if os.path.exists(ready) else 0
    t = b.table("smtps-big", "SMTPS: {} messages of {:.1f} MB to aiosmtpd over TLS".format(
        count, size / MB), "MB/s", count * size / MB)
    down = gone or (None if smtp_up else "aiosmtpd with TLS did not start")
    with open(ready, "rb") as f:
        data = f.read()
    ours_check = smtp_check(tls_state, count, size, (hashlib.sha1(data + b"\r\n").hexdigest(),))
    py_check = smtp_check(tls_state, count, size, (hashlib.sha1(data).hexdigest(),))
    b.row(t, "tavrel SubmitMessage over smtps://", "ours",
          [ours, "smtp", "smtps://localhost:{}?ca={}".format(TLS_SMTP_PORT, ca), str(count), ready],
          ours_check[1], before=ours_check[0], missing=down, note="the end line adds one CR LF")
    b.row(t, "Python smtplib.SMTP_SSL (ready message)", "peer",
          [PY, py, "smtps-ready", "localhost", str(TLS_SMTP_PORT), str(count), ready, ca],
          py_check[1], before=py_check[0], missing=down)
    plain_check = smtp_check(state, count, size, (hashlib.sha1(data + b"\r\n").hexdigest(),))
    b.row(t, "tavrel SubmitMessage plain (reference)", "ref",
          [ours, "smtp", "{}:{}".format(SMTP_ADDR, SMTP_PORT), str(count), ready],
          plain_check[1], before=plain_check[0],
          missing=None if state["smtp"] else "aiosmtpd did not start",
          note="the same handler without TLS")

    messages = facts["pop_big"]
    total = sum(os.path.getsize(m) for m in messages)
    t = b.table("pop3s-big", "POP3S: {} messages of {:.0f} MB from Dovecot over TLS".format(
        len(messages), total / len(messages) / MB), "MB/s", total / MB)
    down = gone or (None if pop_up else "Dovecot with TLS did not start")
    whole = check_messages(messages)
    b.row(t, "tavrel RetrieveMessage over pop3s:// (no split)", "ours",
          [ours, "pop3-raw", "pop3s://localhost:{}?ca={}".format(TLS_POP_PORT, ca), POP_USER,
           POP_PASS, "{out}"], whole, missing=down, note="no split")
    b.row(t, "Python poplib.POP3_SSL alone", "peer",
          [PY, py, "pop3s", "localhost", str(TLS_POP_PORT), POP_USER, POP_PASS, "{out}", ca], whole,
          missing=down, note="no split")
    b.row(t, "raw C TLS reader (OpenSSL): Dovecot's ceiling over TLS", "ref",
          [raw, "pop3s", ca, "localhost", str(TLS_POP_PORT), POP_USER, POP_PASS, "{out}"], whole,
          missing=down, note="no split")
    b.row(t, "tavrel RetrieveMessage plain (reference)", "ref",
          [ours, "pop3-raw", "{}:{}".format(POP_BIG_ADDR, POP_PORT), POP_USER, POP_PASS, "{out}"],
          whole, missing=None if state["pop_big"] else "Dovecot did not start",
          note="the same mailbox without TLS")


def ratios(tables):
    for t in tables:
        counted = [r for r in t.rows if r["ok"] and r.get("rate")]
        peers = [r["rate"] for r in counted if r["kind"] == "peer"]
        refs = [r["rate"] for r in counted if r["kind"] == "ref"]
        best_peer = max(peers) if peers else None
        best_ref = max(refs) if refs else None
        for r in t.rows:
            if r in counted:
                r["ratio_best_peer"] = r["rate"] / best_peer if best_peer else None
                r["ratio_reference"] = r["rate"] / best_ref if best_ref else None


def fmt_rate(r, unit):
    if not r.get("rate"):
        return ""
    prec = 0 if r["rate"] >= 100 else 1
    return "{:.{p}f} ({:.{p}f}-{:.{p}f}) {}".format(r["rate"], r["rate_min"], r["rate_max"], unit, p=prec)


def markdown(tables, scaling, machine, cfg):
    out = ["Machine: {}".format(machine["summary"]), "",
           "Mode: {}; {} run(s) per row; median (min-max). Ratios: against the fastest correct "
           "peer of the table; \"ref\" rows are near-limit references, not peers.".format(
               cfg["mode"], cfg["runs"]), ""]
    wine = machine.get("wine") or {}
    if wine.get("missing"):
        out += ["Wine column: {}.".format(wine["missing"]), ""]
    elif wine:
        out += ["Wine column: the 32-bit Windows build under {} on the same inputs, its own "
                "wineserver started before the rows. Its times are the program's own, from "
                "main to its exit: Wine's process start ({:.2f} s for an empty run) is excluded "
                "(latest.json keeps the wall clock as wall_s); the Linux rows' process start "
                "(a millisecond or two) stays in theirs. Its peak RSS has Wine's own in it. "
                "\"x Linux build\": its speed over the Linux build's in the same run.".format(wine.get("version") or "Wine",
                                                            wine.get("process_start_s", 0)), ""]
    for t in tables:
        # Only the tables with a Wine row have its column.
        wine_column = any(r["kind"] == "wine" for r in t.rows)
        extra = " x Linux build |" if wine_column else ""
        out += ["### " + t.title, "",
                "| | who | speed | median s | peak RSS | x best peer | x reference |" + extra + " check |",
                "|---|---|---|---|---|---|---|---|" + ("---|" if wine_column else "")]
        for r in t.rows:
            def ratio(v):
                return "{:.2f}".format(v) if v is not None else ""
            mark = "**" if r["kind"] in ("ours", "wine") else ""
            check = ("ok: " if r["ok"] else ("missing: " if r.get("missing") else "NOT OK: ")) + r["check"]
            if r.get("note"):
                check += " (" + r["note"] + ")"
            cells = [r["kind"], mark + r["name"] + mark, fmt_rate(r, t.unit) if r["ok"] else "",
                     "{:.3f}".format(r["median_s"]) if r.get("median_s") and r["ok"] else "",
                     "{:.0f} MB".format(r["rss_mb"]) if r.get("rss_mb") else "",
                     ratio(r.get("ratio_best_peer")), ratio(r.get("ratio_reference"))]
            if wine_column:
                cells.append(ratio(r.get("ratio_linux")))
            out.append("| " + " | ".join(cells + [check]) + " |")
        out.append("")
    out += ["### Scaling", "", "| job | size | median s | peak RSS | ok |", "|---|---|---|---|---|"]
    for p in scaling["split"]:
        out.append("| split, {} | {} MB | {:.3f} | {:.0f} MB | {} |".format(
            p["who"], p["mb"], p["seconds"], p["rss_mb"], "yes" if p["ok"] else "NO"))
    for p in scaling["pop3"]:
        out.append("| POP3 + split, {} | {} messages | {:.3f} | {:.0f} MB | {} |".format(
            p["who"], p["messages"], p["seconds"], p["rss_mb"], "yes" if p["ok"] else "NO"))
    out.append("")
    return "\n".join(out)


def plot(tables, scaling, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return "no matplotlib (python3-matplotlib): no plot"
    fig, axes = plt.subplots(1, 3, figsize=(17, 6.5))
    from matplotlib.ticker import ScalarFormatter
    names, values, colours = [], [], []
    for t in tables:
        for r in t["rows"]:
            if r["kind"] == "ours" and r.get("ratio_best_peer"):
                names.append("{}\n{}".format(t["key"], r["name"].replace("tavrel ", "")[:34]))
                values.append(r["ratio_best_peer"])
                colours.append("tab:green" if r["ratio_best_peer"] >= 1 else "tab:red")
    ax = axes[0]
    ax.barh(range(len(values)), values, color=colours)
    ax.set_yticks(range(len(values)))
    ax.set_yticklabels(names, fontsize=6)
    ax.invert_yaxis()
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_xscale("log")
    for i, v in enumerate(values):
        ax.text(v, i, " {:.2f}".format(v), va="center", fontsize=6)
    ax.set_xlabel("speed / best peer's (log)")
    ax.set_title("The component against the best peer of each table")
    for who, style in (("tavrel", "o-"), ("GMime 3", "s--")):
        pts = [p for p in scaling["split"] if p["who"] == who]
        if pts:
            axes[1].plot([p["mb"] for p in pts], [p["seconds"] for p in pts], style, label=who + " time")
            ax2 = axes[1].twinx() if who == "tavrel" else ax2
            ax2.plot([p["mb"] for p in pts], [p["rss_mb"] for p in pts], style, alpha=0.4,
                     label=who + " peak RSS")
    axes[1].set_xscale("log")
    axes[1].set_yscale("log")
    axes[1].set_xlabel("message size, MB")
    axes[1].set_ylabel("seconds (log)")
    axes[1].set_title("Splitting: time and peak RSS")
    axes[1].legend(loc="upper left", fontsize=8)
    if scaling["split"]:
        ax2.set_ylabel("peak RSS, MB")
        ax2.set_ylim(bottom=0)
        ax2.legend(loc="lower right", fontsize=8)
    pts = scaling["pop3"]
    if pts:
        axes[2].plot([p["messages"] for p in pts], [p["seconds"] for p in pts], "o-", label="time")
        axes[2].set_xscale("log")
        axes[2].set_yscale("log")
        ax3 = axes[2].twinx()
        ax3.plot([p["messages"] for p in pts], [p["rss_mb"] for p in pts], "o--", color="tab:orange",
                 label="peak RSS")
        ax3.set_ylim(bottom=0)
        ax3.set_ylabel("peak RSS, MB")
        ax3.legend(loc="lower right", fontsize=8)
        axes[2].legend(loc="upper left", fontsize=8)
    for a in (axes[1], axes[2]):
        for axis in (a.xaxis, a.yaxis):
            axis.set_major_formatter(ScalarFormatter())
            axis.set_minor_formatter(ScalarFormatter() if a is axes[2] and axis is a.yaxis else
                                     matplotlib.ticker.NullFormatter())
    axes[2].set_xlabel("messages")
    axes[2].set_ylabel("seconds (log)")
    axes[2].set_title("POP3 retrieval + split: time and peak RSS")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    return None


def machine_facts():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(next(l for l in f if l.startswith("MemTotal")).split()[1])
            mem = "{:.0f} GiB".format(kb / 1024 / 1024)
    except (OSError, StopIteration):
        pass
    versions = {}
    for pkg in ("ripmime", "mpack", "libgmime-3.0-0", "msmtp", "fetchmail", "postfix", "dovecot-core",
                "python3-aiosmtpd", "coreutils", "libc6", "python3", "g++"):
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True)
        versions[pkg] = r.stdout.strip() or "not installed"
    facts = {"cpu": model, "cpus": os.cpu_count(), "memory": mem, "kernel": platform.release(),
             "os": platform.freedesktop_os_release().get("PRETTY_NAME", "") if hasattr(
                 platform, "freedesktop_os_release") else "", "versions": versions,
             "date": datetime.datetime.now().isoformat(timespec="seconds")}
    facts["summary"] = "{}, {} CPUs visible, {}, {}, Linux {}; {}".format(
        facts["cpu"], facts["cpus"], facts["memory"], facts["os"], facts["kernel"], facts["date"])
    return facts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--windows-build", default=None,
                        help="the Windows build of tavrel-bench for the Wine column (default BUILD-windows)")
    parser.add_argument("--out", default=None, help="results folder (default bench/results, "
                        "or build/bench/quick in --quick mode)")
    parser.add_argument("--replot", action="store_true",
                        help="only draw latest.png again from latest.json")
    args = parser.parse_args()
    if args.replot:
        out = args.out or os.path.join(HERE, "results")
        with open(os.path.join(out, "latest.json")) as f:
            saved = json.load(f)
        problem = plot(saved["tables"], saved["scaling"], os.path.join(out, "latest.png"))
        return 1 if problem else 0
    if args.quick:
        cfg = {"mode": "quick", "split_sizes": [0.25, 1, 2], "small": 40, "compose_mb": 2,
               "codec_mb": 2, "smtp_small": 30, "smtp_big": 2, "smtp_big_mb": 1, "pop_big": 2,
               "pop_big_mb": 2, "pop_scale": [5, 10, 40], "name_parts": 300}
    else:
        cfg = {"mode": "full", "split_sizes": [1, 10, 100], "small": 1000, "compose_mb": 100,
               "codec_mb": 100, "smtp_small": 1000, "smtp_big": 10, "smtp_big_mb": 10, "pop_big": 5,
               "pop_big_mb": 20, "pop_scale": [10, 100, 1000], "name_parts": 10000}
    args.runs = args.runs or (1 if args.quick else 3)
    cfg_inputs = dict(cfg, inputs=3)  # bump when the inputs change
    cfg["runs"] = args.runs
    args.out = args.out or (os.path.join(args.build, "quick") if args.quick else os.path.join(HERE, "results"))
    os.makedirs(args.out, exist_ok=True)
    b = Bench(args)
    for prog in ("tavrel-bench", "iconv-bench", "raw-mail", "mail-sink", "layout-ops"):
        if not b.program(prog):
            sys.exit("bench: {} is not built in {}".format(prog, b.build))
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    scaling = {"split": [], "pop3": []}
    started = time.time()
    try:
        print("bench: preparing inputs", file=sys.stderr, flush=True)
        facts = make_inputs(b.work, cfg_inputs)
        b.wine.start()
        bench_split(b, facts, cfg)
        bench_split_names(b, facts, cfg)
        bench_compose(b, facts, cfg)
        bench_codecs(b, facts, cfg)
        state = start_servers(b, facts, cfg)
        bench_smtp(b, facts, cfg, state)
        bench_sink(b, facts, cfg)
        bench_pop3(b, facts, cfg, state)
        bench_tls(b, facts, cfg, state)
        print("== scaling", file=sys.stderr, flush=True)
        scaling["split"] = bench_split_scaling(b, facts, cfg)
        scaling["pop3"] = bench_pop3_scaling(b, facts, cfg, state)
    finally:
        stop_servers()
        shutil.rmtree(b.out, ignore_errors=True)
    ratios(b.tables)
    machine = machine_facts()
    machine["wine"] = dict(b.wine.facts, missing=b.wine.missing)
    text = markdown(b.tables, scaling, machine, cfg)
    print(text)
    with open(os.path.join(args.out, "latest.md"), "w") as f:
        f.write(text)
    result = {"machine": machine, "config": cfg, "seconds": time.time() - started, "tables": [
        {"key": t.key, "title": t.title, "unit": t.unit, "amount": t.amount, "rows": t.rows}
        for t in b.tables], "scaling": scaling, "component_failures": b.component_failures}
    with open(os.path.join(args.out, "latest.json"), "w") as f:
        json.dump(result, f, indent=1, ensure_ascii=False)
    problem = plot(result["tables"], scaling, os.path.join(args.out, "latest.png"))
    if problem:
        print("bench: " + problem, file=sys.stderr)
    print("bench: results in {} ({:.0f} s)".format(args.out, time.time() - started), file=sys.stderr)
    if b.component_failures:
        print("bench: the component's results are wrong:\n  " + "\n  ".join(b.component_failures),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
