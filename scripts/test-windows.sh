#!/usr/bin/env bash
# Tries the Windows build (scripts/build-windows.sh) under Wine, against the Linux stand-in
# service on loopback:
#   tests    every core test program (test_*.exe) and every window test program (*_qtest.exe);
#   package  a package made by quorlin2-cli.exe, compared byte for byte (save for the paths inside
#            it) with the package the Linux quorlin2-cli makes from the same offers, pictures
#            included; the Windows side works in a folder with a Chinese name;
#   window   Quorlin2.exe on Xvfb, photographed into docs/windows-main-window.png;
#   and every part in scripts/windows/*.sh (a file defining a function windows_part_NAME).
# Run by hand, as root on Debian (it installs Wine and Xvfb with apt-get); it builds the Windows
# programs (scripts/build-windows.sh) and the Linux programs it needs in build/ unless
# QUORLIN_LINUX_BIN names a folder that has them. WINEPREFIX, when
# set, is the Wine prefix to use.
#   bash scripts/test-windows.sh [all|tests|package|window|NAME]
# QUORLIN2_WINE_TESTS=PATTERN runs only the test programs whose names match it (e.g. '*_qtest').
#
# Order matters: Xvfb and its window manager come first, then the Wine session on that display (a
# session started without one has no display driver, and nothing it runs can show a window). The
# Linux programs the tests need (quorlin2-service, python3) are started outside Wine by
# tests/support/host_launcher.py, which the tests reach at QUORLIN2_HOST_LAUNCHER.
set -euo pipefail
part=${1:-all}
wanted() { [[ $part == all || $part == "$1" ]]; }

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORLIN_WINDOWS_CACHE:-$HOME/.cache/quorlin2-windows}
out=${QUORLIN_WINDOWS_BUILD:-$repo/build-windows}
win=$out/bin
linux=${QUORLIN_LINUX_BIN:-$repo/build/bin} # quorlin2-service and quorlin2-cli
export WINEPREFIX=${WINEPREFIX:-$cache/wineprefix} WINEDEBUG=-all QUORLIN2_KEYRING=off
# Lets a test leave out, with the reason, what Wine cannot show.
export QUORLIN2_UNDER_WINE=1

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
# The Windows build is brought up to date first: its libraries come from the cache once built (about
# an hour the first time on two cores, most of it Qt), and Quorlin2 itself is rebuilt incrementally.
# QUORLIN_WINDOWS_SKIP_BUILD=1 tests the build as it is.
if [[ ${QUORLIN_WINDOWS_SKIP_BUILD:-} != 1 ]]; then
    QUORLIN_WINDOWS_BUILD=$out bash "$repo/scripts/build-windows.sh"
fi
[[ -f $win/quorlin2-cli.exe ]] || { echo "no Windows build in $win: run scripts/build-windows.sh" >&2; exit 2; }

