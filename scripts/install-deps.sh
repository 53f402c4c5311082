#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine; does nothing when all is there.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
# The i386 build needs g++ to link static 32-bit programs, whatever the compiler's version.
probe=$(mktemp)
echo 'int main() { return 0; }' | g++ -m32 -static -x c++ - -o "$probe" 2>/dev/null || need+=(g++-multilib)
rm -f "$probe"
command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686)
command -v qemu-i386 >/dev/null || need+=(qemu-user)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# clang 14 with libFuzzer and the sanitizers' runtime, for the fuzz targets: scripts/fuzz.sh
# builds with this clang (llvm_dir there).
llvm_dir=/usr/lib/llvm-14
[ -x $llvm_dir/bin/clang++ ] || need+=(clang-14)
compgen -G "$llvm_dir/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${need[@]}"
fi
