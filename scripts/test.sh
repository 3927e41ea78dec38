#!/usr/bin/env bash
# Builds everything and runs every test: the Release build with all suites (unit, host-level,
# editor end-to-end, scripts and pages), then the unit suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and once more under ThreadSanitizer (a report fails the suite),
# then the Debian package packed from the Release build and checked (scripts/check-package.sh).
# LW_JOBS sets the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs="${LW_JOBS:-$(nproc)}"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release
cmake --build build/test --parallel "$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLW_SANITIZE=ON
cmake --build build/asan --parallel "$jobs"

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLW_TSAN=ON
cmake --build build/tsan --parallel "$jobs"

status=0
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest -L unit --output-on-failure -j "$jobs") || status=1
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -L unit --output-on-failure -j "$jobs") || status=1
(cd build/test && ctest --output-on-failure -j "$jobs") || status=1
scripts/check-package.sh build/test || status=1
exit $status
