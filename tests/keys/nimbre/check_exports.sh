#!/bin/sh
# Fails unless the library exports exactly Nimbre's members.
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | c++filt | sed 's/(.*//' | sort -u)
expected=$(printf '%s\n' Nimbre::GetHash Nimbre::HashFinal Nimbre::HashInit Nimbre::HashUpdate \
  Nimbre::Nimbre Nimbre::VerifySign Nimbre::VerifySignWithHash 'Nimbre::~Nimbre' | sort -u)
if [ "$actual" != "$expected" ]; then
  printf 'exported:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
