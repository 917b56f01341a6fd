#!/bin/sh
# Makes the Debian package of a build with CPack, and checks it: lintian
# finds no error and no warning in it; its control fields (the version,
# the licence named, Depends as the program needs); that it holds exactly
# the program, its manual page, the manual, the changelog and the
# copyright file; and that the program unpacked from it runs and decodes
# the sample savegame.
#
# Usage: check_deb.sh CPACK BUILD_DIR SOURCE_DIR
set -u

tool_name=CPACK
. "$(dirname "$0")/check_common.sh"
make_package DEB 'gradlow_*.deb'
deb=$package

# Debian's own checks, where GRADLOW_LINTIAN names lintian. Every line but
# E: and W: is for information, such as the note that lintian runs as root.
if [ -n "${GRADLOW_LINTIAN:-}" ]; then
  "$GRADLOW_LINTIAN" "$deb" >"$tmp/lintian.log" 2>&1
  if grep -q '^[EW]: ' "$tmp/lintian.log"; then
    fail "lintian complains:"
    grep '^[EW]: ' "$tmp/lintian.log" | sed 's/^/    /' >&2
  fi
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = gradlow ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(basename "$deb")" = "gradlow_${version}_$(field Architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"
field Description | grep -q 'Licence: MIT' || fail "the description does not name the licence"

expected_list='./usr/
./usr/bin/
./usr/bin/gradlow
./usr/share/
./usr/share/doc/
./usr/share/doc/gradlow/
./usr/share/doc/gradlow/changelog.gz
./usr/share/doc/gradlow/copyright
./usr/share/doc/gradlow/gradlow.md
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/gradlow.1.gz'
expected_list=$(with_page "$expected_list" ./usr/share/doc/gradlow/gradlow.html)
actual_list=$(dpkg-deb --fsys-tarfile "$deb" | tar -tf - | grep -v '^\./$' | LC_ALL=C sort)
if [ "$actual_list" != "$expected_list" ]; then
  fail "the package holds other files than expected"
  echo "actual:" >&2
  echo "$actual_list" | sed 's/^/    /' >&2
fi

root="$tmp/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
same_gzip "$root/usr/share/man/man1/gradlow.1.gz" "$build/doc/gradlow.1" "the manual page"
same_gzip "$root/usr/share/doc/gradlow/changelog.gz" "$build/doc/changelog" "the changelog"
cmp -s "$root/usr/share/doc/gradlow/gradlow.md" "$manual" || fail "the manual differs from $manual"
cmp -s "$root/usr/share/doc/gradlow/copyright" "$source/LICENSE" ||
  fail "the copyright file differs from LICENSE"
[ -z "$page" ] || cmp -s "$root/usr/share/doc/gradlow/gradlow.html" "$page" ||
  fail "gradlow.html differs from the web build's page"
head -n 1 "$root/usr/share/doc/gradlow/copyright" | grep -qx 'MIT License' ||
  fail "the copyright file does not name the licence"

program="$root/usr/bin/gradlow"
# A program that loads shared libraries needs the packages that hold them;
# a static one needs none.
dynamic=$(readelf -d "$program") || fail "readelf cannot read the program"
if echo "$dynamic" | grep -q '(NEEDED)'; then
  [ -n "$(field Depends)" ] || fail "the program loads shared libraries, but there is no Depends"
else
  [ -z "$(field Depends)" ] || fail "the program is static, but Depends is '$(field Depends)'"
fi
said=$("$program" --version </dev/null 2>&1)
status=$?
[ $status -eq 0 ] || fail "gradlow --version exited with $status"
[ "$(echo "$said" | head -n 1)" = "gradlow $version" ] || fail "gradlow --version printed: $said"
last=$("$program" -h </dev/null 2>&1 | tail -n 1)
case $last in
  *"man gradlow"*/usr/share/doc/gradlow*) ;;
  *) fail "the help does not name the installed documents: $last" ;;
esac
mkdir "$tmp/run"
if (cd "$tmp/run" && "$program" "$source/samples/TRT00.SV1" >"$tmp/decode.log" 2>&1); then
  [ -f "$tmp/run/Gradlow Sample Game.big" ] || fail "decoding the sample made: $(ls "$tmp/run")"
else
  fail "decoding the sample failed:"
  cat "$tmp/decode.log" >&2
fi

finish deb
