#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# pxn-parallel on the shipped examples, FAST and few jobs:
#   tests/program/test_parallel.sh local PXN_PARALLEL SOURCE_DIR
#     the same bytes from -j 1 and -j 8; a run killed in the middle and run
#     again; a disk that fills while combining; starts cut short, and starts
#     at once; a signal to pxn-parallel alone; a failed job, a killed one and
#     one with no result; distinct trees of several searches; seeds; a
#     finish (--polish, --ratchet) as pxn's own; the formats and options of
#     pxn; support merged from the replicates' tallies against that of all
#     their trees, and tallies not of the run; bootstrap and searches at
#     once; refusals
#   tests/program/test_parallel.sh ssh PXN_PARALLEL SOURCE_DIR
#     the jobs through --sshloginfile, on an sshd of this test's own on
#     127.0.0.1, against the same run done locally; machines that do not
#     work, named before any job starts
# Exit status 77 (skipped, with the reason) where GNU parallel, or for the
# second part an sshd, is missing or cannot start; scripts/deps installs both.
set -euo pipefail
part=$1
pp=$2
src=$3
build=$(cd "$(dirname "$pp")" && pwd)
pp=$build/$(basename "$pp")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}

parallel --version 2>/dev/null | head -n 1 | grep -q '^GNU parallel' ||
    skip "GNU parallel is not installed (Debian package parallel)"

