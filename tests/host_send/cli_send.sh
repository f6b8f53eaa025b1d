#!/usr/bin/env bash
# tavrel-host send end to end: against aiosmtpd on a loopback address of its
# own, read back with check_sent.py. Cyrillic in every argument (under Wine
# they must arrive through the wide command line), a text from standard
# input, charsets by name, bare and several recipients; refusals of the
# command line, of a missing file and of a server that is not there come
# with their cause and exit code, and leave nothing at the server.
#   cli_send.sh ADDRESS TOOL [EMULATOR]
set -euo pipefail
address="$1" tool="$2" emulator="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
peers="$here/../peers"
python=/usr/bin/python3
nobody=127.0.0.97
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

run_tool() {
  if [ -n "$emulator" ]; then "$emulator" "$tool" "$@"; else "$tool" "$@"; fi
}
# A path as the tool names it: Windows programs see Unix folders on drive Z:.
native() {
  if [ -n "$emulator" ]; then "$emulator" winepath -w "$1" 2>/dev/null | tr -d '\r'; else echo "$1"; fi
}

PYTHONPATH="$peers" PYTHONDONTWRITEBYTECODE=1 "$python" -m aiosmtpd -n -l "$address:25" \
  -c smtp_sink.StoreHandler "$work/out" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/$address/25") 2>/dev/null && break
  sleep 0.1
done

fail() { echo "FAIL: $*" >&2; exit 1; }
stored() { ls "$work/out" 2>/dev/null | grep -c '\.eml$' || true; }
# Runs the tool; status and stdout (CR removed) in $status and $out, stderr in $err.
attempt() {
  set +e
  out="$(run_tool "$@" 2>"$work/err" | tr -d '\r')"
  status=${PIPESTATUS[0]}
  set -e
  err="$(tr -d '\r' <"$work/err")"
}

# Text from a file with a line of one period, a Cyrillic attachment name,
# three copies.
printf 'Добрый день!\n.\nLatin line\n' >"$work/text.txt"
mkdir "$work/Почта"
head -c 4000 /dev/urandom >"$work/Почта/отчёт.pdf"
attempt send --server "$address" --from 'Иван Петров <ivan@example.com>' \
  --to 'Мария <maria@example.org>' --subject 'Проверка связи' --text-file "$(native "$work/text.txt")" \
  --attach "$(native "$work/Почта/отчёт.pdf")" --count 3
[ "$status" = 0 ] || fail "send with an attachment failed ($status): $err"
case "$out" in 250*) ;; *) fail "last reply \"$out\" is not the 250 of the data" ;; esac
[ "$(stored)" = 3 ] || fail "$(stored) messages stored, not 3"
cat >"$work/expect.json" <<JSON
{"from": ["Иван Петров", "ivan@example.com"], "to": ["Мария", "maria@example.org"],
 "subject": "Проверка связи", "text": "Добрый день!\n.\nLatin line\n",
 "charset": "windows-1251", "encoding": "quoted-printable",
 "attachments": [{"name": "отчёт.pdf", "type": "application/pdf", "file": "$work/Почта/отчёт.pdf"}]}
JSON
"$python" "$here/check_sent.py" "$work/out/3.eml" "$work/expect.json" || fail "message 3 reads back wrong"
# Each copy's Message-ID after the reply, as the server stored it.
for n in 1 2 3; do
  id="$(grep -a -m1 '^Message-ID: ' "$work/out/$n.eml" | tr -d '\r')"
  [ "$(sed -n "$((n + 1))p" <<<"$out")" = "$id" ] || fail "copy $n: \"$id\" is not printed in: $out"
done

# UTF-8 named, 8bit, the text from standard input, a bare recipient.
printf 'Съешь же ещё этих мягких французских булок' >"$work/stdin.txt"
set +e
run_tool send --server "$address" --from 'Ёж <hedgehog@example.com>' --to 'x@example.org' \
  --text-file - --charset UTF-8 --encoding 8bit <"$work/stdin.txt" >/dev/null 2>"$work/err"
status=$?
set -e
[ "$status" = 0 ] || fail "UTF-8 send from standard input failed ($status): $(cat "$work/err")"
cat >"$work/expect.json" <<JSON
{"from": ["Ёж", "hedgehog@example.com"], "to": ["", "x@example.org"], "subject": "",
 "text": "Съешь же ещё этих мягких французских булок", "charset": "utf-8", "encoding": "8bit",
 "attachments": []}
