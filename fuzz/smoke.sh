#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A short AFL++ run of each harness, for the test command:
#   fuzz/smoke.sh BUILD_DIR [SECONDS]
# Builds the AddressSanitizer harnesses into BUILD_DIR/fuzz-smoke and fuzzes
# both targets at once from the seed corpus, SECONDS each (default 20).
# Exits 77 (skipped) when AFL++ is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: smoke.sh BUILD_DIR [SECONDS]}/fuzz-smoke
rm -rf "$dir/out"
exec "$here/campaign.sh" -t "${2:-20}" -a 1 -u 0 -o "$dir/out" -b "$dir" reader getparam
