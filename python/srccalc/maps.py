"""The operating map: the converter regulated over its input voltage and load
range, here on every core or on a Dask cluster."""

import numpy as np

from . import _checks
from ._srccalc import _MAP_FIGURES, _map_problem, _operating_map

__all__ = ["operating_map", "map_worst", "plot_map", "MAP_FIGURES"]

#: The figures of a regulated point: name -> (unit, words, worst case:
#: "largest", "smallest", "range" or "").
MAP_FIGURES = {name: (unit, words, worst) for name, unit, words, worst, _ in _MAP_FIGURES}

# The figures a map rates only where asked (a compensator's loop).
_ASKED = {name for name, _, _, _, asked in _MAP_FIGURES if asked}

# Loads per partition on a cluster: a row of the map is the unit of work (each
# point searched from its neighbour), a few rows make a task worth sending.
_ROWS_PER_TASK = 4


def _map_rows(design, vout, vin, iout, fmin, fmax, threads, compensator=None):
    """Rows of the map (a task on a cluster: rows are independent, so the same
    rows give the same bits anywhere)."""
    return _operating_map(design, Vout=vout, vin=vin, iout=iout, fmin=fmin, fmax=fmax,
                          threads=threads, compensator=compensator)


def operating_map(design, *, Vout, vin, iout, fmin=None, fmax=None, threads=None, scheduler=None,
                  progress=False, compensator=None):
    """The converter under regulation over its input voltage and load range.

    At each point (Vin, Iout) the on-time (dead time kept) at which the exact
    steady state gives ``Vout``, on the branch above the gain peak as
    :func:`solve_ton` takes it, each point searched from its neighbour's
    on-time and state; the point's figures are that state's.

    Parameters
    ----------
    design : Design
        The converter; its ``Vin`` and ``Ton`` are the map's to set.
    Vout : float
        The regulated output voltage, V (primary-referred).
    vin : array of float
        Input voltages, V.
    iout : array of float
        Load currents, A (primary-referred; 0 is the no-load point).
    fmin, fmax : float, optional
        The controller's frequency limits, Hz (default: the calculator's 50 kHz
        to 300 kHz).
    threads : int, optional
        Worker threads (default: one per core; on a cluster, each worker's).
    scheduler : str or distributed.Client, optional
        A Dask scheduler's address or a client: rows of the map run on that
        cluster, which gives the same numbers to the last bit.
    progress : bool or "auto"
        A tqdm progress bar over the points.
    compensator : dict, optional
        ``{"gain": ..., "zero": Hz, "pole": Hz}`` as for :func:`loop`: with
        ``design.Cout`` each regulated point rates this loop at its load current
        (the figures ``Crossover``, ``PhaseMargin``, ``GainMargin``; NaN without).

    Returns
    -------
    xarray.Dataset
        Over the dimensions ``Vin`` (V) and ``Iout`` (A): every figure of
        ``MAP_FIGURES`` (``Frequency``, ``Ton``, ``DeadTimeLeft``, ``I1Rms``,
        ``Efficiency``, ...; NaN where the point is not regulated) with its unit
        in ``attrs["units"]``, ``Reason`` ("ok", "gain too low", "above f_max",
        "no steady state") and ``Message`` (why, in words). ``attrs``: ``Vout``,
        ``FMin``, ``FMax``, ``periods``. ``m.srccalc.worst()`` gives the worst
        cases, ``m.srccalc.plot("Efficiency")`` draws a figure.

    Raises
    ------
    ValueError
        A range the map cannot take (no input voltage above 0, a negative load).
    ClusterError
        The cluster could not be reached, or was lost during the run.
    """
    import xarray as xr

    from .explore import _bar, _run

    _checks.design(design)
    vout = _checks.number("Vout", Vout)
    vin, _ = _checks.numbers_or_number("vin", vin)
    iout, _ = _checks.numbers_or_number("iout", iout)
    vin = np.atleast_1d(np.asarray(vin, dtype=float))
    iout = np.atleast_1d(np.asarray(iout, dtype=float))
    fmin = 50e3 if fmin is None else _checks.number("fmin", fmin)
    fmax = 300e3 if fmax is None else _checks.number("fmax", fmax)
    threads = _checks.threads(threads)
    if compensator is not None:
        from .loop import _compensator
        compensator = _compensator(compensator)
    problem = _map_problem(Vout=vout, vin=vin, iout=iout, fmin=fmin, fmax=fmax)
    if problem:
        raise ValueError(problem)
    if scheduler is None:
        bar = _bar(progress, len(vin) * len(iout), "points")
        try:
            report = None if bar is None else (lambda done, _all: bar.update(done - bar.n))
            parts = [(iout, _operating_map(design, Vout=vout, vin=vin, iout=iout, fmin=fmin,
                                           fmax=fmax, threads=threads, progress=report,
                                           compensator=compensator))]
        finally:
            if bar is not None:
                bar.close()
    else:
        chunks = [iout[k:k + _ROWS_PER_TASK] for k in range(0, len(iout), _ROWS_PER_TASK)]
        tasks = [(_map_rows, (design, vout, vin, chunk, fmin, fmax, threads, compensator),
                  len(chunk) * len(vin)) for chunk in chunks]
        parts = list(zip(chunks, _run(tasks, scheduler, progress, "points")))
    return _dataset(xr, design, vout, vin, iout, fmin, fmax, parts)


