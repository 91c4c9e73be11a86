#!/bin/sh
# The main job on the bundled example: a memory module checked with
# kmend, turned into S-records and back, dumped and compared. Any error
# ends the run with a nonzero status.
set -e
bin=$(cd "${1:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/hello.mod" "$work/hello.mod"
cd "$work"
for p in kmend ksrec kunsrec kpeek kdiff; do
    if [ ! -x "$bin/$p" ]; then
        echo "example: $bin/$p is missing" >&2
        exit 1
    fi
done
echo "== kmend hello.mod"
"$bin/kmend" hello.mod
echo "== ksrec -s2 hello.mod hello.s28"
"$bin/ksrec" -s2 hello.mod hello.s28
head -3 hello.s28
echo "..."
echo "== kunsrec hello.s28 back.mod"
"$bin/kunsrec" hello.s28 back.mod
echo "== kpeek back.mod"
"$bin/kpeek" back.mod
echo "== kdiff -s hello.mod back.mod"
if "$bin/kdiff" -s hello.mod back.mod; then
    echo "the round trip gives the same bytes"
else
    exit 1
fi
