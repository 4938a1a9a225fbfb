"""Resonant DC/DC converters (half-bridge SRC and LLC) solved in closed form.

The calculator's engine from Python: a design's periodic steady state, its
start-up period, the switching stresses over the load, the gain family, the
on-time for a wanted output, many designs at once on worker threads, design
spaces and tolerance analyses in partitions, here or on a Dask cluster
(``python3 -m srccalc --help``).

All values are SI units, primary-referred (the output side seen through the
turns ratio ``u``), as in the batch tool; figures and ratings carry the
batch tool's JSON names. Tables are pandas DataFrames with their units in
``attrs["units"]``; the gain family is an xarray Dataset.

Examples
--------
>>> import srccalc
>>> d = srccalc.Design(Vin=380, Cres=100e-9, Ls1=5e-6, Ls2=5e-6, Lh=700e-6,
...                    R2=2.0, u=10, Ton=3e-6, Toff=50e-9)
>>> r = srccalc.steady_state(d, Iout=1.0)
>>> r.ok, round(r.Vout, 3)
(True, 188.715)
"""

from ._srccalc import (
    DESIGN_VALUES,
    FIGURE_UNITS,
    FIGURES,
    RATING_NAMES,
    RATING_UNITS,
    RATINGS,
    TOLERANCE_FIGURES,
    Design,
    Result,
    Start,
    TonSolution,
    __version__,
)
from .explore import ClusterError, Tolerance, explore, tolerance
from .loop import frequency_response, loop
from .maps import MAP_FIGURES, map_worst, operating_map, plot_map
from .results import plot_gain
from .runs import gain, settings_load, solve_ton, startup, steady_state, sweep, transient
from .tables import solve_many

__all__ = [
    "ClusterError",
    "DESIGN_VALUES",
    "FIGURES",
    "FIGURE_UNITS",
    "MAP_FIGURES",
    "RATINGS",
    "RATING_NAMES",
    "RATING_UNITS",
    "TOLERANCE_FIGURES",
    "Design",
    "Result",
    "Start",
    "TonSolution",
    "Tolerance",
    "__version__",
    "explore",
    "frequency_response",
    "gain",
    "loop",
    "map_worst",
    "operating_map",
    "plot_map",
    "plot_gain",
    "settings_load",
    "solve_many",
    "solve_ton",
    "startup",
    "steady_state",
    "sweep",
    "tolerance",
    "transient",
]