tmp=$(mktemp -d)
sshd_pid=
cleanup() {
    [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
export TMPDIR=$tmp HOME=$tmp/home
mkdir "$HOME"
primates=$src/examples/primates.phy
woodmouse=$src/examples/woodmouse.phy

# DIR with pxn-parallel, pxn-consensus and a stand-in pxn beside them, the
# stand-in's script read from standard input.
stand_in() {
    mkdir "$1"
    cp "$pp" "$1/pxn-parallel"
    ln -s "$build/pxn-consensus" "$1/pxn-consensus"
    cat >"$1/pxn"
    chmod +x "$1/pxn"
}

# The files of a run that must not depend on how it ran: the combined ones
# and every job's trees (the job reports hold their start and end times).
same_results() {
    local a=$1 b=$2 what=$3 f
    for f in outtree table report tally consensus best.tre; do
        [ -e "$a/$f" ] || [ -e "$b/$f" ] || continue
        cmp -s "$a/$f" "$b/$f" || fail "$what: $f differs"
    done
    diff -r -x report "$a/jobs" "$b/jobs" >/dev/null || fail "$what: the jobs' trees differ"
}

if [ "$part" = ssh ]; then
    command -v rsync >/dev/null 2>&1 || skip "no rsync, which GNU parallel sends files with (Debian package rsync)"
    ssh=$tmp/ssh
    mkdir -m 700 "$ssh" "$ssh/bin"
    # The pxn on the PATH of the sshd's sessions notes where it runs, to show
    # that the jobs went through ssh and how their results came back.
    printf '#!/bin/sh\npwd >>%s\nexec %s "$@"\n' "$ssh/runs" "$build/pxn" >"$ssh/bin/pxn"
    chmod +x "$ssh/bin/pxn"
    # A replicate makes its tally there too.
    ln -s "$build/pxn-consensus" "$ssh/bin/pxn-consensus"
    . "$src/tests/program/loopback_sshd.sh"
    start_loopback_sshd "$ssh" "$ssh/bin:/usr/local/bin:/usr/bin:/bin" || skip "$sshd_why"
    printf '127.0.0.1\n127.0.0.1\n' >"$tmp/logins"
    "$pp" --bootstrap 6 --seed 3 -o "$tmp/local" "$primates" >/dev/null
    # 127.0.0.1 sees the output directory and writes there; the second run
    # sends the results back as a machine that cannot see it does.
    for how in direct stream; do
        : >"$ssh/runs"
        env $([ "$how" = direct ] || echo PXN_PARALLEL_STREAM=1) \
            PARALLEL_SSH="ssh -F $ssh/ssh_config -o SendEnv=PXN_PARALLEL_STREAM" \
            "$pp" --bootstrap 6 --seed 3 --sshloginfile "$tmp/logins" -o "$tmp/$how" "$primates" \
            >"$tmp/$how.log" 2>&1 || { cat "$tmp/$how.log"; fail "$how through ssh"; }
        same_results "$tmp/local" "$tmp/$how" "$how through ssh"
        [ "$(wc -l <"$ssh/runs")" -eq 6 ] || fail "$how through ssh: $(wc -l <"$ssh/runs") runs of pxn there, not 6"
        in_dir=$(grep -c "^$tmp/$how/jobs/\\." "$ssh/runs" || true)
        [ "$in_dir" -eq "$([ "$how" = direct ] && echo 6 || echo 0)" ] ||
            fail "$how through ssh: $in_dir of 6 jobs ran in the output directory"
    done
    # Machines that do not work are named before any job starts: one whose
    # sshd does not answer, one without pxn or (for a bootstrap, whose
    # replicates make their tallies there) pxn-consensus on the PATH of its
    # logins.
    printf 'Host deadhost\n  HostName 127.0.0.1\n  Port 1\n  BatchMode yes\n' >>"$ssh/ssh_config"
    printf '127.0.0.1\n# the next one is down\n2/deadhost\n' >"$tmp/dead"
    printf '127.0.0.1\n' >"$tmp/nopxn"
    printf '127.0.0.1\n' >"$tmp/noconsensus"
    mkdir "$ssh/away"
    for bad in dead nopxn noconsensus; do
        tool=$([ "$bad" = nopxn ] && echo pxn || echo pxn-consensus)
        [ "$bad" = dead ] || mv "$ssh/bin/$tool" "$ssh/away/$tool"
        status=0
        PARALLEL_SSH="ssh -F $ssh/ssh_config" "$pp" --bootstrap 2 --seed 3 --sshloginfile "$tmp/$bad" \
            -o "$tmp/$bad.out" "$primates" >/dev/null 2>"$tmp/$bad.err" || status=$?
        [ "$bad" = dead ] || mv "$ssh/away/$tool" "$ssh/bin/$tool"
        {
            if [ "$bad" = dead ]; then
                echo "pxn-parallel: line 3 of the sshloginfile $tmp/dead ('2/deadhost') does not work: ssh: connect to host 127.0.0.1 port 1: Connection refused"
            else
                echo "pxn-parallel: line 1 of the sshloginfile $tmp/$bad ('127.0.0.1') logs in to a machine without $tool on the PATH of its logins"
            fi
            echo "pxn-parallel: no job started; mend the sshloginfile $tmp/$bad or leave those machines out"
        } | diff - "$tmp/$bad.err" >/dev/null && [ "$status" -eq 1 ] || fail "$bad: status $status, $(cat "$tmp/$bad.err")"
        [ -z "$(ls -A "$tmp/$bad.out/jobs")" ] || fail "$bad: jobs ran"
    done
    echo "ok: 6 replicates through --sshloginfile naming 127.0.0.1 twice, the same bytes as run locally; machines that do not work"
    exit 0
fi

# 1. Job seeds: splitmix64 from the run's seed, modulo 900000001 (the
# values were worked out apart from the script).
"$pp" --searches 3 --seed 12345 -o "$tmp/seeds" "$primates" >/dev/null
awk 'NR > 1 { printf "%s ", $2 }' "$tmp/seeds/table" | grep -qx '683763182 863327583 229142925 ' ||
    fail "job seeds: $(cat "$tmp/seeds/table")"
"$pp" --searches 1 --seed 0 -o "$tmp/seed0" "$primates" >/dev/null
awk 'NR == 2 { exit $2 != 353931537 }' "$tmp/seed0/table" || fail "seed 0: $(cat "$tmp/seed0/table")"

# 2. The same bytes whatever the number of jobs at once.
for mode in "--bootstrap 10" "--searches 6"; do
    "$pp" $mode --seed 7 -j 1 -o "$tmp/j1" "$woodmouse" >/dev/null
    # The second also as from machines that cannot see the directory.
    PXN_PARALLEL_STREAM=1 "$pp" $mode --seed 7 -j 8 -o "$tmp/j8" "$woodmouse" >/dev/null
    same_results "$tmp/j1" "$tmp/j8" "$mode, -j 1 against -j 8"
    rm -rf "$tmp/j8"
    [ "$mode" = "--searches 6" ] || mv "$tmp/j1" "$tmp/boot10"
done
boot=$tmp/boot10
[ "$(sed -n 1p "$boot/table")" = "Replicate:      Seed:           Rearrangements: Trees:          Length:" ] ||
    fail "table head: $(sed -n 1p "$boot/table")"
[ "$(wc -l <"$boot/table")" -eq 11 ] || fail "table: not 10 rows"
[ -s "$boot/consensus" ] || fail "no consensus"
# Without --all-trees each replicate keeps its tally, not its trees.
[ -z "$(find "$boot" -name outtree)" ] && [ "$(find "$boot/jobs" -name tally | wc -l)" -eq 10 ] ||
    fail "trees kept without --all-trees: $(find "$boot" -name outtree)"

# Parts of one run in one directory, then the whole: nothing more to run.
# Each counts the jobs of its own part.
"$pp" --bootstrap 10 --seed 7 --only 4-10 -o "$tmp/parts" "$woodmouse" >"$tmp/parts.log"
grep -q ': 7 to run, 0 done before$' "$tmp/parts.log" || fail "part 4-10: $(cat "$tmp/parts.log")"
"$pp" --bootstrap 10 --seed 7 --only 1-3 -o "$tmp/parts" "$woodmouse" >/dev/null
"$pp" --bootstrap 10 --seed 7 --only 2-6 -o "$tmp/parts" "$woodmouse" >"$tmp/parts.log"
grep -q ': 0 to run, 5 done before$' "$tmp/parts.log" || fail "part 2-6: $(cat "$tmp/parts.log")"
[ ! -e "$tmp/parts/consensus" ] || fail "parts: combined files from a part"
"$pp" --bootstrap 10 -o "$tmp/parts" "$woodmouse" >"$tmp/parts.log"
grep -q ': 0 to run, 10 done before$' "$tmp/parts.log" || fail "parts: $(cat "$tmp/parts.log")"
same_results "$boot" "$tmp/parts" "parts of a run"

# 3. Every distinct tree of the shortest length once. Six searches of the
# woodmouse sequences each find the same 36 trees, rooted and ordered in
# their own ways; the primates give one tree, written differently by each.
searches=$tmp/j1
[ "$(grep -c ';$' "$searches/outtree")" -eq 36 ] || fail "searches: not 36 distinct trees"
for i in $(seq 6); do cat "$searches/jobs/$i/outtree"; done >"$tmp/all6"
"$build/pxn-consensus" --splits "$searches/outtree" | cut -f 1,3 | sort >"$tmp/merged.splits"
"$build/pxn-consensus" --splits "$tmp/all6" | cut -f 1,3 | sort >"$tmp/all6.splits"
awk -F '\t' '{ print $1 * 6 "\t" $2 }' "$tmp/merged.splits" | sort | cmp -s - "$tmp/all6.splits" ||
    fail "searches: the merged trees are not the trees every search found"
"$pp" --searches 5 --seed 2 -o "$tmp/one" "$primates" >/dev/null
[ "$(for i in $(seq 5); do md5sum <"$tmp/one/jobs/$i/outtree"; done | sort -u | wc -l)" -gt 1 ] ||
    fail "primates: every search wrote its tree the same way, so nothing is shown"
[ "$(grep -c ';$' "$tmp/one/outtree")" -eq 1 ] || fail "primates: the same unrooted tree kept more than once"
cmp -s "$tmp/one/outtree" "$tmp/one/jobs/1/outtree" || fail "primates: not the first search's tree"

# 4. Killed in the middle (every process of it at once), then run again:
# the same bytes as a run never interrupted. A pxn that waits a little keeps
# the jobs running long enough to be caught.
slow=$tmp/slow
printf '#!/bin/sh\nsleep 0.3\nexec %s "$@"\n' "$build/pxn" | stand_in "$slow"
setsid "$slow/pxn-parallel" --bootstrap 12 --seed 7 -j 2 -o "$tmp/killed" "$woodmouse" >"$tmp/killed.log" 2>&1 &
victim=$!
for _ in $(seq 200); do
    [ "$(find "$tmp/killed/jobs" -mindepth 1 -maxdepth 1 -name '[0-9]*' 2>/dev/null | wc -l)" -ge 3 ] && break
    sleep 0.05
done
kill -KILL -- "-$victim" 2>/dev/null || true
wait "$victim" 2>/dev/null || true
done_before=$(find "$tmp/killed/jobs" -mindepth 1 -maxdepth 1 -name '[0-9]*' | wc -l)
[ "$done_before" -ge 3 ] && [ "$done_before" -lt 12 ] || fail "kill: $done_before of 12 jobs done when killed"
[ ! -e "$tmp/killed/consensus" ] || fail "kill: a consensus before every job ended"
"$pp" --bootstrap 12 --seed 7 -o "$tmp/killed" "$woodmouse" >"$tmp/resume.log"
# GNU parallel gives each job a process group of its own, so a job running
# at the kill may still end and be kept.
read -r to_run done_then < <(sed -n 's/.*: \([0-9]*\) to run, \([0-9]*\) done before$/\1 \2/p' "$tmp/resume.log")
[ "$((to_run + done_then))" -eq 12 ] && [ "$done_then" -ge "$done_before" ] && [ "$to_run" -gt 0 ] ||
    fail "resume: $(cat "$tmp/resume.log")"
"$pp" --bootstrap 12 --seed 7 -o "$tmp/whole" "$woodmouse" >/dev/null
same_results "$tmp/whole" "$tmp/killed" "killed and run again"
[ -z "$(find "$tmp/killed/jobs" -name '.*')" ] || fail "resume: parts of jobs left"
# More replicates later: only the new ones run, with the seed kept in the
# directory, and the first ones stay.
"$pp" --bootstrap 14 -o "$tmp/killed" "$woodmouse" >"$tmp/more.log"
grep -q ': 2 to run, 12 done before$' "$tmp/more.log" || fail "two more replicates: $(cat "$tmp/more.log")"
head -n 13 "$tmp/killed/table" | cmp -s - "$tmp/whole/table" || fail "two more replicates: rows changed"

# The disk fills while a run of 4, extended to 8, makes its combined files:
# they stay those of the 4, with one message, and the same command once there
# is room makes those of the 8. A file size limit of 1 KB fails writes as a
# full disk does: the table and report of 8 fit, the trees do not.
for mode in bootstrap searches; do
    full=$tmp/full.$mode
    "$pp" --$mode 4 --seed 3 -o "$full" "$woodmouse" >/dev/null
    "$pp" --$mode 8 --only 5-8 -o "$full" "$woodmouse" >/dev/null
    rm -rf "$tmp/before" && cp -a "$full" "$tmp/before"
    status=0
    (trap '' XFSZ && ulimit -f 1 && exec "$pp" --$mode 8 -o "$full" "$woodmouse") >/dev/null 2>"$tmp/full.err" ||
        status=$?
    [ "$status" -eq 1 ] || fail "full disk, $mode: exit status $status"
    [ "$(wc -l <"$tmp/full.err")" -eq 1 ] &&
        grep -q "^pxn-parallel: could not make the combined files in $full (.*File too large); the files there are as they were$" \
            "$tmp/full.err" || fail "full disk, $mode: $(cat "$tmp/full.err")"
    diff -r "$tmp/before" "$full" >/dev/null || fail "full disk, $mode: the directory changed"
    "$pp" --$mode 8 -o "$full" "$woodmouse" >/dev/null
    "$pp" --$mode 8 --seed 3 -o "$tmp/full8" "$woodmouse" >/dev/null
    same_results "$tmp/full8" "$full" "full disk, $mode, then room again"
    rm -rf "$tmp/full8"
done

# A start cut short resumes: killed while it copies the alignment (a cp on
# the PATH that waits to be killed), and what a start that an older
# pxn-parallel cut short left, no settings yet.
"$pp" --bootstrap 3 --seed 12345 -o "$tmp/start" "$primates" >/dev/null
mkdir "$tmp/stuck"
printf '#!/bin/sh\ntouch %s/copying\nexec sleep 60\n' "$tmp" >"$tmp/stuck/cp"
chmod +x "$tmp/stuck/cp"
PATH=$tmp/stuck:$PATH setsid "$pp" --bootstrap 3 --seed 12345 -o "$tmp/cut" "$primates" >/dev/null 2>&1 &
victim=$!
for _ in $(seq 200); do
    [ ! -e "$tmp/copying" ] || break
    sleep 0.05
done
kill -KILL -- "-$victim" 2>/dev/null || true
wait "$victim" 2>/dev/null || true
[ -e "$tmp/copying" ] || fail "start cut short: the alignment was never copied"
mkdir -p "$tmp/old-cut/jobs"
: >"$tmp/old-cut/.lock"
head -c 100 "$primates" >"$tmp/old-cut/.infile.Ab12Cd"
for cut in cut old-cut; do
    "$pp" --bootstrap 3 --seed 12345 -o "$tmp/$cut" "$primates" >"$tmp/cut.log" 2>&1 || fail "$cut: $(cat "$tmp/cut.log")"
    same_results "$tmp/start" "$tmp/$cut" "$cut, run again"
    cmp -s "$primates" "$tmp/$cut/infile" || fail "$cut: infile"
    [ -z "$(find "$tmp/$cut" -name '.*' ! -name .lock ! -name .token)" ] || fail "$cut: parts of the start left"
done
# Parts of one run started at once in a new directory, as a job array
# starts them, all run; of two runs with other settings started at once
# there, one runs and the other says that it is writing there (the jobs of
# the one wait behind a gate until the other has ended).
for trial in 1 2 3 4 5; do
    for part in 1 2 3; do
        "$pp" --bootstrap 3 --seed 12345 --only $part-$part -o "$tmp/together$trial" "$primates" \
            >"$tmp/part$part.log" 2>&1 &
        pids[part]=$!
    done
    for part in 1 2 3; do
        wait "${pids[part]}" || fail "parts started at once, trial $trial: $(cat "$tmp/part$part.log")"
    done
    "$pp" --bootstrap 3 -o "$tmp/together$trial" "$primates" >"$tmp/together.log"
    grep -q ': 0 to run, 3 done before$' "$tmp/together.log" || fail "parts started at once: $(cat "$tmp/together.log")"
    same_results "$tmp/start" "$tmp/together$trial" "parts started at once"
done
gate=$tmp/gate
printf '#!/bin/sh\nwhile [ ! -e %s/open ]; do sleep 0.05; done\nexec %s "$@"\n' "$gate" "$build/pxn" | stand_in "$gate"
for trial in 1 2 3; do
    rm -f "$gate/open"
    for seed in 1 2; do
        "$gate/pxn-parallel" --bootstrap 2 --seed $seed -o "$tmp/rivals$trial" "$primates" >"$tmp/rival$seed.log" 2>&1 &
        pids[seed]=$!
    done
    for _ in $(seq 400); do
        kill -0 "${pids[1]}" 2>/dev/null && kill -0 "${pids[2]}" 2>/dev/null || break
        sleep 0.05
    done
    touch "$gate/open"
    statuses=
    for seed in 1 2; do
        status=0
        wait "${pids[seed]}" || status=$?
        statuses+=$status
    done
    case $statuses in
    01) loser=2 ;;
    10) loser=1 ;;
    *) fail "two runs at once, trial $trial: exit statuses $statuses" ;;
    esac
    grep -qx "pxn-parallel: another pxn-parallel is writing to $tmp/rivals$trial, a run with other settings (.*); name another directory with -o" \
        "$tmp/rival$loser.log" || fail "two runs at once, trial $trial: $(cat "$tmp/rival$loser.log")"
