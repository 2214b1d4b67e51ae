# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzing harnesses of the alignment reader and the dialogue (see
# fuzz/README.md); tests/CMakeLists.txt replays their corpus.
#   fuzz_reader [FILE]     first byte the layout, the rest infile
#   fuzz_getparam [FILE]   the answers of the dialogue
# Built with every build, so that the seed corpus replays under the
# sanitizers too; fuzz/smoke.sh and fuzz/campaign.sh build them once more
# with AFL++'s compiler.
add_library(pxn_fuzz_outcome STATIC fuzz/outcome.cpp)
target_link_libraries(pxn_fuzz_outcome PUBLIC pxn_core)
foreach(harness fuzz_reader fuzz_getparam)
  add_executable(${harness} fuzz/${harness}.cpp)
  target_link_libraries(${harness} PRIVATE pxn_fuzz_outcome)
endforeach()
