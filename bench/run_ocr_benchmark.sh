#!/usr/bin/env bash
# Measures twoply-book --ocr on a book of prose and prints the OCR rows of
# the README's Performance table.  Builds nothing: give it a build folder
# made by scripts/build with the OCR engine (TWOPLY_OCR), e.g.
#
#   bash scripts/build build && bash bench/run_ocr_benchmark.sh build
#
# 1. Draws a book of PAGES pages (default 48) at A4 and 300 dpi: the OCR
#    tests' page of prose (about 300 words, DejaVu Sans at 11 points) as
#    1-bit and 24-bit colour foregrounds in turn, each with the book
#    benchmark's photo-like JPEG background.
# 2. Converts it RUNS times each (default 3, medians reported), in turn:
#    twoply-book -j 1 without OCR, twoply-book --ocr LANGS -j 1, and
#    twoply-book --ocr LANGS with the default jobs (the processors), each
#    through twoply_bench_measure --tree (wall time, peak resident memory
#    summed over all processes).
# 3. Checks that every page of the OCR books has text, and prints pages per
#    second, the speed-up and the target: the default rate at least
#    0.7 x processors x the -j 1 rate.
#
# The environment may set PAGES, RUNS and OCR (the languages, default eng).
# Raw figures stay in BUILD/bench-results/ocr.txt.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 1 ] || { echo "usage: [PAGES=N] [RUNS=N] [OCR=LANGS] bench/run_ocr_benchmark.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
pages=${PAGES:-48}
runs=${RUNS:-3}
languages=${OCR:-eng}

book=$build/twoply-book
measure=$build/bench/twoply_bench_measure
backgrounds=$build/bench/twoply_bench_pages
prose=$build/bench/twoply_bench_prose
require_programs "build with the OCR engine first" "$book" "$measure" "$backgrounds" "$prose"

make_folders "$build" twoply-ocr-bench

jobs=$(nproc)
echo "Machine: $jobs cores, $(cpu_model); load average at start: $(load_average)"

mkdir -p "$work/book/foreground" "$work/book/background"
"$prose" "$work/book/foreground" "$pages"
"$backgrounds" "$work" background-quarter.jpg
for foreground in "$work"/book/foreground/*.png; do
    cp "$work/background-quarter.jpg" "$work/book/background/$(basename "$foreground" .png).jpg"
done
echo "Book: $pages pages of prose, A4 at 300 dpi, 1-bit and colour in turn, factor 3, --ocr $languages"
echo

raw=$results/ocr.txt
run() { # label book-options... -> appends "label wall peak largest"
    local label=$1
    shift
    measure_tree "$label" "$book" -d 300 -o "$label.djvu" "$@" book
}
run warm --ocr "$languages" -j "$jobs"
: >"$raw"
for ((round = 0; round < runs; ++round)); do
    run plain -j 1
    run ocr1 --ocr "$languages" -j 1
    run ocr --ocr "$languages"
done
for djvu in ocr1 ocr; do
    for ((page = 1; page <= pages; ++page)); do
        [ -n "$(djvutxt --page=$page "$work/$djvu.djvu" | tr -d '[:space:]')" ] ||
            fail "page $page of $djvu.djvu has no text"
    done
done

# The median of one column (2 wall, 3 peak, 4 largest) over a run's rounds.
column_median() { # run column
    awk -v run="$1" -v column="$2" '$1 == run { print $column }' "$raw" | median
}
echo "Medians of $runs runs after a warm-up (peak MB: resident memory summed over all processes;"
echo " largest MB: the largest single process; speed-up: over the OCR book at -j 1)"
printf "%-38s %8s %8s %9s %9s %10s\n" run "wall s" pages/s speed-up "peak MB" "largest MB"
ocr1=$(column_median ocr1 2)
for run in plain ocr1 ocr; do
    case $run in
    plain) label="twoply-book -j 1 (no OCR)" ;;
    ocr1) label="twoply-book --ocr $languages -j 1" ;;
    ocr) label="twoply-book --ocr $languages (-j $jobs)" ;;
    esac
    awk -v label="$label" -v run="$run" -v pages="$pages" -v ocr1="$ocr1" \
        -v wall="$(column_median "$run" 2)" -v peak="$(column_median "$run" 3)" -v largest="$(column_median "$run" 4)" 'BEGIN {
        up = (run == "plain") ? "-" : sprintf("%.2f", ocr1 / wall)
        printf "%-38s %8.2f %8.2f %9s %9.1f %10.1f\n", label, wall, pages / wall, up, peak / 1024, largest / 1024
    }'
done
echo
awk -v pages="$pages" -v jobs="$jobs" -v plain="$(column_median plain 2)" -v ocr1="$ocr1" -v ocr="$(column_median ocr 2)" 'BEGIN {
    printf "OCR per page at -j 1: %.2f s\n", (ocr1 - plain) / pages
    r = ocr1 / ocr
    printf "Target: default rate / -j 1 rate (>= 0.7 x %d = %.1f): %.2f: %s\n", jobs, 0.7 * jobs, r, (r >= 0.7 * jobs) ? "met" : "NOT met"
}'
echo
print_end_line "$raw"
