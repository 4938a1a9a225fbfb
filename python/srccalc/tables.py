"""Many designs at once: a table in, a table of steady states out."""

import numpy as np

from ._srccalc import DESIGN_VALUES, Design, _solve_rows

_LOADS = ("Iout", "Vout")
# The JSON documents call the turns ratio U; a table may too.
_ALIASES = {"U": "u"}


def _is_dataframe(table):
    try:
        import pandas as pd
    except ImportError:
        return False
    return isinstance(table, pd.DataFrame)


def _columns(table):
    """The table's columns as a dict of names to sequences."""
    if _is_dataframe(table):
        return {str(name): table[name].to_numpy() for name in table.columns}, True
    if isinstance(table, dict):
        return {str(name): value for name, value in table.items()}, False
    raise TypeError("the table must be a pandas DataFrame or a dict of equal-length arrays")


def _used_columns(columns):
    """The design and load columns as float arrays, by their module names."""
    known = set(DESIGN_VALUES) | set(_LOADS)
    lowered = {name.lower(): name for name in known}
    used = {}
    for name, values in columns.items():
        target = _ALIASES.get(name, name)
        if target not in known:
            near = lowered.get(name.strip().lower())
            if near is not None:
                raise ValueError(f"column {name!r} is not a design value or load: "
                                 f"did you mean {near!r}?")
            continue  # carried along, not used
        if target in used:
            raise ValueError(f"column {name!r} gives {target} a second time")
        try:
            array = np.asarray(values, dtype=float)
        except (TypeError, ValueError):
            raise ValueError(f"column {name!r} must hold numbers") from None
        if array.ndim != 1:
            raise ValueError(f"column {name!r} must be one-dimensional")
        used[target] = np.ascontiguousarray(array)
    return used


def solve_many(table, threads=None, *, base=None, ratings=True, progress=None):
    """The steady states of many designs, each row on its own.

    Parameters
    ----------
    table : pandas.DataFrame or dict of numpy.ndarray
        One row per design: columns named as the keywords of
        :class:`Design` (``srccalc.DESIGN_VALUES``: ``Vin``, ``Cq1``, …; SI
        units, primary-referred but ``Vf``) and the load, ``Iout`` (A) or
        ``Vout`` (V). Where both are given, a row with ``Iout`` NaN takes its
        ``Vout``. A design value without a column
        is ``base``'s. Other columns are carried along unchanged.
    threads : int, optional
        Worker threads, each with an engine of its own (default: one per
        core). The GIL is released while the rows run.
    base : Design, optional
        The values of columns the table lacks, and where every search starts
        (its ``start``). Default: ``Design()``.
    ratings : bool
        Rate each steady state found (the columns of ``srccalc.RATINGS``).
    progress : callable or bool, optional
        Called with the number of rows done as they finish (from the worker
        threads, holding the GIL); ``True`` shows a tqdm progress bar.

    Returns
    -------
    pandas.DataFrame or dict of numpy.ndarray
        The same kind of table: the input columns, then ``ok``, ``status``
        ('ok', 'invalid design', 'beyond reach', 'not found', 'failed'),
        ``message``, ``Vout``, ``Iout``, ``Frequency`` (the design's switching
        frequency, Hz), ``periods``, the figures (``srccalc.FIGURES``) and, with
        ``ratings``, the ratings (``srccalc.RATINGS``). ``Vout`` and ``Iout``
        are the operating point's: the load given, as given, and the one
        found. A row without a steady state has NaN for the load found, every
        figure and every rating; so has a rating that does not apply. A
        DataFrame's ``attrs["units"]`` names each column's unit.

    Notes
    -----
    A row gives the numbers of ``steady_state(design, Iout=...)`` with the
    same values to the last bit, whichever thread runs it. A row that fails
    (a value a rule refuses, a load beyond reach, no periodic state) is a
    row with ``ok`` False and the reason in ``message``, never an exception.

    Raises
    ------
    TypeError
        The table is neither a DataFrame nor a dict, or ``threads`` or
        ``base`` is of the wrong kind.
    ValueError
        The table has no load column, columns of different lengths, a column
        that is not numbers, or a column whose name differs from a design
        value's only in case or blanks.
    """
    from . import _checks

    columns, is_frame = _columns(table)
    used = _used_columns(columns)
    threads = _checks.threads(threads)
    if base is None:
        base = Design()
    _checks.design(base, "base")
    bar = None
    callback = progress
    if progress is True:
        from tqdm.auto import tqdm

        lengths = [len(v) for v in used.values()]
        bar = tqdm(total=lengths[0] if lengths else 0, unit="design")
        last = [0]

        def callback(done):
            if done > last[0]:
                bar.update(done - last[0])
                last[0] = done

    elif progress is False:
        callback = None
    try:
        out = _solve_rows(used, base, ratings, threads, callback)
    finally:
        if bar is not None:
            bar.close()
    out["status"] = np.array(out["status"], dtype=object)
    out["message"] = np.array(out["message"], dtype=object)
    if is_frame:
        import pandas as pd

        from .results import FRAME_UNITS

        results = pd.DataFrame(out, index=table.index)
        given = [name for name in results.columns if name in table.columns]
        frame = pd.concat([table.drop(columns=given), results], axis=1)
        frame.attrs["units"] = {name: FRAME_UNITS[name] for name in frame.columns
                                if name in FRAME_UNITS}
        return frame
    result = {name: np.asarray(values) for name, values in columns.items()}
    result.update(out)
    return result
