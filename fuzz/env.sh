# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the fuzzing scripts: how AFL++ and the sanitizers must run.
# A sanitizer report aborts (AFL++ records a crash) instead of exiting with
# status 1, which is one of the program's own outcomes. allocator_may_return_null
# lets a refused allocation reach the program's own memory messages.
export ASAN_OPTIONS="abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=0"
export AFL_NO_UI=1
export AFL_SKIP_CPUFREQ=1
export AFL_NO_AFFINITY=1
export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
