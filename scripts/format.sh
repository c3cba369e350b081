#!/usr/bin/env bash
# Lays out the tracked C and C++ sources with clang-format 14 in the house's
# three dialects, each chosen by the file's path from the table below. With
# --check it changes nothing, names each file whose layout is off and fails.
#   format.sh [--check]
# CLANG_FORMAT names the program when clang-format is not version 14.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1-}" in
  "") ;;
  --check) check=true ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

# Another version lays the same settings out differently.
clang_format=${CLANG_FORMAT:-clang-format}
version=$("$clang_format" --version 2>/dev/null | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p' || true)
if [ "$version" != 14 ]; then
  echo "$0: needs clang-format 14, $clang_format is ${version:-missing}; set CLANG_FORMAT to clang-format 14" >&2
  exit 2
fi

# Each dialect's settings.
c_style=scripts/format/c.clang-format
tabs_style=scripts/format/cpp-tabs.clang-format
spaces_style=.clang-format

# Sets dialect for the file $1. First match wins: C files, and the headers
# beside them, wherever they are; the C++ beside the C; C++ with tabs; the rest.
choose_dialect() {
  case "$1" in
    *.c) dialect="c"; return ;;
    *.h) if [ -e "${1%.h}.c" ]; then dialect="c"; return; fi ;;
  esac
  case "$1" in
    core/* | viewer/* | platform/* | services/control/* | tests/platform/*)
      dialect="c" ;;
    services/* | wire/* | signing/* | coreface/* | clients/ukey/* | bench/services/* | \
      tests/services/* | tests/wire/* | tests/signing/* | tests/coreface/* | tests/clients/ukey/*)
      dialect="tabs" ;;
    *) dialect="spaces" ;;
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

off=()
format() {
  local style=$1
  shift
  [ $# -gt 0 ] || return 0
  if ! $check; then
    "$clang_format" -i --style="file:$style" "$@"
    return
  fi
  local output status=0
  output=$("$clang_format" --dry-run --Werror --ferror-limit=1 --style="file:$style" "$@" 2>&1) || status=$?
  if [ $status -eq 0 ]; then return; fi
  local files
  files=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output")
  if [ -z "$files" ]; then
    echo "$output" >&2
    exit 2
  fi
  mapfile -t -O ${#off[@]} off <<<"$files"
}
format "$c_style" "${c_files[@]}"
format "$tabs_style" "${tabs_files[@]}"
format "$spaces_style" "${spaces_files[@]}"

if [ ${#off[@]} -gt 0 ]; then
  echo "Layout is off in:"
  printf '  %s\n' "${off[@]}"
  echo "Run scripts/format.sh to lay them out."
  exit 1
fi
