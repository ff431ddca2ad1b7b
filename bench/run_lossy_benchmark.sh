#!/usr/bin/env bash
# Measures twoply-book --lossy on pages of real documents against its free
# peers and checks every page each of them writes.  Builds nothing: give it
# a build folder made by scripts/build, e.g.
#
#   bash scripts/build build && bash bench/run_lossy_benchmark.sh build
#
# 1. Takes PDF manuals from Debian's documentation packages (fetched with
#    apt-get download into BUILD/bench-cache/debs, unpacked with dpkg-deb
#    in the scratch folder: nothing is installed), renders pages spread
#    evenly through each with pdftoppm -r 300 -gray and makes three sets of
#    1-bit pages of them with twoply_bench_real_pages: the clean pages
#    (thresholded at half gray), the same pages degraded like scans (a
#    small turn, blur, grain, ragged edges, specks) and a quarter of the
#    clean pages over photo-like backgrounds.
# 2. Converts each set, in one run, every command timed once (wall seconds):
#    - twoply-book (exact) and twoply-book --lossy, on every core;
#    - the loop a user would write with cjb2 -lossy over the masks, page by
#      page, then djvm -c;
#    - minidjvu -l -p 10 over the same masks (one process, as it runs).
#    The pages over photos, which the peers do not take, go through
#    twoply-book alone.
# 3. Decodes every page of every result with ddjvu -mode=mask, page by
#    page, and counts the ink pixels that differ from the set's masks; a
#    page that does not decode at its size is counted and named.
# 4. Prints a table a set and the targets: --lossy no larger than the
#    smaller peer and than 0.90 x the exact book, changing no more ink than
#    the more faithful peer, in a tenth of minidjvu's time and less than the
#    cjb2 loop's; every page of every book decodable.
#
# Ends with status 1, after the tables, when a run failed or a book holds
# a page that does not decode: the targets not met are figures, not
# failures.
#
# --held-out measures other packages' manuals, kept apart so that what is
# tuned on the first set can be checked on pages it never saw.  Options:
# --held-out, --run-limit SECONDS (default 1800: a run past it is ended and
# reported), --keep DIR (keeps the pages and every book in DIR, made new,
# for a closer look).  Raw figures stay in BUILD/bench-results/, with what
# each run printed (twoply-book --lossy runs with -v).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: bench/run_lossy_benchmark.sh BUILD_DIR [--held-out] [--run-limit SECONDS] [--keep DIR]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
held_out=no
run_limit=1800
keep=
while [ $# -gt 0 ]; do
    case $1 in
    --held-out) held_out=yes; shift ;;
    --run-limit) [ $# -ge 2 ] || usage; run_limit=$2; shift 2 ;;
    --keep) [ $# -ge 2 ] || usage; keep=$2; shift 2 ;;
    *) usage ;;
    esac
done

# The documents: package, the PDF's path in it (gzipped or not), and how
# many of its pages to take.  Chosen for what real manuals hold: prose,
# code, tables, screenshots and figures.
tuning_documents=(
    "paperwork-gtk usr/share/doc/paperwork-gtk/intro.pdf 4"          # screenshots
    "paperwork-gtk usr/share/doc/paperwork-gtk/usage.pdf 12"         # screenshots, prose
    "gnuplot-doc usr/share/doc/gnuplot/gnuplot.pdf 16"               # prose, tables, plots
    "r-doc-pdf usr/share/R/doc/manual/R-intro.pdf 12"                # prose, code
    "asymptote-doc usr/share/doc/asymptote/asymptote.pdf 12"         # figures, code
    "bzip2-doc usr/share/doc/bzip2/manual.pdf.gz 8"                  # prose, tables
)
held_out_documents=(
    "octave-doc usr/share/doc/octave/octave.pdf 16"                  # prose, plots, tables
    "pspp usr/share/doc/pspp/pspp.pdf 16"                            # prose, tables
    "xfig-doc usr/share/doc/xfig/xfig_ref_en.pdf 16"                 # screenshots, drawings
)
if [ "$held_out" = yes ]; then
    documents=("${held_out_documents[@]}")
    label=held-out
else
    documents=("${tuning_documents[@]}")
    label=tuning
