#!/usr/bin/env bash
# What a technician does between the README's roads stays done: settings kept across demos, a
# second demo on a running one refused without harm, a taken client-library port and a bad
# date answered with what to do.
#   technician_roads_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
. "$(dirname "$0")/roads.sh" "$1" "$2"
in_demo() { (cd / && . "$HOME/zorev-demo.env" && "$@"); }  # a program of the demo's PATH

# A new drive root gets the demo's configuration.
(cd / && bash "$src/scripts/demo.sh") > "$work/demo.txt" 2>&1 || fail "demo.sh: status $?"
expect "$work/demo.txt" "demo configuration written" "all answers received"
grep -qF "keeping the configuration" "$work/demo.txt" && fail "a new drive root said it kept a configuration"

# A code imported there survives the next demo and is the one zorkap sends to the host.
printf 'EMPR0001;777\nlixo\n' > "$work/importar.txt"
in_demo config-host --importar "$work/importar.txt" < /dev/null > "$work/importa.txt" 2>&1 ||
  fail "config-host --importar: status $?"
expect "$work/importa.txt" 'Line 2 ("lixo") left out'
paste '. ~/zorev-demo.env && ZOTRACE=ON demo.sh' > "$work/trace.txt" 2>&1 || fail "ZOTRACE=ON demo.sh: status $?"
expect "$work/trace.txt" "keeping the configuration of this drive root" "demo.sh --fresh" \
  "bit 042 [8] 0000000000000777" "all answers received"
grep -qF "demo configuration written" "$work/trace.txt" && fail "the second demo laid its configuration again"
paste '. ~/zorev-demo.env && config-host --exportar' > "$work/exporta.txt" 2>&1
expect "$work/exporta.txt" "EMPR0001;777"
# Laid afresh when asked.
paste '. ~/zorev-demo.env && demo.sh --fresh' > "$work/fresh.txt" 2>&1 || fail "demo.sh --fresh: status $?"
expect "$work/fresh.txt" "demo configuration written" "all answers received"
paste '. ~/zorev-demo.env && config-host --exportar' > "$work/exporta2.txt" 2>&1
expect "$work/exporta2.txt" "EMPR0001;12345"

