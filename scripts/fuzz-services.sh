#!/usr/bin/env bash
# Builds the document service's request-dispatch fuzzer with clang
# (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, every library
# instrumented, the document core included) in a build folder of its own,
# and runs it for the given time from seeds of every command.
#   scripts/fuzz-services.sh [build folder] [seconds]
# CC_FUZZ and CXX_FUZZ name the compilers (default clang and clang++),
# FUZZ_JOBS the compile jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz-services}
seconds=${2:-30}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$out"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" "${launcher[@]}" > "$out.configure.log"
cmake --build "$out" -j "${FUZZ_JOBS:-$(nproc)}" --target docservice_dispatch_fuzzer

# One seed per command with the keys it reads, a small PDF to upload, a few
# frames that are not requests, and frames whose strings pass 64 KiB, which
# the dispatch keeps in the frame rather than in the tree.
corpus=$out/corpus
mkdir -p "$corpus"
commands=(ws_MsgBroadcastPush ws_ListUKey ws_GetUKey ws_GetESeal ws_VerifyESeal ws_SignOnHash ws_VerifyOnHash
          ws_Register ws_Logout ws_Heart ws_SetPin ws_TransFileDown ws_TransFileUp ws_OpenFile ws_SaveFile
          ws_SaveFileAs ws_CloseFile ws_Sign ws_ClearSign ws_Verify ws_ListSignField ws_GetSignature
          ws_GetPageImage ws_AddImage ws_DeleteImage ws_ListImage ws_UploadPDF ws_DownloadPDF ws_Text2Image
          ws_SignProEx ws_SignQuickly ws_MsgBroadcast ws_SignQuicklyEx)
pdf=$(printf '%s' '%PDF-1.4
1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj
2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj
3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj
trailer<</Root 1 0 R>>
%%EOF' | base64 -w0)
for command in "${commands[@]}"; do
  printf '{"req":"%s","ctx":"c","push":1,"sn":"K0001","pin":"1","hash":"AA==","signature":"AA==","fileId":"@doc","sname":"s","file":"a.pdf","fileData":"%s","page":1,"dpi":10,"name":"n","image":"AA==","rc":[0,0,10,10],"text":"t","clr":0,"size":9,"xOffset":0,"lineH":9,"imageW":20,"imageH":20,"title":"DoSign","body":{"a":[1,"x"]},"usr":"u","pwdMd5":"00","openURL":"u","saveURL":"u","xeroxURL":"u","signURL":"u","list":[{"sn":"K","pin":"1","page":1,"rc":[0,0,1,1]}]}' \
    "$command" "$pdf" > "$corpus/seed-$command"
done
printf 'not json' > "$corpus/seed-text"
printf '[[[[{"req":null}]]]]' > "$corpus/seed-nesting"
long=$(head -c 70000 /dev/zero | tr '\0' 'A')
padded=$( (printf '%s' "$pdf" | base64 -d; printf '%%'; head -c 60000 /dev/zero | tr '\0' ' '; printf '\n') | base64 -w0)
printf '{"req":"ws_Heart","ctx":"%s"}' "$long" > "$corpus/seed-long-ctx"
printf '{"req":"ws_UploadPDF","ctx":"c","fileData":"%s"}' "$padded" > "$corpus/seed-long-upload"
printf '{"req":"ws_TransFileUp","ctx":"c","file":"a.pdf","fileData":"%s"}' "$long" > "$corpus/seed-long-transfer"
printf '{"req":"ws_Text2Image","ctx":"c","text":"%s","clr":0,"size":9,"xOffset":0,"lineH":9,"imageW":20,"imageH":20}' \
  "$long" > "$corpus/seed-long-text"
printf '{"req":"ws_SaveFileAs","ctx":"c","fileId":"@doc","fileAs":"%s"}' "$long" > "$corpus/seed-long-path"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
"$out/fuzz/docservice_dispatch_fuzzer" -max_total_time="$seconds" -max_len=262144 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$out/" "$corpus"
