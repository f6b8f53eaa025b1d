#!/usr/bin/env python3
"""Composes a mailbox of incoming mail with Python's email package.

Usage: compose_mailbox.py OUTDIR

Writes OUTDIR/1.eml, 2.eml, ... in mailbox order and OUTDIR/manifest.txt,
which says per message what a script must read back, in UTF-8, hex-encoded:
  message <n>
  subject <hex>
  client <hex>
  text <hex>        line ends made LF, final line ends dropped; "-" when empty
  attachment <hex-name> <hex-bytes>   in message order
Malformed messages are built by Python and then broken by hand.
"""
import base64
import sys
from email.message import EmailMessage
import email.policy

POLICY = email.policy.default.clone(linesep="\r\n")
TEXT = "Съешь же ещё этих мягких французских булок, да выпей чаю.\nЁлка, ёжик: 100%\n"

out_dir = sys.argv[1]
manifest = []
count = 0


def hx(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return data.hex() or "-"


def word(text, charset, kind="B"):
    data = text.encode(charset)
    if kind == "B":
        return f"=?{charset}?B?{base64.b64encode(data).decode()}?="
    body = "".join(chr(b) if chr(b).isalnum() and b < 128 else "=%02X" % b for b in data)
    return f"=?{charset}?Q?{body}?="


def save(data, subject, client, text, attachments=()):
    global count
    count += 1
    if not isinstance(data, bytes):
        data = data.as_bytes(policy=POLICY)
    assert b"\n\n" not in data.replace(b"\r\n", b"\n").split(b"\n\n")[0]
    with open(f"{out_dir}/{count}.eml", "wb") as f:
        f.write(data)
    plain = text.replace("\r\n", "\n").rstrip("\n")
    manifest.append(f"message {count}")
    manifest.append(f"subject {hx(subject)}")
    manifest.append(f"client {hx(client)}")
    manifest.append(f"text {hx(plain)}")
    for name, body in attachments:
        manifest.append(f"attachment {hx(name)} {hx(body)}")


class Raw:
    """A message whose From and Subject go out exactly as given: the email
    package would re-encode encoded words of other charsets as utf-8."""

    def __init__(self, subject_header, from_header):
        self.top = f"From: {from_header}\r\nSubject: {subject_header}\r\n".encode("ascii")
        self.msg = EmailMessage(policy=POLICY)
        self.msg["To"] = "tester@example.org"

    def as_bytes(self, policy):
        return self.top + self.msg.as_bytes(policy=policy)


def message(subject_header, from_header):
    return Raw(subject_header, from_header)


# windows-1251 throughout: Q words, quoted-printable text.
subject = "Счёт на оплату"
msg = message(word(subject, "windows-1251", "Q"),
              word("Иван Петров", "windows-1251") + " <ivan@example.ru>")
msg.msg.set_content(TEXT, charset="windows-1251", cte="quoted-printable")
save(msg, subject, "Иван Петров <ivan@example.ru>", TEXT)

# koi8-r alternative: base64 text and its HTML twin.
subject = "Привет из КОИ-8"
msg = message(word(subject, "koi8-r"), word("Мария", "koi8-r") + " <maria@example.ru>")
msg.msg.set_content(TEXT, charset="koi8-r", cte="base64")
msg.msg.add_alternative("<html><body><p>" + TEXT + "</p></body></html>\n", subtype="html",
                    charset="koi8-r", cte="quoted-printable")
save(msg, subject, "Мария <maria@example.ru>", TEXT)

# utf-8 8bit text with two attachments, one named by RFC 2231.
subject = "Отчёт и данные"
msg = EmailMessage(policy=POLICY)
msg["From"] = "Пётр <petr@example.ru>"
msg["To"] = "tester@example.org"
msg["Subject"] = subject
msg.set_content(TEXT, charset="utf-8", cte="8bit")
binary = bytes(range(256)) * 8 + b"\r\n.\r\n\x00end"
report = "Отчёт за май.txt"
report_bytes = "Итоги месяца\r\n".encode("cp1251") * 40
msg.add_attachment(binary, maintype="application", subtype="octet-stream", filename="data.bin")
msg.add_attachment(report_bytes, maintype="application", subtype="octet-stream", filename=report)
save(msg, subject, "Пётр <petr@example.ru>", TEXT, [("data.bin", binary), (report, report_bytes)])

# Malformed header: a space-folded line without a colon inside Subject, and a
# line that continues nothing and has no colon, after the fields that matter:
# that line starts the body, as a reader shows it.
raw = ("From: Sender <sender@example.org>\r\n"
       "To: tester@example.org\r\n"
       "Subject: first half\r\n"
       " second half without a colon\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n"
       "Content-Transfer-Encoding: 8bit\r\n"
       "this line has no colon at all\r\n"
       "X-After: lost\r\n"
       "\r\n" + TEXT.replace("\n", "\r\n")).encode("utf-8")
save(raw, "first half second half without a colon", "Sender <sender@example.org>",
     "this line has no colon at all\nX-After: lost\n\n" + TEXT)

# A multipart without its closing delimiter: both parts still arrive.
subject = "Без закрывающей границы"
msg = message(word(subject, "utf-8"), "Cut <cut@example.org>")
msg.msg.set_content(TEXT, charset="utf-8", cte="base64")
tail = b"last bytes of the attachment\r\n" * 20
msg.msg.add_attachment(tail, maintype="application", subtype="octet-stream", filename="tail.bin")
data = msg.as_bytes(policy=POLICY)
boundary = msg.msg.get_boundary().encode()
closing = b"--" + boundary + b"--"
assert closing in data
data = data[:data.index(closing)]
save(data, subject, "Cut <cut@example.org>", TEXT, [("tail.bin", tail)])

# Attachments only: no text part at all.
subject = "Только вложение"
msg = EmailMessage(policy=POLICY)
msg["From"] = "only@example.org"
msg["To"] = "tester@example.org"
msg["Subject"] = subject
msg.make_mixed()
only = bytes(range(255, -1, -1)) * 3
msg.add_attachment(only, maintype="application", subtype="octet-stream", filename="only.bin")
save(msg, subject, "only@example.org", "", [("only.bin", only)])

# Two inline texts and a forwarded message: the texts joined in order, the
# message an attachment named after its Subject, holding its bytes.
subject = "Две части и пересылка"
msg = EmailMessage(policy=POLICY)
msg["From"] = "list@example.org"
msg["To"] = "tester@example.org"
msg["Subject"] = subject
msg.make_mixed()
first = EmailMessage(policy=POLICY)
first.set_content("Первая часть\n", charset="utf-8", cte="8bit")
second = EmailMessage(policy=POLICY)
second.set_content("Вторая часть\n", charset="koi8-r", cte="quoted-printable")
inner = EmailMessage(policy=POLICY)
inner["From"] = "other@example.org"
inner["Subject"] = "Re: Отчёт"
inner.set_content("Внутри\n", charset="utf-8", cte="base64")
inner.add_attachment(b"inner file", maintype="application", subtype="octet-stream", filename="inner.bin")
forward = EmailMessage(policy=POLICY)
forward.set_content(inner)
for part in (first, second, forward):
    msg.attach(part)
data = msg.as_bytes(policy=POLICY)
inner_bytes = inner.as_bytes(policy=POLICY)
assert b"\r\n\r\n" + inner_bytes + b"\r\n--" in data
save(data, subject, "list@example.org", "Первая часть\n\nВторая часть\n",
     [("Re_ Отчёт.eml", inner_bytes)])

with open(f"{out_dir}/manifest.txt", "w") as f:
    f.write("\n".join(manifest) + "\n")
