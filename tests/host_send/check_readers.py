"""Reads messages as an SMTP server stored them with independent readers and
checks them against what the script set.

    /usr/bin/python3 check_readers.py DIR

DIR holds, for n = 1, 2, ...: n.eml (the data as stored), n.env.json (the
envelope: mail_from, rcpt_tos) and n.expect.json:
  {"from": [name, addr], "to": [[name, addr], ...], "cc": [...],
   "reply_to": [...], "bcc": [addr, ...], "subject": S, "text": S or null,
   "html": S or null, "attachments": [{"name": S, "file": PATH}, ...],
   "charset": S, "encoding": S, "rules": {RULE: reason, ...}}
Checks: Python's email package with policy.default (no defects, every value
as written); the wire (line lengths, Bcc only in the envelope); and
SpamAssassin (spamassassin -L -t), where no rule may fire but the
informational NO_RECEIVED and NO_RELAYS, HTML_MESSAGE for HTML, and the
rules the expectation explains. Prints "n: problem" lines; exit 1 on any.
"""
import codecs
import concurrent.futures
import email
import email.header
import email.policy
import json
import os
import re
import shutil
import subprocess
import sys

# Names the component writes that Python's codecs lack. The old Mac OS
# Cyrillic table differs from mac_cyrillic only where the tests write nothing.
ALIASES = {"iso_10646_ucs_2": "utf_16_be", "x_mac_cyrillic": "mac_cyrillic"}


def search(name):
    target = ALIASES.get(name.replace("-", "_").lower())
    return codecs.lookup(target) if target else None


codecs.register(search)

ALWAYS = {"NO_RECEIVED", "NO_RELAYS"}


def lines_of(text):
    text = text.replace("\r\n", "\n")
    return text[:-1] if text.endswith("\n") else text


def header_lines(raw_header):
    return raw_header.split(b"\r\n")


def check_wire(data, want, problems):
    head, _, body = data.partition(b"\r\n\r\n")
    for line in header_lines(head):
        if len(line) > 78:
            value = line.split(b":", 1)[-1].strip() if not line[:1].isspace() else line.strip()
            if b" " in value or b"\t" in value:
                problems.append("header line of %d characters that could be folded: %r"
                                % (len(line), line[:90]))
    # Lines of every quoted-printable or base64 part body.
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for part in msg.walk():
        if part.is_multipart():
            continue
        cte = (part.get("Content-Transfer-Encoding") or "").lower()
        if cte not in ("quoted-printable", "base64"):
            continue
        payload = part.get_payload(decode=False)
        for line in payload.splitlines():
            if len(line) > 76:
                problems.append("%s line of %d characters in %s"
                                % (cte, len(line), part.get_content_type()))
                break
            if cte == "quoted-printable" and line.endswith((" ", "\t")):
                problems.append("quoted-printable line ends in white space")
                break
    for addr in want["bcc"]:
        if addr.encode() in data:
            problems.append("Bcc address %s in the message data" % addr)


def addresses(header):
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def rfc2047_name(raw_name):
    """A display name decoded as RFC 2047 6.2 says: blanks between adjacent
    encoded words dropped. policy.default keeps them inside a phrase."""
    text, last = "", None
    for chunk, charset in email.header.decode_header(raw_name):
        piece = chunk if isinstance(chunk, str) else chunk.decode(charset or "ascii")
        if last is not None and (charset is None) != (last is None):
            piece = piece if piece[:1].isspace() or text[-1:].isspace() else " " + piece
        text += piece
        last = charset
    return text.strip().strip('"')


def same_addresses(what, header, raw, expected, problems):
    """Python's reading must match, except that a name split over several
    encoded words may show a doubled blank where a word ended after one;
    the RFC 2047 reading of the raw name must then match exactly."""
    got = addresses(header)
    if got == expected:
        return
    if len(got) == len(expected) and all(g[1] == e[1] for g, e in zip(got, expected)):
        raw_items = re.findall(r'((?:"(?:[^"\\]|\\.)*"|[^,"<])*)<([^>]*)>', raw or "")
        rfc = {box: rfc2047_name(name.strip()) for name, box in raw_items}
        if all(" ".join(g[0].split()) == " ".join(e[0].split()) and
               rfc.get(e[1], e[0]) == e[0] for g, e in zip(got, expected)):
            return
    problems.append("%s: got %r, expected %r" % (what, got, expected))


