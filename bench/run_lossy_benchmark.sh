#!/usr/bin/env bash
# Measures the smallest books twoply-book makes against their free peers
# and prints the table of the README's "Small books" section.  Builds
# nothing: give it a build folder made by scripts/build, e.g.
#
#   bash scripts/build build && bash bench/run_lossy_benchmark.sh build
#
# 1. Draws a book of PAGES pages of prose (default 63; 1-bit, A4 at 300 dpi,
#    each page the sample's words from a place of its own) and adds the
#    shipped benchmark's text page; a second copy of the book has the
#    benchmark's photo-like JPEG behind every page.
# 2. Converts the foreground-only book, in one run:
#    - twoply-book (exact), --lossy at its default and at --aggression 200;
#    - the loop a user would write with cjb2 over the masks, then djvm -c;
#    - minidjvu -l -p 10 over the same masks (one process, as it runs);
#    and the book with backgrounds with twoply-book and --lossy.
#    Each run is timed once (wall seconds) after a warm-up of twoply-book.
# 3. Decodes every page's mask of each result with ddjvu and counts the ink
#    pixels that differ from the masks drawn.
#
# Options: --pages N.  Raw figures stay in BUILD/bench-results/.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: bench/run_lossy_benchmark.sh BUILD_DIR [--pages N]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
pages=63
while [ $# -gt 0 ]; do
    case $1 in
    --pages) pages=$2; shift 2 ;;
    *) usage ;;
    esac
done

book=$build/twoply-book
draw=$build/bench/twoply_bench_pages
text=$build/bench/twoply_bench_text_book
change=$build/bench/twoply_bench_mask_change
require_programs "build first (bash scripts/build $build)" "$book" "$draw" "$text" "$change"
for program in csepdjvu djvm ddjvu cjb2; do
    command -v $program >/dev/null || fail "$program is not installed (djvulibre-bin)"
done
command -v minidjvu >/dev/null || fail "minidjvu is not installed (bash scripts/setup test)"

make_folders "$build" twoply-lossy-bench
jobs=$(nproc)
echo "Machine: $jobs cores, $(cpu_model), $(memory_gib) GiB; load average at start: $(load_average)"

