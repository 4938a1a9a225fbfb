#!/usr/bin/env bash
# Makes the README's pictures of the window with the program itself
# (srccalc --screenshot), after a build: they show the program as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/release/app/srccalc
[ -x "$app" ] || ./scripts/build.sh
"$app" --screenshot docs/screenshot.png --size 1257x760
"$app" --screenshot docs/gain.png docs/designs/llc.ini --view gain --page show --size 1257x760
"$app" --screenshot docs/ratings.png docs/designs/llc.ini --view steady --page ratings --size 1257x760
