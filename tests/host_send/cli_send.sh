#!/usr/bin/env bash
# tavrel-host send end to end: against aiosmtpd on a loopback address of its
# own, read back with check_sent.py; a refused address line and a server
# that is not there must fail with exit 1 and leave nothing at the server.
#   cli_send.sh TAVREL_HOST
set -euo pipefail
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
python=/usr/bin/python3
address=127.0.0.98
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

PYTHONPATH="$peers" PYTHONDONTWRITEBYTECODE=1 "$python" -m aiosmtpd -n -l "$address:25" \
  -c smtp_sink.StoreHandler "$work/out" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/$address/25") 2>/dev/null && break
  sleep 0.1
done

fail() { echo "FAIL: $*" >&2; exit 1; }
stored() { ls "$work/out" 2>/dev/null | grep -c '\.eml$' || true; }

# Text from a file with a line of one period, an attachment, three copies.
printf 'Добрый день!\n.\nLatin line\n' >"$work/text.txt"
head -c 4000 /dev/urandom >"$work/отчёт.pdf"
out="$("$tool" send --server "$address" --from 'Иван Петров <ivan@example.com>' \
  --to 'Мария <maria@example.org>' --subject 'Проверка связи' --text-file "$work/text.txt" \
  --attach "$work/отчёт.pdf" --count 3)" || fail "send with an attachment failed: $out"
case "$out" in 250*) ;; *) fail "last reply \"$out\" is not the 250 of the data" ;; esac
[ "$(stored)" = 3 ] || fail "$(stored) messages stored, not 3"
cat >"$work/expect.json" <<JSON
{"from": ["Иван Петров", "ivan@example.com"], "to": ["Мария", "maria@example.org"],
 "subject": "Проверка связи", "text": "Добрый день!\n.\nLatin line\n",
 "charset": "windows-1251", "encoding": "quoted-printable",
 "attachments": [{"name": "отчёт.pdf", "type": "application/pdf", "file": "$work/отчёт.pdf"}]}
JSON
"$python" "$here/check_sent.py" "$work/out/3.eml" "$work/expect.json" || fail "message 3 reads back wrong"

# UTF-8 in 8bit, text from the command line.
"$tool" send --server "$address" --from 'Ёж <hedgehog@example.com>' --to '<x@example.org>' \
  --text 'Съешь же ещё этих мягких французских булок' --charset 6 --encoding 1 >/dev/null \
  || fail "UTF-8 send failed"
cat >"$work/expect.json" <<JSON
{"from": ["Ёж", "hedgehog@example.com"], "to": ["", "x@example.org"], "subject": "",
 "text": "Съешь же ещё этих мягких французских булок", "charset": "utf-8", "encoding": "8bit",
 "attachments": []}
JSON
"$python" "$here/check_sent.py" "$work/out/4.eml" "$work/expect.json" || fail "UTF-8 message reads back wrong"

# Two --to, a copy, a blind copy, a reply address and an HTML body.
printf '<html><body><p>Привет</p></body></html>' >"$work/body.html"
"$tool" send --server "$address" --from 'A <a@example.com>' --to 'B <b@example.org>' \
  --to c@example.org --cc 'D <d@example.org>' --bcc e@example.org --reply-to 'F <f@example.org>' \
  --html-file "$work/body.html" --charset 6 >/dev/null || fail "send with copies and HTML failed"
grep -q '"rcpt_tos": \["b@example.org", "c@example.org", "d@example.org", "e@example.org"\]' \
  "$work/out/5.json" || fail "envelope: $(cat "$work/out/5.json")"
grep -q '^Cc: D <d@example.org>' "$work/out/5.eml" || fail "no Cc header"
grep -q '^Reply-To: F <f@example.org>' "$work/out/5.eml" || fail "no Reply-To header"
grep -q 'multipart/alternative' "$work/out/5.eml" || fail "no HTML alternative"
if grep -q 'e@example.org' "$work/out/5.eml"; then fail "the blind copy is in the message"; fi

# A recipient that is no mailbox: refused, reported, nothing stored.
if "$tool" send --server "$address" --from 'A <a@example.com>' --to 'b@example.org NOTIFY=NEVER' \
  --text x >/dev/null 2>"$work/err"; then fail "a bad recipient line was accepted"; fi
grep -q 'Неверный формат строки адресата' "$work/err" || fail "no recipient format message: $(cat "$work/err")"
[ "$(stored)" = 5 ] || fail "something was stored for a refused message"

# Nobody listens there.
if "$tool" send --server 127.0.0.99 --from 'A <a@example.com>' --to 'B <b@example.org>' \
  --text x >/dev/null 2>&1; then fail "a send without a server succeeded"; fi

# A bad command line is exit 2.
set +e
"$tool" send --server "$address" --to 'B <b@example.org>' >/dev/null 2>&1
[ $? = 2 ] || fail "a missing --from is not a usage error"
set -e
echo "cli send: all cases passed"
