"""Results as a scientific Python user handles them: labelled (pandas, with
the units in ``attrs``), shown in a notebook (``_repr_html_``) and drawn
(``plot()``, matplotlib) as the calculator's window draws them."""

import html
import math

import numpy as np

from ._srccalc import FIGURE_UNITS, RATING_NAMES, RATING_UNITS, Result, TonSolution

# The waveforms' units, and how the window draws each curve: currents black
# on the left axis, voltages blue on the right, each with its own pattern.
WAVEFORM_UNITS = {"t": "s", "i_1": "A", "i_h": "A", "i_2": "A", "i_sec": "A",
                  "v_Lh": "V", "v_mid": "V", "v_Cres": "V"}
_STYLES = {"i_1": "-", "i_h": (0, (3, 3)), "i_2": (0, (1, 1)), "i_sec": (0, (6, 2, 1, 1)),
           "v_mid": "-", "v_Lh": (0, (3, 3)), "v_Cres": (0, (1, 1))}
_LABELS = {"i_1": "i_1", "i_h": "i_h", "i_2": "i_2*", "i_sec": "i_sec", "v_mid": "v_mid",
           "v_Lh": "v_Lh", "v_Cres": "v_Cres"}

# The units of the columns of the tables the calls give.
FRAME_UNITS = dict(FIGURE_UNITS,
                   **{key: unit for key, unit in RATING_UNITS.items() if unit != "%"})
FRAME_UNITS.update(I="A", Vout="V", Iout="A", VOnMax="V", IOnMax="A", IOffMax="A", Frequency="Hz",
                   periods="", Efficiency="")


def _waveforms(self, points=2000):
    """The period sampled at evenly spaced instants.

    Parameters
    ----------
    points : int
        Number of instants from 0 to the period's end (at least 2).

    Returns
    -------
    pandas.DataFrame
        ``t`` (s), the currents ``i_1``, ``i_h``, ``i_2``, ``i_sec`` (A; ``i_sec``
        on the secondary side) and the voltages ``v_Lh``, ``v_mid``, ``v_Cres``
        (V); ``attrs["units"]`` names each column's unit.

    Raises
    ------
    ValueError
        The result has no period (a failed search: what it last tried is no
        period of the design's).
    """
    import pandas as pd

    from . import _checks

    frame = pd.DataFrame(self._waveforms(_checks.limited("points", points, "WaveformPoints")))
    frame.attrs["units"] = dict(WAVEFORM_UNITS)
    return frame


def _to_dict(self):
    """The result as one flat dict: ``ok``, ``status``, ``message``, the load
    (``Vout``, ``Iout``), ``Frequency``, ``periods``, the figures and the
    ratings, under the batch tool's names (NaN where there is none)."""
    out = {"ok": self.ok, "status": self.status, "message": self.message, "Vout": self.Vout,
           "Iout": self.Iout, "Frequency": self.Frequency, "periods": self.periods}
    out.update(self.figures)
    out.update({key: value for key, value in self.ratings.items() if key != "Frequency"})
    return out


def _to_series(self):
    """The result as a pandas Series (the keys of ``to_dict``), with the
    units in ``attrs["units"]``."""
    import pandas as pd

    series = pd.Series(self.to_dict(), dtype=object)
    series.attrs["units"] = {key: FRAME_UNITS.get(key, "") for key in series.index}
    return series


def _quantity(value, unit):
    if isinstance(value, float) and unit not in ("", "%") and math.isfinite(value) and value != 0:
        exponent = min(max(int(math.floor(math.log10(abs(value)) / 3)), -8), 8)
        prefix = "yzafpnµm KMGTPEZY"[exponent + 8].strip()
        return f"{value / 10 ** (3 * exponent):.5g} {prefix}{unit}"
    if unit == "%" and isinstance(value, float):
        return f"{100 * value:.5g} %"
    if isinstance(value, float):
        return f"{value:.5g}" + (f" {unit}" if unit else "")
    return str(value)


def _repr_html_(self):
    rows = [("Vout", self.Vout, "V"), ("Iout", self.Iout, "A"),
            ("Frequency", self.Frequency, "Hz"), ("periods", self.periods, "")]
    rows += [(key, value, FIGURE_UNITS.get(key, "")) for key, value in self.figures.items()]
    rows += [(RATING_NAMES.get(key, key), value, RATING_UNITS.get(key, ""))
             for key, value in self.ratings.items() if key != "Frequency"]
    head = f"<b>srccalc.Result</b> {html.escape(self.status)}"
    if self.message:
        head += f": {html.escape(self.message)}"
    cells = "".join(f"<tr><td style='text-align:left'>{html.escape(name)}</td>"
                    f"<td style='text-align:right'>{html.escape(_quantity(value, unit))}</td></tr>"
                    for name, value, unit in rows)
    return f"<div>{head}<table>{cells}</table></div>"


