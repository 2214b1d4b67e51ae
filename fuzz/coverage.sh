#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Line coverage that a set of inputs reaches in the reader or the dialogue:
#   fuzz/coverage.sh BUILD_DIR TARGET DIR...
# Builds the harness with gcov's instrumentation into BUILD_DIR, runs every
# input of the directories (a campaign's queues, say
# build-fuzz/out/reader/*/queue, or fuzz/corpus/reader) and prints the
# share of lines executed in each source file of the target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${1:?usage: coverage.sh BUILD_DIR reader|getparam DIR...}
target=$2
shift 2
case $target in
reader) files=(src/alignment/phylip/reader_state.cpp src/alignment/phylip/phylip_file.cpp
               src/alignment/phylip/sequences.cpp src/alignment/read.cpp src/alignment/matrix.cpp) ;;
getparam) files=(src/run/dialogue.cpp src/support/text.cpp) ;;
*) echo "unknown target '$target'"; exit 2 ;;
esac
cmake -S "$src" -B "$build" -DPXN_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target" >/dev/null
find "$build" -name '*.gcda' -delete
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for dir in "$@"; do
    for input in "$dir"/*; do
        [ -f "$input" ] || continue
        input=$(cd "$(dirname "$input")" && pwd)/$(basename "$input")
        (cd "$work" && "$build/fuzz_$target" "$input" >/dev/null 2>&1) || true
        count=$((count + 1))
    done
done
echo "$target: $count inputs"
for file in "${files[@]}"; do
    data=$build/CMakeFiles/pxn_core.dir/$file.gcda
    [ -f "$data" ] || { echo "  $file: not reached"; continue; }
    (cd "$work" && gcov -n "$data" 2>/dev/null) |
        awk -v f="$file" '/^File/ { on = index($0, f) > 0 } on && /^Lines executed/ { print "  " f ": " substr($0, index($0, ":") + 1) " lines"; on = 0 }'
done
