#!/usr/bin/env bash
# check-headers.sh against headers of its own: each case writes a small
# library's headers and expects the check to pass, or to fail naming the
# header at fault.
#   check_headers_test.sh <check-headers.sh> <C compiler> <C++ compiler>
set -uo pipefail
check=$1 cc=$2 cxx=$3
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0 count=0

guarded() { printf '#ifndef %s_H\n#define %s_H\n%s\n#endif\n' "$1" "$1" "$2"; }

# run_case <expected: passes | header at fault> <language> <header> [<language> <header>]...
run_case() {
  local expected=$1 arguments=() output status
  shift
  while [ $# -gt 0 ]; do arguments+=("$1" "$tree/$2"); shift 2; done
  output=$("$check" "$cc" "$cxx" "${arguments[@]}" 2>&1)
  status=$?
  count=$((count + 1))
  if [ "$expected" = passes ] && [ $status -ne 0 ]; then
    echo "case $count: expected no failure"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" != passes ] && { [ $status -ne 1 ] || ! grep -q "^$expected does not compile" <<<"$output"; }; then
    echo "case $count: expected a failure naming $expected"; echo "$output"; failures=$((failures + 1))
  fi
}

mkdir -p "$tree/src/core/include" "$tree/lib"
guarded RECORD 'typedef struct record { int size; } record;' > "$tree/src/core/include/record.h"
cp "$tree/src/core/include/record.h" "$tree/lib/record.h"
guarded ROOTED '#include "core/include/record.h"
int use_rooted(record *r);' > "$tree/lib/rooted.h"
guarded BARE '#include "record.h"
int use_bare(record *r);' > "$tree/lib/bare.h"
guarded SHAPE '#include <string>
class Shape { public: std::string name; };' > "$tree/lib/shape.h"
printf 'struct unguarded { int size; };\n' > "$tree/lib/unguarded.h"

# The source root stays out of reach even when the check runs inside it.
cd "$tree/src" || exit 2
run_case passes C lib/bare.h C lib/record.h CXX lib/shape.h
run_case rooted.h C lib/rooted.h C lib/record.h
run_case bare.h C lib/bare.h
run_case shape.h C lib/shape.h
run_case unguarded.h CXX lib/unguarded.h

[ $failures -eq 0 ] && echo "$count cases as expected"
exit $((failures > 0))
