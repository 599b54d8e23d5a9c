#!/usr/bin/env bash
# Installs what is missing (as root), builds, and runs the main job (scripts/demo.sh).
# Takes no options but --help (-h), which prints this and does nothing else.
set -euo pipefail
for a in "$@"; do
  case "$a" in
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/module/zorkap ]; then
  exec bash scripts/demo.sh
fi
echo "Built. zorkap is not part of this build yet; nothing to start."
