#!/usr/bin/env bash
# Builds the document fuzzers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, every library instrumented) in a build folder
# of their own, and runs each for an equal share of the given time: opening
# OFD packages, reading their ZIP archives, reading PDF signatures, and
# saving sealed OFD packages and PDFs (whose oracle is the save's own
# promise, save_probe.h). The corpora start from the seed folder's ofd/ (for
# every OFD fuzzer) and pdf/ (for every PDF one) and from the findings kept
# in fuzz/findings/.
#   scripts/fuzz-documents.sh [build folder] [seconds] [seed folder]
# CC_FUZZ and CXX_FUZZ name the compilers (default clang and clang++),
# FUZZ_JOBS the compile jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz-documents}
seconds=${2:-30}
seeds=${3:-}
# name:seed folder:program:longest input
fuzzers=(ofd:ofd:ofd_package_fuzzer:262144 zip:ofd:ofd_zip_fuzzer:65536 pdf:pdf:pdf_signature_fuzzer:262144
  ofd-save:ofd:ofd_save_fuzzer:262144 pdf-save:pdf:pdf_save_fuzzer:262144)
share=$(( (seconds + ${#fuzzers[@]} - 1) / ${#fuzzers[@]} ))

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" "${launcher[@]}" > "$out.configure.log"
programs=()
for kind in "${fuzzers[@]}"; do
  IFS=: read -r _ _ fuzzer _ <<< "$kind"
  programs+=("$fuzzer")
done
cmake --build "$out" -j "${FUZZ_JOBS:-$(nproc)}" --target "${programs[@]}"

# Findings are written into the output folder, not the current one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
for kind in "${fuzzers[@]}"; do
  IFS=: read -r name seed fuzzer max_len <<< "$kind"
  corpus=$out/$name-corpus
  mkdir -p "$corpus"
  for folder in ${seeds:+"$seeds/$seed"} "$root/fuzz/findings/$name"; do
    if [ -d "$folder" ]; then
      cp "$folder"/* "$corpus/"
    fi
  done
  "$out/fuzz/$fuzzer" -max_total_time="$share" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/$name-" "$corpus"
done
