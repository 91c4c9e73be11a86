#!/bin/sh
# Speed and peak memory of kld against GNU ld on the same link, at three
# sizes (default 600, 2,000 and 6,000 object files; each file defines 10
# global symbols and makes 100 references to other files' symbols). The
# objects for kld are generated directly in the relocatable format; the
# GNU side gets the same symbols and references as assembly, assembled
# by GNU as. For each size: the best of 5 times, the time per object file,
# the time ratio kld / GNU ld and the peak memory of each.
#   bench/linker.sh [path/to/kld] [files...]   (default: build/bin/kld)
set -e
KLD=${1:-build/bin/kld}
KLD=$(cd "$(dirname "$KLD")" && pwd)/$(basename "$KLD")
[ $# -gt 0 ] && shift
SIZES=${*:-600 2000 6000}
SYMS=10 REFS=100
for FILES in $SIZES; do
echo "== $FILES object files"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" $FILES $SYMS $REFS <<'PY'
import os, struct, sys
work, nfiles, nsyms, nrefs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
os.makedirs(work + "/rof"); os.makedirs(work + "/elf")
def be16(v): return struct.pack(">H", v & 0xFFFF)
def be32(v): return struct.pack(">I", v & 0xFFFFFFFF)
names = []
for i in range(nfiles):
    # references to symbols of other files, spread over the whole set
    targets = [((i * 7919 + k * 104729) % nfiles, k % nsyms) for k in range(nrefs)]
    targets = [(f if f != i else (f + 1) % nfiles, j) for f, j in targets]
    codesize = 4 * nsyms + 4 * nrefs
    root = i == 0
    h = be32(0xDEADFACE) + be16(0x0101 if root else 0) + be16(0x8001 if root else 0)
    h += be16(0) + be16(9) + bytes(6) + be16(1)
    h += be32(0) + be32(0) + be32(codesize) + be32(0x400 if root else 0) + be32(0) + be32(0xFFFFFFFF)
    h += be32(0) + be32(0) + be32(0)
    h += b"p%d\0" % i
    h += be16(nsyms)
    for j in range(nsyms):
        h += b"s%d_%d\0" % (i, j) + be16(4) + be32(4 * j)
    h += bytes(codesize)
    byname = {}
    for k, (f, j) in enumerate(targets):
        byname.setdefault((f, j), []).append(4 * nsyms + 4 * k)
    h += be16(len(byname))
    for (f, j), offs in byname.items():
        h += b"s%d_%d\0" % (f, j) + be16(len(offs))
        for o in offs:
            h += be16(0x18 | 0x20) + be32(o)
    h += be16(0) + bytes(16)
    open("%s/rof/f%d.r" % (work, i), "wb").write(h)
    s = ["\t.text"]
    for j in range(nsyms):
        s += ["\t.globl s%d_%d" % (i, j), "s%d_%d:\t.long 0" % (i, j)]
    for f, j in targets:
        s.append("\t.long s%d_%d" % (f, j))
    if root:
        s += ["\t.globl _start", "_start = s0_0"]
    open("%s/elf/f%d.s" % (work, i), "w").write("\n".join(s) + "\n")
PY

cd "$work/elf"
for f in *.s; do m68k-linux-gnu-as -o "${f%.s}.o" "$f"; done
ls "$work"/rof/*.r | sort -V > "$work/rof/names"
ls "$work"/elf/*.o | sort -V > "$work/elf/names"

# The two run in turn, five times each, so that a drift of the machine's
# speed touches both; each time is the best run's, to the microsecond.
# The peak resident memory comes from one run under /usr/bin/time.
python3 - "$KLD" "$work" $FILES <<'PY'
import os, subprocess, sys, time
kld, work, nfiles = sys.argv[1], sys.argv[2], int(sys.argv[3])
def names(d):
    return [l.strip() for l in open(os.path.join(work, d, "names"))]
cmds = {
    "kld": ([kld, "-o=prog"] + names("rof"), os.path.join(work, "rof")),
    "GNU ld": (["m68k-linux-gnu-ld", "-o", "prog"] + names("elf"), os.path.join(work, "elf")),
}
best = {k: None for k in cmds}
peak = {}
for _ in range(5):
    for k, (c, d) in cmds.items():
        t0 = time.perf_counter()
        p = subprocess.Popen(c, cwd=d, stdout=subprocess.DEVNULL)
        _, status, _ = os.wait4(p.pid, 0)
        t = time.perf_counter() - t0
        if status != 0:
            sys.exit("failed: " + k)
        best[k] = t if best[k] is None else min(best[k], t)
for k, (c, d) in cmds.items():
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "peak")] + c, cwd=d,
                   stdout=subprocess.DEVNULL, check=True)
    peak[k] = int(open(os.path.join(work, "peak")).read().split()[-1])
for k in cmds:
    print("%-7s %8.4f s  %6.0f us/object  peak %7d KB" % (k + ":", best[k], 1e6 * best[k] / nfiles, peak[k]))
print("time ratio kld/GNU ld: %.2f" % (best["kld"] / best["GNU ld"]))
print("peak memory kld/GNU ld: %.2f" % (peak["kld"] / peak["GNU ld"]))
PY
cd /
rm -rf "$work"
done
