#!/usr/bin/env bash
# Makes the README's picture of twoply-book --separate, doc/separate-contact-sheet.png:
# a row a scan, each row the scan, the foreground and the background the
# separation made of it (as --keep-layers writes them) and the page the book
# decodes to (ddjvu).  Builds nothing: give it a build folder made by
# scripts/build, e.g.
#
#   bash scripts/build build && bash bench/make_contact_sheet.sh build
#
# The scans are three of Leptonica's page scans (its source's prog/
# folder), from SCANS (a folder holding them) or else fetched from
# Leptonica's repository with git into the scratch folder.  OUT (default
# doc/separate-contact-sheet.png beside this script) and WIDTH (each image's
# width on the sheet, default 240) may be set.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 1 ] || { echo "usage: [SCANS=DIR] [OUT=FILE] [WIDTH=N] bench/make_contact_sheet.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=${OUT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/doc/separate-contact-sheet.png}
width=${WIDTH:-240}
book=$build/twoply-book
sheet=$build/bench/twoply_bench_contact_sheet
require_programs "build first" "$book" "$sheet"
command -v ddjvu >/dev/null || fail "no ddjvu: apt-get install djvulibre-bin"

# Red rubrics in blackletter on stained paper; a gray book page; a
# picture beside text.  In the book's order of names.
scans="amoris.2.150.jpg lucasta.150.jpg pancrazi.15.jpg"
make_folders "$build" twoply-contact-sheet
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

mkdir -p "$work/scans"
for file in $scans; do
    [ -f "$source_dir/$file" ] || fail "no $source_dir/$file"
    ln -s "$source_dir/$file" "$work/scans/$file"
done
"$book" --separate --keep-layers "$work/layers" -o "$work/book.djvu" "$work/scans" >/dev/null
images=()
number=1
for file in $scans; do
    name=${file%.*}
    ddjvu -format=ppm -page="$number" "$work/book.djvu" "$work/$name.ppm"
    images+=("$work/scans/$file" "$work/layers/foreground/$name.png"
        "$work/layers/background/$name.png" "$work/$name.ppm")
    number=$((number + 1))
done
"$sheet" "$out" 4 "$width" "${images[@]}" 2>/dev/null
echo "$out: $(stat -c %s "$out") bytes"
