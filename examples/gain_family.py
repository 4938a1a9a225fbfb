#!/usr/bin/env python3
"""An LLC's gain family and its waveforms at full load, drawn into a PNG.

Usage: gain_family.py [OUTPUT.png]   (default: gain_family.png)

Run from the build tree with ``PYTHONPATH=build/release/python``, or after
``pip install``.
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
    g = srccalc.gain(d, fmin=50e3, fmax=250e3, points=120,
                     loads=[0, 0.25 * full, 0.5 * full, full])  # an xarray Dataset
    r = srccalc.steady_state(d, Iout=full)
    if not r.ok:
        raise SystemExit(f"no steady state: {r.message}")

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True)
    g.srccalc.plot(ax=left)        # exact solid, first-harmonic dashed, f_r1 and f_r2 dotted
    left.set_title("gain family")
    r.plot(ax=right)               # currents black, voltages blue, as the window draws them
    right.set_title(f"steady state at {r.Frequency / 1e3:.1f} kHz: V'out = {r.Vout:.1f} V")
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


if __name__ == "__main__":
    print("wrote", main(*sys.argv[1:2]))
