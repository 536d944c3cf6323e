#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, each warning an error.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  the same tests under AddressSanitizer and UBSan, in build-sanitize/
#   scripts/test.sh --thread    the relay, the protocol library and their tests under
#                               ThreadSanitizer, in build-tsan/
# After any of them, --build-only stops once the build is done, and --tests-only runs the tests of
# a tree already built (CI overlaps the one's tests with the next one's build).
# Every build takes the compiler that cmake/clang-19.cmake names.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=""
phase=all
for option in "$@"; do
  case "$option" in
    --sanitize | --thread) mode=$option ;;
    --build-only) phase=build ;;
    --tests-only) phase=tests ;;
    *) echo "unknown option $option (--sanitize or --thread, then --build-only or --tests-only)" >&2; exit 2 ;;
  esac
done

if [ "$phase" != tests ]; then
  bash scripts/install-deps.sh
fi

# The test programs load the libraries as shared objects. When each linked its own copy of both,
# the normal build came to 13 GB even with compressed line tables, and linking took a tenth of its
# time; now it is some 2 GB. Line tables (-g1) are enough for backtraces and for the sanitizers'
# reports.
build_dir=build
options=(-DZELVO_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# What a build takes on disk, with room to spare (measured: the normal tree about 1.1 GB, the
# sanitizers' about 2.8 GB, the race detector's 0.3 GB).
needed_gb=3
case "$mode" in
  --sanitize)
    build_dir=build-sanitize
    needed_gb=8
    # Instrumented, a test program with its own copy of the libraries weighs some 400 MB and the
    # build outgrows a small disk: the programs load the libraries as shared objects, and keep their
    # symbols (the reports name every function) but not their line tables.
    options=(-DZELVO_SANITIZE=ON -DZELVO_SHARED_LIBS=ON -DZELVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
             "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug)
    ;;
  --thread)
    build_dir=build-tsan
    needed_gb=2
    options=(-DZELVO_TSAN=ON -DZELVO_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")
    ;;
  "") ;;
esac
# The libraries' sources compile in batches: a batch of eight took a half to two fifths less CPU
# time than its files one by one.
options+=(-DZELVO_WERROR=ON -DZELVO_UNITY_BUILD=ON)

jobs=$(nproc)
# A build made beside other work (CI builds the next tree while the tests of one run) may take
# fewer jobs: ZELVO_BUILD_JOBS.
build_jobs=${ZELVO_BUILD_JOBS:-$jobs}

build() {
  # The disk, before minutes of building: a build that runs out of it fails far from the cause.
  mkdir -p "$build_dir"
  free_kb=$(df -Pk "$build_dir" | awk 'NR == 2 { print $4 }')
  echo "$build_dir: $((free_kb / 1024 / 1024)) GB free on its disk, $needed_gb GB needed"
  if [ "$free_kb" -lt $((needed_gb * 1024 * 1024)) ]; then
    echo "Not enough free disk for $build_dir: $needed_gb GB are needed, $((free_kb / 1024)) MB are left." >&2
    echo "Remove other build folders (build*/) or free some space, then run again." >&2
    exit 1
  fi

  # House rules, before spending minutes on a build: formatting, the order of the areas, the size of
  # the classes and the colours of the views.
  python3 scripts/check-layers.py
  python3 scripts/check-sizes.py
  python3 scripts/check-colours.py
  python3 scripts/unity-alone.py --check
  git ls-files -z '*.cpp' '*.h' | xargs -0 -n 40 -P "$build_jobs" clang-format --dry-run -Werror

  bash scripts/configure.sh "$build_dir" "${options[@]}"
  cmake --build "$build_dir" -j "$build_jobs"
  if [ "$mode" != --thread ]; then
    cmake --build "$build_dir" --target all_qmllint
  fi
}

if [ "$phase" != tests ]; then
  build
fi
if [ "$phase" = build ]; then
  exit 0
fi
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
