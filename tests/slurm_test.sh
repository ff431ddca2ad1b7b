#!/usr/bin/env bash
# A book converted as an array job on a throw-away Slurm cluster of this
# machine, with the shipped job script: six tasks each make a part with
# twoply-book --part, a dependent job joins them, and the book must be the
# very bytes of a single run.  Then a task that fails (a page that cannot
# be read) leaves its part missing and the join refuses, naming it; a part
# of another book is refused; the failed task, run again, is taken.  The
# cluster is stopped on every ending, nothing of it left running.
# Usage: slurm_test.sh <twoply-book> <draw_book> <slurm-cluster> <job script>
set -euo pipefail
absolute() {
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
book_program=$(absolute "$1")
draw_book=$(absolute "$2")
cluster_script=$(absolute "$3")
job_script=$(absolute "$4")

skipped=77 # ctest's SKIP_RETURN_CODE for this test
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for program in slurmctld slurmd munged sbatch scontrol djvm djvused ddjvu; do
  command -v "$program" >/dev/null ||
    { echo "SKIP: $program is not installed (scripts/setup test)"; exit $skipped; }
done
# slurmd starts the tasks as their users, which takes root.
[ "$(id -u)" -eq 0 ] || { echo "SKIP: slurmd needs root"; exit $skipped; }

tmp=$(mktemp -d)
cluster=$tmp/cluster
# Killed outright (SIGKILL, as a test timeout may do), this script runs no
# trap: a watchdog in a session of its own then stops the cluster.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  bash "$2" stop "$3"; rm -rf "$4"' watchdog $$ "$cluster_script" "$cluster" \
  "$tmp" </dev/null >/dev/null 2>&1 &
watchdog=$!
finish() {
  bash "$cluster_script" stop "$cluster" || true
  rm -rf "$tmp"
  kill "$watchdog" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 141' PIPE

# The tasks find the twoply-book under test first on the search path.
mkdir "$tmp/bin"
ln -s "$book_program" "$tmp/bin/twoply-book"
export PATH="$tmp/bin:$PATH"

pages=60
tasks=6
"$draw_book" "$tmp/book" $pages
twoply-book -j 4 -o "$tmp/whole.djvu" "$tmp/book"

eval "$(bash "$cluster_script" start "$cluster")"
[ -n "${SLURM_CONF-}" ] || fail "slurm-cluster start gave no SLURM_CONF"
# A second start in the folder of a running cluster is refused and leaves
# that cluster as it was.
! bash "$cluster_script" start "$cluster" 2>/dev/null ||
  fail "a second slurm-cluster start in a running cluster's folder succeeded"
[ "$(sinfo -h -N -o %T | head -n 1)" = idle ] ||
  fail "a refused slurm-cluster start stopped the running cluster"

# The states of a job's tasks, one a line ("COMPLETED 0:0").  The records
# stay for the default MinJobAge (five minutes), longer than this test.
job_states() {
  scontrol -o show job "$1" |
    sed -n 's/.*JobState=\([A-Z_]*\) .*ExitCode=\([0-9:]*\).*/\1 \2/p'
}

# Waits until every task of the job has ended, or waits on a dependency
# that can no longer be met.
wait_for_job() {
  local tries line
  for ((tries = 0; tries < 900; tries++)); do
    line=$(scontrol -o show job "$1")
    if ! grep -qE 'JobState=(PENDING|RUNNING|CONFIGURING|COMPLETING)' <<<"$line"; then
      return 0
    fi
    grep -q 'Reason=DependencyNeverSatisfied' <<<"$line" && return 0
    sleep 0.1
  done
  fail "job $1 did not end: $line"
}

expect_states() {
  local job=$1 expected=$2 got
  got=$(job_states "$job" | sort | uniq -c | sed 's/^ *//' | tr '\n' ',')
  [ "$got" = "$expected" ] || fail "job $job: states $got, expected $expected"
}

# ---- the book as an array job and a dependent join --------------------------

out=$tmp/out
mkdir "$out"
# As README gives it: paths relative to the folder it is submitted from.
ids=$(cd "$tmp" && bash "$job_script" book out/book.djvu $tasks -j 2) ||
  fail "the job script could not submit the jobs"
read -r array join <<<"$ids"
wait_for_job "$array"
wait_for_job "$join"
expect_states "$array" "6 COMPLETED 0:0,"
expect_states "$join" "1 COMPLETED 0:0,"
cmp "$out/book.djvu" "$tmp/whole.djvu" ||
  fail "the joined book differs from a single run's"
[ "$(djvused "$out/book.djvu" -e n)" = $pages ] ||
  fail "the joined book does not have $pages pages"
ddjvu -format=tiff -mode=mask "$out/book.djvu" "$tmp/joined-masks.tif"
ddjvu -format=tiff -mode=mask "$tmp/whole.djvu" "$tmp/whole-masks.tif"
cmp "$tmp/joined-masks.tif" "$tmp/whole-masks.tif" ||
  fail "the joined book's pages decode to other masks"
[ -z "$(find "$out/book.djvu.parts" -name '*.djvu')" ] ||
  fail "the join left parts behind"
[ -f "$out/book.djvu.parts/task-1.log" ] || fail "the tasks' logs are gone"

# ---- a task that fails, a foreign part, the task run again ------------------

# Page 25 is in part 3 (pages 21-30).  It is damaged where it lies and
# keeps its size, as a page read through a failing disk would, so that the
# book keeps its fingerprint once the page is mended.
cp -r "$tmp/book" "$tmp/book2"
page=$tmp/book2/foreground/p025.png
cp "$page" "$tmp/p025.png"
dd if=/dev/zero of="$page" bs=64 count=1 conv=notrunc status=none
out2=$tmp/out2
mkdir "$out2"
echo "an earlier book" >"$out2/book.djvu"
ids=$(bash "$job_script" "$tmp/book2" "$out2/book.djvu" $tasks -j 2) ||
  fail "the job script could not submit the jobs"
read -r array join <<<"$ids"
wait_for_job "$array"
wait_for_job "$join"
expect_states "$array" "5 COMPLETED 0:0,1 FAILED 1:0,"
# Submitted with --kill-on-invalid-dep=yes, the join does not wait for
# ever on a task that failed.
expect_states "$join" "1 CANCELLED 0:0,"
parts=$out2/book.djvu.parts
[ ! -e "$parts/part-3.djvu" ] || fail "the failed task left its part"
[ -z "$(find "$parts" -name '.*')" ] || fail "the failed task left files behind"

status=0
twoply-book --join -o "$out2/book.djvu" "$parts" 2>"$tmp/join.err" || status=$?
[ $status -eq 1 ] || fail "the join of five parts ended with $status"
grep -qx "twoply-book: part 3/6 (pages 21-30 of 60) is missing" "$tmp/join.err" ||
  fail "the join did not name the missing part: $(cat "$tmp/join.err")"
[ "$(cat "$out2/book.djvu")" = "an earlier book" ] ||
  fail "a refused join changed the book already there"

# A part 3 of another book: the same pages but one fewer.
cp -r "$tmp/book" "$tmp/other"
rm "$tmp/other/foreground/p060.png" "$tmp/other/background/p060.jpg"
twoply-book -j 2 --part 3/6 -o "$parts/part-3.djvu" "$tmp/other"
status=0
twoply-book --join -o "$out2/book.djvu" "$parts" 2>"$tmp/join.err" || status=$?
[ $status -eq 1 ] || fail "the join with a foreign part ended with $status"
grep -q "^twoply-book: $parts/part-3.djvu: part 3/6 of another book" "$tmp/join.err" ||
  fail "the join did not name the foreign part: $(cat "$tmp/join.err")"

# The page mended, its task runs again as the job script says, over the
# foreign part, and the join takes it.
cp "$tmp/p025.png" "$page"
retry=$(sbatch --parsable --array=3 --output="$parts/task-%a.log" \
  "$job_script" --task "$tmp/book2" "$out2/book.djvu" $tasks -j 2)
wait_for_job "${retry%%;*}"
expect_states "${retry%%;*}" "1 COMPLETED 0:0,"
bash "$job_script" --join "$tmp/book2" "$out2/book.djvu" $tasks
cmp "$out2/book.djvu" "$tmp/whole.djvu" ||
  fail "the book joined after the task ran again differs from a single run's"

# ---- submissions that cannot work are refused before any job ---------------

# Each as a new user would try it: more tasks than pages, an option --part
# refuses, and parts of an earlier submission of another task count left
# where the new one would put its own.
mkdir -p "$tmp/out4/book.djvu.parts"
echo "an earlier part" >"$tmp/out4/book.djvu.parts/part-1.djvu"
refused_cases=(
  "$tmp/out3/book.djvu|61|twoply-book: --part 1/61: the book has 60 pages, fewer than its 61 parts|"
  "$tmp/out3/book.djvu|6|twoply-book: --meta: cannot be given with --part|--meta title=A"
  "$tmp/out4/book.djvu|10|twoply-book-slurm: $tmp/out4/book.djvu.parts holds parts of an earlier submission (part-1.djvu)|"
)
jobs_before=$(squeue -h -o %i | wc -l)
for case in "${refused_cases[@]}"; do
  IFS='|' read -r target count line options <<<"$case"
  status=0
  # shellcheck disable=SC2086 # the options are words
  bash "$job_script" "$tmp/book" "$target" "$count" $options \
    >"$tmp/submit.out" 2>"$tmp/submit.err" || status=$?
  [ $status -ne 0 ] || fail "a doomed submission ($count tasks $options) exited 0"
  grep -qF "$line" "$tmp/submit.err" ||
    fail "a doomed submission did not say why: $(cat "$tmp/submit.err")"
  [ ! -s "$tmp/submit.out" ] || fail "a doomed submission printed job ids"
done
[ "$(squeue -h -o %i | wc -l)" -eq "$jobs_before" ] ||
  fail "a doomed submission submitted jobs: $(squeue -h)"
[ ! -e "$tmp/out3" ] || fail "a doomed submission left $tmp/out3 behind"

# ---- nothing of the cluster left running -----------------------------------

# This cluster's own processes only, as other clusters may run on the
# machine: no job of it left, and its daemons, by their pid files, ended.
running() {
  local state
  state=$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "$state" != Z ] && [ "$state" != X ]
}
[ -z "$(squeue -h -o %i)" ] || fail "jobs still run: $(squeue -h)"
daemon_pids=$(cat "$cluster"/run/*.pid)
[ "$(wc -w <<<"$daemon_pids")" -eq 3 ] || fail "not three daemons: $daemon_pids"
bash "$cluster_script" stop "$cluster"
for pid in $daemon_pids; do
  ! running "$pid" || fail "$(cat "/proc/$pid/comm") ($pid) runs after slurm-cluster stop"
done
echo "PASS"
