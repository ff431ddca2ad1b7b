#!/usr/bin/env bash
# Measures twoply against the library's own cost and prints the tables of
# the README's Performance section.  Builds nothing: give it a build folder
# made by scripts/build (RelWithDebInfo), e.g.
#
#   bash scripts/build build && bash bench/run_benchmarks.sh build
#
# 1. Draws the benchmark pages (bench/pages.cpp) into a scratch folder:
#    foregrounds as PNG, each with a photo-like JPEG background of its size.
# 2. Whole process: for every page, one warm-up run of each, then RUNS
#    rounds of twoply (with a fake csepdjvu.exe that exits at once) and
#    twoply_baseline (the FreeImage work a run cannot avoid), alternating
#    which goes first; prints the medians of wall time and peak memory of
#    both and their ratios, and twoply's time per megapixel.
# 3. Encoders: the Google Benchmark microbenchmarks (twoply_encoders_bench),
#    fast paths against the one-pixel-at-a-time reference loops, REPS
#    repetitions interleaved at random; prints the medians.
# 4. The performance targets with the figures that decide them.
#
# Options: --runs N (default 11; the 4x pages get half as many, made odd),
# --reps N (default 5), --quick (3 runs, 3 repetitions, no 4x pages: a
# smoke run of a couple of minutes).
# Raw figures stay in BUILD/bench-results/.  Takes about 6 minutes on the
# machine of the README's figures (whole process about 4.5, pages and
# microbenchmarks the rest).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: bench/run_benchmarks.sh BUILD_DIR [--runs N] [--reps N] [--quick]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
runs=11
reps=5
quick=0
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --quick) quick=1; runs=3; reps=3; shift ;;
    *) usage ;;
    esac
done

twoply=$build/twoply
baseline=$build/bench/twoply_baseline
measure=$build/bench/twoply_bench_measure
draw=$build/bench/twoply_bench_pages
micro=$build/bench/twoply_encoders_bench
require_programs "build first (bash scripts/build $build)" \
    "$twoply" "$baseline" "$measure" "$draw"

make_folders "$build" twoply-bench

stand_in=/bin/true
[ -x "$stand_in" ] || stand_in=/usr/bin/true
ln -s "$stand_in" "$work/csepdjvu.exe"

echo "Machine: $(nproc) cores, $(cpu_model), $(memory_gib) GiB; load average at start: $(load_average)"
echo

# ---- pages ------------------------------------------------------------------
# name foreground background factor
pages=(
    "text-a4 text-a4.png background-a4.jpg 3"
    "gray-a4 gray-a4.png background-a4.jpg 3"
    "colour-a4 colour-a4.png background-a4.jpg 3"
    "runs4079-a4 runs4079-a4.png background-a4.jpg 3"
    "text-quarter text-quarter.png background-quarter.jpg 3"
    "colour-quarter colour-quarter.png background-quarter.jpg 3"
)
if [ $quick -eq 0 ]; then
    pages+=(
        "text-4x text-4x.png background-4x.jpg 3"
        "colour-4x colour-4x.png background-4x.jpg 3"
    )
fi
files=()
for page in "${pages[@]}"; do
    read -r _ fg bg _ <<<"$page"
    files+=("$fg" "$bg")
done
start=$(date +%s)
# shellcheck disable=SC2046
"$draw" "$work" $(printf '%s\n' "${files[@]}" | sort -u)
echo "Pages drawn in $(( $(date +%s) - start )) s into $work"
echo

# ---- whole process ------------------------------------------------------------
run_one() { # label program foreground background factor -> appends to $results/raw-<label>.txt
    local line
    line=$("$measure" "$work" "$2" "$3" "$4" "$5")
    read -r wall rss status cpu <<<"$line"
    [ "$status" = 0 ] || fail "$2 $3 $4 $5 ended with status $status"
    echo "$wall $rss $cpu" >>"$results/raw-$1.txt"
}

