#!/usr/bin/env bash
# Sets up, builds with sanitizers and runs every test inside a network namespace
# that has only loopback, so no test can reach the outside world.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

BUILD=build/test
JOBS=${QB_JOBS:-$(nproc)}  # QB_JOBS limits the parallel jobs on a shared machine
# clang builds this in half of GCC's time and loads precompiled headers cheaply; QB_CC and
# QB_CXX choose other compilers (QB_CC=gcc QB_CXX=g++ for GCC's sanitizers). lld links the
# test programs with half of ld's processor time.
COMPILERS="${QB_CC:-clang} ${QB_CXX:-clang++}"
# CMake drops every option given when a configured folder's compiler changes: such a folder
# (one of GCC from before, too) starts afresh.
if [ -f "$BUILD/CMakeCache.txt" ] && [ "$(cat "$BUILD/compilers" 2>/dev/null)" != "$COMPILERS" ]; then
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_TESTS=ON -DQB_BENCH=ON \
  -DCMAKE_C_COMPILER="${QB_CC:-clang}" -DCMAKE_CXX_COMPILER="${QB_CXX:-clang++}" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DQB_PCH=ON -DQB_TEST_COMPILE_OPTIONS="-O0;-g0" -DQB_WEBSOCKET_COMPILE_OPTIONS=-O0 -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
echo "$COMPILERS" >"$BUILD/compilers"
cmake --build "$BUILD" -j "$JOBS"
echo "Set up and built in $((SECONDS / 60)) min $((SECONDS % 60)) s."

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A test spends about a quarter of its time waiting (on servers that stall on purpose, on
# timeouts, on the window): half as many tests again as jobs keep the processors busy.
# QB_TEST_JOBS sets another number.
TEST_JOBS=${QB_TEST_JOBS:-$((JOBS + (JOBS + 1) / 2))}
CTEST=(ctest --test-dir "$BUILD" -j "$TEST_JOBS" --output-on-failure "$@")

if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' _ "${CTEST[@]}"
else
  echo "WARNING: cannot create a network namespace (not root?); tests run on the plain network." >&2
  "${CTEST[@]}"
fi
