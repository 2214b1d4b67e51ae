#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end fault tests of the built program: outputs that cannot be
# written, input that ends or fails, every fatal path of the reader, one
# FAST and one bootstrap run, and runs stopped by a signal, a full disk or a
# closed pipe. Each case checks the exit status, the message with its
# end-of-run report, standard error (empty but for the program's own line, so
# a sanitizer report in the sanitizer build fails the case) and what became
# of outtree and outtree.partial.
#   tests/program/test_faults.sh PXN_BINARY SOURCE_DIR
#   tests/program/test_faults.sh --valgrind PXN_BINARY SOURCE_DIR
# The second form runs a FAST run and a fatal one under valgrind memcheck;
# it exits 77 (skipped) when valgrind is not installed.
set -uo pipefail
valgrind=()
if [ "${1:-}" = --valgrind ]; then
    shift
    if ! command -v valgrind >/dev/null 2>&1; then
        echo "SKIP: valgrind is not installed"
        exit 77
    fi
    valgrind=(valgrind -q --error-exitcode=99 --leak-check=full
              --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect)
fi
pxn=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$2
tmp=$(mktemp -d)
# A run left in the background, or a mount, goes with the script, even one
# that is stopped.
trap '[ "${pid:-0}" -eq 0 ] || kill "$pid" 2>/dev/null
      umount "$tmp/disk_full_"* 2>/dev/null; chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
passed=0 failed=0 skipped=0

FAST="S
U
1
F

"
BOOT3="S
U
1
F
3
"
OLD="old trees
"

# The case being run: its directory, and what the run left.
dir="" status=0 out="" err="" problems=()

# begin NAME INFILE_TEXT: a fresh directory holding infile (none when the
# text is -).
begin() {
    name=$1
    dir=$tmp/$name
    mkdir -p "$dir"
    [ "$2" = - ] || printf '%s' "$2" >"$dir/infile"
    problems=()
}

# run ANSWERS [REDIRECTION]: runs pxn in the case's directory with the
# answers on standard input; REDIRECTION is 'stdout-full', 'stdout-closed',
# 'stdin-closed' or 'limited-KB' (an address-space limit of KB kilobytes).
run() {
    local answers=$1 how=${2:-}
    printf '%s' "$answers" >"$tmp/$name.answers"
    (
        cd "$dir" || exit 98
        case $how in
        stdout-full) exec "${valgrind[@]}" "$pxn" <"$tmp/$name.answers" >/dev/full 2>"$tmp/$name.err" ;;
        stdout-closed) exec "${valgrind[@]}" "$pxn" <"$tmp/$name.answers" 2>"$tmp/$name.err" >&- ;;
        stdin-closed) exec "${valgrind[@]}" "$pxn" >"$tmp/$name.out" 2>"$tmp/$name.err" <&- ;;
        limited*) ulimit -v "${how#limited-}" && exec "$pxn" <"$tmp/$name.answers" >"$tmp/$name.out" 2>"$tmp/$name.err" ;;
        *) exec "${valgrind[@]}" "$pxn" <"$tmp/$name.answers" >"$tmp/$name.out" 2>"$tmp/$name.err" ;;
        esac
    )
    status=$?
    out=$(cat "$tmp/$name.out" 2>/dev/null; echo x)
    out=${out%x}
    err=$(cat "$tmp/$name.err")
}

# expect_status STATUS [STDERR]: the exit status, and standard error empty or
# the one line given.
expect_status() {
    [ "$status" -eq "$1" ] || problems+=("exit status $status, not $1")
    [ "$err" = "${2:-}" ] || problems+=("standard error: $err")
}

