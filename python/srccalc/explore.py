"""Design spaces and tolerances: many steady states in partitions, in
process or on a Dask cluster."""

import os

from ._srccalc import TOLERANCE_FIGURES, _tolerance_request, _tolerance_samples
from ._srccalc import _tolerance_summary
from .runs import steady_state
from .tables import solve_many

__all__ = ["explore", "tolerance", "Tolerance", "ClusterError", "TOLERANCE_FIGURES"]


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
    from tqdm.auto import tqdm

    return tqdm(total=total, unit=unit, disable=None if progress == "auto" else False)


class ClusterError(RuntimeError):
    """The Dask cluster could not run the work: its scheduler could not be
    reached or was lost, or the rows of a partition were lost again and
    again. The message says which."""


def _is_rows(value):
    try:
        import pandas as pd
    except ImportError:
        return False
    return isinstance(value, pd.DataFrame)


# A partition whose rows went with a dying worker is sent again, this often.
_ATTEMPTS = 4


def _on_cluster(client, address, tasks, bar):
    """The tasks on the cluster: each partition's rows sent to the workers as
    data (scattered; the task graph holds only their keys), a partition whose
    worker died (its rows with it) sent again."""
    import time

    from distributed import as_completed

    def submit(k):
        function, args, _ = tasks[k]
        for attempt in range(1, _ATTEMPTS + 1):
            try:
                sent = [client.scatter(a, hash=False) if _is_rows(a) else a for a in args]
                return client.submit(function, *sent, pure=False)
            except OSError:
                # The worker the rows went to died under them: to another.
                if client.status != "running" or attempt == _ATTEMPTS:
                    raise
                time.sleep(0.2 * attempt)
        return None

    futures = {}
    for k in range(len(tasks)):
        futures[k] = submit(k)
    owner = {future.key: k for k, future in futures.items()}
    attempts = [1] * len(tasks)
    results = [None] * len(tasks)
    done = as_completed(list(futures.values()))
    for future in done:
        k = owner[future.key]
        if future.status == "finished":
            results[k] = future.result()
            if bar is not None:
                bar.update(tasks[k][2])
            continue
        if future.status == "error":
            future.result()  # the task's own error, raised as it is
        # Cancelled: its rows or its worker are gone.
        if client.status != "running":
            raise ClusterError(f"the Dask scheduler at {address} was lost during the run")
        if attempts[k] >= _ATTEMPTS:
            raise ClusterError(f"the rows of a partition were lost {attempts[k]} times on the "
                               f"cluster at {address} (its workers keep dying)")
        attempts[k] += 1
        again = submit(k)
        owner[again.key] = k
        done.add(again)
    return results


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
        return _with_client(scheduler, lambda client, address: _on_cluster(client, address, tasks,
                                                                           bar))
    finally:
        if bar is not None:
            bar.close()


def _with_client(scheduler, work):
    """``work(client, address)`` with a client of ``scheduler`` (an address,
    or a Client that stays open); every way the cluster can fail is a
    ClusterError naming it."""
    import asyncio
    import concurrent.futures

    from distributed import Client

    own = not isinstance(scheduler, Client)
    address = scheduler if own else scheduler.scheduler.address
    lost = (OSError, TimeoutError, asyncio.TimeoutError, concurrent.futures.CancelledError)
    try:
        client = Client(scheduler) if own else scheduler
    except lost as e:
        raise ClusterError(f"cannot reach the Dask scheduler at {address}: "
                           f"{_reason(e)}") from None
    try:
        return work(client, address)
    except lost as e:
        raise ClusterError(f"the Dask scheduler at {address} was lost during the run: "
                           f"{_reason(e)}") from None
    finally:
        if own:
            _close_quietly(client)


def _reason(error):
    return str(error) or type(error).__name__


def _close_quietly(client):
    """Closes a client without the warnings of a cluster already gone."""
    import logging

    loggers = [logging.getLogger(name) for name in ("distributed", "distributed.client",
                                                    "distributed.core", "asyncio")]
    levels = [logger.level for logger in loggers]
    for logger in loggers:
        logger.setLevel(logging.CRITICAL)
    try:
        client.close(timeout=5)
    except Exception:  # noqa: BLE001 - a client of a lost cluster has nothing left to close
        pass
    finally:
        for logger, level in zip(loggers, levels):
            logger.setLevel(level)


