#!/usr/bin/env bash
# Measures the separation of plain scans against c44 on real page scans
# and prints a table and the targets.  Builds nothing: give it a build
# folder made by scripts/build with the OCR engine (TWOPLY_OCR), e.g.
#
#   bash scripts/build build && bash bench/run_separate_benchmark.sh build
#
# The scans are Leptonica's own page scans (its source's prog/ folder),
# taken from SCANS (a folder holding them) or else fetched from Leptonica's
# repository with git into the scratch folder; none is kept.  For each:
#
#   1. twoply_bench_separate writes the layers, and twoply-book -j 1 makes
#      a one-page book of them (both timed: the separation's cost);
#   2. c44 encodes the whole scan at its default quality (timed), and again
#      with -size set to the separated page's bytes;
#   3. each page is decoded with ddjvu, and measured against the scan: its
#      PSNR, and the agreement of Tesseract's words on it with Tesseract's
#      words on the scan (2 x the longest common run of words over both
#      counts: 1 when the same words come in the same order).
#
# Targets: the median page at least 6 x smaller than c44's default; OCR
# agreement at least 0.90 on average over pages of legible text (at least
# LEGIBLE words read on the scan, default 40) and none below 0.70; median
# PSNR at least 27 dB; the separation at -j 1 within 1.5 x the c44 loop.
# Raw figures stay in BUILD/bench-results/separate.txt.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 1 ] || { echo "usage: [SCANS=DIR] [LEGIBLE=N] bench/run_separate_benchmark.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
legible=${LEGIBLE:-40}
book=$build/twoply-book
separate=$build/bench/twoply_bench_separate
measures=$build/bench/twoply_bench_scan_measure
require_programs "build with the OCR engine first" "$book" "$separate" "$measures"
for tool in c44 ddjvu; do
    command -v "$tool" >/dev/null || fail "no $tool: apt-get install djvulibre-bin"
done

scans="amoris.2.150.jpg brothers.150.jpg cat.007.jpg cat.035.jpg
cavalerie.11.jpg lapide.052.100.jpg lucasta.150.jpg fish24.jpg lyra.005.jpg
lyra.036.jpg map1.jpg pancrazi.15.jpg w91frag.jpg warped_paper.jpg
german.png dave-orig.png lighttext.jpg stampede2.jpg"

make_folders "$build" twoply-separate-bench
raw=$results/separate.txt
: >"$raw"

# The scans: SCANS, or Leptonica's repository fetched without its history
# and with only these files.
if [ -n "${SCANS:-}" ]; then
    source_dir=$(cd "$SCANS" && pwd)
else
    command -v git >/dev/null || fail "no git, and SCANS is not set"
    git clone -q --depth 1 --filter=blob:none --no-checkout \
        https://github.com/DanBloomberg/leptonica "$work/leptonica" ||
        fail "Leptonica's repository cannot be fetched: set SCANS"
    # shellcheck disable=SC2086 # the names are plain words
    (cd "$work/leptonica" && git checkout -q HEAD -- $(printf 'prog/%s ' $scans)) ||
        fail "the scans cannot be checked out"
    source_dir=$work/leptonica/prog
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

separate_seconds=0
c44_seconds=0
printf '%-20s %9s %9s %9s %6s %6s %6s %6s %6s %6s %6s\n' page separated \
    c44 ratio 'PSNR' 'c44' 'same' 'OCR' 'c44' 'same' words
printf '%-20s %9s %9s %9s %6s %6s %6s %6s %6s %6s %6s\n' '' bytes bytes '' \
    sep default bytes sep default bytes scan
for file in $scans; do
    scan=$source_dir/$file
    [ -f "$scan" ] || fail "no $scan"
    name=${file%.*}
    page=$work/$name
    mkdir -p "$page"

    start=$(now)
    "$separate" "$page/layers" "$scan" >"$page/separate.txt"
    "$book" -j 1 -o "$page/separated.djvu" "$page/layers"
    separate_seconds=$(awk -v s="$separate_seconds" -v d="$(elapsed "$start" "$(now)")" 'BEGIN { print s + d }')

    "$measures" pnm "$scan" "$page/scan.pnm"
    start=$(now)
    c44 "$page/scan.pnm" "$page/c44.djvu"
    c44_seconds=$(awk -v s="$c44_seconds" -v d="$(elapsed "$start" "$(now)")" 'BEGIN { print s + d }')
    bytes=$(stat -c %s "$page/separated.djvu")
    c44 -size "$bytes" "$page/scan.pnm" "$page/c44-same.djvu"

    psnrs=() agreements=()
    for kind in separated c44 c44-same; do
        ddjvu -format=ppm "$page/$kind.djvu" "$page/$kind.ppm"
        psnrs+=("$("$measures" psnr "$scan" "$page/$kind.ppm")")
        read -r agreement scan_words _ < <("$measures" agreement "$scan" "$page/$kind.ppm")
        agreements+=("$agreement")
    done
    c44_bytes=$(stat -c %s "$page/c44.djvu")
    same_bytes=$(stat -c %s "$page/c44-same.djvu")
    ratio=$(awk -v a="$c44_bytes" -v b="$bytes" 'BEGIN { printf "%.2f", a / b }')
    printf '%-20s %9d %9d %9s %6s %6s %6s %6s %6s %6s %6d\n' "$name" "$bytes" \
        "$c44_bytes" "$ratio" "${psnrs[@]}" "${agreements[@]}" "$scan_words"
    echo "$name $bytes $c44_bytes $same_bytes $ratio ${psnrs[*]} ${agreements[*]} $scan_words" >>"$raw"
done

median_ratio=$(awk '{ print $5 }' "$raw" | median)
median_psnr=$(awk '{ print $6 }' "$raw" | median)
median_psnr_c44=$(awk '{ print $7 }' "$raw" | median)
read -r legible_pages mean_ocr lowest_ocr lowest_page mean_ocr_c44 mean_ocr_same < <(
    awk -v least="$legible" '$12 >= least {
            n++; s += $9; c += $10; d += $11
            if (n == 1 || $9 < low) { low = $9; lowname = $1 }
        }
        END { if (n == 0) print 0, 0, 0, "-", 0, 0
              else printf "%d %.3f %.3f %s %.3f %.3f\n", n, s / n, low, lowname, c / n, d / n }' "$raw")
time_ratio=$(awk -v a="$separate_seconds" -v b="$c44_seconds" 'BEGIN { printf "%.2f", a / b }')

verdict() { # met-condition-as-awk-expression
    if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi
}
echo
echo "Median size ratio (c44 default / separated): ${median_ratio} x (target >= 6): $(verdict "$median_ratio >= 6")"
echo "OCR agreement over $legible_pages pages of legible text (>= $legible words on the scan):"
echo "  mean $mean_ocr (target >= 0.90): $(verdict "$mean_ocr >= 0.90"); c44 default $mean_ocr_c44, c44 at the same bytes $mean_ocr_same"
echo "  lowest $lowest_ocr on $lowest_page (target >= 0.70): $(verdict "$lowest_ocr >= 0.70")"
echo "Median PSNR: $median_psnr dB (target >= 27; c44 default $median_psnr_c44): $(verdict "$median_psnr >= 27")"
echo "Time at -j 1: separation and book ${separate_seconds}s, c44 loop ${c44_seconds}s, ratio $time_ratio (target <= 1.5): $(verdict "$time_ratio <= 1.5")"
echo "CPU: $(cpu_model); $(nproc) processors"
print_end_line "$raw"
