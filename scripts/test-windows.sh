#!/usr/bin/env bash
# Tries the Windows build (scripts/build-windows.sh) under Wine, against the Linux stand-in
# service on loopback:
#   1. every core test program (test_*.exe);
#   2. a package made by quorlin2-cli.exe, compared byte for byte (save for the paths inside it)
#      with the package the Linux quorlin2-cli makes from the same offers, pictures included; the
#      Windows side works in a folder with a Chinese name;
#   3. Quorlin2.exe on Xvfb, photographed into docs/windows-main-window.png.
# Run by hand, as root on Debian (it installs Wine and Xvfb with apt-get); it builds the Linux
# programs it needs in build/.
#   bash scripts/test-windows.sh [all|tests|package|window]
set -euo pipefail
part=${1:-all}
wanted() { [[ $part == all || $part == "$1" ]]; }

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORLIN_WINDOWS_CACHE:-$HOME/.cache/quorlin2-windows}
win=${QUORLIN_WINDOWS_BUILD:-$repo/build-windows}/bin
linux=$repo/build/bin
export WINEPREFIX=$cache/wineprefix WINEDEBUG=-all QUORLIN2_KEYRING=off

need=()
for package in wine wine64 xvfb x11-utils imagemagick xdotool openbox; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || need+=("$package")
done
if ((${#need[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if [[ ! -x $linux/quorlin2-service || ! -x $linux/quorlin2-cli ]]; then
    bash "$repo/scripts/build.sh"
fi
[[ -f $win/quorlin2-cli.exe ]] || { echo "no Windows build in $win: run scripts/build-windows.sh" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
wine wineboot -i >/dev/null 2>&1 || true

# 1. The core tests. Each program runs in the folder of the Windows programs, where its DLLs are.
wanted tests && echo "== core tests under Wine"
wanted tests && for test in "$win"/test_*.exe; do
    name=$(basename "$test" .exe)
    if (cd "$win" && timeout 1800 wine "$test" --gtest_brief=1 >"$work/$name.log" 2>&1); then
        echo "$name: $(grep -E '^\[  PASSED  \]' "$work/$name.log" | tail -n1)"
    else
        echo "$name: FAILED"
        grep -E '^\[  (FAILED|PASSED)  \]' "$work/$name.log" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
done

# 2. One package from the demo offers, made on each side with the same settings.
if wanted package || wanted window; then
echo "== package made by quorlin2-cli.exe"
coproc SERVICE { exec "$linux/quorlin2-service" --data "$repo/service/demo" --port 0 --stdin-eof; }
pids+=("$SERVICE_PID")
read -r -t 30 first <&"${SERVICE[0]}"
port=${first#port }
export http_proxy="http://127.0.0.1:$port" no_proxy="127.0.0.1"

# make_package CLI HOME PACKAGE: runs the steps of a download with one command line program.
make_package() {
    local -a cli=($1)
    local home=$2 package=$3
    export QUORLIN2_HOME=$home
    echo "demo-app-key" | "${cli[@]}" service-settings "127.0.0.1:$port" demo - >/dev/null
    "${cli[@]}" categories download >/dev/null
    "${cli[@]}" group new 示例店铺 >/dev/null
    for offer in $(ls "$repo"/service/demo/offers/*.json | head -n 8); do
        echo "http://detail.1688.com/offer/$(basename "$offer" .json).html"
    done | "${cli[@]}" add --group 示例店铺 - >/dev/null
    "${cli[@]}" check --all >/dev/null
    "${cli[@]}" download --kind taobao --out "$package" >/dev/null
}

mkdir -p "$work/linux" "$work/中文用户/数据"
make_package "$linux/quorlin2-cli" "$work/linux" "$work/linux/数据包.csv"
win_home=$(winepath -w "$work/中文用户/数据")
make_package "wine $win/quorlin2-cli.exe" "$win_home" "$win_home\\数据包.csv"

# The packages name their picture folders: the same text once each side's folder is taken out.
normalised() {
    local package=$1 folder=$2
    iconv -f UTF-16LE -t UTF-8 "$package" | python3 -c '
import sys
text, folder = sys.stdin.read(), sys.argv[1]
for form in (folder, folder.replace("/", "\\")):
    text = text.replace(form, "FOLDER")
# A Windows folder starts with its drive, so its address has the third slash of file:///.
print(text.replace("\\", "/").replace("file:///FOLDER", "file://FOLDER"), end="")' "$folder"
}
if cmp -s <(normalised "$work/linux/数据包.csv" "$work/linux") \
          <(normalised "$work/中文用户/数据/数据包.csv" "$win_home"); then
    rows=$(iconv -f UTF-16LE -t UTF-8 "$work/linux/数据包.csv" | grep -c '^' || true)
    echo "packages match ($rows lines), save for their folders"
else
    echo "packages DIFFER"
    diff <(normalised "$work/linux/数据包.csv" "$work/linux") \
         <(normalised "$work/中文用户/数据/数据包.csv" "$win_home") | head -n 20 || true
    failures=$((failures + 1))
fi
if diff -r -q --exclude='数据包.csv' --exclude=TBData --exclude='*.log' --exclude='*.key' \
        "$work/linux" "$work/中文用户/数据" >"$work/pictures.diff"; then
    echo "pictures match: $(find "$work/linux" -type f \( -name '*.jpg' -o -name '*.png' -o -name '*.gif' \) | wc -l) files"
else
    echo "picture folders DIFFER"
    head -n 20 "$work/pictures.diff"
    failures=$((failures + 1))
fi

fi

# 3. The window, on a virtual screen.
if wanted window && [[ -f $win/Quorlin2.exe ]]; then
    echo "== Quorlin2.exe on Xvfb"
    display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    openbox >/dev/null 2>&1 &
    pids+=($!)
    export QUORLIN2_HOME=$win_home
    (cd "$win" && wine Quorlin2.exe >/dev/null 2>&1) &
    pids+=($!)
    if timeout 180 xdotool search --sync --onlyvisible --name "^Norvane V" >/dev/null 2>&1; then
        sleep 5
        import -window root "$repo/docs/windows-main-window.png"
        echo "screenshot: docs/windows-main-window.png"
    else
        echo "Quorlin2.exe showed no window"
        failures=$((failures + 1))
    fi
fi

echo
if ((failures)); then
    echo "test-windows: $failures part(s) failed"
    exit 1
fi
echo "test-windows: everything passed"
