#!/bin/bash
# Byte-identical output of two builds of the compilers: every run of
# kcc020 and kcc that the test tree makes is recorded (arguments, standard
# input, the files of its folder), generated benchmark inputs are added,
# and each case is run by the old and the new binaries in fresh folders;
# standard output and error, the exit status and every file left in the
# folder must be the same.
# Usage: bench/compiler-same.sh OLDBIN [BUILD]
#   OLDBIN: a folder holding the old kcc020 and kcc
#   BUILD:  the build tree of the new ones (default build)
# Left out: the interrupt test (a recording wrapper cannot stand in for
# the compiler while it waits for input) and the edition marks (read from
# the binaries themselves).
set -e
old=$(cd "$1" && pwd)
build=$(cd "${2:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mkdir -p "$work/real" "$work/cases"

restore() {
    for p in kcc020 kcc; do
        if [ -f "$work/real/$p" ]; then
            mv -f "$work/real/$p" "$build/bin/$p"
        fi
    done
    rm -rf "$work"
}
trap restore EXIT

for p in kcc020 kcc; do
    cp -p "$build/bin/$p" "$work/real/$p.new"
    mv "$build/bin/$p" "$work/real/$p"
    cat > "$build/bin/$p" <<EOF
#!/bin/bash
c=\$(mktemp -d "$work/cases/$p.XXXXXX")
echo $p > "\$c/prog"
for a in "\$@"; do printf '%s\0' "\$a"; done > "\$c/args"
case "\$PWD" in
*/ktest.*) tar -cf "\$c/files.tar" . ;;
*) tar -cf "\$c/files.tar" -T /dev/null ;;
esac
cat > "\$c/stdin"
exec -a "\$0" "$work/real/$p.new" "\$@" < "\$c/stdin"
EOF
    chmod +x "$build/bin/$p"
done

(cd "$build" && ctest -j4 -E 'InterruptRemovesOutput|edition' > "$work/ctest.log" 2>&1) || {
    grep -E 'Failed|tests passed' "$work/ctest.log"
    echo "the test tree failed while recording" >&2
    exit 1
}
for p in kcc020 kcc; do
    mv -f "$work/real/$p" "$build/bin/$p"
done

# Benchmark inputs, with and without function bodies, under the options
# that change what the front end does.
gen=$work/gen
mkdir -p "$gen"
python3 "$here/kccgen.py" 20000 "$gen/d.i" "$gen/d.c"
python3 "$here/kccgen.py" 20000 "$gen/b.i" "$gen/b.c" bodies
# Structs in blocks that come and go while file-level ones with the same
# member names stay, with member references to old and new ones.
python3 - "$gen/s.i" <<'PY'
import sys
out = ["#P", "m", "1"]
for i in range(3000):
    out.append("struct g%d { int next; char len; short k%d; } G%d;" % (i, i, i))
    out.append("f%d() { struct q { int next; char len; } v; { struct r { char next; } w; } }" % i)
    out.append("int n%d = sizeof G%d.len + sizeof G%d.next;" % (i, i // 2, i))
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
n=0
for p in kcc020 kcc; do
    for input in d b s; do
        for opts in "" "-r" "-g" "-c -s"; do
            n=$((n + 1))
            c="$work/cases/bench.$n"
            mkdir -p "$c"
            echo $p > "$c/prog"
            (for a in $opts in.i; do printf '%s\0' "$a"; done) > "$c/args"
            (cd "$gen" && cp $input.i in.i && tar -cf "$c/files.tar" in.i && rm in.i)
            : > "$c/stdin"
        done
    done
done

# Scopes and members the tests touch little: shadowing in nested blocks,
# struct bodies inside bodies of the same tag, bodies read again, member
# names shared across structs in blocks, and many names in one block.
i=0
while IFS= read -r src; do
    for p in kcc020 kcc; do
        i=$((i + 1))
        c="$work/cases/scope.$i"
        mkdir -p "$c"
        echo $p > "$c/prog"
        printf '%s\0' -s > "$c/args"
        printf '#P\nm\n1\n%s\n' "$src" > "$c/stdin"
        tar -cf "$c/files.tar" -T /dev/null
    done
done <<'SRC'
int x; f() { int x; { char x; { struct x { int x; } y; } } }
struct s { struct s { int a; } x; int a; } v; int n = sizeof v;
struct s { struct s { int a; } x; struct s { int b; } y; int c; } w;
struct t { int a; }; struct t { int a; char b; }; struct t q = {1, 2};
f() { struct a { int n, m; } p; { struct b { char n; int m; } q; } struct c { short m; } r; }
g() { struct u { int next; }; { struct u { char next; } k; } struct u z; }
struct r { int x; } a; f() { struct r { char y; } b; int c = sizeof b.y; } int d = sizeof a.x;
h(p, q) int p; { int a1, a2, a3, a4, a5, a6, a7, a8, a9, b1, b2, b3, b4, b5, b6, b7, b8, b9; }
enum e { A, B = 7, C }; f() { enum { D = C, E }; int A; } int g = B + E;
typedef struct { int sp, pc, d0; } regs; regs r1 = {1, 2, 3}; f() { regs *sp; int pc; }
SRC

python3 - "$work/cases" "$old" "$build/bin" <<'PY'
import os, subprocess, sys, tempfile
cases, old, new = sys.argv[1:4]

def run(binary, prog, args, stdin, tar):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run(["tar", "-xf", tar], cwd=d, check=True)
        with open(stdin, "rb") as f:
            r = subprocess.run([prog] + args, executable=binary, stdin=f, cwd=d,
                               capture_output=True, timeout=120)
        files = {}
        for root, _, names in os.walk(d):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, d)] = f.read()
        return r.stdout, r.stderr, r.returncode, files

same = differ = 0
for name in sorted(os.listdir(cases)):
    c = os.path.join(cases, name)
    prog = open(os.path.join(c, "prog")).read().strip()
    raw = open(os.path.join(c, "args"), "rb").read()
    args = [a.decode() for a in raw.split(b"\0")[:-1]] if raw else []
    stdin, tar = os.path.join(c, "stdin"), os.path.join(c, "files.tar")
    a = run(os.path.join(old, prog), prog, args, stdin, tar)
    b = run(os.path.join(new, prog), prog, args, stdin, tar)
    if a == b:
        same += 1
    else:
        differ += 1
        text = open(stdin, "rb").read()[:120].decode("latin-1").replace("\n", "|")
        print("differs: %s %s %s: %s" % (name, prog, " ".join(args), text))
print("%d same, %d differ" % (same, differ))
sys.exit(1 if differ else 0)
PY
