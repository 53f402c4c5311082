#!/usr/bin/env bash
# Builds kru64, adds a small sample tree to an archive and lists the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j4 --target kru_program
kru="$PWD/build/kru64"
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/sample/docs" "$demo/sample/src"
printf 'A small tree for the kru demo.\n' > "$demo/sample/README.txt"
seq 1 5000 > "$demo/sample/docs/numbers.txt"
cp README.md "$demo/sample/docs/README.md"
cp scripts/demo.sh "$demo/sample/src/demo.sh"
cd "$demo"
"$kru" a -r demo.kru sample
# `l` ends with exit status 1 by design, also after a complete listing.
"$kru" l demo.kru || true
