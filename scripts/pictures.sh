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
"$app" --screenshot docs/map-window.png docs/designs/llc.ini --view map --page show --size 1257x760
# The batch tool's start-up envelope: the LLC into the voltage its steady state gives at 1.5 A.
build/release/cli/srccalc-cli docs/designs/llc.ini --view startup --periods 250 \
    --softstart-ton 1.5u --softstart-periods 60 --png docs/startup.png --size 1200x700 >/dev/null
# The window's start-up from an empty output capacitor: soft start, hard periods, a load step.
"$app" --screenshot docs/startup-capacitor.png docs/designs/llc-startup.ini --view startup --page show --size 1257x760
# The window's frequency response: the LLC behind its output capacitor with a compensator.
"$app" --screenshot docs/response.png docs/designs/llc-loop.ini --view response --page show --size 1257x760
# The batch tool's operating map: the LLC regulated over 360–410 V, no load to full load.
build/release/cli/srccalc-cli docs/designs/llc.ini --view map --set Map.VinMin=360 --set Map.VinMax=410 \
    --set Map.Figure=DeadTimeLeft --png docs/map.png --size 1200x600 >/dev/null
# The Python module's picture in docs/python.md: a gain family and a period, drawn by plot().
PYTHONPATH=build/release/python MPLBACKEND=Agg /usr/bin/python3 examples/gain_family.py docs/python-gain-family.png \
    >/dev/null
