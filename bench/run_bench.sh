#!/usr/bin/env bash
# The archiver's speed benchmark. Builds a mixed data set of about 80 MB (once; kept in the
# work directory), then measures, side by side in one run and kind by kind:
#   kru a -r -s        against  tar | xz -6 -T1
#   kru x              against  xz -d -T1 | tar -x
#   kru a -r -s -mx9 and its x
#   kru a -r and x of 2,000 small files (no -s), in ms per entry
# with the peak memory of each program, and checks that every extracted tree equals its
# original. Several programs can be given: each is measured right after xz on the same kind,
# so the speed ratios compare runs made at the same moment.
#
#   bench/run_bench.sh [-w WORK_DIR] [-f] [-k KINDS] [PROGRAM...]
#
#   -w WORK_DIR  where the data set and the scratch files go (default /tmp/kru-bench)
#   -f           rebuild the data set even when the work directory has one
#   -k KINDS     measure only these, for example -k "compressed small" (default: all of
#                text code exec compressed wav image records small)
#   PROGRAM      the kru64 binaries to measure (default build/kru64, built first)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd -P)
work=/tmp/kru-bench
fresh=0
KINDS=(text code exec compressed wav image records)
chosen="${KINDS[*]} small"
while getopts "w:fk:" opt; do
  case $opt in
    w) work=$OPTARG ;;
    f) fresh=1 ;;
    k) chosen=$OPTARG ;;
    *) sed -n '2,19s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
SMALL_FILES=2000
SMALL_SIZE=500

fail() { echo "run_bench: $*" >&2; exit 1; }

# The kinds to measure, in their usual order; "small" stands for the small files.
measured=()
small=0
for kind in $chosen; do
  case " ${KINDS[*]} small " in *" $kind "*) ;; *) fail "no kind $kind" ;; esac
  [ "$kind" = small ] && small=1
done
for kind in "${KINDS[@]}"; do
  case " $chosen " in *" $kind "*) measured+=("$kind") ;; esac
done

for tool in xz tar gzip sha256sum diff cmake awk; do
  command -v "$tool" >/dev/null || fail "needs $tool"
done
/usr/bin/time -v true 2>/dev/null ||
  fail "needs GNU time as /usr/bin/time for the peak memory (apt-get install time)"

mkdir -p "$work"
work=$(cd "$work" && pwd -P)
[[ $work =~ ^[A-Za-z0-9._+/-]+$ ]] || fail "work directory $work: plain characters only"
data="$work/data"

# ---- programs ----

