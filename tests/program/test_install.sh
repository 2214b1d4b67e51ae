#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs pxn with cmake --install and from its Debian package, each into a
# scratch directory, checks the layout and the man page, and runs the program
# from the package on a shipped example.
#   tests/program/test_install.sh BUILD_DIR SOURCE_DIR VERSION PXN_BINARY [CMAKE [CPACK]]
# Exit status 77 (skipped) when a tool it needs is missing; scripts/deps
# installs them.
set -euo pipefail
build=$1
src=$2
version=$3
built_pxn=$4
cmake=${5:-cmake}
cpack=${6:-cpack}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in groff dpkg-deb gzip; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool not found (scripts/deps installs it)"
        exit 77
    fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A man page that renders without a warning, from the build's version, with
# the sections a reader looks for: check_page TITLE "SECTION|..." PAGE WHAT
# [INSTALLED]. man -l reads the page as installed (gzipped or not), groff the
# plain text.
check_page() {
    local title=$1 sections=$2 page=$3 what=$4 installed=${5:-$3} warnings
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "$what: groff failed: $warnings"
    [ -z "$warnings" ] || fail "$what: groff warns:"$'\n'"$warnings"
    if command -v man >/dev/null 2>&1; then
        warnings=$(MANWIDTH=80 man --warnings -l "$installed" 2>&1 >/dev/null) || fail "$what: man -l failed"
        [ -z "$warnings" ] || fail "$what: man -l warns:"$'\n'"$warnings"
    fi
    grep -q "^\.TH $title 1 \".*\" \"pxn $version\"" "$page" || fail "$what: no version $version in .TH"
    ! grep -n '@[A-Z_]*@' "$page" || fail "$what: placeholders left"
    local sec secs
    IFS='|' read -ra secs <<<"$sections"
    for sec in "${secs[@]}"; do
        grep -qx "\.SH $sec" "$page" || fail "$what: no section $sec"
    done
}

check_man() {
    check_page PXN "NAME|SYNOPSIS|DESCRIPTION|QUESTIONS|FILES|EXIT STATUS|DIAGNOSTICS|LIMITS|EXAMPLES|SEE ALSO" "$@"
}

# The page of pxn-consensus, with its own sections.
check_consensus_man() {
    check_page PXN-CONSENSUS \
        "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|INPUT|OUTPUT|EXIT STATUS|DIAGNOSTICS|LIMITS|EXAMPLES|SEE ALSO" "$@"
}

# 1. cmake --install into a prefix.
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }
[ -x "$prefix/bin/pxn" ] || fail "no executable bin/pxn under the prefix"
cmp -s "$prefix/bin/pxn" "$built_pxn" || fail "bin/pxn is not the built pxn"
[ -f "$prefix/share/man/man1/pxn.1" ] || fail "no share/man/man1/pxn.1 under the prefix"
check_man "$prefix/share/man/man1/pxn.1" "installed man page"
cmp -s "$prefix/share/doc/pxn/copyright" "$src/cmake/copyright" ||
    fail "no share/doc/pxn/copyright under the prefix"
[ -x "$prefix/bin/pxn-consensus" ] || fail "no executable bin/pxn-consensus under the prefix"
check_consensus_man "$prefix/share/man/man1/pxn-consensus.1" "installed pxn-consensus man page"
[ -x "$prefix/bin/pxn-parallel" ] || fail "no executable bin/pxn-parallel under the prefix"
warnings=$(groff -man -ww -z "$prefix/share/man/man1/pxn-parallel.1" 2>&1) && [ -z "$warnings" ] ||
    fail "installed pxn-parallel man page: $warnings"

