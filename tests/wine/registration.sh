#!/usr/bin/env bash
# End to end under Wine, as the host's systems see the component: regsvr32
# registers AddIn.dll with exactly its keys (again after a second run, with
# stale entries gone), tavrel-host.exe creates the object by ProgID and gets
# version 1000, Done leaves nothing in the temporary folder, and
# unregistration removes the keys but not CLSID itself; --no-register uses
# the registration that is there and registers nothing.
#   registration.sh AddIn.dll tavrel-host.exe wine-run PREFIX-DIR
set -euo pipefail
dll=$1 host=$2 run=$3
# A prefix of its own: unregistering must not pull the class from under
# other tests that run at the same time.
export TAVREL_WINEPREFIX=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
win_path() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
reg_query() { "$run" reg query "$@" 2>/dev/null | tr -d '\r'; }

clsid='{04024C31-0E7B-11d1-A486-004095E1DAEA}'
clsid_key="HKEY_CLASSES_ROOT\\CLSID\\$clsid"
dll_win=$(win_path "$dll")
[ -n "$dll_win" ] || fail "winepath gave nothing for $dll"

# The keys and values under both roots, one "key|name|data" line each.
registry_listing() {
  for root in 'HKEY_CLASSES_ROOT\AddIn.Tavrel' "$clsid_key"; do
    reg_query "$root" /s | awk -v OFS='|' '
      /^HKEY_/ { key = $0; next }
      /^ +/ {
        sub(/^ +/, "")
        n = split($0, f, /    /)
        data = (n >= 3) ? f[3] : ""
        if (f[1] ~ /^\(/) f[1] = "(Default)"  # the label follows the locale
        print key, f[1], f[2], data
      }'
  done | sort
}

expected=$(sort <<EOT
HKEY_CLASSES_ROOT\\AddIn.Tavrel\\CLSID|(Default)|REG_SZ|$clsid
HKEY_CLASSES_ROOT\\AddIn.Tavrel|(Default)|REG_SZ|AddInObject Class
$clsid_key\\InprocServer32|(Default)|REG_SZ|$dll_win
$clsid_key\\InprocServer32|ThreadingModel|REG_SZ|both
$clsid_key\\ProgID|(Default)|REG_SZ|AddIn.Tavrel
$clsid_key\\VersionIndependentProgID|(Default)|REG_SZ|AddIn.Tavrel
$clsid_key|(Default)|REG_SZ|AddInObject Class
EOT
)

check_keys() {
  local got
  got=$(registry_listing)
  if [ "$got" != "$expected" ]; then
    echo "expected:" >&2; echo "$expected" >&2
    echo "got:" >&2; echo "$got" >&2
    fail "registry after $1"
  fi
}

echo "== regsvr32"
"$run" regsvr32 /s "$dll_win" || fail "regsvr32 returned $?"
check_keys "the first registration"
reg_query 'HKCR\AddIn.Tavrel\CLSID' /ve | grep -qF "$clsid" || fail "ProgID's CLSID"

echo "== registering again over stale entries"
"$run" reg add "HKCR\\CLSID\\$clsid\\Stale" /v Left /d over /f >/dev/null 2>&1
"$run" reg add "HKCR\\CLSID\\$clsid\\InprocServer32" /v Extra /d old /f >/dev/null 2>&1
"$run" regsvr32 /s "$dll_win" || fail "second regsvr32 returned $?"
check_keys "the second registration"

echo "== tavrel-host info"
temp=$TAVREL_WINEPREFIX/drive_c/users/$(id -un)/Temp
mkdir -p "$temp"
before=$(ls -A "$temp")
out=$("$run" "$host" info) || fail "tavrel-host info exited with $?"
echo "$out"
grep -qx 'version: 1000' <<<"$(tr -d '\r' <<<"$out")" || fail "GetInfo did not give 1000"
after=$(ls -A "$temp")
[ "$before" = "$after" ] || fail "the temporary folder changed: $(diff <(echo "$before") <(echo "$after") || true)"

echo "== tavrel-host --no-register uses the registration that is there"
"$run" "$host" --no-register info >/dev/null || fail "--no-register info with the class registered failed"

echo "== regsvr32 /u"
"$run" regsvr32 /u /s "$dll_win" || fail "regsvr32 /u returned $?"
[ -z "$(registry_listing)" ] || fail "keys left after unregistration: $(registry_listing)"
set +e
err=$("$run" "$host" --no-register info 2>&1 >/dev/null | tr -d '\r')
status=$?
set -e
[ "$status" = 69 ] || fail "--no-register without a registration: exit $status, not 69"
grep -q 'regsvr32' <<<"$err" || fail "--no-register without a registration does not say what to do: $err"
[ -z "$(registry_listing)" ] || fail "--no-register registered the component"
reg_query 'HKCR\CLSID' >/dev/null || fail "CLSID itself was removed"
echo "PASS"
