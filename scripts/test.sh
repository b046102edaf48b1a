#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests through CTest.
# BUILD_DIR (default: build) and JOBS (default: all cores) may be set from outside.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
# ccache keys on paths relative to the checkout, so a fresh clone in another folder reuses what an
# earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
JOBS="${JOBS:-$(nproc)}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Services the tests need are started below and always stopped again; temporary folders made
# here go with the run.
mariadb_dir=""
runtime_dir=""
cleanup() {
  if [ -n "$mariadb_dir" ]; then
    bash tests/services/mariadb.sh stop "$mariadb_dir" || true
    rm -rf "$mariadb_dir"
  fi
  if [ -n "$runtime_dir" ]; then
    rm -rf "$runtime_dir"
  fi
}
trap 'cleanup' EXIT
# Qt wants a private runtime folder; test discovery at build time runs the test programs.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime_dir="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$runtime_dir"
fi
chmod 700 "$XDG_RUNTIME_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS"

# The tests run the embedded Firebird engine as the installation does, with the build's own
# configuration (each test process makes a lock folder of its own).
export FIREBIRD="${FIREBIRD:-$(cd "$BUILD_DIR" && pwd)/app/firebird}"

mariadb_dir="$(mktemp -d)"
bash tests/services/mariadb.sh start "$mariadb_dir"
# shellcheck disable=SC1091
source "$mariadb_dir/env"


# The readers' fuzz targets run first for a bounded time (FUZZ_SECONDS each), so that CTest's
# summary stays the last word of the run; FUZZ=0 leaves them out.
fuzz_status=0
if [ "${FUZZ:-1}" != "0" ]; then
  bash scripts/fuzz.sh || fuzz_status=$?
fi

ctest_status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" || ctest_status=$?
[ "$fuzz_status" -eq 0 ] || echo "test: the fuzz run found problems (see above)"
[ "$ctest_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
