#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer presets and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
status=0
for preset in default sanitize; do
  echo "=== preset $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" || status=1
done
exit $status
