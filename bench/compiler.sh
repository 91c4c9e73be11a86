#!/bin/sh
# Compile speed of kcc020 against the Debian m68k gcc at -O0 -S on the
# same generated C (bench/kccgen.py): 50,000, 200,000 and 1,000,000 lines
# of declarations, struct definitions and initializers, then the same
# sizes of programs with function bodies (loops, calls, arithmetic in
# about half the lines), the latter only when kcc020 compiles bodies.
# Usage: bench/compiler.sh [build/bin] [runs]
# Prints at each size both rates in lines per second (best of the runs,
# default 5), the ratio and the peak resident memory of each, and for
# each set how far kcc020's rate moves from the smallest size to the
# largest.
set -e
bin=${1:-build/bin}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$bin/kcc020" "$runs" "$work" "$here/kccgen.py" <<'PY'
import os, subprocess, sys, time
kcc, runs, work, gen = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
sizes = [50000, 200000, 1000000]

def bodies_compile():
    src = os.path.join(work, "probe.i")
    with open(src, "w") as f:
        f.write("#P\nprobe\n1\nint f(a) int a;\n{\n    int k;\n"
                "    for (k = 0; k < a; k++) a = a + k;\n    return a;\n}\n")
    r = subprocess.run([kcc, "-o=" + os.path.join(work, "probe.a"), src],
                       capture_output=True, text=True)
    return r.returncode == 0

# Every size and both compilers run in turn in each round, so that a
# drift of the machine's speed touches all of them alike; each time is
# the best round's. The peak resident memory comes from one run under
# /usr/bin/time (a child of this script would count the script's own
# pages).
def measure(cmds):
    best = {k: None for k in cmds}
    for _ in range(runs):
        for k, c in cmds.items():
            t0 = time.perf_counter()
            p = subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t = time.perf_counter() - t0
            if p.returncode != 0:
                sys.exit("failed: " + " ".join(c))
            best[k] = t if best[k] is None else min(best[k], t)
    peak = {}
    for k, c in cmds.items():
        out = os.path.join(work, "peak")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + c,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        peak[k] = int(open(out).read().split()[-1])
    return best, peak

def bench(title, extra):
    print(title)
    rates = []
    cmds, lines = {}, {}
    for n in sizes:
        i, c = os.path.join(work, "g%d.i" % n), os.path.join(work, "g%d.c" % n)
        subprocess.run([sys.executable, gen, str(n), i, c] + extra, check=True)
        lines[n] = sum(1 for _ in open(c))
        cmds[(n, "kcc020")] = [kcc, "-o=" + os.path.join(work, "g.a"), i]
        cmds[(n, "gcc")] = ["m68k-linux-gnu-gcc", "-O0", "-S", "-o", os.path.join(work, "g.s"), c]
    best, peak = measure(cmds)
    for n in sizes:
        rate = {k: lines[n] / best[(n, k)] for k in ("kcc020", "gcc")}
        peak_n = {k: peak[(n, k)] for k in ("kcc020", "gcc")}
        rates.append(rate["kcc020"])
        print("%8d lines: kcc020 %9.0f lines/s  gcc %9.0f lines/s  ratio %5.2f  "
              "peak kcc020 %7d KB  gcc %7d KB"
              % (lines[n], rate["kcc020"], rate["gcc"], rate["kcc020"] / rate["gcc"],
                 peak_n["kcc020"], peak_n["gcc"]))
    print("kcc020 rate from %d to %d lines: %+.1f%%"
          % (sizes[0], sizes[-1], 100.0 * (rates[-1] - rates[0]) / rates[0]))

bench("declarations, struct definitions and initializers:", [])
if bodies_compile():
    bench("programs with function bodies:", ["bodies"])
else:
    print("programs with function bodies: skipped: kcc020 does not compile function bodies yet")
PY