done

# A signal to pxn-parallel alone, as a batch system sends one, stops its
# jobs at once; the finished ones are kept for the rerun, and it says so.
# Job 1 (seed 683763182 of seed 12345) ends; the others wait in a child
# whose pid they note, to show that it ends too.
hold=$tmp/hold
stand_in "$hold" <<EOF
#!/bin/sh
answers=\$(cat)
if [ "\$(echo "\$answers" | sed -n 3p)" != 683763182 ]; then
    sleep 60 &
    echo \$! >>$hold/waiting
    wait
fi
printf '%s\n' "\$answers" | exec $build/pxn
EOF
"$pp" --bootstrap 4 --seed 12345 -o "$tmp/unheld" "$primates" >/dev/null
for sig in TERM INT; do
    held=$tmp/held.$sig
    : >"$hold/waiting"
    # Job control gives it a process group of its own, and leaves SIGINT to
    # it, which a script's background command ignores.
    set -m
    "$hold/pxn-parallel" --bootstrap 4 --seed 12345 -j 4 -o "$held" "$primates" >"$held.log" 2>&1 &
    victim=$!
    set +m
    for _ in $(seq 200); do
        [ ! -d "$held/jobs/1" ] || [ "$(wc -l <"$hold/waiting")" -lt 3 ] || break
        sleep 0.05
    done
    kill -"$sig" "$victim"
    for _ in $(seq 100); do
        kill -0 "$victim" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$victim" 2>/dev/null || fail "SIG$sig: still running 10 s after it"
    status=0
    wait "$victim" || status=$?
    [ "$status" -eq 130 ] || fail "SIG$sig: exit status $status"
    # A process killed stays a zombie until reaped.
    for waiting in $(cat "$hold/waiting"); do
        for _ in $(seq 50); do
            [[ "$(ps -o stat= -p "$waiting")" == [^Z]* ]] || break
            sleep 0.1
        done
        [[ "$(ps -o stat= -p "$waiting")" != [^Z]* ]] || fail "SIG$sig: a job still runs"
    done
    grep -qx "pxn-parallel: stopped by SIG$sig; the 1 job done is kept in $held/jobs, and the same command again runs the others" \
        "$held.log" || fail "SIG$sig: $(cat "$held.log")"
    [ -d "$held/jobs/1" ] && [ ! -e "$held/consensus" ] || fail "SIG$sig: jobs $(ls "$held/jobs")"
    "$pp" --bootstrap 4 --seed 12345 -o "$held" "$primates" >"$held.log"
    grep -q ': 3 to run, 1 done before$' "$held.log" || fail "SIG$sig, run again: $(cat "$held.log")"
    same_results "$tmp/unheld" "$held" "SIG$sig, run again"
