#!/usr/bin/env bash
# The OFD verdict's mutation test at length: builds ofd_verdict_mutations in
# the test build and runs it over several seeds; counterexamples are kept in
# the output folder with the steps that made them.
#   scripts/ofd-verdict-mutations.sh [mutants per seed] [seeds] [build folder] [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-2000}
seeds=${2:-8}
build=${3:-$root/build-test}
out=${4:-$build/verdict-mutations}
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target ofd_verdict_mutations > "$out.build.log"
status=0
for seed in $(seq 1 "$seeds"); do
  mkdir -p "$out/$seed"
  "$build/fuzz/ofd_verdict_mutations" "$count" "$seed" "$out/$seed" || status=1
done
exit $status
