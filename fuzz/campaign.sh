#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs AFL++ on the harnesses and reports what it found.
#   fuzz/campaign.sh [-t SECONDS] [-a ASAN_JOBS] [-u UBSAN_JOBS] [-o OUT] [-b BUILD] TARGET...
# TARGET is reader or getparam. Each target gets ASAN_JOBS instances built
# with AddressSanitizer and UBSan (the first is the main instance) and
# UBSAN_JOBS faster ones with UBSan only, all sharing OUT/TARGET. Every
# instance stops after SECONDS. The harnesses are built into BUILD.
# Exits 0 when no instance saved a crash or a hang, 1 otherwise, 77 when
# AFL++ is not installed. A second run with the same OUT resumes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
seconds=1800 asan_jobs=1 ubsan_jobs=0 out=$src/build-fuzz/out build=$src/build-fuzz
while getopts "t:a:u:o:b:" opt; do
    case $opt in
    t) seconds=$OPTARG ;;
    a) asan_jobs=$OPTARG ;;
    u) ubsan_jobs=$OPTARG ;;
    o) out=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: campaign.sh [options] reader|getparam..."; exit 2; }
[ "$asan_jobs" -ge 1 ] || { echo "at least one AddressSanitizer instance is needed"; exit 2; }

"$here/afl_build.sh" "$build/afl-asan" asan
[ "$ubsan_jobs" -eq 0 ] || "$here/afl_build.sh" "$build/afl-ubsan" ubsan
# shellcheck source=fuzz/env.sh
. "$here/env.sh"

# The reader harness writes ./infile: every instance works in a directory
# of its own, in memory where there is one.
scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_parent/pxn-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

pids=()
for target in "$@"; do
    case $target in
    reader | getparam) ;;
    *) echo "unknown target '$target'"; exit 2 ;;
    esac
    mkdir -p "$out/$target"
    for ((k = 0; k < asan_jobs + ubsan_jobs; k++)); do
        if [ "$k" -eq 0 ]; then role=(-M main) name=main; else role=(-S "s$k") name=s$k; fi
        if [ "$k" -lt "$asan_jobs" ]; then flavour=afl-asan; else flavour=afl-ubsan; fi
        work=$scratch/$target-$name
        mkdir -p "$work"
        (
            cd "$work"
            AFL_TMPDIR=$work AFL_AUTORESUME=1 exec afl-fuzz -i "$src/fuzz/corpus/$target" \
                -o "$out/$target" "${role[@]}" -x "$src/fuzz/$target.dict" -m none -t 2000 \
                -V "$seconds" -- "$build/$flavour/fuzz_$target"
        ) >"$out/$target/$name.log" 2>&1 &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

# What each target's instances did together.
found=0
for target in "$@"; do
    execs=0 cvg=0 edges=0 total=0 corpus=0
    for stats in "$out/$target"/*/fuzzer_stats; do
        [ -f "$stats" ] || continue
        get() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
        execs=$((execs + $(get execs_done)))
        c=$(get bitmap_cvg) c=${c%\%}
        awk -v a="$c" -v b="$cvg" 'BEGIN { exit !(a > b) }' && cvg=$c
        e=$(get edges_found)
        [ "$e" -gt "$edges" ] && edges=$e
        total=$(get total_edges) corpus=$((corpus + $(get corpus_count)))
    done
    crashes=$(find "$out/$target" -path '*/crashes/id:*' -type f | wc -l)
    hangs=$(find "$out/$target" -path '*/hangs/id:*' -type f | wc -l)
    printf '%s: %d executions, edges %d of %d (%s%% of the map), %d inputs kept, %d crashes, %d hangs\n' \
        "$target" "$execs" "$edges" "$total" "$cvg" "$corpus" "$crashes" "$hangs"
    found=$((found + crashes + hangs))
    find "$out/$target" \( -path '*/crashes/id:*' -o -path '*/hangs/id:*' \) -type f | head -20
done
if [ "$status" -ne 0 ]; then
    echo "an AFL++ instance failed; see $out/*/*.log"
    tail -5 "$out"/*/*.log
    exit 1
fi
[ "$found" -eq 0 ]
