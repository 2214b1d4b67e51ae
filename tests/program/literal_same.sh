#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the optimised pxn and the literal one (built with PXN_LITERAL=ON) on
# the same alignments and answers, and fails unless both print the same
# bytes (the clock lines aside), exit alike and write the same outtree.
#   tests/program/literal_same.sh FAST_PXN LITERAL_PXN SOURCE_DIR
set -uo pipefail
fast=$1
literal=$2
src=$3

# alignment|answers (layout, gaps, seed, duration, bootstraps)
cases=(
    "examples/primates.phy|S\nU\n1\nF\n\n"
    "examples/primates.phy|I\nF\n2\nF\n\n"
    "examples/primates.phy|s\nu\n900000000\ns\n\n"
    "examples/primates.phy|S\nU\n3\nF\n10\n"
    "examples/woodmouse.phy|S\nU\n5\nF\n\n"
    "examples/woodmouse.phy|S\nF\n31\nF\n\n"
    "tests/data/woodmouse_interleaved.phy|I\nU\n7\nF\n\n"
    "tests/data/gappy10.phy|S\nU\n8\nS\n\n"
    "tests/data/gappy10.phy|S\nF\n8\nF\n\n"
    "tests/data/gappy10.phy|S\nF\n0\nF\n2\n"
    "examples/examl49.phy|S\nU\n10\nF\n\n"
    "examples/examl49.phy|I\nF\n5\nF\n\n"
    "examples/examl49.phy|S\nU\n12\nF\n1\n"
    "examples/laura.phy|S\nU\n11\nF\n\n"
    "tests/data/random40x1000.phy|S\nU\n17\nF\n\n"
    "tests/data/random40x1000.phy|S\nU\n17\nF\n3\n"
    "tests/data/odd_names.phy|S\nU\n3\nF\n\n"
)

# Larger alignments, where the benchmark data sit beside the source tree.
shared=${PXN_DATA_DIR:-$src/../shared/data}
if [ -f "$shared/tb504.phy" ] && [ -f "$shared/yeast.phy" ]; then
    cases+=(
        "$shared/tb504.phy|S\nU\n1\nF\n\n"
        "$shared/tb504.phy|S\nF\n5\nF\n1\n"
        "$shared/yeast.phy|S\nF\n2\nF\n\n"
    )
elif [ -n "${PXN_DATA_DIR:-}" ]; then
    echo "FAILED: PXN_DATA_DIR=$PXN_DATA_DIR holds no tb504.phy and yeast.phy"
    exit 1
else
    # Said on every run, so that a log shows these cases did not run.
    echo "SKIPPED: the tb504 and yeast cases: $shared holds no tb504.phy and yeast.phy (set PXN_DATA_DIR)"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The literal build is slow on the large alignments and the same binary is
# checked against more than one optimised build: its outputs are kept beside
# it, under the checksums of the binary, the alignment and the answers.
cache=${PXN_LITERAL_CACHE:-$(dirname "$literal")/literal_same_cache}
mkdir -p "$cache"
literal_sum=$(md5sum <"$literal" | cut -d' ' -f1)

# run BINARY INFILE ANSWERS DIR: output with its clock lines masked, the exit
# status appended, and outtree (if any) beside it.
run() {
    mkdir -p "$4"
    cp "$2" "$4/infile"
    local status=0
    (cd "$4" && printf '%b' "$3" | "$1" >stdout 2>stderr) || status=$?
    sed -E 's/^(Starting|Ending) at: .*/\1 at: <clock>/' "$4/stdout" >"$4/masked"
    echo "exit status $status" >>"$4/masked"
    [ -f "$4/outtree" ] || echo "(no outtree)" >"$4/outtree"
}

# one I INFILE ANSWERS: both runs of case I, the literal one from the cache
# when it holds it.
one() {
    local key
    key=$(printf '%s %s %s' "$literal_sum" "$(md5sum <"$2" | cut -d' ' -f1)" "$3" | md5sum | cut -d' ' -f1)
    run "$fast" "$2" "$3" "$work/$1/fast"
    if [ -f "$cache/$key.masked" ] && [ -f "$cache/$key.outtree" ]; then
        mkdir -p "$work/$1/literal"
        cp "$cache/$key.masked" "$work/$1/literal/masked"
        cp "$cache/$key.outtree" "$work/$1/literal/outtree"
    else
        run "$literal" "$2" "$3" "$work/$1/literal"
        # A run ended by a signal (the machine out of memory, say) is no
        # reference: it is compared, but never kept.
        if ! grep -q '^exit status \(1[2-9][0-9]\|2[0-9][0-9]\)$' "$work/$1/literal/masked"; then
            cp "$work/$1/literal/outtree" "$cache/$key.outtree.$$"
            cp "$work/$1/literal/masked" "$cache/$key.masked.$$"
            mv "$cache/$key.outtree.$$" "$cache/$key.outtree"
            mv "$cache/$key.masked.$$" "$cache/$key.masked"
        fi
    fi
}

# Every case at once, as many at a time as there are CPUs.
pids=()
i=0
for c in "${cases[@]}"; do
    file=${c%%|*}
    i=$((i + 1))
    case $file in /*) path=$file ;; *) path=$src/$file ;; esac
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    one "$i" "$path" "${c#*|}" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

passed=0
failed=0
i=0
for c in "${cases[@]}"; do
    file=${c%%|*}
    answers=${c#*|}
    i=$((i + 1))
    what="$file $(printf '%s' "$answers" | sed 's/\\n/ /g')"
    if cmp -s "$work/$i/fast/masked" "$work/$i/literal/masked" &&
        cmp -s "$work/$i/fast/outtree" "$work/$i/literal/outtree" &&
        [ ! -s "$work/$i/fast/stderr" ]; then
        echo "same: $what"
        passed=$((passed + 1))
    else
        echo "DIFFERENT: $what"
        diff "$work/$i/literal/masked" "$work/$i/fast/masked" | head -20
        diff "$work/$i/literal/outtree" "$work/$i/fast/outtree" | head -5
        head -5 "$work/$i/fast/stderr"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
