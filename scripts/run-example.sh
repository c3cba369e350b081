#!/usr/bin/env bash
# Installs the dependencies, builds the project and runs the example program
# on its embedded default document (or on the files given as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
build/examples/velinm-example "$@"
