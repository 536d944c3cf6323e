#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the same tests under AddressSanitizer and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The test programs load the libraries as shared objects. When each linked its own copy of both,
# the normal build came to 13 GB even with compressed line tables, and linking took a tenth of its
# time; now it is some 2 GB. Line tables (-g1) are enough for backtraces and for the sanitizers'
# reports.
build_dir=build
options=(-DZELVO_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  # Instrumented, a test program with its own copy of the libraries weighs some 400 MB and the
  # build outgrows a small disk: the programs load the libraries as shared objects, and keep their
  # symbols (the reports name every function) but not their line tables.
  options=(-DZELVO_SANITIZE=ON -DZELVO_SHARED_LIBS=ON -DZELVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
           "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug)
fi

# House rules, before spending minutes on a build: formatting and the order of the areas.
jobs=$(nproc)
python3 scripts/check-layers.py
git ls-files -z '*.cpp' '*.h' | xargs -0 -n 40 -P "$jobs" clang-format --dry-run -Werror

cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
cmake --build "$build_dir" --target all_qmllint
cd "$build_dir"
if ctest -j "$jobs" --output-on-failure; then
  exit 0
fi

# The failed tests run once more, one at a time, only to tell them apart: a test that passes alone
# failed because the machine was loaded or its order changed, which is a fault of its own to make
# deterministic, never a pass. Either way the run fails, and each test is named at the very end.
mapfile -t failed < <(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log)
passed_alone=()
failed_again=()
for name in "${failed[@]}"; do
  echo "Running ${name} again, alone:"
  if ctest -R "^${name//./\\.}\$" --output-on-failure; then
    passed_alone+=("$name")
  else
    failed_again+=("$name")
  fi
done
if [ "${#passed_alone[@]}" -gt 0 ]; then
  echo "Failed, then passed when run again alone (make them deterministic):"
  printf '  %s\n' "${passed_alone[@]}"
fi
if [ "${#failed_again[@]}" -gt 0 ]; then
  echo "Failed again when run alone:"
  printf '  %s\n' "${failed_again[@]}"
fi
exit 1
