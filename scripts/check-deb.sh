#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh) and checks it as a distribution would: lintian
# without an error or a warning, the distribution's hardening in every program, valid AppStream
# metadata and menu entry, the files an installed copy relies on, and every program answering
# --version from the unpacked package. Any failure fails the script.
#
#   bash scripts/check-deb.sh            # build-release/, as build-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-release}"
BUILD_DIR="$build" bash scripts/build-deb.sh
deb=$(ls "$build"/quorlin2_*.deb)

echo "check-deb: lintian"
# Its one complaint about being run as root (as CI runs) is no finding of the package's.
if ! findings=$(lintian --fail-on error,warning "$deb" 2>&1); then
    echo "$findings" >&2
    echo "check-deb: lintian has findings" >&2
    exit 1
fi
grep -v '^running with root privileges is not recommended!$' <<<"$findings" || true

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

echo "check-deb: hardening-check"
# Debian 12's start files carry no control-flow protection notes, so no program built on it can
# show them; every other feature is required.
for program in "$unpacked"/usr/libexec/quorlin2/{Quorlin2,update,quorlin2-cli}; do
    hardening-check --nocfprotection --quiet "$program"
done

echo "check-deb: metadata"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$unpacked"/usr/share/applications/quorlin2.desktop

for file in etc/quorlin2/Quorlin2.ini usr/libexec/quorlin2/system-package usr/share/doc/quorlin2/copyright \
    usr/share/doc/quorlin2/changelog.gz usr/share/man/man1/quorlin2-cli.1.gz; do
    if [[ ! -e $unpacked/$file ]]; then
        echo "check-deb: $file is missing from the package" >&2
        exit 1
    fi
done
if [[ "$(readlink "$unpacked/usr/libexec/quorlin2/Quorlin2.ini")" != /etc/quorlin2/Quorlin2.ini ]]; then
    echo "check-deb: the programs' settings file does not point at /etc/quorlin2/Quorlin2.ini" >&2
    exit 1
fi
if ! dpkg-deb -I "$deb" conffiles | grep -qx /etc/quorlin2/Quorlin2.ini; then
    echo "check-deb: /etc/quorlin2/Quorlin2.ini is not a conffile" >&2
    exit 1
fi

echo "check-deb: --version"
for command in Quorlin2 quorlin2-cli quorlin2-update; do
    env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/bin/$command" --version
done
echo "check-deb: ok"
