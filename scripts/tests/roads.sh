# Shared by the road tests (sourced): a home and a drive root of their own, and the README's
# commands pasted as a reader would.
#   . roads.sh SOURCE_DIR BUILD_DIR
src="$1"
export ZOREV_BUILD="$2"
work="$(mktemp -d /tmp/zorev-roads-XXXXXX)"
export HOME="$work/home"  # ~/zorev-demo.env lands here, not in the user's home
mkdir -p "$HOME"
export ZOREV_QLINK_PORT=0  # the client-library server on a free port
unset ZOREV_DRIVE ZOTRACE DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR
failures=0
groups=()

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null; done
  if [ -r "$HOME/zorev-demo.env" ]; then (. "$HOME/zorev-demo.env" && rm -rf "$ZOREV_DRIVE"); fi
  rm -rf "$work"
}
trap finish EXIT

# A README command, checked to be in the README as written, run in a new shell from /.
paste() {
  grep -qF -- "    $1" "$src/README.md" || fail "not in the README as written: $1"
  (cd / && bash -c "$1")
}
# The same in a process group of its own, in the background; its output goes to $2.
paste_bg() {
  grep -qF -- "    $1" "$src/README.md" || fail "not in the README as written: $1"
  (cd / && exec setsid bash -c "$1") > "$2" 2>&1 &
  groups+=($!)
}
expect() {  # expect FILE TEXT...: each text is in the file
  local file="$1"; shift
  for t in "$@"; do grep -qF -- "$t" "$file" || fail "'$t' not in $(basename "$file")"; done
}
wait_for() {  # wait_for FILE TEXT SECONDS
  for _ in $(seq $((10 * $3))); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "'$2' did not come in $3 s: $(tail -5 "$1")"
  return 1
}
# The summary line and the status of the test.
verdict() {
  [ "$failures" -eq 0 ] && echo "every road ran" || echo "$failures failure(s)"
  [ "$failures" -eq 0 ]
}
