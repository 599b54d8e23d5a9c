#!/usr/bin/env bash
# Leaves a points accumulation of terminal PDV00001 pending (answered, never confirmed) on
# the demo's running zorkap (scripts/demo.sh --keep), then serves the switch's client
# library for RKAP on 127.0.0.1 (port 7768, or ZOREV_QLINK_PORT) until Ctrl-C.
# Takes no options but --help (-h), which prints this and does nothing else.
set -euo pipefail
for a in "$@"; do
  case "$a" in
    --help | -h) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "demo-pendente.sh: unknown option $a (see --help)" >&2; exit 2 ;;
  esac
done
. "$(dirname "$0")/demo-common.sh"
if ! zorkap_on "$ZOREV_DRIVE" > /dev/null; then
  echo "demo-pendente.sh: zorkap is not running on this drive root ($ZOREV_DRIVE): start it in" \
    "another shell with '. ~/zorev-demo.env && demo.sh --keep', then run this again" >&2
  exit 2
fi
echo "Leaving a transaction pending on $ZOREV_DRIVE (zorkap must be running there)"
exec "$build/switch/pdv-router/pdv-router" --open-wait-ms 5000 --qlink \
  '# Open the terminal.' 'type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001' \
  '# A points accumulation of R$ 15,00 that the terminal never confirms: pending.' \
  'type=01 func=F0 pdv=PDV00001 route=007 company=EMPR0001 sep=| data=|Adm:12345678;654321;CAIXA 3;x;OPER;|2|42|12345678901|1187654321|1500|2'
