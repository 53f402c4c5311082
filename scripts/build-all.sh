#!/usr/bin/env bash
# Builds the four deliverables and the sanitizer build of the Linux x86-64 tests.
#   build/        kru64 (Linux x86-64) with the tests
#   build-asan/   kru64 and the tests under ASan + UBSan
#   build-i386/   kru (Linux i386, static)
#   build-win64/  kru64.exe (mingw-w64, static)
#   build-win32/  kru.exe (mingw-w64 i686, static)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DKRU_PROGRAM_NAME=kru64 -DKRU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-asan -j "$jobs"
cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake -DKRU_TESTS=OFF >/dev/null
cmake --build build-i386 -j "$jobs"
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DKRU_TESTS=OFF >/dev/null
cmake --build build-win64 -j "$jobs"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake -DKRU_TESTS=OFF >/dev/null
cmake --build build-win32 -j "$jobs"
