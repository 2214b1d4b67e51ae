# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzing harnesses of the alignment reader and the dialogue, and the fault
# tests of the built program (see fuzz/README.md).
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

if(PXN_TESTS)
  # Every seed of the corpus through the harnesses of this build: under the
  # sanitizers in the sanitizer build, with leak checks.
  foreach(target reader getparam)
    add_test(NAME fuzz_corpus_${target}
             COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/replay.sh $<TARGET_FILE:fuzz_${target}>
                     ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz_corpus_${target} PROPERTIES TIMEOUT 300)
  endforeach()
  # Outputs that fail, input that ends, every fatal path, a FAST and a
  # bootstrap run, end to end with the built pxn.
  add_test(NAME faults COMMAND bash ${CMAKE_SOURCE_DIR}/tests/test_faults.sh $<TARGET_FILE:pxn>
                               ${CMAKE_SOURCE_DIR})
  set_tests_properties(faults PROPERTIES TIMEOUT 300)
  if(NOT PXN_SANITIZE)
    # The AFL++ harnesses are built apart, always with the sanitizers, so one
    # build runs the smoke.
    add_test(NAME fuzz_smoke COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/smoke.sh ${CMAKE_BINARY_DIR} 20)
    set_tests_properties(fuzz_smoke PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
    add_test(NAME faults_valgrind
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/test_faults.sh --valgrind $<TARGET_FILE:pxn>
                     ${CMAKE_SOURCE_DIR})
    set_tests_properties(faults_valgrind PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
  endif()
endif()
