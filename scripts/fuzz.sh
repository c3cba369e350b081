#!/usr/bin/env bash
# Builds the DER reader fuzzer with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a fixed time.
#   scripts/fuzz.sh [output folder] [seconds]
# CXX_FUZZ names the compiler (default clang++).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
seconds=${2:-20}
cxx=${CXX_FUZZ:-clang++}

mkdir -p "$out/corpus"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/seal" -I"$root/keys/nimbre" \
  "$root/fuzz/der_reader_fuzzer.cpp" \
  "$root/seal/der/CASN.cpp" "$root/seal/der/DerReader.cpp" "$root/seal/der/DerTime.cpp" \
  "$root/keys/nimbre/Nimbre.cpp" \
  -lcrypto -o "$out/der_reader_fuzzer"

# Seeds: an SM2 signature value after a BIT STRING's unused-bits byte, a
# nested structure with a context tag and times, and long length forms.
seed() { printf "$2" > "$out/corpus/seed-$1"; }
seed signature '\x00\x30\x45\x02\x21\x00\x80\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x02\x20\x7f\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22'
seed nested '\x30\x2a\xa0\x03\x02\x01\x02\x30\x1e\x17\x0d240615120000Z\x18\x0f20240615120000Z\x31\x03\x01\x01\xff'
seed lengths '\x30\x82\x00\x08\x04\x81\x02\xaa\xbb\x04\x84\x00\x00\x00\x00'

ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  "$out/der_reader_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 "$out/corpus"