done

# 5. A failed job: reported with pxn's message after the others ended, the
# command fails, and once the fault is mended a rerun runs only that job.
bad=$tmp/bad
# The job with seed 863327583 (job 2 of seed 12345) gets no bootstrap answer.
stand_in "$bad" <<EOF
#!/bin/sh
answers=\$(cat)
[ "\$(echo "\$answers" | sed -n 3p)" = 863327583 ] && answers=\$(echo "\$answers" | head -n 2)
printf '%s\n' "\$answers" | exec $build/pxn
EOF
for stream in "" 1; do
    failed=$tmp/failed$stream
    export PXN_PARALLEL_STREAM=$stream
    status=0
    "$bad/pxn-parallel" --bootstrap 4 --seed 12345 -j 4 -o "$failed" "$primates" >/dev/null 2>"$failed.err" ||
        status=$?
    [ "$status" -eq 1 ] || fail "failed job: exit status $status"
    grep -qx 'pxn-parallel: replicate 2 (seed 863327583) failed: FATAL ERROR: end-of-file on standard input' \
        "$failed.err" || fail "failed job: $(cat "$failed.err")"
    grep -q '^pxn-parallel: 1 of 4 replicates failed' "$failed.err" || fail "failed job: no count"
    [ -d "$failed/jobs/1" ] && [ -d "$failed/jobs/3" ] && [ -d "$failed/jobs/4" ] ||
        fail "failed job: the others did not end"
    [ -f "$failed/jobs/2.failed/report" ] && [ ! -e "$failed/jobs/2" ] || fail "failed job: its report"
    [ ! -e "$failed/consensus" ] || fail "failed job: a consensus all the same"
    "$pp" --bootstrap 4 --seed 12345 -o "$failed" "$primates" >"$tmp/rerun.log"
    grep -q ': 1 to run, 3 done before$' "$tmp/rerun.log" || fail "failed job: rerun: $(cat "$tmp/rerun.log")"
    [ ! -e "$failed/jobs/2.failed" ] && [ -s "$failed/consensus" ] || fail "failed job: rerun results"
done
unset PXN_PARALLEL_STREAM
# A replicate whose tally cannot be made (here by a pxn-consensus that
# refuses the trees of the job with seed 863327583) fails with its words.
untallied=$tmp/untallied
mkdir "$untallied"
cp "$pp" "$untallied/pxn-parallel"
ln -s "$build/pxn" "$untallied/pxn"
cat >"$untallied/pxn-consensus" <<EOF
#!/bin/sh
if [ "\$1" = --tally ] && grep -q '^seed  *= 863327583\$' report; then
    echo "pxn-consensus: outtree: line 1, column 1: expected a name or '('" >&2
    exit 1
fi
exec $build/pxn-consensus "\$@"
EOF
chmod +x "$untallied/pxn-consensus"
for stream in "" 1; do
    status=0
    PXN_PARALLEL_STREAM=$stream "$untallied/pxn-parallel" --bootstrap 3 --seed 12345 -o "$untallied/out$stream" \
        "$primates" >/dev/null 2>"$untallied/err" || status=$?
    grep -qx "pxn-parallel: replicate 2 (seed 863327583) failed: pxn-consensus --tally on $(uname -n): pxn-consensus: outtree: line 1, column 1: expected a name or '('" \
        "$untallied/err" && [ "$status" -eq 1 ] || fail "a tally that fails${stream:+, streamed}: status $status, $(cat "$untallied/err")"
done
# A pxn killed by SIGKILL, as by the kernel's out-of-memory killer, is named
# so, without the shell's notice of it; a job whose result never came back
# (its shell killed) is named so, and the count points at reports only where
# there are some. The pxn below does either to the job with the seed
# KILL_PXN or KILL_JOB.
killer=$tmp/killer
stand_in "$killer" <<EOF
#!/bin/sh
answers=\$(cat)
seed=\$(echo "\$answers" | sed -n 3p)
if [ "\$seed" = "\$KILL_PXN" ]; then
    echo 'Replicate:      Rearrangements: Trees:          Length:'
    kill -KILL \$\$
