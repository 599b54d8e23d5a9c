#!/usr/bin/env bash
# The main job: zorkap with the switch's stand-ins (PDV router, communication driver with a
# scripted host) on the built-in demo configuration, in a drive root of its own.
#   scripts/demo.sh            run the scripted session and stop
#   scripts/demo.sh --keep     leave zorkap and the driver running afterwards (Ctrl-C stops)
#   scripts/demo.sh --fresh    lay the demo's configuration again over the drive root's
# The demo's configuration goes only on a drive root that has none: on one the demo used
# before, the settings saved or imported there since are kept. One demo runs per drive root:
# a second stops at once (status 3), naming the running one, before it touches any file. A
# session that did not play to the end ends the demo with status 1 and a line saying what to do.
# With ZOTRACE set to anything but OFF, the protocol detail is printed too: the router's
# queues, header fields and blocks, and every host frame the driver decoded.
# Other shells find the demo through ~/zorev-demo.env, which names the drive root and puts
# the programs and the road scripts (demo-*.sh) on PATH.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
build="${ZOREV_BUILD:-$repo/build/default}"  # the tests run it on their own build
keep=0
fresh=0
for a in "$@"; do
  case "$a" in
    --keep) keep=1 ;;
    --fresh) fresh=1 ;;
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown option $a (--keep, --fresh, --help)" >&2; exit 2 ;;
  esac
done
drive="${ZOREV_DRIVE:-$(mktemp -d /tmp/zorev-demo-XXXXXX)}"
export ZOREV_DRIVE="$drive"
trace=""
if [ -n "${ZOTRACE:-}" ] && [ "${ZOTRACE}" != "OFF" ]; then trace="--trace"; fi
echo "drive root: $drive"

# One demo per drive root, before any file is touched: a second would cut the running one's
# logs and its zorkap would only refuse. The lock is held by this shell and, through the
# inherited descriptor, by every program it starts, so it lasts as long as any of them runs.
mkdir -p "$drive"
. "$repo/scripts/demo-common.sh"  # alive, zorkap_on, holders_of
lock_file="$drive/demo.lock"
if [ -e "$lock_file" ] && [ ! -f "$lock_file" ]; then
  echo "demo.sh: $lock_file is not a regular file: remove it first" >&2
  exit 3
fi
exec {lock_fd}>>"$lock_file"
if ! flock -n "$lock_fd"; then
  running="$(head -c 200 "$lock_file" | head -n 1 | tr -cd '[:print:]')"
  demo_pid="${running#pid }"
  demo_pid="${demo_pid%%:*}"
  stop_it="stop it first (Ctrl-C where it runs)"
  if [ -n "$demo_pid" ] && ! alive "$demo_pid"; then
    # No shell to press Ctrl-C in: name what still holds the root, and how to stop it.
    programs="$(exec {lock_fd}>&- && holders_of "$lock_file")"
    if [ -n "$programs" ]; then
      running="$running; its shell has ended, its programs still run: $(
        echo "$programs" | sed 's/ / process /' | paste -sd ',' | sed 's/,/, /g')"
      them=them
      [ "$(echo "$programs" | wc -l)" = 1 ] && them=it
      stop_it="stop $them with 'kill $(echo "$programs" | cut -d' ' -f2 | paste -sd ' ')'"
    else
      running="$running; its shell has ended, its programs still run"
      stop_it="stop them first (every process that holds $lock_file)"
    fi
  fi
  echo "demo.sh: a demo already runs on $drive ($running): $stop_it;" \
    "nothing was changed" >&2
  exit 3
fi
if zorkap_pid="$(zorkap_on "$drive")"; then
  echo "demo.sh: zorkap process $zorkap_pid already runs on $drive (not started by a demo):" \
    "stop it first; nothing was changed" >&2
  exit 3
fi
echo "pid $$: demo.sh $*, started $(date '+%F %T')" > "$lock_file"

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop EXIT

# The demo's configuration only on a drive root without one: what an operator saved or
# imported there since (establishment screen, config-host --importar) stays.
if [ "$fresh" = 1 ] || [ -z "$(ls -A "$drive/zorev/config" 2>/dev/null)" ]; then
  "$build/switch/demo-config/demo-config"
else
  echo "keeping the configuration of this drive root ($drive/zorev/config);" \
    "'demo.sh --fresh' lays the demo's again"
fi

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
# The router's reason for ending early goes to the terminal and, for the last line, to a file.
router_status=0
{ "$build/switch/pdv-router/pdv-router" $trace --wait-ms 5000 --script scripts/demo-session.txt 2>&1 1>&3 3>&- |
    tee "$drive/pdv-router.err" >&2; } 3>&1 || router_status=$?
if [ "$router_status" = 2 ]; then
  # The session never started: nothing below would show anything of it.
  why="$(tail -n 1 "$drive/pdv-router.err" | sed 's/^pdv-router: //')"
  case "$why" in
    *"stop it"* | *"stop them"*) todo="then run the demo again" ;;
    *) todo="zorkap's own output is in $drive/zorkap.log" ;;
  esac
  echo "demo.sh: the session did not play: $why; $todo" >&2
  exit 1
fi

echo
echo "--- monitor messages"
# A message's control bytes are shown as '?', as every listing of the system shows them.
for f in "$drive"/zorev/tmp/arq_*.msg; do
  [ -e "$f" ] && tr '\0' ' ' < "$f" | LC_ALL=C tr '\001-\037\177-\237' '?' | cut -c9- | sed 's/ *$//'
done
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
if [ "$router_status" != 0 ]; then
  why="answers missing"
  [ "$router_status" = 1 ] || why="the PDV router ended with status $router_status"
  echo "demo.sh: the session did not play to the end ($why): see why in $drive/zorkap.log" \
    "and $drive/driver.log, then run the demo again" >&2
  exit 1
fi

if [ "$keep" = 1 ]; then
  echo "zorkap keeps running (Ctrl-C stops it)"
  wait
fi
