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
