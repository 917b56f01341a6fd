#!/usr/bin/env bash
# Cross-builds gradlow.exe for Windows with MinGW-w64 into build-windows/,
# runs the end-to-end cases against it under wine, with no display and no
# questions asked, and makes and checks the Windows zip. Installs what the
# machine lacks (Debian packages).
#
#   scripts/test-windows.sh                 all end-to-end cases
#   scripts/test-windows.sh --case NAME     one case
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="$root/build-windows"
exe="$build/gradlow.exe"

bash scripts/install-windows-tools.sh

echo "== Windows cross build (MinGW-w64), warnings as errors"
# From scratch (the wine prefixes stay); a cross build leaves out the tests
# and benchmarks by itself.
# The zip carries the web page where a web build made it (scripts/test.sh
# web builds it first).
page_option=()
[ -f "$root/build-web/gradlow.html" ] && page_option=(-DGRADLOW_PAGE="$root/build-web/gradlow.html")
cmake --fresh -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DGRADLOW_WERROR=ON "${page_option[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# A private wine prefix in the build directory, console only: no display,
# no debug chatter, and no offer to install Mono or Gecko.
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Cases that need file permissions to bind run the program as this user
# when the tests run as root; wine accepts only a prefix of the user's own,
# so that user gets a second one.
# That user's prefix lies in the build directory when the user can reach
# it, else (a checkout in a folder only its owner may enter) in a temporary
# folder of its own, made afresh each run.
unprivileged_uid=65534
as_user=()
unprivileged_wineprefix=""
private_tmp=""
if [ "$(id -u)" -eq 0 ]; then
  unprivileged_wineprefix="$build/wineprefix-$unprivileged_uid"
  if ! setpriv --reuid="$unprivileged_uid" --regid="$unprivileged_uid" --clear-groups \
      test -x "$build"; then
    private_tmp=$(mktemp -d "${TMPDIR:-/tmp}/gradlow-wine.XXXXXX")
    chmod 755 "$private_tmp"
    unprivileged_wineprefix="$private_tmp/wineprefix-$unprivileged_uid"
  fi
  as_user=(setpriv --reuid="$unprivileged_uid" --regid="$unprivileged_uid" --clear-groups
           env HOME=/nonexistent WINEPREFIX="$unprivileged_wineprefix")
fi

# Runs "$@" for root's prefix, or with `unprivileged` first for the other.
for_prefix() {
  if [ "$1" = unprivileged ]; then
    shift
    "${as_user[@]}" "$@"
  else
    "$@"
  fi
}

# The first start creates a prefix and says so on standard error; do it
# here, so that no end-to-end case sees that text. The registry is written
# when the server ends, so wait for it before marking the prefix ready.
make_prefix() {  # [unprivileged] prefix-dir
  local who=() dir
  [ "$1" = unprivileged ] && { who=(unprivileged); shift; }
  dir=$1
  [ -f "$dir/.ready" ] && return 0
  echo "== Creating the wine prefix $(basename "$dir")"
  rm -rf "$dir"
  mkdir -p "$dir"
  [ ${#who[@]} -eq 0 ] || chown "$unprivileged_uid:$unprivileged_uid" "$dir"
  for_prefix "${who[@]}" wineboot --init >"$dir.log" 2>&1
  for_prefix "${who[@]}" wineserver -w
  touch "$dir/.ready"
}

# One server per prefix for all runs, instead of one started (and
# lingering) per run. The first program run also starts wine's own
# background services, which keep the standard streams they were given
# open as long as the server lives; start them here with none, so that no
# captured run waits on them.
start_server() {  # [unprivileged]
  for_prefix "$@" wineserver -k </dev/null >/dev/null 2>&1 || true
  for_prefix "$@" wineserver -p </dev/null >/dev/null 2>&1
  for_prefix "$@" wine "$exe" </dev/null >/dev/null 2>&1 || true
}
stop_servers() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ ${#as_user[@]} -gt 0 ]; then
    for_prefix unprivileged wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  [ -z "$private_tmp" ] || rm -rf "$private_tmp"
}

make_prefix "$WINEPREFIX"
trap stop_servers EXIT
start_server
if [ ${#as_user[@]} -gt 0 ]; then
  make_prefix unprivileged "$unprivileged_wineprefix"
  start_server unprivileged
fi

echo "== Smoke run under wine"
status=0
wine "$exe" </dev/null >"$build/smoke.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! tr -d '\r' <"$build/smoke.out" | grep -q '^Usage: gradlow '; then
  echo "gradlow.exe under wine: exit status $status, output:" >&2
  cat "$build/smoke.out" >&2
  exit 1
fi
# Only a timing: a run that fails here is counted and shown, and left to
# the cases below, which check every run; once in a while wine loses one.
runs=10
lost=0
start=$(date +%s%N)
for _ in $(seq "$runs"); do
  wine "$exe" </dev/null >/dev/null 2>&1 || lost=$((lost + 1))
done
end=$(date +%s%N)
echo "One run of gradlow.exe under wine takes $(( (end - start) / runs / 1000000 )) ms."
[ "$lost" -eq 0 ] || echo "($lost of the $runs timed runs failed.)"

echo "== The Windows zip, unpacked and run under wine"
sh tests/install/check_zip.sh cpack "$build" "$root"

echo "== A console window of its own, as Explorer gives it, under wine"
python3 tests/windows/console_window.py --program "$exe" \
  --program-version "$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"

runner=tests/e2e/run_e2e.py
echo "== End-to-end cases under wine"
[ $# -gt 0 ] || set -- --all
# Unprivileged runs use that user's prefix; the runs' locale is Latin-1, so
# that 8-bit names reach the program as the same bytes (see
# install-windows-tools.sh).
unprivileged_prefix=""
if [ ${#as_user[@]} -gt 0 ]; then
  unprivileged_prefix="env HOME=/nonexistent WINEPREFIX=$(printf %q "$unprivileged_wineprefix") wine"
fi
GRADLOW_E2E_PREFIX=wine GRADLOW_E2E_UNPRIVILEGED_PREFIX="$unprivileged_prefix" \
  GRADLOW_E2E_LOCALE=en_US.ISO-8859-1 python3 "$runner" --program "$exe" "$@"

# Standard input and output through "-", which need binary mode on both.
if [ "$1" = --all ]; then
  echo "== Standard streams under wine"
  GRADLOW_E2E_PREFIX=wine python3 tests/e2e/std_streams.py --program "$exe"
fi
