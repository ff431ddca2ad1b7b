#!/usr/bin/env bash
# Measures twoply-book on a book and prints the table of the README's
# Performance section.  Builds nothing: give it a build folder made by
# scripts/build (RelWithDebInfo), e.g.
#
#   bash scripts/build build && bash bench/run_book_benchmark.sh build
#
# 1. Draws a book of PAGES pages (default 48) at A4 and 300 dpi
#    (2480 x 3508): text-like 1-bit foregrounds and 24-bit colour ones in
#    turn, each with a photo-like JPEG background (bench/pages.cpp).
# 2. Converts it RUNS times each (default 3, medians reported), in turn:
#    - the serial loop a user would write: for every page, twoply in a
#      folder of its own with the real encoder linked in ("| cat" waits for
#      it), then djvm -c;
#    - twoply-book -j 1;
#    - twoply-book with the default jobs (the processors).
#    Every run goes through twoply_bench_measure --tree: wall time and the
#    peak of the resident memory summed over all its processes (sampled
#    every 5 ms).
# 3. Prints pages per second, the speed-ups and the memory targets.
#
# Options: --pages N, --runs N.  Raw figures stay in BUILD/bench-results/.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: bench/run_book_benchmark.sh BUILD_DIR [--pages N] [--runs N]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
pages=48
runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --pages) pages=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) usage ;;
    esac
done

twoply=$build/twoply
book=$build/twoply-book
measure=$build/bench/twoply_bench_measure
draw=$build/bench/twoply_bench_pages
require_programs "build first (bash scripts/build $build)" "$twoply" "$book" "$measure" "$draw"
encoder=$(command -v csepdjvu) || fail "csepdjvu is not installed (djvulibre-bin)"
command -v djvm >/dev/null || fail "djvm is not installed (djvulibre-bin)"

make_folders "$build" twoply-book-bench

jobs=$(nproc)
echo "Machine: $jobs cores, $(cpu_model), $(memory_gib) GiB; load average at start: $(load_average)"

# ---- the book ------------------------------------------------------------------
"$draw" "$work" text-quarter.png colour-quarter.png background-quarter.jpg
mkdir -p "$work/book/foreground" "$work/book/background"
for ((page = 1; page <= pages; ++page)); do
    name=$(printf 'p%03d' "$page")
    kind=text
    ((page % 2 == 0)) && kind=colour
    cp "$work/$kind-quarter.png" "$work/book/foreground/$name.png"
    cp "$work/background-quarter.jpg" "$work/book/background/$name.jpg"
done
echo "Book: $pages pages of 2480 x 3508 (A4 at 300 dpi), text and colour in turn, factor 3"
echo

# The loop a user would write with twoply alone.
cat >"$work/serial.sh" <<SERIAL
#!/usr/bin/env bash
set -euo pipefail
cd "$work"
rm -rf loop && mkdir loop
parts=()
for fg in book/foreground/*.png; do
    name=\$(basename "\$fg" .png)
    mkdir "loop/\$name"
    ln -s "$encoder" "loop/\$name/csepdjvu.exe"
    (cd "loop/\$name" && "$twoply" "../../\$fg" "../../book/background/\$name.jpg" 3 | cat >/dev/null)
    mv "loop/\$name/demo.djvu" "loop/\$name.djvu"
    parts+=("loop/\$name.djvu")
done
djvm -c serial.djvu "\${parts[@]}"
SERIAL
chmod +x "$work/serial.sh"

# ---- runs ----------------------------------------------------------------------
raw=$results/book.txt
: >"$raw"
# One warm-up of the serial loop and of -j 1 (the default run shares the
# -j 1 warm-up's files and programs), then the rounds in turn.
"$measure" --tree "$work" "$work/serial.sh" >/dev/null
"$measure" --tree "$work" "$book" -j 1 -d 300 -o warm.djvu book >/dev/null
for ((round = 0; round < runs; ++round)); do
    measure_tree serial "$work/serial.sh"
    measure_tree j1 "$book" -j 1 -d 300 -o j1.djvu book
    measure_tree default "$book" -d 300 -o default.djvu book
done
for djvu in serial j1 default; do
    [ "$(djvused -e n "$work/$djvu.djvu")" = "$pages" ] ||
        fail "$djvu.djvu does not have $pages pages"
done

# ---- table ---------------------------------------------------------------------
echo "Medians of $runs runs after a warm-up (peak MB: resident memory summed over all processes, sampled every 5 ms;"
echo " largest MB: the largest single process)"
awk -v pages="$pages" -v jobs="$jobs" '
    function median(list, n,    i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && list[j - 1] > list[j]; --j) {
            t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
        return (n % 2) ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    { n[$1]++; wall[$1, n[$1]] = $2; peak[$1, n[$1]] = $3; single[$1, n[$1]] = $4 }
    END {
        split("serial j1 default", order, " ")
        label["serial"] = "serial loop (twoply | cat, djvm -c)"
        label["j1"] = "twoply-book -j 1"
        label["default"] = "twoply-book (-j " jobs ")"
        printf "%-38s %8s %8s %9s %9s %10s\n", "run", "wall s", "pages/s", "speed-up", "peak MB", "largest MB"
        for (k = 1; k <= 3; ++k) {
            r = order[k]
            for (i = 1; i <= n[r]; ++i) { w[i] = wall[r, i]; p[i] = peak[r, i]; s[i] = single[r, i] }
            mw[r] = median(w, n[r]); mp[r] = median(p, n[r]) / 1024; ms[r] = median(s, n[r]) / 1024
            printf "%-38s %8.2f %8.2f %9.2f %9.1f %10.1f\n", label[r], mw[r], pages / mw[r], mw["serial"] / mw[r], mp[r], ms[r]
        }
        print ""
        print "Targets"
        # The rounds run the three back to back, so the ratio within a
        # round is less exposed to the load of other work than the medians.
        for (i = 1; i <= n["j1"]; ++i) q[i] = wall["j1", i] / wall["serial", i]
        paired = median(q, n["j1"])
        r = mw["j1"] / mw["serial"]
        printf "  -j 1 wall / serial loop wall (<= 1.05): medians %.3f, paired %.3f: %s\n", r, paired, (r <= 1.05) ? "met" : "NOT met"
        r = mw["j1"] / mw["default"]
        printf "  default rate / -j 1 rate (>= 0.7 x %d = %.1f): %.2f: %s\n", jobs, 0.7 * jobs, r, (r >= 0.7 * jobs) ? "met" : "NOT met"
        printf "  peak total memory (default) <= jobs x the -j 1 peak (%d x %.1f = %.1f MB): %.1f MB: %s\n",
               jobs, mp["j1"], jobs * mp["j1"], mp["default"], (mp["default"] <= jobs * mp["j1"]) ? "met" : "NOT met"
    }' "$raw"
echo
print_end_line "$raw"