def explore(table, scheduler=None, partition_rows=10000, progress=True, *, base=None,
            ratings=True, threads=None):
    """The steady states of a table of designs, in partitions.

    Parameters
    ----------
    table : pandas.DataFrame, dask.dataframe.DataFrame, dict of arrays, str or os.PathLike
        The designs as for :func:`solve_many` (a column per design value and
        the load ``Iout`` or ``Vout``), or the path of a CSV file of them. A
        Dask DataFrame is solved partition by partition where its partitions
        are (its own partitions; ``scheduler`` and ``partition_rows`` do not
        apply) and gives a Dask DataFrame.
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
    pandas.DataFrame or dask.dataframe.DataFrame
        The table with the result columns of :func:`solve_many`, in its own
        order; the same to the last bit here and on a cluster.

    Raises
    ------
    ClusterError
        The cluster could not be reached, or was lost during the run.
    """
    import pandas as pd

    from . import _checks

    threads = _checks.threads(threads)
    if _is_dask(table):
        # Where the partitions are: each solved on the worker that holds it.
        work = _SolvePart(base, ratings)
        meta = solve_many(table._meta, base=base, ratings=ratings)
        return table.map_partitions(work, 1 if threads is None else threads, meta=meta)
    frame = _frame(table)
    if scheduler is not None and threads is None:
        threads = 1
    work = _SolvePart(base, ratings)
    tasks = [(work, (frame.iloc[a:b], threads), b - a)
             for a, b in _partitions(len(frame), partition_rows)]
    if not tasks:
        return solve_many(frame, base=base, ratings=ratings)
    return pd.concat(_run(tasks, scheduler, progress, "design"))


def _is_dask(table):
    module = type(table).__module__
    return module.startswith("dask.dataframe") and hasattr(table, "map_partitions")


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
        lowest and highest value (``lowestSample``, ``highestSample``: the
        batch tool's names).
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
        column = "highestSample" if highest else "lowestSample"
        index = self.summary.loc[figure, column]
        return self.samples[self.samples["sample"] == index].iloc[0]

    def __repr__(self):
        return (f"<srccalc.Tolerance {len(self.samples)} samples, "
                f"{int(self.samples['ok'].sum())} found, yield {self.yield_fraction:.4g}>")

    def _repr_html_(self):
        import html

        head = html.escape(repr(self))
        return f"<div>{head}{self.summary.to_html(float_format=lambda v: f'{v:.5g}')}</div>"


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
        "Soft": (1, None)}``, or the text ``"Vout=180:200,IOffMax=:1"``. None,
        ``{}`` or ``""``: no limits (every unit counts as within them).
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
    TypeError
        An argument of the wrong kind (``seed=2.5``, ``tolerances=5``).
    ValueError
        An unknown part or figure, a tolerance of 100 % and more with the
        uniform distribution, crossed limits, no samples, a seed below 0, or
        a design value a rule refuses.
    ClusterError
        The cluster could not be reached, or was lost during the run.
    """
    import pandas as pd

    from . import _checks

    _checks.design(design)
    name, value, is_array = _checks.one_load(Iout, Vout)
    if is_array:
        raise TypeError(f"{name} must be a number: a tolerance analysis runs at one load")
    samples = _checks.limited("samples", samples, "Samples")
    seed = _checks.seed(seed)
    threads = _checks.threads(threads)
    if not isinstance(tolerances, (dict, str)):
        raise TypeError(f"tolerances must be a dict or a text, not {type(tolerances).__name__}")
    if limits is not None and not isinstance(limits, (dict, str)):
        raise TypeError(f"limits must be a dict, a text or None, not {type(limits).__name__}")
    if not isinstance(distribution, str):
        raise TypeError(f"distribution must be a text, not {type(distribution).__name__}")
    load = {name: value}
    request = _tolerance_request(design, load.get("Iout"), load.get("Vout"), tolerances,
                                 distribution, samples, seed, limits)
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
