#!/usr/bin/env bash
# Installs what the Windows cross build and its test run under wine need,
# when the machine lacks it (Debian packages): the MinGW-w64 C++ compiler
# with the win32 thread model (gradlow starts no threads) and the 64-bit
# wine. No 32-bit architecture is needed: gradlow.exe is a 64-bit program.
# Also a Latin-1 locale: under it wine hands bytes 128 to 255 of arguments
# and file names to the program unchanged (as code page 1252), where the C
# locale would mangle them. And python3-markdown, which makes the zip's
# HTML manual.
set -euo pipefail

packages=(cmake make python3 python3-markdown locales g++-mingw-w64-x86-64-win32 wine wine64)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null
fi

for tool in x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-strip x86_64-w64-mingw32-objdump wine \
    wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "install-windows-tools: $tool is missing" >&2; exit 1; }
done

latin1=en_US.ISO-8859-1
if ! locale -a 2>/dev/null | grep -qix 'en_US.iso88591'; then
  localedef -i en_US -f ISO-8859-1 "$latin1"
fi
