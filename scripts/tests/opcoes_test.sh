#!/usr/bin/env bash
# Each script and program of the README answers --help and -h with its usage (status 0) and
# refuses an option it does not know (status 2, one line naming it) before it builds, starts
# or writes anything; a demo whose session never ran says why and fails; lista-log names a
# company without a log folder; the window tests leave the user's home alone.
#   opcoes_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src="$1"
build="$2"
work="$(mktemp -d /tmp/zorev-opcoes-XXXXXX)"
holder=""
failures=0
finish() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Stand-ins for the commands a script would build, install or open a display with: each call
# is noted, so a script that went on past its options is seen.
mkdir -p "$work/stubs"
for c in cmake ctest ninja apt-get dpkg-query xvfb-run; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$c" "$work" > "$work/stubs/$c"
  chmod +x "$work/stubs/$c"
done

# run NAME COMMAND...: in a fresh, empty home, drive root, working folder and TMPDIR, with no
# display; its stdout, stderr and status kept in $out.out, $out.err and $out.status.
run() {
  out="$work/${1//\//_}"
  shift
  rm -rf "$work/home" "$work/drive" "$work/cwd" "$work/tmp" "$work/called"
  mkdir -p "$work/home" "$work/drive" "$work/cwd" "$work/tmp"
  (cd "$work/cwd" && env -i HOME="$work/home" PATH="$work/stubs:/usr/bin:/bin" TMPDIR="$work/tmp" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" $ENVIRONMENT timeout -k 5 20 "$@") > "$out.out" 2> "$out.err"
  echo $? > "$out.status"
}
untouched() {  # untouched NAME: nothing was written, started or installed
  local d
  for d in home drive cwd tmp; do
    [ -z "$(ls -A "$work/$d")" ] || fail "$1 wrote into its $d: $(cd "$work/$d" && find . -mindepth 1 | head -3)"
  done
  [ -e "$work/called" ] && fail "$1 went on: $(head -3 "$work/called")"
}
check_help() {  # check_help NAME COMMAND...: --help and -h print the usage, status 0
  local name="$1" opt usage=""
  shift
  for opt in --help -h; do
    run "$name$opt" "$@" "$opt"
    [ "$(cat "$out.status")" = 0 ] || fail "$name $opt: status $(cat "$out.status"): $(head -3 "$out.err")"
    [ -s "$out.out" ] || fail "$name $opt printed no usage"
    [ -s "$out.err" ] && fail "$name $opt wrote to stderr: $(head -3 "$out.err")"
    untouched "$name $opt"
    [ -n "$usage" ] && ! cmp -s "$usage" "$out.out" && fail "$name: -h is not --help"
    usage="$out.out"
  done
}
check_refused() {  # check_refused NAME OPTION COMMAND...: status 2, one line naming it
  local name="$1" opt="$2"
  shift 2
  run "$name$opt" "$@" "$opt"
  [ "$(cat "$out.status")" = 2 ] || fail "$name $opt: status $(cat "$out.status"), not 2: $(head -3 "$out.err")"
  [ "$(wc -l < "$out.err")" = 1 ] && grep -qF -- "$opt" "$out.err" ||
    fail "$name $opt: not one line naming it: $(head -3 "$out.err")"
  [ -s "$out.out" ] && fail "$name $opt printed on stdout: $(head -3 "$out.out")"
  untouched "$name $opt"
}

# The scripts, without a demo (no ~/zorev-demo.env) and on a demo's drive root.
for ENVIRONMENT in "" "ZOREV_DRIVE=$work/drive ZOREV_BUILD=$build"; do
  for script in run.sh test.sh scripts/install-deps.sh scripts/demo.sh scripts/demo-pendente.sh \
    scripts/demo-rkap.sh scripts/demo-estabelecimento.sh scripts/fuzz.sh; do
    check_help "$script" bash "$src/$script"
    for opt in --bogus -x; do check_refused "$script" "$opt" bash "$src/$script"; done
  done
  check_refused demo-estabelecimento.sh --nivel2 bash "$src/scripts/demo-estabelecimento.sh" --modo 2
done

# The programs, on a drive root of their own: zorkap takes no argument at all.
ENVIRONMENT="ZOREV_DRIVE=$work/drive"
for program in module/zorkap txlog/lista-log/lista-log switch/config-host/config-host switch/driver/driver \
  switch/pdv-router/pdv-router report-tool/app/rkap switch/demo-config/demo-config; do
  check_help "$program" "$build/$program"
  check_refused "$program" --bogus "$build/$program"
done
for arg in -help extra ""; do check_refused zorkap "$arg" "$build/module/zorkap"; done
check_refused zorkap extra "$build/module/zorkap" --help

# lista-log with one log per company: a company without a folder is named, a code longer
# than a company's 8 characters is refused rather than cut.
loja="$work/loja"
mkdir -p "$loja/zorev/config" "$loja/zorev/log/empresas/EMPR0001"
printf '[Log]\r\nTipoLog=3\r\nDataInicio=01012020\r\n' > "$loja/zorev/config/ConfLog.ini"
for empresa in "ab cd" "EMPR0009" "../EMPR0"; do
  ZOREV_DRIVE="$loja" "$build/txlog/lista-log/lista-log" 1213 "$empresa" > "$work/lista.txt" 2>&1
  status=$?
  [ "$status" = 1 ] || fail "lista-log 1213 \"$empresa\": status $status, not 1"
  [ "$(cat "$work/lista.txt")" = "No log for company \"$empresa\": it has no log folder" ] ||
    fail "lista-log 1213 \"$empresa\": $(cat "$work/lista.txt")"
done
ZOREV_DRIVE="$loja" "$build/txlog/lista-log/lista-log" 1213 EMPR0001 > "$work/lista.txt" 2>&1
grep -qF "No log for 1213 of company EMPR0001" "$work/lista.txt" || fail "a company with a folder: $(cat "$work/lista.txt")"
for empresa in EMPR00012 ../EMPR0001; do
  ZOREV_DRIVE="$loja" "$build/txlog/lista-log/lista-log" 1213 "$empresa" > "$work/lista.out" 2> "$work/lista.err"
  status=$?
  [ "$status" = 2 ] || fail "lista-log 1213 $empresa: status $status, not 2"
  [ "$(wc -l < "$work/lista.err")" = 1 ] && grep -qF "\"$empresa\" is longer than 8 characters" "$work/lista.err" ||
    fail "lista-log 1213 $empresa: $(cat "$work/lista.err")"
done

# A router left running holds the answer queue: the demo's session cannot run, and the demo
# says which process holds it and how to stop it, and fails.
demo="$work/demo"
mkdir -p "$demo/home" "$demo/root"
ZOREV_DRIVE="$demo/root" ZOREV_QLINK_PORT=0 "$build/switch/pdv-router/pdv-router" --qlink --open-wait-ms 120000 \
  > "$work/holder.txt" 2>&1 &
holder=$!
for _ in $(seq 100); do
  [ -S "$demo/root/zorev/ipc/mailslot/zorev/queues/pdvrd.5s" ] && break
  sleep 0.1
done
(cd / && HOME="$demo/home" ZOREV_DRIVE="$demo/root" ZOREV_BUILD="$build" timeout -k 5 120 bash "$src/scripts/demo.sh") \
  > "$work/demo.out" 2> "$work/demo.err"
status=$?
[ "$status" = 1 ] || fail "a demo whose router could not start ended with status $status, not 1"
grep -qF "demo.sh: the session did not play: another router holds the answer queue Zorev/queues/pdvrd.5s (pid $holder: $build/switch/pdv-router/pdv-router --qlink --open-wait-ms 120000): stop it with 'kill $holder'; then run the demo again" \
  "$work/demo.err" || fail "the demo did not say what holds the queue: $(cat "$work/demo.err")"
zorkap="$(head -c 24 "$demo/root/zorev/ipc/zorkap.lock" 2>/dev/null | tr -cd 0-9)"
[ -n "$zorkap" ] && kill -0 "$zorkap" 2>/dev/null && fail "the failed demo left its zorkap $zorkap running"
kill -0 "$holder" 2>/dev/null || fail "the router holding the queue is gone"

# The window tests write Qt's settings (its file dialog's) into a home of their own, never
# into the home they are started with.
mkdir -p "$work/casa"
HOME="$work/casa" "$build/forms/tests/forms_tests" --gtest_filter='DialogoArquivo.*' > "$work/forms.txt" 2>&1 ||
  fail "the file dialog's test failed: $(tail -5 "$work/forms.txt")"
[ -z "$(ls -A "$work/casa")" ] || fail "a window test wrote into the user's home: $(cd "$work/casa" && find . -mindepth 1 | head -3)"

[ "$failures" -eq 0 ] && echo "every program answered as it should" || echo "$failures failure(s)"
[ "$failures" -eq 0 ]
