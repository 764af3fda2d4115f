#!/bin/sh
# Walks the demo's terminal console with piped commands and checks what it showed: the
# experiments list after forcing a variant, the reset's question, the country wheel, and that
# the walk ends at the end of input. Usage: console_walk.sh PATH_TO_OVDEMO
set -eu
demo="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Experiments, the first experiment, its second variant, back; Reset, YES; the country wheel,
# one row on, closed; then the input ends (no "q").
printf '9\n2\n2\nb\n13\n2\n8\n1\n2\n' | "$demo" --console-interactive --events 2 >"$out" 2>&1

check() {
    if ! grep -qF -- "$1" "$out"; then
        echo "missing from the walk: $1" >&2
        cat "$out" >&2
        exit 1
    fi
}
check 'row 0: ID: onboarding | Name: Onboarding (active) | Variant: long'
check 'alert: "" "Do you really want to reset?" [NO] [YES]'
check '(on the window) picker "Russia" (row 1 of'
check 'ovdemo: console: closed'
check '== What the collector received =='

# Nothing to read at all: the console closes at once and the demo goes on.
"$demo" --console-interactive --events 2 </dev/null >"$out" 2>&1
check 'ovdemo: console: closed'
check '== What the collector received =='
