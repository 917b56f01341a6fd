# Shared by the install and package checks, sourced with the check's own
# arguments (TOOL BUILD_DIR SOURCE_DIR, TOOL being cmake or cpack, named in
# the usage line by $tool_name): sets tool, build, source and a scratch
# folder tmp, and gives fail, and for the packages make_package and finish.

if [ $# -ne 3 ]; then
  echo "usage: $0 $tool_name BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
tool=$1
build=$2
source=$3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/gradlow-check.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# make_package GENERATOR PATTERN: runs CPack with that generator and sets
# package to the one file it made that matches PATTERN, or stops.
make_package() {
  if ! "$tool" --config "$build/CPackConfig.cmake" -G "$1" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    echo "FAIL: cpack -G $1 failed:" >&2
    cat "$tmp/cpack.log" >&2
    exit 1
  fi
  set -- "$tmp"/out/$2
  if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "FAIL: cpack made no $2: $(ls "$tmp/out")" >&2
    exit 1
  fi
  package=$1
}

# finish KIND: the summary line, and the exit status.
finish() {
  if [ "$failures" -eq 0 ]; then
    echo "$1: $(basename "$package") passed"
  else
    echo "$1: $failures failures"
  fi
  [ "$failures" -eq 0 ]
}
