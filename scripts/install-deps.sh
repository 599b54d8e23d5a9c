#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing (as root).
# Takes no options but --help (-h), which prints this and does nothing else.
set -euo pipefail
for a in "$@"; do
  case "$a" in
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "install-deps.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-translations-l10n libgl-dev fonts-liberation2 poppler-utils uuid-dev
          xvfb xauth openbox libx11-dev libxtst-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