fi
[ "\$seed" != "\$KILL_JOB" ] || kill -KILL \$(ps -o ppid= -p \$PPID)
printf '%s\n' "\$answers" | exec $build/pxn
EOF
oom="pxn-parallel: replicate 2 (seed 863327583) failed: pxn was killed by signal 9 (SIGKILL) on $(uname -n), most likely by the kernel's out-of-memory killer (its log tells); fewer jobs at once (-j) leave each more memory"
lost="pxn-parallel: replicate 3 (seed 229142925) failed: no result came back (see GNU parallel's messages above)"
for stream in "" 1; do
    for kill in "863327583 -" "863327583 229142925" "- 229142925"; do
        read -r kill_pxn kill_job <<<"$kill"
        what="$kill_pxn killed, $kill_job lost${stream:+, streamed}"
        out=$tmp/oom$stream.${kill// /.}
        status=0
        PXN_PARALLEL_STREAM=$stream KILL_PXN=$kill_pxn KILL_JOB=$kill_job "$killer/pxn-parallel" --bootstrap 4 \
            --seed 12345 -j 4 -o "$out" "$primates" >/dev/null 2>"$tmp/oom.err" || status=$?
        [ "$status" -eq 1 ] || fail "$what: exit status $status"
        {
            [ "$kill_pxn" = - ] || echo "$oom"
            [ "$kill_job" = - ] || echo "$lost"
            if [ "$kill_pxn" = - ]; then
                echo "pxn-parallel: 1 of 4 replicates failed; run the same command again to retry them"
            else
                echo "pxn-parallel: $(echo $kill | grep -o '[0-9]*' | wc -l) of 4 replicates failed (reports in $out/jobs/I.failed); run the same command again to retry them"
            fi
        } | diff - "$tmp/oom.err" >/dev/null || fail "$what: $(cat "$tmp/oom.err")"
    done
done

# 6. A finish: each job runs pxn from its command line, and writes what that
# command run by hand with the job's seed writes; the combined files read
# its report as they read the dialogue's.
hand=$tmp/hand
mkdir "$hand"
ln -s "$woodmouse" "$hand/infile"
# Run by hand as job I of DIR was, with options OPTION...; its report but for
# the times.
by_hand() {
    local dir=$1 i=$2
    shift 2
    (cd "$hand" && "$build/pxn" -i infile -o outtree --seed "$(awk -v i="$i" 'NR == i + 1 { print $2 }' \
        "$dir/table")" "$@" | grep -v ' at: ' >report)
    cmp -s "$hand/outtree" "$dir/jobs/$i/outtree" || fail "$*: job $i's trees are not those of pxn by hand"
    grep -v ' at: ' "$dir/jobs/$i/report" | cmp -s - "$hand/report" ||
        fail "$*: job $i's report is not that of pxn by hand"
}
"$pp" --searches 3 --seed 5 --polish -o "$tmp/polish" "$woodmouse" >"$tmp/polish.log"
for i in 1 2 3; do by_hand "$tmp/polish" "$i" --polish; done
grep -qx 'options --polish' "$tmp/polish/settings" || fail "--polish: $(cat "$tmp/polish/settings")"
grep -qx 'Each search was finished by subtree moves and reconnections until none was shorter.' "$tmp/polish/jobs/1/report" ||
    fail "--polish: not finished"
# Every search finds length 68 here; the table and the merged trees are
# those of the jobs.
read -r _ _ iter trees length <<<"$(sed -n 2p "$tmp/polish/table")"
grep -qx "Rearrangements tried: $iter" "$tmp/polish/jobs/1/report" &&
    grep -q "^$trees equally parsimonious trees of length $length written" "$tmp/polish/jobs/1/report" ||
    fail "--polish: table row $iter $trees $length"
grep -q ': length 68 reached by 3 of 3 searches;' "$tmp/polish.log" || fail "--polish: $(cat "$tmp/polish.log")"
for i in 1 2 3; do cat "$tmp/polish/jobs/$i/outtree"; done >"$tmp/polish3"
"$build/pxn-consensus" --distinct "$tmp/polish3" | cmp -s - "$tmp/polish/outtree" ||
    fail "--polish: the merged trees are not the searches' distinct ones"
# A bootstrap, the second time as from machines that cannot see the
# directory.
"$pp" --bootstrap 3 --seed 5 --ratchet 2 --all-trees -j 1 -o "$tmp/ratchet" "$woodmouse" >/dev/null
PXN_PARALLEL_STREAM=1 "$pp" --bootstrap 3 --seed 5 --ratchet 2 --all-trees -j 3 -o "$tmp/ratchet.stream" "$woodmouse" >/dev/null
same_results "$tmp/ratchet" "$tmp/ratchet.stream" "--ratchet 2, -j 1 against streamed"
by_hand "$tmp/ratchet" 2 --bootstrap 1 --ratchet 2
grep -q 'then by 2 rounds of the parsimony ratchet\.$' "$tmp/ratchet/jobs/3/report" || fail "--ratchet 2: not finished"
for i in 1 2 3; do awk '/^Replicate: / { getline; print $2, $3, $4 }' "$tmp/ratchet/jobs/$i/report"; done |
    cmp -s - <(awk 'NR > 1 { print $2, $3, $4 }' "$tmp/ratchet/report") ||
    fail "--ratchet 2: the report's rows are not the replicates'"
[ -s "$tmp/ratchet/consensus" ] || fail "--ratchet 2: no consensus"
# A bare --ratchet leaves the rounds to pxn (until 100 in a row find nothing
# shorter, for primates), and a bare --ratchet resumes it.
"$pp" --bootstrap 1 --seed 5 --ratchet -o "$tmp/ratchet20" "$primates" >/dev/null
grep -qx 'options --ratchet' "$tmp/ratchet20/settings" || fail "bare --ratchet: $(cat "$tmp/ratchet20/settings")"
grep -q 'then by the parsimony ratchet until 100 rounds in a row found no shorter tree, starting afresh' "$tmp/ratchet20/jobs/1/report" ||
    fail "bare --ratchet: not pxn's rounds"
"$pp" --bootstrap 1 --ratchet -o "$tmp/ratchet20" "$primates" >"$tmp/ratchet20.log"
grep -q ': 0 to run, 1 done before$' "$tmp/ratchet20.log" || fail "bare --ratchet again: $(cat "$tmp/ratchet20.log")"
# A pxn that refuses its command line (as one without the finish would) is
# named by its message, not by its usage after it.
old=$tmp/old
printf '#!/bin/sh\nexec %s "$@" --new\n' "$build/pxn" | stand_in "$old"
status=0
"$old/pxn-parallel" --searches 1 --seed 12345 --polish -o "$tmp/oldrun" "$primates" >/dev/null 2>"$tmp/old.err" ||
    status=$?
[ "$status" -eq 1 ] || fail "refused command line: exit status $status"
grep -qx "pxn-parallel: search 1 (seed 683763182) failed: pxn: unknown argument '--new'" "$tmp/old.err" ||
    fail "refused command line: $(cat "$tmp/old.err")"

# 7. Formats and pxn's options: the woodmouse sequences as FASTA, gzip-compressed FASTA and
# NEXUS, each found from its first bytes, and with names longer than 10 as
# FASTA and as relaxed PHYLIP (--format relaxed, passed on), give the bytes
# of the PHYLIP file, or of each other; their jobs run pxn's command line,
# and a plain PHYLIP file's the dialogue.
formats=$tmp/formats
mkdir "$formats"
awk 'NR > 1 { print ">" $1; print $2 }' "$woodmouse" >"$formats/wm.fasta"
gzip -c "$formats/wm.fasta" >"$formats/wm.fasta.gz"
{
    printf '#NEXUS\nbegin data;\n dimensions ntax=15 nchar=965;\n format datatype=dna missing=? gap=-;\n matrix\n'
    awk 'NR > 1 { print $1, $2 }' "$woodmouse"
    printf ' ;\nend;\n'
} >"$formats/wm.nex"
awk 'NR > 1 { print ">" $1 "_of_the_woodmouse"; print $2 }' "$woodmouse" >"$formats/long.fasta"
awk 'NR == 1 { print; next } { print $1 "_of_the_woodmouse", $2 }' "$woodmouse" >"$formats/long.phy"
"$pp" --bootstrap 4 --seed 7 -o "$formats/phy" "$woodmouse" >/dev/null
grep -q '^Enter I for INTERLEAVED or S for SEQUENTIAL:$' "$formats/phy/jobs/1/report" ||
    fail "plain PHYLIP: not the dialogue"
# Each alignment, the run whose bytes it must give (- for none) and options.
for f in "wm.fasta phy" "wm.fasta.gz phy" "wm.nex phy" "long.fasta -" "long.phy long.fasta.out --format relaxed"; do
    read -r name against opts <<<"$f"
    # shellcheck disable=SC2086
    "$pp" --bootstrap 4 --seed 7 $opts -o "$formats/$name.out" "$formats/$name" >"$formats/log" 2>&1 ||
        fail "$name $opts: $(cat "$formats/log")"
    ! grep -q '^Enter ' "$formats/$name.out/jobs/1/report" || fail "$name: the dialogue"
    [ "$against" = - ] || same_results "$formats/$against" "$formats/$name.out" "$name $opts against $against"
done
grep -q "_of_the_woodmouse" "$formats/long.fasta.out/consensus" || fail "long names: $(head -c 300 "$formats/long.fasta.out/consensus")"
grep -qx 'options --format relaxed' "$formats/long.phy.out/settings" || fail "--format relaxed: $(cat "$formats/long.phy.out/settings")"
# A strict PHYLIP file that is not, named so by pxn: the whole of its
# message, and the advice after it, which the dialogue leaves out.
for how in options dialogue; do
    status=0
    "$pp" --bootstrap 2 --seed 7 $([ $how = dialogue ] || echo --format phylip) -o "$formats/wrong.$how" \
        "$formats/long.phy" >/dev/null 2>"$formats/err" || status=$?
    grep -qx "pxn-parallel: replicate 1 (seed 602274940) failed: ERROR: BAD BASE: .* / FATAL ERROR: see above / The file reads as relaxed PHYLIP, where each name runs to the first blank or tab and may be longer than 10 characters: give pxn --format relaxed." \
        "$formats/err" && [ "$status" -eq 1 ] || fail "strict PHYLIP that is not, $how: status $status, $(cat "$formats/err")"
done
grep -q '^Enter I for INTERLEAVED' "$formats/wrong.dialogue/jobs/1.failed/report" || fail "strict PHYLIP that is not: not the dialogue"
status=0
"$pp" --bootstrap 2 --seed 7 --format phylip -o "$formats/wrong2" "$formats/wm.fasta" >/dev/null 2>"$formats/err" || status=$?
grep -qx "pxn-parallel: replicate 1 (seed 602274940) failed: ERROR: infile is in FASTA format (it begins with '>'), not in PHYLIP format. pxn reads it as it is without --format, or with --format fasta. / FATAL ERROR: see above" \
    "$formats/err" && [ "$status" -eq 1 ] || fail "FASTA as PHYLIP: status $status, $(cat "$formats/err")"
# --keep N and --threads N go to every job (a pxn that notes its command
# line shows it); --keep is one of the settings, and each job holds at most
# N trees, while the threads change nothing, so a run resumes with others.
noted=$tmp/noted
printf '#!/bin/sh\necho "$*" >>%s/args\nexec %s "$@"\n' "$noted" "$build/pxn" | stand_in "$noted"
"$noted/pxn-parallel" --bootstrap 3 --seed 5 --keep 003 -T 2 -o "$formats/keep" "$woodmouse" >/dev/null
[ "$(grep -c -- '--bootstrap 1 --keep 3 --threads 2$' "$noted/args")" -eq 3 ] || fail "--keep, --threads: $(cat "$noted/args")"
grep -qx 'options --keep 3' "$formats/keep/settings" || fail "--keep: $(cat "$formats/keep/settings")"
for i in 1 2 3; do
    grep -qx 'trees 3' "$formats/keep/jobs/$i/tally" &&
        grep -qx 'Note: the limit of 3 trees held at once was reached; other trees of the same length may exist.' \
            "$formats/keep/jobs/$i/report" || fail "--keep 3: job $i"
done
"$pp" --bootstrap 3 --seed 5 --ratchet 2 --all-trees --threads 3 -o "$formats/threads" "$woodmouse" >/dev/null
same_results "$tmp/ratchet" "$formats/threads" "--ratchet 2 --threads 3 against --ratchet 2"
"$pp" --bootstrap 3 --seed 5 --ratchet 2 --all-trees -o "$formats/threads" "$woodmouse" >"$formats/log"
grep -q ': 0 to run, 3 done before$' "$formats/log" || fail "--threads, resumed without: $(cat "$formats/log")"
# Values after '=' or, for a short option, at once, and the alignment as
# -i: the same run.
"$pp" --bootstrap=3 --seed=5 --ratchet=2 -j1 --keep=2 -T2 --format=phylip -o"$formats/eq" -i "$woodmouse" >/dev/null
"$pp" --bootstrap 3 --seed 5 --ratchet 2 -j 1 --keep 2 --threads 2 --format phylip -o "$formats/spaced" "$woodmouse" >/dev/null
cmp -s "$formats/eq/settings" "$formats/spaced/settings" || fail "--opt=value: $(cat "$formats/eq/settings")"
same_results "$formats/spaced" "$formats/eq" "--opt=value against --opt value"
# A gzip stream cut short stops the run before anything starts.
head -c 300 "$formats/wm.fasta.gz" >"$formats/cut.fasta.gz"

# 8. Support from the replicates' tallies, made in the jobs: the same, split
# for split and percent for percent, as pxn-consensus --majority --report
# over every replicate's trees, on the woodmouse sequences with --keep 100
# (9 of the 12 replicates hold that limit) and on the primates (replicates
# of one tree and of two). --all-trees keeps those trees, and the same
# combined files besides.
sup=$tmp/support
mkdir "$sup"
for run in "woodmouse 9 --keep 100" "primates 0"; do
    read -r name limited opts <<<"$run"
    all=$sup/$name.all
    # shellcheck disable=SC2086
    "$pp" --bootstrap 12 --seed 11 $opts --all-trees -o "$all" "$src/examples/$name.phy" >/dev/null
    # shellcheck disable=SC2086
    "$pp" --bootstrap 12 --seed 11 $opts -o "$sup/$name" "$src/examples/$name.phy" >/dev/null
    [ "$(grep -l '^Note: the limit of 100 trees held at once was reached' "$all"/jobs/*/report | wc -l)" -eq "$limited" ] ||
        fail "$name: not $limited replicates at their limit"
    "$build/pxn-consensus" --majority --report "$all/report" "$all/outtree" | cmp -s - "$all/consensus" ||
        fail "$name: the consensus is not that of every replicate's trees"
    "$build/pxn-consensus" --splits --report "$all/report" "$all/outtree" >"$sup/trees.splits"
    "$build/pxn-consensus" --splits "$all/tally" | cmp -s - "$sup/trees.splits" ||
        fail "$name: the tally's splits are not those of every replicate's trees"
    for i in $(seq 12); do cat "$all/jobs/$i/outtree"; done | cmp -s - "$all/outtree" ||
        fail "$name: outtree is not the replicates' trees in order"
    for f in table report tally consensus; do
        cmp -s "$all/$f" "$sup/$name/$f" || fail "$name: $f differs with --all-trees"
    done
    grep -qx 'options --all-trees' "$all/settings" || [ -n "$opts" ] || fail "--all-trees: $(cat "$all/settings")"
done
# A replicate that is not of the run stops the combining with one message,
# and the files stay as they were: a job copied from another run's
# directory, a tally of other leaves, a tally cut short or not one.
for bad in "other run" "other leaves" "cut short" "not a tally"; do
    wrong=$sup/wrong
    rm -rf "$wrong" && cp -a "$sup/primates" "$wrong"
    case $bad in
    "other run")
        rm -rf "$wrong/jobs/3" && cp -a "$boot/jobs/3" "$wrong/jobs/3"
        why="its report is of seed 653274093, not 625174436"
        ;;
    "other leaves")
        cp "$sup/woodmouse/jobs/3/tally" "$wrong/jobs/3/tally"
        why="its tally has 15 leaves, where that of replicate 1 has 14"
        ;;
    "cut short")
        head -n 30 "$sup/primates/jobs/3/tally" >"$wrong/jobs/3/tally"
        why="its tally is cut short"
        ;;
    "not a tally")
        cp "$primates" "$wrong/jobs/3/tally"
        why="its tally is not one of pxn-consensus"
        ;;
    esac
    rm -rf "$sup/before" && cp -a "$wrong" "$sup/before"
    status=0
    "$pp" --bootstrap 12 -o "$wrong" "$primates" >/dev/null 2>"$sup/err" || status=$?
    echo "pxn-parallel: $wrong/jobs/3 is not replicate 3 of this run: $why; remove it and run the same command again, which runs it anew" |
        diff - "$sup/err" >/dev/null && [ "$status" -eq 1 ] || fail "$bad: status $status, $(cat "$sup/err")"
    diff -r "$sup/before" "$wrong" >/dev/null || fail "$bad: the directory changed"
