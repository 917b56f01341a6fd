#!/usr/bin/env bash
# Builds gradlow from scratch and runs every test: a release build with
# warnings as errors (unit, end-to-end, manual, install and package tests),
# the same under AddressSanitizer and UndefinedBehaviorSanitizer, the
# savegames it writes loaded by an independent loader, the web page in a
# headless browser, a short run of each fuzzer, and the Windows build under
# wine. Installs what the machine lacks (Debian packages; the browser
# test's driver from npm, as its lock file pins it).
#
#   scripts/test.sh                  every part
#   scripts/test.sh release fuzz     only the parts named: format, release,
#                                    sanitize, web, openttd, fuzz, windows
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

all_parts=(format release sanitize web openttd fuzz windows)
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=("${all_parts[@]}")
for part in "${parts[@]}"; do
  case " ${all_parts[*]} " in
    *" $part "*) ;;
    *) echo "test.sh: unknown part '$part' (parts: ${all_parts[*]})" >&2; exit 2 ;;
  esac
done
wanted() { case " ${parts[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

missing=()
# acl: the safety checks set an ACL on a target and read it back; lintian
# checks the Debian package; pngcheck checks the pictures of --map; OpenTTD
# and its free graphics load the savegames gradlow writes; emscripten builds
# the web page and Chromium runs it, with a driver that npm installs. The
# README names the same list.
packages=(cmake g++ clang clang-format make libgtest-dev libgmock-dev libbenchmark-dev python3
          dpkg-dev acl lintian pngcheck openttd openttd-opengfx emscripten chromium)
# Any node of version 18 or later (Debian 12 has 18) does for the
# browser's driver.
command -v npm >/dev/null 2>&1 || packages+=(npm)
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # An ordinary user installs through sudo.
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 ||
      { echo "test.sh: installing these needs root (or sudo): ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A configuration from scratch. A build folder that this script did not
# configure last (build/ is also the README's) loses its options: say which
# of those that were set (that differ from a configuration without options)
# are gone or changed, and keep its old cache beside it.
configure() {  # build-dir cmake-arguments...
  local dir=$1 old=""
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! cmp -s "$dir/CMakeCache.txt" "$dir/.test-sh-cache"; then
    old="$dir/CMakeCache.txt.before-test"
    cp "$dir/CMakeCache.txt" "$old"
  fi
  cmake --fresh -S . -B "$dir" "$@" >/dev/null
  cp "$dir/CMakeCache.txt" "$dir/.test-sh-cache"
  [ -n "$old" ] || return 0
  local defaults lost
  defaults=$(mktemp -d)
  cmake -S . -B "$defaults" >/dev/null 2>&1 || true
  lost=$(settings_of "$old" | grep -vxF -f <(settings_of "$dir/CMakeCache.txt") |
    grep -vxF -f <(settings_of "$defaults/CMakeCache.txt") || true)
  rm -rf "$defaults"
  if [ -n "$lost" ]; then
    echo "test.sh: $dir/ is configured afresh for the tests; these settings of its earlier" \
      "configuration are gone or changed (its cache is kept as $old):"
    echo "$lost" | sed 's/^/    /'
  fi
}
# The settings a user can give in a CMake cache, one NAME:TYPE=VALUE a line.
settings_of() {
  [ -f "$1" ] || return 0
  grep -E '^[A-Za-z0-9_.+-]+:(BOOL|STRING|FILEPATH|PATH|UNINITIALIZED)=' "$1" || true
}

if wanted format; then
  echo "== Format check"
  git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 clang-format --dry-run --Werror
fi

if wanted release; then
  echo "== Release build, warnings as errors"
  configure build -DCMAKE_BUILD_TYPE=Release -DGRADLOW_WERROR=ON -DGRADLOW_TESTS=ON \
    -DGRADLOW_BENCH=ON
  cmake --build build -j"$jobs"
  ctest --test-dir build --output-on-failure -j"$jobs"
fi

if wanted sanitize; then
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
  configure build-sanitize -DCMAKE_BUILD_TYPE=Debug -DGRADLOW_WERROR=ON -DGRADLOW_SANITIZE=ON \
    -DGRADLOW_TESTS=ON -DGRADLOW_BENCH=OFF
  cmake --build build-sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
fi

if wanted web; then
  echo "== Web page, warnings as errors, in headless Chromium"
  emcmake cmake --fresh -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DGRADLOW_WERROR=ON >/dev/null
  cmake --build build-web -j"$jobs"
  # The native program to compare with, and the rest of the tree to install.
  [ -x build/gradlow ] || configure build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$jobs"
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  node tests/web/run_web.mjs --page build-web/gradlow.html --program build/gradlow \
    --work build-web/browser-test --screenshots build-web/screenshots
  echo "== The page in the installed tree and the Debian package"
  cmake -S . -B build -DGRADLOW_PAGE="$root/build-web/gradlow.html" >/dev/null
  [ ! -f build/.test-sh-cache ] || cp build/CMakeCache.txt build/.test-sh-cache
  ctest --test-dir build --output-on-failure -R '^install\.(tree|deb)$'
fi

if wanted openttd && [ -f tests/openttd/run_openttd.py ]; then
  echo "== Savegames loaded by OpenTTD"
  [ -x build/gradlow ] || { configure build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j"$jobs"; }
  python3 tests/openttd/run_openttd.py --program build/gradlow
fi

if wanted fuzz; then
  echo "== Fuzzing, 15 seconds a target"
  scripts/fuzz.sh 15
fi

# The Windows build under wine: CI installs the tools; elsewhere it runs
# where wine is already present, or when asked for by name.
if wanted windows; then
  if [ -n "${CI:-}" ] || command -v wine >/dev/null 2>&1 || [ $# -gt 0 ]; then
    echo "== Windows build under wine"
    scripts/test-windows.sh
  else
    echo "== Windows build under wine: skipped (wine is not installed;" \
      "scripts/test.sh windows installs it)"
  fi
fi
