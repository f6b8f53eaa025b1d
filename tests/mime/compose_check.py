"""Reads a composed message with Python's email package and prints what it
decodes, one tab-separated record a line, values as hex of UTF-8 (texts) or
of the raw bytes (attachments). Exit status 2 on a charset it cannot map."""
import email
import email.header
import re
import sys

# Charset names the composer writes, as Python's codecs know them. The old
# Mac OS Cyrillic table differs from mac_cyrillic only in characters the
# tests do not use.
CODECS = {
    "windows-1251": "cp1251",
    "koi8-r": "koi8_r",
    "iso-8859-5": "iso8859_5",
    "cp866": "cp866",
    "macintosh": "mac_cyrillic",
    "x-mac-cyrillic": "mac_cyrillic",
    "utf-7": "utf_7",
    "utf-8": "utf_8",
    "iso-10646-ucs-2": "utf_16_be",
}


def codec(name):
    try:
        return CODECS[name.lower()]
    except KeyError:
        sys.exit(2)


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
            text += chunk.decode(codec(charset))
    return text


def hexed(text):
    return text.encode("utf-8").hex()


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_bytes(f.read())
    out = []
    for name in ("From", "To", "Subject"):
        values = msg.get_all(name) or []
        out.append("header\t%s\t%d\t%s" % (name, len(values), hexed(decode_words(values[0]) if values else "")))
    out.append("type\t%s\t%s" % (msg.get_content_type(), msg.get_boundary() or ""))
    defects = len(msg.defects)
    parts = [msg] if not msg.is_multipart() else [p for p in msg.walk() if not p.is_multipart()]
    for part in parts:
        defects += len(part.defects)
        payload = part.get_payload(decode=True)
        charset = part.get_param("charset") or ""
        name = part.get_param("name")
        if part.get_content_maintype() == "text" and name is None:
            body = hexed(payload.decode(codec(charset)))
        else:
            body = payload.hex()
        out.append("part\t%s\t%s\t%s\t%s\t%s" % (
            part.get_content_type(), charset, part.get("Content-Transfer-Encoding", ""),
            hexed(decode_words(name)) if name is not None else "-", body))
    out.append("defects\t%d" % defects)
    sys.stdout.write("\n".join(out) + "\n")


main()
