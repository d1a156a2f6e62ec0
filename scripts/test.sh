#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test suite; then builds everything again with
# clang in build-clang and runs every suite there too, so code that only one of the two compilers
# accepts, or that behaves differently under one of them, fails here. Last, each fuzz target runs
# briefly over its seeds (scripts/fuzz.sh, its own clang build in build-fuzz): a crash fails. Then
# the Debian package is built and checked (scripts/check-deb.sh): any lintian error or warning fails.
# Warnings are errors in every build, every C++ file must be formatted as .clang-format says, and
# clang-tidy (scripts/tidy-check.sh) must find nothing.
#
# Environment: FUZZ_SECONDS (per fuzz target, default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/format-check.sh
bash scripts/build.sh -DQUORLIN_WARNINGS_AS_ERRORS=ON
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
# clang-tidy's checks (.clang-tidy) over every source, with the gcc build's compile commands.
bash scripts/tidy-check.sh build

cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DQUORLIN_WARNINGS_AS_ERRORS=ON -DQUORLIN_WARN_RESERVED_IDENTIFIERS=ON \
      -DQUORLIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-clang -j"$(nproc)"
(cd build-clang && ctest --output-on-failure -j"$(nproc)" --timeout 600)

bash scripts/fuzz.sh all "${FUZZ_SECONDS:-5}"

# The Debian package, as a distribution checks it (lintian, hardening, metadata).
bash scripts/check-deb.sh
