#!/usr/bin/env bash
# Formats the tracked C and C++ sources with clang-format. C files, and the
# headers beside them, take the C dialect (core/.clang-format) wherever they
# are; every other file takes the .clang-format nearest to it.
set -euo pipefail
cd "$(dirname "$0")/.."

c_files=()
other_files=()
while IFS= read -r file; do
  case "$file" in
    *.c) c_files+=("$file") ;;
    *.h) if [ -e "${file%.h}.c" ]; then c_files+=("$file"); else other_files+=("$file"); fi ;;
    *) other_files+=("$file") ;;
  esac
done < <(git ls-files '*.c' '*.h' '*.cpp')

clang-format -i --style=file:core/.clang-format "${c_files[@]}"
clang-format -i "${other_files[@]}"
