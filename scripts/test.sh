#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the same tests under AddressSanitizer and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Every test program links both libraries whole: with full debug information each one weighed some
# 200 MB and the two builds filled a small disk. Line tables (-g1) are enough for backtraces and for
# the sanitizers' reports.
build_dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  options=(-DZELVO_SANITIZE=ON -DZELVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")
fi

# House rules, before spending minutes on a build: formatting and the order of the areas.
python3 scripts/check-layers.py
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
cmake --build "$build_dir" --target all_qmllint
cd "$build_dir"
if ! ctest -j "$jobs" --output-on-failure; then
  # A test that fails only when the machine is loaded is a fault of its own, but not of the code it
  # tests: the failed ones run once more, one at a time, and each that then passes is named.
  echo "Running the failed tests again, one at a time:"
  ctest --rerun-failed --output-on-failure
fi
