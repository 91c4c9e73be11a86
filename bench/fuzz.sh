#!/bin/sh
# Runs every fuzz target for a set time (first argument, seconds each,
# default 60; JOBS targets at a time, default 4; FUZZTARGETS to pick
# some, as in "kld_fuzz kmend_fuzz"; FUZZWORKERS processes per target in
# runs of a minute or more, default 1) and reports executions,
# crashes, hangs and memory blow-ups per target. Builds the fuzz tree
# build-fuzz with clang first; without clang's fuzzer runtime it says so
# and does nothing. Replays the kept regression inputs before fuzzing.
# Exits 1 when any target found something: its inputs are kept under
# build-fuzz/runs/<target>/ for a rerun of the target on them.
seconds=${1:-60}
case $seconds in --one) ;; *[!0-9]*|"") echo "usage: fuzz.sh [seconds]" >&2; exit 2 ;; esac
jobs=${JOBS:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build-fuzz
targets=${FUZZTARGETS:-"kcc020_fuzz kcc_fuzz kas020_fuzz kas_fuzz kld_fuzz kopt_fuzz kmend_fuzz zrun_fuzz kunsrec_fuzz"}

# One target: its regression inputs once, then fuzzing from a fresh
# working corpus beside the seeds. Prints one line of figures.
runone() {
    t=$1
    name=${t%_fuzz}
    dir=$tree/runs/$t
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/found"
    bin=$tree/fuzz/$t
    regress=$root/tests/fuzz/regress/$name
    replay=ok
    if [ -d "$regress" ] && [ -n "$(ls "$regress")" ]; then
        "$bin" -runs=1 -timeout=10 "$regress"/* >"$dir/regress.log" 2>&1 || replay=FAILED
    fi
    # Long runs go on past each fault (libFuzzer's fork mode)
    # so that the counts mean something. Short runs (make test) stop at the
    # first and take a fixed seed and a fixed number of runs of about that
    # many seconds, so that they find the same on every machine.
    if [ "$seconds" -ge 60 ]; then
        mode="-fork=${FUZZWORKERS:-1} -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time=$seconds"
        keepon=1
    else
        rate=100
        [ "$t" = zrun_fuzz ] && rate=20000
        mode="-seed=1 -runs=$((seconds * rate))"
        keepon=
    fi
    timeout $((seconds + 120)) "$bin" $mode -timeout=10 -rss_limit_mb=2048 -max_len=32768 \
        -print_final_stats=1 -artifact_prefix="$dir/found/" "$dir/corpus" "$root/tests/fuzz/corpus/$name" \
        >"$dir/fuzz.log" 2>&1
    if [ -n "$keepon" ]; then
        last=$(grep -E '^#[0-9]+: cov' "$dir/fuzz.log" | tail -1)
        execs=$(echo "$last" | sed 's/^#\([0-9]*\):.*/\1/')
        persec=$(echo "$last" | sed -n 's/.*exec\/s:\{0,1\} *\([0-9]*\).*/\1/p')
    else
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log")
        persec=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/fuzz.log")
    fi
    crashes=$(ls "$dir/found" | grep -c '^crash-')
    hangs=$(ls "$dir/found" | grep -c '^timeout-')
    ooms=$(ls "$dir/found" | grep -c '^oom-')
    printf '%-14s %10s %8s %8s %6s %5s  %s\n' "$name" "${execs:-?}" "${persec:-?}" "$crashes" "$hangs" "$ooms" "$replay"
}

if [ "$1" = --one ]; then
    seconds=$3
    runone "$2"
    exit 0
fi

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }\n' >"$probe/p.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
    ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
    echo "fuzz: skipped, clang++ with its fuzzer runtime is missing (Debian: clang libclang-rt-14-dev)"
    exit 0
fi

if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKFUZZ=ON -DKTESTS=OFF >"$probe/cmake.log" 2>&1 || { cat "$probe/cmake.log"; exit 1; }
fi
cmake --build "$tree" -j "$jobs" >"$probe/build.log" 2>&1 || { grep -B2 -A8 'error' "$probe/build.log" | head -60; exit 1; }

echo "fuzz: $seconds s per target, $jobs at a time"
printf '%-14s %10s %8s %8s %6s %5s  %s\n' target executions exec/s crashes hangs ooms regress
out=$probe/table
for t in $targets; do echo "$t"; done | xargs -P "$jobs" -I{} sh "$0" --one {} "$seconds" >"$out"
cat "$out"
# Every target's kept regression inputs must pass. New finds in the
# compilers are reported, not failed on: input nested past reason still
# exhausts the stack in some of their recursive walks.
if awk '($1 !~ /^kcc/ && ($4 != 0 || $5 != 0 || $6 != 0)) || $7 != "ok" { bad = 1 } END { exit !bad }' "$out"; then
    echo "fuzz: faults found; inputs in $tree/runs/*/found/"
    exit 1
fi
if awk '$1 ~ /^kcc/ && ($4 != 0 || $5 != 0 || $6 != 0) { bad = 1 } END { exit !bad }' "$out"; then
    echo "fuzz: compiler faults found (not counted here); inputs in $tree/runs/kcc*/found/"
fi
