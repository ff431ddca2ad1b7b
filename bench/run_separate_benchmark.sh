#!/usr/bin/env bash
# Measures twoply-book --separate on real page scans against c44 and prints
# a table a set of scans and the targets.  Builds nothing: give it a build
# folder made by scripts/build with the OCR engine (TWOPLY_OCR), e.g.
#
#   bash scripts/build build && bash bench/run_separate_benchmark.sh build
#
# The scans are Leptonica's own page scans (its source's prog/ folder),
# taken from SCANS (a folder holding them) or else fetched from Leptonica's
# repository with git into the scratch folder; none is kept.  Three sets:
#
#   tuning     the scans the separator was developed and tuned on;
#   held-out   other scans of the same folder, never tuned on;
#   rendered   pages of Debian manuals rendered in colour at 300 dpi A4
#              (pdftoppm), on tinted paper with one of Leptonica's photos
#              pasted in and a scanner's grain (twoply_bench_rendered_scan);
#              the manuals are fetched with apt-get download into
#              BUILD/bench-cache/debs and unpacked in the scratch folder.
#
# For each set:
#
#   1. one twoply-book --separate -j 1 run makes a book of the set's
#      folder, timed against a loop of c44 over the same scans (as PNM) at
#      its default quality;
#   2. each scan is encoded again with c44 -size set to its separated
#      page's bytes;
#   3. every page is decoded with ddjvu and measured against its scan: its
#      PSNR, and the agreement of Tesseract's words on it with Tesseract's
#      words on the scan (2 x their longest common subsequence of words
#      over both counts: 1 when the same words come in the same order),
#      both read at the scan's resolution, stated or assumed as the
#      separator assumes it, enlarged to 300 dpi when less.
#
# Pages of legible text are those on which Tesseract reads at least LEGIBLE
# words (default 40) of the scan with a mean confidence of at least
# CONFIDENCE (default 60): pages it cannot read on the scan itself (Latin
# blackletter, pictures) tell nothing of what the encoding kept.
#
# Targets: the median page at least 6 x smaller than c44's default; OCR
# agreement at least 0.90 on average over pages of legible text and none
# below 0.70; median PSNR at least 27 dB; twoply-book --separate -j 1
# within 1.5 x the c44 loop.  Raw figures stay in
# BUILD/bench-results/separate-SET.txt.  Usage:
#
#   [SCANS=DIR] [LEGIBLE=N] [CONFIDENCE=N] bench/run_separate_benchmark.sh BUILD_DIR [SET...]
#
# with no SET: all three.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: [SCANS=DIR] [LEGIBLE=N] [CONFIDENCE=N] bench/run_separate_benchmark.sh BUILD_DIR [tuning|held-out|rendered]..." >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(tuning held-out rendered)
for set in "${sets[@]}"; do
    case $set in tuning | held-out | rendered) ;; *) usage ;; esac
done
legible=${LEGIBLE:-40}
confidence=${CONFIDENCE:-60}
book=$build/twoply-book
separate=$build/bench/twoply_bench_separate
measures=$build/bench/twoply_bench_scan_measure
rendered_scan=$build/bench/twoply_bench_rendered_scan
require_programs "build with the OCR engine first" "$book" "$separate" "$measures" "$rendered_scan"
for tool in c44 ddjvu djvused; do
    command -v "$tool" >/dev/null || fail "no $tool: apt-get install djvulibre-bin"
done

tuning_scans="amoris.2.150.jpg brothers.150.jpg cat.007.jpg cat.035.jpg
cavalerie.11.jpg lapide.052.100.jpg lucasta.150.jpg fish24.jpg lyra.005.jpg
lyra.036.jpg map1.jpg pancrazi.15.jpg w91frag.jpg warped_paper.jpg
german.png dave-orig.png lighttext.jpg stampede2.jpg"
held_out_scans="1555.003.jpg breviar.38.150.jpg candelabrum.011.jpg
cavalerie.29.jpg colorpage.030.jpg lucasta.047.jpg map.057.jpg
pedante.079.jpg zanotti-78.jpg lion-page.00016.jpg brev.20.75.jpg
comap.063.jpg tribune-page-4x.png juditharismax.jpg boxedpage.jpg"
photos="tetons.jpg wyom.jpg marge.jpg"
# Manuals and the pages taken of each: prose, tables and figures.
rendered_pages=(
    "bzip2-doc usr/share/doc/bzip2/manual.pdf.gz 5 9"
    "r-doc-pdf usr/share/R/doc/manual/R-intro.pdf 12 40"
    "gnuplot-doc usr/share/doc/gnuplot/gnuplot.pdf 30 77"
)

# The measures run side by side, one a core, each of Tesseract's on one
# thread (nproc counts the limit: the cores are counted first).
cores=$(nproc)
export OMP_THREAD_LIMIT=1
make_folders "$build" twoply-separate-bench
echo "Machine: $cores cores, $(cpu_model), $(memory_gib) GiB; load average at start: $(load_average)"

