#!/usr/bin/env bash
# The main job: zorkap with the switch's stand-ins (PDV router, communication driver with a
# scripted host) on the built-in demo configuration, in a drive root of its own.
#   scripts/demo.sh            run the scripted session and stop
#   scripts/demo.sh --keep     leave zorkap and the driver running afterwards (Ctrl-C stops)
# With ZOTRACE set to anything but OFF, the protocol detail is printed too: the router's
# queues, header fields and blocks, and every host frame the driver decoded.
# Other shells find the demo through ~/zorev-demo.env, which names the drive root and puts
# the programs and the road scripts (demo-*.sh) on PATH.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
build="${ZOREV_BUILD:-$repo/build/default}"  # the tests run it on their own build
drive="${ZOREV_DRIVE:-$(mktemp -d /tmp/zorev-demo-XXXXXX)}"
export ZOREV_DRIVE="$drive"
trace=""
if [ -n "${ZOTRACE:-}" ] && [ "${ZOTRACE}" != "OFF" ]; then trace="--trace"; fi
echo "drive root: $drive"

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop EXIT

"$build/switch/demo-config/demo-config"

env_file="$HOME/zorev-demo.env"
{
  echo "# The demo's drive root and programs, written by scripts/demo.sh."
  echo "export ZOREV_DRIVE=$(printf %q "$drive")"
  echo "export ZOREV_REPO=$(printf %q "$repo")"
  echo "export ZOREV_BUILD=$(printf %q "$build")"
  printf 'export PATH=%q:"$PATH"\n' "$repo/scripts:$build/module:$build/txlog/lista-log:$build/report-tool/app:$build/switch/config-host:$build/switch/pdv-router:$build/switch/driver:$build/bench"
} > "$env_file"

"$build/switch/driver/driver" --mode approve --display "OPERACAO APROVADA" \
  --receipt-text "OBRIGADO PELA PREFERENCIA" > "$drive/driver.log" 2>&1 &
pids+=($!)
"$build/module/zorkap" > "$drive/zorkap.log" 2>&1 &
pids+=($!)

echo "--- a store's terminal PDV00001 talks to zorkap"
"$build/switch/pdv-router/pdv-router" $trace --wait-ms 5000 --script scripts/demo-session.txt || true

echo
echo "--- monitor messages"
for f in "$drive"/zorev/tmp/arq_*.msg; do [ -e "$f" ] && tr '\0' ' ' < "$f" | cut -c9- | sed 's/ *$//'; done
if [ -n "$trace" ]; then
  echo "--- host traffic seen by the driver"
  cat "$drive/driver.log"
else
  echo "--- the host's balances (every frame: $drive/driver.log)"
  grep -e '-> consumer' -e '-> declined' -e '-> balance' "$drive/driver.log" | sed 's/^ *-> /  /' || true
fi
echo "--- today's transaction log"
"$build/txlog/lista-log/lista-log" "$(date +%m%d)" || true
echo "--- zorkap's own output: $drive/zorkap.log"
echo
echo "In another shell, '. ~/zorev-demo.env' gives it this drive root and the programs."

if [ "${1:-}" = "--keep" ]; then
  echo "zorkap keeps running (Ctrl-C stops it)"
  wait
fi
