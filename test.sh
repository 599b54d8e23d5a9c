#!/usr/bin/env bash
# Installs what is missing (as root), builds the normal, the address and undefined-behaviour
# sanitizer and the thread sanitizer (Qt-free part) presets and runs every test. Takes no
# options but --help (-h), which prints this and does nothing else.
set -euo pipefail
for a in "$@"; do
  case "$a" in
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")"
bash scripts/install-deps.sh
status=0
for preset in default sanitize tsan; do
  echo "=== preset $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" || status=1
done
exit $status
