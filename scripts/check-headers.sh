#!/usr/bin/env bash
# Checks a library's shipped headers as an install leaves them: copies them
# into one empty folder and compiles each on its own, included twice, with
# that folder and the system's include paths alone. C headers are compiled as
# C and as C++, C++ headers as C++. Prints each header that fails and why.
#   check-headers.sh <C compiler> <C++ compiler> {C|CXX <header>}...
set -uo pipefail
cc=$1 cxx=$2
shift 2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/include" "$folder/work"

languages=() names=()
while [ $# -ge 2 ] && { [ "$1" = C ] || [ "$1" = CXX ]; }; do
  cp "$2" "$folder/include/" || exit 2
  languages+=("$1") names+=("$(basename "$2")")
  shift 2
done
[ $# -eq 0 ] && [ ${#names[@]} -gt 0 ] || { echo "usage: check-headers.sh <cc> <c++> {C|CXX <header>}..."; exit 2; }
cd "$folder/work" || exit 2

failed=0
# compile <header> <compiler> <language> <standard>
compile() {
  local unit="unit.$3" output
  printf '#include "%s"\n#include "%s"\n' "$1" "$1" > "$unit"
  if ! output=$("$2" -x "$3" -std="$4" -fsyntax-only -Wall -Wextra -Werror -I "$folder/include" "$unit" 2>&1); then
    echo "$1 does not compile on its own as $3:"
    sed 's/^/  /' <<<"$output"
    failed=1
  fi
}

for i in "${!names[@]}"; do
  [ "${languages[$i]}" = C ] && compile "${names[$i]}" "$cc" c c11
  compile "${names[$i]}" "$cxx" c++ c++20
done
[ $failed -eq 0 ] && echo "${#names[@]} headers compile as installed"
exit $failed
