#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# From an alignment to its best trees with bootstrap support in one command:
# tb207 as a gzip-compressed FASTA file with its original names (made from
# tb207.phy and tb207.names.tsv), through
#
#   pxn-parallel --bootstrap R --searches K --ratchet --seed 1 -j J -o DIR tb207.fasta.gz
#
# on 1, 4 and 8 jobs at once: wall time and disk used, every combined file
# checked to be the same bytes whatever J. Then the same run keeping every
# tree (--all-trees), and the support of the splits of the first best tree
# from the tallies beside that from all the trees (pxn-consensus
# --support-on over the combined outtree, with --report).
#
#   bench/support.sh [-d DATA_DIR] [-b BUILD_DIR] [-r R] [-k K]
#
# Defaults: DATA_DIR ../shared/data beside the project, BUILD_DIR build,
# R 100, K 8. Prints Markdown, then every split of that tree with both
# supports, and the load average of the machine before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
data=$(dirname "$0")/../../shared/data
build=$top/build
reps=100
searches=8
while getopts "d:b:r:k:" opt; do
    case $opt in
    d) data=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    r) reps=$OPTARG ;;
    k) searches=$OPTARG ;;
    *) exit 2 ;;
    esac
done
pp=$build/pxn-parallel
consensus=$build/pxn-consensus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
load() { cut -d ' ' -f 1-3 /proc/loadavg; }
disk() { du -sh "$1" | cut -f 1; }

# The sequences under their original names, as FASTA, compressed.
# The PHYLIP names are the first 10 characters of each line.
awk -F '\t' 'NR == FNR { if (FNR > 1) name[$1] = $2; next }
     FNR > 1 { short = substr($0, 1, 10); sub(/ +$/, "", short)
               print ">" name[short]; print substr($0, 11) }' "$data/tb207.names.tsv" "$data/tb207.phy" |
    gzip -9 >"$tmp/tb207.fasta.gz"
echo "load average before (1, 5, 15 min): $(load) on $(nproc) cores"
echo
echo "    pxn-parallel --bootstrap $reps --searches $searches --ratchet --seed 1 -j J -o DIR tb207.fasta.gz"
echo
echo "| J | wall s | disk of DIR |"
echo "|---|---|---|"
ref=
for j in 1 4 8; do
    out=$tmp/j$j
    start=$(now)
    "$pp" --bootstrap "$reps" --searches "$searches" --ratchet --seed 1 -j "$j" -o "$out" \
        "$tmp/tb207.fasta.gz" >"$tmp/log"
    t=$(seconds "$start" "$(now)")
    [ -n "$ref" ] || ref=$out
    for f in table report tally consensus best.tre; do
        cmp -s "$ref/$f" "$out/$f" || { echo "-j $j: $f differs from -j 1" >&2; exit 1; }
    done
    echo "| $j | $t | $(disk "$out") |"
    [ "$out" = "$ref" ] || rm -rf "$out"
done
echo
sed 's/^/    /' "$tmp/log"
echo

# Every tree kept, and the support from all of them.
start=$(now)
"$pp" --bootstrap "$reps" --searches "$searches" --ratchet --seed 1 -j 8 --all-trees -o "$tmp/all" \
    "$tmp/tb207.fasta.gz" >/dev/null
t=$(seconds "$start" "$(now)")
start=$(now)
"$consensus" --support-on "$ref/best.tre" --report "$tmp/all/report" "$tmp/all/outtree" >"$tmp/full.tre"
t2=$(seconds "$start" "$(now)")
echo "With --all-trees on 8 jobs: $t s, $(disk "$tmp/all") (outtree $(disk "$tmp/all/outtree"));"
echo "pxn-consensus --support-on best.tre --report report outtree after it: $t2 s."
cmp -s "$tmp/full.tre" "$ref/best.tre" && same="the same bytes" || same="NOT the same bytes"
echo "best.tre labelled from all the trees: $same as from the tallies."
echo

# The splits of the first best tree, each with its support from the
# tallies and from all the trees; a split is its leaves on the side without
# the first leaf, sorted.
awk 'BEGIN { RS = ";" } NR == 1 { print $0 ";" }' "$ref/best.tre" >"$tmp/best1.tre"
sorted_splits() {
    awk -F '\t' '{ n = split($3, w, " "); s = ""
                   for (i = 1; i <= n; i++) for (k = i + 1; k <= n; k++) if (w[k] < w[i]) { x = w[i]; w[i] = w[k]; w[k] = x }
                   for (i = 1; i <= n; i++) s = s (i > 1 ? " " : "") w[i]
                   print s "\t" $2 }' | LC_ALL=C sort -t "$(printf '\t')" -k 1,1
}
"$consensus" --splits "$tmp/best1.tre" | sorted_splits | cut -f 1 >"$tmp/best.splits"
"$consensus" --splits "$ref/tally" | sorted_splits >"$tmp/tally.splits"
"$consensus" --splits --report "$tmp/all/report" "$tmp/all/outtree" | sorted_splits >"$tmp/trees.splits"
tab=$(printf '\t')
LC_ALL=C join -t "$tab" -a 1 -e 0.00 -o 0,2.2 "$tmp/best.splits" "$tmp/tally.splits" >"$tmp/a"
LC_ALL=C join -t "$tab" -a 1 -e 0.00 -o 0,2.2 "$tmp/best.splits" "$tmp/trees.splits" >"$tmp/b"
LC_ALL=C join -t "$tab" "$tmp/a" "$tmp/b" >"$tmp/both"
awk -F '\t' '{ n++; if ($2 == $3) same++
               b = $2 >= 95 ? 4 : $2 >= 70 ? 3 : $2 >= 50 ? 2 : 1; bin[b]++ }
     END { printf "The %d splits of the first best tree: %d with the same support in percent (two decimals) both ways.\n\n", n, same
           print "| support from the tallies | splits |"
           print "|---|---|"
           printf "| 95 to 100 | %d |\n| 70 to 94.99 | %d |\n| 50 to 69.99 | %d |\n| below 50 | %d |\n", bin[4], bin[3], bin[2], bin[1] }' "$tmp/both"
echo
echo "Every split, by its support: the leaves on its smaller side (their"
echo "number, and up to three of them), its support from the tallies and from"
echo "all the trees:"
echo
# The leaves of the run, from the tally, for the other side of a split.
awk '/^leaves / { n = $2; next } n > 0 { gsub(/^'\''|'\''$/, ""); print; n-- }' "$ref/tally" |
    LC_ALL=C sort >"$tmp/leaves"
LC_ALL=C sort -t "$tab" -k 2,2gr -k 1,1 "$tmp/both" |
    awk -F '\t' -v leaves="$tmp/leaves" '
        BEGIN { while ((getline l < leaves) > 0) all[++total] = l }
        { delete on; n = split($1, w, " "); for (i = 1; i <= n; i++) on[w[i]] = 1
          k = 0; side = ""
          for (i = 1; i <= total; i++)
              if ((all[i] in on) == (2 * n <= total)) { if (++k <= 3) side = side (k > 1 ? ", " : "") all[i] }
          if (k > 3) side = side ", ..."
          printf "    %6s  %6s  %3d  %s\n", $2, $3, k, side }'
echo
echo "load average after: $(load)"
