#!/usr/bin/env bash
# Builds the release programs and the Debian package quorlin2_<version>_<arch>.deb.
#
#   scripts/build-deb.sh            # package in build-release/
#   BUILD_DIR=/tmp/rel scripts/build-deb.sh
#
# Install it with `sudo apt-get install ./build-release/quorlin2_*.deb` (apt fetches the runtime
# packages it depends on); start "Quorlin2" from the menu or the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-release}"

bash scripts/install-deps.sh
# The distribution's own hardening and optimisation flags, as its packages are built with (the
# project's defaults add the same hardening to every optimised build).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
# The optimisation is the distribution's (-O2 from dpkg-buildflags), not CMake's -O3 for Release:
# GCC 12 reports false overlaps in std::string copies at -O3, and packages are built at -O2.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DQUORLIN_BUILD_TESTS=OFF -DQUORLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target Quorlin2 update quorlin2-cli quorlin_package_docs
(cd "$build" && cpack -G DEB)
ls -l "$build"/quorlin2_*.deb
