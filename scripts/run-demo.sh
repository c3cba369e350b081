#!/usr/bin/env bash
# The demo: installs the dependencies, builds the document service, makes
# the demo's key, seal and trust roots (demo material only, trusted nowhere
# else) when they are not there yet, writes the login "demo" of the desktop
# client, and serves the demo page at http://127.0.0.1:8800/ until Ctrl-C.
# The material is kept from run to run, so documents sealed in an earlier
# run still verify.
# Settings (environment): QEL_DEMO_PIN, the PIN of a demo key made now
# (default 12345678); QEL_DEMO_PASSWORD, the password of the login "demo"
# (default demo1234); neither is printed. QEL_DEMO_PORT, the service's port
# (default 8800); QEL_DEMO_SKIP_INSTALL=1 leaves the packages as they are;
# QEL_DEMO_NEW_MATERIAL=1 makes the key, seal and trust roots anew.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${QEL_DEMO_PORT:-8800}

if [ "${QEL_DEMO_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
mkdir -p build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_BENCH=OFF > build/configure.log
cmake --build build -j "$(nproc)" --target VelinMServiceWSnt USK217_GM seal-kit-demo

demo=$root/build/demo
case $demo in *[\"\\]*) echo "run-demo.sh: the folder $demo holds a quote or a backslash" >&2; exit 1 ;; esac
# The page and the configuration are the checkout's; what earlier runs left
# in the transfer folder goes.
rm -rf "$demo/web" "$demo/transfer"
mkdir -p "$demo/web" "$demo/transfer" "$demo/run"
chmod 700 "$demo" "$demo/transfer" "$demo/run"
cp services/docservice/web/* "$demo/web/"
# The seal library reads trust roots from "ca" beside the program. The key
# and the roots are made together, anew only when asked or when either is
# missing.
if [ "${QEL_DEMO_NEW_MATERIAL:-0}" = 1 ] || [ -z "$(ls -A build/bin/ca 2>/dev/null)" ] ||
  [ -z "$(ls -A "$demo/softkey" 2>/dev/null)" ]; then
  rm -rf build/bin/ca "$demo/softkey" "$demo/run"
  mkdir -p "$demo/run"
  chmod 700 "$demo/run"
  QEL_DEMO_PIN=${QEL_DEMO_PIN:-12345678} build/tests/seal/kit/seal-kit-demo build/bin/ca "$demo/softkey"
else
  echo "Demo material kept from an earlier run (QEL_DEMO_NEW_MATERIAL=1 makes it anew): trust roots in build/bin/ca, key DEMO0001 in $demo/softkey"
fi

# The page says before sending that a file is larger than the service takes.
max_transfer_file=$((64 << 20))
printf '{"transferFolder": "%s", "maxTransferFile": %d}\n' "$demo/transfer" "$max_transfer_file" > "$demo/web/demo.json"
printf '{"address": "127.0.0.1", "port": %d, "webRoot": "web", "transferFolder": "transfer", "allowedRoots": ["transfer"], "maxTransferFile": %d}\n' \
  "$port" "$max_transfer_file" > "$demo/VelinMServiceWSnt.json"

export QEL_DOCSERVICE_DIR=$demo QEL_RUNTIME_DIR=$demo/run QEL_SOFTKEY_STORE=$demo/softkey
export QEL_SKF_LIBRARY_DIR=$root/build/standins/softkey
# The login VelinMSignTool gives at ws_Register.
printf '%s\n' "${QEL_DEMO_PASSWORD:-demo1234}" | build/bin/VelinMServiceWSnt --set-login demo > /dev/null
build/bin/VelinMServiceWSnt &
service=$!
# The service ignores SIGINT and SIGTERM; its stop event ends it.
trap 'printf x > "$demo/run/event_VelinMServiceWSnt.event"; wait "$service"' INT TERM
echo "Demo page: http://127.0.0.1:$port/   (Ctrl-C stops the service)"
echo "VelinMSignTool: log in to 127.0.0.1 port $port as demo (password: the setting QEL_DEMO_PASSWORD)"
wait "$service"
