#!/usr/bin/env bash
# Runs one host script through `tavrel-host run` and compares what it prints
# on standard output, and its exit status, with what is expected.
# MODE is "stop" (the tool's default: the first failure ends the script) or
# "keep" (--keep-going, every line runs).
#   run_script.sh STATUS MODE SCRIPT EXPECTED [EMULATOR] TOOL
set -uo pipefail
want_status="$1"; mode="$2"; script="$3"; expected="$4"; shift 4
flags=()
[ "$mode" = keep ] && flags=(--keep-going)
out="$("$@" run "${flags[@]}" - <"$script" 2>/dev/null | tr -d '\r')"
status=${PIPESTATUS[0]}
if ! diff <(printf '%s\n' "$out") "$expected"; then
  echo "output of $script differs (above)" >&2
  exit 1
fi
if [ "$want_status" = 0 ] && [ "$status" -ne 0 ]; then echo "exit status $status" >&2; exit 1; fi
if [ "$want_status" != 0 ] && [ "$status" -eq 0 ]; then echo "exit status 0, failure expected" >&2; exit 1; fi
exit 0
