#!/usr/bin/env bash
# `tavrel-host run` reads a script as its editor saved it: UTF-8 with or
# without a byte-order mark, UTF-16 with its mark, else windows-1251; a string
# the component cannot hold (its code page is windows-1251) stops the script
# before anything runs, never reaching the component as "?".
#   run_texts.sh [EMULATOR] TOOL
set -uo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

script='CreateMessage(0, 0)
SubjectMessage = "Отчёт № 5"
SubjectMessage'
printf '%s\n' "$script" >"$work/utf8"
printf '\xef\xbb\xbf%s\n' "$script" >"$work/mark"
printf '%s\n' "$script" | iconv -f UTF-8 -t WINDOWS-1251 >"$work/ansi"
printf '%s\r\n' "$script" | iconv -f UTF-8 -t UTF-16 >"$work/utf16"
for form in utf8 mark ansi utf16; do
  out="$("$@" run - <"$work/$form" 2>"$work/err" | tr -d '\r')"
  status=${PIPESTATUS[0]}
  [ "$status" = 0 ] || fail "$form: exit $status: $(cat "$work/err")"
  [ "$out" = 'SubjectMessage = "Отчёт № 5"' ] || fail "$form: the subject reads back as: $out"
done

# --check names the line; run refuses with 65 and runs nothing, also when
# the script is in windows-1251 (it cannot hold the character at all then,
# but Unicode files can).
printf 'CreateMessage(0, 0)\n// 中 in a comment is fine\nSubjectMessage = "Итог"\nTextMessage = "a" + Chars.LF + "中文"\n' >"$work/wide"
out="$("$@" run --check - <"$work/wide" 2>&1 | tr -d '\r')"
grep -q 'line 4: "中" (U+4E2D) is not in windows-1251' <<<"$out" || fail "--check does not name line 4: $out"
out="$("$@" run - <"$work/wide" 2>&1 | tr -d '\r')"
grep -q 'line 4: "中" (U+4E2D)' <<<"$out" || fail "run does not name line 4: $out"
grep -q 'nothing was run' <<<"$out" || fail "run does not say nothing ran: $out"
"$@" run - <"$work/wide" >/dev/null 2>&1
status=$?
[ "$status" = 65 ] || fail "a string the component cannot hold: exit $status, not 65"
"$@" run --check - <"$work/wide" >/dev/null 2>&1
status=$?
[ "$status" = 65 ] || fail "--check of it: exit $status, not 65"
echo "run texts: all cases passed"
