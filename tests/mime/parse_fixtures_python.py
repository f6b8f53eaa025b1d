#!/usr/bin/env python3
"""Every golden case with a record/ read independently by Python's email
package: the message's text, its HTML and its attachments (names and bytes)
as a mail reader shows them, compared with what the case's record/ and
tree/Attachment/ hold (and so with what the component gives, which the golden
test checks). Where the RFCs and Python part ways with the component, the
case says so below and compares what still agrees.

Usage: parse_fixtures_python.py DATA_DIR
"""
import base64
import codecs
import email
import email.policy
import os
import quopri
import re
import sys

data_dir = sys.argv[1]
failures = []

# Cases whose text Python reads otherwise, and why.
TEXT_DIFFERS = {
    # Boundary lines match here without regard to letter case, as the
    # component always has; Python matches them exactly, so "--Q" is text.
    "missing_closing_delimiter",
    # A GIF's bytes as text without a charset: Python reads them as US-ASCII,
    # the component as windows-1251; the attachment holds the bytes either way.
    "single_part_gif_named_as_text",
}

ATTACHMENT_TYPES = ("application", "image", "video", "audio", "model", "font")


# Characters windows-1251 lacks become spaces in texts and "_" in names.
codecs.register_error("space", lambda e: (" ", e.end))
codecs.register_error("underscore", lambda e: ("_", e.end))
CRLF = email.policy.default.clone(linesep="\r\n")


def cp1251(text, errors="underscore"):
    return text.encode("cp1251", errors=errors)


def forwarded(part):
    """The message a message/rfc822 part holds. RFC 2046 allows it no
    base64 or quoted-printable; Python then reads the encoded text as the
    message, the component decodes it first, and so does this."""
    inner = part.get_payload(0)
    encoding = str(part.get("content-transfer-encoding", "")).strip().lower()
    if encoding not in ("base64", "quoted-printable"):
        return inner, False
    encoded = inner.as_bytes(policy=CRLF)
    decoded = base64.b64decode(b"".join(encoded.split())) if encoding == "base64" else quopri.decodestring(encoded)
    return email.message_from_bytes(decoded, policy=email.policy.default), decoded


def leaves(part, alternative=None, branch=0, parent=None):
    """Leaf parts in message order with the multipart/alternative around them
    (an object and the branch index) and the parent multipart subtype."""
    if part.is_multipart() and part.get_content_maintype() == "multipart":
        subtype = part.get_content_subtype()
        for index, child in enumerate(part.get_payload(), start=1):
            if subtype == "alternative":
                yield from leaves(child, id(part), index, subtype)
            else:
                yield from leaves(child, alternative, branch, subtype)
    else:
        yield part, alternative, branch, parent


def subject_name(message):
    subject = str(message.get("subject", "") or "")
    for c in "/\\:":
        subject = subject.replace(c, "_")
    subject = subject.lstrip(" \t")
    return (subject + ".eml") if subject else "message.eml"


def read(message, wrapped):
    """Python's reading: (texts, html, [(name, bytes or None)])."""
    texts, html, attachments = [], None, []
    chosen = {}
    for number, (part, alternative, branch, parent) in enumerate(leaves(message), start=1):
        media = part.get_content_type()
        if parent == "digest" and "content-type" not in part:
            media = "message/rfc822"
        maintype = media.split("/")[0]
        name = part.get_filename()
        if media in ("message/rfc822", "message/global"):
            inner, decoded = forwarded(part)
            attachments.append((cp1251(subject_name(inner)), (inner, decoded)))
            continue
        if maintype in ATTACHMENT_TYPES:
            attachments.append((cp1251(name or f"attachment{number}.bin"), part.get_payload(decode=True)))
            continue
        generic = ".html" if media == "text/html" else ".ics" if media == "text/calendar" else ".txt"
        # A message that is not multipart shows its body, named or not, and
        # a named one is its file as well.
        as_file = part.get_content_disposition() == "attachment" or (name is not None and wrapped)
        if name is not None and not as_file and not wrapped:
            attachments.append((cp1251(name), part.get_payload(decode=True)))
        kind = "html" if media == "text/html" else "text"
        if not as_file and kind == "html":
            if html is None:
                html = part
                continue
            as_file = True
        if not as_file and kind == "text" and alternative is not None:
            if alternative not in chosen and media == "text/plain":
                chosen[alternative] = branch
            as_file = chosen.get(alternative) != branch
        if as_file:
            attachments.append((cp1251(name or f"attachment{number}{generic}"), part.get_payload(decode=True)))
            continue
        if part.is_multipart():
            # message/delivery-status: Python gives its header blocks.
            text = b"".join(block.as_bytes(policy=CRLF) for block in part.get_payload()).decode("ascii")
            text = text[:-2] if text.endswith("\r\n\r\n") else text
        else:
            body = part.get_payload(decode=True) or b""
            text = body.decode(part.get_content_charset() or "us-ascii", errors="replace")
        # The component keeps the CR LF that RFC 2046 gives to the boundary
        # after a text part; Python hands it to the boundary. In base64 it
        # decodes to nothing either way.
        if wrapped and str(part.get("content-transfer-encoding", "")).strip().lower() != "base64":
            text += "\r\n"
        texts.append(cp1251(text, "space"))
    return texts, html, attachments