targets=(bench_data)
if [ $# -eq 0 ]; then
  set -- "$repo/build/kru64"
  targets+=(kru_program)
fi
{ cmake -S "$repo" -B "$repo/build" -DKRU_PROGRAM_NAME=kru64 &&
  cmake --build "$repo/build" -j4 --target "${targets[@]}"; } > "$work/build.log" 2>&1 ||
  { tail -20 "$work/build.log" >&2; fail "building ${targets[*]} failed"; }
gen="$repo/build/bench/bench_data"
programs=()
for p in "$@"; do
  [ -x "$p" ] || fail "$p is not an executable"
  programs+=("$(cd "$(dirname "$p")" && pwd -P)/$(basename "$p")")
done

# ---- data set ----

# Data-set building runs few processes: starting one costs milliseconds on some machines.

# Reads "size path" lines in order and prints, without the leading '/', the paths taken
# until `cap` bytes are reached, skipping empty files, files above `max` bytes and names
# that are long or hold anything but plain characters (kru reads '\' as a separator).
# It reads to the end, so that the commands before it never see a closed pipe.
select_files() {
  local cap=$1 max=$2
  awk -v cap="$cap" -v max="$max" '
    total >= cap { next }
    {
      size = $1; path = substr($0, length($1) + 2)
      if (size == 0 || size > max || length(path) > 150 || path !~ /^[A-Za-z0-9._+\/-]+$/) next
      total += size; print substr(path, 2)
    }'
}

# Sorted "size path" lines of the regular files below the given roots matching the find
# expression after "--".
list_files() {
  local roots=()
  while [ "$1" != "--" ]; do roots+=("$1"); shift; done
  shift
  find "${roots[@]}" -type f "$@" -printf '%s %p\n' 2>/dev/null | LC_ALL=C sort -k2
}

# Keeps the "size path" lines of files that start with the ELF magic, from one run of head
# over all of them ("==> path <==" before each file's first 4 bytes).
only_elf() {
  local lines
  lines=$(cat)
  LC_ALL=C awk '
    NR == FNR {
      if ($0 ~ /^==> .* <==$/) cur = substr($0, 5, length($0) - 8)
      else if (substr($0, 1, 4) == "\177ELF" && cur != "") { elf[cur] = 1; cur = "" }
      next
    }
    substr($0, length($1) + 2) in elf' \
    <(printf '%s\n' "$lines" | cut -d' ' -f2- | xargs -d '\n' head -v -c 4 2>/dev/null) \
    <(printf '%s\n' "$lines")
}

# Turns "size path" lines of .gz files into "uncompressed-size path", from gzip -l.
uncompressed_sizes() {
  cut -d' ' -f2- | { xargs -d '\n' gzip -l 2>/dev/null || true; } |
    awk '$NF ~ /^\// { print $2, $NF ".gz" }'
}

# Copies the listed paths (relative to /) below a kind's directory, keeping their paths.
copy_listed() {
  local dest=$1
  mkdir -p "$dest"
  tar -C / --no-recursion --hard-dereference -cf - -T - | tar -C "$dest" -xf -
}

MB=1000000
build_data() {
  echo "Building the data set in $data ..."
  rm -rf "$data"
  local k="$data/kinds"
  mkdir -p "$k"/{text,code,exec,compressed,wav,image,records}
  # English man pages, decompressed.
  list_files /usr/share/man/man* -- -name '*.gz' | uncompressed_sizes |
    select_files $((7 * MB)) $MB | copy_listed "$k/text"
  find "$k/text" -name '*.gz' -print0 | xargs -0 gzip -df
  list_files /usr/share/doc -- \( -name copyright -o -name 'README*' -o -name AUTHORS \
    -o -name TODO -o -name THANKS -o -name 'NEWS*' -o -name '*.txt' -o -name '*.md' \
    -o -name '*.rst' -o -name '*.html' \) ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' |
    select_files $((7 * MB)) $MB | copy_listed "$k/text"
  list_files /usr/include -- | select_files $((14 * MB)) $MB | copy_listed "$k/code"
  list_files /usr/bin -- | only_elf | select_files $((8 * MB)) $((4 * MB)) | copy_listed "$k/exec"
  list_files /usr/lib -- -name '*.so*' | only_elf | select_files $((8 * MB)) $((4 * MB)) |
    copy_listed "$k/exec"
  # Already compressed, kept as they are.
  list_files /usr/share /usr/lib -- -name '*.png' | select_files $((3 * MB)) $MB |
    copy_listed "$k/compressed"
  list_files /usr/share /usr/lib -- \( -name '*.jpg' -o -name '*.jpeg' \) |
    select_files $((1 * MB)) $MB | copy_listed "$k/compressed"
  list_files /usr/share /usr/lib -- \( -name '*.gz' -o -name '*.xz' -o -name '*.bz2' \) \
    ! -path '/usr/share/man/*' -size +4k | select_files $((2 * MB + MB / 2)) $MB |
    copy_listed "$k/compressed"
  list_files /usr/share /usr/lib -- \( -name '*.jar' -o -name '*.zip' -o -name '*.whl' \
    -o -name '*.ogg' \) | select_files $((4 * MB)) $((2 * MB)) | copy_listed "$k/compressed"
  "$gen" wav "$k/wav"
  "$gen" image "$k/image"
  "$gen" records "$k/records"
  # Small files: the first man pages' text cut into pieces of the same size.
  mkdir -p "$data/small"
  find "$k/text/usr/share/man" -type f | LC_ALL=C sort | { xargs cat 2>/dev/null || true; } |
    head -c $((SMALL_FILES * SMALL_SIZE)) | split -b $SMALL_SIZE -a 4 -d - "$data/small/f"
  touch "$data/complete"
}

[ $fresh -eq 0 ] && [ -e "$data/complete" ] || build_data

# The longest path extraction will write: scratch directory, stored name (full path).
longest=$(find "$data" -printf '%p\n' | awk '{ if (length($0) > n) n = length($0) } END { print n }')
[ $((longest + ${#work} + 20)) -le 259 ] || fail "work directory $work is too long for kru's paths"

# ---- measuring ----

scratch=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
failures=0

# Runs a command and sets `secs` to its wall-clock time and `status` to its exit status;
# its output goes to $scratch/out. A command that measures memory runs its program under
# "$memory", which records the peak. The clock is the shell's own: no process to start.
memory="/usr/bin/time -v -o $scratch/time"
timed() {
  local start=$EPOCHREALTIME end
  status=0
  "$@" > "$scratch/out" 2>&1 || status=$?
  end=$EPOCHREALTIME
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
}

# Peak resident memory in MiB of the last program run under "$memory".
peak_mib() { awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$scratch/time"; }

# `a` must end with 0; `x` ends with 1 by design, also after a complete run.
expect_status() {
  local want=$1 what=$2
  if [ "$status" != "$want" ]; then
    echo "FAILED: $what exited with $status" >&2
    head -20 "$scratch/out" >&2
    failures=$((failures + 1))
  fi
}

same_tree() {
  local what=$1 original=$2 copy=$3
  if ! diff -r "$original" "$copy" > "$scratch/diff" 2>&1; then
    echo "FAILED: round trip of $what differs" >&2
    head -5 "$scratch/diff" >&2
    failures=$((failures + 1))
  fi
}

size_of() { du -sb --apparent-size "$1" | cut -f1; }
max() { echo $(($1 > $2 ? $1 : $2)); }

# Results, keyed "tool.operation.kind" (seconds), "tool.operation" (peak MiB) and
# "tool.kind" (compressed bytes); tool is xz or the program's index.
declare -A sec mem packed bytes

# Runs one program's command twice: under /usr/bin/time for its peak memory, then on its
# own for its time, so that the figures do not include starting the time program. `fresh`
# is what the command writes (the archive, or for x the destination), removed before each run.
run_program() {
  local i=$1 op=$2 kind=$3 want=$4 fresh=$5
  shift 5
  rm -rf "$fresh"
  [ "$1" = x ] && mkdir "$fresh"
  timed $memory "${programs[$i]}" "$@"
  expect_status "$want" "${programs[$i]} $* ($op)"
  mem[$i.$op]=$(max "${mem[$i.$op]:-0}" "$(peak_mib)")
  rm -rf "$fresh"
  [ "$1" = x ] && mkdir "$fresh"
  timed "${programs[$i]}" "$@"
  expect_status "$want" "${programs[$i]} $* ($op)"
  sec[$i.$op.$kind]=$secs
}

# xz -6 runs once, its memory measured on the way: it lasts seconds, so starting the time
# program is lost in the noise. Its decompression is short, and runs twice as kru does.
xz_compress() { tar -C "$data/kinds" -cf - "$1" | $memory xz -6 -T1 > "$scratch/$1.tar.xz"; }
xz_extract() { xz -d -T1 < "$scratch/$1.tar.xz" | tar -C "$2" -xf -; }

measure_kind() {
  local kind=$1 src="$data/kinds/$1" i out="$scratch/out-tree" archive
  bytes[$kind]=$(size_of "$src")

  timed xz_compress "$kind"
  expect_status 0 "tar | xz -6 of $kind"
  sec[xz.a.$kind]=$secs
  mem[xz.a]=$(max "${mem[xz.a]:-0}" "$(peak_mib)")
  packed[xz.$kind]=$(size_of "$scratch/$kind.tar.xz")
  for i in "${!programs[@]}"; do
    archive="$scratch/$kind.$i.kru"
    run_program "$i" a "$kind" 0 "$archive" a -r -s "$archive" "$src"
    packed[$i.$kind]=$(size_of "$archive")
  done

  timed $memory xz -d -T1 -c "$scratch/$kind.tar.xz"
  mem[xz.x]=$(max "${mem[xz.x]:-0}" "$(peak_mib)")
  mkdir "$out"
  timed xz_extract "$kind" "$out"
  expect_status 0 "xz -d | tar -x of $kind"
  sec[xz.x.$kind]=$secs
  same_tree "$kind by xz" "$src" "$out/$kind"
  rm -rf "$out" "$scratch/$kind.tar.xz"
  # Extraction rebuilds the full path of each entry below the destination.
  for i in "${!programs[@]}"; do
    archive="$scratch/$kind.$i.kru"
    run_program "$i" x "$kind" 1 "$out" x "$archive" "$out"
    same_tree "$kind by ${programs[$i]}" "$src" "$out$src"
    rm -rf "$out" "$archive"
  done

  for i in "${!programs[@]}"; do
    archive="$scratch/$kind.$i.kru"
    run_program "$i" mx9 "$kind" 0 "$archive" a -r -s -mx9 "$archive" "$src"
    run_program "$i" mx9x "$kind" 1 "$out" x "$archive" "$out"
    same_tree "$kind -mx9 by ${programs[$i]}" "$src" "$out$src"
    rm -rf "$out" "$archive"
  done
}

measure_small_files() {
  local i src="$data/small" out="$scratch/out-tree" archive
  for i in "${!programs[@]}"; do
    archive="$scratch/small.$i.kru"
    run_program "$i" a small 0 "$archive" a -r "$archive" "$src"
    run_program "$i" x small 1 "$out" x "$archive" "$out"
    same_tree "the small files by ${programs[$i]}" "$src" "$out$src"
    rm -rf "$out" "$archive"
  done
}

# ---- report ----

# Prints awk's formatting of the given numbers: rate BYTES SECONDS, ratio SLOW FAST, ...
calc() {
  awk -v op="$1" -v a="$2" -v b="${3:-0}" 'BEGIN {
    if (op == "rate") printf "%.1f", (b > 0 ? a / b / 1e6 : 0)
    if (op == "ratio") printf "%.2fx", (b > 0 ? a / b : 0)
    if (op == "percent") printf "%.1f", (b > 0 ? 100 * a / b : 0)
    if (op == "sum") printf "%.4f", a + b
    if (op == "ms") printf "%.3f", 1000 * a / b
  }'
}

report_program() {
  local i=$1
  echo
  echo "Program $((i + 1)): ${programs[$i]}"
  [ ${#measured[@]} -gt 0 ] && report_kinds "$i"
  [ $small -eq 1 ] && echo "$SMALL_FILES small files of $SMALL_SIZE bytes, no -s:" \
    "a $(calc ms "${sec[$i.a.small]}" $SMALL_FILES) ms per entry," \
    "x $(calc ms "${sec[$i.x.small]}" $SMALL_FILES) ms per entry"
  local line="peak memory, MiB: a ${mem[$i.a]}, x ${mem[$i.x]}"
  [ ${#measured[@]} -gt 0 ] && line+=", -mx9 ${mem[$i.mx9]}, its x ${mem[$i.mx9x]};"
  [ ${#measured[@]} -gt 0 ] && line+=" xz -6 ${mem[xz.a]}, xz -d ${mem[xz.x]}"
  echo "$line"
}

# The table of the kinds for program i.
report_kinds() {
  local i=$1 kind op xa xx ka kx ma mx kb xb b
  local -A sum
  printf '%-11s %6s | %24s | %24s | %13s | %13s\n' "" "" "a -r -s, MB/s" \
    "x, MB/s" "-mx9, MB/s" "size, %"
  printf '%-11s %6s | %6s %7s %9s | %6s %7s %9s | %6s %6s | %6s %6s\n' kind MB kru "xz -6" \
    "ratio" kru "xz -d" "ratio" a x kru "xz -6"
  for kind in "${measured[@]}" overall; do
    if [ "$kind" = overall ]; then
      xa=${sum[xa]} xx=${sum[xx]} ka=${sum[ka]} kx=${sum[kx]} ma=${sum[ma]} mx=${sum[mx]}
      kb=${sum[kb]} xb=${sum[xb]} b=${sum[b]}
    else
      xa=${sec[xz.a.$kind]} xx=${sec[xz.x.$kind]} ka=${sec[$i.a.$kind]} kx=${sec[$i.x.$kind]}
      ma=${sec[$i.mx9.$kind]} mx=${sec[$i.mx9x.$kind]} kb=${packed[$i.$kind]}
      xb=${packed[xz.$kind]} b=${bytes[$kind]}
      for op in xa xx ka kx ma mx; do sum[$op]=$(calc sum "${sum[$op]:-0}" "${!op}"); done
      for op in kb xb b; do sum[$op]=$((${sum[$op]:-0} + ${!op})); done
    fi
    printf '%-11s %6.1f | %6s %7s %9s | %6s %7s %9s | %6s %6s | %6s %6s\n' "$kind" \
      "$(calc rate "$b" 1)" "$(calc rate "$b" "$ka")" "$(calc rate "$b" "$xa")" \
      "$(calc ratio "$xa" "$ka")" "$(calc rate "$b" "$kx")" "$(calc rate "$b" "$xx")" \
      "$(calc ratio "$xx" "$kx")" "$(calc rate "$b" "$ma")" "$(calc rate "$b" "$mx")" \
      "$(calc percent "$kb" "$b")" "$(calc percent "$xb" "$b")"
  done
  echo "ratio: xz's time over kru's (how many times as fast), measured next to each other"
}

# With several programs: each one's speed over the first one's, from the overall times.
report_against_first() {
  local i op what line ops=()
  echo
  echo "Speed over program 1 (its time over this one's, all kinds measured):"
  [ ${#measured[@]} -gt 0 ] && ops+=(a x mx9 mx9x)
  [ $small -eq 1 ] && ops+=(small.a small.x)
  for ((i = 1; i < ${#programs[@]}; i++)); do
    line="program $((i + 1)):"
    for op in "${ops[@]}"; do
      case $op in
        a) what="a -r -s" ;; x) what="x" ;; mx9) what="-mx9" ;; mx9x) what="its x" ;;
        small.a) what="small files a" ;; small.x) what="small files x" ;;
      esac
      line+=" $what $(calc ratio "$(total_secs 0 "$op")" "$(total_secs "$i" "$op")"),"
    done
    echo "${line%,}"
  done
}

# Seconds of program i's operation over all kinds, or on the small files ("small.a").
total_secs() {
  local i=$1 op=$2 kind t=0
  if [[ $op == small.* ]]; then
    echo "${sec[$i.${op#small.}.small]}"
    return
  fi
  for kind in "${measured[@]}"; do t=$(calc sum "$t" "${sec[$i.$op.$kind]}"); done
  echo "$t"
}

report() {
  local i
  for i in "${!programs[@]}"; do report_program "$i"; done
  [ ${#programs[@]} -gt 1 ] && report_against_first
  echo
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  [ $failures -eq 0 ] && echo "All round trips restored their originals." ||
    echo "$failures checks FAILED (see above)."
}

fingerprint=$(cd "$data" && find kinds small -type f -print0 | LC_ALL=C sort -z |
  xargs -0 sha256sum | sha256sum | cut -c1-16)
results="$work/results-$(date -u +%Y%m%dT%H%M%SZ).txt"
{
  echo "kru benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "data set $fingerprint: $(du -sb --apparent-size "$data/kinds" | cut -f1) bytes in" \
    "$(find "$data/kinds" -type f | wc -l) files, MB = 10^6 bytes"
} | tee "$results"
# What every figure includes besides the work: starting a program.
startup=9
for _ in 1 2 3; do
  timed /bin/true
  startup=$(awk -v a="$startup" -v b="$secs" 'BEGIN { printf "%.4f", (b < a ? b : a) }')
done
echo "starting a program takes $(calc ms "$startup" 1) ms here, included in every figure" |
  tee -a "$results"
for kind in "${measured[@]}"; do
  echo "measuring $kind ..." >&2
  measure_kind "$kind"
done
if [ $small -eq 1 ]; then
  echo "measuring the small files ..." >&2
  measure_small_files
fi
report | tee -a "$results"
echo "(kept in $results)"
[ $failures -eq 0 ]
