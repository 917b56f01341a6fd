#!/bin/sh
# Makes the Windows zip of a cross build with CPack, and checks it: that it
# holds exactly gradlow.exe, the manual as a web page, the README for
# players (with Windows line ends) and the licence in one folder, that the
# manual's page renders the whole manual, that the program carries no
# debugging sections,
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
$folder/gradlow-manual.html
$folder/gradlow.exe"
expected_list=$(with_page "$expected_list" "$folder/gradlow.html")
if [ "$actual_list" != "$expected_list" ]; then
  fail "the zip holds other files than expected"
  echo "actual:" >&2
  echo "$actual_list" | sed 's/^/    /' >&2
fi

python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$tmp/unpacked" ||
  fail "unpacking failed"
dir="$tmp/unpacked/$folder"
python3 "$source/tests/manual/check_manual_html.py" --html "$dir/gradlow-manual.html" \
  --manual "$manual" --program-version "$version" || fail "gradlow-manual.html does not render the manual"
cmp -s "$dir/README.txt" "$build/doc/README.txt" || fail "README.txt differs from $build/doc/README.txt"
head -n 1 "$dir/README.txt" | grep -qxF "gradlow $version for Windows$(printf '\r')" ||
  fail "README.txt begins with: $(head -n 1 "$dir/README.txt")"
# Every line ends in CR LF, none in a bare LF.
[ "$(tr -cd '\n' <"$dir/README.txt" | wc -c)" -eq "$(grep -c "$(printf '\r')\$" "$dir/README.txt")" ] ||
  fail "README.txt has lines that do not end in CR LF"
grep -q 'gradlow-manual\.html' "$dir/README.txt" || fail "README.txt does not point to gradlow-manual.html"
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
[ "$last" = "See gradlow-manual.html beside gradlow.exe." ] ||
  fail "the help does not say where the manual is: $last"
mkdir "$tmp/run"
cp "$source/samples/TRT00.SV1" "$tmp/run/"
if (cd "$tmp/run" && wine "$program" TRT00.SV1 </dev/null >"$tmp/decode.log" 2>&1); then
  [ -f "$tmp/run/Gradlow Sample Game.big" ] || fail "decoding the sample made: $(ls "$tmp/run")"
else
  fail "decoding the sample under wine failed:"
  cat "$tmp/decode.log" >&2
fi

finish zip
