#!/usr/bin/env python3
"""tavrel-host receive end to end: a Python-composed mailbox in Dovecot,
received with --save and checked file by file against the composition; saved
again into the same folder without touching the first copies; received with
--delete into folders that cannot take the mail (a file, a read-only and a
full file system), after which the mailbox holds exactly what was not saved;
then with --delete alone, after which it is empty; a run killed while it
saves leaves no copy that looks whole. The password must appear
nowhere the tool writes, and comes from a private file, the environment or
a .netrc entry.

Usage: receive_command_test.py ADDRESS TAVREL_HOST SOURCE_DIR [EMULATOR]

With an emulator (Wine) the tool gets a Cyrillic folder name through its wide
command line as on Linux; the cases that need Linux file modes or a mount
namespace the Windows program cannot see into are left out.
"""
import hashlib
import os
import poplib
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PASSWORD = "s3cret-Pa55"

ADDRESS, tool, source = sys.argv[1], sys.argv[2], sys.argv[3]
emulator = sys.argv[4] if len(sys.argv) > 4 else None
WINE = emulator is not None
SEP = "\\" if WINE else "/"
here = os.path.join(source, "tests", "host_receive")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def wait_for_port(process, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end and process.poll() is None:
        try:
            socket.create_connection((ADDRESS, 110), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def receive(work, password_file, *extra, mount=None, env_extra=None):
    """The tool's run; mount = tmpfs options for DIR, mounted in a mount
    namespace of the run's own, so the file system is gone afterwards."""
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
    env.pop("TAVREL_PASSWORD", None)
    env["NETRC"] = os.path.join(work, "no-netrc")
    env.update(env_extra or {})
    login = ["--password-file", password_file] if password_file else []
    command = [tool, "receive", "--server", ADDRESS, "--user", "tester", *login, *extra]
    if WINE:
        command.insert(0, emulator)
    if mount:
        options, point = mount
        os.makedirs(point, exist_ok=True)
        command = ["unshare", "-m", "sh", "-c",
                   'mount -t tmpfs -o "$1" tavrel-test "$2" && shift 2 && exec "$@"',
                   "sh", options, point, *command]
    run = subprocess.run(command, capture_output=True, env=env, timeout=120,
                         stdin=subprocess.DEVNULL)
    run.stdout = run.stdout.replace(b"\r\n", b"\n")
    run.stderr = run.stderr.replace(b"\r\n", b"\n")
    return run


def prompted(work):
    """On a terminal without a password file the tool asks, with echo off."""
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), NETRC=os.path.join(work, "none"))
    env.pop("TAVREL_PASSWORD", None)
    master, slave = os.openpty()
    process = subprocess.Popen([tool, "receive", "--server", ADDRESS, "--user", "tester"],
                               stdin=slave, stdout=subprocess.PIPE, stderr=slave, env=env)
    os.close(slave)
    seen = b""

    def read_terminal(until, seconds):
        nonlocal seen
        end = time.time() + seconds
        while until not in seen and time.time() < end:
            if select.select([master], [], [], 0.2)[0]:
                try:
                    seen += os.read(master, 4096)
                except OSError:
                    break

    read_terminal(b"Password for tester@" + ADDRESS.encode() + b": ", 30)
    check(b"Password for" in seen, f"the prompt shows on the terminal: {seen!r}")
    os.write(master, PASSWORD.encode() + b"\n")
    out, _ = process.communicate(timeout=60)
    read_terminal(b"\0", 0.5)
    os.close(master)
    check(process.returncode == 0, f"the typed password logs in ({process.returncode})")
    check(b"messages" in out, "the mailbox is listed after the prompt")
    check(PASSWORD.encode() not in seen, "the typed password is not echoed")


