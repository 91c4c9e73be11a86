#!/bin/bash
# Speed of ksrec, kunsrec and kdiff on a 64 MiB file against the GNU
# tools doing the same work: GNU objcopy for the S-record conversions,
# cmp -l for the comparison of two files that differ in one byte.
# Prints the median wall time of each over several runs and the ratio
# ours/theirs (1.00 or less: at least as fast).
# Usage: bench/utilities.sh [bin-folder] [runs]
set -e
bin=$(cd "${1:-build/bin}" && pwd)
runs=${2:-7}
objcopy=${OBJCOPY:-m68k-linux-gnu-objcopy}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((64 << 20)) /dev/urandom > big.bin
cp big.bin other.bin
printf 'X' | dd of=other.bin bs=1 seek=$((40 << 20)) conv=notrunc status=none
"$bin/ksrec" -s3 big.bin ref.s

# median wall seconds of "$@" over $runs runs; $pre runs before each, untimed
median() {
    local times=() i t0 t1
    for ((i = 0; i < runs; i++)); do
        [ -n "$pre" ] && eval "$pre"
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        t1=$(date +%s%N)
        times+=($((t1 - t0)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

compare() {
    local what=$1 ours=$2 theirs=$3
    printf '%-28s ours %7.3f s   theirs %7.3f s   ratio %.2f\n' "$what" \
        "$(echo "$ours / 1000000000" | bc -l)" "$(echo "$theirs / 1000000000" | bc -l)" \
        "$(echo "$ours / $theirs" | bc -l)"
}

pre='rm -f out.s'
a=$(median "$bin/ksrec" -s3 big.bin out.s)
pre='rm -f gnu.s'
b=$(median "$objcopy" -I binary -O srec --srec-len=32 big.bin gnu.s)
compare "ksrec vs objcopy -O srec" "$a" "$b"

pre='rm -f out.bin'
a=$(median "$bin/kunsrec" ref.s out.bin)
pre='rm -f gnu.bin'
b=$(median "$objcopy" -I srec -O binary ref.s gnu.bin)
compare "kunsrec vs objcopy -I srec" "$a" "$b"

pre=''
a=$(median "$bin/kdiff" big.bin other.bin)
b=$(median cmp -l big.bin other.bin)
compare "kdiff vs cmp -l" "$a" "$b"
