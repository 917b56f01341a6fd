#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/, clang with the address and
# undefined-behaviour sanitizers), makes their seed corpora and runs each
# target for the given number of seconds (default 15). New inputs found are
# kept in build-fuzz/corpus-work/<target>/ for the next run; crash inputs go
# to build-fuzz/artifacts/<target>/. Fails if any target crashed.
#
#   scripts/fuzz.sh          # about a minute in all
#   scripts/fuzz.sh 600      # ten minutes per target
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-15}
build="$root/build-fuzz"
jobs=$(nproc)

for tool in clang clang++ cmake python3; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing" >&2; exit 1; }
done
runtime=$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
if [ ! -f "$runtime" ] && [ "$(id -u)" = 0 ]; then
  echo "Installing the libFuzzer runtime"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev" >/dev/null
fi

echo "== Building the fuzz targets in build-fuzz/"
# The one clang build of the program's code: clang's warnings, which differ
# from g++'s, are errors here too.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRADLOW_FUZZ=ON -DGRADLOW_TESTS=OFF -DGRADLOW_BENCH=OFF -DGRADLOW_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target gradlow fuzz_run fuzz_cli fuzz_escape fuzz_rle fuzz_facts

echo "== Seed corpora"
python3 fuzz/make_corpus.py --out "$build/corpus-seed" --gradlow "$build/gradlow"

# fuzz_run makes its private directory under TMPDIR: in memory where the
# machine has it (twice the executions), else inside the build directory.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/gradlow-fuzz.XXXXXX)
  trap 'rm -rf "$TMPDIR"' EXIT
else
  mkdir -p "$build/tmp"
  TMPDIR="$build/tmp"
fi
export TMPDIR
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

failed=()
summary=()
for target in fuzz_run fuzz_cli fuzz_escape fuzz_rle fuzz_facts; do
  work="$build/corpus-work/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  extra=()
  [ -f "fuzz/$target.dict" ] && extra+=("-dict=$root/fuzz/$target.dict")
  [ "$target" = fuzz_run ] && extra+=("-max_len=4096")
  echo "== $target for ${seconds} s"
  # Through a pipe: fuzz_run limits the size of files it writes during a
  # run, which would cut off a crash report written straight into the log.
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${extra[@]}" "$work" "$build/corpus-seed/$target" \
    2>&1 | cat >"$log" || status=$?
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
    failed+=("$target")
    summary+=("$target: CRASHED (exit $status), see $log and $artifacts/")
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 >&2 || true
  else
    summary+=("$target: $runs runs, no crash")
  fi
done

echo "== Summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Crashed: ${failed[*]}. Add each crash input to fuzz/regression/<target>/." >&2
  exit 1
fi