whole=$results/whole-process.txt
: >"$whole"
runs_4x=$(( (runs + 1) / 2 ))
runs_4x=$(( runs_4x % 2 ? runs_4x : runs_4x + 1 ))
echo "Whole process: medians of $runs runs ($runs_4x for the 4x pages) after a warm-up; twoply hands over to a stand-in csepdjvu.exe that exits at once"
echo "(ratio: of the median wall times; paired: median of the ratios of the runs made back to back; cpu: of the median user + system times;"
echo " MB: median peak resident; ms/MP: median wall time per megapixel of twoply and of the baseline)"
printf '%-15s %5s %8s %8s %6s %6s %6s %9s %8s %6s %6s %6s\n' page MP "twoply s" "base s" ratio paired cpu "twoply MB" "base MB" ratio "ms/MP" base
for page in "${pages[@]}"; do
    read -r name fg bg factor <<<"$page"
    rm -f "$results/raw-$name-twoply.txt" "$results/raw-$name-baseline.txt"
    "$measure" "$work" "$twoply" "$fg" "$bg" "$factor" >/dev/null
    "$measure" "$work" "$baseline" "$fg" "$bg" "$factor" >/dev/null
    [ -s "$work/output.sep" ] || fail "twoply wrote no output.sep for $name"
    rounds=$runs
    [[ $name == *-4x ]] && rounds=$runs_4x
    for ((round = 0; round < rounds; ++round)); do
        if ((round % 2 == 0)); then
            run_one "$name-twoply" "$twoply" "$fg" "$bg" "$factor"
            run_one "$name-baseline" "$baseline" "$fg" "$bg" "$factor"
        else
            run_one "$name-baseline" "$baseline" "$fg" "$bg" "$factor"
            run_one "$name-twoply" "$twoply" "$fg" "$bg" "$factor"
        fi
    done
    pixels=$(awk -v n="$name" 'BEGIN {
        split("quarter 2480 3508 a4 4960 7016 4x 9920 14032", s, " ")
        for (i = 1; i <= 9; i += 3) if (n ~ ("-" s[i] "$")) print s[i + 1] * s[i + 2] / 1e6 }')
    tw=$(awk '{ print $1 }' "$results/raw-$name-twoply.txt" | median)
    bw=$(awk '{ print $1 }' "$results/raw-$name-baseline.txt" | median)
    tm=$(awk '{ print $2 / 1024 }' "$results/raw-$name-twoply.txt" | median)
    bm=$(awk '{ print $2 / 1024 }' "$results/raw-$name-baseline.txt" | median)
    tc=$(awk '{ print $3 }' "$results/raw-$name-twoply.txt" | median)
    bc=$(awk '{ print $3 }' "$results/raw-$name-baseline.txt" | median)
    pr=$(paste -d' ' "$results/raw-$name-twoply.txt" "$results/raw-$name-baseline.txt" | awk '{ print $1 / $4 }' | median)
    echo "$name $pixels $tw $bw $tm $bm $tc $bc $pr" >>"$whole"
    awk -v n="$name" -v p="$pixels" -v tw="$tw" -v bw="$bw" -v tm="$tm" -v bm="$bm" \
        -v tc="$tc" -v bc="$bc" -v pr="$pr" 'BEGIN {
        printf "%-15s %5.1f %8.3f %8.3f %6.3f %6.3f %6.3f %9.1f %8.1f %6.3f %6.1f %6.1f\n",
               n, p, tw, bw, tw / bw, pr, tc / bc, tm, bm, tm / bm, 1000 * tw / p, 1000 * bw / p }'
done
echo