def check_python(data, want, problems):
    msg = email.message_from_bytes(data, policy=email.policy.default)

    def same(what, got, expected):
        if got != expected:
            g, e = repr(got), repr(expected)
            problems.append("%s: got %s, expected %s" % (what, g[:300], e[:300]))

    defects = list(msg.defects)
    for name, value in msg.items():
        defects += [(name, d) for d in getattr(value, "defects", ())]
    for part in msg.walk():
        if part is msg:
            continue
        defects += list(part.defects)
        for name, value in part.items():
            for d in getattr(value, "defects", ()):
                # Accepted: an encoded word inside the quoted Content-Type
                # name, which readers that ignore Content-Disposition want.
                text = str(d).lower().replace("-", " ")
                if name.lower() == "content-type" and "encoded word" in text:
                    continue
                defects.append((name, d, str(value)[:100]))
    for d in defects:
        problems.append("defect: %r" % (d,))

    same("from", addresses(msg["From"]), [want["from"]])
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    unfold = lambda v: re.sub(r"\r?\n(?=[ \t])", "", v) if v else v
    same_addresses("to", msg["To"], unfold(raw["To"]), want["to"], problems)
    same_addresses("cc", msg["Cc"], unfold(raw["Cc"]), want["cc"], problems)
    same_addresses("reply-to", msg["Reply-To"], unfold(raw["Reply-To"]), want["reply_to"], problems)
    same("bcc header", msg["Bcc"], None)
    same("subject", str(msg["Subject"] or ""), want["subject"])

    plain = msg.get_body(("plain",))
    html = msg.get_body(("html",))
    if want["html"] is not None:
        same("html part", html is not None, True)
        same("alternative", msg.get_content_type() if not want["attachments"] else
             next((p.get_content_type() for p in msg.iter_parts()), ""), "multipart/alternative")
    else:
        same("html part", html, None)
    for part, kind in ((plain, "plain"), (html, "html")):
        if part is None:
            continue
        same(kind + " charset", part.get_param("charset"), want["charset"])
        same(kind + " encoding", part.get("Content-Transfer-Encoding"), want["encoding"])
    if want["text"] is not None:
        if plain is None:
            problems.append("no text/plain part")
        else:
            same("text", lines_of(plain.get_content()), lines_of(want["text"]))
    elif want["html"] is not None and plain is not None and not plain.get_content().strip():
        problems.append("the plain alternative of an HTML body is empty")
    if want["html"] is not None and html is not None:
        got = lines_of(html.get_content())
        body = lines_of(want["html"]).split("</head>", 1)[-1]
        if not got.endswith(body):
            problems.append("html body: got %r" % got[-200:])
        meta = re.search(r'charset=([^"]+)"', got)
        if meta and meta.group(1) != want["charset"]:
            problems.append("html META names %s" % meta.group(1))

    # Inline images are read by their Content-ID; the rest are attachments.
    files = [p for p in msg.iter_attachments() if p["Content-ID"] is None]
    same("attachment count", len(files), len(want["attachments"]))
    for i, (part, expected) in enumerate(zip(files, want["attachments"])):
        same("attachment %d name" % i, part.get_filename(), expected["name"])
        same("attachment %d disposition" % i, part.get_content_disposition(), "attachment")
        with open(expected["file"], "rb") as f:
            same("attachment %d bytes" % i, part.get_payload(decode=True) == f.read(), True)


