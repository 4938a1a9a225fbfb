#!/usr/bin/env bash
# Builds everything and runs every test: once in the normal build, then once
# more under AddressSanitizer and UndefinedBehaviorSanitizer; then runs each
# fuzz target for a bounded time (SRCCALC_FUZZ_SECONDS, default 45; 0 skips
# it). Installs the Debian packages it needs first.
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

fuzz_seconds=${SRCCALC_FUZZ_SECONDS:-45}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz, ${fuzz_seconds} s per target =="
  cmake -S . -B build/fuzz -G Ninja -DSRCCALC_WERROR=ON -DSRCCALC_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/fuzz --parallel "$jobs"
  for target in entry settings; do
    # New inputs go to the build folder; the repository's seeds stay as they are.
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    dict=()
    [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    if ! build/fuzz/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 "${dict[@]}" -artifact_prefix=build/fuzz/ "$corpus" "fuzz/corpus/$target" \
        > "build/fuzz/$target.log" 2>&1; then
      tail -n 40 "build/fuzz/$target.log"
      echo "fuzz target $target failed; the input is in build/fuzz/ (crash-*, timeout-*, oom-*)" >&2
      exit 1
    fi
    grep -E '^Done [0-9]+ runs' "build/fuzz/$target.log" | sed "s/^/fuzz_$target: /"
  done
fi
