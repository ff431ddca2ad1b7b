#!/usr/bin/env bash
# What a refused file costs: twoply on small files that declare images of
# more than 2^30 pixels or pages wider than 65535, beside an ordinary small
# page, each run once under twoply_bench_measure.  Prints one row a file:
# its size on disk, the size it declares, twoply's exit status and its peak
# resident memory.  Builds nothing: give it a build folder made by
# scripts/build, e.g.
#
#   bash scripts/build build && bash bench/refused_files.sh build
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 1 ] || { echo "usage: bench/refused_files.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
require_programs "build first (bash scripts/build $build)" "$build/twoply" \
    "$build/bench/twoply_bench_measure" "$build/bench/twoply_bench_crafted"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '#!/bin/sh\nexit 0\n' >"$work/csepdjvu.exe"
chmod +x "$work/csepdjvu.exe"

measure() { # foreground background -> "<peak MB> <status>"
    "$build/bench/twoply_bench_measure" "$work" "$build/twoply" "$1" "$2" 12 2>/dev/null |
        awk '{ printf "%.1f %s\n", $2 / 1024, $3 }'
}

"$build/bench/twoply_bench_crafted" "$work" >"$work/crafted.txt"
row='%-14s %8s %24s %7s %9s\n'
printf "$row" file bytes declared status "peak MB"
read -r peak status < <(measure page.png back.png)
printf "$row" page.png "$(stat -c %s "$work/page.png")" "25 x 13" "$status" "$peak"
while read -r name bytes width height role; do
    if [ "$role" = foreground ]; then
        read -r peak status < <(measure "$name" back.png)
    else
        read -r peak status < <(measure page.png "$name")
    fi
    printf "$row" "$name" "$bytes" "$width x $height" "$status" "$peak"
done <"$work/crafted.txt"
