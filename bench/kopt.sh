#!/bin/sh
# Speed and effect of kopt. Speed: kopt on generated assembly shaped like
# the compiler's (functions with their frames, loops, branches, switch
# tables, equ and debug lines, data sections and strings) at three sizes
# up to 160,000 lines, in lines per second (best of three runs); equal
# rates mean time linear in the size. Effect: the code bytes of the
# assembled program (kas020) before and after kopt, and their ratio, for
# the generated programs, the test support routines written by hand and,
# once the compiler translates function bodies, a set of C programs.
# Usage: bench/kopt.sh [build/bin] [folder of the compiler to use]
set -e
bin=$(cd "${1:-build/bin}" && pwd)
ccbin=$(cd "${2:-$bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rnd = random.Random(18)

class gen:
    def __init__(self):
        self.n = 0
        self.out = []
    def lab(self):
        self.n += 1
        return "_%d" % self.n
    def w(self, s):
        self.out.append(s)

def function(g, name):
    mask, check, frame = g.lab(), g.lab(), g.lab()
    g.w(" ttl %s" % name[:8])
    g.w("%s:  link a5,#0" % name)
    g.w(" movem.l #%s!1,-(sp)" % mask)
    g.w(" move.l #%s,d0 :6" % check)
    g.w(" bsr _stkcheck :6")
    g.w(" subq.l #4,sp :2")
    g.w(" clr.l (sp) :2")
    exit = g.lab()
    for _ in range(rnd.randint(1, 4)):
        kind = rnd.random()
        if kind < 0.4:
            top, test, els, end = g.lab(), g.lab(), g.lab(), g.lab()
            g.w(" bra %s" % test)
            g.w(top)
            g.w(" btst.b #0,7(sp) :6")
            g.w(" beq %s" % els)
            g.w(" move.l 4(sp),d0")
            g.w(" add.l d0,(sp) :2")
            g.w(" bra %s" % end)
            g.w(els)
            g.w(" subq.l #1,(sp) :2")
            g.w(end)
            g.w(" subq.l #1,4(sp)")
            g.w(test)
            g.w(" tst.l 4(sp)")
            g.w(" bgt %s" % top)
        elif kind < 0.7:
            a, b = g.lab(), g.lab()
            g.w(" cmpi.l #%d,(sp) :6" % rnd.randint(1, 9))
            g.w(" bne %s" % a)
            g.w(" bra %s" % b)
            g.w(a)
            g.w(" move.l (sp),d0 :2")
            g.w(" movem.l -4(a5),#%s" % mask)
            g.w(" unlk a5")
            g.w(" rts :2")
            g.w(b)
            g.w(" move.l 4(sp),d1")
            g.w(" add.l d1,(sp) :2")
        else:
            table, default, done = g.lab(), g.lab(), g.lab()
            cases = [g.lab() for _ in range(rnd.randint(3, 6))]
            g.w(" move.l (sp),d1 :2")
            g.w(" cmp.l #%d,d1 :6" % (len(cases) - 1))
            g.w(" bhi %s" % default)
            g.w(" move.w %s(pcr,d1.w*2),d1" % table)
            g.w(" jmp %s(pcr,d1.w)" % table)
            g.w(table)
            for c in cases:
                g.w(" dc.w %s-%s :2" % (c, table))
            for k, c in enumerate(cases):
                g.w(c)
                g.w(" moveq.l #%d,d0 :2" % k)
                g.w(" bra %s" % done)
            g.w(default)
            g.w(" moveq.l #-1,d0 :2")
            g.w(done)
            g.w(" move.l d0,(sp) :2")
    g.w(" move.l (sp),d0 :2")
    g.w(" addq.l #4,sp :2")
    g.w(" bra %s" % exit)
    g.w(" nop :2")
    g.w(exit)
    g.w(" movem.l -4(a5),#%s" % mask)
    g.w(" unlk a5")
    g.w(" rts :2")
    g.w("%s equ 0xffffffbc :0" % check)
    g.w("%s equ 0x00000000 :0" % mask)
    g.w("%s equ 0x0000000c :0" % frame)
    g.w(" debug.w 1")
    if rnd.random() < 0.3:
        g.w(" vsect")
        g.w("%s ds.l 1" % g.lab())
        g.w(" ends")

for size in (10000, 40000, 160000):
    g = gen()
    g.w(" psect gen,0,0,1,0,0")
    g.w(" nam gen")
    k = 0
    while len(g.out) < size:
        k += 1
        function(g, "f%d" % k)
    s = g.lab()
    g.w("%s dc.b \"text\",$0" % s)
    g.w(" ends")
    open("%s/gen%d.a" % (work, size), "w").write("\n".join(g.out) + "\n")
PY

python3 - "$bin" "$ccbin" "$here/../tests/target/lib" "$work" <<'PY'
import os, struct, subprocess, sys, time
bin, ccbin, lib, work = sys.argv[1:5]

def kopt(src, dst):
    subprocess.run([bin + "/kopt", src, dst], check=True)

def codebytes(src):
    r = subprocess.run([bin + "/kas020", "-q", "-O=" + work + "/x.r", src], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("kas020 failed on %s:\n%s" % (src, r.stdout + r.stderr))
    return struct.unpack(">I", open(work + "/x.r", "rb").read()[28:32])[0]

print("kopt speed on generated compiler-shaped assembly:")
rates = []
for size in (10000, 40000, 160000):
    src = "%s/gen%d.a" % (work, size)
    n = sum(1 for _ in open(src))
    best = None
    for _ in range(3):
        t0 = time.perf_counter()
        kopt(src, work + "/o.a")
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    rates.append(n / best)
    print("  %7d lines  %10.0f lines/s" % (n, n / best))
print("  rate at the largest size / rate at the smallest: %.2f" % (rates[-1] / rates[0]))

rows = []
for size in (10000, 40000, 160000):
    src = "%s/gen%d.a" % (work, size)
    kopt(src, work + "/o.a")
    rows.append(("generated, %d lines" % size, codebytes(src), codebytes(work + "/o.a")))
for name in sorted(os.listdir(lib)):
    if name.endswith(".a"):
        kopt(lib + "/" + name, work + "/o.a")
        rows.append(("hand-written " + name, codebytes(lib + "/" + name), codebytes(work + "/o.a")))

# C programs, once the compiler translates function bodies.
cprogs = {
    "loops": "int f(n) int n; { int s = 0; while (n > 0) { if (n & 1) s += n; else s -= 1; n--; } return s; }\n"
             "int main() { return f(10); }\n",
    "tails": "int h(x) int x; { if (x > 5) { x = x * 2; return x + 1; } else { x = x * 3; return x + 1; } }\n"
             "int main() { return h(7) + h(2); }\n",
    "returns": "int g(x) int x; { if (x == 1) return 10; if (x == 2) return 20; if (x == 3) return 30; return 5; }\n"
               "int main() { return g(1) + g(2) + g(3) + g(4); }\n",
    "arrays": "int a[10];\nint main() { int i, s = 0; for (i = 0; i < 10; i++) a[i] = i;"
              " for (i = 0; i < 10; i++) s += a[i]; return s; }\n",
    "nested": "int main() { int i, j, n = 0; for (i = 0; i < 5; i++) for (j = 0; j < i; j++) { if (j == 3) break;"
              " n++; } return n; }\n",
}
compiled = True
for name, src in cprogs.items():
    open(work + "/c.c", "w").write(src)
    pp = subprocess.run(["cpp", "-nostdinc", "-undef", "-P", work + "/c.c"], capture_output=True, text=True,
                        check=True).stdout
    open(work + "/c.i", "w").write("#P\nc\n1\n#7\nc.c\n\n" + pp + "#8\nc.c\n\n")
    r = subprocess.run([ccbin + "/kcc020", "-o=" + work + "/c.a", work + "/c.i"], capture_output=True, text=True)
    if r.returncode != 0:
        compiled = False
        break
    kopt(work + "/c.a", work + "/o.a")
    rows.append(("compiled " + name + ".c", codebytes(work + "/c.a"), codebytes(work + "/o.a")))

print("code bytes before and after kopt:")
for name, before, after in rows:
    print("  %-34s %8d %8d  %.3f" % (name, before, after, after / before if before else 1.0))
if not compiled:
    print("  compiled programs: skipped, the compiler does not translate function bodies yet")
PY
