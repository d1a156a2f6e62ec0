#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the sources under src/, using the compile
# commands of an existing build (build/ unless a folder is given). Fails on any finding.
#
#   bash scripts/tidy-check.sh [BUILD_DIR] [FILE...]
#
# The build must have run once: the Qt files include meta-object code the build generates.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
shift || true
tidy="${CLANG_TIDY:-clang-tidy}"
if ! command -v "$tidy" >/dev/null; then
    echo "$tidy not found (Debian: apt-get install clang-tidy)" >&2
    exit 1
fi
if [[ ! -f "$build_dir/compile_commands.json" ]]; then
    echo "$build_dir/compile_commands.json is missing; configure and build first (scripts/build.sh)" >&2
    exit 1
fi
if [[ $# -gt 0 ]]; then
    files=("$@")
else
    # Every source file under src/, the Qt ones included; a header is checked where a source
    # includes it (HeaderFilterRegex in .clang-tidy).
    # The Windows half of the platform layer is compiled (and checked) only by a Windows build.
    mapfile -t files < <(git ls-files 'src/*.cpp' ':!src/base/platform_windows.cpp')
    # A source the build does not compile (the Qt programs in a build without QUORLIN_BUILD_UI)
    # would be checked with guessed flags: the build must compile every one of them.
    mapfile -t uncompiled < <(python3 - "$build_dir/compile_commands.json" "${files[@]}" <<'PY'
import glob, json, os, re, sys
with open(sys.argv[1]) as db:
    compiled = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(db)}
# A target built as one unit (the command-line program) is compiled through a generated source that
# includes each of its files; clang-tidy checks those with the flags of their neighbours.
build = os.path.dirname(sys.argv[1])
for unit in glob.glob(os.path.join(build, "**", "Unity", "*.cxx"), recursive=True):
    with open(unit) as source:
        compiled |= {os.path.realpath(m) for m in re.findall(r'^#include "(.+)"$', source.read(), re.M)}
for name in sys.argv[2:]:
    if os.path.realpath(name) not in compiled:
        print(name)
PY
    )
    if [[ ${#uncompiled[@]} -gt 0 ]]; then
        for file in "${uncompiled[@]}"; do
            echo "$file is not compiled in $build_dir" >&2
        done
        echo "configure $build_dir with every program (QUORLIN_BUILD_UI=ON) to check them all" >&2
        exit 1
    fi
fi
echo "clang-tidy: ${#files[@]} files"
# The compile commands may come from gcc: clang-tidy's clang does not know all of its warning
# options, which is no finding.
# The count of warnings it kept quiet (those of system headers) is left out of the output.
set +o pipefail
printf '%s\n' "${files[@]}" |
    xargs -P "$(nproc)" -n 4 "$tidy" -p "$build_dir" --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 |
    { grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; } # nothing left: no finding
status=${PIPESTATUS[1]}
if [[ $status -ne 0 ]]; then
    echo "clang-tidy has findings (see above)" >&2
    exit 1
fi
