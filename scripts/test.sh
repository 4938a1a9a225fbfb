#!/usr/bin/env bash
# Builds everything and runs every test: once in the normal build, then once
# more under AddressSanitizer and UndefinedBehaviorSanitizer. Installs the
# Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DSRCCALC_WERROR=ON "$@"
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
}

echo "== build and test =="
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== build and test under ASan + UBSan =="
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DSRCCALC_SANITIZE=ON
