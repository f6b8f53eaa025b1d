"""Checks a message as an SMTP server stored it against what the script set,
reading it with Python's email package only.

    /usr/bin/python3 check_sent.py MESSAGE.eml EXPECT.json

EXPECT.json: {"from": [name, addr], "to": [name, addr], "subject": S,
"text": S or null (no text part), "charset": N, "encoding": E,
"attachments": [{"name": S, "type": S, "file": PATH}, ...]}.
Texts compare with line ends made LF and the final line end dropped: the
server keeps the CR LF that ends the data. Prints every mismatch; exit 1.
"""
import email
import email.header
import re
import email.utils
import json
import sys


def mac_cyrillic_10007(data):
    # Python's mac_cyrillic is Apple's later table; code page 10007 differs
    # at three bytes.
    fix = {0xA2: "\u00a2", 0xB6: "\u2202", 0xFF: "\u00a4"}
    return "".join(fix.get(b) or bytes([b]).decode("mac_cyrillic") for b in data)


DECODERS = {
    "windows-1251": lambda b: b.decode("cp1251"),
    "koi8-r": lambda b: b.decode("koi8_r"),
    "iso-8859-5": lambda b: b.decode("iso8859_5"),
    "cp866": lambda b: b.decode("cp866"),
    "x-mac-cyrillic": mac_cyrillic_10007,
    "utf-7": lambda b: b.decode("utf_7"),
    "utf-8": lambda b: b.decode("utf_8"),
    "iso-10646-ucs-2": lambda b: b.decode("utf_16_be"),
}


def decode(data, charset):
    return DECODERS[charset.lower()](data)


def decode_words(raw):
    # Unfolded first: decode_header drops the blank of a folded line.
    raw = re.sub(r"\r?\n(?=[ \t])", "", raw)
    text = ""
    for chunk, charset in email.header.decode_header(raw):
        if isinstance(chunk, str):
            text += chunk
        elif charset is None:
            text += chunk.decode("ascii")
        else:
            text += decode(chunk, charset)
    return text


def lines(text):
    text = text.replace("\r\n", "\n")
    return text[:-1] if text.endswith("\n") else text


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_bytes(f.read())
    with open(sys.argv[2], encoding="utf-8") as f:
        want = json.load(f)
    problems = []

    def same(what, got, expected):
        if got == expected:
            return
        if isinstance(got, str) and isinstance(expected, str) and len(got) + len(expected) > 200:
            at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                      min(len(got), len(expected)))
            problems.append("%s: %d and %d characters, first difference at %d: got %r, expected %r"
                            % (what, len(got), len(expected), at, got[at:at + 20], expected[at:at + 20]))
        else:
            problems.append("%s: got %r, expected %r" % (what, got, expected))

    for field in ("from", "to"):
        values = msg.get_all(field) or []
        same(field + " count", len(values), 1)
        if values:
            name, addr = email.utils.parseaddr(decode_words(values[0]))
            same(field, [name, addr], want[field])
    subjects = msg.get_all("Subject") or []
    same("subject count", len(subjects), 1)
    if subjects:
        same("subject", decode_words(subjects[0]), want["subject"])

    parts = [p for p in msg.walk() if not p.is_multipart()]
    attachments = want["attachments"]
    same("content type", msg.get_content_type(),
         "multipart/mixed" if attachments else "text/plain")
    texts = [p for p in parts if p.get_param("name") is None]
    files = [p for p in parts if p.get_param("name") is not None]
    if want["text"] is None:
        same("text parts", len(texts), 0)
    else:
        same("text parts", len(texts), 1)
    for part in texts[:1]:
        charset = part.get_param("charset") or ""
        same("charset", charset, want["charset"])
        same("encoding", part.get("Content-Transfer-Encoding", ""), want["encoding"])
        if charset.lower() in DECODERS:
            data = part.get_payload(decode=True)
            # The line end the server keeps is no text of UCS-2.
            if data.endswith(b"\r\n"):
                data = data[:-2]
            body = decode(data, charset)
            same("text", lines(body), lines(want["text"]))
    same("attachment parts", len(files), len(attachments))
    for i, (part, expected) in enumerate(zip(files, attachments)):
        same("attachment %d name" % i, decode_words(part.get_param("name")), expected["name"])
        same("attachment %d type" % i, part.get_content_type(), expected["type"])
        same("attachment %d encoding" % i, part.get("Content-Transfer-Encoding", ""), "base64")
        with open(expected["file"], "rb") as f:
            data = f.read()
        got = part.get_payload(decode=True)
        if got != data:
            problems.append("attachment %d: %d bytes differ from the %d of the file"
                            % (i, len(got), len(data)))
    for defect in msg.defects + [d for p in parts for d in p.defects]:
        problems.append("defect: %r" % defect)
    sys.stdout.write("".join(p + "\n" for p in problems))
    sys.exit(1 if problems else 0)


main()