done
# As the message says: the job runs again, and the run is whole.
rm -rf "$wrong/jobs/3"
"$pp" --bootstrap 12 -o "$wrong" "$primates" >/dev/null
same_results "$sup/primates" "$wrong" "a wrong replicate run anew"

# 9. Both at once: the replicates are those of --bootstrap R alone; the
# searches those of --searches K alone with the seed of job 0 (481878420 for
# seed 7), with the finish, which the replicates go without; best.tre is
# every distinct tree of the shortest searches, each labelled with its
# support in the replicates.
both=$tmp/both
"$pp" --bootstrap 6 --searches 3 --ratchet 2 --seed 7 -o "$both" "$woodmouse" >"$tmp/both.log"
"$pp" --bootstrap 6 --seed 7 --all-trees -o "$tmp/both.boot" "$woodmouse" >/dev/null
"$pp" --searches 3 --ratchet 2 --seed 481878420 -o "$tmp/both.search" "$woodmouse" >/dev/null
for f in report tally consensus; do
    cmp -s "$both/$f" "$tmp/both.boot/$f" || fail "both: $f is not that of the replicates alone"
done
for i in 1 2 3; do
    cmp -s "$both/jobs/s$i/outtree" "$tmp/both.search/jobs/$i/outtree" || fail "both: search $i"
    grep -q 'then by 2 rounds of the parsimony ratchet\.$' "$both/jobs/s$i/report" || fail "both: search $i not finished"
