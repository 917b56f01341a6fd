#!/bin/sh
# Makes the Windows zip of a cross build with CPack, and checks it: that it
# holds exactly gradlow.exe, the manual, the README for players and the
# licence in one folder, that the program carries no debugging sections,
# and that the program unpacked from it runs under wine and decodes the
# sample savegame. Runs under the caller's wine set-up (WINEPREFIX).
#
# Usage: check_zip.sh CPACK BUILD_DIR SOURCE_DIR
set -u

tool_name=CPACK
. "$(dirname "$0")/check_common.sh"
make_package ZIP 'gradlow-*-win64.zip'
zip=$package
folder=$(basename "$zip" .zip)

# The member names, directories with a trailing slash.
actual_list=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
expected_list="$folder/LICENSE.txt
$folder/README.txt
$folder/gradlow.exe
$folder/gradlow.md"
expected_list=$(with_page "$expected_list" "$folder/gradlow.html")
if [ "$actual_list" != "$expected_list" ]; then
  fail "the zip holds other files than expected"
  echo "actual:" >&2
  echo "$actual_list" | sed 's/^/    /' >&2
fi

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$tmp/unpacked" ||
  fail "unpacking failed"
dir="$tmp/unpacked/$folder"
cmp -s "$dir/gradlow.md" "$manual" || fail "the manual differs from $manual"
cmp -s "$dir/README.txt" "$build/doc/README.txt" || fail "README.txt differs from $build/doc/README.txt"
head -n 1 "$dir/README.txt" | grep -qxF "gradlow $version for Windows" ||
  fail "README.txt begins with: $(head -n 1 "$dir/README.txt")"
cmp -s "$dir/LICENSE.txt" "$source/LICENSE" || fail "LICENSE.txt differs from LICENSE"
[ -z "$page" ] || cmp -s "$dir/gradlow.html" "$page" || fail "gradlow.html differs from the web build's page"

program="$dir/gradlow.exe"
sections=$(x86_64-w64-mingw32-objdump -h "$program") || fail "objdump cannot read gradlow.exe"
if echo "$sections" | grep -q ' \.debug'; then
  fail "gradlow.exe carries debugging sections: $(echo "$sections" | grep -o '\.debug[a-z_]*' | tr '\n' ' ')"
fi
said=$(wine "$program" --version </dev/null 2>&1 | tr -d '\r')
[ "$(echo "$said" | head -n 1)" = "gradlow $version" ] || fail "gradlow.exe --version printed: $said"
last=$(wine "$program" -h </dev/null 2>&1 | tr -d '\r' | tail -n 1)
case $last in
  *"beside gradlow.exe"*) ;;
  *) fail "the help does not say where the manual is: $last" ;;
esac
mkdir "$tmp/run"
cp "$source/samples/TRT00.SV1" "$tmp/run/"
if (cd "$tmp/run" && wine "$program" TRT00.SV1 </dev/null >"$tmp/decode.log" 2>&1); then
  [ -f "$tmp/run/Gradlow Sample Game.big" ] || fail "decoding the sample made: $(ls "$tmp/run")"
else
  fail "decoding the sample under wine failed:"
  cat "$tmp/decode.log" >&2
fi

finish zip
