"""The feedback loop's plant and a compensator: the converter linearised at
its steady state with the output capacitor (the exact period map, not the
first-harmonic approximation), its frequency responses and a type-II
compensator's loop gain and margins."""

import numpy as np

from . import _checks, _srccalc

_RESPONSES = ("control", "input", "load", "normalised", "impedance", "start")
_UNITS = {"control": "V/s", "input": "V/V", "load": "V per unit of the load",
          "normalised": "(dV/V)/(dTon/Ton)", "impedance": "Ohm, primary-referred", "start": "V/s",
          "compensator": "s/V",
          "loop": ""}


def _compensator(compensator):
    """The compensator dict as (gain, zero, pole), checked."""
    if not isinstance(compensator, dict) or set(compensator) - {"gain", "zero", "pole"} \
            or "gain" not in compensator:
        raise ValueError('compensator must be a dict with "gain" (or "crossover") '
                         'and optionally "zero", "pole"')
    k = tuple(_checks.number(f'compensator["{key}"]', compensator.get(key, 0.0))
              for key in ("gain", "zero", "pole"))
    if k[0] <= 0:
        raise ValueError('compensator["gain"] must be greater than 0')
    if k[1] < 0 or k[2] < 0:
        raise ValueError("the compensator's zero and pole must be 0 or more")
    return k


def _grid(design, frequencies, points):
    if frequencies is not None:
        f = np.asarray(frequencies, dtype=float)
        if f.ndim != 1 or f.size == 0 or not np.all(np.isfinite(f)) or np.any(f < 0):
            raise ValueError("frequencies must be a one-dimensional array of frequencies >= 0")
        return f
    points = _checks.limited("points", points, "GainPoints")
    top = 0.5 * design.frequency * (1 - 1e-9)
    return np.logspace(np.log10(top * 1e-4), np.log10(top), points)


def _frame(run, f, names):
    import pandas as pd

    columns = {}
    for name in names:
        h = run[name]
        columns[f"{name}_dB"] = 20 * np.log10(np.abs(h))
        columns[f"{name}_deg"] = np.degrees(np.unwrap(np.angle(h)))
    frame = pd.DataFrame(columns, index=pd.Index(f, name="frequency"))
    frame.attrs["units"] = {"frequency": "Hz", **{f"{n}_dB": f"dB ({_UNITS[n]})" for n in names},
                            **{f"{n}_deg": "degree" for n in names}}
    frame.attrs["model"] = run["model"]
    frame.attrs["steady"] = run["steady"]
    return frame


def frequency_response(design, *, Iout=None, points=200, frequencies=None):
    """The plant's frequency responses at the steady state with the output capacitor.

    The converter's period map linearised at its periodic steady state
    (``design.Cout`` > 0, the load ``design.Rload`` or the current ``Iout``):
    x_{k+1} = A·x_k + B·δTon + E·δVin + F·δload, the period's mean output
    y_k = C·x_k + D·δTon + G·δVin + H·δload; the responses of the
    period-sampled system at z = exp(j·2π·f·T).

    Parameters
    ----------
    design : Design
    Iout : float, optional
        The load current, A (primary-referred), where the design has no load resistor.
    points : int, optional
        Frequencies, logarithmically from 1e-4 of half the switching frequency to it.
    frequencies : array of float, optional
        The frequencies, Hz, instead.

    Returns
    -------
    pandas.DataFrame
        Indexed by ``frequency``: ``control_dB``/``control_deg`` (V'out per second of
        on-time), ``input_dB``/``input_deg`` (per volt of input), ``load_dB``/``load_deg``
        (per unit of the load: A, or the resistor's Ω), ``normalised_dB``/``_deg``
        ((δV/V)/(δTon/Ton)), ``impedance_dB``/``_deg`` (the output impedance, Ω
        primary-referred: the mean output's fall per ampere drawn beside the load),
        ``start_dB``/``_deg`` (the output as each period starts, per second of on-time).
        ``attrs``: ``units``, ``model``
        (the matrices and the states' names) and ``steady`` (the steady state, a Result).
    """
    _checks.design(design)
    iout = None if Iout is None else _checks.number("Iout", Iout)
    f = _grid(design, frequencies, points)
    run = _srccalc._frequency_response(design, Iout=iout, frequencies=list(f))
    return _frame(run, f, _RESPONSES)


def loop(design, *, compensator, Iout=None, points=200, frequencies=None):
    """A type-II compensator's loop with the converter: loop gain and margins.

    The compensator Gc(s) = gain·(1 + s/(2π·zero))/(s·(1 + s/(2π·pole))) (s/V; no
    pole where ``pole`` is 0), sampled once a period by Tustin's map, drives the
    on-time from the output's error; the modulator applies it a period later.

    Parameters
    ----------
    design : Design
    compensator : dict
        ``{"gain": ..., "zero": Hz, "pole": Hz}``, or ``{"crossover": Hz, "zero": ...,
        "pole": ...}``: the gain that puts the loop's crossover there
        (``attrs["margins"]["gain"]`` gives it).
    Iout, points, frequencies
        As for ``frequency_response``.

    Returns
    -------
    pandas.DataFrame
        ``frequency_response``'s columns and ``compensator_dB``/``_deg``, ``loop_dB``/``_deg``;
        ``attrs["margins"]``: ``crossover`` (Hz), ``phase_margin`` (degrees),
        ``phase_crossover`` (Hz), ``gain_margin`` (dB), ``spectral_radius`` (the closed
        loop's largest pole; below 1 the loop is stable) and ``stable``.
    """
    _checks.design(design)
    crossover = None
    if isinstance(compensator, dict) and "crossover" in compensator:
        if "gain" in compensator:
            raise ValueError('compensator takes "gain" or "crossover", not both')
        crossover = _checks.number('compensator["crossover"]', compensator["crossover"])
        if not crossover > 0:
            raise ValueError('compensator["crossover"] must be greater than 0')
        compensator = dict(compensator, gain=1.0)
        del compensator["crossover"]
    k = _compensator(compensator)
    iout = None if Iout is None else _checks.number("Iout", Iout)
    f = _grid(design, frequencies, points)
    if crossover is not None:
        gain = _srccalc._gain_for_crossover(design, Iout=iout, compensator=k, crossover=crossover)
        k = (gain,) + k[1:]
    run = _srccalc._frequency_response(design, Iout=iout, frequencies=list(f), compensator=k)
    frame = _frame(run, f, _RESPONSES + ("compensator", "loop"))
    margins = dict(run["margins"])
    margins["stable"] = bool(margins["spectral_radius"] < 1)
    margins["gain"] = k[0]
    frame.attrs["margins"] = margins
    return frame
