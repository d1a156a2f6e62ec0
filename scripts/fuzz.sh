#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs them, one after the other.
#
#   scripts/fuzz.sh TARGET|all SECONDS [extra libFuzzer options]
#
# TARGET is one of: address_line shop_page itemcats_store mapping_import offer_conversion.
# Each target keeps its growing corpus in build-fuzz/corpus/TARGET, seeded from fuzz/seeds/TARGET,
# the demo data set and the test fixtures. A finding is written to build-fuzz/findings/TARGET/;
# keep it as a regression case under tests/fixtures/fuzz/ once it is fixed.
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (build jobs, default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

targets=(address_line shop_page itemcats_store mapping_import offer_conversion)
if [ "$#" -lt 2 ]; then
    echo "usage: $0 TARGET|all SECONDS [libFuzzer options]" >&2
    echo "targets: ${targets[*]}" >&2
    exit 2
fi
which=$1
seconds=$2
shift 2
if [ "$which" != "all" ]; then
    if [[ ! " ${targets[*]} " =~ " $which " ]]; then
        echo "fuzz: unknown target '$which' (one of: ${targets[*]})" >&2
        exit 2
    fi
    targets=("$which")
fi

build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORLIN_BUILD_FUZZ=ON -DQUORLIN_BUILD_UI=OFF -DQUORLIN_BUILD_TESTS=OFF -DQUORLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# Seeds that live elsewhere in the tree: offer replies, category tree replies and mapping files.
seed() {
    local target=$1 corpus=$2
    cp -n "$root/fuzz/seeds/$target/"* "$corpus/" 2>/dev/null || true
    case "$target" in
    offer_conversion)
        cp -n "$root"/tests/fixtures/convert/*.json "$corpus/" 2>/dev/null || true
        # The demo set stores bare offers; the service wraps each in the reply envelope.
        for f in "$root"/service/demo/offers/*.json; do
            [ -e "$f" ] || continue
            local out="$corpus/demo_$(basename "$f")"
            [ -e "$out" ] || { printf '{"result":{"success":true,"total":1,"toReturn":['; cat "$f"; printf ']}}'; } >"$out"
        done
        ;;
    esac
    if [ -d "$root/tests/fixtures/fuzz/$target" ]; then
        cp -n "$root/tests/fixtures/fuzz/$target/"* "$corpus/" 2>/dev/null || true
    fi
}

status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    seed "$target" "$corpus"
    echo "fuzz: $target for ${seconds}s (corpus $corpus)"
    start=$(date +%s)
    # One process, one target at a time: the machine is shared with builds.
    # Offer replies are read whole, up to the size a reply may have: the conversion must hold
    # up on large and deeply nested ones too.
    max_len=16384
    [ "$target" = offer_conversion ] && max_len=1048576
    if ! nice -n 10 "$build/bin/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
        >"$findings/last.log" 2>&1; then
        status=1
    fi
    tail -n 20 "$findings/last.log"
    echo "fuzz: $target ran $(($(date +%s) - start))s"
    if compgen -G "$findings/crash-*" >/dev/null || compgen -G "$findings/timeout-*" >/dev/null ||
        compgen -G "$findings/leak-*" >/dev/null || compgen -G "$findings/oom-*" >/dev/null; then
        echo "fuzz: $target has findings in $findings" >&2
        status=1
    fi
done
exit "$status"
