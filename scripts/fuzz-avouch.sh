#!/usr/bin/env bash
# Builds the fuzzer of Avouch's PDF signature listing (AVO_DoX) with clang
# (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it
# for the given time, from seeds of signed fields written here.
#   scripts/fuzz-avouch.sh [output folder] [seconds]
# CXX_FUZZ and CC_FUZZ name the compilers (default clang++ and clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz-avouch}
seconds=${2:-30}
cxx=${CXX_FUZZ:-clang++}
cc=${CC_FUZZ:-clang}

sanitizers=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
sm3=$root/sm3
[ -d "$sm3" ] || sm3=$root/core/sm3
flags=(-std=c++20 "${sanitizers[@]}" -I"$root/clients/avouch" -I"$root/seal/interface" -I"$root/seal"
       -I"$root/platform/textconv" -I"$sm3")
mkdir -p "$out/obj" "$out/corpus"

sources=("$root/fuzz/avouch_dox_fuzzer.cpp" "$root/clients/avouch/AvouchListing.cpp"
         "$root/clients/avouch/PdfSignatureScan.cpp" "$root/clients/avouch/SignatureListing.cpp"
         "$root/clients/avouch/SigningTime.cpp" "$sm3"/sm3.c "$sm3"/sm2_z.c "$root/platform/textconv/textconv.c")
pids=()
for source in "${sources[@]}"; do
  name=${source#"$root/"}
  if [[ $source == *.c ]]; then
    "$cc" -std=c11 "${sanitizers[@]}" -c "$source" -o "$out/obj/${name//\//_}.o" &
  else
    "$cxx" "${flags[@]}" -c "$source" -o "$out/obj/${name//\//_}.o" &
  fi
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${flags[@]}" "$out"/obj/*.o -lcjson -o "$out/avouch_dox_fuzzer"

# Seeds: the first byte picks the output size. A signed field whose
# signature lies between its ranges, with a time in UTC and lower-case
# hexadecimal or with its own zone and upper case; a second field whose
# number ends like the first.
seed() { printf '%s' "$2" > "$out/corpus/seed-$1"; }
pad() { printf "%-${2}s" "$1"; }
field() {
  pad "%PDF-1.7
1 0 obj <</Fields[2 0 R 12 0 R]>> endobj
2 0 obj <</FT/Sig/V 3 0 R>> endobj
3 0 obj <</M($1)/ByteRange[0 200 230 40]" 200
}
tail='>> endobj 12 0 obj <</V 13 0 R>> endobj'
seed lower "@$(field D:20240615120000Z)<0123456789abcdef0123456789ab>$(pad "$tail" 40)"
seed upper "$(printf '\xff')$(field "D:20240615120000+08'00'")<3045022100ABCDEF0123456789AB>$(pad "$tail" 40)"
cat > "$out/pdf.dict" <<'DICT'
"/Fields["
"/V "
" 0 obj"
" 0 R"
"endobj"
"/ByteRange["
"/M("
"/Contents<"
"D:20240615120000Z"
"+08'00'"
DICT

# Findings are written into the output folder, not the current one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
"$out/avouch_dox_fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
  -dict="$out/pdf.dict" -artifact_prefix="$out/" "$out/corpus"
