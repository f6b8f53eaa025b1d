"""The tables: each benchmark runs the component and its peers on the same
inputs and adds its rows."""

from bench_support import *
from bench_peers import smtp_check, postfix_check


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
        if key == "split-small":
            bench_remove(b, len(msgs), [ours, "split", "{out}"] + msgs)


def bench_remove(b, count, split_argv):
    """Disconnect's part after a download: the message folders removed, each
    tree from a fresh copy of one split, beside rm -rf."""
    ours = b.program("tavrel-bench")
    template = os.path.join(b.work, "remove-template")
    shutil.rmtree(template, ignore_errors=True)
    os.makedirs(template)
    argv = [a.replace("{out}", template) for a in split_argv]
    if subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return

    def fill():
        os.rmdir(b.out)
        shutil.copytree(template, b.out)

    def emptied(out):
        left = os.listdir(out)
        return (not left, "" if not left else "{} entries left".format(len(left)))

    t = b.table("remove-small", "Remove the folders of {} small split messages (Disconnect)".format(count),
                "msg/s", count)
    b.row(t, "tavrel RemoveFolderTree", "ours", [ours, "remove", "{out}"], emptied, before=fill)
    b.row(t, "tavrel by folder search and whole paths (before)", "ref", [ours, "remove-by-search", "{out}"],
          emptied, before=fill, gate=False)
    b.row(t, "rm -rf", "peer", ["sh", "-c", "rm -rf {out}/*"], emptied, before=fill)
    shutil.rmtree(template, ignore_errors=True)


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


def bench_compose_html(b, facts, cfg):
    """Sending an HTML body costs what the same bytes as a text cost, however
    large its head: the rows of each size against the text row beside it."""
    ours = b.program("tavrel-bench")
    for size in cfg["html_head_mb"]:
        inputs = facts["html_heads"][str(size)]
        t = b.table("compose_html_{}".format(size),
                    "Compose an HTML body with a {} MB head".format(size), "MB/s",
                    os.path.getsize(inputs["html"]) / MB)
        # The META label rewritten, quoted-printable in the part.
        b.row(t, "tavrel, HTML body", "ours", [ours, "compose-html", "{out}/m.eml", inputs["html"]],
              check_contains("m.eml", b"charset=3Dkoi8-r"))
        b.row(t, "tavrel, the same size as a text", "ref", [ours, "compose", "{out}/m.eml", inputs["text"]],
              check_contains("m.eml", b"Content-Transfer-Encoding: quoted-printable"),
              note="no HTML to rewrite")


def check_contains(path_in_out, needle):
    def check(outdir):
        path = os.path.join(outdir, path_in_out)
        if not os.path.exists(path):
            return False, "no output"
        with open(path, "rb") as f:
            found = needle in f.read()
        return found, "holds {!r}".format(needle) if found else "{!r} missing".format(needle)
    return check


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
