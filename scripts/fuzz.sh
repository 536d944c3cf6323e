#!/usr/bin/env bash
# Fuzzes every decoder of the protocol library with libFuzzer, under AddressSanitizer and UBSan,
# in build-fuzz/ (ZELVO_FUZZ=ON; only the library and the fuzz programs are built).
#   scripts/fuzz.sh                         CI: every target for 20 s, all at once, each on a copy
#                                           of its corpus in fuzz/corpus/<target>/
#   scripts/fuzz.sh --seconds 300 [target…]  a longer run, of some targets only (fuzz_messages, …)
#   scripts/fuzz.sh --build-only | --run-only  only builds the targets, or only runs them (CI
#                                           builds them while other tests run)
#   scripts/fuzz.sh --write-seeds           rewrites the seeds (fuzz/corpus/<target>/seed-*) and the
#                                           key dictionaries (fuzz/dictionaries/) from the targets
# A crash, a sanitizer report, a leak, an input that runs over 5 s or memory over 2 GB fails the
# run; the input behind it is kept in build-fuzz/findings/<target>/ (run the target on that file
# to reproduce it). Inputs the fuzzers find on the way are not kept: the corpus grows only by
# hand, with the input of each fixed finding.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
write_seeds=0
phase=all
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --write-seeds) write_seeds=1; shift ;;
    --build-only) phase=build; shift ;;
    --run-only) phase=run; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build_dir=build-fuzz
if [ "$phase" != run ]; then
  bash scripts/install-deps.sh
  bash scripts/configure.sh "$build_dir" -DZELVO_FUZZ=ON -DZELVO_BUILD_BENCH=OFF -DZELVO_WERROR=ON -DZELVO_UNITY_BUILD=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
  cmake --build "$build_dir" --target fuzz_all -j "${ZELVO_BUILD_JOBS:-$(nproc)}"
fi
if [ "$phase" = build ]; then
  exit 0
fi

if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

if [ "$write_seeds" = 1 ]; then
  mkdir -p fuzz/dictionaries
  for target in "${targets[@]}"; do
    mkdir -p "fuzz/corpus/$target"
    rm -f "fuzz/corpus/$target"/seed-*
    ZELVO_FUZZ_WRITE_SEEDS="fuzz/corpus/$target" ZELVO_FUZZ_WRITE_DICT="fuzz/dictionaries/$target.dict" \
      "$build_dir/fuzz/$target"
    echo "$target: $(ls "fuzz/corpus/$target" | wc -l) corpus files"
  done
  exit 0
fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build_dir/findings"
rm -rf "$findings"

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$findings/$target"
  cp -r "fuzz/corpus/$target/." "$work/$target/"
  dictionary=()
  if [ -f "fuzz/dictionaries/$target.dict" ]; then dictionary=(-dict="fuzz/dictionaries/$target.dict"); fi
  "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 "${dictionary[@]}" \
    -artifact_prefix="$findings/$target/" -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log" || echo done)"
  else
    failed+=("$target")
  fi
done

for target in "${failed[@]}"; do
  echo "==== $target found a problem:"
  tail -n 80 "$work/$target.log"
  cp "$work/$target.log" "$findings/$target/"
  echo "==== kept in $findings/$target/: $(ls "$findings/$target" | tr '\n' ' ')"
done
echo "fuzz: $(( ${#targets[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
