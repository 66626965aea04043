#!/usr/bin/env bash
# Builds the extension and the C++ unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (gcc) and runs every test under them:
#   1. the C++ unit tests through ctest, with leak detection;
#   2. the whole Python suite with the sanitized extension first on the path;
#   3. a leak pass over the Python tests that drive the extension without
#      importing pyarrow (whose import leaves allocations behind at exit),
#      with Python's own allocations made through malloc so that
#      LeakSanitizer can follow them (CPython frees little at exit otherwise,
#      and its leaks would hide ours). The Arrow path is covered there by
#      hand-built batches, and by the C++ unit tests.
#   4. the C++ unit tests again under ThreadSanitizer, for the code that
#      runs on several threads (the worker pool, the parallel Arrow profiler,
#      merges on two threads). The death tests of the worker pool are left
#      out: ThreadSanitizer cannot start threads in a child forked from a
#      threaded process, which is what they check.
# Any sanitizer report fails the run. Extra arguments go to both pytest runs.
# The build directories are build/sanitize and build/tsan unless
# QUARN_SANITIZE_BUILD_DIR and QUARN_TSAN_BUILD_DIR say otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build="${QUARN_SANITIZE_BUILD_DIR:-build/sanitize}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DQUARN_BUILD_MODULE=ON -DQUARN_BUILD_TESTS=ON \
      -DQUARN_SANITIZE=address,undefined \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

# A request the machine cannot satisfy becomes std::bad_alloc, as it does
# without the sanitizer, instead of ending the process.
common="allocator_may_return_null=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== C++ unit tests (ASan + UBSan + LSan)"
ASAN_OPTIONS="$common:detect_leaks=1" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs"

# Python does not link the C++ runtime: it is preloaded with the sanitizer
# runtime, so that the sanitizer's interception of C++ exceptions finds it.
preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)"
# The sanitized extension and the working tree's package come before the
# installed ones.
pythonpath="$PWD/$build:$PWD/python"

echo "== Python suite (ASan + UBSan)"
# Spark's tests are left out: the JVM that Spark starts inherits the preloaded
# sanitizer runtime and never comes up. Its workers run the Arrow path that the
# Dask and single-process tests run here.
LD_PRELOAD="$preload" PYTHONPATH="$pythonpath" ASAN_OPTIONS="$common:detect_leaks=0" \
    .venv/bin/python -m pytest -q -p no:cacheprovider --ignore=tests/test_spark.py "$@"

echo "== Python leak pass (LSan over the tests that drive the extension)"
LD_PRELOAD="$preload" PYTHONPATH="$pythonpath" PYTHONMALLOC=malloc \
    ASAN_OPTIONS="$common:detect_leaks=1" \
    .venv/bin/python -m pytest -q -p no:cacheprovider \
        tests/test_profile_end_to_end.py tests/test_arrow_ownership.py \
        tests/test_module_surface.py tests/test_hostile_inputs.py \
        tests/test_native_lifetime.py "$@"

echo "== C++ unit tests (TSan)"
tsan_build="${QUARN_TSAN_BUILD_DIR:-build/tsan}"
cmake -S . -B "$tsan_build" -DQUARN_BUILD_MODULE=OFF -DQUARN_BUILD_TESTS=ON \
      -DQUARN_SANITIZE=thread \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tsan_build" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1" \
    ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -E '^WorkerPoolDeathTest\.'

echo "sanitize: clean"
