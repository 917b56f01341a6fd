#!/bin/sh
# Installs a build into a temporary prefix, and once more into a staging
# directory with DESTDIR, and checks that each tree holds exactly the
# program, its manual page, the manual, the changelog and the licence, that
# the documents are the build's (the compressed ones made by gzip -9n), and
# that the installed program runs.
#
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR
set -u

tool_name=CMAKE
. "$(dirname "$0")/check_common.sh"
cmake=$tool
passed=0
failed=0

# Everything below a directory, one relative path a line, directories
# marked with a trailing slash.
tree_of() {
  (cd "$1" && find . ! -name . -print | while IFS= read -r path; do
    path=${path#./}
    if [ -d "$path" ] && [ ! -h "$path" ]; then echo "$path/"; else echo "$path"; fi
  done) | LC_ALL=C sort
}

expected_tree='bin/
bin/gradlow
share/
share/doc/
share/doc/gradlow/
share/doc/gradlow/changelog.gz
share/doc/gradlow/copyright
share/doc/gradlow/gradlow.md
share/man/
share/man/man1/
share/man/man1/gradlow.1.gz'
expected_tree=$(with_page "$expected_tree" share/doc/gradlow/gradlow.html)

# Checks the installed tree below $1, named $2 in the messages.
check_tree() {
  root=$1
  what=$2
  actual=$(tree_of "$root")
  if [ "$actual" != "$expected_tree" ]; then
    fail "$what holds other files than expected"
    echo "expected:" >&2
    echo "$expected_tree" | sed 's/^/    /' >&2
    echo "actual:" >&2
    echo "$actual" | sed 's/^/    /' >&2
    return
  fi
  [ -x "$root/bin/gradlow" ] || fail "$what: bin/gradlow is not executable"
  same_gzip "$root/share/man/man1/gradlow.1.gz" "$build/doc/gradlow.1" "$what: the manual page"
  same_gzip "$root/share/doc/gradlow/changelog.gz" "$build/doc/changelog" "$what: the changelog"
  cmp -s "$root/share/doc/gradlow/gradlow.md" "$manual" ||
    fail "$what: the manual differs from $manual"
  head -n 1 "$manual" | grep -qxF "# gradlow $version user manual" ||
    fail "$what: the manual's heading is: $(head -n 1 "$manual")"
  cmp -s "$root/share/doc/gradlow/copyright" "$source/LICENSE" ||
    fail "$what: the copyright file differs from LICENSE"
  [ -z "$page" ] || cmp -s "$root/share/doc/gradlow/gradlow.html" "$page" ||
    fail "$what: gradlow.html differs from the web build's page"
  gzip -dc "$root/share/man/man1/gradlow.1.gz" | grep -q "^\.TH GRADLOW 1 .*\"gradlow $version\"" ||
    fail "$what: the manual page's heading does not name gradlow $version"
  first=$("$root/bin/gradlow" --version </dev/null 2>&1 | head -n 1)
  [ "$first" = "gradlow $version" ] || fail "$what: gradlow --version begins with: $first"
  last=$("$root/bin/gradlow" -h </dev/null 2>&1 | tail -n 1)
  [ "$last" = "See man gradlow, or gradlow.md in /usr/share/doc/gradlow." ] ||
    fail "$what: the installed program's help ends with: $last"
}

# Counts the install just checked as passed when it added no failure.
count_install() {
  if [ "$failures" -eq "$1" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# An install into a prefix, as a user does it.
before=$failures
if "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1; then
  check_tree "$tmp/prefix" "the prefix install"
else
  fail "cmake --install --prefix failed:"
  cat "$tmp/install.log" >&2
fi
count_install "$before"

# A staged install, as a package build does it: nothing may land outside
# DESTDIR/prefix.
before=$failures
if DESTDIR="$tmp/stage" "$cmake" --install "$build" --prefix /opt/gradlow \
    >"$tmp/stage.log" 2>&1; then
  outside=$(tree_of "$tmp/stage" | grep -v -e '^opt/$' -e '^opt/gradlow/')
  [ -z "$outside" ] || fail "the staged install wrote outside opt/gradlow: $outside"
  check_tree "$tmp/stage/opt/gradlow" "the staged install"
else
  fail "DESTDIR=... cmake --install --prefix failed:"
  cat "$tmp/stage.log" >&2
fi
count_install "$before"

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
