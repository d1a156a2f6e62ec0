#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorlin2 needs.
# Quick when everything is already there: it only asks apt when a package is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git clang clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools libqt6svg6 qtkeychain-qt6-dev qt6-translations-l10n
    libsqlcipher-dev sqlcipher libicu-dev
    nlohmann-json3-dev libcli11-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev openssl
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-noto-cjk
    xvfb xauth x11-utils
    python3
    dpkg-dev help2man lintian devscripts appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
else
    echo "install-deps: all packages present"
fi
