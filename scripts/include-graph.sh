#!/usr/bin/env bash
# Prints the include edges between the program's modules, one "from -> to" a line, and checks
# the rules of the README's architecture section. A module is a header with its source
# (engine/rans.h and engine/rans.cpp are engine/rans). Exits 1, saying why, when
#   - the modules include each other in a cycle,
#   - a module of engine/ includes one of archiver/,
#   - a module of the archiver includes one of a higher layer (the table below),
#   - a file outside platform/ includes a header that is not of the C++ standard library,
#   - a module's header is included without its directory (an edge this graph would miss),
#   - a file of platform/ includes a module outside platform/.
# Usage: scripts/include-graph.sh [--quiet]   (--quiet: only the checks)
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=${1:-}
edges=$(mktemp)
trap 'rm -f "$edges" "$edges.cycle"' EXIT
status=0

# The archiver's layers: 1 the bottom (run state, paths, file system helpers and the small
# records), 2 the middle (entries, scan, glob, listing, extraction, adding), 3 the top.
# Sets layer to the layer of module $1 (0 outside the archiver).
layer_of() {
  case $1 in
    archiver/archive_format | archiver/run_state | archiver/paths | archiver/fs_helpers | \
      archiver/progress | archiver/file_list | archiver/extract_paths) layer=1 ;;
    archiver/command_line | archiver/main) layer=3 ;;
    archiver/*) layer=2 ;;
    *) layer=0 ;;
  esac
}

for file in engine/*.h engine/*.cpp archiver/*.h archiver/*.cpp platform/*.h platform/*.cpp; do
  from=${file%.*}
  while read -r target; do
    to=${target%.*}
    [ "$to" = "$from" ] || echo "$from $to"
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done | sort -u >"$edges"

# A module's header is named by its directory and file name, and platform/ stands on its own.
for file in engine/* archiver/* platform/*; do
  while read -r header; do
    case $header in
      engine/*.h | archiver/*.h | platform/*.h) ;;
      *)
        echo "$file includes \"$header\": a module's header is included as directory/name.h" >&2
        status=1
        continue ;;
    esac
    case $file:$header in
      platform/*:platform/*) ;;
      platform/*:*)
        echo "$file includes $header: platform/ includes nothing of the engine or the archiver" >&2
        status=1 ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

# The C++ standard library's headers have neither a suffix nor a directory.
for file in engine/* archiver/*; do
  while read -r header; do
    case $header in
      *.h | */*)
        echo "$file includes <$header>: only platform/ may include system headers" >&2
        status=1 ;;
    esac
  done < <(sed -n 's/^#include <\([^>]*\)>.*/\1/p' "$file")
done

[ "$quiet" = --quiet ] || awk '{ print $1 " -> " $2 }' "$edges"

while read -r from to; do
  layer_of "$from"
  from_layer=$layer
  layer_of "$to"
  if [ "${from%%/*}" = engine ] && [ "${to%%/*}" = archiver ]; then
    echo "$from includes $to: the engine includes nothing of the archiver" >&2
    status=1
  elif [ "$from_layer" -gt 0 ] && [ "$layer" -gt "$from_layer" ]; then
    echo "$from includes $to, a module of a higher layer" >&2
    status=1
  fi
done <"$edges"
# tsort reports every cycle it meets on standard error.
if ! tsort "$edges" >/dev/null 2>"$edges.cycle" || [ -s "$edges.cycle" ]; then
  cat "$edges.cycle" >&2
  echo "the modules include each other in a cycle" >&2
  status=1
fi
exit $status
