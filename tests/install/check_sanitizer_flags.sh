#!/bin/sh
# Builds the program with the sanitizers passed the ways that distributions
# and fuzzing services pass them, and checks that each program runs and
# decodes the sample savegame: with clang through CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS, and with the build's compiler through CXXFLAGS
# and LDFLAGS in the environment. Either the static program starts, or the
# program is linked dynamically.
#
# Usage: check_sanitizer_flags.sh CMAKE BUILD_DIR SOURCE_DIR, with the
# compilers in GRADLOW_CXX (the build's) and GRADLOW_CLANG (clang++, or
# empty where there is none).
set -u

tool_name=CMAKE
. "$(dirname "$0")/check_common.sh"
cmake=$tool
flags="-fsanitize=address,undefined"
passed=0

# try NAME cmake-arguments...: configures and builds the program alone in
# a scratch folder, runs it and decodes the sample with it.
try() {
  name=$1
  shift
  dir="$tmp/$name"
  if ! "$cmake" -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGRADLOW_TESTS=OFF \
      -DGRADLOW_BENCH=OFF "$@" >"$tmp/$name.log" 2>&1 ||
      ! "$cmake" --build "$dir" --target gradlow -j2 >>"$tmp/$name.log" 2>&1; then
    fail "$name: the build failed:"
    cat "$tmp/$name.log" >&2
    return
  fi
  said=$("$dir/gradlow" --version </dev/null 2>&1)
  status=$?
  if [ $status -ne 0 ] || [ "$(echo "$said" | head -n 1)" != "gradlow $version" ]; then
    fail "$name: gradlow --version ended with status $status and printed: $said"
    return
  fi
  mkdir "$dir/run"
  if ! (cd "$dir/run" && "$dir/gradlow" "$source/samples/TRT00.SV1" >"$tmp/$name.run" 2>&1) ||
      [ ! -f "$dir/run/Gradlow Sample Game.big" ]; then
    fail "$name: decoding the sample failed:"
    cat "$tmp/$name.run" >&2
    return
  fi
  passed=$((passed + 1))
}

if [ -n "${GRADLOW_CLANG:-}" ]; then
  try clang-cmake-flags -DCMAKE_CXX_COMPILER="$GRADLOW_CLANG" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags"
fi
CXXFLAGS=$flags LDFLAGS=$flags try environment-flags -DCMAKE_CXX_COMPILER="$GRADLOW_CXX"

echo "sanitizer flags: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