# ---- the books -----------------------------------------------------------------
mkdir -p "$work/fg" "$work/with/foreground" "$work/with/background" "$work/masks"
"$text" "$work/fg" "$pages"
"$draw" "$work" text-quarter.png background-quarter.jpg
total=$((pages + 1))
cp "$work/text-quarter.png" "$work/fg/$(printf 'p%03d' "$total").png"
for fg in "$work"/fg/*.png; do
    name=$(basename "$fg" .png)
    ln "$fg" "$work/with/foreground/$name.png"
    ln "$work/background-quarter.jpg" "$work/with/background/$name.jpg"
done
echo "Book: $total pages of 2480 x 3508 (A4 at 300 dpi): $pages of prose and the benchmark's text page"

# The masks drawn, as PBM, from the exact book (whose masks are exact).
"$book" -o "$work/warm.djvu" "$work/fg"
for ((page = 1; page <= total; ++page)); do
    ddjvu -format=pbm -mode=mask -page=$page "$work/warm.djvu" "$work/masks/$(printf 'p%03d' "$page").pbm"
done

raw=$results/lossy.txt
: >"$raw"
seconds() { date +%s.%N; }
timed() { # label output command...
    local label=$1 output=$2 start end
    shift 2
    start=$(seconds)
    "$@" >/dev/null 2>&1 || fail "$label failed: $*"
    end=$(seconds)
    echo "$label $(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(stat -c %s "$output")" >>"$raw"
}

cat >"$work/cjb2-loop.sh" <<LOOP
#!/usr/bin/env bash
set -euo pipefail
cd "$work" && rm -rf loop && mkdir loop
for mask in masks/*.pbm; do cjb2 -dpi 300 "\$mask" "loop/\$(basename "\$mask" .pbm).djvu"; done
djvm -c cjb2.djvu loop/*.djvu
LOOP
chmod +x "$work/cjb2-loop.sh"

timed default "$work/default.djvu" "$book" -o "$work/default.djvu" "$work/fg"
timed lossy "$work/lossy.djvu" "$book" --lossy -o "$work/lossy.djvu" "$work/fg"
timed strongest "$work/strongest.djvu" "$book" --lossy --aggression 200 -o "$work/strongest.djvu" "$work/fg"
timed cjb2 "$work/cjb2.djvu" "$work/cjb2-loop.sh"
timed minidjvu "$work/minidjvu.djvu" minidjvu -l -p 10 "$work"/masks/*.pbm "$work/minidjvu.djvu"
timed with-default "$work/with-default.djvu" "$book" -o "$work/with-default.djvu" "$work/with"
timed with-lossy "$work/with-lossy.djvu" "$book" --lossy -o "$work/with-lossy.djvu" "$work/with"

# ---- changed ink ----------------------------------------------------------------
inkChange() { # book -> "changed ink" over all pages
    local page changed=0 ink=0 c i
    for ((page = 1; page <= total; ++page)); do
        ddjvu -format=pbm -mode=mask -page=$page "$1" "$work/decoded.pbm"
        read -r c i < <("$change" "$work/masks/$(printf 'p%03d' "$page").pbm" "$work/decoded.pbm")
        changed=$((changed + c))
        ink=$((ink + i))
    done
    echo "$changed $ink"
}
for result in default lossy strongest cjb2 minidjvu with-default with-lossy; do
    [ "$(djvused -e n "$work/$result.djvu")" = "$total" ] || fail "$result.djvu does not have $total pages"
    echo "ink $result $(inkChange "$work/$result.djvu")" >>"$raw"
done

# ---- table ---------------------------------------------------------------------
awk -v pages="$total" -v jobs="$jobs" '
    $1 == "ink" { changed[$2] = $3; ink[$2] = $4; next }
    { wall[$1] = $2; bytes[$1] = $3 }
    END {
        split("default lossy strongest cjb2 minidjvu with-default with-lossy", order, " ")
        label["default"] = "twoply-book (exact)"
        label["lossy"] = "twoply-book --lossy"
        label["strongest"] = "twoply-book --lossy --aggression 200"
        label["cjb2"] = "cjb2 loop, djvm -c"
        label["minidjvu"] = "minidjvu -l -p 10"
        label["with-default"] = "with backgrounds: twoply-book"
        label["with-lossy"] = "with backgrounds: --lossy"
        printf "%-38s %12s %8s %14s\n", "run", "bytes a page", "wall s", "ink changed"
        for (k = 1; k <= 7; ++k) {
            r = order[k]
            printf "%-38s %12d %8.2f %13.2f%%\n", label[r], bytes[r] / pages, wall[r], 100 * changed[r] / ink[r]
        }
        print ""
        print "Targets"
        printf "  exact foreground-only book <= cjb2 loop: %.3f x: %s\n", bytes["default"] / bytes["cjb2"], (bytes["default"] <= bytes["cjb2"]) ? "met" : "NOT met"
        printf "  --lossy <= minidjvu -l -p 10: %.3f x: %s\n", bytes["lossy"] / bytes["minidjvu"], (bytes["lossy"] <= bytes["minidjvu"]) ? "met" : "NOT met"
        printf "  --lossy ink changed <= half of minidjvu'"'"'s: %.2f%% against %.2f%%: %s\n", 100 * changed["lossy"] / ink["lossy"], 100 * changed["minidjvu"] / ink["minidjvu"], (2 * changed["lossy"] <= changed["minidjvu"]) ? "met" : "NOT met"
        printf "  --lossy >= 10 x faster than minidjvu (-j %d): %.1f x: %s\n", jobs, wall["minidjvu"] / wall["lossy"], (wall["minidjvu"] >= 10 * wall["lossy"]) ? "met" : "NOT met"
    }' "$raw"
echo
print_end_line "$raw"
