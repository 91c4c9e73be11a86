#!/bin/sh
# Assembly speed of kas020 against the GNU m68k assembler on one
# generated file of mixed instruction lines (default 1,000,000).
# Usage: bench/assembler.sh [build/bin] [lines]
# Prints both rates in lines per second (best of three runs), the ratio
# and the peak resident memory of each (needs /usr/bin/time).
set -e
bin=${1:-build/bin}
lines=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$lines" "$work" <<'PY'
import sys
n = int(sys.argv[1]); work = sys.argv[2]
kinds = [
    "move.l d0,d1", "move.w 4(a0),d2", "move.l (a0)+,-(a1)", "add.l d2,d3", "addq.w #1,d4",
    "sub.w #100,d5", "cmp.l (a2),d6", "and.w d1,(a3)", "lsl.l #3,d7", "lea 8(a4,d0.w),a5",
    "movem.l d0-d3/a0,-(sp)", "movem.l (sp)+,d0-d3/a0", "tst.b (a0)", "clr.l 12(a6)",
    "beq.w L{l}", "bne.s L{l}", "jsr 4(a1)", "moveq #7,d0", "ext.l d1", "swap d2",
    "move.l #0x12345678,d3", "eor.l d4,d5", "btst #3,d6", "mulu.w d1,d2", "divs.w #3,d4",
]
ours = open(work + "/b.a", "w")
gnu = open(work + "/b.s", "w")
ours.write(" psect bench,0,0,0,0,0\n")
lab = 0
for i in range(n):
    if i % 50 == 0:
        lab += 1
        ours.write("L%d\n" % lab)
        gnu.write("L%d:\n" % lab)
    k = kinds[i % len(kinds)].format(l=lab)
    ours.write(" " + k + "\n")
    gnu.write(" " + k + "\n")
ours.write(" ends\n")
PY

measure() { # prints the best of three times and the peak kilobytes of the command
    best= peak=0
    for i in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
        read t m < "$work/time"
        best=$(python3 -c "import sys; a=sys.argv[1]; b=sys.argv[2]; print(b if not a or float(b) < float(a) else a)" "$best" "$t")
        [ "$m" -gt "$peak" ] && peak=$m
    done
    echo "$best $peak"
}

set -- $(measure "$bin/kas020" -Q -O="$work/b.r" "$work/b.a")
kt=$1 km=$2
set -- $(measure m68k-linux-gnu-as --register-prefix-optional -m68020 -o "$work/b.o" "$work/b.s")
gt=$1 gm=$2
python3 - "$lines" "$kt" "$km" "$gt" "$gm" <<'PY'
import sys
n, kt, km, gt, gm = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
kt, gt = max(kt, 0.01), max(gt, 0.01)
kr, gr = n / kt, n / gt
print("kas020:  %10.0f lines/s  peak %7d KB" % (kr, km))
print("GNU as:  %10.0f lines/s  peak %7d KB" % (gr, gm))
print("ratio:   %10.2f (kas020 / GNU as)" % (kr / gr))
PY
