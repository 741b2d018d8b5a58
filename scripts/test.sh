#!/usr/bin/env bash
# Builds Kavolta with its tests (warnings fatal) and runs the whole test suite,
# then builds and runs it again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKAVOLTA_WERROR=ON -DKAVOLTA_BUILD_TESTS=ON -DKAVOLTA_BUILD_BENCH=ON
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")

# The same suite once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (optimised, so that the end-to-end runs stay fast; no benchmarks). A sanitizer
# report ends a process with status 99, which no test expects, also in the
# kavolta processes that the end-to-end tests start.
# Warnings are not fatal here: the first build already makes them fatal, and with
# the sanitizers GCC warns falsely (maybe-uninitialized inside <regex>).
# The Python module is left out here to keep the whole command within CI's half hour on two cores (its
# bindings are the slowest sources to compile); its tests run in the first half, and by hand under the
# sanitizers with -DKAVOLTA_PYTHON=ON (the sanitizer runtime is preloaded for them).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DKAVOLTA_WERROR=OFF -DKAVOLTA_SANITIZE=ON \
  -DKAVOLTA_BUILD_TESTS=ON -DKAVOLTA_BUILD_BENCH=OFF -DKAVOLTA_PYTHON=OFF
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=exitcode=99 UBSAN_OPTIONS=print_stacktrace=1:exitcode=99 \
  ctest --output-on-failure -j"$(nproc)")
