#!/usr/bin/env bash
# Builds kru64 and runs it on a small demo: the usage text, then the listing of a small
# archive written here byte by byte (an empty file entry and a directory entry).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j4 --target kru_program
./build/kru64 || true

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
time='\x00\x80\x3e\xd5\xde\xb1\x9d\x01'   # a last-write FILETIME (year 2000)
window='\x80\xff\xfe\x1e'                 # varint 0x4000000: the 64 MiB window
{
  # docs\a.txt: 34 bytes, flags ENTRY_RESET | ENTRY_HAS_DATA, file_size 0, no block, mtime
  printf '\x22\x00\x00\x00\x00\x00\x00\x00\x06\x0bdocs\\a.txt\x00\x00'"$window$time"
  # docs\: 29 bytes, flags ENTRY_RESET, one directory time
  printf '\x1d\x00\x00\x00\x00\x00\x00\x00\x02\x06docs\\\x00\x00'"$window$time"
} >"$demo/demo.kru"
(cd "$demo" && "$OLDPWD/build/kru64" l demo.kru) || true
