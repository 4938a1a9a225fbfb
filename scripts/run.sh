#!/usr/bin/env bash
# Starts the calculator: the window where there is a display; without one,
# the batch tool's steady state at the start-up values, written to
# srccalc-output/ as a picture and a table.
set -euo pipefail
# The folder stays the caller's: a settings file named relative to it must
# be found.
root="$(cd "$(dirname "$0")/.." && pwd)"
# Only what it runs: the window, the batch tool and its picture module (the
# test command builds the rest).
"$root/scripts/build.sh" srccalc srccalc-cli srccalc-cli-picture

if [ -x "$root/build/release/app/srccalc" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$root/build/release/app/srccalc" "$@"
fi
cd "$root"

mkdir -p srccalc-output
echo "No display: running the batch tool (build/release/cli/srccalc-cli --help for more)."
build/release/cli/srccalc-cli "$@" --png srccalc-output/steady-state.png --table srccalc-output/steady-state.table
