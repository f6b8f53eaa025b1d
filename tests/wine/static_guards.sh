#!/bin/sh
# Fails when the code linked into AddIn.dll asks the runtime to guard a
# function-local static's first use. The runtime makes a lock for that guard
# once per load and no unload gives it back, so each load and free of the
# DLL by a host would cost it a kernel handle.
# Usage: static_guards.sh NM ARCHIVE_OR_OBJECT...
nm=$1
shift
found=$("$nm" -A "$@" 2>/dev/null | grep -E ' U _+cxa_guard_acquire$')
if [ -n "$found" ]; then
  echo "function-local statics with dynamic initialisation in the DLL's code:"
  echo "$found" | sed 's/: *U .*//; s/^.*CMakeFiles\///'
  echo "(make the value constexpr, or move it to namespace scope)"
  exit 1
fi
echo "no guarded statics in $# files"
