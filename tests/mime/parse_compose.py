#!/usr/bin/env python3
"""Composes received-mail test messages with Python's email package.

Writes OUTDIR/<name>.eml and OUTDIR/manifest.txt. The manifest says, per
message, what the parser must give, in windows-1251, hex-encoded:
  message <name>
  subject <hex>
  text <hex>               one line per Text file, in message order
  html-has <hex>           text that the Html file must contain
  attachment <hex-name> <hex-bytes>   in message order
"""
import random
import sys
from email.message import EmailMessage
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email import encoders
import email.policy

POLICY = email.policy.default.clone(linesep="\r\n")
TEXT = "Привет, мир! Съешь ещё этих мягких булок, да выпей чаю. ЁЖ\nВторая строка\n"
EXPECTED_TEXT = TEXT.replace("\n", "\r\n").encode("cp1251")

out_dir = sys.argv[1]
manifest = []


def hx(data):
    if isinstance(data, str):
        data = data.encode("cp1251")
    return data.hex() or "-"


def save(name, data, expect):
    if not isinstance(data, bytes):
        data = data.as_bytes(policy=POLICY)
    with open(f"{out_dir}/{name}.eml", "wb") as f:
        f.write(data)
    manifest.append(f"message {name}")
    manifest.extend(expect)


def plain(charset, cte):
    msg = EmailMessage(policy=POLICY)
    msg["From"] = "Отправитель <a@example.ru>"
    msg["Subject"] = "Тема " + charset
    msg.set_content(TEXT, charset=charset, cte=cte)
    return msg


for cs in ["windows-1251", "koi8-r", "iso-8859-5", "cp866", "utf-8"]:
    for cte in ["base64", "quoted-printable", "8bit"]:
        save(f"plain-{cs}-{cte}", plain(cs, cte),
             [f"subject {hx('Тема ' + cs)}", f"text {hx(EXPECTED_TEXT)}"])
for cte in ["base64", "8bit"]:
    save(f"plain-utf-7-{cte}", plain("utf-7", cte), [f"text {hx(EXPECTED_TEXT)}"])

# UCS-2: the byte order from a mark, else big-endian unless labelled UTF-16LE.
UNITS = TEXT.replace("\n", "\r\n")
for label, data in [("iso-10646-ucs-2", UNITS.encode("utf-16-be")),
                    ("utf-16", b"\xfe\xff" + UNITS.encode("utf-16-be")),
                    ("utf-16", b"\xff\xfe" + UNITS.encode("utf-16-le")),
                    ("utf-16le", UNITS.encode("utf-16-le"))]:
    part = MIMEBase("text", "plain", charset=label)
    part.set_payload(data)
    encoders.encode_base64(part)
    part["Subject"] = "ucs"
    save(f"ucs2-{label}-{data[:2].hex()}", part.as_bytes(policy=POLICY), [f"text {hx(EXPECTED_TEXT)}"])

HTML = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8">'
        "<title>Т</title></head>\n<body><p>Привет</p>\n</body></html>\n")


def alternative():
    msg = EmailMessage(policy=POLICY)
    msg["Subject"] = "alt"
    msg.set_content("Простой текст\n", charset="koi8-r", cte="quoted-printable")
    msg.add_alternative(HTML, subtype="html", charset="utf-8", cte="base64")
    return msg


# The CR LF before a boundary line stays with the part (the blank line that
# the generator writes there is a body line of its own).
PART_TEXT = "Простой текст\r\n\r\n"
save("alternative", alternative(),
     [f"text {hx(PART_TEXT)}", f"html-has {hx('windows-1251')}",
      f"html-has {hx('<body>')}", f"html-has {hx('<p>Привет</p>')}"])

nested = alternative()
nested.add_attachment(bytes(range(256)), maintype="application", subtype="octet-stream",
                      filename="all-bytes.bin")
nested.add_attachment(b"second", maintype="image", subtype="png", filename="Картинка.png")
save("nested", nested,
     [f"text {hx(PART_TEXT)}", f"html-has {hx('<p>Привет</p>')}",
      f"attachment {hx('all-bytes.bin')} {hx(bytes(range(256)))}",
      f"attachment {hx('Картинка.png')} {hx(b'second')}"])

html_only = EmailMessage(policy=POLICY)
html_only["Subject"] = "html"
html_only.set_content("<html><body>Только HTML</body></html>\n", subtype="html",
                      charset="windows-1251", cte="8bit")
save("html-only", html_only, [f"html-has {hx('Только HTML')}"])

# Attachments only, with every way of naming one. Names that the policy
# would rewrite go in as placeholders and are put back as raw text.
rng = random.Random(7)
atts = EmailMessage(policy=POLICY)
atts["Subject"] = "attachments"
expect = []
raw_names = {}


def attach(filename, expected, raw=None):
    data = rng.randbytes(rng.randrange(0, 3000))
    if raw is not None:
        key = f"PLACEHOLDER{len(raw_names)}"
        raw_names[key] = raw
        filename = key
    if filename is None:
        atts.add_attachment(data, maintype="application", subtype="octet-stream")
    else:
        atts.add_attachment(data, maintype="application", subtype="octet-stream", filename=filename)
    expect.append(f"attachment {hx(expected)} {hx(data)}")


attach(None, "attachment1.bin")
attach("report.pdf", "report.pdf")
attach(None, "plain.bin", raw="plain.bin")
attach(None, "Отчёт.txt", raw='"=?utf-8?B?' + __import__("base64").b64encode("Отчёт.txt".encode()).decode() + '?="')
attach("Отчёт за квартал с очень длинным названием файла, который не влезает в строку.pdf",
       "Отчёт за квартал с очень длинным названием файла, который не влезает в строку.pdf")
attach("same.dat", "same.dat")
attach("same.dat", "same (2).dat")
attach("..\\..\\x", "x")
attach("../../y", "y")
attach("CON.txt", "_CON.txt")
attach("a/b", "b")
attach("n" * 396 + ".txt", "n" * 196 + ".txt")
attach(None, "ctl__.txt", raw='"ctl\x01\x1f.txt"')
data = atts.as_bytes(policy=POLICY)
for key, raw in raw_names.items():
    data = data.replace(f'filename="{key}"'.encode(), f"filename={raw}".encode())
    data = data.replace(f"filename={key}".encode(), f"filename={raw}".encode())
save("attachments-only", data, expect)

with open(f"{out_dir}/manifest.txt", "w") as f:
    f.write("\n".join(manifest) + "\n")
