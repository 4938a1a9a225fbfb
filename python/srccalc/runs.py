"""One design at a time: its steady state, its start from rest, the stresses
over the load, the gain family and the on-time for a wanted output.

Each call is a plain Python function over the compiled engine, so that it
pickles by name (``client.submit(srccalc.steady_state, d, Iout=1.0)``,
``multiprocessing.Pool.map``), and checks its arguments as Python does: a
value of the wrong kind is a ``TypeError`` naming the argument, one out of
range a ``ValueError``.
"""

import os

import numpy as np

from . import _checks, _srccalc
from .results import FRAME_UNITS
from .tables import solve_many

__all__ = ["steady_state", "transient", "startup", "sweep", "gain", "solve_ton",
           "settings_load"]


def steady_state(design, *, Iout=None, Vout=None, start=None, ratings=True, log=False,
                 threads=None):
    """The periodic steady state at a load.

    Parameters
    ----------
    design : Design
    Iout : float or array of float, optional
        Output current, A (primary-referred): the output voltage is searched.
    Vout : float or array of float, optional
        Output voltage, V (primary-referred): the current follows. Give
        exactly one of Iout and Vout.
    start : Start, optional
        Where the search starts (default: the design's ``start``).
    ratings : bool
        Rate the steady state (RMS values, peaks, switching; ``Result.ratings``).
    log : bool
        Keep the engine's log lines (``Result.log``).
    threads : int, optional
        Worker threads for an array of loads (default: one per core).

    Returns
    -------
    Result or pandas.DataFrame
        A ``Result`` for one load: ``ok`` false with the reason where the load
        is beyond reach or no periodic state exists (its figures are then
        NaN). For an array of loads, a table with a row per load, as
        :func:`solve_many` gives it for the design.

    Raises
    ------
    TypeError
        An argument of the wrong kind (``Iout="1"``, ``start="x"``).
    ValueError
        A design value or the load is refused ("Iout must not be negative").
    """
    _checks.design(design)
    _checks.start(start)
    name, value, is_array = _checks.one_load(Iout, Vout)
    if is_array:
        import pandas as pd

        base = design if start is None else design.replace(start=start)
        return solve_many(pd.DataFrame({name: value}), threads=threads, base=base, ratings=ratings)
    _checks.threads(threads)
    return _srccalc._steady_state(design, **{name: value}, start=start, ratings=ratings, log=log)


def transient(design, *, Vout, log=False):
    """The first switching period from rest into an output voltage.

    The converter starts with v_Cres at Vin/2 and no current.

    Parameters
    ----------
    design : Design
    Vout : float
        Output voltage, V (primary-referred).
    log : bool
        Keep the engine's log lines.

    Returns
    -------
    Result
        ``Iout`` is the current the period passes; no ratings.
    """
    _checks.design(design)
    return _srccalc._transient(design, Vout=_checks.number("Vout", Vout), log=log)