done
! grep -l 'ratchet' "$both"/jobs/[0-9]*/report >/dev/null || fail "both: a replicate finished"
"$build/pxn-consensus" --support-on "$tmp/both.search/outtree" --report "$tmp/both.boot/report" "$tmp/both.boot/outtree" |
    cmp -s - "$both/best.tre" || fail "both: best.tre is not the best trees with their support"
[ "$(grep -c ';' "$both/best.tre")" -eq "$(grep -c ';' "$tmp/both.search/outtree")" ] || fail "both: not every best tree"
{
    echo "Job:            Seed:           Rearrangements: Trees:          Length:"
    sed 1d "$tmp/both.boot/table"
    sed -e 1d -e 's/^\([0-9]\) /s\1/' "$tmp/both.search/table"
} | cmp -s - "$both/table" || fail "both: table $(cat "$both/table")"
[ ! -e "$both/outtree" ] || fail "both: the replicates' trees kept without --all-trees"
grep -qx "pxn-parallel: length 68 reached by 3 of 3 searches; $(grep -c ';' "$both/best.tre") distinct trees of that length, with the support of 6 replicates, in $both/best.tre; the replicates' majority-rule consensus in $both/consensus" \
    "$tmp/both.log" || fail "both: $(cat "$tmp/both.log")"
grep -qx 'mode bootstrap and search' "$both/settings" || fail "both: $(cat "$both/settings")"
# One search more runs only that one.
"$pp" --bootstrap 6 --searches 4 --ratchet 2 -o "$both" "$woodmouse" >"$tmp/both.log"
grep -q ': 1 to run, 9 done before$' "$tmp/both.log" && [ -d "$both/jobs/s4" ] || fail "both, one search more: $(cat "$tmp/both.log")"

# 10. Refusals: exit status 2 for the command line, 1 for a directory that
# holds something else; on standard error, where 'pxn-parallel ... > log'
# still shows them, and nothing on standard output.
expect() {
    local want=$1 text=$2 status=0
    shift 2
    "$pp" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" -eq "$want" ] || fail "$*: exit status $status, not $want"
    grep -qF -- "$text" "$tmp/err" || fail "$*: $(cat "$tmp/err")"
    [ ! -s "$tmp/out" ] || fail "$*: on standard output: $(cat "$tmp/out")"
}
mkdir "$tmp/other"
touch "$tmp/other/notes"
expect 2 "give --bootstrap R or --searches K" "$primates"
expect 2 "--bootstrap is given twice" --bootstrap 2 --bootstrap 2 "$primates"
expect 2 "--searches is given twice" --searches 2 --bootstrap 3 --searches=2 "$primates"
expect 2 "--all-trees keeps the trees of bootstrap replicates; those of searches are always kept" \
    --searches 2 --all-trees "$primates"
