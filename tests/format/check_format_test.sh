#!/usr/bin/env bash
# format.sh in a small repository of its own: each case plants one source file
# laid out in some dialect (beside an empty neighbour, where given) and names
# the dialect its path takes. --check passes when the two agree; otherwise it
# fails naming the file and leaves it alone, and format.sh then lays the file
# out in its dialect so that --check passes.
#   check_format_test.sh <source tree>
set -uo pipefail
source_tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
planted_copy=$work/planted
failures=0

declare -A layouts=(
  [c]='int f(int a)\n{\n\tif (a)\n\t{\n\t\treturn 1;\n\t}\n\treturn 0;\n}\n'
  [tabs]='int f(int a)\n{\n\tif (a) {\n\t\treturn 1;\n\t}\n\treturn 0;\n}\n'
  [spaces]='int f(int a)\n{\n    if (a) {\n        return 1;\n    }\n    return 0;\n}\n'
)

# file | empty neighbour | dialect the path takes | dialect planted
cases=(
  'core/pdf/pdf_probe.c||c|c'
  'core/pdf/pdf_probe.c||c|spaces'
  'tests/desktop/probe.c||c|c'
  'tests/desktop/probe.c||c|tabs'
  'fuzz/probe.h|fuzz/probe.c|c|c'
  'fuzz/probe.h||spaces|c'
  'core/include/probe.h||c|c'
  'services/control/Probe.cpp||c|c'
  'services/control/Probe.cpp||c|tabs'
  'services/docservice/Probe.cpp||tabs|tabs'
  'services/docservice/Probe.cpp||tabs|c'
  'tests/services/probe_test.cpp||tabs|spaces'
  'clients/ukey/Probe.h||tabs|tabs'
  'clients/avouch/Probe.cpp||spaces|tabs'
  'desktop/ui/Probe.cpp||spaces|spaces'
  'desktop/ui/Probe.cpp||spaces|tabs'
)

fail() {
  echo "$entry: $1"
  [ -z "${2-}" ] || echo "$2"
  failures=$((failures + 1))
}

for entry in "${cases[@]}"; do
  IFS='|' read -r file neighbour dialect planted <<<"$entry"
  rm -rf "$repo"
  mkdir -p "$repo/scripts"
  cp -r "$source_tree/scripts/format.sh" "$source_tree/scripts/format" "$repo/scripts/"
  cp "$source_tree/.clang-format" "$repo/"
  git -C "$repo" init -q
  mkdir -p "$repo/$(dirname "$file")"
  # shellcheck disable=SC2059
  printf "${layouts[$planted]}" > "$repo/$file"
  if [ -n "$neighbour" ]; then : > "$repo/$neighbour"; fi
  git -C "$repo" add -A
  cp "$repo/$file" "$planted_copy"

  output=$("$repo/scripts/format.sh" --check 2>&1)
  status=$?
  if [ "$dialect" = "$planted" ]; then
    [ $status -eq 0 ] || fail "expected --check to pass" "$output"
    continue
  fi
  if [ $status -ne 1 ] || ! grep -qx "  $file" <<<"$output" || ! grep -q 'Run scripts/format.sh' <<<"$output"; then
    fail "expected --check to fail naming the file and the fix" "$output"
  fi
  cmp -s "$repo/$file" "$planted_copy" || fail "--check changed the file"
  "$repo/scripts/format.sh" || fail "format.sh failed"
  # shellcheck disable=SC2059
  cmp -s "$repo/$file" <(printf "${layouts[$dialect]}") || fail "format.sh laid it out as" "$(cat "$repo/$file")"
  output=$("$repo/scripts/format.sh" --check 2>&1) || fail "expected --check to pass after format.sh" "$output"
done

# Another version would lay the whole tree out anew: refused.
entry='clang-format 15'
printf '#!/bin/sh\necho "Debian clang-format version 15.0.6"\n' > "$work/clang-format-15"
chmod +x "$work/clang-format-15"
output=$(CLANG_FORMAT="$work/clang-format-15" "$repo/scripts/format.sh" 2>&1)
status=$?
if [ $status -ne 2 ] || ! grep -q 'needs clang-format 14' <<<"$output"; then
  fail "expected format.sh to refuse it" "$output"
fi

[ $failures -eq 0 ] && echo "${#cases[@]} cases and the version guard as expected"
exit $((failures > 0))
