#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted as .clang-format says; `--fix` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each clang-format release lays out some code differently, so only the pinned major version
# (Debian 12's) judges or fixes the layout. CLANG_FORMAT names another binary; otherwise a
# clang-format-14 on PATH goes before a plain clang-format.
pinned_major=14
if [[ -n "${CLANG_FORMAT:-}" ]]; then
    clang_format="$CLANG_FORMAT"
elif command -v "clang-format-$pinned_major" >/dev/null; then
    clang_format="clang-format-$pinned_major"
else
    clang_format=clang-format
fi
version_line="$("$clang_format" --version 2>/dev/null || true)"
if [[ "$version_line" =~ version\ ([0-9]+)\. ]]; then
    major="${BASH_REMATCH[1]}"
else
    major=""
fi
if [[ "$major" != "$pinned_major" ]]; then
    echo "scripts/format-check.sh needs clang-format $pinned_major; $clang_format is: ${version_line:-not found}" >&2
    echo "Install clang-format $pinned_major (Debian 12: apt-get install clang-format) or name it in CLANG_FORMAT." >&2
    exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
    "$clang_format" -i "${files[@]}"
    exit 0
fi
if ! "$clang_format" --dry-run -Werror "${files[@]}"; then
    echo "Some files are not formatted; run scripts/format-check.sh --fix" >&2
    exit 1
fi
