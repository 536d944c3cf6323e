#!/usr/bin/env bash
# Rewrites the lengths of the tests from what ctest measured in a build tree after a whole run:
#   scripts/test-costs.sh BUILD_DIR
# a sanitizer tree's go to tests/test-costs-sanitize.txt, the others' to tests/test-costs.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
data=$1/Testing/Temporary/CTestCostData.txt
file=tests/test-costs.txt
if grep -q '^ZELVO_SANITIZE:BOOL=ON$' "$1/CMakeCache.txt"; then
  file=tests/test-costs-sanitize.txt
fi
{
  grep '^#' "$file"
  awk '$0 == "---" { exit } NF == 3 { printf "%s %.2f\n", $1, $3 }' "$data" | sort -k2,2 -rn
} > "$file.new"
mv "$file.new" "$file"
