"""Design spaces and tolerances: many steady states in partitions, in
process or on a Dask cluster."""

import os

from ._srccalc import TOLERANCE_FIGURES, _tolerance_request, _tolerance_samples
from ._srccalc import _tolerance_summary
from ._srccalc import steady_state
from .tables import solve_many

__all__ = ["explore", "tolerance", "Tolerance", "TOLERANCE_FIGURES"]


def _frame(table):
    import pandas as pd

    if isinstance(table, (str, os.PathLike)):
        return pd.read_csv(table)
    if isinstance(table, pd.DataFrame):
        return table
    if isinstance(table, dict):
        return pd.DataFrame(table)
    raise TypeError("the table must be a pandas DataFrame, a dict of columns or a CSV file's path")


def _partitions(count, rows):
    if int(rows) != rows or rows < 1:
        raise ValueError("partition_rows must be a whole number of at least 1")
    rows = int(rows)
    return [(start, min(start + rows, count)) for start in range(0, count, rows)]


def _bar(progress, total, unit):
    if not progress:
        return None
    from tqdm import tqdm

    return tqdm(total=total, unit=unit, disable=None if progress == "auto" else False)


def _run(tasks, scheduler, progress, unit):
    """The results of ``function(*args)`` for every (function, args, size) of
    ``tasks``, in order: here one after another, or on the Dask cluster of
    ``scheduler``, where the task of a worker that dies runs again on
    another."""
    bar = _bar(progress, sum(size for _, _, size in tasks), unit)
    try:
        if scheduler is None:
            results = []
            for function, args, size in tasks:
                results.append(function(*args))
                if bar is not None:
                    bar.update(size)
            return results
        from distributed import Client, as_completed

        own = not isinstance(scheduler, Client)
        client = Client(scheduler) if own else scheduler
        try:
            futures = [client.submit(function, *args, pure=False) for function, args, _ in tasks]
            sizes = {future.key: size for future, (_, _, size) in zip(futures, tasks)}
            for future in as_completed(futures):
                if bar is not None:
                    bar.update(sizes[future.key])
            return client.gather(futures)
        finally:
            if own:
                client.close()
    finally:
        if bar is not None:
            bar.close()


def explore(table, scheduler=None, partition_rows=10000, progress=True, *, base=None,
            ratings=True, threads=None):
    """The steady states of a table of designs, in partitions.

    Parameters
    ----------
    table : pandas.DataFrame, dict of arrays, str or os.PathLike
        The designs as for :func:`solve_many` (a column per design value and
        the load ``Iout`` or ``Vout``), or the path of a CSV file of them.
    scheduler : str or distributed.Client, optional
        A Dask scheduler's address (``"tcp://host:8786"``) or a client: the
        partitions run on that cluster, whose workers must import this
        module. None runs them here, one after another, on every core.
    partition_rows : int
        Rows per partition: the unit of work a worker takes, and of the work
        done again when a worker dies.
    progress : bool or "auto"
        A tqdm progress bar over the rows ("auto": only on a terminal).
    base : Design, optional
        The values of columns the table lacks, and where every search starts.
    ratings : bool
        Rate every steady state found.
    threads : int, optional
        Threads per partition (default: every core here; one on a cluster,
        whose workers run as many partitions at once as they have threads).

    Returns
    -------
    pandas.DataFrame
        The table with the result columns of :func:`solve_many`, in its own
        order; the same to the last bit here and on a cluster.
    """
    import pandas as pd

    frame = _frame(table)
    if scheduler is not None and threads is None:
        threads = 1
    work = _SolvePart(base, ratings)
    tasks = [(work, (frame.iloc[a:b], threads), b - a)
             for a, b in _partitions(len(frame), partition_rows)]
    if not tasks:
        return solve_many(frame, base=base, ratings=ratings)
    return pd.concat(_run(tasks, scheduler, progress, "design"))


class _SolvePart:
    """solve_many on one partition, with the run's options (picklable)."""

    def __init__(self, base, ratings):
        self.base, self.ratings = base, ratings

    def __call__(self, rows, threads):
        return solve_many(rows, threads=threads, base=self.base, ratings=self.ratings)