def startup(design, *, Vout=None, periods, softstart_ton=None, softstart_periods=0, Iout=None,
            steps=None, start_vout=0.0, loop=None):
    """The converter switched on from rest and run for many periods.

    The converter starts with v_Cres at Vin/2 and no current. Without the
    output capacitor (``design.Cout`` 0) it runs into a stiff output voltage
    ``Vout``; with it, into its load (the resistor ``design.Rload`` where it
    is set, else the current ``Iout``) from the capacitor's voltage
    ``start_vout`` (0: an empty output). With a soft start the on-time rises
    linearly from ``softstart_ton`` in the first period to ``Ton`` in period
    ``softstart_periods`` + 1 (the dead time kept).

    Parameters
    ----------
    design : Design
    Vout : float, optional
        Output voltage, V (primary-referred): the output held there (no
        capacitor). Required without ``design.Cout``.
    periods : int
        Periods to run, 1 to 10000.
    softstart_ton : float, optional
        On-time of the first period, s (above 0, up to ``Ton``).
    softstart_periods : int, optional
        Periods over which the on-time rises to ``Ton``.
    Iout : float, optional
        With the output capacitor and no load resistor: the load current, A
        (primary-referred).
    steps : dict, optional
        ``{"load": (period, value), "Vin": (period, value)}``, either or both:
        from that period (counted from 1) the load is the value (the
        resistor's ohms, secondary side, where ``design.Rload`` is set, else
        the current in A, primary-referred; needs the output capacitor), or
        the input voltage is the value in V.
    start_vout : float, optional
        The output capacitor's voltage at switching on, V (primary-referred).
    loop : dict, optional
        With the output capacitor, the loop closed over the run:
        ``{"compensator": {"gain", "zero", "pole"}, "reference": V, "ramp": periods,
        "ton_min": s, "ton_max": s}`` (see ``loop()`` for the compensator; the
        reference primary-referred, rising from 0 over ``ramp`` periods; the
        on-time kept within ``ton_min`` … ``ton_max``, by default 0.2 and 2 times
        ``Ton``). The envelope gains ``Ton``, each period's on-time; the
        responses head for the reference.

    Returns
    -------
    pandas.DataFrame
        The envelope, a row per period (the index ``period`` counts from 1):
        ``I1Peak`` (the peak of abs(i_1), A), ``VCresMax`` and ``VCresMin`` (V),
        ``Charge`` (the charge passed to the output, A·s), ``VoutEnd`` and
        ``VoutMean`` (the output voltage at the period's end and its mean, V,
        primary-referred) and ``HardQ1``, ``HardQ2`` (0 the switch turned on
        softly, 1 hard, 2 hard in capacitive mode; Q2 after the first dead
        time, Q1 at the period's end). ``attrs`` holds ``units``, ``settled``
        (the first period from which every period starts within 1e-6 of the
        run's peaks of the periodic steady state of its final conditions,
        counted from 1 as the index; None when the run ends before or there is
        no such state), ``hard`` (``switches``, ``periods`` as ranges,
        ``first``, ``count``, ``capacitive``), ``responses`` (with the output
        capacitor: for the start and each step its ``cause``, ``period``, the
        ``Final`` mean output it heads for, ``Undershoot`` and ``Overshoot``
        beyond the span from the value before to the final one, V, and
        ``settled``, the first period from which the mean stays within 1 %)
        and ``last`` (the last period as a Result, with its ratings).
    """
    import pandas as pd

    _checks.design(design)
    vout = None if Vout is None else _checks.number("Vout", Vout)
    iout = None if Iout is None else _checks.number("Iout", Iout)
    if vout is None and design.Cout <= 0:
        raise ValueError("Vout is needed without the output capacitor (design.Cout)")
    periods = _checks.limited("periods", periods, "StartUpPeriods")
    ton = None if softstart_ton is None else _checks.number("softstart_ton", softstart_ton)
    soft = 0 if softstart_periods == 0 else _checks.limited("softstart_periods",
                                                            softstart_periods, "SoftStartPeriods")
    step = {"load": (0, 0.0), "Vin": (0, 0.0)}
    if steps is not None:
        if not isinstance(steps, dict) or not set(steps) <= set(step):
            raise ValueError('steps must be a dict with "load" and/or "Vin" as keys')
        for key, given in steps.items():
            if not isinstance(given, (tuple, list)) or len(given) != 2:
                raise ValueError(f'steps["{key}"] must be (period, value)')
            step[key] = (_checks.limited(f'steps["{key}"] period', given[0], "StartUpPeriods"),
                         _checks.number(f'steps["{key}"] value', given[1]))
    start = _checks.number("start_vout", start_vout)
    closed = None
    if loop is not None:
        if not isinstance(loop, dict) or "compensator" not in loop or "reference" not in loop \
                or set(loop) - {"compensator", "reference", "ramp", "ton_min", "ton_max"}:
            raise ValueError('loop must be a dict with "compensator" and "reference", and '
                             'optionally "ramp", "ton_min", "ton_max"')
        k = loop["compensator"]
        if not isinstance(k, dict) or "gain" not in k or set(k) - {"gain", "zero", "pole"}:
            raise ValueError('loop["compensator"] must be a dict with "gain" and optionally '
                             '"zero", "pole"')
        closed = (_checks.number("gain", k["gain"]), _checks.number("zero", k.get("zero", 0.0)),
                  _checks.number("pole", k.get("pole", 0.0)),
                  _checks.number('loop["reference"]', loop["reference"]),
                  0 if loop.get("ramp", 0) == 0
                  else _checks.limited('loop["ramp"]', loop["ramp"], "StartUpPeriods"),
                  _checks.number('loop["ton_min"]', loop.get("ton_min", 0.2 * design.Ton)),
                  _checks.number('loop["ton_max"]', loop.get("ton_max", 2.0 * design.Ton)))
    run = _srccalc._startup(design, Vout=vout, Iout=iout, periods=periods, softstart_ton=ton,
                            softstart_periods=soft, load_period=step["load"][0],
                            load=step["load"][1], vin_period=step["Vin"][0], vin=step["Vin"][1],
                            start_vout=start, loop=closed)
    columns = ("I1Peak", "VCresMax", "VCresMin", "Charge", "VoutEnd", "VoutMean",
               "HardQ1", "HardQ2")
    envelope = pd.DataFrame({name: run[name] for name in columns},
                            index=pd.RangeIndex(1, len(run["I1Peak"]) + 1, name="period"))
    for name in ("HardQ1", "HardQ2"):
        envelope[name] = envelope[name].astype("int8")
    envelope.attrs["units"] = {"I1Peak": "A", "VCresMax": "V", "VCresMin": "V", "Charge": "C",
                               "VoutEnd": "V", "VoutMean": "V", "HardQ1": "", "HardQ2": ""}
    envelope.attrs["settled"] = None if run["settled"] is None else run["settled"] + 1
    envelope.attrs["hard"] = run["hard"]
    envelope.attrs["responses"] = run["responses"]
    envelope.attrs["output_capacitor"] = run["output_capacitor"]
    if closed is not None:
        envelope["Ton"] = run["Ton"]
        envelope.attrs["units"]["Ton"] = "s"
    envelope.attrs["last"] = run["last"]
    return envelope


