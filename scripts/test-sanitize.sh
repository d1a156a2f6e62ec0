#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# suite under them. Any report fails the run: UBSan stops at the first finding, ASan always does.
#
#   scripts/test-sanitize.sh [ctest options]      # build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-asan}"

bash scripts/install-deps.sh
# -O1 with line tables: quick to compile, fast enough to run, and reports carry file and line.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DQUORLIN_SANITIZE=ON -DQUORLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
# Leaks count as findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 900 "$@"