# The message (or one of the messages given), on a line of its own after
# the fatal-error words, then the end-of-run report as the last thing printed.
expect_fatal() {
    local tail=${out##*$'\nFATAL ERROR: '} message
    if [[ $out != *$'\nFATAL ERROR: '* ]]; then
        problems+=("no fatal error")
        return
    fi
    for message in "$@"; do
        [[ $tail != "$message"$'\n\nEnding at: '*$'\n\n' ]] || return
    done
    problems+=("fatal message is not '$*'")
}

expect_in_output() {
    [[ $out == *"$1"* ]] || problems+=("output lacks '$1'")
}

# expect_outtree TEXT, or expect_outtree - when there must be none.
expect_outtree() {
    if [ "$1" = - ]; then
        [ ! -e "$dir/outtree" ] || problems+=("an outtree was created")
    elif [ ! -f "$dir/outtree" ]; then
        problems+=("no outtree")
    elif [ "$(cat "$dir/outtree"; echo x)" != "$1"x ]; then
        problems+=("outtree holds '$(head -c 200 "$dir/outtree")'")
    fi
}

# No temporary file of outtree is left behind.
expect_no_temporary() {
    local f
    for f in "$dir"/outtree.*; do
        [ ! -e "$f" ] || [ "$f" = "$dir/outtree.partial" ] || problems+=("left behind: ${f##*/}")
    done
}

end() {
    if [ ${#problems[@]} -eq 0 ]; then
        passed=$((passed + 1))
        echo "ok: $name"
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
        printf '    %s\n' "${problems[@]}"
        printf '%s\n' "$out" | tail -15 | sed 's/^/    | /'
    fi
}

skip() {
    skipped=$((skipped + 1))
    echo "skipped: $1 ($2)"
}

gappy=$(cat "$src/tests/data/gappy10.phy")$'\n'
five() {
    local k
    for k in 1 2 3 4 5; do printf 'S%d        %s\n' "$k" "$1"; done
}

# A whole run of each kind: its trees, as many as the summary says.
begin fast_run "$gappy"
run "$FAST"
expect_status 0
expect_in_output $'\nRearrangements tried: '
trees=$(printf '%s' "$out" | sed -n 's/^\([0-9]*\) equally parsimonious trees of length [0-9]* written to file .outtree.$/\1/p')
[ -n "$trees" ] && [ "$(grep -c ';$' "$dir/outtree")" = "$trees" ] ||
    problems+=("outtree does not hold the trees the summary counts")
end

begin bootstrap_run "$gappy"
run "$BOOT3"
expect_status 0
expect_in_output $'\nReplicate:      Rearrangements: Trees:          Length:\n1   '
expect_in_output $'\n3               '
expect_in_output $'\nTotal rearrangements tried across all replicates: '
trees=$(printf '%s' "$out" | sed -n 's/^\([0-9]*\) trees written to file .outtree.$/\1/p')
[ -n "$trees" ] && [ "$(grep -c ';$' "$dir/outtree")" = "$trees" ] ||
    problems+=("outtree does not hold the trees the summary counts")
end

if [ ${#valgrind[@]} -gt 0 ]; then
    # Under valgrind one fatal path is enough: the rest share crash.
    begin bad_base_fatal "5 3
A         ACG
B         ACG
C         AXJ
D         ACG
E         ACG
"
    run "$FAST"
    expect_status 1
    expect_fatal "see above"
    end
    echo "$passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
fi

# outtree cannot be created.
begin outtree_is_a_directory "$gappy"
mkdir "$dir/outtree"
run "$FAST"
expect_status 1
expect_fatal "cannot create file 'outtree'"
[ -d "$dir/outtree" ] || problems+=("the directory outtree is gone")
end

if [ "$(id -u)" -eq 0 ]; then
    skip outtree_in_a_read_only_directory "root may write anywhere"
else
    begin outtree_in_a_read_only_directory "$gappy"
    chmod 555 "$dir"
    run "$FAST"
    chmod 755 "$dir"
    expect_status 1
    expect_fatal "cannot create file 'outtree'"
    expect_outtree -
    end
fi

# A full disk under outtree: the trees cannot be written. The error shows
# when a tree fills the stream's buffer, or else when the trees are flushed.
# One tree of the primates fits the buffer; the gappy data's many do not.
begin outtree_on_a_full_disk_one_tree "$(cat "$src/examples/primates.phy")"$'\n'
ln -s /dev/full "$dir/outtree"
run "$FAST"
expect_status 1
[[ $out != *"most parsimonious tree"* ]] || problems+=("a summary after the failure")
expect_fatal "file write error when writing best trees"
expect_no_temporary
end

begin outtree_on_a_full_disk_many_trees "$gappy"
ln -s /dev/full "$dir/outtree"
run "$BOOT3"
expect_status 1
expect_fatal "file error when writing unrooted tree"
expect_no_temporary
end

# Standard output that takes nothing: the run stops at the first question,
# before infile is read or outtree touched, and standard error says why.
STDOUT_LOST="pxn: standard output could not be written; fatal error: write error on standard output"
begin standard_output_on_a_full_disk "$gappy"
printf '%s' "$OLD" >"$dir/outtree"
run "$FAST" stdout-full
expect_status 1 "$STDOUT_LOST"
expect_outtree "$OLD"
end

begin standard_output_closed "$gappy"
printf '%s' "$OLD" >"$dir/outtree"
run "$FAST" stdout-closed
expect_status 1 "$STDOUT_LOST"
expect_outtree "$OLD"
end

begin standard_output_closed_no_outtree "$gappy"
run "$BOOT3" stdout-closed
expect_status 1 "$STDOUT_LOST"
expect_outtree -
end

# Standard input that fails or ends.
begin standard_input_closed "$gappy"
run "" stdin-closed
expect_status 1
expect_fatal "file error on standard input"
expect_outtree -
end

begin standard_input_ends "$gappy"
printf '%s' "$OLD" >"$dir/outtree"
run "S
U
1
F
"
expect_status 1
expect_fatal "end-of-file on standard input"
expect_outtree "$OLD"
end

# Every fatal path of reading and reducing the data, each with an outtree
# from before that must keep its content.
fatal_case() {
    local case_name=$1 infile=$2 message=$3 before=${4:-}
    begin "$case_name" "$infile"
    printf '%s' "$OLD" >"$dir/outtree"
    [ "$infile" != DIRECTORY ] || { rm -f "$dir/infile"; mkdir "$dir/infile"; }
    run "$FAST"
    expect_status 1
    expect_fatal "$message"
    [ -z "$before" ] || expect_in_output "$before"$'\n\nFATAL ERROR: '
    expect_outtree "$OLD"
    end
}
fatal_case no_infile - "cannot open file 'infile' for reading"
fatal_case infile_is_a_directory DIRECTORY "file error on file 'infile'"
fatal_case header_not_numeric "five 4
$(five ACGT)" "see above" \
    $'ERROR: a function asked for an inappropriate amount of memory -- 0 bytes\n       This can mean one of three things:\n       1.  There is a bug in the program;\n       2.  The data matrix is not a DNA matrix in PHYLIP 3.6 format; or\n       3.  The input file is corrupt -- i.e. not saved as text-only.'
fatal_case header_promising_millions "40000000 1
S1        A
" "see above" \
    "ERROR: end-of-line or end-of-file in the middle of species name for species 2"
fatal_case bad_base "5 4
S1        AC.T
" "see above" "ERROR: BAD BASE: . AT POSITION     3 OF SPECIES   1
Note: periods (.) may not be used as gap characters.
The correct gap character is (-).
Also, periods (.) may not be used to represent 'same
base as first sequence'. Give the single-letter code
for each base of each sequence."
fatal_case name_cut "5 4
S1        ACGT
S2
" "see above" "ERROR: end-of-line or end-of-file in the middle of species name for species 2"
fatal_case out_of_alignment "5 4
$(five ACGT | head -4)
S5        ACG" "see above" "ERROR: SEQUENCES OUT OF ALIGNMENT AT POSITION 3."
fatal_case four_sequences "4 2
$(five AC | head -4)
" "The data matrix must have at least 5 sequences."
fatal_case constant_columns_only "5 2
$(five AC)
" $'after constant columns are ignored, data matrix has\n0 columns, which is less than PXN\'s lower limit of\n1 columns.\n'

# Interleaved, the file ends after its first block.
begin interleaved_file_ends_early "5 8
$(five AC)
"
printf '%s' "$OLD" >"$dir/outtree"
run "I
U
1
F

"
expect_status 1
expect_fatal "file 'infile' ends after 2 of 8 sites"
expect_outtree "$OLD"
end

# Every column varies, yet some base fits every sequence of each: no tree
# is longer than any other. The search has begun but no replicate has
# finished, so an old outtree stays as it was and a line says so; without
# one, the run leaves an empty outtree.
no_change="5 3
A         AAA
B         NAR
C         A?A
D         RNA
E         A-W
"
begin every_tree_has_length_0 "$no_change"
printf '%s' "$OLD" >"$dir/outtree"
run "$FAST"
expect_status 1
expect_fatal "every tree has length 0: no column of the data needs a change on any tree
The file 'outtree' was left as it was before the run."
expect_outtree "$OLD"
expect_no_temporary
end

begin every_tree_has_length_0_no_outtree "$no_change"
run "$BOOT3"
expect_status 1
expect_fatal "every tree has length 0: no column of the data needs a change on any tree"
expect_outtree ""
expect_no_temporary
end

# ---------------------------------------------------------------------------
# Runs stopped by a signal, a full disk or a closed pipe. The old outtree
# comes through each byte for byte; outtree.partial holds exactly the trees
# of as many replicates as the line on standard error counts, the bytes an
# uninterrupted run of that many replicates writes; no temporary file is
# left behind.

woodmouse=$(cat "$src/examples/woodmouse.phy")$'\n'
random40=$(cat "$src/tests/data/random40x1000.phy")$'\n'
identical=$(cat "$src/tests/data/identical12of30.phy")$'\n'
declare -A signum=([INT]=2 [HUP]=1 [PIPE]=13 [TERM]=15)

# answers DURATION BOOTSTRAPS: the answers, seed 1, into ANSWERS.
ANSWERS=""
answers() { printf -v ANSWERS 'S\nU\n1\n%s\n%s\n' "$1" "$2"; }

# reference INFILE_TEXT DURATION BOOTSTRAPS: the directory of an
# uninterrupted run, with its outtree and stdout (runs are kept, keyed by
# their input).
reference() {
    local key ref
    key=$(printf '%s\n%s\n%s' "$1" "$2" "$3" | cksum | tr ' ' _)
    ref=$tmp/reference_$key
    if [ ! -f "$ref/outtree" ]; then
        mkdir -p "$ref"
        printf '%s' "$1" >"$ref/infile"
        answers "$2" "$3"
        (cd "$ref" && printf '%s' "$ANSWERS" | "$pxn" >stdout 2>&1)
    fi
    printf '%s' "$ref"
}

# expect_stopped SIGNAL OLD INFILE_TEXT DURATION [early]: the line on
# standard error, and outtree.partial as it counts. OLD is yes when an
# outtree was there; early, when the run may have stopped before the search.
finished=0
expect_stopped() {
    local sig=$1 left="'outtree' was left as it was"
    [ "$2" = yes ] || left="no 'outtree' was written"
    local re="^pxn: stopped by SIG$sig; ($left; (the trees of ([0-9]+) finished replicates? are in 'outtree.partial'|no replicate had finished)"
    [ "${5:-}" != early ] || re+="|'outtree' was not touched"
    re+=')$'
    finished=0
    if ! [[ $err =~ $re ]]; then
        problems+=("standard error: '$err'")
        return
    fi
    finished=${BASH_REMATCH[3]:-0}
    if [ "$finished" -eq 0 ]; then
        [ ! -e "$dir/outtree.partial" ] || problems+=("an outtree.partial with no replicate finished")
    elif ! cmp -s "$(reference "$3" "$4" "$finished")/outtree" "$dir/outtree.partial"; then
        problems+=("outtree.partial is not the trees of $finished replicates")
    fi
    expect_no_temporary
}

# start ANSWERS: pxn in the background in the case's directory, with the
# caught signals at their defaults (a script's background job ignores SIGINT).
pid=0
start() {
    printf '%s' "$1" >"$tmp/$name.answers"
    (cd "$dir" && exec env --default-signal=INT,HUP,TERM,PIPE "$pxn" <"$tmp/$name.answers" \
        >"$tmp/$name.out" 2>"$tmp/$name.err") &
    pid=$!
}

finish() {
    { wait "$pid"; } 2>/dev/null # the shell's own report of the signal
    status=$?
    out=$(cat "$tmp/$name.out")
    err=$(cat "$tmp/$name.err" 2>/dev/null)
}

# wait_until TEST...: polls until the test holds; false if the run ended or
# two minutes went by first.
wait_until() {
    local k
    for ((k = 0; k < 12000; k++)); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}
search_began() { compgen -G "$dir/outtree.??????" >/dev/null; }
rows_printed() { [ "$(grep -c '^[0-9]' "$tmp/$name.out")" -ge "$1" ]; }

for sig in INT HUP PIPE TERM; do
    # A bootstrap of thousands of replicates, stopped once three are done.
    begin "sig${sig}_during_a_bootstrap" "$woodmouse"
    printf '%s' "$OLD" >"$dir/outtree"
    answers F 100000
    start "$ANSWERS"
    wait_until rows_printed 3 || problems+=("no three replicates done")
    kill -s "$sig" "$pid"
    finish
    expect_status $((128 + signum[$sig])) "$err"
    expect_stopped "$sig" yes "$woodmouse" F
    [ "$finished" -ge 3 ] || problems+=("$finished replicates kept, not 3 or more")
    expect_outtree "$OLD"
    end

    # Stopped in the search of the first replicate (0.4 s): nothing to keep.
    begin "sig${sig}_before_a_replicate_finished" "$random40"
    answers S 1000
    start "$ANSWERS"
    wait_until search_began || problems+=("the search did not begin")
    kill -s "$sig" "$pid"
    finish
    expect_status $((128 + signum[$sig])) "$err"
    expect_stopped "$sig" no "$random40" S
    expect_outtree -
    end
done

# With standard error closed, the line has nowhere to go: it must not land
# in the trees kept.
begin signal_with_standard_error_closed "$woodmouse"
printf '%s' "$OLD" >"$dir/outtree"
answers F 100000
printf '%s' "$ANSWERS" >"$tmp/$name.answers"
(cd "$dir" && exec "$pxn" <"$tmp/$name.answers" >"$tmp/$name.out" 2>&-) &
pid=$!
wait_until rows_printed 3 || problems+=("no three replicates done")
kill -s TERM "$pid"
finish
expect_status 143
expect_outtree "$OLD"
rows=$(grep -c '^[0-9]' "$tmp/$name.out")
# The replicates printed, or one more whose row was not yet flushed.
cmp -s "$(reference "$woodmouse" F "$rows")/outtree" "$dir/outtree.partial" ||
    cmp -s "$(reference "$woodmouse" F $((rows + 1)))/outtree" "$dir/outtree.partial" ||
    problems+=("outtree.partial is not the trees of $rows or $((rows + 1)) replicates")
expect_no_temporary
end

# A tree file named by -o: its temporary file and the kept trees beside it,
# under its own name; outtree is never made.
begin signal_with_a_tree_file_named "$woodmouse"
mv "$dir/infile" "$dir/wood.phy"
mkdir "$dir/out"
printf '%s' "$OLD" >"$dir/out/trees.nwk"
(cd "$dir" && exec env --default-signal=INT,HUP,TERM,PIPE "$pxn" -i wood.phy -o out/trees.nwk \
    --seed 1 --bootstrap 100000 </dev/null >"$tmp/$name.out" 2>"$tmp/$name.err") &
pid=$!
wait_until rows_printed 3 || problems+=("no three replicates done")
kill -s TERM "$pid"
finish
expect_status 143 "$err"
re="^pxn: stopped by SIGTERM; 'out/trees.nwk' was left as it was; the trees of ([0-9]+) finished replicates? are in 'out/trees.nwk.partial'$"
if [[ $err =~ $re ]]; then
    cmp -s "$(reference "$woodmouse" F "${BASH_REMATCH[1]}")/outtree" "$dir/out/trees.nwk.partial" ||
        problems+=("out/trees.nwk.partial is not the trees of ${BASH_REMATCH[1]} replicates")
else
    problems+=("standard error: '$err'")
fi
[ "$(cat "$dir/out/trees.nwk")" = "${OLD%$'\n'}" ] || problems+=("out/trees.nwk was changed")
[ "$(cd "$dir" && find . -type f | sort | tr '\n' ' ')" = "./out/trees.nwk ./out/trees.nwk.partial ./wood.phy " ] ||
    problems+=("files left: $(cd "$dir" && find . -type f | tr '\n' ' ')")
end

# Stopped while trees are written: a debugger holds the run at a tree of the
# second replicate (the first has 137) or in the middle of 10000 trees, and
# sends the signal from there.
if ! command -v gdb >/dev/null 2>&1; then
    skip signal_while_trees_are_written "gdb is not installed"
elif ! gdb -q -batch -nx -ex run --args /bin/true >/dev/null 2>&1; then
    skip signal_while_trees_are_written "gdb cannot trace a process here"
else
    while IFS='|' read -r case_name fixture duration boots trees want_finished; do
        begin "$case_name" "${!fixture}"
        printf '%s' "$OLD" >"$dir/outtree"
        answers "$duration" "$boots"
        printf '%s' "$ANSWERS" >"$tmp/$name.answers"
        (cd "$dir" && gdb -q -batch -nx -ex 'set pagination off' \
            -ex 'handle SIGTERM nostop noprint pass' -ex 'break pxn_treeprint' \
            -ex "ignore 1 $trees" -ex "run <'$tmp/$name.answers' >'$tmp/$name.out' 2>'$tmp/$name.err'" \
            -ex 'signal SIGTERM' "$pxn" >"$tmp/$name.gdb" 2>&1)
        status=0
        out=$(cat "$tmp/$name.out")
        err=$(cat "$tmp/$name.err")
        grep -q 'Program terminated with signal SIGTERM' "$tmp/$name.gdb" ||
            problems+=("not ended by SIGTERM: $(tail -3 "$tmp/$name.gdb")")
        expect_stopped TERM yes "${!fixture}" "$duration"
        [ "$finished" -eq "$want_finished" ] || problems+=("$finished replicates kept, not $want_finished")
        expect_outtree "$OLD"
        end
    done <<'CASES'
signal_while_a_bootstrap_writes_trees|woodmouse|F|5|200|1
signal_while_10000_trees_are_written|identical|F||5000|0
CASES
fi

# The pipe closed after the first line: the run ends by SIGPIPE at its next
# write, whichever replicate that is.
begin pipe_closed_early "$woodmouse"
printf '%s' "$OLD" >"$dir/outtree"
answers F 100000
printf '%s' "$ANSWERS" >"$tmp/$name.answers"
(cd "$dir" && env --default-signal=PIPE "$pxn" <"$tmp/$name.answers" 2>"$tmp/$name.err" | head -1 >/dev/null
 exit "${PIPESTATUS[0]}")
status=$?
err=$(cat "$tmp/$name.err")
expect_status 141 "$err"
expect_stopped PIPE yes "$woodmouse" F early
expect_outtree "$OLD"
end

# A link is written through and stays a link; a device too (/dev/full above).
begin outtree_is_a_link "$gappy"
printf '%s' "$OLD" >"$dir/trees"
ln -s trees "$dir/outtree"
run "$FAST"
expect_status 0
[ "$(readlink "$dir/outtree")" = trees ] || problems+=("outtree is no longer the link")
cmp -s "$dir/trees" "$(reference "$gappy" F "")/outtree" || problems+=("the link's file does not hold the trees")
expect_no_temporary
end

# Standard output that fails only at the end, after the trees are in place: a
# file size limit at the bytes printed before the summary.
primates=$(cat "$src/examples/primates.phy")$'\n'
begin standard_output_fails_at_the_end "$primates"
printf '%s' "$OLD" >"$dir/outtree"
full=$(cat "$(reference "$primates" F "")/stdout")
before=${full%%$'\nRearrangements tried: '*}
printf '%s' "$FAST" >"$tmp/$name.answers"
(cd "$dir" && trap '' XFSZ && exec prlimit --fsize=${#before} "$pxn" <"$tmp/$name.answers" \
    >"$tmp/$name.out" 2>"$tmp/$name.err")
status=$?
err=$(cat "$tmp/$name.err")
expect_status 1 "pxn: standard output could not be written; the run finished and its trees are in 'outtree'"
cmp -s "$dir/outtree" "$(reference "$primates" F "")/outtree" || problems+=("outtree does not hold the trees")
expect_no_temporary
end

# A disk that fills while the trees are written: a small tmpfs, when root
# may mount one.
disk_full() {
    local case_name=$1 infile=$2 answers=$3 old=$4 kept=$5
    begin "$case_name" -
    if ! mount -t tmpfs -o size=64k tmpfs "$dir" 2>/dev/null; then
        skip "$case_name" "cannot mount a tmpfs here"
        return
    fi
    printf '%s' "$infile" >"$dir/infile"
    [ "$old" = no ] || printf '%s' "$OLD" >"$dir/outtree"
    run "$answers"
    expect_status 1
    expect_fatal "file error when writing unrooted tree"$'\n'"$kept" \
        "file write error when writing best trees"$'\n'"$kept"
    if [ "$old" = no ]; then expect_outtree -; else expect_outtree "$OLD"; fi
    [ ! -e "$dir/outtree.partial" ] || problems+=("an outtree.partial")
    expect_no_temporary
    umount "$dir"
    end
}
if [ "$(id -u)" -ne 0 ]; then
    skip disk_full "only root may mount a small file system"
else
    disk_full disk_full_10000_trees "$identical" "$FAST" yes \
        "The file 'outtree' was left as it was before the run."
    answers F 40
    disk_full disk_full_in_a_bootstrap "$woodmouse" "$ANSWERS" no \
        "No file 'outtree' was written."
fi

# Memory sized by the data: a small run starts under a small address-space
# limit, and a limit too small for the data ends with a message, never a
# crash. The sanitizer's shadow memory needs more than any such limit.
# grep reads all of ldd's output: with -q it would stop early, and under pipefail
# the SIGPIPE that ends ldd would read as "not a sanitizer build".
if ldd "$pxn" 2>/dev/null | grep libasan >/dev/null; then
    skip memory_limits "the sanitizer build maps terabytes of shadow memory"
else
    begin small_run_under_16_mb "$primates"
    run "$FAST" limited-16000
    expect_status 0
    end

    begin data_too_large_for_12_mb -
    awk 'BEGIN { srand(7); print 100, 60000
                 for (i = 0; i < 100; i++) {
                     printf "S%-9d", i
                     for (j = 0; j < 60000; j++) printf "%s", substr("ACGT", int(rand() * 4) + 1, 1)
                     printf "\n" } }' >"$dir/infile"
    printf '%s' "$OLD" >"$dir/outtree"
    run "$FAST" limited-12000
    expect_status 1
    [[ $out == *$'\nFATAL ERROR: out of memory: cannot allocate for '* ||
        $out == *$'Error allocating memory\n\nFATAL ERROR: see above\n'* ]] ||
        problems+=("no out-of-memory message")
    end
fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
