#!/usr/bin/env bash
# The PDF verdict's mutation check, a long run: builds its program in the
# test build folder and runs the given number of seeds from the first given
# (the tests run seeds 1 to 200). Counterexamples are printed, their files
# written into the output folder; the exit status is 1 when there is one.
#   scripts/pdf-verdict-mutations.sh [build folder] [seeds] [first seed] [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
count=${2:-2000}
first=${3:-1000}
out=${4:-$build/verdict-counterexamples}
mkdir -p "$out"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQEL_BUILD_BENCH=OFF > "$build.configure.log"
fi
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target pdf_verdict_mutations
"$build/tests/core/pdf/pdf_verdict_mutations" "$first" "$count" "$out"