JSON
"$python" "$here/check_sent.py" "$work/out/4.eml" "$work/expect.json" || fail "UTF-8 message reads back wrong"

# Several recipients and copies, once the component has the copy members.
if run_tool info 2>/dev/null | tr -d '\r' | grep -q 'COPYTO'; then
  attempt send --server "$address" --from 'a@example.com' --to 'Борис <b@example.org>' \
    --to 'c@example.org' --cc 'd@example.org' --bcc 'e@example.org' --text x
  [ "$status" = 0 ] || fail "several recipients failed ($status): $err"
  "$python" - "$work/out/5.json" <<'PY' || fail "the envelope lacks a recipient"
import json, sys
got = json.load(open(sys.argv[1]))["rcpt_tos"]
sys.exit(0 if got == ["b@example.org", "c@example.org", "d@example.org", "e@example.org"] else 1)
PY
else
  attempt send --server "$address" --from a@example.com --to b@example.org --cc c@example.org --text x
  [ "$status" = 69 ] && grep -q 'needs a component with the CopyTo property' <<<"$err" \
    || fail "--cc without the member: exit $status: $err"
fi
# The business options, once the component has their members.
if run_tool info 2>/dev/null | tr -d '\r' | grep -q 'ADDINLINEIMAGE'; then
  head -c 700 /dev/urandom >"$work/logo.png"
  printf '<p><img src="cid:logo@firm"> Счёт во вложении.</p>' >"$work/letter.html"
  n=$(($(stored) + 1))
  attempt send --server "$address" --from 'a@example.com' --to 'b@example.org' --text 'Счёт' \
    --html-file "$(native "$work/letter.html")" --inline "$(native "$work/logo.png")=logo@firm" \
    --attach "$(native "$work/Почта/отчёт.pdf")=Акт 12/2026.pdf" --header 'X-Invoice: 17' \
    --header 'Organization: ООО Ромашка' --priority high --receipt-to 'buh@example.com' \
    --in-reply-to 'order-17@shop.example' --notify success,failure --partial
  [ "$status" = 0 ] || fail "send with the business options failed ($status): $err"
  "$python" - "$work/out/$n.eml" <<'PY' || fail "the business options read back wrong"
import email, email.policy, sys
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
files = [p.get_filename() for p in m.iter_attachments() if p["Content-ID"] is None]
images = [str(p["Content-ID"]) for p in m.walk() if p["Content-ID"] is not None]
want = (["Акт 12_2026.pdf"], ["<logo@firm>"], "17", "ООО Ромашка", "1", "<buh@example.com>",
        "<order-17@shop.example>")
got = (files, images, str(m["X-Invoice"]), str(m["Organization"]), str(m["X-Priority"]),
       str(m["Disposition-Notification-To"]), str(m["In-Reply-To"]))
sys.exit(0 if got == want else print(got) or 1)
PY
  grep -q '^Message-ID: <' <<<"$out" || fail "no Message-ID printed: $out"
fi
# The transcript: every command and reply, the message itself only counted.
attempt send -v --server "$address" --from 'a@example.com' --to 'b@example.org' --text 'тайный текст'
[ "$status" = 0 ] || fail "send -v failed ($status): $err"
grep -q -- '-> MAIL FROM:<a@example.com>' <<<"$err" && grep -q -- '<- 250' <<<"$err" \
  && grep -q -- '-> \[message data: [0-9]* lines, [0-9]* bytes\]' <<<"$err" || fail "no transcript: $err"
grep -q 'тайный' <<<"$err" && fail "the message text is in the transcript"
# Text files as editors save them: windows-1251 (Notepad's "ANSI") and UTF-8
# with a byte-order mark read as the letters they hold, nothing as "?".
printf '\xce\xf2\xf7\xb8\xf2 \xb9 5\n' >"$work/ansi.txt"
printf '\xef\xbb\xbf\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xe2\x84\x96 6\n' >"$work/bom.txt"
n=$(stored)
for file in ansi bom; do
  attempt send --server "$address" --from 'a@example.com' --to 'b@example.org' \
    --text-file "$(native "$work/$file.txt")"
  [ "$status" = 0 ] || fail "the $file text file failed ($status): $err"
  n=$((n + 1))
  number=$([ "$file" = ansi ] && echo 5 || echo 6)
  cat >"$work/expect.json" <<JSON
{"from": ["", "a@example.com"], "to": ["", "b@example.org"], "subject": "",
 "text": "Отчёт № $number\n", "charset": "windows-1251", "encoding": "quoted-printable",
 "attachments": []}