def killed_while_saving(work, password_file, dovecot):
    """A run killed while it writes a message's copy leaves nothing that
    looks like a whole copy: the message is written under a temporary name
    and renamed to its number once whole. A large attachment keeps the tool
    writing long enough to be killed in the middle of it."""
    from email.message import EmailMessage
    message = EmailMessage()
    message["From"] = "sender@example.org"
    message["To"] = "tester@example.org"
    message["Subject"] = "large"
    message.set_content("see the attachment\n")
    data = os.urandom(24 * 1024 * 1024)
    message.add_attachment(data, maintype="application", subtype="octet-stream",
                           filename="large.bin")
    new = os.path.join(dovecot, "home", "tester", "Maildir", "new")
    with open(os.path.join(new, "1.tavrel-large"), "wb") as f:
        f.write(message.as_bytes())
    save = os.path.join(work, "killed")
    os.makedirs(save)
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), NETRC=os.path.join(work, "none"))
    env.pop("TAVREL_PASSWORD", None)
    command = [tool, "receive", "--server", ADDRESS, "--user", "tester",
               "--password-file", password_file, "--save", save]
    if WINE:
        command.insert(0, emulator)
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, env=env)
    seen = []
    end = time.time() + 120
    # The probe that proves the folder writable comes and goes before connecting.
    while not seen and process.poll() is None and time.time() < end:
        seen = [name for name in os.listdir(save) if name != ".tavrel-host-probe"]
    process.kill()
    process.wait()
    left = os.listdir(save)
    check(seen, "the run was caught saving")

    def whole(folder):
        path = os.path.join(save, folder, "attachments", "large.bin")
        return os.path.isfile(path) and open(path, "rb").read() == data

    for name in left:
        if name.isdigit():
            check(whole(name), f"a numbered folder is a whole copy, not {os.listdir(os.path.join(save, name))}")
        else:
            check(name.startswith("."), f"a copy being written has a hidden name, not {name}")
    check(any(not name.isdigit() for name in left), f"the copy was killed half-written: {left}")
    run = receive(work, password_file, "--save", save, "--delete")
    check(run.returncode == 0, f"the next run saves the message ({run.returncode}): {run.stderr}")
    check(whole("1"), "the next run's copy is whole and takes the first number")


def mailbox_size():
    box = poplib.POP3(ADDRESS, 110, timeout=10)
    try:
        box.user("tester")
        box.pass_(PASSWORD)
        return box.stat()[0]
    finally:
        box.quit()


def tree_digest(folder):
    digest = hashlib.sha256()
    for root, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            digest.update(path.encode() + open(path, "rb").read())
    return digest.hexdigest()


def expected_messages(manifest):
    messages = []
    for line in open(manifest, encoding="ascii"):
        words = line.split()
        value = lambda i: bytes.fromhex(words[i]) if words[i] != "-" else b""
        if words[0] == "message":
            messages.append({"attachments": []})
        elif words[0] == "attachment":
            messages[-1]["attachments"].append((value(1).decode(), value(2)))
        else:
            messages[-1][words[0]] = value(1).decode()
    return messages


