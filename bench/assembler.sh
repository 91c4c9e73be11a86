#!/bin/sh
# Assembly speed of kas020 against the GNU m68k assembler on generated
# files of mixed instruction lines, at three sizes (default 100,000,
# 300,000 and 1,000,000 lines).
# Usage: bench/assembler.sh [build/bin] [lines...]
# Prints for each size both rates in lines per second (best of five
# runs), the time per line, the time ratio kas020 / GNU as and the peak
# resident memory of each.
set -e
bin=${1:-build/bin}
[ $# -gt 0 ] && shift
sizes=${*:-100000 300000 1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for lines in $sizes; do
echo "== $lines lines"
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

# The two run in turn, five times each, so that a drift of the machine's
# speed touches both; each time is the best run's, to the microsecond.
# The peak resident memory comes from one run under /usr/bin/time (a
# child of this script would count the script's own pages).
python3 - "$lines" "$bin/kas020" "$work" <<'PY'
import os, subprocess, sys, time
n, kas, work = int(sys.argv[1]), sys.argv[2], sys.argv[3]
cmds = {
    "kas020": [kas, "-Q", "-O=" + work + "/b.r", work + "/b.a"],
    "GNU as": ["m68k-linux-gnu-as", "--register-prefix-optional", "-m68020", "-o", work + "/b.o", work + "/b.s"],
}
best = {k: None for k in cmds}
peak = {k: 0 for k in cmds}
for _ in range(5):
    for k, c in cmds.items():
        t0 = time.perf_counter()
        p = subprocess.Popen(c, stdout=subprocess.DEVNULL)
        _, status, _ = os.wait4(p.pid, 0)
        t = time.perf_counter() - t0
        if status != 0:
            sys.exit("failed: " + " ".join(c))
        best[k] = t if best[k] is None else min(best[k], t)
for k, c in cmds.items():
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", work + "/peak"] + c, stdout=subprocess.DEVNULL, check=True)
    peak[k] = int(open(work + "/peak").read().split()[-1])
rate = {k: n / best[k] for k in cmds}
for k in cmds:
    print("%-8s %10.0f lines/s  %6.3f us/line  peak %7d KB" % (k + ":", rate[k], 1e6 * best[k] / n, peak[k]))
print("ratio:   %10.2f (kas020 time / GNU as time)" % (best["kas020"] / best["GNU as"]))
PY
done