# The parts other files add; the names they answer to on the command line.
shopt -s nullglob
for file in "$repo"/scripts/windows/*.sh; do
    # shellcheck source=/dev/null
    source "$file"
done
shopt -u nullglob
extra_parts=()
while read -r _ _ function; do
    [[ $function == windows_part_* ]] && extra_parts+=("${function#windows_part_}")
done < <(declare -F)
case $part in
all | tests | package | window) ;;
*)
    if [[ " ${extra_parts[*]} " != *" $part "* ]]; then
        echo "usage: $0 [all|tests|package|window${extra_parts[*]/#/|}]" >&2
        exit 2
    fi
    ;;
esac

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    # Services a part started (in a subshell, so their ids are in a file), then ours.
    if [[ -f $work/service-pids ]]; then
        while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$work/service-pids"
    fi
    wineserver -k 2>/dev/null || true
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
summary=()
result() { # result NAME OK|FAILED [DETAIL]
    summary+=("$(printf '%-34s %-7s %s' "$1" "$2" "${3:-}")")
    [[ $2 == ok ]] || failures=$((failures + 1))
}

# The virtual screen, with a window manager, before anything of Wine. Xvfb picks a free display
# itself, so runs by several people on one machine do not collide.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 2; }
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
# A session left from an earlier run may have started without a display: it ends first.
wineserver -k 2>/dev/null || true
wine wineboot -i >/dev/null 2>&1 || true
echo "Wine session in $WINEPREFIX on display $DISPLAY"

# start_service VAR DATA_DIR [service options...]: runs the Linux quorlin2-service on a free
# loopback port (outside Wine) until the script ends and sets VAR to its port. Its stderr (with
# --log, one line per request) is in $work/service-PORT.log.
start_service() {
    local var=$1 data=$2
    shift 2
    local first
    first=$(mktemp "$work/service-out.XXXXXX")
    "$linux/quorlin2-service" --data "$data" --port 0 "$@" </dev/null >"$first" 2>"$first.log" &
    echo $! >>"$work/service-pids"
    for _ in $(seq 300); do grep -q '^port ' "$first" && break; sleep 0.1; done
    local line
    line=$(head -n1 "$first")
    if [[ $line != "port "* ]]; then
        echo "quorlin2-service did not start on $data:" >&2
        cat "$first.log" >&2
        return 1
    fi
    mv "$first.log" "$work/service-${line#port }.log"
    printf -v "$var" '%s' "${line#port }"
}

# The launcher the Windows tests ask for the build machine's programs; it only runs the service
# and python3, and the service's logs may only go into Wine's folders or ours.
coproc LAUNCHER {
    exec python3 "$repo/tests/support/host_launcher.py" --service "$linux/quorlin2-service" \
        --program /usr/bin/python3 --writable "$WINEPREFIX" --writable "$work" 2>"$work/launcher.log"
}
pids+=("$LAUNCHER_PID")
read -r -t 30 launcher_first <&"${LAUNCHER[0]}" || true
[[ ${launcher_first:-} == "port "* ]] || { echo "the host launcher did not start:" >&2; cat "$work/launcher.log" >&2; exit 2; }
export QUORLIN2_HOST_LAUNCHER="127.0.0.1:${launcher_first#port }"

# The window tests draw offscreen when the cross-built Qt has that platform (as on Linux), else on
# the Xvfb display through Wine. The test library and the platform come from the libraries'
# folder, so that the folder of the programs stays what is shipped.
qt_prefix=$cache/prefix
if [[ -z ${QUORLIN2_WINE_QPA:-} ]]; then
    QUORLIN2_WINE_QPA=windows
    [[ -f $qt_prefix/plugins/platforms/qoffscreen.dll ]] && QUORLIN2_WINE_QPA=offscreen
fi

# tests: each program runs in the folder of the Windows programs, where its DLLs are; Z: is the
# current drive there, so the Linux paths built into the tests name the same files.
if wanted tests; then
    shopt -s nullglob
    echo "== core tests under Wine"
    for test in "$win"/test_*.exe; do
        name=$(basename "$test" .exe)
        # shellcheck disable=SC2053 # a pattern
        [[ $name == ${QUORLIN2_WINE_TESTS:-*} ]] || continue
        if (cd "$win" && timeout 1800 wine "$test" --gtest_brief=1 >"$work/$name.log" 2>&1); then
            passed=$(grep -E '^\[  PASSED  \]' "$work/$name.log" | tail -n1 | sed 's/^\[  PASSED  \] //' || true)
            echo "$name: passed $passed"
            result "$name" ok "$passed"
        else
            echo "$name: FAILED"
            # What failed and why: with --gtest_brief only the failing cases write anything.
            grep -vE '^\[|^Running main|wine32|multiarch|dpkg --add|apt-get install' "$work/$name.log" |
                head -n 30 | sed 's/^/    /' || true
            grep -E '^\[  (FAILED|PASSED)  \]' "$work/$name.log" | sed 's/^/    /' || tail -n 20 "$work/$name.log"
            result "$name" FAILED "$(grep -cE '^\[  FAILED  \] [A-Za-z]' "$work/$name.log" || true) case(s)"
        fi
        grep -E '^\[  SKIPPED \] [A-Za-z]' "$work/$name.log" | sed 's/^/    /' || true
    done

    echo "== window tests under Wine ($QUORLIN2_WINE_QPA platform)"
    wine_qt_bin=$(winepath -w "$qt_prefix/bin")
    wine_platforms=$(winepath -w "$qt_prefix/plugins/platforms")
    for test in "$win"/*_qtest.exe; do
        name=$(basename "$test" .exe)
        # shellcheck disable=SC2053 # a pattern
        [[ $name == ${QUORLIN2_WINE_TESTS:-*} ]] || continue
        # Under Wine QtTest writes its results to a file only, not to the console.
        results=$work/$name.txt
        if (cd "$win" && WINEPATH="$wine_qt_bin" QT_QPA_PLATFORM=$QUORLIN2_WINE_QPA \
                QT_QPA_PLATFORM_PLUGIN_PATH="$wine_platforms" \
                timeout 1200 wine "$test" -o "$(winepath -w "$results"),txt" >"$work/$name.log" 2>&1); then
            totals=$(grep -E '^Totals:' "$results" | tail -n1 | sed 's/^Totals: //' || true)
            echo "$name: $totals"
            result "$name" ok "$totals"
        else
            echo "$name: FAILED"
            if [[ -s $results ]]; then
                grep -E '^(FAIL!|Totals:)' -A3 "$results" | head -n 40 | sed 's/^/    /' || tail -n 20 "$results"
            else
                tail -n 20 "$work/$name.log"
            fi
            result "$name" FAILED "$(grep -c '^FAIL!' "$results" 2>/dev/null || true) case(s)"
        fi
        # Cases left out say why; what Wine cannot show is named "not shown under Wine: ...".
        grep -E '^SKIP   :' "$results" 2>/dev/null | grep -v 'QUORLIN2_SCREENSHOT' | sed 's/^SKIP   : /    skipped: /' || true
        grep -hoE 'not shown under Wine: .*' "$results" 2>/dev/null | sort -u | sed 's/^/    /' || true
    done
    shopt -u nullglob
fi

# package: one package from the demo offers, made on each side with the same settings.
if wanted package || wanted window; then
    echo "== package made by quorlin2-cli.exe"
    port=
    start_service port "$repo/service/demo"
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
    package_ok=1
    if cmp -s <(normalised "$work/linux/数据包.csv" "$work/linux") \
              <(normalised "$work/中文用户/数据/数据包.csv" "$win_home"); then
        rows=$(iconv -f UTF-16LE -t UTF-8 "$work/linux/数据包.csv" | grep -c '^' || true)
        echo "packages match ($rows lines), save for their folders"
    else
        echo "packages DIFFER"
        diff <(normalised "$work/linux/数据包.csv" "$work/linux") \
             <(normalised "$work/中文用户/数据/数据包.csv" "$win_home") | head -n 20 || true
        package_ok=0
    fi
    if diff -r -q --exclude='数据包.csv' --exclude=TBData --exclude='*.log' --exclude='*.key' \
            "$work/linux" "$work/中文用户/数据" >"$work/pictures.diff"; then
        pictures=$(find "$work/linux" -type f \( -name '*.jpg' -o -name '*.png' -o -name '*.gif' \) | wc -l)
        echo "pictures match: $pictures files"
    else
        echo "picture folders DIFFER"
        head -n 20 "$work/pictures.diff"
        package_ok=0
    fi
    if ((package_ok)); then
        result package ok "$rows lines, $pictures pictures"
    else
        result package FAILED
    fi
fi

# window: Quorlin2.exe on the virtual screen, over the package's data folder.
if wanted window && [[ -f $win/Quorlin2.exe ]]; then
    echo "== Quorlin2.exe on Xvfb"
    (cd "$win" && QUORLIN2_HOME=$win_home exec wine Quorlin2.exe >"$work/window.log" 2>&1) &
    pids+=($!)
    if timeout 180 xdotool search --sync --onlyvisible --name "^Norvane V" >/dev/null 2>&1; then
        sleep 5
        import -window root "$repo/docs/windows-main-window.png"
        echo "screenshot: docs/windows-main-window.png"
        result window ok "docs/windows-main-window.png"
    else
        echo "Quorlin2.exe showed no window"
        tail -n 20 "$work/window.log"
        result window FAILED "no window"
    fi
    # The next parts start from a session without it.
    kill "${pids[-1]}" 2>/dev/null || true
    wine taskkill /f /im Quorlin2.exe >/dev/null 2>&1 || true
fi

# The other files' parts, each in a subshell with errors ending it, so one part's failure is its
# own. Anything they start with start_service ends with the script.
for name in "${extra_parts[@]}"; do
    wanted "$name" || continue
    echo "== $name"
    set +e
    (
        set -e
        # A part sees the programs as a user runs them: the tests' switch that keeps database keys
        # in files instead of the account's credential store is not set for it.
        unset QUORLIN2_KEYRING
        "windows_part_$name"
    )
    rc=$?
    set -e
    if ((rc == 0)); then result "$name" ok; else result "$name" FAILED "exit status $rc"; fi
done

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if ((failures)); then
    echo "test-windows: $failures failed"
    exit 1
fi
echo "test-windows: everything passed"
