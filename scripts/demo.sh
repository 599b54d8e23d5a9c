#!/usr/bin/env bash
# The main job: zorkap with the switch's stand-ins (PDV router, communication driver with a
# scripted host) on the built-in demo configuration, in a drive root of its own.
#   scripts/demo.sh            run the scripted session and stop
#   scripts/demo.sh --keep     leave zorkap and the driver running afterwards (Ctrl-C stops)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
drive="${ZOREV_DRIVE:-$(mktemp -d /tmp/zorev-demo-XXXXXX)}"
export ZOREV_DRIVE="$drive"
echo "drive root: $drive"

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop EXIT

"$build/switch/demo-config/demo-config"
"$build/switch/driver/driver" --mode approve --display "OPERACAO APROVADA" \
  --receipt-text "OBRIGADO PELA PREFERENCIA" > "$drive/driver.log" 2>&1 &
pids+=($!)
"$build/module/zorkap" > "$drive/zorkap.log" 2>&1 &
pids+=($!)

echo "--- a store's terminal PDV00001 talks to zorkap"
"$build/switch/pdv-router/pdv-router" --wait-ms 5000 --script scripts/demo-session.txt || true

echo "--- monitor messages"
for f in "$drive"/zorev/tmp/arq_*.msg; do [ -e "$f" ] && tr '\0' ' ' < "$f" | cut -c9- | sed 's/ *$//'; done
echo "--- host traffic seen by the driver"
cat "$drive/driver.log"
echo "--- today's transaction log"
"$build/txlog/lista-log/lista-log" "$(date +%m%d)" || true

if [ "${1:-}" = "--keep" ]; then
  echo "zorkap keeps running (Ctrl-C stops it)"
  wait
fi