def _plot(self, ax=None, points=2000):
    """Draws the period as the window does: the currents against the left
    axis (black), the voltages against a second axis on the right (blue),
    each curve with its own line pattern.

    Parameters
    ----------
    ax : matplotlib.axes.Axes, optional
        Where to draw the currents (default: a new figure's).
    points : int
        Instants sampled over the period.

    Returns
    -------
    (matplotlib.axes.Axes, matplotlib.axes.Axes)
        The currents' axes and the voltages' twin.
    """
    import matplotlib.pyplot as plt

    w = self.waveforms(points=points)
    if ax is None:
        _, ax = plt.subplots(figsize=(9, 4), constrained_layout=True)
    volts = ax.twinx()
    t = w["t"] * 1e6
    for name in ("i_1", "i_h", "i_2", "i_sec"):
        ax.plot(t, w[name], color="black", linestyle=_STYLES[name], linewidth=1,
                label=_LABELS[name])
    for name in ("v_mid", "v_Lh", "v_Cres"):
        volts.plot(t, w[name], color="blue", linestyle=_STYLES[name], linewidth=1,
                   label=_LABELS[name])
    ax.set_xlabel("t [µs]")
    ax.set_ylabel("current [A]")
    volts.set_ylabel("voltage [V]", color="blue")
    volts.tick_params(axis="y", colors="blue")
    ax.set_title(f"{self.status}: V'out = {_quantity(self.Vout, 'V')}, "
                 f"f = {_quantity(self.Frequency, 'Hz')}")
    lines = ax.get_legend_handles_labels()
    more = volts.get_legend_handles_labels()
    ax.legend(lines[0] + more[0], lines[1] + more[1], loc="upper right", fontsize="small")
    return ax, volts


def _ton_repr_html_(self):
    if not self.ok:
        return f"<div><b>srccalc.TonSolution</b> none: {html.escape(self.message)}</div>"
    return (f"<div><b>srccalc.TonSolution</b> Ton = {html.escape(_quantity(self.Ton, 's'))}, "
            f"f = {html.escape(_quantity(self.Frequency, 'Hz'))}, "
            f"V'out = {html.escape(_quantity(self.Vout, 'V'))}</div>")


Result.waveforms = _waveforms
Result.to_dict = _to_dict
Result.to_series = _to_series
Result._repr_html_ = _repr_html_
Result.plot = _plot
TonSolution._repr_html_ = _ton_repr_html_


def plot_gain(family, ax=None, gain=True):
    """Draws a gain family as the window does: each load's exact curve solid,
    its first-harmonic approximation dashed in the same colour, dotted marks
    at f_r1 and f_r2.

    Parameters
    ----------
    family : xarray.Dataset
        What :func:`srccalc.gain` returns.
    ax : matplotlib.axes.Axes, optional
        Where to draw (default: a new figure's).
    gain : bool
        The gain M (True) or the output voltage V'out.

    Returns
    -------
    matplotlib.axes.Axes
    """
    import matplotlib.pyplot as plt

    if ax is None:
        _, ax = plt.subplots(figsize=(8, 4.5), constrained_layout=True)
    exact, fha = ("Gain", "GainFHA") if gain else ("Vout", "VoutFHA")
    f = family["frequency"].values / 1e3
    colours = ["#0000C0", "#008000", "#E08000", "#D00000"]
    for k, load in enumerate(family["load"].values):
        colour = colours[k % len(colours)]
        ax.plot(f, family[exact].values[k], color=colour, label=f"I'out = {load:g} A")
        ax.plot(f, family[fha].values[k], color=colour, linestyle="--", linewidth=0.8)
    for name in ("SeriesResonance", "MagnetisingResonance"):
        resonance = family.attrs.get(name, np.nan)
        if np.isfinite(resonance) and f[0] <= resonance / 1e3 <= f[-1]:
            ax.axvline(resonance / 1e3, color="grey", linestyle=":")
    ax.set_xlabel("switching frequency [kHz]")
    ax.set_ylabel("gain M = V'out / (Vin/2)" if gain else "V'out [V]")
    if gain:
        ax.set_ylim(0, min(3.0, max(1.2, float(np.nanmax(family[exact].values)) * 1.05)))
    ax.legend(fontsize="small", title="solid: exact, dashed: FHA", title_fontsize="small")
    return ax


def _register_xarray():
    try:
        import xarray as xr
    except ImportError:
        return

    @xr.register_dataset_accessor("srccalc")
    class _Accessor:
        """``family.srccalc.plot()``: a gain family drawn as the window draws
        it; ``m.srccalc.plot("Efficiency")`` and ``m.srccalc.worst()``: an
        operating map's colour map and worst cases."""

        def __init__(self, dataset):
            self._dataset = dataset

        def _is_map(self):
            return "Reason" in self._dataset

        def plot(self, *args, **kwargs):
            if self._is_map():
                from .maps import plot_map

                return plot_map(self._dataset, *args, **kwargs)
            return plot_gain(self._dataset, *args, **kwargs)

        def worst(self):
            if not self._is_map():
                raise TypeError("worst() belongs to an operating map (srccalc.operating_map)")
            from .maps import map_worst

            return map_worst(self._dataset)


_register_xarray()
