#!/bin/sh
# The main job on the bundled example, along the road from C to a
# loadable module: greet.i (preprocessed C in the compiler's input form)
# is compiled, it and the root psect hello.a are assembled and linked
# into the memory module "hello", which kmend checks, ksrec and kunsrec
# turn into S-records and back, kpeek dumps and kdiff compares; when the
# test runner zrun is built, the module runs on it too. Then primes.i
# (primes.c preprocessed), a program with loops and calls, is compiled,
# linked with the start-up and output routines of the test stand-in and
# run on zrun. Any error ends the run with a nonzero status.
set -e
bin=$(cd "${1:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib="$here/../tests/target/lib"
cp "$here/greet.i" "$here/hello.a" "$here/primes.i" "$lib/sysdefs.a" "$lib/start.a" "$lib/cio.a" "$lib/stkcheck.a" "$work/"
cd "$work"
for p in kcc020 kas020 kld kmend ksrec kunsrec kpeek kdiff; do
    if [ ! -x "$bin/$p" ]; then
        echo "example: $bin/$p is missing" >&2
        exit 1
    fi
done
run() {
    echo "== $*"
    p=$1
    shift
    "$bin/$p" "$@"
}
run kcc020 -s -o=greet.a greet.i
cat greet.a
run kas020 -O=greet.r greet.a
run kas020 -O=hello.r hello.a
run kas020 -O=sysdefs.r sysdefs.a
run kld -o=hello hello.r greet.r sysdefs.r
run kmend hello
run ksrec -s2 hello hello.s28
head -3 hello.s28
echo "..."
run kunsrec hello.s28 back
run kpeek back
run kdiff -s hello back
echo "the round trip gives the same bytes"
if [ -x "$bin/zrun" ]; then
    run zrun --cpu=68020 hello
else
    echo "example: the test runner zrun is not built (unicorn is missing), so the module is not run"
fi

run kcc020 -o=primes.a primes.i
for f in primes start cio stkcheck; do
    run kas020 -O=$f.r $f.a
done
run kld -o=primes start.r primes.r cio.r stkcheck.r sysdefs.r
run kmend primes
if [ -x "$bin/zrun" ]; then
    run zrun --cpu=68020 primes
fi
