#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan, in build-fuzz/) and runs them on
# top of their committed seeds.
#   bash scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]   one target for that long
#   bash scripts/fuzz.sh all SECONDS                              every target, in parallel
# Targets: list, extract, blocks, round_trip, append_end. New inputs go to
# build-fuzz/corpus/TARGET, so a longer run goes on from where the last one stopped; a crashing
# input is written to build-fuzz/findings/ and the run fails. Such an input belongs in
# tests/fuzz/regressions/TARGET/, where the replay test runs it in every ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
[ $# -ge 2 ] || { echo "usage: $0 TARGET|all SECONDS [libFuzzer options...]" >&2; exit 2; }
target=$1
seconds=$2
shift 2
# The clang whose libFuzzer runtime scripts/install-deps.sh installs (llvm_dir there).
llvm_dir=/usr/lib/llvm-14
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=$llvm_dir/bin/clang++ -DKRU_FUZZ=ON >/dev/null
cmake --build build-fuzz -j4

targets=(list extract blocks round_trip append_end)

seed_dir() {
  case $1 in
    list | extract | append_end) echo archives ;;
    *) echo "$1" ;;
  esac
}

# An entry may ask for a window of up to 1 GiB, which the extractor allocates (and clears on
# a later reset): the limits leave room for that on top of the sanitizers' own memory.
run_one() {
  local t=$1
  shift
  local corpus="$repo/build-fuzz/corpus/$t"
  mkdir -p "$corpus" "$repo/build-fuzz/findings"
  local regressions=()
  [ -d "$repo/tests/fuzz/regressions/$t" ] && regressions=("$repo/tests/fuzz/regressions/$t")
  "$repo/build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=3072 \
    -malloc_limit_mb=2048 -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$repo/build-fuzz/findings/$t-" "$@" \
    "$corpus" "$repo/tests/fuzz/seeds/$(seed_dir "$t")" "${regressions[@]}"
}

if [ "$target" != all ]; then
  run_one "$target" "$@"
  exit
fi
status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" "$@" > "build-fuzz/$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^(stat::number_of_executed_units|Done)' "build-fuzz/$t.log" | tail -1)"
  else
    status=1
    echo "fuzz $t FAILED; its log:"
    tail -60 "build-fuzz/$t.log"
  fi
done
exit $status
