#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every input of the given directories through a harness, each in a
# fresh working directory, and checks that it ends with status 0 or 1 and
# writes nothing to standard error (sanitizer reports and the harness's own
# refusals go there, and abort):
#   fuzz/replay.sh HARNESS DIR...
# With the sanitizer build of the harness, leaks are looked for too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
[ -x "$harness" ] || { echo "no harness at $harness"; exit 1; }
# shellcheck source=fuzz/env.sh
. "$here/env.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=0/detect_leaks=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=0 bad=0 status_0=0 status_1=0
for dir in "$@"; do
    for input in "$dir"/*; do
        [ -f "$input" ] || continue
        case $(basename "$input") in README.txt | .*) continue ;; esac
        input=$(cd "$(dirname "$input")" && pwd)/$(basename "$input")
        rm -rf "$work/cwd" && mkdir "$work/cwd"
        rc=0
        (cd "$work/cwd" && exec "$harness" "$input") >/dev/null 2>"$work/err" || rc=$?
        runs=$((runs + 1))
        case $rc in
        0) status_0=$((status_0 + 1)) ;;
        1) status_1=$((status_1 + 1)) ;;
        esac
        if { [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; } || [ -s "$work/err" ]; then
            bad=$((bad + 1))
            echo "FAULT: $input: exit status $rc"
            head -20 "$work/err"
        fi
    done
done
echo "$(basename "$harness"): $runs inputs, $status_0 ended with status 0, $status_1 with status 1, $bad faults"
[ "$runs" -gt 0 ] && [ "$bad" -eq 0 ]
