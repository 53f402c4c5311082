#!/usr/bin/env bash
# Regenerates the fuzz targets' seed inputs in tests/fuzz/seeds/ with the kru64 of build/:
#   archives/    small archives for the list and extract targets: text, WAV, BMP, PGM, a solid
#                run, -mx9, -b0, several runs in one archive, directory entries, odd names,
#                names rewritten to climb above or start at the root, and damaged archives;
#   blocks/      the blocks of the archives' runs, behind the blocks target's settings byte;
#   round_trip/  the round-trip target's settings and files.
# Inputs and times are fixed, so the seeds come out the same on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cmake -S . -B build -DKRU_PROGRAM_NAME=kru64 >/dev/null
cmake --build build -j4 --target kru_program >/dev/null
kru="$repo/build/kru64"
seeds="$repo/tests/fuzz/seeds"

# A fixed place, so that the stored names (full paths without the root) are always the same.
work=/tmp/kru-fuzz-seeds
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- Inputs ---------------------------------------------------------------------------------
mkdir -p text media tree/docs/old tree/src tree/empty names
perl -e 'for my $i (1..60) { printf "line %d: the quick brown fox jumps over the lazy dog %d\n", $i, $i * 7 % 13 }' > text/readme.txt
# 16-bit stereo WAVE, 1000 frames of two slow waves.
perl -e '
  my $frames = 1000; my $data = "";
  for my $i (0 .. $frames - 1) {
    $data .= pack("s<s<", int(8000 * sin($i / 20)), int(6000 * sin($i / 33)) + ($i % 7));
  }
  print "RIFF", pack("V", 36 + length $data), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 44100, 176400, 4, 16),
        "data", pack("V", length $data), $data;' > media/tone.wav
# 24-bit BMP, 32 x 24, a gentle gradient.
perl -e '
  my ($w, $h) = (32, 24); my $px = "";
  for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { $px .= pack("CCC", $x * 8, $y * 10, ($x + $y) * 4) } }
  print "BM", pack("VvvV", 54 + length $px, 0, 0, 54), pack("VVVvvVVVVVV", 40, $w, $h, 1, 24, 0, length $px, 0, 0, 0, 0), $px;' > media/picture.bmp
# 8-bit PGM, 40 x 30.
perl -e '
  my ($w, $h) = (40, 30); print "P5\n$w $h\n255\n";
  for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { print pack("C", ($x * 5 + $y * 3) % 256) } }' > media/gray.pgm
perl -e 'print map { pack("C", ($_ * 31 + ($_ >> 3)) % 256) } 0 .. 2047' > tree/src/table.bin
cp text/readme.txt tree/docs/readme.txt
printf 'old notes\n' > tree/docs/old/notes.txt
: > tree/docs/empty.txt
printf 'spaces\n' > "names/with some spaces.txt"
printf 'dots\n' > names/a..b.TXT
printf 'percent\n' > "names/%s%n%x.txt"
printf 'dash\n' > names/-dash
printf 'high byte\n' > "names/caf$(printf '\351').txt"
printf 'long\n' > "names/$(printf 'n%.0s' {1..150}).txt"
find . -exec touch -h -d '2021-03-04 05:06:07' {} +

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
# The same names rewritten in place to climb above the destination, to start at the root, and
# to hold dot components that stay inside;
# the replacements have the length of the prefix they replace, so the entry lengths hold.
rename() {
  perl -0777 -pe 'BEGIN { $new = shift @ARGV; die "length" unless length $new == 25 }
                  s{tmp[\\/]kru-fuzz-seeds[\\/]names[\\/]}{$new}g' "$2" out/archives/names.kru > "out/archives/$1"
}
rename names-climbing.kru '..\../../..\../../../x-yz'
rename names-rooted.kru '//root/./etc//x\\yz/abcd/'
rename names-dotted.kru 'a/b/../c/./d/../../e/fgh/'
# Damage: cut inside the blocks, and a last entry whose length was never written.
head -c 200 out/archives/text.kru > out/archives/cut-in-block.kru
cat out/archives/dirs.kru > out/archives/unfinished.kru
head -c 120 out/archives/text.kru | perl -0777 -pe 'substr($_, 0, 8) = "\0" x 8' >> out/archives/unfinished.kru

# --- Blocks ---------------------------------------------------------------------------------
# Every run of file entries (from an entry that resets to the next that does) becomes one
# blocks input: the settings byte 0 (an 8 MiB window, position 0) and the runs' blocks.
for archive in text wav bmp pgm mx9 solid runs; do
  perl -e '
    my ($archive, $prefix) = @ARGV;
    open my $f, "<:raw", $archive or die; local $/; my $a = <$f>;
    sub varint { my ($s, $p) = @_; my @off = (0, 0x80, 0x4080, 0x204080, 0x10204080);
      my ($v, $n) = (0, 0); while (1) { my $b = ord substr($s, $p + $n, 1);
        $v |= ($b & 0x7F) << (7 * $n); $n++; last unless $b & 0x80; } return ($v + $off[$n - 1], $n); }
    my ($pos, $run, @runs) = (0, undef);
    while ($pos < length $a) {
      my $len = unpack "Q<", substr($a, $pos, 8); my $flags = ord substr($a, $pos + 8, 1);
      my $p = $pos + 9; my ($nl, $n) = varint($a, $p); $p += $n + $nl;
      (undef, $n) = varint($a, $p); $p += $n; (undef, $n) = varint($a, $p); $p += $n;
      if ($flags & 4) {
        if (($flags & 2) || !defined $run) { push @runs, $run if defined $run; $run = "" }
        $run .= substr($a, $p, $pos + $len - 8 - $p);
      }
      $pos += $len;
    }
    push @runs, $run if defined $run;
    my $k = 0;
    for my $r (@runs) { next if $r eq ""; open my $o, ">:raw", sprintf("%s-%d", $prefix, $k++) or die; print $o "\0", $r; }
  ' "out/archives/$archive.kru" "out/blocks/$archive"
done

# --- Round trips ----------------------------------------------------------------------------
# Settings bytes (see tests/fuzz/fuzz_targets.h): b0 = method - 1 | lazy 0x10 | solid 0x20 |
# hash digit << 6; b1 = chunk choice | (files - 1) << 3 | start choice << 5; b2 = window digit.
round_trip() {
  local name=$1 b0=$2 b1=$3 b2=$4
  shift 4
  perl -e '
    my ($out, $b0, $b1, $b2, @files) = @ARGV; my (@data, $body);
    for my $f (@files) { open my $h, "<:raw", $f or die; local $/; push @data, scalar <$h>; }
    $body = pack("CCC", $b0, $b1, $b2);
    $body .= pack("v", length $data[$_]) for 0 .. $#data - 1;
    $body .= join "", @data;
    open my $o, ">:raw", $out or die; print $o $body;
  ' "out/round_trip/$name" "$b0" "$b1" "$b2" "$@"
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
