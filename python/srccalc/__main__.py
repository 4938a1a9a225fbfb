"""python3 -m srccalc: design spaces and tolerance analyses from the shell.

    python3 -m srccalc explore designs.csv --out results.csv [--scheduler ADDR]
                                            [--partition-rows N]
    python3 -m srccalc tolerance design.ini --tol Cres=5%,Ls1=10% --samples N
                                            [--scheduler ADDR] --out samples.csv
"""

import argparse
import json
import math
import os
import sys

from . import DESIGN_VALUES, ClusterError, Design, explore, settings_load, tolerance

# The exit statuses, as the help lists them.
DONE, USAGE, CLUSTER = 0, 2, 3
_STATUSES = ("exit status: 0 done; 2 usage, input or output errors (nothing computed, or the "
             "result not written); 3 the Dask cluster could not be reached or was lost")


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not a whole number of at least 1")
    return value


def _seed(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if not 0 <= value < 2 ** 64:
        raise argparse.ArgumentTypeError(f"{text} is not from 0 to 2**64 - 1")
    return value


def _writable(path):
    """Refuses an output the run could not write, before the run: a folder
    that is not there or not writable, a file that cannot be replaced."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise OSError(f"cannot write {path}: the folder {folder} is not there")
    if os.path.isdir(path):
        raise OSError(f"cannot write {path}: it is a folder")
    if not os.access(folder, os.W_OK) or (os.path.exists(path) and not os.access(path, os.W_OK)):
        raise OSError(f"cannot write {path}: permission denied")


class _Parser(argparse.ArgumentParser):
    """A usage error in one line (the command's help has the rest)."""

    def error(self, message):
        self.exit(USAGE, f"{self.prog}: {message} (--help: the usage)\n")


def _parser():
    parser = _Parser(
        prog="python3 -m srccalc",
        description="Many steady states of resonant converters, here or on a Dask cluster.",
        epilog=_STATUSES)
    commands = parser.add_subparsers(dest="command", required=True)

    e = commands.add_parser(
        "explore", help="the steady state of every design of a CSV table",
        description="Runs every row of a CSV table of designs (columns "
                    + ", ".join(DESIGN_VALUES)
                    + " in SI units, primary-referred, and the load Iout or Vout; missing "
                    "design columns take the calculator's start values) and writes the table "
                    "with the results.",
        epilog=_STATUSES)
    e.add_argument("table", help="CSV file of designs")
    e.add_argument("--out", required=True, help="CSV file for the results")
    e.add_argument("--scheduler", help="a Dask scheduler's address, e.g. tcp://host:8786")
    e.add_argument("--partition-rows", type=_positive, default=10000, metavar="N",
                   help="rows per partition (default 10000)")
    e.add_argument("--no-ratings", action="store_true", help="leave out the ratings")

    t = commands.add_parser(
        "tolerance", help="a tolerance analysis of a settings file's design",
        description="Draws units of a design within its parts' tolerances and writes every "
                    "unit's figures; prints the summary as JSON.",
        epilog=_STATUSES)
    t.add_argument("settings", help="the calculator's settings file (its load is the "
                                    "output current, or the voltage where it is given)")
    t.add_argument("--tol", required=True, metavar="PART=P%[,...]",
                   help="tolerances, e.g. Cres=5%%,Ls1=10%%")
    t.add_argument("--samples", type=_positive, default=1000, help="units (default 1000)")
    t.add_argument("--seed", type=_seed, default=1,
                   help="the draw's seed, 0 to 2**64 - 1 (default 1)")
    t.add_argument("--distribution", choices=("uniform", "normal"), default="uniform",
                   help="uniform within the tolerance, or normal with it as 3 sigma")
    t.add_argument("--limit", default="", metavar="FIGURE=MIN:MAX[,...]",
                   help="accepted ranges, e.g. Vout=180:200,IOffMax=:1,Soft=1:")
    t.add_argument("--scheduler", help="a Dask scheduler's address, e.g. tcp://host:8786")
    t.add_argument("--partition-rows", type=_positive, default=10000, metavar="N",
                   help="samples per partition (default 10000)")
    t.add_argument("--out", required=True, help="CSV file for the samples")
    return parser


def _clean(value):
    return None if isinstance(value, float) and math.isnan(value) else value


def _quiet_dask():
    """Dask's own log lines off: the command says in one line what failed."""
    import logging

    try:
        import distributed  # noqa: F401 - its loggers are set up on import
    except ImportError:
        return
    names = ["distributed"] + [name for name in logging.root.manager.loggerDict
                               if name.startswith("distributed.")]
    for name in names:
        logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def main(argv=None):
    """Runs the command line; returns the exit status (0 done, 2 usage, input
    or output errors, 3 the cluster failed)."""
    args = _parser().parse_args(argv)
    if getattr(args, "scheduler", None):
        _quiet_dask()
    progress = "auto"
    try:
        _writable(args.out)
        if args.command == "explore":
            out = explore(args.table, scheduler=args.scheduler,
                          partition_rows=args.partition_rows, progress=progress,
                          ratings=not args.no_ratings)
            out.to_csv(args.out, index=False)
            print(f"{len(out)} designs, {int(out['ok'].sum())} with a steady state; "
                  f"wrote {args.out}")
            return 0
        design = Design.from_settings(args.settings)
        load = settings_load(args.settings)
        result = tolerance(design, **load, tolerances=args.tol, samples=args.samples,
                           seed=args.seed, distribution=args.distribution, limits=args.limit,
                           scheduler=args.scheduler, partition_rows=args.partition_rows,
                           progress=progress)
        result.samples.to_csv(args.out, index=False)
        summary = {
            "samples": len(result.samples),
            "found": int(result.samples["ok"].sum()),
            "within": result.within,
            "yield": _clean(result.yield_fraction),
            "figures": {name: {k: _clean(v) for k, v in row.items()}
                        for name, row in result.summary.to_dict("index").items()},
        }
        print(json.dumps(summary, indent=1))
        print(f"wrote {args.out}", file=sys.stderr)
        return 0
    except ClusterError as e:
        print(f"srccalc: {e}", file=sys.stderr)
        return CLUSTER
    except (ValueError, TypeError, OSError) as e:
        print(f"srccalc: {e}", file=sys.stderr)
        return USAGE


if __name__ == "__main__":
    sys.exit(main())
