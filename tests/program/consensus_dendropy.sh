#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Split counts and support of pxn-consensus against DendroPy's on outtree
# files of the built pxn: FAST runs with several equally short trees, and
# bootstrap runs weighed by their saved output.
#   tests/program/consensus_dendropy.sh PXN PXN_CONSENSUS SOURCE_DIR
# Exit status 77 (skipped) where the system Python has no DendroPy (Debian
# package python3-dendropy; scripts/deps installs it).
set -euo pipefail
pxn=$1
consensus=$2
src=$3
python=/usr/bin/python3

if ! [ -x "$python" ] || ! "$python" -c 'import dendropy' 2>/dev/null; then
    echo "SKIP: $python cannot import dendropy (Debian package python3-dendropy; scripts/deps installs it)"
    exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check NAME ALIGNMENT ANSWERS [--report]
check() {
    local name=$1 alignment=$2 answers=$3 weigh=${4:-}
    local dir=$tmp/$name
    mkdir "$dir"
    cp "$src/examples/$alignment.phy" "$dir/infile"
    (cd "$dir" && printf "$answers" | "$pxn" >pxn.log) || { cat "$dir/pxn.log"; echo "FAIL: $name: pxn"; exit 1; }
    local report=()
    [ -z "$weigh" ] || report=(--report "$dir/pxn.log")
    "$consensus" --splits "${report[@]}" "$dir/outtree" >"$dir/splits" ||
        { echo "FAIL: $name: pxn-consensus"; exit 1; }
    local args=("$dir/outtree" "$dir/splits")
    [ -z "$weigh" ] || args+=("$dir/pxn.log")
    echo -n "$name: "
    "$python" "$src/tests/program/consensus_dendropy.py" "${args[@]}" || { echo "FAIL: $name"; exit 1; }
}

check woodmouse_fast woodmouse 'S\nU\n1\nF\n\n'
check examl49_fast examl49 'S\nU\n1\nF\n\n'
check laura_boot10 laura 'S\nU\n1\nF\n10\n' --report
check woodmouse_boot3 woodmouse 'S\nU\n2\nF\n3\n' --report
check woodmouse_boot3_unweighted woodmouse 'S\nU\n2\nF\n3\n'