# ---- the scans ------------------------------------------------------------------
# SCANS, or Leptonica's repository fetched without its history and with
# only these files.
# shellcheck disable=SC2086 # the names are plain words
if [ -n "${SCANS:-}" ]; then
    source_dir=$(cd "$SCANS" && pwd)
else
    command -v git >/dev/null || fail "no git, and SCANS is not set"
    git clone -q --depth 1 --filter=blob:none --no-checkout \
        https://github.com/DanBloomberg/leptonica "$work/leptonica" ||
        fail "Leptonica's repository cannot be fetched: set SCANS"
    (cd "$work/leptonica" && git checkout -q HEAD -- \
        $(printf 'prog/%s ' $tuning_scans $held_out_scans $photos)) ||
        fail "the scans cannot be checked out"
    source_dir=$work/leptonica/prog
fi

# A set's scans as links in a folder of their own, the book's input.
link_scans() { # folder names...
    local folder=$1 file
    shift
    mkdir -p "$folder"
    for file in "$@"; do
        [ -f "$source_dir/$file" ] || fail "no $source_dir/$file"
        ln -s "$source_dir/$file" "$folder/$file"
    done
}

debs=$build/bench-cache/debs
fetch_package() { # package -> the .deb's path on standard output
    local package=$1 deb
    mkdir -p "$debs"
    deb=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    if [ -z "$deb" ]; then
        (cd "$debs" && apt-get download "$package" >/dev/null 2>&1) ||
            fail "cannot download $package: its list may be missing (as root: apt-get update)"
        deb=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    fi
    echo "$deb"
}

