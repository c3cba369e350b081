#!/usr/bin/env bash
# Lays out the tracked C and C++ sources with clang-format in the house's three
# dialects, each chosen by the file's path from the table below.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each dialect's settings.
c_style=scripts/format/c.clang-format
tabs_style=scripts/format/cpp-tabs.clang-format
spaces_style=.clang-format

# Sets dialect for the file $1. First match wins: C files, and the headers
# beside them, wherever they are; the C++ beside the C; C++ with tabs; the rest.
choose_dialect() {
  case "$1" in
    *.c) dialect=c; return ;;
    *.h) if [ -e "${1%.h}.c" ]; then dialect=c; return; fi ;;
  esac
  case "$1" in
    core/* | viewer/* | platform/* | services/control/* | tests/platform/*)
      dialect=c ;;
    services/* | wire/* | signing/* | coreface/* | clients/ukey/* | bench/services/* | \
      tests/services/* | tests/wire/* | tests/signing/* | tests/coreface/* | tests/clients/ukey/*)
      dialect=tabs ;;
    *) dialect=spaces ;;
  esac
}

c_files=()
tabs_files=()
spaces_files=()
while IFS= read -r file; do
  choose_dialect "$file"
  case "$dialect" in
    c) c_files+=("$file") ;;
    tabs) tabs_files+=("$file") ;;
    spaces) spaces_files+=("$file") ;;
  esac
done < <(git ls-files '*.c' '*.h' '*.cpp')

format() {
  local style=$1
  shift
  [ $# -eq 0 ] || clang-format -i --style="file:$style" "$@"
}
format "$c_style" "${c_files[@]}"
format "$tabs_style" "${tabs_files[@]}"
format "$spaces_style" "${spaces_files[@]}"
