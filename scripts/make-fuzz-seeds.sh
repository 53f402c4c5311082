#!/usr/bin/env bash
# Regenerates the fuzz targets' seed inputs in tests/fuzz/seeds/ with the kru64 of build/:
#   archives/    small archives for the list, extract and append_end targets: text, WAV, BMP,
#                PGM, a solid run, -mx9, -b0, several runs in one archive, directory entries,
#                odd names, names rewritten to climb above or start at the root, and damaged
#                archives, the tails of interrupted adds among them;
#   blocks/      the blocks of the archives' runs, behind the blocks target's settings byte;
#   round_trip/  the round-trip target's settings and files.
# The steps that are not runs of kru64 are those of build/tests/fuzz/kru_make_seeds, which
# reads and writes archives with the program's own code.
#
# Everything happens in a temporary folder of this run's own. The archives store full paths
# without the root, so their names are settled afterwards as if the inputs lay in
# /tmp/kru-fuzz-seeds, and the directories above the inputs with the inputs' time: inputs and
# times are fixed, so the seeds come out the same on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j4 --target kru_program kru_make_seeds >/dev/null
kru="$repo/build/kru64"
tool="$repo/build/tests/fuzz/kru_make_seeds"
seeds="$repo/tests/fuzz/seeds"

# Below /tmp and without a dot: the add command orders files by the text after the last dot
# of their path, which for a file name without one is the whole path.
work=$(mktemp -d /tmp/kru-fuzz-seeds-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
work=$(pwd -P)  # as the program sees it
stored_work=${work#/}
stored_as=tmp/kru-fuzz-seeds
inputs_time='2021-03-04 05:06:07 UTC'
inputs_filetime=132593079670000000  # the same time as a FILETIME

# --- Inputs ---------------------------------------------------------------------------------
mkdir -p text media tree/docs/old tree/src tree/empty names
"$tool" inputs .
cp text/readme.txt tree/docs/readme.txt
printf 'old notes\n' > tree/docs/old/notes.txt
: > tree/docs/empty.txt
printf 'spaces\n' > "names/with some spaces.txt"
printf 'dots\n' > names/a..b.TXT
printf 'percent\n' > "names/%s%n%x.txt"
printf 'dash\n' > names/-dash
printf 'high byte\n' > "names/caf$(printf '\351').txt"
printf 'long\n' > "names/$(printf 'n%.0s' {1..150}).txt"
find . -exec touch -h -d "$inputs_time" {} +

# --- Archives -------------------------------------------------------------------------------
mkdir -p out/archives out/blocks out/round_trip
run() { "$kru" "$@" >/dev/null; }
run a -b0 out/archives/text.kru text/readme.txt
run a -b0 out/archives/wav.kru media/tone.wav
run a -b0 out/archives/bmp.kru media/picture.bmp
run a -b0 out/archives/pgm.kru media/gray.pgm
run a out/archives/default-window.kru text/readme.txt
run a -mx9 -b0 out/archives/mx9.kru text/readme.txt media/gray.pgm
run a -s -b0 -r out/archives/solid.kru tree
run a -b0 -r out/archives/dirs.kru tree
run a -s -b0 out/archives/runs.kru text/readme.txt media/gray.pgm
run a -s -b0 out/archives/runs.kru media/tone.wav
run a -b0 out/archives/runs.kru tree/docs/old/notes.txt
run a -b0 -r out/archives/names.kru names
for archive in out/archives/*.kru; do
  "$tool" settle "$archive" "$stored_work" "$stored_as" "$inputs_filetime"
done
# The same names rewritten to climb above the destination, to start at the root, and to hold
# dot components that stay inside.
rename() { "$tool" rename out/archives/names.kru "out/archives/$1" "$stored_as/names/" "$2"; }
rename names-climbing.kru '..\../../..\../../../x-yz'
rename names-rooted.kru '//root/./etc//x\\yz/abcd/'
rename names-dotted.kru 'a/b/../c/./d/../../e/fgh/'
# Damage: cut inside the blocks, and a last entry whose length was never written.
head -c 200 out/archives/text.kru > out/archives/cut-in-block.kru
cat out/archives/dirs.kru > out/archives/unfinished.kru
{ head -c 8 /dev/zero; head -c 120 out/archives/text.kru | tail -c +9; } >> out/archives/unfinished.kru
# More tails of interrupted adds: a whole last entry whose length was never written, one cut
# inside its name, one whose blocks end in a zero fill, an archive of zeros only; and a
# complete entry (a directory's) behind a whole one with a zero length field, which is damage.
"$tool" zero-length out/archives/pgm.kru "$work/pgm-unfinished" 0
cat out/archives/text.kru "$work/pgm-unfinished" > out/archives/zero-length-last.kru
{ cat out/archives/pgm.kru; head -c 8 /dev/zero; head -c 20 out/archives/text.kru | tail -c +9; } \
  > out/archives/cut-in-name.kru
{ cat out/archives/text.kru; head -c 8 /dev/zero; head -c 60 out/archives/wav.kru | tail -c +9
  head -c 300 /dev/zero; } > out/archives/zero-filled.kru
head -c 40 /dev/zero > out/archives/zeros.kru
{ cat out/archives/text.kru; head -c 8 /dev/zero; tail -c +9 out/archives/pgm.kru; } \
  > out/archives/complete-behind-zero-length.kru

# --- Blocks ---------------------------------------------------------------------------------
# Every run of file entries (from an entry that resets to the next that does) becomes one
# blocks input: the settings byte 0 (an 8 MiB window, position 0) and the runs' blocks.
for archive in text wav bmp pgm mx9 solid runs; do
  "$tool" blocks "out/archives/$archive.kru" "out/blocks/$archive"
done

# --- Round trips ----------------------------------------------------------------------------
# Settings bytes (see tests/fuzz/fuzz_targets.h): b0 = method - 1 | lazy 0x10 | solid 0x20 |
# hash digit << 6; b1 = chunk choice | (files - 1) << 3 | start choice << 5; b2 = window digit.
round_trip() {
  local name=$1
  shift
  "$tool" round-trip "out/round_trip/$name" "$@"
}
round_trip text-m3 2 0 0 text/readme.txt
round_trip text-mx9-small-chunks $((8 | 0x10)) 4 0 text/readme.txt
round_trip wav-m1 0 0 0 media/tone.wav
round_trip bmp-wrap 4 $((3 << 5)) 1 media/picture.bmp
round_trip pgm-chunks 2 5 0 media/gray.pgm
round_trip solid-four $((2 | 0x20)) $((3 << 3)) 0 text/readme.txt media/gray.pgm media/tone.wav tree/src/table.bin
round_trip separate-two-wrap $((5 | 0x40)) $((1 << 3 | 6 << 5)) 0 media/picture.bmp text/readme.txt

rm -rf "$seeds"
mkdir -p "$seeds"
cp -r out/archives out/blocks out/round_trip "$seeds/"
du -sh "$seeds"
