#!/usr/bin/env bash
# The project's test command: installs what the build needs, then builds and runs
# every test twice, once in a plain build and once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests of the parts that run on several threads
# (trace library, file locks, the service's loop and tray, and the whole service over
# libKarvo.so under concurrent requests) a third time under ThreadSanitizer; the whole
# project is also built once with clang (warnings are errors there too) and its unit
# tests run.
# Arguments go to ctest, e.g. `scripts/test.sh -L unit` (labels: unit, component,
# integration, e2e, fuzz). SKIP_DEPS=1 skips the install step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
start=$SECONDS
# Under `sudo bash scripts/test.sh` the tests' run.sh must stay root's, as in CI: run.sh
# runs the service as the user sudo names.
unset SUDO_USER SUDO_UID SUDO_GID

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"

run_build() {
  local name="$1"; shift
  local dir="$root/build/$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "${ctest_args[@]}")
}

ctest_args=("$@")
run_build plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORDALIS_SANITIZE=OFF
run_build sanitize -DCMAKE_BUILD_TYPE=Debug -DCORDALIS_SANITIZE=ON

# The clang build: everything compiled, the unit tests run (the fuzzers, built with clang
# in the plain build already, are left out).
echo "=== clang build ==="
clang_dir="$root/build/clang"
cmake -S "$root" -B "$clang_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORDALIS_SANITIZE=OFF -DCORDALIS_FUZZERS=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$clang_dir" -j "$jobs"
clang_args=("$@")
[ ${#clang_args[@]} -gt 0 ] || clang_args=(-L unit)
(cd "$clang_dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "${clang_args[@]}")

echo "=== thread build ==="
thread_dir="$root/build/thread"
cmake -S "$root" -B "$thread_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORDALIS_THREAD_SANITIZE=ON
cmake --build "$thread_dir" -j "$jobs" --target trace_tests platform_tests service_ui_tests service_app_tests service_tray_server_tests \
  service_load_tests
(cd "$thread_dir" && ctest --output-on-failure --timeout 600 -j "$jobs" \
  -R '^((trace|platform|service_ui|service_app|service_tray_server)_tests\.|service_load_tests$)' "${ctest_args[@]}")

echo "=== all tests passed in $((SECONDS - start)) s ==="