# 2. The Debian package.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
debs=("$tmp"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = pxn ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
if command -v dpkg >/dev/null 2>&1; then
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
        fail "package architecture"
fi
dpkg-deb -c "$deb" >"$tmp/contents"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/pxn$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no /usr/bin/pxn, mode 755, owned by root"; }
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/man/man1/pxn\.1\.gz$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no gzipped man page, mode 644, owned by root"; }
! grep -Eq '\./usr/share/man/man1/pxn\.1$' "$tmp/contents" || fail "uncompressed man page in the package"
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/doc/pxn/copyright$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no /usr/share/doc/pxn/copyright, mode 644, owned by root"; }
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/pxn-consensus$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no /usr/bin/pxn-consensus, mode 755, owned by root"; }
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/man/man1/pxn-consensus\.1\.gz$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no gzipped pxn-consensus man page, mode 644, owned by root"; }
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/pxn-parallel$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no /usr/bin/pxn-parallel, mode 755, owned by root"; }
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/man/man1/pxn-parallel\.1\.gz$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no gzipped pxn-parallel man page, mode 644, owned by root"; }

root=$tmp/root
dpkg-deb -x "$deb" "$root"
gzip -t "$root/usr/share/man/man1/pxn.1.gz" || fail "man page is not valid gzip"
gzip -dc "$root/usr/share/man/man1/pxn.1.gz" >"$tmp/pxn.1"
cmp -s "$tmp/pxn.1" "$prefix/share/man/man1/pxn.1" || fail "packaged man page differs from the installed one"
check_man "$tmp/pxn.1" "packaged man page" "$root/usr/share/man/man1/pxn.1.gz"
# A machine-readable copyright file: its format line first, a licence for
# every file, and the full text of each licence it names.
copyright=$root/usr/share/doc/pxn/copyright
head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright file does not start with its format line"
grep -qx 'Files: \*' "$copyright" || fail "copyright file has no stanza for every file"
grep -qx 'License: GPL-3+' "$copyright" || fail "copyright file does not give GPL-3+"
for lic in $(sed -n 's/^License: //p' "$copyright" | tr ' ' '\n' | grep -vx -e or -e and | sort -u); do
    awk -v want="License: $lic" 'prev == want && /^ / { found = 1 } { prev = $0 }
        END { exit !found }' "$copyright" ||
        fail "copyright file has no text for licence $lic"
done
gzip -dc "$root/usr/share/man/man1/pxn-consensus.1.gz" >"$tmp/pxn-consensus.1"
cmp -s "$tmp/pxn-consensus.1" "$prefix/share/man/man1/pxn-consensus.1" ||
    fail "packaged pxn-consensus man page differs from the installed one"
check_consensus_man "$tmp/pxn-consensus.1" "packaged pxn-consensus man page" \
    "$root/usr/share/man/man1/pxn-consensus.1.gz"

# 3. The packaged pxn on a shipped alignment with the shipped answers.
run=$tmp/run
mkdir "$run"
cp "$src/examples/primates.phy" "$run/infile"
status=0
(cd "$run" && "$root/usr/bin/pxn" <"$src/examples/default.answers" >out 2>err) || status=$?
[ "$status" -eq 0 ] || { cat "$run/out"; fail "pxn exited with $status"; }
[ ! -s "$run/err" ] || { cat "$run/err"; fail "pxn wrote to standard error"; }
grep -q "^\* This is pxn version $version (" "$run/out" || fail "banner does not show version $version"
grep -Eq "^(1 most parsimonious tree|[0-9]+ equally parsimonious trees) of length [0-9]+ written to file 'outtree'$" \
    "$run/out" || { cat "$run/out"; fail "no summary line"; }
[ -s "$run/outtree" ] || fail "outtree is empty"
first=$(sed -n '2{s/^\(.\{10\}\).*/\1/;s/ *$//;p;q}' "$run/infile")
[ "$(head -n 1 "$run/outtree")" = "($first," ] || fail "outtree does not start with the first sequence"
tail -n 1 "$run/outtree" | grep -q ');$' || fail "outtree does not end a tree"
"$root/usr/bin/pxn-consensus" "$run/outtree" >"$run/strict.tre" 2>"$run/err" ||
    { cat "$run/err"; fail "the packaged pxn-consensus failed on outtree"; }
[ "$(head -n 1 "$run/strict.tre")" = "($first," ] || fail "the consensus does not start with the first sequence"
[ "$("$root/usr/bin/pxn-consensus" --version)" = "pxn-consensus $version" ] || fail "pxn-consensus --version"

echo "install, package and packaged run: ok ($(basename "$deb"))"
