#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (sanitizers on) and runs each for a bounded time
# (FUZZ_SECONDS, default 60) on the seed corpus its generator writes. Any crash, leak or
# sanitizer report fails the run; the reproducer is kept in the fuzz build's "findings" folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

FUZZ_DIR="${FUZZ_DIR:-build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
JOBS="${JOBS:-$(nproc)}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$FUZZ_DIR/CMakeCache.txt" ] || CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_FUZZ=ON
cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzzers 2>/dev/null || cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzzers

list="$FUZZ_DIR/fuzzers.txt"
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
mkdir -p "$FUZZ_DIR/findings"
status=0
# Each target's seed corpus is a temporary folder, removed also when a seed script fails.
corpus=""
trap 'rm -rf "$corpus"' EXIT
while IFS='|' read -r name binary seed; do
  [ -n "$name" ] || continue
  corpus="$(mktemp -d)"
  [ -n "$seed" ] && python3 "$seed" "$corpus"
  echo "fuzz: $name for ${FUZZ_SECONDS}s ($(ls "$corpus" | wc -l) seeds)"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
       QT_QPA_PLATFORM=offscreen \
       "$binary" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$FUZZ_DIR/findings/$name-" "$corpus" > "$FUZZ_DIR/findings/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 60 "$FUZZ_DIR/findings/$name.log"; status=1
  else
    grep -E '^stat::number_of_executed_units' "$FUZZ_DIR/findings/$name.log" || true
  fi
  rm -rf "$corpus"
done < "$list"
if [ $status -eq 0 ]; then echo "fuzz: all targets clean"; fi
exit $status
