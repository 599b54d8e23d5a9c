#!/usr/bin/env bash
# Opens RKAP on the demo's drive root. RKAP's base is the parent of the folder it starts
# from, so it starts from /zorev/rkap: it reads /zorev/config and /zorev/log, keeps its
# settings in /zorev/aplic.win and writes its exports to /zorev/lst.
# Takes no options but --help (-h), which prints this and does nothing else.
set -euo pipefail
for a in "$@"; do
  case "$a" in
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "demo-rkap.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
. "$(dirname "$0")/demo-common.sh"
mkdir -p "$ZOREV_DRIVE/zorev/rkap"
cd "$ZOREV_DRIVE/zorev/rkap"
echo "RKAP on $ZOREV_DRIVE (base $ZOREV_DRIVE/zorev)"
desktop "$build/report-tool/app/rkap"
