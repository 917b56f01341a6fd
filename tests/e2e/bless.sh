#!/bin/sh
# Rewrites the golden files of every end-to-end case from the current
# program, for review by diff, after a deliberate change of what it prints
# or writes. Builds the program first.
#
#   tests/e2e/bless.sh [BUILD-DIR]            the cases that run here
#   tests/e2e/bless.sh --windows [BUILD-DIR]  and then, under wine, the
#                                             cases of the Windows build alone
#
# Then review git diff tests/e2e/expected: the golden files are the cases'
# one record of their outcome, so nothing else needs bringing in line. Run
# as root, the cases that rely on file modes run as the unprivileged user,
# as in the suite.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
windows=no
if [ "${1:-}" = "--windows" ]; then
  windows=yes
  shift
fi
build=${1:-$root/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target gradlow
status=0
python3 "$root/tests/e2e/run_e2e.py" --program "$build/gradlow" --all --bless || status=$?
if [ "$windows" = yes ]; then
  # Under wine only the cases that a native run skips are blessed; the
  # others are compared with what the native run wrote.
  bash "$root/scripts/test-windows.sh" --all --bless || status=$?
fi
git -C "$root" status --short -- tests/e2e/expected
exit "$status"
