#!/usr/bin/env bash
# Checks that a shared library exports exactly the C names its version
# script lists: nothing missing, nothing extra (MuPDF and OpenSSL included).
set -euo pipefail
library=$1
script=$2

expected=$(sed -n '/global:/,/local:/p' "$script" | grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' \t;' | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort -u)

if [ "$expected" != "$actual" ]; then
  echo "exports of $library differ from $script:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports, as listed"