fi
# A page rendered with less ink than this is a blank page (a back of a
# chapter): it tells nothing about shapes, so it is left out.
least_ink=2000
# Every this many pages of the clean set goes into the set over photos.
photo_every=4
# A page's decoding gets this long: a damaged page may make a decoder spin.
decode_limit=120

book=$build/twoply-book
real=$build/bench/twoply_bench_real_pages
change=$build/bench/twoply_bench_mask_change
require_programs "build first (bash scripts/build $build)" "$book" "$real" "$change"
for program in csepdjvu djvm djvused ddjvu cjb2; do
    command -v $program >/dev/null || fail "$program is not installed (djvulibre-bin)"
done
command -v minidjvu >/dev/null || fail "minidjvu is not installed (bash scripts/setup test)"
command -v pdftoppm >/dev/null || fail "pdftoppm is not installed (poppler-utils: bash scripts/setup test)"
command -v apt-get >/dev/null || fail "apt-get is needed to fetch the manuals"

if [ -n "$keep" ]; then
    [ ! -e "$keep" ] || fail "--keep $keep: already there (give a new folder)"
    mkdir -p "$keep"
    keep=$(cd "$keep" && pwd)
fi
make_folders "$build" twoply-lossy-bench
jobs=$(nproc)
raw=$results/lossy-$label.txt
: >"$raw"
echo "Machine: $jobs cores, $(cpu_model), $(memory_gib) GiB; load average at start: $(load_average)"

# ---- the documents -------------------------------------------------------------
debs=$build/bench-cache/debs
mkdir -p "$debs" "$work/unpacked"
fetch_package() { # package -> the .deb's path on standard output
    local package=$1 deb
    deb=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    if [ -z "$deb" ]; then
        (cd "$debs" && apt-get download "$package" >/dev/null 2>&1) ||
            fail "cannot download $package: its list may be missing (as root: apt-get update)"
        deb=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    fi
    echo "$deb"
}
declare -A unpacked=()
for entry in "${documents[@]}"; do
    read -r package _ <<<"$entry"
    [ -n "${unpacked[$package]:-}" ] && continue
    deb=$(fetch_package "$package")
    dpkg-deb -x "$deb" "$work/unpacked"
    unpacked[$package]=$(dpkg-deb -f "$deb" Version)
    echo "Package: $package ${unpacked[$package]}"
done

# The page numbers to take of a document of `total` pages: `count` of them
# spread evenly, past the first two (a title and a table of contents) when
# the document is long enough.
spread_pages() { # total count
    awk -v n="$1" -v k="$2" 'BEGIN {
        if (n <= k) { for (p = 1; p <= n; ++p) print p; exit }
        first = (n - 2 >= k) ? 3 : 1
        span = n - first + 1
        for (i = 0; i < k; ++i) print first + int((2 * i + 1) * span / (2 * k))
    }'
}

mkdir -p "$work/gray" "$work/clean" "$work/scan" "$work/photo/foreground" "$work/photo/background"
renders=$work/renders.txt
: >"$renders"
for entry in "${documents[@]}"; do
    read -r package path count <<<"$entry"
    pdf=$work/unpacked/$path
    [ -f "$pdf" ] || fail "$package ${unpacked[$package]} has no $path"
    if [[ $pdf == *.gz ]]; then
        gunzip -c "$pdf" >"${pdf%.gz}"
        pdf=${pdf%.gz}
    fi
    total=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
    for page in $(spread_pages "$total" "$count"); do
        echo "$pdf $page $package" >>"$renders"
    done
done
# Rendered in parallel, named in the order of the list.
# shellcheck disable=SC2016 # the positional parameters are the inner shell's
awk '{ printf "%s %s %s/gray/r%03d\n", $1, $2, work, NR }' work="$work" "$renders" |
    xargs -P "$jobs" -n 3 sh -c 'pdftoppm -r 300 -gray -f "$1" -l "$1" -singlefile "$0" "$2"'
# Thresholded in parallel; then the pages with ink are numbered in order,
# and their scan-like forms (each from its number as seed) and backgrounds
# made in parallel again.
# shellcheck disable=SC2016 # the positional parameters are the inner shell's
find "$work/gray" -name 'r*.pgm' | sort | sed 's/\.pgm$//' |
    xargs -P "$jobs" -n 1 sh -c '"$0" clean "$1.pgm" "$1.pbm" >"$1.ink"' "$real"