def check_business(data, want, problems):
    """Inline images, the script's fields, priority, receipt and reply."""
    def same(what, got, expected):
        if got != expected:
            problems.append("%s: got %r, expected %r" % (what, got, expected))

    msg = email.message_from_bytes(data, policy=email.policy.default)
    by_cid = {str(p["Content-ID"]): p for p in msg.walk() if p["Content-ID"] is not None}
    same("content ids", sorted(by_cid), sorted("<%s>" % i["cid"] for i in want.get("images", [])))
    related = [p for p in msg.walk() if p.get_content_type() == "multipart/related"]
    for image in want.get("images", []):
        part = by_cid.get("<%s>" % image["cid"])
        if part is None:
            continue
        same("image %s disposition" % image["cid"], part.get_content_disposition(), "inline")
        same("image %s name" % image["cid"], part.get_filename(), image["name"])
        with open(image["file"], "rb") as f:
            same("image %s bytes" % image["cid"], part.get_payload(decode=True) == f.read(), True)
        if want["html"] is not None:
            inside = [r for r in related if part in r.get_payload()]
            same("image %s in a multipart/related" % image["cid"], len(inside), 1)
            for r in inside:
                same("related root", r.get_payload()[0].get_content_type(), "text/html")
                same("related type", r.get_param("type"), "text/html")
                html = r.get_payload()[0].get_content()
                if "cid:" + image["cid"] not in html and image["cid"] != "stamp":
                    problems.append("the HTML does not name cid:%s" % image["cid"])
    if want.get("images") and want["html"] is not None and not want["attachments"]:
        same("top type", msg.get_content_type(), "multipart/alternative")
    for name, value in want.get("fields", []):
        same("field " + name, str(msg[name]) if msg[name] is not None else None, value)
    priority = want.get("priority", 0)
    expected = {0: (None, None, None), 1: ("1", "High", "urgent"), 2: ("5", "Low", "non-urgent")}
    got = tuple(str(msg[n]) if msg[n] is not None else None
                for n in ("X-Priority", "Importance", "Priority"))
    same("priority fields", got, expected[priority])
    # Python keeps this field unstructured: read it as an address list.
    receipt = msg["Disposition-Notification-To"]
    if receipt is not None:
        raw = email.message_from_bytes(data, policy=email.policy.compat32)
        receipt = email.policy.default.header_factory(
            "To", re.sub(r"\r?\n(?=[ \t])", "", raw["Disposition-Notification-To"]))
    same("receipt", addresses(receipt) if receipt is not None else None, want.get("receipt"))
    reply = want.get("in_reply_to")
    for name in ("In-Reply-To", "References"):
        same(name, str(msg[name]) if msg[name] is not None else None, reply)


def spam_rules(data):
    run = subprocess.run(["spamassassin", "-L", "-t"], input=data, capture_output=True,
                         timeout=300)
    head = run.stdout.split(b"\n\n", 1)[0].decode("latin-1").replace("\n\t", " ")
    found = re.search(r"^X-Spam-Status:.*?tests=([^\n]*?)\s*(?:autolearn|version|$)", head,
                      re.M | re.S)
    if not found:
        return None
    return {r.strip() for r in found.group(1).replace("\n", " ").split(",") if r.strip() and r.strip() != "none"}


def main():
    folder = sys.argv[1]
    numbers = sorted(int(n.split(".")[0]) for n in os.listdir(folder) if n.endswith(".expect.json"))
    have_sa = shutil.which("spamassassin") is not None
    datas, wants, problems = {}, {}, {}
    for n in numbers:
        with open(os.path.join(folder, "%d.eml" % n), "rb") as f:
            datas[n] = f.read()
        with open(os.path.join(folder, "%d.expect.json" % n), encoding="utf-8") as f:
            wants[n] = json.load(f)
        with open(os.path.join(folder, "%d.env.json" % n), encoding="utf-8") as f:
            envelope = json.load(f)
        problems[n] = []
        want = wants[n]
        rcpts = [a for _, a in want["to"]] + [a for _, a in want["cc"]] + want["bcc"]
        if envelope["rcpt_tos"] != rcpts:
            problems[n].append("envelope recipients %r, expected %r" % (envelope["rcpt_tos"], rcpts))
        try:
            check_python(datas[n], want, problems[n])
            check_business(datas[n], want, problems[n])
            check_wire(datas[n], want, problems[n])
        except Exception as e:  # a reader that gives up is a finding too
            problems[n].append("python: %s: %s" % (type(e).__name__, e))
    if have_sa:
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            fired = dict(zip(numbers, pool.map(lambda n: spam_rules(datas[n]), numbers)))
        for n in numbers:
            allowed = ALWAYS | set(wants[n]["rules"])
            if wants[n]["html"] is not None:
                allowed.add("HTML_MESSAGE")
            if fired[n] is None:
                problems[n].append("spamassassin gave no verdict")
                continue
            extra = sorted(fired[n] - allowed)
            if extra:
                problems[n].append("spamassassin rules fired: %s" % ", ".join(extra))
    else:
        print("0: spamassassin is not installed")
    out = ["%d: %s" % (n, p) for n in numbers for p in problems[n]]
    sys.stdout.write("".join(line + "\n" for line in out))
    sys.exit(1 if out else 0)


main()
