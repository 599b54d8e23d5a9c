#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/module/zorkap ]; then
  exec bash scripts/demo.sh
fi
echo "Built. zorkap is not part of this build yet; nothing to start."
