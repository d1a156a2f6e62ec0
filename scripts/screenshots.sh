#!/usr/bin/env bash
# Takes the README's desktop pictures under a real X server: Xvfb with the openbox window manager
# and the trayer tray, the demo data set served by quorlin2-service. Needs a build (scripts/build.sh).
#   bash scripts/screenshots.sh [OUT_DIR]      (default: docs)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$(realpath -m "${1:-docs}")"
mkdir -p "$out"
bin="$root/build/bin"

need=()
for p in openbox trayer imagemagick xdotool xvfb; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype pixel --width 48 --heighttype pixel --height 28 \
    --transparent false --tint 0xdddddd >/dev/null 2>&1 &
pids+=($!)
sleep 1

shot() { import -window root "$out/$1"; echo "screenshots: $out/$1"; }

# The demo service, and a demo folder with one group of offers.
coproc SERVICE { exec "$bin/quorlin2-service" --data "$root/service/demo" --port 0 --stdin-eof; }
pids+=("$SERVICE_PID")
read -r -t 30 first <&"${SERVICE[0]}"
port="${first#port }"
export QUORLIN2_HOME="$work/home"
mkdir -p "$QUORLIN2_HOME/packages"
cli="$bin/quorlin2-cli"
echo "demo-app-key" | "$cli" service-settings "127.0.0.1:$port" demo - >/dev/null
"$cli" settings set 500 "$QUORLIN2_HOME/packages/数据包_demo.csv" >/dev/null
"$cli" group new 示例店铺 >/dev/null
offers=("$root"/service/demo/offers/*.json)
for offer in "${offers[@]:0:8}"; do
    echo "http://detail.1688.com/offer/$(basename "$offer" .json).html"
done | "$cli" add --group 示例店铺 - >/dev/null 2>&1
"$cli" settings set 4 示例店铺 >/dev/null
export http_proxy="http://127.0.0.1:$port" no_proxy=""

"$bin/Quorlin2" &
main_pid=$!
pids+=("$main_pid")
xdotool search --sync --onlyvisible --name "^Norvane V" >/dev/null
sleep 4
shot x11-main-window.png
# The window alone, for the top of the README.
import -window "$(xdotool search --onlyvisible --name "^Norvane V" | head -1)" "$out/main-window.png"
echo "screenshots: $out/main-window.png"

# The tools menu, opened from the keyboard.
xdotool key alt+t
sleep 1
shot x11-menu.png
xdotool key Escape Escape
sleep 0.5

# The tray menu: a right click on the program's icon in the tray.
tray="$(xdotool search --onlyvisible --class trayer | tail -1)"
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 3
sleep 1
shot x11-tray-menu.png
xdotool key Escape
sleep 0.5

# The update program on a copy of the programs, against an update host that publishes a newer
# build without a signature: the window ends on the refusal, and asks nothing.
mkdir -p "$work/app" "$work/update-host/update"
cp "$bin/update" "$bin/Quorlin2" "$bin/Quorlin2.ini" "$work/app/"
printf '9.9.9.9' >"$work/update-host/update/versioninfo.txt"
head -c 300000 /dev/zero >"$work/update-host/update/Quorlin2"
coproc UPDATEHOST { exec "$bin/quorlin2-service" --data "$work/update-host" --port 0 --stdin-eof --latency-ms 300; }
pids+=("$UPDATEHOST_PID")
read -r -t 30 first <&"${UPDATEHOST[0]}"
# Straight to that host: the demo service would answer as the proxy with its own versions.
env -u http_proxy QUORLIN2_UPDATE_HOST="127.0.0.1:${first#port }" "$work/app/update" &
pids+=($!)
xdotool search --sync --onlyvisible --name "在线升级" >/dev/null
sleep 4
shot x11-update-window.png

# Small and high-DPI screens: the main window and the rules dialog (工具 → 价格与标题规则...) on a screen of their own size and scale. One copy of the program runs per data
# folder, so the desktop one goes first.
kill "$main_pid" 2>/dev/null || true
wait "$main_pid" 2>/dev/null || true
small_screen() { # SIZE SCALE NAME
    local size="$1" scale="$2" name="$3" server wm app
    local small=":$((90 + RANDOM % 100))"
    [ "$small" = "$display" ] && small=":$((190 + RANDOM % 50))"
    Xvfb "$small" -screen 0 "${size}x24" -nolisten tcp &
    server=$!
    pids+=("$server")
    for _ in $(seq 50); do DISPLAY="$small" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    DISPLAY="$small" openbox >/dev/null 2>&1 &
    wm=$!
    pids+=("$wm")
    sleep 1
    DISPLAY="$small" QT_SCALE_FACTOR="$scale" "$bin/Quorlin2" &
    app=$!
    pids+=("$app")
    DISPLAY="$small" xdotool search --sync --onlyvisible --name "^Norvane V" >/dev/null
    sleep 4
    DISPLAY="$small" import -window root "$out/x11-main-$name.png"
    echo "screenshots: $out/x11-main-$name.png"
    DISPLAY="$small" xdotool key alt+t
    sleep 1
    # 价格与标题规则... is the seventh entry; the keyboard opens the menu on the first.
    DISPLAY="$small" xdotool key Down Down Down Down Down Down Return
    DISPLAY="$small" xdotool search --sync --onlyvisible --name "^价格与标题规则$" >/dev/null
    sleep 2
    DISPLAY="$small" import -window root "$out/x11-rules-$name.png"
    echo "screenshots: $out/x11-rules-$name.png"
    kill "$app" "$wm" "$server" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}
small_screen 1366x768 1.5 1366x768-150
small_screen 1024x600 1 1024x600
