#!/usr/bin/env bash
# Runs every benchmark of a build, one after the other (each measures ratios within its own run, so
# nothing else should load the machine meanwhile), and fails when any misses its target. Widget
# benchmarks run on the offscreen platform.
#
#   bash bench/run.sh [BUILD_DIR] [NAME...]     (default: build, every *_bench and *_qbench)
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
shift || true
if [[ $# -gt 0 ]]; then
    names=("$@")
else
    names=()
    for file in "$build_dir"/bin/*_bench "$build_dir"/bin/*_qbench; do
        [[ -x "$file" ]] && names+=("$(basename "$file")")
    done
fi
if [[ ${#names[@]} -eq 0 ]]; then
    echo "no benchmarks in $build_dir/bin; build first (scripts/build.sh)" >&2
    exit 1
fi
failed=()
for name in "${names[@]}"; do
    echo "== $name"
    if ! QT_QPA_PLATFORM=offscreen "$build_dir/bin/$name"; then
        failed+=("$name")
    fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "missed their targets: ${failed[*]}" >&2
    exit 1
fi
echo "every benchmark met its target"
