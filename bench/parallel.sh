#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Wall time and disk used of pxn-parallel on 1, 4, 8 and all cores, one run
# after another, and through --sshloginfile naming 127.0.0.1 twice (an sshd
# of this script's own, as in tests/program/test_parallel.sh), for FAST
# bootstrap replicates; every run's combined files are checked to be the
# same bytes as those of -j 1.
#
#   bench/parallel.sh [-d DATA_DIR] [-b BUILD_DIR] [NAME:REPLICATES ...]
#
# Default: tb207:48 tb504:20 from DATA_DIR (default ../shared/data beside the
# project), BUILD_DIR default build. Also times a rerun that only makes the
# combined files, the same run keeping every tree (--all-trees) on 8 jobs,
# one pxn process doing all the replicates, and how long a run on every core
# takes to stop on a SIGTERM to it alone. Prints a Markdown table, and the
# load average of the machine before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
data=$(dirname "$0")/../../shared/data
build=$top/build
while getopts "d:b:" opt; do
    case $opt in
    d) data=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || set -- tb207:48 tb504:20
pp=$build/pxn-parallel
cores=$(nproc)

tmp=$(mktemp -d)
sshd_pid=
trap '[ -z "$sshd_pid" ] || kill "$sshd_pid"; rm -rf "$tmp"' EXIT
export TMPDIR=$tmp
mkdir -m 700 "$tmp/ssh"
. "$top/tests/program/loopback_sshd.sh"
if start_loopback_sshd "$tmp/ssh" "$build:/usr/local/bin:/usr/bin:/bin"; then
    printf '127.0.0.1\n127.0.0.1\n' >"$tmp/logins"
else
    echo "no run through ssh: $sshd_why" >&2
fi

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

load() { cut -d ' ' -f 1-3 /proc/loadavg; }
echo "load average before (1, 5, 15 min): $(load) on $cores cores"
echo
echo "| alignment | replicates | how | wall s | speed-up over -j 1 | per job | disk |"
echo "|---|---|---|---|---|---|---|"
# Speed-up of a run of T seconds over -j 1, and that over the jobs at once.
speedup() { awk -v a="$base" -v b="$1" -v j="$2" 'BEGIN { printf "%.2f | %s", a / b, j ? sprintf("%.2f", a / b / j) : "" }'; }
disk() { du -sh "$1" | cut -f 1; }
for spec in "$@"; do
    name=${spec%%:*}
    reps=${spec#*:}
    alignment=$data/$name.phy
    runs=("-j 1" "-j 4" "-j 8" "-j $cores" "-j 8 --all-trees")
    [ ! -f "$tmp/logins" ] || runs+=("-j 4 --sshloginfile $tmp/logins")
    base=
    for how in "${runs[@]}"; do
        out=$tmp/$name.$(echo "$how" | tr -c 'a-z0-9' _)
        start=$(now)
        # shellcheck disable=SC2086
        PARALLEL_SSH="ssh -F $tmp/ssh/ssh_config" "$pp" --bootstrap "$reps" --seed 1 $how -o "$out" \
            "$alignment" >/dev/null
        t=$(seconds "$start" "$(now)")
        [ -n "$base" ] || { base=$t; ref=$out; }
        for f in table tally consensus; do
            cmp -s "$ref/$f" "$out/$f" || { echo "$name $how: $f differs from -j 1" >&2; exit 1; }
        done
        label=${how/--sshloginfile $tmp\/logins/--sshloginfile (127.0.0.1 twice)}
        j=0
        [[ ! $how =~ ^-j\ ([0-9]+)$ ]] || j=${BASH_REMATCH[1]}
        echo "| $name | $reps | pxn-parallel $label | $t | $(speedup "$t" "$j") | $(disk "$out") |"
        if [ "$out" = "$ref" ] && [ -z "${combined:-}" ]; then
            # Run again with every job done: only the combined files are made.
            start=$(now)
            "$pp" --bootstrap "$reps" -o "$out" "$alignment" >/dev/null
            echo "| $name | $reps | the same again, every job done (combining only) | $(seconds "$start" "$(now)") | | | |"
            combined=1
        fi
        [ "$out" = "$ref" ] || rm -rf "$out"
    done
    rm -rf "$ref"
    combined=
    # SIGTERM to pxn-parallel alone, as a batch system sends it, 1 s after
    # the start: the time until it has ended its jobs and itself. Job
    # control gives it a process group of its own.
    set -m
    "$pp" --bootstrap "$reps" --seed 1 -j "$cores" -o "$tmp/stop" "$alignment" >/dev/null 2>&1 &
    victim=$!
    set +m
    sleep 1
    start=$(now)
    kill -TERM "$victim"
    status=0
    wait "$victim" || status=$?
    t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
    [ "$status" -eq 130 ] || { echo "$name: SIGTERM 1 s in: exit status $status, not 130" >&2; exit 1; }
    echo "| $name | $reps | SIGTERM to pxn-parallel -j $cores alone, 1 s in: until it ended | $t | | | |"
    rm -rf "$tmp/stop"
    mkdir "$tmp/one"
    cp "$alignment" "$tmp/one/infile"
    start=$(now)
    (cd "$tmp/one" && printf 'S\nU\n1\nF\n%s\n' "$reps" | "$build/pxn" >/dev/null)
    t=$(seconds "$start" "$(now)")
    echo "| $name | $reps | one pxn process | $t | $(speedup "$t" 0) | $(disk "$tmp/one") |"
    rm -rf "$tmp/one"
done
echo
echo "load average after: $(load)"