# Pages of the manuals rendered in colour at 300 dpi, made into scans with
# a photo each (the photos in turn).
render_scans() { # folder
    local folder=$1 entry package path pages pdf page count=0 photo
    local -a pick
    command -v pdftoppm >/dev/null || fail "pdftoppm is not installed (poppler-utils)"
    mkdir -p "$folder" "$work/unpacked" "$work/renders"
    read -r -a pick <<<"$photos"
    for entry in "${rendered_pages[@]}"; do
        read -r package path pages <<<"$entry"
        dpkg-deb -x "$(fetch_package "$package")" "$work/unpacked"
        pdf=$work/unpacked/$path
        if [[ $pdf == *.gz ]]; then
            gzip -dc "$pdf" >"${pdf%.gz}"
            pdf=${pdf%.gz}
        fi
        for page in $pages; do
            pdftoppm -r 300 -f "$page" -l "$page" -singlefile "$pdf" "$work/renders/$package-$page"
            photo=$source_dir/${pick[count % ${#pick[@]}]}
            "$rendered_scan" "$work/renders/$package-$page.ppm" "$photo" \
                "$folder/$package-$page.png" "$count"
            count=$((count + 1))
        done
    done
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Decodes and measures one page; writes its line of raw figures to
# its folder's measures.txt.
measure_page() { # page-folder scan dpi book-page-number
    local page=$1 scan=$2 dpi=$3 number=$4 kind line=""
    ddjvu -format=ppm -page="$number" "$set_work/separated.djvu" "$page/separated.ppm"
    for kind in c44 c44-same; do
        ddjvu -format=ppm "$page/$kind.djvu" "$page/$kind.ppm"
    done
    for kind in separated c44 c44-same; do
        line+=" $("$measures" psnr "$scan" "$page/$kind.ppm")"
    done
    # The last read, at the end, empties its variables: the scan's count
    # and confidence are kept as they come.
    local agreement words _words confidence scan_words=0 scan_confidence=0
    while read -r agreement words _words confidence; do
        line+=" $agreement"
        scan_words=$words scan_confidence=$confidence
    done < <("$measures" agreement "$scan" "$dpi" "$page/separated.ppm" \
        "$page/c44.ppm" "$page/c44-same.ppm" 2>"$page/ocr.log")
    echo "$line $scan_words $scan_confidence" >"$page/measures.txt"
}

run_set() { # set
    local set=$1 file name page scan bytes number dpi
    set_work=$work/$set
    local scans=$set_work/scans raw=$results/separate-$set.txt
    : >"$raw"
    case $set in
    tuning) link_scans "$scans" $tuning_scans ;;
    held-out) link_scans "$scans" $held_out_scans ;;
    rendered) render_scans "$scans" ;;
    esac

    # The separator's resolution of each scan, and the layers (not timed).
    "$separate" "$set_work/layers" "$scans"/* >"$set_work/layers.txt"

    local start book_seconds c44_seconds
    start=$(now)
    "$book" --separate -j 1 -v -o "$set_work/separated.djvu" "$scans" 2>"$set_work/book.log" ||
        fail "$set: twoply-book --separate failed: $(tail -n 3 "$set_work/book.log")"
    book_seconds=$(elapsed "$start" "$(now)")

    for scan in "$scans"/*; do
        name=$(basename "${scan%.*}")
        mkdir -p "$set_work/$name"
        "$measures" pnm "$scan" "$set_work/$name/scan.pnm"
    done
    start=$(now)
    for scan in "$scans"/*; do
        name=$(basename "${scan%.*}")
        c44 "$set_work/$name/scan.pnm" "$set_work/$name/c44.djvu"
    done
    c44_seconds=$(elapsed "$start" "$(now)")

    # The book's pages: number, bytes and name, in its order.
    djvused "$set_work/separated.djvu" -e ls | awk '$2 == "P" { print $1, $3, $4 }' >"$set_work/pages.txt"
    local running=0
    while read -r number bytes file; do
        name=${file%.djvu}
        page=$set_work/$name
        scan=$(find "$scans" -maxdepth 1 -name "$name.*" | head -n 1)
        dpi=$(awk -v n="$name" '$1 == n { print $2 }' "$set_work/layers.txt")
        c44 -size "$bytes" "$page/scan.pnm" "$page/c44-same.djvu"
        measure_page "$page" "$scan" "$dpi" "$number" &
        running=$((running + 1))
        if [ "$running" -ge "$cores" ]; then
            wait -n
            running=$((running - 1))
        fi
    done <"$set_work/pages.txt"
    wait

    echo
    echo "== $set: $(wc -l <"$set_work/pages.txt") scans"
    printf '%-22s %5s %8s %8s %6s %6s %6s %6s %6s %6s %6s %5s %5s\n' page dpi separated \
        c44 ratio 'PSNR' 'c44' 'same' 'OCR' 'c44' 'same' words conf
    printf '%-22s %5s %8s %8s %6s %6s %6s %6s %6s %6s %6s %5s %5s\n' '' '' bytes bytes '' \
        sep default bytes sep default bytes scan scan
    while read -r number bytes file; do
        name=${file%.djvu}
        page=$set_work/$name
        dpi=$(awk -v n="$name" '$1 == n { print $2 }' "$set_work/layers.txt")
        [ -s "$page/measures.txt" ] || fail "$set: $name was not measured"
        local c44_bytes ratio
        c44_bytes=$(stat -c %s "$page/c44.djvu")
        ratio=$(awk -v a="$c44_bytes" -v b="$bytes" 'BEGIN { printf "%.2f", a / b }')
        # name dpi bytes c44 ratio psnr*3 ocr*3 words confidence
        echo "$name $dpi $bytes $c44_bytes $ratio $(cat "$page/measures.txt")" >>"$raw"
    done <"$set_work/pages.txt"
    awk '{ printf "%-22s %5d %8d %8d %6.2f %6.2f %6.2f %6.2f %6.3f %6.3f %6.3f %5d %5d\n",
           $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13 }' "$raw"

    local median_ratio median_psnr median_psnr_c44 time_ratio
    median_ratio=$(awk '{ print $5 }' "$raw" | median)
    median_psnr=$(awk '{ print $6 }' "$raw" | median)
    median_psnr_c44=$(awk '{ print $7 }' "$raw" | median)
    local legible_pages legible_names mean_ocr lowest_ocr lowest_page mean_ocr_c44 mean_ocr_same
    read -r legible_pages mean_ocr lowest_ocr lowest_page mean_ocr_c44 mean_ocr_same < <(
        awk -v least="$legible" -v sure="$confidence" '$12 >= least && $13 >= sure {
                n++; s += $9; c += $10; d += $11
                if (n == 1 || $9 < low) { low = $9; lowname = $1 }
            }
            END { if (n == 0) print 0, 0, 0, "-", 0, 0
                  else printf "%d %.3f %.3f %s %.3f %.3f\n", n, s / n, low, lowname, c / n, d / n }' "$raw")
    legible_names=$(awk -v least="$legible" -v sure="$confidence" '$12 >= least && $13 >= sure { printf "%s ", $1 }' "$raw")
    time_ratio=$(awk -v a="$book_seconds" -v b="$c44_seconds" 'BEGIN { printf "%.2f", a / b }')
    verdict() { # met-condition-as-awk-expression
        if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi
    }
    echo "Median size ratio (c44 default / separated): ${median_ratio} x (target >= 6): $(verdict "$median_ratio >= 6")"
    echo "OCR agreement over $legible_pages pages of legible text (>= $legible words read on the scan, confidence >= $confidence): ${legible_names:-none}"
    echo "  mean $mean_ocr (target >= 0.90): $(verdict "$mean_ocr >= 0.90"); c44 default $mean_ocr_c44, c44 at the same bytes $mean_ocr_same"
    echo "  lowest $lowest_ocr on $lowest_page (target >= 0.70): $(verdict "$lowest_ocr >= 0.70")"
    echo "Median PSNR: $median_psnr dB (target >= 27; c44 default $median_psnr_c44): $(verdict "$median_psnr >= 27")"
    echo "Time: twoply-book --separate -j 1 ${book_seconds}s, c44 loop ${c44_seconds}s, ratio $time_ratio (target <= 1.5): $(verdict "$time_ratio <= 1.5")"
    echo "Raw figures in $raw"
}

for set in "${sets[@]}"; do
    run_set "$set"
done
echo
echo "CPU: $(cpu_model); $cores processors"
echo "Load average at the end: $(load_average)"
