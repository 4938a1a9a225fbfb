#!/usr/bin/env python3
"""An LLC's gain family and its waveforms at full load, drawn into a PNG.

Usage: gain_family.py [OUTPUT.png]   (default: gain_family.png)

Run from the build tree with ``PYTHONPATH=build/release/python``.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402

import srccalc  # noqa: E402


def main(path="gain_family.png"):
    """Compute the family and a waveform and write the picture to ``path``."""
    d = srccalc.Design(Vin=400, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6,
                       Lh=300e-6, R2=0.5, u=4, Ton=4.9e-6, Toff=100e-9)
    full = 2.0  # A, primary-referred
    loads = [0, 0.25 * full, 0.5 * full, full]
    g = srccalc.gain(d, fmin=50e3, fmax=250e3, points=120, loads=loads)
    r = srccalc.steady_state(d, Iout=full)
    if not r.ok:
        raise SystemExit(f"no steady state: {r.message}")
    w = r.waveforms(points=2000)

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True)
    f_khz = g["frequency"] / 1e3
    for k, load in enumerate(g["loads"]):
        line, = left.plot(f_khz, g["Gain"][k], label=f"I'out = {load:g} A")
        left.plot(f_khz, g["GainFHA"][k], "--", color=line.get_color(), linewidth=0.8)
    for f, name in ((g["SeriesResonance"], "f_r1"), (g["MagnetisingResonance"], "f_r2")):
        left.axvline(f / 1e3, color="grey", linestyle=":")
        left.annotate(name, (f / 1e3, 0.02), xycoords=("data", "axes fraction"), color="grey")
    left.set_xlabel("switching frequency / kHz")
    left.set_ylabel("gain M = V'out / (Vin/2)")
    left.set_title("gain family (dashed: first-harmonic approximation)")
    left.set_ylim(0, 2.5)
    left.legend()

    t_us = w["t"] * 1e6
    right.plot(t_us, w["i_1"], label="i_1")
    right.plot(t_us, w["i_h"], label="i_h")
    right.plot(t_us, w["i_2"], label="i_2*")
    right.set_xlabel("t / µs")
    right.set_ylabel("current / A")
    volts = right.twinx()
    volts.plot(t_us, w["v_Cres"], color="tab:purple", linewidth=0.8, label="v_Cres")
    volts.set_ylabel("v_Cres / V")
    right.set_title(f"steady state at {r.frequency / 1e3:.1f} kHz: V'out = {r.Vout:.1f} V")
    right.legend(loc="upper left")
    fig.savefig(path, dpi=100)
    return path


if __name__ == "__main__":
    print("wrote", main(*sys.argv[1:2]))
