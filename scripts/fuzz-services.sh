#!/usr/bin/env bash
# Builds the document service's request-dispatch fuzzer with clang
# (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it
# for the given time from seeds of every command.
#   scripts/fuzz-services.sh [output folder] [seconds]
# CXX_FUZZ and CC_FUZZ name the compilers (default clang++ and clang).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz-services}
seconds=${2:-30}
cxx=${CXX_FUZZ:-clang++}
cc=${CC_FUZZ:-clang}

sanitizers=(-O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
includes=(-I"$root/services/common" -I"$root/services/keys" -I"$root/services/docservice" -I"$root/core/include"
          -I"$root/seal" -I"$root/platform/files" -I"$root/platform/textconv")
mkdir -p "$out/obj" "$out/corpus"

sources=("$root/fuzz/docservice_dispatch_fuzzer.cpp" "$root/services/common/Hex.cpp" "$root/services/common/Json.cpp" "$root/services/keys/KeyTable.cpp"
         "$root"/services/docservice/{CommandTable,ConnState,ConnectionCommands,Dispatcher,JobCommand,JobLaunch,Login,Protocol}.cpp
         "$root/platform/files/replace_file.c")
pids=()
for source in "${sources[@]}"; do
  name=${source#"$root/"}
  if [[ $source == *.c ]]; then
    "$cc" -std=gnu11 "${sanitizers[@]}" -c "$source" -o "$out/obj/${name//\//_}.o" &
  else
    "$cxx" -std=c++20 "${sanitizers[@]}" "${includes[@]}" -c "$source" -o "$out/obj/${name//\//_}.o" &
  fi
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${sanitizers[@]}" "$out"/obj/*.o -lcjson -lcrypto -o "$out/docservice_dispatch_fuzzer"

# One seed per command with the keys it reads, and a few frames that are not requests.
commands=(ws_MsgBroadcastPush ws_ListUKey ws_GetUKey ws_GetESeal ws_VerifyESeal ws_SignOnHash ws_VerifyOnHash
          ws_Register ws_Logout ws_Heart ws_SetPin ws_TransFileDown ws_TransFileUp ws_OpenFile ws_SaveFile
          ws_SaveFileAs ws_CloseFile ws_Sign ws_ClearSign ws_Verify ws_ListSignField ws_GetSignature
          ws_GetPageImage ws_AddImage ws_DeleteImage ws_ListImage ws_UploadPDF ws_DownloadPDF ws_Text2Image
          ws_SignProEx ws_SignQuickly ws_MsgBroadcast ws_SignQuicklyEx)
for command in "${commands[@]}"; do
  printf '{"req":"%s","ctx":"c","push":1,"sn":"K0001","pin":"1","hash":"AA==","signature":"AA==","fileId":"f","sname":"s","file":"a.pdf","title":"DoSign","body":{"a":[1,"x"]},"usr":"u","pwdMd5":"00","openURL":"u","saveURL":"u","xeroxURL":"u","signURL":"u","list":[{"sn":"K","pin":"1","page":1,"rc":[0,0,1,1]}]}' \
    "$command" > "$out/corpus/seed-$command"
done
printf 'not json' > "$out/corpus/seed-text"
printf '[[[[{"req":null}]]]]' > "$out/corpus/seed-nesting"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
"$out/docservice_dispatch_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus"
