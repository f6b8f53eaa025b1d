#!/usr/bin/env bash
# tools/about-screenshot keeps the picture it would replace when it fails
# half-way: here the screen grab fails (an xwd that exits at once), and the
# old picture must still be there, byte for byte, with no temporary left.
# Then a real run replaces it with a whole PNG.
#   about_screenshot_test.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export TAVREL_WINEPREFIX=$work/prefix
printf 'old picture' >"$work/about.png"
mkdir "$work/bin"
printf '#!/bin/sh\nexit 3\n' >"$work/bin/xwd"
chmod +x "$work/bin/xwd"
if PATH="$work/bin:$PATH" "$source_dir/tools/about-screenshot" "$build" "$work/about.png" \
     >"$work/log" 2>&1; then
  fail "a failed screen grab reported success"
fi
[ "$(cat "$work/about.png")" = "old picture" ] || fail "the old picture was touched"
[ -z "$(ls -A "$work" | grep '^\.about-page')" ] || fail "a temporary picture was left"

"$source_dir/tools/about-screenshot" "$build" "$work/about.png" >"$work/log" 2>&1 \
  || fail "the real run failed: $(cat "$work/log")"
head -c 8 "$work/about.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' \
  || fail "the new picture is no PNG"
echo PASS
