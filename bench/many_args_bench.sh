#!/usr/bin/env bash
# The cost of many path arguments. For each N, a directory m holding N subdirectories of one
# small file each is added twice with -r: as the N arguments m/* (expanded by the shell, as
# on Linux) and as the single argument m. Prints the seconds of each (the best of the runs)
# and their ratio. Both forms store the same files; every program given must write the same
# archive bytes for the same form, which the script checks (it fails when they differ). The
# archive keeps the times of every directory above the tree, so the work directory should lie
# where nothing else writes: /tmp changes all the time.
#
#   bench/many_args_bench.sh [-w WORK_DIR] [-n "N..."] [-r RUNS] [PROGRAM...]
#
#   -w WORK_DIR  where the trees and archives go (default /var/tmp/kru-many-args)
#   -n "N..."    the directory counts (default "500 1000 2000 5000")
#   -r RUNS      runs per figure, the fastest counts (default 3)
#   PROGRAM      the kru64 binaries to measure (default build/kru64, built first)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd -P)
work=/var/tmp/kru-many-args
counts="500 1000 2000 5000"
runs=3
while getopts "w:n:r:" opt; do
  case $opt in
    w) work=$OPTARG ;;
    n) counts=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) sed -n '2,15s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

fail() { echo "many_args_bench: $*" >&2; exit 1; }

if [ $# -eq 0 ]; then
  { cmake -S "$repo" -B "$repo/build" -DKRU_PROGRAM_NAME=kru64 &&
    cmake --build "$repo/build" -j4 --target kru_program; } > /dev/null 2>&1 ||
    fail "building build/kru64 failed"
  set -- "$repo/build/kru64"
fi
programs=()
for p in "$@"; do
  [ -x "$p" ] || fail "$p is not an executable"
  programs+=("$(cd "$(dirname "$p")" && pwd -P)/$(basename "$p")")
done

mkdir -p "$work"
work=$(cd "$work" && pwd -P)

# The tree of one count, built once and kept: m/dK/f.txt for K = 1..N, 100 bytes each.
make_tree() {
  local n=$1 dir=$work/n$1
  [ -e "$dir/complete" ] && return
  rm -rf "$dir"
  mkdir -p "$dir/m"
  local k
  for ((k = 1; k <= n; k++)); do
    mkdir "$dir/m/d$k"
    printf 'file %05d of the many-arguments tree, padded to one hundred bytes ......................\n' \
      "$k" > "$dir/m/d$k/f.txt"
  done
  touch "$dir/complete"
}

# Sets `best` to the fastest wall-clock seconds of `runs` runs of the command after the
# archive (run in the tree's directory, output discarded). The archive is removed before each
# run: adding to an existing one appends.
best_of() {
  local archive=$1 r start end secs
  shift
  best=""
  for ((r = 0; r < runs; r++)); do
    rm -f "$archive"
    start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1 || fail "$* failed"
    end=$EPOCHREALTIME
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v s="$secs" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best=$secs
    fi
  done
}

printf '%-7s %-40s %12s %12s %7s\n' N program "m/* (s)" "m (s)" ratio
for n in $counts; do
  make_tree "$n"
  cd "$work/n$n"
  rm -rf out
  mkdir out
  args=(m/*)
  [ ${#args[@]} -eq "$n" ] || fail "tree n$n holds ${#args[@]} directories, not $n"
  first=""
  i=0
  for p in "${programs[@]}"; do
    best_of "out/many$i.kru" "$p" a -r "out/many$i.kru" "${args[@]}"
    many=$best
    best_of "out/one$i.kru" "$p" a -r "out/one$i.kru" m
    one=$best
    ratio=$(awk -v a="$many" -v b="$one" 'BEGIN { printf "%.2f", a / b }')
    printf '%-7s %-40s %12s %12s %7s\n' "$n" "$p" "$many" "$one" "$ratio"
    if [ -n "$first" ]; then
      cmp -s "out/many0.kru" "out/many$i.kru" || fail "N=$n: $p writes other bytes for m/*"
      cmp -s "out/one0.kru" "out/one$i.kru" || fail "N=$n: $p writes other bytes for m"
    fi
    first=$p
    i=$((i + 1))
  done
done