# ---- encoders -------------------------------------------------------------------
micro_csv=$results/encoders.csv
if [ -x "$micro" ]; then
    filter='-ref-colour/runs4079'
    [ $quick -eq 1 ] && filter='-(ref-colour/runs4079|.*4x)'
    echo "Encoders: Google Benchmark, median of $reps repetitions interleaved at random (the reference on the 4079-colour page: one pass)"
    "$micro" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null >"$micro_csv"
    "$micro" --benchmark_filter='^ref-colour/runs4079' --benchmark_format=csv 2>/dev/null |
        grep '^"ref-colour/runs4079' >>"$micro_csv"
    printf '%-9s %-19s %9s %12s %9s %10s\n' encoder page "fast ms" "reference ms" speed-up "fast ms/MP"
    awk -F, '
        { gsub(/"/, "", $1) }
        $1 ~ /\/real_time(_median)?$/ {
            name = $1; median = sub(/_median$/, "", name); sub(/\/(iterations:1\/)?real_time$/, "", name)
            if (median || !(name in time)) time[name] = $3
        }
        END {
            n = split("bitonal/text-quarter bitonal/text-a4 bitonal/text-4x bitonal/text-a4-miniswhite " \
                      "gray/gray-a4 colour/colour-quarter colour/colour-a4 colour/colour-4x " \
                      "colour/runs2-a4 colour/runs4079-a4", order, " ")
            for (i = 1; i <= n; ++i) {
                if (!(order[i] in time)) continue
                split(order[i], part, "/"); e = part[1]; pg = part[2]
                mp = (pg ~ /quarter/) ? 2480 * 3508 / 1e6 : (pg ~ /4x/) ? 9920 * 14032 / 1e6 : 4960 * 7016 / 1e6
                fast = time[order[i]]; ref = time["ref-" order[i]]
                if (ref != "")
                    printf "%-9s %-19s %9.2f %12.2f %9.1f %10.3f\n", e, pg, fast, ref, ref / fast, fast / mp
                else
                    printf "%-9s %-19s %9.2f %12s %9s %10.3f\n", e, pg, fast, "-", "-", fast / mp
            }
        }' "$micro_csv"
    echo
else
    echo "Encoders: twoply_encoders_bench not built (Google Benchmark missing: apt-get install libbenchmark-dev)"
    echo
    : >"$micro_csv"
fi

# ---- targets ----------------------------------------------------------------------
echo "Targets"
awk -v csv="$micro_csv" '
    function verdict(ok) { return ok ? "met" : "NOT met" }
    FILENAME != csv { p[$1] = $2; tw[$1] = $3; bw[$1] = $4; tm[$1] = $5; bm[$1] = $6; pr[$1] = $9; next }
    {
        split($0, f, ","); gsub(/"/, "", f[1])
        if (f[1] ~ /\/real_time(_median)?$/) {
            name = f[1]; median = sub(/_median$/, "", name); sub(/\/(iterations:1\/)?real_time$/, "", name)
            if (median || !(name in t)) t[name] = f[3]
        }
    }
    END {
        worst = 0; line = ""
        split("text-a4 gray-a4 colour-a4 runs4079-a4", a4, " ")
        for (i = 1; i <= 4; ++i) if (a4[i] in tw) {
            r = tw[a4[i]] / bw[a4[i]]; line = line sprintf(" %s %.3f (paired %.3f)", a4[i], r, pr[a4[i]]); if (r > worst) worst = r }
        printf "  twoply / baseline, median wall, A4 pages (<= 1.10, aim 1.05):%s: %s\n", line, verdict(worst <= 1.10)
        worst = 0; line = ""
        for (i = 1; i <= 4; ++i) if (a4[i] in tm) {
            r = tm[a4[i]] / bm[a4[i]]; line = line sprintf(" %s %+.2f%%", a4[i], 100 * (r - 1)); if (r > worst) worst = r }
        printf "  peak memory over the baseline, A4 pages (<= +5%%):%s: %s\n", line, verdict(worst <= 1.05)
        if ("colour/runs4079-a4" in t && "colour/runs2-a4" in t) {
            r = t["colour/runs4079-a4"] / t["colour/runs2-a4"]
            printf "  4079-colour page / 2-colour page, same runs, writeColorRuns (<= 1.5): %.2f: %s\n", r, verdict(r <= 1.5) }
        if ("bitonal/text-a4" in t && "ref-bitonal/text-a4" in t) {
            r = t["ref-bitonal/text-a4"] / t["bitonal/text-a4"]
            printf "  writeBitonalRows on text-a4 over the one-bit-at-a-time loop (>= 5): %.1f: %s\n", r, verdict(r >= 5) }
        line = ""; worst = 0
        split("bitonal/text colour/colour", enc, " ")
        for (i = 1; i <= 2; ++i) if ((enc[i] "-4x") in t && (enc[i] "-a4") in t) {
            r = t[enc[i] "-4x"] / 4 / t[enc[i] "-a4"]; line = line sprintf(" %s %.2f", enc[i], r); if (r > worst) worst = r }
        split("text colour", pg, " ")
        for (i = 1; i <= 2; ++i) if ((pg[i] "-4x") in tw && (pg[i] "-a4") in tw) {
            r = (tw[pg[i] "-4x"] / p[pg[i] "-4x"]) / (tw[pg[i] "-a4"] / p[pg[i] "-a4"])
            line = line sprintf(" twoply-%s %.2f", pg[i], r); if (r > worst) worst = r }
        if (line != "")
            printf "  time per MP at 4x the pixels / at A4 (<= 1.15):%s: %s\n", line, verdict(worst <= 1.15)
    }' "$whole" "$micro_csv"
echo
print_end_line "$results"
