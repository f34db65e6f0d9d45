#!/bin/sh
# Fails when a program carries any of the simulators' code (their namespace,
# sim), gateway-sim's fault layer among it: servo-gateway must not.
# Usage: check_no_simulator_code.sh NM PROGRAM
nm=$1 program=$2
symbols=$("$nm" -C "$program") || { echo "cannot list the symbols of $program" >&2; exit 1; }
# A stripped program would pass without saying anything.
if ! printf '%s\n' "$symbols" | grep -q 'gateway::'; then
  echo "$program shows none of the gateway's symbols: nothing to check" >&2
  exit 1
fi
found=$(printf '%s\n' "$symbols" | grep 'sim::')
if [ -n "$found" ]; then
  echo "$program carries simulator code:" >&2
  printf '%s\n' "$found" | head -n 20 >&2
  exit 1
fi
echo "$program: none of its $(printf '%s\n' "$symbols" | wc -l) symbols is the simulators'"
