# Shared by the install and package checks, sourced with the check's own
# arguments (TOOL BUILD_DIR SOURCE_DIR, TOOL being cmake or cpack, named in
# the usage line by $tool_name): sets tool, build, source, version, manual
# and a scratch folder tmp, and gives fail, same_gzip, and for the packages
# make_package and finish.

if [ $# -ne 3 ]; then
  echo "usage: $0 $tool_name BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
tool=$1
build=$2
source=$3

# The build's version, project()'s, as CMake records it; and the documents
# the build made from the sources.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -z "$version" ]; then
  echo "$0: no project version in $build/CMakeCache.txt" >&2
  exit 2
fi
manual="$build/gradlow.md"

# The web page that the build ships (GRADLOW_PAGE), or nothing; with_page
# LIST ENTRY gives LIST, sorted, with ENTRY when the build ships the page.
page=$(sed -n 's/^GRADLOW_PAGE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
with_page() {
  printf '%s\n%s\n' "$1" "${page:+$2}" | grep -v '^$' | LC_ALL=C sort
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/gradlow-check.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# same_gzip FILE.gz FILE WHAT: fails unless FILE.gz holds FILE, compressed
# as gzip -9n does it: no name, the header's time stamp 0 (bytes 4 to 7),
# and the mark of the best compression (2 in byte 8).
same_gzip() {
  if ! gzip -dc "$1" | cmp -s - "$2"; then
    fail "$3 differs from $2"
  elif [ "$(od -An -tx1 -j3 -N6 "$1" | tr -d ' \n')" != 000000000002 ]; then
    fail "$3 is not compressed as gzip -9n does: header $(od -An -tx1 -N10 "$1")"
  fi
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
