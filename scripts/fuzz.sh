#!/usr/bin/env bash
# Builds the seal library's fuzzers with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for half the given time: the
# DER reader, and the certificate, seal and seal signature readers; then the
# PDF signature listing of Avouch (AVO_DoX) for half the time as well.
#   scripts/fuzz.sh [output folder] [seconds] [seed folder for the readers]
# CXX_FUZZ and CC_FUZZ name the compilers (default clang++ and clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
seconds=${2:-30}
seeds=${3:-}
cxx=${CXX_FUZZ:-clang++}
cc=${CC_FUZZ:-clang}
half=$(( (seconds + 1) / 2 ))

sanitizers=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
# The seal library's header includes its records by bare name, as installed.
flags=(-std=c++20 "${sanitizers[@]}" -I"$root" -I"$root/seal/records")
rm -rf "$out/obj"
mkdir -p "$out/obj" "$out/der-corpus" "$out/reader-corpus" "$out/listing-corpus"

# Every source is compiled once, all at the same time.
sources=("$root/fuzz/der_reader_fuzzer.cpp" "$root/fuzz/seal_reader_fuzzer.cpp" "$root/keys/nimbre/Nimbre.cpp"
         "$root"/seal/cert/*.cpp "$root"/seal/der/*.cpp "$root"/seal/errors/*.cpp "$root"/seal/seal/*.cpp
         "$root"/seal/signature/*.cpp "$root"/wire/{Base64,Hex,Json,Utf8Text}.cpp "$root"/seal/der/*.c "$root"/sm3/*.c
         "$root/fuzz/avouch_dox_fuzzer.cpp" "$root"/clients/avouch/{AvouchListing,PdfSignatureScan,SignatureListing,SigningTime}.cpp
         "$root/platform/textconv/textconv.c")
pids=()
for source in "${sources[@]}"; do
  name=${source#"$root/"}
  if [[ $source == *.c ]]; then
    "$cc" -std=c11 "${sanitizers[@]}" -I"$root" -c "$source" -o "$out/obj/${name//\//_}.o" &
  else
    "$cxx" "${flags[@]}" -c "$source" -o "$out/obj/${name//\//_}.o" &
  fi
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
obj() { for name in "$@"; do echo "$out/obj/${name//\//_}.o"; done; }
"$cxx" "${flags[@]}" $(obj fuzz/der_reader_fuzzer.cpp seal/der/CASN.cpp seal/der/VerifiedSignatures.cpp seal/der/DerCursor.cpp seal/der/der_header.c \
  seal/der/DerTime.cpp keys/nimbre/Nimbre.cpp sm3/sm3.c sm3/sm2_z.c) -lcrypto -o "$out/der_reader_fuzzer"
"$cxx" "${flags[@]}" "$out/obj/fuzz_seal_reader_fuzzer.cpp.o" "$out/obj/keys_nimbre_Nimbre.cpp.o" "$out"/obj/seal_*.o "$out"/obj/sm3_*.o \
  $(obj wire/Hex.cpp) -lcrypto -o "$out/seal_reader_fuzzer"
"$cxx" "${flags[@]}" "$out"/obj/fuzz_avouch_dox_fuzzer.cpp.o "$out"/obj/clients_avouch_*.o "$out"/obj/sm3_*.o \
  $(obj wire/Json.cpp wire/Utf8Text.cpp wire/Base64.cpp platform/textconv/textconv.c) -lcjson -lcrypto -o "$out/avouch_dox_fuzzer"

# Seeds of the DER reader: an SM2 signature value after a BIT STRING's
# unused-bits byte, a nested structure with a context tag and times, and
# long length forms.
seed() { printf "$2" > "$out/der-corpus/seed-$1"; }
seed signature '\x00\x30\x45\x02\x21\x00\x80\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x11\x02\x20\x7f\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22\x22'
seed nested '\x30\x2a\xa0\x03\x02\x01\x02\x30\x1e\x17\x0d240615120000Z\x18\x0f20240615120000Z\x31\x03\x01\x01\xff'
seed lengths '\x30\x82\x00\x08\x04\x81\x02\xaa\xbb\x04\x84\x00\x00\x00\x00'
# Seeds of the listing (its first byte picks the output size): a signed
# field whose signature lies between its ranges, with a time in UTC and
# lower-case hexadecimal or with its own zone and upper case; a second field
# whose number ends like the first.
pad() { printf "%-${2}s" "$1"; }
field() {
  pad "%PDF-1.7
1 0 obj <</Fields[2 0 R 12 0 R]>> endobj
2 0 obj <</FT/Sig/V 3 0 R>> endobj
3 0 obj <</M($1)/ByteRange[0 200 230 40]" 200
}
rest='>> endobj 12 0 obj <</V 13 0 R>> endobj'
printf '%s' "@$(field D:20240615120000Z)<0123456789abcdef0123456789ab>$(pad "$rest" 40)" > "$out/listing-corpus/seed-lower"
printf '%s' "$(printf '\xff')$(field "D:20240615120000+08'00'")<3045022100ABCDEF0123456789AB>$(pad "$rest" 40)" \
  > "$out/listing-corpus/seed-upper"
printf '%s\n' '"/Fields["' '"/V "' '" 0 obj"' '" 0 R"' '"endobj"' '"/ByteRange["' '"/M("' '"/Contents<"' \
  '"D:20240615120000Z"' "\"+08'00'\"" > "$out/listing.dict"
if [ -n "$seeds" ] && [ -d "$seeds" ]; then
  cp "$seeds"/* "$out/reader-corpus/"
fi

# Findings are written into the output folder, not the current one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
"$out/der_reader_fuzzer" -max_total_time="$half" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/der-corpus"
"$out/seal_reader_fuzzer" -max_total_time="$half" -max_len=16384 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/reader-corpus"
"$out/avouch_dox_fuzzer" -max_total_time="$half" -max_len=8192 -timeout=10 -print_final_stats=1 \
  -dict="$out/listing.dict" -artifact_prefix="$out/" "$out/listing-corpus"
