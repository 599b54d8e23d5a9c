#!/usr/bin/env bash
# Runs the README's commands of the demo's roads as written, each in a fresh shell started
# from another folder, and checks what a reader would see.
#   demo_roads_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
. "$(dirname "$0")/roads.sh" "$1" "$2"

# The main job. ./run.sh installs and builds first; the test runs the demo it then starts.
(cd / && bash "$src/scripts/demo.sh") > "$work/demo.txt" 2>&1 || fail "demo.sh: status $?"
expect "$work/demo.txt" "drive root: /tmp/zorev-demo-" "all answers received" \
  "PONTOS ACUMULADOS: 250" "SALDO ATUAL: 250" "PONTOS ESTORNADOS: 50" "SALDO ATUAL: 200" \
  "PONTOS RESGATADOS: 130" "SALDO ATUAL: 70" "5 record(s)"
# Each step's title comes before its answers; the protocol detail stays behind ZOTRACE.
grep -A3 -F "== A function no terminal message has (09)" "$work/demo.txt" |
  grep -qF 'answer: code 255 "Transacao invalida"' || fail "the invalid function's title is not before its answer"
grep -A3 -F "== 5. The same redemption again" "$work/demo.txt" | grep -qF "answer: code 5," ||
  fail "the declined redemption is not answered with the host's code"
grep -qF "answer prefix=" "$work/demo.txt" && fail "protocol detail without ZOTRACE"
[ -r "$HOME/zorev-demo.env" ] || fail "the demo left no ~/zorev-demo.env"

# A second shell: the log, zorkap's help, the monitor messages and the audit trail.
paste '. ~/zorev-demo.env && lista-log "$(date +%m%d)"' > "$work/lista.txt" 2>&1 || fail "lista-log: status $?"
expect "$work/lista.txt" "acumulo" "estorno" "5 record(s)"
paste '. ~/zorev-demo.env && zorkap --help' > "$work/help.txt" 2>&1 || fail "zorkap --help: status $?"
expect "$work/help.txt" "ZOREV_DRIVE"
paste '. ~/zorev-demo.env && cat "$ZOREV_DRIVE/zorkap.log"' > /dev/null 2>&1 || fail "no zorkap.log"
paste "$(grep -F 'arq_*.msg; do' "$src/README.md" | sed 's/^ *//')" > "$work/monitor.txt" 2>&1
expect "$work/monitor.txt" "Versao"
paste '. ~/zorev-demo.env && ls -l "$ZOREV_DRIVE/zorev/audit"' | grep -q '\.208' || fail "no audit file"
paste '. ~/zorev-demo.env && config-host --exportar' > "$work/exporta.txt" 2>&1 || fail "config-host --exportar"
expect "$work/exporta.txt" "EMPR0001;12345"

# The trace switch shows the detail (this also plays the session again on the same root). A
# monitor message with control bytes in it (any program may leave one) is listed legible.
# C1 comes raw (9B) and in UTF-8 (C2 9B).
(. "$HOME/zorev-demo.env" && printf 'ZORKAP\0\0Falha \033[2J\a x \x9b2J \xc2\x9b2J' | head -c 264 > "$ZOREV_DRIVE/zorev/tmp/arq_0099.msg" &&
  truncate -s 264 "$ZOREV_DRIVE/zorev/tmp/arq_0099.msg")
paste '. ~/zorev-demo.env && ZOTRACE=ON demo.sh' > "$work/trace.txt" 2>&1 || fail "ZOTRACE=ON demo.sh"
expect "$work/trace.txt" "answer prefix=" "block len=" "message 0200" "Falha ?[2J? x ?2J "
LC_ALL=C grep -q $'\033' "$work/trace.txt" && fail "an escape byte reached the terminal from the demo"
paste "$(grep -F 'arq_*.msg; do' "$src/README.md" | sed 's/^ *//')" > "$work/monitor.txt" 2>&1
expect "$work/monitor.txt" "Falha ?[2J? x ?2J "
LC_ALL=C grep -q $'\033' "$work/monitor.txt" && fail "an escape byte reached the terminal from the README's listing"
LC_ALL=C grep -q $'[\x80-\x9f]' "$work/monitor.txt" && fail "a C1 byte reached the terminal from the README's listing"

# The settlement road: zorkap kept running, a transaction left pending, RKAP's base ready.
paste_bg '. ~/zorev-demo.env && demo.sh --keep' "$work/keep.txt"
if wait_for "$work/keep.txt" "zorkap keeps running" 60; then
  paste_bg '. ~/zorev-demo.env && demo-pendente.sh' "$work/pendente.txt"
  if wait_for "$work/pendente.txt" "serving the client library" 30; then
    paste '. ~/zorev-demo.env && lista-log "$(date +%m%d)"' > "$work/lista2.txt" 2>&1
    expect "$work/lista2.txt" "aguarda confirmacao"
  fi
fi

# RKAP and the configuration host start on the demo's root and stay up (offscreen here).
desktop_road() {  # desktop_road COMMAND NAME [ENV...]: still running after a few seconds
  local out="$work/$2.txt"
  grep -qF -- "    $1" "$src/README.md" || fail "not in the README as written: $1"
  (cd / && exec setsid env "${@:3}" bash -c "$1") > "$out" 2>&1 &
  local pid=$!
  groups+=($pid)
  sleep 4
  kill -0 "$pid" 2>/dev/null || fail "$2 did not stay up: $(tail -5 "$out")"
  kill -- "-$pid" 2>/dev/null
  if grep -qF "XDG_RUNTIME_DIR" "$out"; then fail "$2 had no run-time folder: $(grep -F XDG_RUNTIME_DIR "$out")"; fi
}
desktop_road '. ~/zorev-demo.env && demo-rkap.sh' rkap QT_QPA_PLATFORM=offscreen
desktop_road '. ~/zorev-demo.env && demo-estabelecimento.sh' estabelecimento QT_QPA_PLATFORM=offscreen
# Without any display, on the virtual X server the install script installs.
if command -v xvfb-run > /dev/null; then
  desktop_road '. ~/zorev-demo.env && demo-rkap.sh' rkap-xvfb
  expect "$work/rkap-xvfb.txt" "virtual X server"
fi
# RKAP's base has the folders it writes to: its settings and its exports.
(. "$HOME/zorev-demo.env" && [ -d "$ZOREV_DRIVE/zorev/aplic.win" ] && [ -d "$ZOREV_DRIVE/zorev/lst" ] &&
  [ -d "$ZOREV_DRIVE/zorev/rkap" ]) || fail "RKAP's base folders are missing"

verdict