# A second demo while one keeps running: refused at once, naming it, its logs left whole.
paste_bg '. ~/zorev-demo.env && demo.sh --keep' "$work/keep.txt"
if wait_for "$work/keep.txt" "zorkap keeps running" 60; then
  drive="$(. "$HOME/zorev-demo.env" && echo "$ZOREV_DRIVE")"
  for f in driver.log zorkap.log; do cp "$drive/$f" "$work/$f.before"; done
  paste '. ~/zorev-demo.env && demo.sh' > "$work/second.txt" 2>&1
  status=$?
  [ "$status" -eq 3 ] || fail "the second demo ended with status $status, not 3: $(tail -3 "$work/second.txt")"
  expect "$work/second.txt" "a demo already runs on $drive" "demo.sh --keep"
  grep -qF -e "talks to zorkap" -e "configuration" "$work/second.txt" && fail "the refused demo went on"
  for f in driver.log zorkap.log; do
    cmp -s -n "$(stat -c %s "$work/$f.before")" "$work/$f.before" "$drive/$f" || fail "$f was changed under the running demo"
    [ "$(tr -d '\0' < "$drive/$f" | wc -c)" -eq "$(stat -c %s "$drive/$f")" ] || fail "$f holds NUL bytes"
  done

  # The client-library port taken: the message names the variable, and nothing is left pending.
  coproc porta { exec perl -MIO::Socket::INET -e '$| = 1;
    my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die "$!";
    print $s->sockport, "\n"; <STDIN>'; }  # held until this shell ends or lets it go
  read -r -t 10 taken <&"${porta[0]}" || fail "no port held for the test"
  ZOREV_QLINK_PORT="$taken" paste '. ~/zorev-demo.env && demo-pendente.sh' > "$work/taken.txt" 2>&1 &&
    fail "demo-pendente.sh with port $taken taken did not fail"
  expect "$work/taken.txt" "cannot listen on 127.0.0.1:$taken" "ZOREV_QLINK_PORT"
  kill "$porta_PID" 2>/dev/null; wait "$porta_PID" 2>/dev/null
  paste '. ~/zorev-demo.env && lista-log "$(date +%m%d)"' > "$work/lista.txt" 2>&1
  grep -qF "aguarda confirmacao" "$work/lista.txt" && fail "a transaction was left pending through a port that was taken"

  # The running demo still serves a terminal, every answer after the router's restart included.
  paste_bg '. ~/zorev-demo.env && demo-pendente.sh' "$work/pendente.txt"
  if wait_for "$work/pendente.txt" "serving the client library" 30; then
    expect "$work/pendente.txt" "all answers received; serving the client library"
    paste '. ~/zorev-demo.env && lista-log "$(date +%m%d)"' > "$work/lista2.txt" 2>&1
    expect "$work/lista2.txt" "aguarda confirmacao"
  fi
fi

# A demo whose shell was killed: the next one names each program of it that still runs, with
# the command that stops them; once zorkap is stopped by hand, the driver is still named.
gone() {  # gone PID SECONDS: the process ended (a zombie has ended too)
  for _ in $(seq $((10 * $2))); do
    { [ -d "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; } || return 0
    sleep 0.1
  done
  fail "process $1 still runs after $2 s"
  return 1
}
drive="$(. "$HOME/zorev-demo.env" && echo "$ZOREV_DRIVE")"
demo_pid="$(sed -n '1s/^pid \([0-9]*\):.*/\1/p' "$drive/demo.lock")"
zorkap_pid="$(head -c 24 "$drive/zorev/ipc/zorkap.lock" | tr -cd 0-9)"
if [ -n "$demo_pid" ] && [ -n "$zorkap_pid" ] && kill -9 "$demo_pid" && gone "$demo_pid" 10; then
  paste '. ~/zorev-demo.env && demo.sh' > "$work/killed.txt" 2>&1
  status=$?
  [ "$status" -eq 3 ] || fail "a demo over a killed one ended with status $status, not 3"
  expect "$work/killed.txt" "its shell has ended, its programs still run: " "zorkap process $zorkap_pid"
  grep -qF "Ctrl-C" "$work/killed.txt" && fail "a demo whose shell is gone is to be stopped with Ctrl-C"
  driver_pid="$(sed -n 's/.*driver process \([0-9]*\).*/\1/p' "$work/killed.txt")"
  [ -n "$driver_pid" ] && [ "$(cat "/proc/$driver_pid/comm" 2>/dev/null)" = driver ] ||
    fail "the driver is not named: $(cat "$work/killed.txt")"
  stop="$(sed -n "s/.*stop them with '\(kill [0-9 ]*\)'.*/\1/p" "$work/killed.txt")"
  for p in "$zorkap_pid" "$driver_pid"; do
    [[ " $stop " == *" $p "* ]] || fail "the command '$stop' does not stop process $p"
  done
  kill "$zorkap_pid" && gone "$zorkap_pid" 10
  paste '. ~/zorev-demo.env && demo.sh' > "$work/killed2.txt" 2>&1
  expect "$work/killed2.txt" "driver process $driver_pid" "stop it with 'kill $driver_pid'"
  grep -qF "zorkap process" "$work/killed2.txt" && fail "a stopped zorkap is named"
  # Without zorkap on the root, a pending transaction cannot be left: said so, with the way out.
  paste '. ~/zorev-demo.env && demo-pendente.sh' > "$work/sem-zorkap.txt" 2>&1 &&
    fail "demo-pendente.sh without zorkap ended with status 0"
  expect "$work/sem-zorkap.txt" "zorkap is not running on this drive root ($drive)" \
    "'. ~/zorev-demo.env && demo.sh --keep'"
  bash -c "$(sed -n "s/.*stop it with '\(kill [0-9]*\)'.*/\1/p" "$work/killed2.txt")"
  gone "$driver_pid" 10
else
  fail "no demo to kill on $drive"
fi

# lista-log: a date that is not a month and a day is refused as such (status 2); a day without
# a log is answered as the README words it.
for data in 1345 ab 12 0230 0000 1200 0132 12345 "" "01 1"; do
  in_demo lista-log "$data" > "$work/data.txt" 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "lista-log \"$data\": status $status, not 2"
  expect "$work/data.txt" "invalid date \"$data\""
done
dia=0101
[ "$(date +%m%d)" = 0101 ] && dia=0102
in_demo lista-log "$dia" > "$work/sem.txt" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "lista-log $dia without a log: status $status, not 1"
expect "$work/sem.txt" "No log for $dia (-1080)"
grep -qF 'No log for MMDD (-1080)' "$src/README.md" || fail "the README words 'No log for' otherwise"
# A store with one log for every store: said to be ignored, and every record listed.
in_demo lista-log "$(date +%m%d)" EMPR0009 > "$work/loja.txt" 2>&1 || fail "lista-log with a store: status $?"
expect "$work/loja.txt" "company EMPR0009 ignored" "acumulo" "record(s)"

verdict