def _dataset(xr, design, vout, vin, iout, fmin, fmax, parts):
    dims = ("Vin", "Iout")
    figures = {name: np.concatenate([out["figures"][name] for _, out in parts], axis=0).T
               for name in MAP_FIGURES}

    def texts(key):
        return np.concatenate([np.asarray(out[key], dtype=object).reshape(len(chunk), len(vin))
                               for chunk, out in parts], axis=0).T

    reason, message = texts("reason"), texts("message")
    data = {name: (dims, values, {"units": MAP_FIGURES[name][0],
                                  "long_name": MAP_FIGURES[name][1]})
            for name, values in figures.items()}
    data["Reason"] = (dims, reason.astype(str))
    data["Message"] = (dims, message.astype(str))
    m = xr.Dataset(data, coords={"Vin": ("Vin", vin, {"units": "V"}),
                                 "Iout": ("Iout", iout, {"units": "A"})})
    m.attrs.update(Vout=vout, FMin=fmin, FMax=fmax, u=design.u,
                   periods=float(sum(out["periods"] for _, out in parts)))
    return m


def map_worst(m):
    """The worst cases of an operating map: for each figure that has one, its
    largest (or smallest) value and the point where it occurs; the frequency's
    both ends (the range the controller needs).

    Returns
    -------
    pandas.DataFrame
        Columns ``figure``, ``worst`` ("largest" or "smallest"), ``value``,
        ``unit``, ``Vin``, ``Iout`` (NaN where no point is regulated).
    """
    import pandas as pd

    rows = []
    for name, (unit, _, worst) in MAP_FIGURES.items():
        if not worst:
            continue
        # Rows over the load, columns over the input, as the map is searched:
        # the first of equal values is the one the batch tool names.
        values = m[name].values.T
        for kind in ("smallest", "largest"):
            if worst not in (kind, "range"):
                continue
            if np.all(np.isnan(values)):
                # The loop's figures where the map rated no loop have none.
                if name not in _ASKED:
                    rows.append((name, kind, np.nan, unit, np.nan, np.nan))
                continue
            flat = np.nanargmax(values) if kind == "largest" else np.nanargmin(values)
            ii, iv = np.unravel_index(flat, values.shape)
            rows.append((name, kind, float(values[ii, iv]), unit, float(m["Vin"].values[iv]),
                         float(m["Iout"].values[ii])))
    return pd.DataFrame(rows, columns=["figure", "worst", "value", "unit", "Vin", "Iout"])


_REASON_COLOURS = {"gain too low": "#b0b0b0", "above f_max": "#e0e0e0",
                   "no steady state": "#ff9090"}


def plot_map(m, figure="Frequency", ax=None):
    """Draws an operating map as the window does: the figure as a colour map
    over Vin and I'out with its colour bar, contour lines of the switching
    frequency, the points that cannot be regulated grey by reason and the
    points where a switch turns on hard crossed.

    Returns
    -------
    matplotlib.axes.Axes
    """
    import matplotlib.pyplot as plt
    from matplotlib.colors import ListedColormap
    from matplotlib.patches import Patch

    if figure not in MAP_FIGURES:
        raise ValueError(f"figure must be one of {', '.join(MAP_FIGURES)}, not {figure!r}")
    if ax is None:
        _, ax = plt.subplots(figsize=(8, 5), constrained_layout=True)
    vin, iout = m["Vin"].values, m["Iout"].values
    unit, words, _ = MAP_FIGURES[figure]
    mesh = ax.pcolormesh(vin, iout, m[figure].values.T, shading="nearest", cmap="viridis")
    plt.colorbar(mesh, ax=ax, label=f"{words} [{unit}]" if unit else words)
    reason = m["Reason"].values.T
    handles = []
    for name, colour in _REASON_COLOURS.items():
        mask = reason == name
        if mask.any():
            ax.pcolormesh(vin, iout, np.where(mask, 1.0, np.nan), shading="nearest",
                          cmap=ListedColormap([colour]))
            handles.append(Patch(color=colour, label=name))
    f = m["Frequency"].values.T / 1e3
    if len(vin) > 1 and len(iout) > 1 and np.isfinite(f).sum() > 3:
        lines = ax.contour(vin, iout, f, colors="white", linewidths=0.7)
        ax.clabel(lines, fmt="%g kHz", fontsize="x-small")
    hard = (m["Q1Soft"].values.T == 0) | (m["Q2Soft"].values.T == 0)
    if hard.any():
        jj, kk = np.nonzero(hard)
        ax.plot(vin[kk], iout[jj], "x", color="red", markersize=4, label="hard turn-on")
        handles.append(plt.Line2D([], [], marker="x", color="red", linestyle="",
                                  label="hard turn-on"))
    ax.set_xlabel("Vin [V]")
    ax.set_ylabel("I'out [A]")
    ax.set_title(f"{words}, V'out regulated to {m.attrs.get('Vout', np.nan):.4g} V")
    if handles:
        ax.legend(handles=handles, fontsize="small", loc="upper right")
    return ax
