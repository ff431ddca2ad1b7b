#!/usr/bin/env bash
# Measures what one page takes at its peak by its kind, its colours and its
# size: the figures behind twoply-book's estimate of a page (the table in
# book/pages/page_survey.h).  Builds nothing: give it a build folder made by
# scripts/build with the tests (tests/peak_memory) and benchmarks, e.g.
#
#   bash scripts/build build && bash bench/run_memory_benchmark.sh build
#
# Every page is drawn by twoply_bench_memory_pages and made into a book of
# one page by twoply-book -j 1 under tests/peak_memory, which gives the
# peak of the largest process (the encoder, wherever it matters).  Pages of
# thousands of colours at random take gigabytes: --large adds them.
#
# Prints: kind colours layout megapixels background peak-KiB bytes-a-pixel
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -ge 1 ] || { echo "usage: bench/run_memory_benchmark.sh BUILD_DIR [--large]" >&2; exit 2; }
build=$(cd "$1" && pwd)
large=${2:-}
book=$build/twoply-book
draw=$build/bench/twoply_bench_memory_pages
peak=$build/tests/peak_memory
require_programs "build first (bash scripts/build $build)" "$book" "$draw" "$peak"
make_folders "$build" twoply-memory-bench

measure() { # background kind colours layout megapixels
    local background=$1 page
    shift
    rm -rf "$work/fg" "$work/bg" "$work/book.djvu"
    mkdir -p "$work/fg" "$work/bg"
    page=$("$draw" "$work/fg" "$@")
    local folders=("$work/fg")
    if [ "$background" = bg ]; then
        mv "$("$draw" "$work/bg" photo 2 random "$4")" "$work/bg/$(basename "$page")"
        folders+=("$work/bg")
    fi
    "$peak" 0 "$work/peak" "$book" -j 1 -o "$work/book.djvu" "${folders[@]}" ||
        fail "twoply-book failed on $*"
    local kib
    kib=$(cat "$work/peak")
    echo "$* $background $kib $(awk -v k="$kib" -v m="$4" 'BEGIN { printf "%.1f", k * 1024 / (m * 1e6) }')"
}

for mp in 4 9 25; do
    for page in "bitonal 2 random" "gray 2 random" "color 2 random" "palette 256 areas"; do
        measure none $page $mp
        measure bg $page $mp
    done
done
for mp in 1 4 9; do
    for colours in 2 16 256; do
        measure none palette $colours random $mp
    done
done
measure bg palette 256 random 4
if [ "$large" = --large ]; then
    measure none rgb 1024 random 1
    measure none rgb 4079 random 1
fi
