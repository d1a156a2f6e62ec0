#!/usr/bin/env bash
# Builds Quorlin2 and starts it on the demo data set: quorlin2-service stands in for every outside
# host on loopback, and the program keeps its data in a separate demo folder, so a demo run never
# touches a user's real data. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if [ "${QUORLIN2_RUN_STAGE:-}" != "launch" ]; then
    bash scripts/install-deps.sh
    # Only the programs it starts: the tests and benchmarks are built by scripts/test.sh.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" --target Quorlin2 update quorlin2-cli quorlin2-service
    if [ -z "${DISPLAY:-}" ]; then
        echo "run: no display, starting under xvfb-run"
        exec env QUORLIN2_RUN_STAGE=launch xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
    fi
fi

bin="$root/build/bin"
export QUORLIN2_HOME="${QUORLIN2_HOME:-$HOME/.local/share/Quorlin2-demo}"
mkdir -p "$QUORLIN2_HOME"
echo "run: demo data folder $QUORLIN2_HOME"

service_pid=""
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
        service_pid=""
    fi
}
trap stop_service EXIT

if [ -x "$bin/quorlin2-service" ] && [ -d "$root/service/demo" ]; then
    # The service ends when its stdin closes (--stdin-eof): it is fed from a pipe that this
    # script holds open until Quorlin2 has exited.
    coproc SERVICE { exec "$bin/quorlin2-service" --data "$root/service/demo" --port 0 --stdin-eof; }
    service_pid="$SERVICE_PID"
    first=""
    read -r -t 30 first <&"${SERVICE[0]}" || true
    port="${first#port }"
    if ! [[ "$port" =~ ^[0-9]+$ ]]; then
        echo "run: quorlin2-service did not report its port (got: '$first')" >&2
        exit 1
    fi
    echo "run: quorlin2-service on 127.0.0.1:$port"
    echo "demo-app-key" | "$bin/quorlin2-cli" service-settings "127.0.0.1:$port" demo -
    # Demo packages go into the demo folder too, unless a save location was chosen before.
    if [ -z "$("$bin/quorlin2-cli" settings get 500 | tr -d '[:space:]')" ]; then
        mkdir -p "$QUORLIN2_HOME/packages"
        "$bin/quorlin2-cli" settings set 500 "$QUORLIN2_HOME/packages/数据包_demo.csv"
    fi
    # Marketplace pages, pictures and the tips page are answered by the service as a proxy.
    export http_proxy="http://127.0.0.1:$port"
    export no_proxy=""
else
    echo "run: quorlin2-service or service/demo not found; starting without the stand-in service" >&2
fi

status=0
"$bin/Quorlin2" || status=$?
stop_service
exit "$status"
