#!/usr/bin/env bash
# Opens RKAP on the demo's drive root. RKAP's base is the parent of the folder it starts
# from, so it starts from /zorev/rkap: it reads /zorev/config and /zorev/log, keeps its
# settings in /zorev/aplic.win and writes its exports to /zorev/lst.
set -euo pipefail
. "$(dirname "$0")/demo-common.sh"
mkdir -p "$ZOREV_DRIVE/zorev/rkap"
cd "$ZOREV_DRIVE/zorev/rkap"
echo "RKAP on $ZOREV_DRIVE (base $ZOREV_DRIVE/zorev)"
desktop "$build/report-tool/app/rkap" "$@"
