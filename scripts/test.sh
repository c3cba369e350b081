#!/usr/bin/env bash
# Installs what the build and the tests need where it is missing (packages,
# the browser tests' npm packages), builds everything with AddressSanitizer
# and UndefinedBehaviorSanitizer and runs the whole test suite under ctest;
# then builds the tests labelled "tsan" with ThreadSanitizer and runs them.
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${QEL_TEST_BUILD_DIR:-build-test}
tsan_build=${QEL_TSAN_BUILD_DIR:-build-tsan}
# QEL_JOBS caps the parallel build and test jobs on a shared machine.
jobs=${QEL_JOBS:-$(nproc)}
# Rebuilds after small changes are quicker through ccache where it is installed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"

tsan_tests=$(ctest --test-dir "$build" -N -L tsan | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ -n "$tsan_tests" ]; then
  cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE_THREAD=ON -DQEL_BUILD_BENCH=OFF "${launcher[@]}"
  targets=$(ctest --test-dir "$build" -N -L tsan -V | sed -n 's/.*Test command: *\([^ ]*\).*/\1/p' | xargs -n1 basename | sort -u)
  cmake --build "$tsan_build" -j "$jobs" --target $targets
  ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -L tsan "$@"
fi
