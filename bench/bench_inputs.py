"""The inputs of the benchmark, made from a fixed seed: big and small
messages, texts in windows-1251, the mailboxes the servers hold."""

from bench_support import *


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


def html_with_head(size):
    head = (b"<html><head>\r\n<meta http-equiv=\"Content-Type\"\r\n content=\"text/html; charset=utf-8\">\r\n")
    piece = b"<meta name=\"x\"\r\n content=\"y\"><style\r\n>p.c{color:#333}</style>\r\n"
    head += piece * max(1, (size - len(head)) // len(piece))
    return head + "</head><body><p>\u041f\u0440\u0438\u0432\u0435\u0442</p></body></html>\r\n".encode("cp1251")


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
    # HTML bodies whose head is most of them (styles and META elements split
    # over lines), and texts of the same sizes.
    facts["html_heads"] = {}
    for size in cfg["html_head_mb"]:
        html = html_with_head(int(size * MB))
        path = os.path.join(inp, "head-{}.html".format(size))
        with open(path, "wb") as f:
            f.write(html)
        text = os.path.join(inp, "head-{}.txt".format(size))
        with open(text, "wb") as f:
            f.write(text_1251(rng, len(html)))
        facts["html_heads"][str(size)] = {"html": path, "text": text}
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
