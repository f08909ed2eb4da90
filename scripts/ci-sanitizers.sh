#!/bin/sh
# Builds the library, tool and tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite; then builds the
# concurrency tests with ThreadSanitizer and runs them.
set -eu
cd "$(dirname "$0")/.."
jobs="$(nproc)"

asan="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$asan" -DCMAKE_CXX_FLAGS="$asan" \
    -DCMAKE_EXE_LINKER_FLAGS="$asan" -DCMAKE_SHARED_LINKER_FLAGS="$asan" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

tsan="-fsanitize=thread -fno-omit-frame-pointer -O1"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
    -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_SHARED_LINKER_FLAGS="$tsan" >/dev/null
# The load/unload program runs in the plain and the ASan suites only: ThreadSanitizer's
# atexit replacement forgets which library registered a function, so the
# library's exit handler would run after the library was unloaded.
cmake --build build-tsan -j"$jobs" --target test_concurrency test_core
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(concurrency\.LockingCalls|FrameTest\.)'
