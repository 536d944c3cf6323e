#!/usr/bin/env bash
# Configures a build tree: scripts/configure.sh [--if-needed] BUILD_DIR [CMAKE_OPTION…]
# Every tree takes the compiler that cmake/clang-19.cmake names. A tree that another compiler
# configured (an older checkout built with GCC) is configured afresh: CMake keeps the compiler a
# tree was first made with, whatever the sources now ask for. With --if-needed, a tree already
# configured for that compiler is left to the build tool, which runs CMake again by itself when a
# CMakeLists.txt changes or a source file comes or goes.
set -euo pipefail
cd "$(dirname "$0")/.."
if_needed=0
if [ "${1:-}" = --if-needed ]; then
  if_needed=1
  shift
fi
build_dir=$1
shift
fresh=()
compiler_file=$(ls "$build_dir"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null | head -n 1 || true)
if [ -n "$compiler_file" ] && ! grep -q '^set(CMAKE_CXX_COMPILER "[^"]*clang++-19")$' "$compiler_file"; then
  echo "$build_dir was configured with another compiler: configuring it afresh for Clang 19"
  fresh=(--fresh)
elif [ "$if_needed" = 1 ] && [ -f "$build_dir/build.ninja" ]; then
  exit 0
fi
cmake "${fresh[@]}" -S . -B "$build_dir" -G Ninja "$@" >/dev/null