number=0
line=0
: >"$work/degrade.txt"
while read -r pdf page package; do
    line=$((line + 1))
    rendered=$work/gray/$(printf 'r%03d' "$line")
    [ -s "$rendered.ink" ] || fail "cannot render page $page of $pdf"
    [ "$(cat "$rendered.ink")" -ge "$least_ink" ] || continue
    number=$((number + 1))
    name=$(printf 'p%03d' "$number")
    mv "$rendered.pbm" "$work/clean/$name.pbm"
    echo "source $name $package $(basename "$pdf") $page" >>"$raw"
    echo "scan $rendered.pgm $work/scan/$name.pbm $number" >>"$work/degrade.txt"
    if [ $(((number - 1) % photo_every)) = 0 ]; then
        ln "$work/clean/$name.pbm" "$work/photo/foreground/$name.pbm"
        echo "background $work/clean/$name.pbm $work/photo/background/$name.jpg" >>"$work/degrade.txt"
    fi
done <"$renders"
# One line of degrade.txt is one command of twoply_bench_real_pages.
xargs -P "$jobs" -L 1 "$real" <"$work/degrade.txt" || fail "cannot make the scan-like pages or the backgrounds"
rm -rf "$work/gray"
photos=$(find "$work/photo/foreground" -name '*.pbm' | wc -l)
echo "Pages ($label set): $number real pages at 300 dpi from ${#documents[@]} manuals," \
    "the same $number degraded like scans, and $photos of them over photo-like backgrounds"
[ "$number" -gt 0 ] || fail "no page rendered"

# ---- the runs ------------------------------------------------------------------
seconds() { date +%s.%N; }
failed=no
# Appends "run NAME WALL BYTES PAGES STATUS" to the raw figures; a command
# that fails or passes the run limit is reported, not fatal, so that the
# other runs are still measured.
timed() { # name output pages command...
    local name=$1 output=$2 pages=$3 start end status=0
    shift 3
    rm -f "$output"
    start=$(seconds)
    timeout "$run_limit" "$@" >"$work/$name.out" 2>&1 || status=$?
    end=$(seconds)
    cp "$work/$name.out" "$results/lossy-$label-$name.log"
    local bytes=0
    [ -f "$output" ] && bytes=$(stat -c %s "$output")
    echo "run $name $(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $bytes $pages $status" >>"$raw"
    [ "$status" = 0 ] || failed=yes
    if [ "$status" = 124 ]; then
        echo "FAILURE: $name did not finish in $run_limit s" >&2
    elif [ "$status" != 0 ]; then
        echo "FAILURE: $name ended with status $status: $(head -n 1 "$work/$name.out")" >&2
    fi
}

