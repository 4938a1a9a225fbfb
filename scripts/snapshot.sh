#!/usr/bin/env bash
# Writes every output of the batch tool and the window over a grid of designs
# and views into a folder, so that a change that should alter no figure can be
# proven to: run it before and after, then `diff -r before after`.
#   scripts/snapshot.sh OUT_DIR [BUILD_DIR]
set -euo pipefail
out=${1:?usage: scripts/snapshot.sh OUT_DIR [BUILD_DIR]}
build=${2:-build/release}
cd "$(dirname "$0")/.."
cli=$build/cli/srccalc-cli
app=$build/app/srccalc
mkdir -p "$out"

# name | settings file | --set overrides
designs=(
    "default||"
    "llc|docs/designs/llc.ini|"
    "llc-below|docs/designs/llc.ini|--set Clocking.Ton=5.5u"
    "llc-above|docs/designs/llc.ini|--set Clocking.Ton=2u"
    "llc-noload|docs/designs/llc.ini|--set Elements.Iout=0"
    "llc-overload|docs/designs/llc.ini|--set Elements.Iout=40"
    "losses||--set Elements.R1=0.2 --set Elements.Vf=0.7"
    "voltage||--set Elements.CalcI=0 --set Elements.Vout=180"
    "deadtime||--set Clocking.Toff=600n"
)

for entry in "${designs[@]}"; do
    IFS='|' read -r name file sets <<<"$entry"
    # shellcheck disable=SC2086
    args=($file $sets)
    for view in steady transient sweep gain startup; do
        base=$out/$name-$view
        extra=()
        [ "$view" = startup ] && extra=(--periods 60)
        [ "$view" = gain ] && extra=(--set Gain.Points=24)
        [ "$view" = steady ] && extra=(--spice "$base.cir")
        "$cli" "${args[@]}" --view "$view" "${extra[@]}" --json --table "$base.tsv" --rows 200 \
            --svg "$base.svg" --png "$base.png" --size 600x300 --log "$base.log" >"$base.json" 2>"$base.err" ||
            echo "exit $?" >>"$base.err"
        "$cli" "${args[@]}" --view "$view" "${extra[@]}" >"$base.txt" 2>&1 || echo "exit $?" >>"$base.txt"
    done
    "$cli" "${args[@]}" --solve Ton --threads 2 --json >"$out/$name-solve.json" 2>&1 || true
    "$cli" "${args[@]}" --tolerance Cres=5%,Ls1=10%,Lh=10% --samples 40 --threads 2 --json \
        --table "$out/$name-tolerance.tsv" --png "$out/$name-tolerance.png" --size 600x400 --limit "Vout=1:1000" \
        >"$out/$name-tolerance.json" 2>&1 || true
done
if [ -x "$app" ]; then
    for view in steady gain startup map; do
        QT_QPA_PLATFORM=offscreen "$app" --screenshot "$out/window-$view.png" docs/designs/llc.ini \
            --view "$view" --size 1000x640 >/dev/null 2>&1
    done
    QT_QPA_PLATFORM=offscreen "$app" --screenshot "$out/window-ratings.png" docs/designs/llc.ini \
        --page ratings --size 1000x640 >/dev/null 2>&1
fi
# Outputs name the files they wrote: keep the folder out of the comparison.
find "$out" -type f \( -name '*.txt' -o -name '*.err' -o -name '*.json' -o -name '*.cir' -o -name '*.log' \) \
    -exec sed -i "s|$out/||g" {} +
echo "$(find "$out" -type f | wc -l) files in $out"