def join(texts):
    out = b""
    for t in texts:
        if not t:
            continue
        if out and not out.endswith(b"\r\n\r\n"):
            out += b"\r\n" if out.endswith(b"\r\n") else b"\r\n\r\n"
        out += t
    return out


def unlabelled(html):
    return re.sub(rb"""(?i)(charset\s*=\s*["']?)[^"'\s;>/]*""", rb"\1", html)


def check(case, condition, what):
    if not condition:
        failures.append(f"{case}: {what}")
        print(f"FAIL {case}: {what}")


for case in sorted(os.listdir(data_dir)):
    record = os.path.join(data_dir, case, "record")
    if not os.path.isdir(record):
        continue
    raw = open(os.path.join(data_dir, case, "message.eml"), "rb").read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    texts, html, attachments = read(message, message.is_multipart())
    want_text = open(os.path.join(record, "text"), "rb").read() if os.path.exists(os.path.join(record, "text")) else None
    if case in TEXT_DIFFERS:
        pass
    elif want_text is not None:
        check(case, join(texts) == want_text, f"text {join(texts)!r} != {want_text!r}")
    else:
        check(case, not texts, "Python finds a text where the record has none")
    html_path = os.path.join(record, "html")
    check(case, (html is None) == (not os.path.exists(html_path)), "HTML present in one reading only")
    if html is not None and os.path.exists(html_path):
        got = cp1251(html.get_payload(decode=True).decode(html.get_content_charset() or "us-ascii", errors="replace"),
                     "space")
        # As for a text, the boundary's CR LF stays with the HTML.
        if message.is_multipart() and str(html.get("content-transfer-encoding", "")).strip().lower() != "base64":
            got += b"\r\n"
        # The sender's HTML byte for byte, but for the charset label it
        # declares, which names windows-1251 now.
        want = open(html_path, "rb").read()
        check(case, unlabelled(got) == unlabelled(want), "HTML differs")
    names = [n.decode("cp1251") for n in open(os.path.join(record, "attachments"), "rb").read().split(b"\n") if n]
    check(case, [cp1251(n) for n in names] == [a[0] for a in attachments],
          f"attachment names {names} != {[a[0].decode('cp1251') for a in attachments]}")
    folder = os.path.join(data_dir, case, "tree", "Attachment")
    for (name, want), shown in zip(attachments, names):
        got = open(os.path.join(folder, shown), "rb").read()
        if isinstance(want, tuple):
            # Python gives a forwarded message parsed, not its bytes: the
            # file must parse to the same message.
            inner = email.message_from_bytes(got, policy=email.policy.default)
            check(case, inner.as_bytes() == want[0].as_bytes(), f"{shown}: forwarded message differs")
            # And byte for byte: the part's body up to its boundary's CR LF,
            # or what its wrong encoding held.
            if want[1]:
                check(case, got == want[1], f"{shown}: not the decoded bytes")
            else:
                check(case, (b"\r\n\r\n" + got + b"\r\n--") in raw, f"{shown}: not the part's bytes")
        else:
            check(case, got == want, f"{shown}: bytes differ ({len(got)} != {len(want or b'')})")

if failures:
    sys.exit(1)
print("all cases agree with Python's reading")