def main():
    work = tempfile.mkdtemp(prefix="tavrel-receive-command-")
    server = None
    try:
        os.chmod(work, 0o755)
        os.makedirs(os.path.join(work, "tmp"))
        composed = os.path.join(work, "composed")
        os.makedirs(composed)
        subprocess.run(["/usr/bin/python3", os.path.join(here, "compose_mailbox.py"), composed],
                       check=True)
        expected = expected_messages(os.path.join(composed, "manifest.txt"))
        dovecot = os.path.join(work, "dovecot")
        os.makedirs(dovecot)
        args = ["/usr/bin/python3", os.path.join(source, "tests", "peers", "dovecot.py"),
                "--dir", dovecot, "--listen", ADDRESS, "--password", PASSWORD]
        for n in range(1, len(expected) + 1):
            args += ["--message", os.path.join(composed, f"{n}.eml")]
        server = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_port(server):
            print("Dovecot did not start")
            return 1
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(password_file, 0o600)

        if not WINE:
            # A password file others can read is refused before any connection.
            os.chmod(password_file, 0o644)
            run = receive(work, password_file)
            check(run.returncode == 77,
                  f"a readable password file is refused with 77, not {run.returncode}")
            check(b"chmod 600" in run.stderr, "the refusal says how to mend it")
            os.chmod(password_file, 0o600)

        saved = os.path.join(work, "Почта")
        run = receive(work, password_file, "--save", saved)
        out = run.stdout.decode("utf-8", "replace")
        print(out)
        check(run.returncode == 0, f"receive --save exits 0, not {run.returncode}")
        check(f"{len(expected)} messages" in out, "the count is printed")
        progress = run.stderr.decode("utf-8", "replace")
        check(f"Идет получение сообщения (1 из {len(expected)})\n" in progress and
              "\r" not in progress, "progress shows as plain lines when stderr is no terminal")
        for n, want in enumerate(expected, start=1):
            folder = os.path.join(saved, str(n))
            check(f"message {n}\n  subject: {want['subject']}\n  from: {want['client']}\n" in out,
                  f"message {n} is listed with its subject and sender")
            text = open(os.path.join(folder, "text.txt"), "rb").read().decode("utf-8")
            text = text.replace("\r\n", "\n").rstrip("\n")
            check(text == want["text"], f"message {n}: text.txt holds the text as UTF-8")
            header = open(os.path.join(folder, "header.txt"), "rb").read().decode("utf-8")
            check("tester@example.org" in header, f"message {n}: header.txt holds the header")
            for name, data in want["attachments"]:
                check(f"  attachment: {name}\n" in out, f"message {n}: {name} is listed")
                path = os.path.join(folder, "attachments", name)
                check(os.path.isfile(path) and open(path, "rb").read() == data,
                      f"message {n}: {name} saved byte for byte")
        html = open(os.path.join(saved, "2", "html.html"), "rb").read().decode("utf-8")
        check("французских булок" in html, "the HTML twin is saved as UTF-8")
        check(("charset=utf-8" in html.lower() or 'charset="utf-8"' in html.lower()) and
              "1251" not in html, "the saved HTML declares the charset it is written in: " + html[:300])
        for root, dirs, files in os.walk(saved) if not WINE else []:
            for name in files:
                path = os.path.join(root, name)
                check(os.stat(path).st_mode & 0o777 == 0o600, f"{path} is mode 0600")
                if name in ("text.txt", "header.txt"):
                    check(b"\r" not in open(path, "rb").read(), f"{path} has LF line ends")
            for name in dirs:
                check(os.stat(os.path.join(root, name)).st_mode & 0o777 == 0o700,
                      f"{name} is mode 0700")
        if not WINE:  # Wine's temporary folder is the prefix's
            check(not any(n.startswith(("msg", "mes"))
                          for n in os.listdir(os.path.join(work, "tmp"))),
                  "the component leaves no temporary file or folder")

        everything = run.stdout + run.stderr
        for root, _, files in os.walk(saved):
            for name in files:
                everything += open(os.path.join(root, name), "rb").read()
        check(PASSWORD.encode() not in everything, "the password appears in no output or file")

        # The transcript: commands and replies, the password masked, the
        # messages counted, not shown.
        run = receive(work, password_file, "-v")
        err = run.stderr.decode("utf-8", "replace")
        check(run.returncode == 0, f"receive -v exits 0 ({run.returncode}): {err}")
        check("-> PASS ****\n" in err and "<- +OK" in err and "-> QUIT\n" in err,
              "-v shows the session: " + err[:400])
        check(PASSWORD not in err and "-> RETR 1\n" in err and " bytes]\n" in err,
              "-v masks the password and sums up the messages")
        check(expected[0]["text"] not in err, "no message text in the transcript")

        # Saved again into the same folder: new folders after the old ones,
        # the old ones untouched.
        before = tree_digest(saved)
        run = receive(work, password_file, "--save", saved)
        out = run.stdout.decode("utf-8", "replace")
        check(run.returncode == 0, f"the second --save exits 0, not {run.returncode}")
        n = len(expected)
        check(f"  saved: {saved}{SEP}{n + 1}\n" in out and f"  saved: {saved}{SEP}{2 * n}\n" in out,
              "the second run numbers its folders after the first run's")
        check(sorted(os.listdir(saved), key=int) == [str(i) for i in range(1, 2 * n + 1)],
              "one folder per message of both runs")
        second = os.path.join(work, "second")
        os.makedirs(second)
        for i in range(n + 1, 2 * n + 1):
            os.rename(os.path.join(saved, str(i)), os.path.join(second, str(i - n)))
        check(tree_digest(saved) == before, "the first run's copies are as they were")
        check(all(open(os.path.join(r, f), "rb").read() ==
                  open(os.path.join(r.replace(second, saved), f), "rb").read()
                  for r, _, fs in os.walk(second) for f in fs),
              "the second run saved the same messages")

        # Nowhere to save: nothing may be deleted. A file in the folder's
        # place and a read-only file system are refused before connecting.
        blocker = os.path.join(work, "a-file")
        open(blocker, "w").close()
        cases = [("a file as the folder", ["--save", blocker], None)]
        if not WINE:
            cases.append(("a read-only file system", ["--save", os.path.join(work, "ro")],
                          ("ro,size=64k", os.path.join(work, "ro"))))
        for what, args, mount in cases:
            run = receive(work, password_file, *args, "--delete", mount=mount)
            err = run.stderr.decode("utf-8", "replace")
            check(run.returncode == 73, f"{what}: exit 73, not {run.returncode}: {err}")
            check("cannot save into" in err, f"{what}: the cause is told: {err}")
            check(mailbox_size() == n, f"{what}: the mailbox keeps every message")

        kept = 0
        if not WINE:
            # A file system that fills up during the run: what was saved whole is
            # deleted, what was not stays on the server.
            full = os.path.join(work, "full")
            run = receive(work, password_file, "--save", full, "--delete", mount=("size=24k", full))
            out = run.stdout.decode("utf-8", "replace")
            err = run.stderr.decode("utf-8", "replace")
            kept = err.count("could not be saved")
            check(run.returncode == 73, f"a full disk: exit 73, not {run.returncode}")
            check("No space left on device" in err, f"a full disk is named: {err}")
            check(0 < kept < n, f"some messages fit and some did not ({kept} of {n} kept)")
            check(out.count("marked for deletion") == n - kept == out.count("  saved: "),
                  "exactly the saved messages are marked")
            check(mailbox_size() == kept, f"the mailbox holds the {kept} unsaved messages")

        # The password from the environment and from a .netrc entry.
        run = receive(work, None, env_extra={"TAVREL_PASSWORD": PASSWORD})
        check(run.returncode == 0, f"TAVREL_PASSWORD logs in ({run.returncode})")
        netrc = os.path.join(work, "netrc")
        with open(netrc, "w") as f:
            f.write(f"machine other login tester password nope\n"
                    f"machine {ADDRESS}\n  login tester\n  password {PASSWORD}\n")
        os.chmod(netrc, 0o600)
        run = receive(work, None, env_extra={"NETRC": netrc})
        check(run.returncode == 0, f"a .netrc entry logs in ({run.returncode}): {run.stderr}")

        if not WINE:
            prompted(work)

        run = receive(work, password_file, "--delete")
        check(run.returncode == 0, "receive --delete exits 0")
        check(run.stdout.decode().count("marked for deletion") == (kept or n),
              "every message is marked")
        check(mailbox_size() == 0, "Disconnect removed the marked messages")

        if not WINE:
            # Under Wine the killed component's own files would stay in the
            # prefix's temporary folder, where later tests look for leftovers.
            killed_while_saving(work, password_file, dovecot)
            check(mailbox_size() == 0, "the large message was saved and deleted")

        wrong = os.path.join(work, "wrong")
        with open(wrong, "w") as f:
            f.write("not-it\n")
        os.chmod(wrong, 0o600)
        run = receive(work, wrong)
        check(run.returncode == 77, f"a wrong password fails the run with 77, not {run.returncode}")
        check(b"refused the login" in run.stderr, "the refusal is told")
    finally:
        if server is not None and server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if failures else "PASSED", len(failures), "failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
