#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two harnesses with AFL++'s compiler:
#   fuzz/afl_build.sh BUILD_DIR asan    AddressSanitizer and UBSan
#   fuzz/afl_build.sh BUILD_DIR ubsan   UBSan only: about four times the speed
# Exits 77 (skipped) when AFL++ is not installed (scripts/deps installs it).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: afl_build.sh BUILD_DIR asan|ubsan}
flavour=${2:-asan}
for tool in afl-fuzz afl-clang-fast++; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
case $flavour in
asan) flags=(-DPXN_SANITIZE=ON) ;;
ubsan) flags=("-DCMAKE_CXX_FLAGS=-fsanitize=undefined -fno-sanitize-recover=all"
              "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined") ;;
*) echo "unknown flavour '$flavour'"; exit 2 ;;
esac
mkdir -p "$dir"
log=$dir/afl_build.log
{
    cmake -S "$src" -B "$dir" -DCMAKE_CXX_COMPILER=afl-clang-fast++ -DPXN_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" &&
        AFL_QUIET=1 cmake --build "$dir" -j "$(nproc)" --target fuzz_reader fuzz_getparam
} >"$log" 2>&1 || { cat "$log"; exit 1; }