def sweep(design, *, Iout, steps=20, start=None):
    """Switching stresses over the load.

    The steady state at ``steps`` output currents from 0 to ``Iout``, each
    search starting where the one before ended (the batch tool's sweep view).

    Parameters
    ----------
    design : Design
    Iout : float
        The largest output current, A (primary-referred).
    steps : int
        Number of points (1: ``Iout`` alone).
    start : Start, optional
        Where the first search starts (default: the design's ``start``).

    Returns
    -------
    pandas.DataFrame
        A row per point: ``I`` (A), ``Vout`` (V), ``VOnMax`` (V), ``IOnMax``,
        ``IOffMax`` (A), ``ok`` and ``message``; a point without a steady
        state has NaN figures. ``attrs`` holds ``units`` and ``periods`` (all
        the searches together).
    """
    import pandas as pd

    _checks.design(design)
    _checks.start(start)
    out = _srccalc._sweep(design, Iout=_checks.number("Iout", Iout),
                          steps=_checks.limited("steps", steps, "SweepSteps"), start=start)
    periods = out.pop("periods")
    frame = pd.DataFrame(out)
    frame.attrs["units"] = {name: FRAME_UNITS[name] for name in frame.columns
                            if name in FRAME_UNITS}
    frame.attrs["periods"] = periods
    return frame


def gain(design, *, fmin=50e3, fmax=300e3, points=100, loads=(0, 0.25, 0.5, 1.0),
         threads=None):
    """The gain family: output voltage over the switching frequency.

    The on-time follows the frequency (dead time kept); each load's curve is
    searched from the lowest frequency up.

    Parameters
    ----------
    design : Design
    fmin, fmax : float
        Frequency range, Hz.
    points : int
        Frequencies per curve, evenly spaced.
    loads : sequence of float
        Output currents of the curves, A (primary-referred).
    threads : int, optional
        Worker threads (default: one per core).

    Returns
    -------
    xarray.Dataset
        Over the dimensions ``load`` (A) and ``frequency`` (Hz): ``Vout`` (V),
        ``Gain`` (Vout over Vin/2), ``VoutFHA`` and ``GainFHA`` (the
        first-harmonic approximation), NaN where no steady state was found;
        ``failed`` per load; ``attrs`` ``SeriesResonance`` and
        ``MagnetisingResonance`` (Hz). ``family.srccalc.plot()`` draws it.
    """
    import xarray as xr

    _checks.design(design)
    loads, _ = _checks.numbers_or_number("loads", loads)
    out = _srccalc._gain(design, fmin=_checks.number("fmin", fmin),
                         fmax=_checks.number("fmax", fmax),
                         points=_checks.limited("points", points, "GainPoints"),
                         loads=list(np.atleast_1d(loads)), threads=_checks.threads(threads))
    dims = ("load", "frequency")
    units = {"Vout": "V", "Gain": "", "VoutFHA": "V", "GainFHA": ""}
    family = xr.Dataset(
        {name: (dims, out[name], {"units": unit}) for name, unit in units.items()},
        coords={"load": ("load", out["loads"], {"units": "A"}),
                "frequency": ("frequency", out["frequency"], {"units": "Hz"})})
    family["failed"] = ("load", np.asarray(out["failed"], dtype=int))
    family.attrs.update(SeriesResonance=out["SeriesResonance"],
                        MagnetisingResonance=out["MagnetisingResonance"], Vin=design.Vin)
    return family


def solve_ton(design, *, Vout, Iout, fmin=None, fmax=None, threads=None):
    """The on-time that gives the output voltage Vout at the load Iout.

    Searched on the branch above the gain peak, dead time kept, between the
    switching frequencies fmin and fmax (default: the calculator's 50 kHz to
    300 kHz).

    Parameters
    ----------
    design : Design
    Vout : float
        Wanted output voltage, V (primary-referred).
    Iout : float
        Output current, A (primary-referred).
    fmin, fmax : float, optional
        Frequency range, Hz.
    threads : int, optional
        Worker threads (default: one per core).

    Returns
    -------
    TonSolution
        ``ok``, ``Ton`` (s), ``Frequency`` (Hz), ``Vout`` (V) and ``message``
        (why there is none: out of reach).
    """
    _checks.design(design)
    return _srccalc._solve_ton(
        design, Vout=_checks.number("Vout", Vout), Iout=_checks.number("Iout", Iout),
        fmin=None if fmin is None else _checks.number("fmin", fmin),
        fmax=None if fmax is None else _checks.number("fmax", fmax),
        threads=_checks.threads(threads))


def settings_load(path):
    """The load a settings file gives.

    Parameters
    ----------
    path : str or os.PathLike
        The calculator's settings file.

    Returns
    -------
    dict
        ``{"Iout": A}`` where the output current is given, ``{"Vout": V}``
        where the voltage is (primary-referred): keywords for steady_state
        and tolerance.

    Raises
    ------
    ValueError
        As Design.from_settings.
    """
    return _srccalc._settings_load(os.fspath(path))


# Shown as the package's own.
for _function in (steady_state, transient, startup, sweep, gain, solve_ton, settings_load):
    _function.__module__ = "srccalc"
del _function
