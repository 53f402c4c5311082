#!/usr/bin/env bash
# Builds kru64 and runs it on a small demo.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j "$(nproc)" --target kru_program
./build/kru64 || true
