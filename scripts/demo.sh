#!/usr/bin/env bash
# Builds kru64, adds a small sample tree to an archive, lists the archive, extracts it into a
# fresh folder and compares the result with the original.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j4 --target kru_program
kru="$PWD/build/kru64"
# The resolved path: stored names hold the full path of the tree without its root.
demo=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/sample/docs" "$demo/sample/src" "$demo/sample/bin"
printf 'A small tree for the kru demo.\n' > "$demo/sample/README.txt"
seq 1 5000 > "$demo/sample/docs/numbers.txt"
cp README.md "$demo/sample/docs/README.md"
cp scripts/demo.sh "$demo/sample/src/demo.sh"
cp "$kru" "$demo/sample/bin/kru64"
: > "$demo/sample/empty.txt"
cd "$demo"
"$kru" a -r demo.kru sample
# `l` and `x` end with exit status 1 by design, also after a complete run.
"$kru" l demo.kru || true
"$kru" x demo.kru restored || true
# The tree lands below restored/ at its own full path.
diff -r sample "restored$demo/sample"
echo "The extracted tree is identical to the original."
