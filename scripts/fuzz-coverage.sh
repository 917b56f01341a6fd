#!/usr/bin/env bash
# Tells how much of the program a corpus of the whole-program fuzz target
# reaches: builds the target's replay (fuzz/replay_main.cpp, no libFuzzer)
# with clang's source-based coverage in build-coverage/, runs every input of
# the corpus folders given (by default what scripts/fuzz.sh has kept and the
# seed corpus) and prints llvm-cov's report by file of src/: regions,
# functions and lines covered.
#
#   scripts/fuzz-coverage.sh                       build-fuzz's corpora
#   scripts/fuzz-coverage.sh CORPUS-DIR...         the inputs of these folders
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="$root/build-coverage"
version=$(clang -dumpversion | cut -d. -f1)
profdata=$(command -v "llvm-profdata-$version" || command -v llvm-profdata || true)
cov=$(command -v "llvm-cov-$version" || command -v llvm-cov || true)
if [ -z "$profdata" ] || [ -z "$cov" ]; then
  echo "fuzz-coverage.sh: llvm-profdata and llvm-cov (package llvm) are needed" >&2
  exit 1
fi
corpora=("$@")
if [ ${#corpora[@]} -eq 0 ]; then
  corpora=("$root/build-fuzz/corpus-work/fuzz_run" "$root/build-fuzz/corpus-seed/fuzz_run")
fi
for dir in "${corpora[@]}"; do
  [ -d "$dir" ] || { echo "fuzz-coverage.sh: no corpus folder $dir (run scripts/fuzz.sh first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/gradlow-coverage.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Instrumented programs the build runs write their profiles there too, not
# into the checkout.
export LLVM_PROFILE_FILE="$work/build-%p.profraw"
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGRADLOW_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target replay_fuzz_run >/dev/null

# Each input runs in a private folder under TMPDIR, as in the fuzzer.
replay="$build/replay_fuzz_run"
TMPDIR="$work" LLVM_PROFILE_FILE="$work/replay-%p.profraw" \
  "$replay" "${corpora[@]}" >/dev/null 2>&1
"$profdata" merge -sparse "$work"/replay-*.profraw -o "$work/replay.profdata"
"$cov" report "$replay" -instr-profile="$work/replay.profdata" \
  -ignore-filename-regex='(fuzz|tests|usr)/' | sed "s|$root/||"
