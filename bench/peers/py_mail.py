"""Python's standard library doing the component's jobs, as a benchmark peer.

    py_mail.py split OUTDIR MSG...            email package, every part to a file
    py_mail.py compose OUT TEXTFILE ATTACH... email generator, CRLF lines
    py_mail.py qpenc|qpdec IN OUT             binascii quoted-printable
    py_mail.py smtp HOST PORT COUNT TEXTFILE [ATTACH]   compose each + smtplib
    py_mail.py smtp-ready HOST PORT COUNT MSGFILE       smtplib, ready message
    py_mail.py pop3 HOST PORT USER PASS OUTDIR [parts]  poplib (+ email parts)

Prints "ok N" like tavrel-bench.
"""

import binascii
import email
import email.policy
import os
import poplib
import smtplib
import ssl
import sys
from email.generator import BytesGenerator
from email.message import EmailMessage

BLOCK = 1 << 20


def save_parts(message, folder):
    os.makedirs(folder, exist_ok=True)
    for n, part in enumerate(message.walk(), start=1):
        if part.is_multipart():
            continue
        name = part.get_filename()
        if not name or "/" in name or name in (".", ".."):
            name = "part{}".format(n)
        if part.get_content_maintype() == "text" and not part.get_filename():
            # The same job as the component: text into windows-1251.
            data = part.get_content().encode("cp1251", "replace")
        else:
            data = part.get_payload(decode=True) or b""
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def split(outdir, paths):
    for i, path in enumerate(paths, start=1):
        with open(path, "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        save_parts(message, os.path.join(outdir, str(i)))
    return len(paths)


def build(textfile, attachments, subject):
    message = EmailMessage()
    message["From"] = "Отправитель <from@bench.test>"
    message["To"] = "Получатель <to@bench.test>"
    message["Subject"] = subject
    with open(textfile, "rb") as f:
        text = f.read().decode("cp1251")
    message.set_content(text, charset="windows-1251", cte="quoted-printable")
    for path in attachments:
        with open(path, "rb") as f:
            message.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                                   filename=os.path.basename(path))
    return message


def compose(out, textfile, attachments):
    message = build(textfile, attachments, "Тест bench")
    with open(out, "wb") as f:
        BytesGenerator(f, policy=email.policy.SMTP).flatten(message)
    return 1


def codec(mode, source, target):
    done = 0
    with open(source, "rb") as src, open(target, "wb") as dst:
        carry = b""
        while True:
            block = src.read(BLOCK)
            if not block:
                break
            done += len(block)
            data = carry + block
            cut = data.rfind(b"\n") + 1
            if cut == 0:
                carry = data
                continue
            carry = data[cut:]
            piece = data[:cut]
            dst.write(binascii.b2a_qp(piece) if mode == "qpenc" else binascii.a2b_qp(piece))
        if carry:
            dst.write(binascii.b2a_qp(carry) if mode == "qpenc" else binascii.a2b_qp(carry))
    return done


def smtp(host, port, count, textfile, attachments):
    with smtplib.SMTP(host, int(port)) as client:
        for i in range(count):
            client.send_message(build(textfile, attachments, "Тест {}".format(i + 1)),
                                "from@bench.test", ["to@bench.test"])
    return count


def smtp_ready(host, port, count, msgfile):
    with open(msgfile, "rb") as f:
        data = f.read()
    with smtplib.SMTP(host, int(port)) as client:
        for _ in range(count):
            client.sendmail("from@bench.test", ["to@bench.test"], data)
    return count


def smtps_ready(host, port, count, msgfile, cafile):
    with open(msgfile, "rb") as f:
        data = f.read()
    context = ssl.create_default_context(cafile=cafile)
    with smtplib.SMTP_SSL(host, int(port), context=context) as client:
        for _ in range(count):
            client.sendmail("from@bench.test", ["to@bench.test"], data)
    return count


def pop3(host, port, user, password, outdir, parts, cafile=None):
    if cafile:
        client = poplib.POP3_SSL(host, int(port), context=ssl.create_default_context(cafile=cafile))
    else:
        client = poplib.POP3(host, int(port))
    client.user(user)
    client.pass_(password)
    count = client.stat()[0]
    for i in range(1, count + 1):
        lines = client.retr(i)[1]
        data = b"\r\n".join(lines) + b"\r\n"
        if parts:
            save_parts(email.message_from_bytes(data, policy=email.policy.default),
                       os.path.join(outdir, str(i)))
        else:
            with open(os.path.join(outdir, "{}.eml".format(i)), "wb") as f:
                f.write(data)
    client.quit()
    return count


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "split":
        done = split(args[0], args[1:])
    elif command == "compose":
        done = compose(args[0], args[1], args[2:])
    elif command in ("qpenc", "qpdec"):
        done = codec(command, args[0], args[1])
    elif command == "smtp":
        done = smtp(args[0], args[1], int(args[2]), args[3], args[4:])
    elif command == "smtp-ready":
        done = smtp_ready(args[0], args[1], int(args[2]), args[3])
    elif command == "smtps-ready":
        done = smtps_ready(args[0], args[1], int(args[2]), args[3], args[4])
    elif command == "pop3s":
        done = pop3(args[0], args[1], args[2], args[3], args[4], False, args[5])
    elif command == "pop3":
        done = pop3(args[0], args[1], args[2], args[3], args[4], len(args) > 5)
    else:
        sys.exit("unknown command " + command)
    print("ok", done)


if __name__ == "__main__":
    main(sys.argv)
