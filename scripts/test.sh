#!/usr/bin/env bash
# Installs what is missing, builds every build and runs every test:
# the unit tests and the end-to-end suite natively and under ASan/UBSan, and the end-to-end
# suite against kru under qemu-i386 and kru64.exe under wine64 (kru.exe is compiled only), and
# every fuzz target for a minute on top of its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-all.sh
export WINEDEBUG=-all
# The wine loader and its server (the wine64 package's, as scripts/install-deps.sh installs it).
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# The first wine run creates its prefix; do it once here, not inside a test.
"$wine" build-win64/kru64.exe >/dev/null 2>&1 || true
# One wine server for the whole run: a wine program that starts while a short-lived server is
# shutting down fails ("recvmsg: Connection reset by peer"), so the server stays until the end.
# (The first run's server is let go first: a running server ignores -p.)
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p >/dev/null 2>&1 || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
cmake -S . -B build \
  -DKRU_E2E_EXTRA_CMDS="i386=qemu-i386 $PWD/build-i386/kru;win64=$wine $PWD/build-win64/kru64.exe" >/dev/null
cmake --build build -j "$(nproc)"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
# The native tests pass the first time or fail the run.
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE emulated
# The suites under qemu and wine (label "emulated") also depend on the emulators starting
# cleanly under load: a failed one is run once more on its own, after the first failure's
# output is printed, and must pass then.
if ! ctest --test-dir build --output-on-failure -j "$(nproc)" -L emulated; then
  echo "Running the failed emulated suites once more, alone:"
  ctest --test-dir build --rerun-failed --output-on-failure
fi
# A crash, a leak or a fault the harness detects fails the run.
bash scripts/fuzz.sh all 60
