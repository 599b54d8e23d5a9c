# Shared by the demo's road scripts (sourced): the demo's drive root and a display for the
# desktop programs.
if [ -z "${ZOREV_DRIVE:-}" ]; then
  if [ ! -r "$HOME/zorev-demo.env" ]; then
    echo "No demo yet: run ./run.sh (or scripts/demo.sh) first." >&2
    exit 2
  fi
  . "$HOME/zorev-demo.env"
fi
build="${ZOREV_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/default}"

# Runs a desktop program on the display; without one (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM), on a virtual X server, where it runs but shows nowhere.
desktop() {
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    exec "$@"
  fi
  echo "No display: starting $(basename "$1") on a virtual X server (xvfb-run); it shows nowhere." >&2
  echo "To see it, log in from a desktop with 'ssh -X' and run this again." >&2
  exec xvfb-run -a "$@"
}

# Process $1 runs (it exists and has not ended waiting for its parent to collect it).
alive() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# The id of the zorkap that runs on drive root $1 (the one its lock names, when that process is
# a live zorkap); nothing and status 1 when none runs there.
zorkap_on() {
  local pid
  pid="$(head -c 24 "$1/zorev/ipc/zorkap.lock" 2>/dev/null | tr -cd 0-9)" || true
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = zorkap ] && alive "$pid" && echo "$pid"
}

# "NAME PID" of every process but this shell that holds file $1 open, one a line by process id:
# a demo's lock is held by every program the demo started. Run it in a subshell that has closed
# its own descriptor of the file (exec N>&-), or the commands run here are found holding it.
holders_of() {
  local p id
  id="$(stat -L -c %d:%i "$1")" || return 0
  { stat -L -c '%d:%i %n' /proc/[0-9]*/fd/* 2>/dev/null || true; } | awk -v id="$id" '$1 == id { print $2 }' |
    cut -d/ -f3 | sort -un | while read -r p; do
      [ "$p" = "$$" ] && continue
      echo "$(cat "/proc/$p/comm" 2>/dev/null || echo '?') $p"
    done
}
