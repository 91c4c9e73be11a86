#!/bin/sh
# A long run of the random expression programs: kcc020 and kcc against
# the cross compiler's build under qemu, on count programs of 12
# functions each (default 1,000) from a first seed (default a new one
# each run, printed), on the test program of the build tree given.
# Usage: bench/randprog.sh [build] [count] [seed]
# A mismatch prints its seed and the smallest program that shows it.
set -e
build=${1:-build}
count=${2:-1000}
seed=${3:-$(date +%s)}
tests="$build/tests/bin/target_tests"
if [ ! -x "$tests" ]; then
    echo "randprog: $tests is missing; build the tree first" >&2
    exit 1
fi
echo "random programs: $count from seed $seed"
ZTEST_RANDPROGS=$count ZTEST_SEED=$seed ZTEST_JOBS=${ZTEST_JOBS:-4} "$tests" --gtest_filter='shard/randprogs.*' --gtest_brief=1