class Tolerance:
    """The outcome of a tolerance analysis.

    Attributes
    ----------
    nominal : Result
        The nominal design's steady state (every sample's search starts
        there).
    samples : pandas.DataFrame
        One row per sample: ``sample``, ``status``, ``ok``, the toleranced
        parts' values and every figure of ``TOLERANCE_FIGURES`` (NaN where the
        sample has no steady state).
    summary : pandas.DataFrame
        Per figure: ``count``, ``min``, ``max``, ``mean``, the quantiles ``q0.1``,
        ``q1``, ``q50``, ``q99``, ``q99.9`` (percent) and the samples with the
        lowest and highest value.
    limits : pandas.DataFrame
        Per limit: ``figure``, ``min``, ``max`` and the samples ``outside`` it
        (a sample without a steady state is outside every limit).
    within : int
        Samples within every limit.
    yield_fraction : float
        ``within`` over the number of samples.
    """

    def __init__(self, nominal, samples, summary, limits, within, yield_fraction):
        self.nominal, self.samples, self.summary = nominal, samples, summary
        self.limits, self.within, self.yield_fraction = limits, within, yield_fraction

    def worst(self, figure, highest=True):
        """The sample with the highest (or lowest) value of a figure, as a row."""
        column = "highest_sample" if highest else "lowest_sample"
        index = self.summary.loc[figure, column]
        return self.samples[self.samples["sample"] == index].iloc[0]

    def __repr__(self):
        return (f"<srccalc.Tolerance {len(self.samples)} samples, "
                f"{int(self.samples['ok'].sum())} found, yield {self.yield_fraction:.4g}>")


def _samples_part(request, start, first, count, threads):
    import pandas as pd

    return pd.DataFrame(_tolerance_samples(request, start, first, count, threads))


def tolerance(design, *, Iout=None, Vout=None, tolerances, samples=1000, seed=1,
              distribution="uniform", limits=None, scheduler=None, partition_rows=10000,
              progress=False, threads=None):
    """Tolerance analysis: the steady state of many units drawn within the
    parts' tolerances.

    Sample ``i`` is the same design on any number of threads and in any
    partitions (its values come from the seed and ``i`` alone), so the
    analysis here, in pieces or on a Dask cluster gives the same samples and
    summary as the batch tool's ``--tolerance`` and the window's page.

    Parameters
    ----------
    design : Design
        The nominal design.
    Iout, Vout : float
        The load: output current (A) or voltage (V), primary-referred.
    tolerances : dict or str
        Per part its relative tolerance, ``{"Cres": 0.05, "Ls1": 0.10}``, or
        the batch tool's text ``"Cres=5%,Ls1=10%"``.
    samples : int
        Number of units.
    seed : int
        The draw's seed (0 … 2**64 − 1).
    distribution : {"uniform", "normal"}
        Uniform within ± the tolerance, or normal with the tolerance as 3σ.
    limits : dict or str, optional
        Accepted ranges of figures, ``{"Vout": (180, 200), "IOffMax": (None, 1),
        "Soft": (1, None)}``, or the text ``"Vout=180:200,IOffMax=:1"``.
    scheduler : str or distributed.Client, optional
        Run the partitions on this Dask cluster instead of here.
    partition_rows : int
        Samples per partition.
    progress : bool or "auto"
        A tqdm progress bar over the samples.
    threads : int, optional
        Threads per partition (default: every core here, one on a cluster).

    Returns
    -------
    Tolerance

    Raises
    ------
    ValueError
        An unknown part or figure, a tolerance of 100 % and more with the
        uniform distribution, crossed limits, no samples, or a design value a
        rule refuses.
    """
    import pandas as pd

    request = _tolerance_request(design, Iout, Vout, tolerances, distribution, samples, seed,
                                 limits if limits is not None else {})
    load = {"Iout": Iout} if Iout is not None else {"Vout": Vout}
    nominal = steady_state(design, **load)
    start = nominal.start if nominal.ok else design.start
    if scheduler is not None and threads is None:
        threads = 1
    tasks = [(_samples_part, (request, start, a, b - a, threads), b - a)
             for a, b in _partitions(samples, partition_rows)]
    frame = pd.concat(_run(tasks, scheduler, progress, "sample"), ignore_index=True)
    summary = _tolerance_summary(request, frame["sample"].to_numpy(), frame["ok"].to_numpy(),
                                 {name: frame[name].to_numpy() for name in TOLERANCE_FIGURES})
    figures = pd.DataFrame(summary["figures"]).set_index("figure")
    return Tolerance(nominal, frame, figures, pd.DataFrame(summary["limits"]), summary["within"],
                     summary["yield"])
