"""python3 -m srccalc: design spaces and tolerance analyses from the shell.

    python3 -m srccalc explore designs.csv --out results.csv [--scheduler ADDR]
                                            [--partition-rows N]
    python3 -m srccalc tolerance design.ini --tol Cres=5%,Ls1=10% --samples N
                                            [--scheduler ADDR] --out samples.csv
"""

import argparse
import json
import math
import sys

from . import Design, explore, settings_load, tolerance


def _positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not a whole number of at least 1")
    return value


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m srccalc",
        description="Many steady states of resonant converters, here or on a Dask cluster.")
    commands = parser.add_subparsers(dest="command", required=True)

    e = commands.add_parser(
        "explore", help="the steady state of every design of a CSV table",
        description="Runs every row of a CSV table of designs (columns Vin, Cq1, Cq2, Cres, "
                    "Ls1, Ls2, Lh, R2, u, Ton, Toff, R1, Vf in SI units, primary-referred, "
                    "and the "
                    "load Iout or Vout; missing design columns take the calculator's start "
                    "values) and writes the table with the results.")
    e.add_argument("table", help="CSV file of designs")
    e.add_argument("--out", required=True, help="CSV file for the results")
    e.add_argument("--scheduler", help="a Dask scheduler's address, e.g. tcp://host:8786")
    e.add_argument("--partition-rows", type=_positive, default=10000, metavar="N",
                   help="rows per partition (default 10000)")
    e.add_argument("--no-ratings", action="store_true", help="leave out the ratings")

    t = commands.add_parser(
        "tolerance", help="a tolerance analysis of a settings file's design",
        description="Draws units of a design within its parts' tolerances and writes every "
                    "unit's figures; prints the summary as JSON.")
    t.add_argument("settings", help="the calculator's settings file (its load is the "
                                    "output current, or the voltage where it is given)")
    t.add_argument("--tol", required=True, metavar="PART=P%[,...]",
                   help="tolerances, e.g. Cres=5%%,Ls1=10%%")
    t.add_argument("--samples", type=_positive, default=1000, help="units (default 1000)")
    t.add_argument("--seed", type=int, default=1, help="the draw's seed (default 1)")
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


def main(argv=None):
    """Runs the command line; returns the exit status (0 done, 2 usage or
    input errors)."""
    args = _parser().parse_args(argv)
    progress = "auto"
    try:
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
    except (ValueError, OSError) as e:
        print(f"srccalc: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
