#!/bin/sh
# rc-options reads rxdecoder's settings from the file camhub reads, through
# camhub's own loader (QP_CAMHUB names the camhub program to run). One case
# per row: the file's lines, then the options expected.
#   QP_CAMHUB=PATH-TO-camhub rc_options_test.sh PATH-TO-rc-options
rc_options=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

check() {  # check NAME EXPECTED LINES...
  name=$1 expected=$2
  shift 2
  printf '%s\n' "$@" > "$work/conf"
  actual=$("$rc_options" "$work/conf")
  cases=$((cases + 1))
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $name: expected '$expected', got '$actual'"
    failures=$((failures + 1))
  fi
}

check "the default file: RC off" "" \
  "rc_input_enabled=0" "rc_input_mode=pwm" "rc2_input_mode=sbus" "rc_input_exp=1"
check "both inputs and exponential" "--mode1 pwm --mode2 sbus -e" \
  "rc_input_enabled=1" "rc_input_mode=pwm" "rc2_input_mode=sbus" "rc_input_exp=1"
check "CR LF line ends, blanks, a colon" "--mode1 ppm --mode2 ppm" \
  "rc_input_enabled = 5$(printf '\r')" "rc_input_mode :  ppm$(printf '\r')" "rc2_input_mode	=	ppm$(printf '\r')"
check "switches read as strtol reads them" "--mode2 sbus" \
  "rc_input_enabled=+1abc" "rc2_input_mode=sbus" "rc_input_exp=abc"
check "CRSF and iBus receivers on RC2" "--mode2 crsf" \
  "rc_input_enabled=1" "rc2_input_mode=crsf"
check "iBus beside PWM" "--mode1 pwm --mode2 ibus" \
  "rc_input_enabled=1" "rc_input_mode=pwm" "rc2_input_mode=ibus"
check "RC2 modes are whole words" "" \
  "rc_input_enabled=1" "rc2_input_mode=crsfx" "rc_input_mode=ibus"
check "unknown modes and case: nothing" "" \
  "rc_input_enabled=1" "rc_input_mode=PWM" "rc2_input_mode=s.bus"
check "modes cut to 5 characters" "" \
  "rc_input_enabled=1" "rc2_input_mode=sbusx"
check "comments: whole line, and ';' after a blank" "--mode1 pwm" \
  "# rc_input_mode=ppm" "; rc2_input_mode=sbus" "rc_input_enabled=1" "rc_input_mode=pwm ; was ppm"
check "the last setting wins, a blank-led line continues it" "--mode2 ppm" \
  "rc_input_enabled=1" "rc2_input_mode=sbus" "rc2_input_mode=x" "  ppm"
check "nothing after a section line" "--mode1 pwm" \
  "rc_input_enabled=1" "rc_input_mode=pwm" "[extra]" "rc2_input_mode=sbus" "rc_input_exp=1"
check "a byte-order mark before the first name" "--mode1 ppm" \
  "$(printf '\357\273\277')rc_input_enabled=1" "rc_input_mode=ppm"
check "names are case-sensitive" "" \
  "RC_INPUT_ENABLED=1" "rc_input_mode=ppm"

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
