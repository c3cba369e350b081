#!/usr/bin/env bash
# Checks that a shared library exports exactly the expected names: nothing
# missing, nothing extra (MuPDF and OpenSSL included).
#   check-exports.sh <library> <version script | list of names>
# A version script gives the C names of its global block; a list gives one
# name a line, C++ members as Class::member without arguments.
set -euo pipefail
library=$1
expected_file=$2

if [[ $expected_file == *.map ]]; then
  expected=$(sed -n '/global:/,/local:/p' "$expected_file" | grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' \t;' | sort -u)
else
  expected=$(grep -v '^[[:space:]]*$' "$expected_file" | sort -u)
fi
actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | c++filt | sed 's/(.*//' | sort -u)

if [ "$expected" != "$actual" ]; then
  echo "exports of $library differ from $expected_file:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports, as expected"
