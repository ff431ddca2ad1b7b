# shellcheck shell=bash
# Helpers of the benchmark scripts, sourced by them:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#
# measure_tree reads three of the sourcing script's variables: measure
# (twoply_bench_measure), work (the scratch folder, set by make_folders)
# and raw (the file of raw figures it appends to).

# Error messages start with the script's name, as in run_benchmarks: ...
bench_name=$(basename "$0" .sh)

fail() { # message... -> ends the script
    echo "$bench_name: $*" >&2
    exit 1
}

require_programs() { # hint program... -> ends the script at the first one not built
    local hint=$1 program
    shift
    for program in "$@"; do
        [ -x "$program" ] || fail "no $program: $hint"
    done
}

# Sets results to BUILD/bench-results, made if missing, and work to a new
# scratch folder under TMPDIR named PREFIX.XXXXXX, removed when the script
# ends.
make_folders() { # build prefix
    results=$1/bench-results
    mkdir -p "$results"
    work=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

cpu_model() { grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'; }
memory_gib() { free -g | awk '/^Mem:/ {print $2}'; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

print_end_line() { # raw-figures-path
    echo "Load average at the end: $(load_average); raw figures in $1"
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command under twoply_bench_measure --tree in the scratch folder and
# appends "label wall peak largest" to the raw figures: wall seconds, the
# peak resident KiB summed over all its processes and that of the largest.
# shellcheck disable=SC2154 # measure and raw are the sourcing script's
measure_tree() { # label command...
    local label=$1 line wall peak status largest
    shift
    line=$("$measure" --tree "$work" "$@")
    read -r wall peak status _ largest <<<"$line"
    [ "$status" = 0 ] || fail "$label ended with status $status"
    echo "$label $wall $peak $largest" >>"$raw"
}