cjb2_loop() { # masks output
    local mask loop=$work/loop
    rm -rf "$loop" && mkdir "$loop"
    for mask in "$1"/*.pbm; do
        cjb2 -dpi 300 -lossy "$mask" "$loop/$(basename "$mask" .pbm).djvu"
    done
    djvm -c "$2" "$loop"/*.djvu
}
export -f cjb2_loop
export work

"$book" -o "$work/warm.djvu" "$work/clean" >/dev/null 2>&1 || fail "twoply-book cannot convert the clean pages"
for kind in clean scan; do
    timed "$kind-exact" "$work/$kind-exact.djvu" "$number" "$book" -o "$work/$kind-exact.djvu" "$work/$kind"
    timed "$kind-lossy" "$work/$kind-lossy.djvu" "$number" "$book" --lossy -v -o "$work/$kind-lossy.djvu" "$work/$kind"
    # shellcheck disable=SC2016 # the positional parameters are the inner shell's
    timed "$kind-cjb2" "$work/$kind-cjb2.djvu" "$number" bash -c 'cjb2_loop "$0" "$1"' "$work/$kind" "$work/$kind-cjb2.djvu"
    timed "$kind-minidjvu" "$work/$kind-minidjvu.djvu" "$number" minidjvu -l -p 10 "$work/$kind"/*.pbm "$work/$kind-minidjvu.djvu"
done
timed photo-exact "$work/photo-exact.djvu" "$photos" "$book" -o "$work/photo-exact.djvu" "$work/photo"
timed photo-lossy "$work/photo-lossy.djvu" "$photos" "$book" --lossy -v -o "$work/photo-lossy.djvu" "$work/photo"

# ---- every page decoded --------------------------------------------------------
# One page: "page RUN PAGE NAME ok CHANGED INK", or "page RUN PAGE NAME bad
# REASON" when ddjvu fails, prints anything, or gives a mask of another size.
cat >"$work/decode-page.sh" <<'DECODE'
#!/usr/bin/env bash
set -u
run=$1 djvu=$2 page=$3 mask=$4 change=$5 limit=$6
decoded=$(mktemp "$(dirname "$djvu")/decoded.XXXXXX")
errors=$decoded.err
status=0
timeout "$limit" ddjvu -format=pbm -mode=mask -page="$page" "$djvu" "$decoded" 2>"$errors" || status=$?
reason=$(head -n 1 "$errors" | tr -s ' \t' ' ')
name=$(basename "$mask" .pbm)
if [ "$status" = 0 ] && [ -z "$reason" ] && counts=$("$change" "$mask" "$decoded" 2>/dev/null); then
    echo "page $run $page $name ok $counts"
elif [ "$status" = 124 ]; then
    echo "page $run $page $name bad ddjvu did not finish in $limit s"
elif [ "$status" = 0 ] && [ -z "$reason" ]; then
    echo "page $run $page $name bad the decoded mask is not of the page's size"
else
    echo "page $run $page $name bad ${reason:-ddjvu ended with status $status}"
fi
rm -f "$decoded" "$errors"
DECODE

decode_list=$work/decode.txt
: >"$decode_list"
while read -r _ name _ _ pages status; do
    djvu=$work/$name.djvu
    kind=${name%%-*}
    masks=$work/$kind
    [ "$kind" = photo ] && masks=$work/photo/foreground
    if [ "$status" != 0 ] || [ ! -f "$djvu" ]; then
        continue
    fi
    inside=$(djvused -e n "$djvu" 2>/dev/null || echo 0)
    if [ "$inside" != "$pages" ]; then
        echo "FAILURE: $name.djvu holds $inside pages, not $pages" >&2
        failed=yes
        echo "pages $name $inside" >>"$raw"
    fi
    page=0
    for mask in "$masks"/*.pbm; do
        page=$((page + 1))
        [ "$page" -le "$inside" ] || break
        echo "$name $djvu $page $mask $change $decode_limit" >>"$decode_list"
    done
done < <(grep '^run ' "$raw")
xargs -P "$jobs" -n 6 bash "$work/decode-page.sh" <"$decode_list" | sort -k2,2 -k3,3n >>"$raw"
if [ -n "$keep" ]; then
    mv "$work/clean" "$work/scan" "$work/photo" "$work"/*.djvu "$keep"/
    echo "Pages and books kept in $keep"
fi

# ---- tables --------------------------------------------------------------------
table=$work/table.txt
awk -v label="$label" -v limit="$run_limit" '
    $1 == "source" { source[$2] = $3 " " $4 " page " $5; next }
    $1 == "run" { wall[$2] = $3; bytes[$2] = $4; pages[$2] = $5; status[$2] = $6; next }
    $1 == "pages" { inside[$2] = $3; next }
    $1 == "page" && $5 == "ok" {
        changed[$2] += $6; ink[$2] += $7
        share = ($7 > 0) ? 100 * $6 / $7 : ($6 > 0 ? 100 : 0)
        if (share > worst[$2]) { worst[$2] = share; worstPage[$2] = $4 }
        next
    }
    $1 == "page" && $5 == "bad" {
        reason = $0; sub(/^page [^ ]+ [^ ]+ [^ ]+ bad /, "", reason)
        bad[$2]++; badLine[$2, bad[$2]] = $4 " (" source[$4] "): " reason
        next
    }
    function percent(run) { return (ink[run] > 0) ? 100 * changed[run] / ink[run] : 0 }
    function perPage(run) { return (pages[run] > 0) ? bytes[run] / pages[run] : 0 }
    function row(run, name) {
        if (!(run in status)) return
        if (status[run] != 0) {
            printf "%-30s %s\n", name, (status[run] == 124) ? "did not finish in " limit " s" : "failed, status " status[run]
            return
        }
        printf "%-30s %12d %9.2f %12.2f%% %10.2f%% %12d\n", name, perPage(run), wall[run], percent(run), worst[run], bad[run] + 0
    }
    function verdict(ok) { return ok ? "met" : "NOT met" }
    # A failed run has no bytes nor time: its ratios print as 0, not as a
    # division by zero that would end the table.
    function ratio(a, b) { return (b > 0) ? a / b : 0 }
    function ran(run) { return (run in status) && status[run] == 0 && bytes[run] > 0 }
    function usable(run) { return ran(run) && bad[run] == 0 && !(run in inside) }
    function targets(set,    lossy, exact, cjb2, mini, small, faithful) {
        lossy = set "-lossy"; exact = set "-exact"; cjb2 = set "-cjb2"; mini = set "-minidjvu"
        print "  Targets:"
        printf "    every page of every book decodes: %s\n", verdict(usable(lossy) && usable(cjb2) && usable(mini) && usable(exact))
        small = (!usable(mini) || (usable(cjb2) && perPage(cjb2) < perPage(mini))) ? cjb2 : mini
        faithful = (!usable(mini) || (usable(cjb2) && percent(cjb2) < percent(mini))) ? cjb2 : mini
        printf "    --lossy <= the smaller peer (%s): %.3f x: %s\n", small, ratio(perPage(lossy), perPage(small)), verdict(ran(lossy) && ran(small) && perPage(lossy) <= perPage(small))
        printf "    --lossy <= 0.90 x the exact book: %.3f x: %s\n", ratio(perPage(lossy), perPage(exact)), verdict(ran(lossy) && ran(exact) && perPage(lossy) <= 0.90 * perPage(exact))
        printf "    --lossy ink changed <= the more faithful peer (%s): %.2f%% against %.2f%%: %s\n", faithful, percent(lossy), percent(faithful), verdict(ran(lossy) && ran(faithful) && percent(lossy) <= percent(faithful))
        printf "    --lossy wall <= a tenth of minidjvu'"'"'s: %.1f x faster: %s\n", ratio(wall[mini], wall[lossy]), verdict(ran(lossy) && ran(mini) && 10 * wall[lossy] <= wall[mini])
        printf "    --lossy wall < the cjb2 -lossy loop'"'"'s: %.1f x faster: %s\n", ratio(wall[cjb2], wall[lossy]), verdict(ran(lossy) && ran(cjb2) && wall[lossy] < wall[cjb2])
    }
    function failures(set,    runs, r, k) {
        split(set "-exact " set "-lossy " set "-cjb2 " set "-minidjvu", runs, " ")
        for (r = 1; r <= 4; ++r) {
            run = runs[r]
            if (!(run in status)) continue
            if (run in inside)
                printf "  FAILURE: %s: the book holds %d pages, not %d\n", run, inside[run], pages[run]
            if (bad[run] > 0) {
                printf "  FAILURE: %s: %d of %d pages cannot be decoded:\n", run, bad[run], pages[run]
                for (k = 1; k <= bad[run]; ++k) printf "    %s\n", badLine[run, k]
            }
            if (run ~ /-exact$/ && changed[run] > 0)
                printf "  FAILURE: %s: the exact book changed %d ink pixels\n", run, changed[run]
        }
    }
    function table(set, title) {
        print title
        printf "%-30s %12s %9s %13s %11s %12s\n", "run", "bytes a page", "wall s", "ink changed", "worst page", "undecodable"
        row(set "-exact", "twoply-book (exact)")
        row(set "-lossy", "twoply-book --lossy")
        row(set "-cjb2", "cjb2 -lossy loop, djvm -c")
        row(set "-minidjvu", "minidjvu -l -p 10")
        failures(set)
    }
    END {
        table("clean", "Real pages (" label " set, " pages["clean-exact"] " pages)")
        targets("clean")
        print ""
        table("scan", "The same pages degraded like scans")
        targets("scan")
        print ""
        table("photo", "Real pages over photo-like backgrounds (" pages["photo-exact"] " pages)")
        for (run in worstPage)
            if (worst[run] > 0)
                printf "worst page of %s: %s (%s), %.2f%% of its ink changed\n", run, worstPage[run], source[worstPage[run]], worst[run] | "sort"
    }' "$raw" >"$table"
cat "$table"
echo
print_end_line "$raw"
if [ "$failed" = yes ] || grep -q 'FAILURE' "$table"; then
    exit 1
fi
