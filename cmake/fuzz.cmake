# Fuzzing harnesses of the alignment reader and the dialogue, and the fault
# tests of the built program (see fuzz/README.md).
