#!/usr/bin/env bash
# Opens the configuration host with ksKAP on the demo's drive root: the menu
# KAP -> Estabelecimento shows the establishment screen. Options go to config-host
# (--nivel 2: a user who may not edit; --modo 2: read-only; --modo 8: the store fixed).
set -euo pipefail
. "$(dirname "$0")/demo-common.sh"
echo "Configuration host on $ZOREV_DRIVE"
desktop "$build/switch/config-host/config-host" "$@"
