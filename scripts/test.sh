#!/usr/bin/env bash
# Builds gradlow from scratch and runs every test: a release build with
# warnings as errors, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the savegames it writes loaded by an
# independent loader, a short run of each fuzzer, and the Windows build
# under wine. Installs what the machine lacks (Debian packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

missing=()
for pkg in cmake g++ clang make libgtest-dev libgmock-dev libbenchmark-dev python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== Format check"
command -v clang-format >/dev/null || {
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-format
}
git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 clang-format --dry-run --Werror

echo "== Release build, warnings as errors"
cmake --fresh -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRADLOW_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
cmake --fresh -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DGRADLOW_WERROR=ON \
  -DGRADLOW_SANITIZE=ON -DGRADLOW_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

if [ -f tests/openttd/run_openttd.py ]; then
  echo "== Savegames loaded by OpenTTD"
  python3 tests/openttd/run_openttd.py --program build/gradlow
fi

echo "== Fuzzing, 15 seconds a target"
scripts/fuzz.sh 15

# The Windows build under wine: CI installs the tools; elsewhere it runs
# where wine is already present.
if [ -n "${CI:-}" ] || command -v wine >/dev/null 2>&1; then
  echo "== Windows build under wine"
  scripts/test-windows.sh
else
  echo "== Windows build under wine: skipped (wine is not installed; scripts/test-windows.sh installs it)"
fi
