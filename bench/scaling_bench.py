#!/usr/bin/env python3
"""Throughput of many steady states: the batch tool's tolerance analysis,
explore here and explore on a local Dask cluster, side by side.

Usage: bench/scaling_bench.py BUILD_DIR [ROWS]   (default 100 000)

Prints a Markdown table of points per second (wall clock; explore's runs are
the shorter of two) and the cost of a partition on the cluster.
"""

import os
import subprocess
import sys
import time


def timed(run, repeat=1):
    """The shortest of `repeat` runs (on a shared machine the others waited)."""
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main(build, rows=100000):
    sys.path.insert(0, os.path.join(build, "python"))
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pandas as pd
    from distributed import Client, LocalCluster

    import srccalc
    from python_bench import random_designs

    cli = os.path.join(build, "cli", "srccalc-cli")
    lines = ["| Run | points | time | points per second |", "|---|---|---|---|"]

    def row(what, points, seconds):
        lines.append(f"| {what} | {points} | {seconds:.2f} s | {points / seconds:,.0f} |")

    for threads in (1, 2):
        command = [cli, "--tolerance", "Cres=5%,Ls1=10%", "--samples", str(rows), "--threads",
                   str(threads), "--json"]
        seconds = timed(lambda: subprocess.run(command, check=True, capture_output=True))
        row(f"batch tool, tolerance of the start design, {threads} thread(s)", rows, seconds)

    table = pd.DataFrame(random_designs(rows))
    here = {}
    seconds_here = timed(lambda: here.setdefault("t", srccalc.explore(table, progress=False)), 2)
    row("explore in process, random designs, 2 threads", rows, seconds_here)

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("srccalc"))
        there = {}
        seconds = timed(lambda: there.setdefault("t", srccalc.explore(
            table, scheduler=client, partition_rows=10000, progress=False)), 2)
        row("explore on a LocalCluster of 2 workers, 10 000 rows per partition", rows, seconds)
        ratio = seconds / seconds_here
        same = here["t"].reset_index(drop=True).equals(there["t"].reset_index(drop=True))
        small = table.iloc[:10000]
        times = {}
        for per in (10000, 1000, 100):
            times[per] = timed(lambda: srccalc.explore(small, scheduler=client,
                                                       partition_rows=per, progress=False))
            row(f"explore on the cluster, {per} rows per partition", len(small), times[per])
        # From 10 to 100 partitions of the same rows, two workers at once.
        per_partition = (times[100] - times[1000]) / (100 - 10) * 2
    print("\n".join(lines))
    print(f"\nThe cluster's table equals the in-process one bit for bit: {same}; "
          f"the cluster takes {ratio - 1:+.0%} of the in-process time.")
    print(f"A partition costs about {per_partition * 1e3:.1f} ms of a worker beyond its rows.")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1], *(int(a) for a in sys.argv[2:3]))
