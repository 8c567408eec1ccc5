#!/bin/bash
# The services' own scripts, with their programs replaced by stubs first on
# the PATH (systemctl, sleep, date, usblink, socat) and a clock that the stubs
# move on, so no test waits for real time:
#  - restart-backoff: the delays after failures in a row, a fresh start after a
#    quiet spell, a failure right after its start caught, nothing done when
#    the unit has not failed, a stop during the wait leaving the unit inactive;
#  - start-usblink: usblink started again after each end by design, a quiet
#    journal after a minute without a camera, a camera's run shown whole, a
#    failure ending the service with its lines shown.
#   service_scripts_test.sh PACKAGING-LIB-FOLDER
# The stubs' texts expand when they run, not here.
# shellcheck disable=SC2016
lib=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
expect_eq() {  # expect_eq DESCRIPTION EXPECTED ACTUAL
  checks=$((checks + 1))
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

stubs=$work/stubs
mkdir -p "$stubs"
export CLOCK=$work/clock LOG=$work/log
stub() { printf '#!/bin/sh\n%s\n' "$2" > "$stubs/$1"; chmod +x "$stubs/$1"; }
stub date 'cat "$CLOCK"'
stub sleep 'echo "sleep $1" >> "$LOG"; [ -z "${SLEEP_FOR_REAL:-}" ] || { echo $$ > "$LOG.sleeper"; exec /bin/sleep "$1"; }'
# The unit's state: "failed" or "active"; each start takes the next state of
# the plan (active when it is empty).
export UNIT=$work/unit
stub systemctl 'echo "systemctl $*" >> "$LOG"
case $1 in
  is-failed) [ "$(cat "$UNIT")" = failed ] ;;
  start) { sed -n 1p "$UNIT.plan"; echo active; } | sed -n "/./{p;q}" > "$UNIT"; sed -i 1d "$UNIT.plan" ;;
esac'
export PATH=$stubs:$PATH

# --- restart-backoff: one row per failure, the clock when it comes and the
# wait before the next start.
export QP_ROOT=$work/root
mkdir -p "$QP_ROOT"
: > "$UNIT.plan"
cycle() {  # the calls of one wait and start
  echo "systemctl is-failed --quiet $1|sleep $2|systemctl reset-failed $1|systemctl start $1|sleep 1"
}
while read -r clock delay why; do
  echo "$clock" > "$CLOCK"
  echo failed > "$UNIT"
  : > "$LOG"
  "$lib/restart-backoff" rxdecoder.service 2> /dev/null
  expect_eq "restart-backoff at $clock s ($why)" \
    "$(cycle rxdecoder.service "$delay")|systemctl is-failed --quiet rxdecoder.service" "$(paste -sd '|' "$LOG")"
done <<'ROWS'
0 2 first failure
3 4 second in a row
10 8 third
20 16 fourth
40 32 fifth
75 60 sixth
140 60 seventh: the longest wait stays a minute
739 60 599 s after the one before: still in a row
1339 2 600 s after the one before: a fresh start
ROWS

# A failure right after the start: systemd does not start this helper again
# while it runs, so it waits and starts the unit once more itself.
echo 2000 > "$CLOCK"
echo failed > "$UNIT"
echo failed > "$UNIT.plan"
: > "$LOG"
"$lib/restart-backoff" camhub.service 2> /dev/null
expect_eq "restart-backoff catches a failure right after the start it made" \
  "$(cycle camhub.service 2)|$(cycle camhub.service 4)|systemctl is-failed --quiet camhub.service" "$(paste -sd '|' "$LOG")"

echo active > "$UNIT"
: > "$LOG"
"$lib/restart-backoff" rxdecoder.service 2> /dev/null
expect_eq "restart-backoff does nothing for a unit that has not failed (a restart passed on by PartOf)" \
  "systemctl is-failed --quiet rxdecoder.service" "$(paste -sd '|' "$LOG")"

echo failed > "$UNIT"
: > "$LOG"
SLEEP_FOR_REAL=1 "$lib/restart-backoff" usblink.service 2> /dev/null &
backoff=$!
for _ in $(seq 100); do [ -s "$LOG.sleeper" ] && break; /bin/sleep 0.05; done
kill -TERM "$backoff"
wait "$backoff"
expect_eq "restart-backoff stopped during its wait: status" 0 $?
kill "$(cat "$LOG.sleeper")" 2> /dev/null
expect_eq "restart-backoff stopped during its wait: the unit is reset, not started" \
  "systemctl is-failed --quiet usblink.service|sleep 2|systemctl reset-failed usblink.service" "$(paste -sd '|' "$LOG")"

# --- start-usblink: the fake usblink plays one row of the plan per run
# (status, then its lines separated by '|') and moves the clock on 5 s, as a
# run without a camera takes about 4.5 s; after the plan it cannot open the
# gadget.
plan=$work/plan
stub socat 'exec cat > /dev/null'
stub usblink '
run=$(($(cat "$PLAN.run" 2>/dev/null || echo 0) + 1)); echo $run > "$PLAN.run"
row=$(sed -n "${run}p" "$PLAN")
[ -n "$row" ] || row="1 Mounting gadgetfs|Gadget init failed"
echo "$row" | cut -d " " -f 2- | tr "|" "\n" >&2
echo $(($(cat "$CLOCK") + 5)) > "$CLOCK"
exit "${row%% *}"'
export PLAN=$plan
no_camera="2 Mounting gadgetfs|Gadget init done|Exit gadget"
{
  for _ in $(seq 3); do echo "$no_camera"; done
  echo "143 Mounting gadgetfs|Gadget init done"        # stopped by camhub's killall
  for _ in $(seq 32); do echo "$no_camera"; done         # runs 1-36 end at 180 s
  echo "2 Mounting gadgetfs|USB connected|read failed"   # a camera at 180 s
  for _ in $(seq 13); do echo "$no_camera"; done         # 185 to 250 s
} > "$plan"
echo 0 > "$CLOCK"
"$lib/start-usblink" 2> "$work/journal"
expect_eq "start-usblink ends with usblink's failure" 1 $?
journal=$work/journal
expect_eq "runs whose lines reach the journal: the first minute (12), the camera's, a minute after it (12), the failure" \
  26 "$(grep -c '^Mounting gadgetfs$' "$journal")"
expect_eq "one line a minute while quiet" \
  "start-usblink: no camera for 1 min; still waiting|start-usblink: no camera for 2 min; still waiting|start-usblink: no camera for 1 min; still waiting" \
  "$(grep 'still waiting' "$journal" | paste -sd '|')"
expect_eq "the camera's run is shown whole, its held lines first" \
  "Mounting gadgetfs|USB connected|read failed" "$(grep -B1 -A1 '^USB connected$' "$journal" | paste -sd '|')"
expect_eq "the failure is shown, though the wait was quiet" \
  "Mounting gadgetfs|Gadget init failed|start-usblink: usblink ended with status 1" "$(tail -n 3 "$journal" | paste -sd '|')"
expect_eq "usblink started again after every end by design" 51 "$(cat "$plan.run")"

echo "service scripts: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
