#!/usr/bin/env bash
# tavrel-host --log and -v over TLS sessions, against the servers that
# oauth_peers.sh started in DIR: the component's own log shows the whole
# SMTPS and POP3S sessions, the token refresh included, with no secret in
# it, on stderr with -v and in FILE with --log.
#   cli_log.sh DIR TOOL [EMULATOR]
set -euo pipefail
dir="$1" tool="$2" emulator="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
run_tool() {
  if [ -n "$emulator" ]; then "$emulator" "$tool" "$@"; else "$tool" "$@"; fi
}
native() {
  if [ -n "$emulator" ]; then "$emulator" winepath -w "$1" 2>/dev/null | tr -d '\r'; else echo "$1"; fi
}
attempt() {
  set +e
  out="$(run_tool "$@" 2>"$work/err" | tr -d '\r')"
  status=${PIPESTATUS[0]}
  set -e
  err="$(tr -d '\r' <"$work/err")"
}
refresh='1//refresh-secret'
ca="$(native "$dir/pki/ca.pem")"
oauth="oauth=https://localhost:24443/microsoft&client_id=tavrel-client&client_secret=GOCSPX-cli"
export TAVREL_PASSWORD="$refresh"

attempt send -v --server "smtps://localhost:24661?ca=$ca&$oauth" --user tester \
  --from a@example.com --to b@example.org --text 'тайный текст'
[ "$status" = 0 ] || fail "send -v over SMTPS failed ($status): $err"
for line in '== connect localhost port 24443 (token)' '-> POST /microsoft HTTP/1.1' '== TLS started' \
    '-> AUTH XOAUTH2 ****' '<- 235 ' '-> MAIL FROM:<a@example.com>' '-> [message data: ' '-> QUIT'; do
  grep -qF -- "$line" <<<"$err" || fail "send -v lacks \"$line\": $err"
done
grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} -> EHLO ' <<<"$err" || fail "no times: $err"

log="$work/mail.log"
attempt receive --log "$(native "$log")" --server "pop3s://localhost:24662?ca=$ca&$oauth" --user tester
[ "$status" = 0 ] || fail "receive --log over POP3S failed ($status): $err"
grep -qF -- '-> AUTH XOAUTH2' "$log" && grep -qF -- '<- +OK logged in' "$log" \
  && grep -qF -- '-> STAT' "$log" || fail "the log lacks the POP3 session: $(cat "$log")"
[ -z "$err" ] || fail "receive --log without -v printed a transcript: $err"
if [ -z "$emulator" ]; then
  [ "$(stat -c %a "$log")" = 600 ] || fail "the log is $(stat -c %a "$log"), not 600"
fi
# Both runs' secrets, in every form they travel in, are nowhere.
for secret in "$refresh" '1%2F%2Frefresh-secret' "$refresh-rotated" 'ya29.access/token' 'GOCSPX-cli' \
    "$(printf 'user=tester\001auth=Bearer ya29.access/token\001\001' | base64 -w0)"; do
  grep -qF -- "$secret" "$log" <<<"" && fail "the log holds $secret"
  grep -qF -- "$secret" <<<"$err$out" && fail "the output holds $secret"
done
# A refused refresh token is a refused login (77), and says so.
TAVREL_PASSWORD=revoked-token attempt send --server "smtps://localhost:24661?ca=$ca&$oauth" \
  --user tester --from a@example.com --to b@example.org --text x
[ "$status" = 77 ] && grep -q 'invalid_grant' <<<"$err" && grep -q 'refused the refresh token' <<<"$err" \
  || fail "a refused refresh token: exit $status: $err"
# A log that cannot be written is told, and the mail call still works.
attempt receive --log "$(native "$work/no-such-folder/mail.log")" \
  --server "pop3s://localhost:24662?ca=$ca&$oauth" --user tester
[ "$status" = 0 ] || fail "an unwritable --log failed the receive ($status): $err"
grep -q 'ФайлПротокола' <<<"$err" || fail "the unwritable log is not told: $err"
echo ok
