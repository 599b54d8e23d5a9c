#!/usr/bin/env bash
# Opens the configuration host with ksKAP on the demo's drive root: the menu
# KAP -> Estabelecimento shows the establishment screen. Options go to config-host
# (--nivel 2: a user who may not edit; --modo 2: read-only; --modo 8: the store fixed; the
# others in 'config-host --help'). --help (-h) prints this and does nothing else.
set -euo pipefail
# Checked here, before a display is started for a program that would only refuse them.
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --nivel | --modo | --importar | --apagar) i=$((i + 1)) ;;
    --exportar | --exportar-vazios | --apagar-todas) ;;
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "demo-estabelecimento.sh: unknown option ${args[i]} (see --help)" >&2; exit 2 ;;
  esac
done
. "$(dirname "$0")/demo-common.sh"
echo "Configuration host on $ZOREV_DRIVE"
desktop "$build/switch/config-host/config-host" "$@"