JSON
  "$python" "$here/check_sent.py" "$work/out/$n.eml" "$work/expect.json" || fail "the $file text reads back wrong"
done
printf 'Итог: 中文\n' >"$work/wide.txt"
printf '<p>\xf0\x9f\x98\x80</p>' >"$work/wide.html"
count="$(stored)"

printf 'secret\n' >"$work/password"
chmod 600 "$work/password"
# Refusals: the exit code, the cause in the words of mail tools, nothing sent.
while IFS='|' read -r want what pattern; do
  args=()
  eval "args=($what)"
  attempt send "${args[@]}"
  [ "$status" = "$want" ] || fail "\"$what\": exit $status, not $want: $err"
  grep -q -- "$pattern" <<<"$err" || fail "\"$what\": no \"$pattern\" in: $err"
done <<EOF2
64|--server $address --to 'B <b@example.org>' --text x|--from
64|--server $address --from a@example.com --to b@example.org --charset koi8-u|unknown charset "koi8-u"
64|--server $address --from a@example.com --to b@example.org --encoding 7|unknown encoding
64|--server $address --from a@example.com --to b@example.org --count 0|--count
64|--server $address --from a@example.com --to b@example.org --priority urgent|--priority
64|--server $address --from a@example.com --to b@example.org --notify never|--notify
64|--server $address --from a@example.com --to b@example.org --inline logo.png|--inline
64|--server $address --from a@example.com --to b@example.org --header X-Invoice|--header
64|--server $address --from a@example.com --to b@example.org --bogus 1|unknown option "--bogus"
66|--server $address --from a@example.com --to b@example.org --attach '$(native "$work/Почта/нет.pdf")'|нет.pdf
66|--server $address --from a@example.com --to b@example.org --text-file '$(native "$work/нет.txt")'|нет.txt
69|--server $nobody --from a@example.com --to b@example.org --text x|cannot connect to $nobody port 25: 
69|--server $nobody:2525 --from a@example.com --to b@example.org --text x|port 2525
64|--server 'pop3s://$address' --from a@example.com --to b@example.org --text x|для отправки
64|--server $address --user ivan --password-file '$(native "$work/password")' --from a@example.com --to b@example.org --text x|защищенному
65|--server $address --from a@example.com --to b@example.org --text-file '$(native "$work/wide.txt")'|line 1: "中" (U+4E2D) is not in windows-1251
65|--server $address --from a@example.com --to b@example.org --text x --html-file '$(native "$work/wide.html")'|(U+1F600)
65|--server $address --from a@example.com --to b@example.org --subject 'Σ' --text x|--subject, line 1: "Σ"
66|--server 'smtps://$address?ca=$(native "$work/нет.pem")' --from a@example.com --to b@example.org --text x|cannot read the ca= file .*нет.pem
66|--server 'smtps://$address?ca=$(native "$work")' --from a@example.com --to b@example.org --text x|cannot read the ca= file
EOF2
if [ -z "$emulator" ]; then
  # A password file that is not a private regular file is never read.
  mkfifo "$work/fifo"
  while IFS='|' read -r want file pattern; do
    attempt send --server "smtps://$address" --user ivan --password-file "$file" \
      --from a@example.com --to b@example.org --text x
    [ "$status" = "$want" ] || fail "password file $file: exit $status, not $want: $err"
    grep -q -- "$pattern" <<<"$err" || fail "password file $file: no \"$pattern\" in: $err"
  done <<EOF3
66|/dev/zero|not a regular file
66|$work/fifo|not a regular file
66|$work|Is a directory
EOF3
fi
[ "$(stored)" = "$count" ] || fail "something was stored for a refused message"

# Help and the version need no server and no component work.
attempt send --help
[ "$status" = 0 ] && grep -q -- '--charset' <<<"$out" || fail "send --help: $status"
attempt --version
[ "$status" = 0 ] && grep -q 'tavrel-host' <<<"$out" || fail "--version: $status"
echo "cli send: all cases passed"
