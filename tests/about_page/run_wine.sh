#!/usr/bin/env bash
# The about page and the DLL's resources under Wine, with a display of its
# own (Xvfb) and a prefix of its own: headless Wine makes no windows, and a
# wineserver keeps the display it started with. Registers AddIn.dll, checks
# the type library's registry entries, runs the tests, unregisters, and
# checks that the type library stays registered.
#   run_wine.sh AddIn.dll about_page_wine_test.exe wine-run PREFIX-DIR
set -euo pipefail
dll=$1 test=$2 run=$3
export TAVREL_WINEPREFIX=$4

if [ -z "${TAVREL_ABOUT_DISPLAY:-}" ]; then
  "$run" wineserver -k 2>/dev/null || true
  export TAVREL_ABOUT_DISPLAY=1
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi
# The next user of the prefix may have no display.
trap '"$run" wineserver -k 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
reg_value() {  # key, then /ve or /v NAME: the data alone
  "$run" reg query "$@" 2>/dev/null | tr -d '\r' | awk -F'    ' '/REG_/ { print $NF }'
}

dll_win=$("$run" winepath -w "$dll" 2>/dev/null | tr -d '\r')
typelib='HKCR\TypeLib\{4F0D4571-0E7B-11D1-A486-004095E1DAEA}'

"$run" regsvr32 /s "$dll_win" || fail "regsvr32 returned $?"
[ "$(reg_value "$typelib\\1.0" /ve)" = "V7 AddIn 1.0 Type Library" ] || fail "library name"
[ "$(reg_value "$typelib\\1.0\\409\\win32" /ve)" = "$dll_win" ] || fail "library path"
[ "$(reg_value "$typelib\\1.0\\HELPDIR" /ve)" = "${dll_win%\\*}" ] || fail "help folder"

"$run" "$test" || fail "the tests failed"

"$run" regsvr32 /u /s "$dll_win" || fail "regsvr32 /u returned $?"
"$run" reg query 'HKCR\AddIn.Tavrel' >/dev/null 2>&1 && fail "ProgID left after unregistration"
[ "$(reg_value "$typelib\\1.0\\409\\win32" /ve)" = "$dll_win" ] || fail "library gone with the class"
echo PASS