expect 2 "option '--all-trees' takes no value, but was given '--all-trees=1'" --bootstrap 2 --all-trees=1 "$primates"
expect 2 "wants a count from 1 to 1000000" --bootstrap 0 "$primates"
expect 2 "wants a count from 1 to 1000000" --searches 1000001 "$primates"
expect 2 "wants an integer from 0 to 900000000" --bootstrap 2 --seed 900000001 "$primates"
expect 2 "wants an integer from 0 to 900000000" --bootstrap 2 --seed -1 "$primates"
expect 2 "-j wants a number of jobs" --bootstrap 2 -j 0 "$primates"
expect 2 "unknown option '--fast'" --bootstrap 2 --fast "$primates"
expect 2 "needs a value" --bootstrap
expect 2 "--only wants jobs FIRST-LAST" --bootstrap 5 --seed 1 --only 4-6 "$primates"
expect 2 "--only wants jobs FIRST-LAST" --bootstrap 5 --seed 1 --only 3-2 "$primates"
expect 2 "--only needs --seed" --bootstrap 5 --only 1-2 -o "$tmp/new" "$primates"
expect 2 "no ALIGNMENT given" --bootstrap 2
for rounds in 0 x 5x 100001 99999999999999999999; do
    expect 2 "--ratchet wants an integer in the range 1 to 100000 inclusive, but was given '$rounds'" \
        --searches 2 --ratchet "$rounds" "$primates"
done
expect 2 "--polish and --ratchet are one choice; --ratchet was given after the other" \
    --searches 2 --polish --ratchet 3 "$primates"
expect 2 "--polish and --ratchet are one choice; --polish was given after the other" \
    --searches 2 --ratchet --polish "$primates"
expect 2 "--polish is given twice" --searches 2 --polish --polish "$primates"
expect 1 "cannot read the alignment" --bootstrap 2 "$tmp/none.phy"
expect 1 "the alignment $formats/cut.fasta.gz is not a whole gzip stream: it was cut short or is damaged" \
    --bootstrap 2 -o "$tmp/never" "$formats/cut.fasta.gz"
[ ! -e "$tmp/never" ] || fail "a gzip stream cut short: $tmp/never made"
expect 2 "--format wants phylip, relaxed, fasta or nexus, but was given 'fast'" --bootstrap 2 --format fast "$primates"
for bad in "--keep 0" "--keep 10001" "--keep x" "--threads 0" "-T 257" "-T 1e2"; do
    read -r opt value <<<"$bad"
    range=$([ "$opt" = --keep ] && echo 10000 || echo 256)
    expect 2 "${opt/-T/--threads} wants an integer in the range 1 to $range inclusive, but was given '$value'" \
        --bootstrap 2 $bad "$primates"
done
expect 2 "option '--slow' takes no value, but was given '--slow=yes'" --bootstrap 2 --slow=yes "$primates"
expect 2 "option '--version' takes no value, but was given '--version='" --version= "$primates"
expect 2 "--ratchet wants an integer in the range 1 to 100000 inclusive, but was given ''" \
    --bootstrap 2 --ratchet= "$primates"
expect 2 "--seed wants an integer from 0 to 900000000, not ''" --bootstrap 2 --seed= "$primates"
expect 2 "--bootstrap wants a count from 1 to 1000000, not 'x'" --bootstrap=x "$primates"
expect 2 "-j wants a number of jobs from 1 up, not '0'" --bootstrap 2 -j0 "$primates"
expect 2 "unknown option '--fast=1'" --bootstrap 2 --fast=1 "$primates"
expect 2 "-i wants a file name, but was given ''" --bootstrap 2 -i ''
expect 2 "one ALIGNMENT only, not '$primates' and '$woodmouse'" --bootstrap 2 -i "$primates" "$woodmouse"
expect 2 "--keep is given twice" --bootstrap 2 --keep 2 --keep 2 "$primates"
expect 1 "holds a run with other settings" --bootstrap 3 --seed 5 --keep 4 -o "$formats/keep" "$woodmouse"
expect 2 "--format is given twice" --bootstrap 2 --format fasta --format fasta "$primates"
expect 2 "--interleaved is a PHYLIP layout; a NEXUS file has none (--format nexus)" \
    --bootstrap 2 --interleaved --format nexus "$primates"
expect 1 "holds files but no run of pxn-parallel" --bootstrap 2 -o "$tmp/other" "$primates"
expect 1 "holds a run with other settings" --bootstrap 2 --seed 8 -o "$tmp/boot10" "$woodmouse"
expect 1 "holds a run with other settings" --bootstrap 2 --seed 7 --gap-fifth -o "$tmp/boot10" "$woodmouse"
expect 1 "holds a run with other settings" --searches 2 --seed 7 -o "$tmp/boot10" "$woodmouse"
expect 1 "holds a run with other settings" --bootstrap 2 --seed 7 -o "$tmp/boot10" "$primates"
expect 1 "holds a run with other settings" --searches 3 --seed 5 -o "$tmp/polish" "$woodmouse"
expect 1 "holds a run with other settings" --searches 3 --seed 5 --ratchet 1 -o "$tmp/polish" "$woodmouse"
# An sshloginfile that names no machine, or holds a line that GNU parallel
# would take for a shell command, is refused before anything starts.
printf '' >"$tmp/empty-logins"
printf '# none yet\n\n' >"$tmp/comment-logins"
printf ':\nthis is junk\n' >"$tmp/junk-logins"
printf '4/:\nnode1 (x)\n' >"$tmp/shell-logins"
for logins in empty comment junk shell; do
    case $logins in
    empty | comment) text="the sshloginfile $tmp/$logins-logins names no machine (: is this one)" ;;
    junk) text="line 2 of the sshloginfile $tmp/junk-logins ('this is junk') names no command of this machine: this" ;;
    shell) text="line 2 of the sshloginfile $tmp/shell-logins ('node1 (x)') is not an sshlogin: [N/][USER@]HOST, an ssh command and its options before the HOST, or :" ;;
    esac
    expect 1 "$text" --bootstrap 2 --seed 1 --sshloginfile "$tmp/$logins-logins" -o "$tmp/never" "$primates"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] && [ ! -e "$tmp/never" ] || fail "sshloginfile $logins: $(head -c 300 "$tmp/err")"
done
"$pp" --help >"$tmp/help"
grep -q '^usage: pxn-parallel --bootstrap R' "$tmp/help" || fail "--help"
"$pp" -h | cmp -s - "$tmp/help" || fail "-h"
for v in --version -V; do
    [ "$("$pp" $v)" = "pxn-parallel $("$build/pxn" --version | sed -n '1s/^pxn //p')" ] || fail "$v: $("$pp" $v)"
done
echo "ok: seeds, -j 1 against -j 8, distinct trees, killed and resumed, a full disk, starts, signals, failed jobs, a finish, formats and options, tallies, both at once, refusals"
