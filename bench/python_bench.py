#!/usr/bin/env python3
"""The Python module's speed: solve_many against the C++ engine and a loop.

Usage: bench/python_bench.py BUILD_DIR [ROWS]

Runs from the build folder's module (BUILD_DIR/python) and benchmarks
(BUILD_DIR/bench/engine_bench):

1. the test grid's 186 designs from the start of the C++ benchmark
   ``DesignGridApi`` (v_Cres 190 V, the first-harmonic guess of Vout),
   one thread, no ratings, per point, against that benchmark's time per
   search (the same calls of the value API from C++) and against
   ``DesignGridMean/0`` (the engine's search alone);
2. ROWS (default 10 000) cold random designs of the grid's ranges:
   solve_many on 1 and 2 threads, with and without ratings, and a Python
   loop of steady_state calls, per point.

Prints a Markdown table, a row as soon as it is measured; each figure is the
shortest of several runs (3 to 7), on a shared machine the steadiest measure.
"""

import json
import math
import os
import subprocess
import sys
import time

import numpy as np


def grid():
    """The test grid (as tests/common/designs.h builds it), as a dict of columns."""
    tanks = [(40e-12, 100e-9, 5e-6, 5e-6, 700e-6, 2),
             (100e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5),
             (100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5),
             (200e-12, 47e-9, 20e-6, 2e-6, 400e-6, 0.2)]
    rows = []
    for cq, cres, ls1, ls2, lh, r2 in tanks:
        half = math.pi * math.sqrt((ls1 + ls2) * cres)
        z0 = math.sqrt((ls1 + ls2) / cres)
        for vin in (48.0, 400.0, 800.0):
            for factor in (0.5, 0.8, 1.0, 1.3, 2.0):
                for load in (1.0, 0.1, 0.0):
                    ton = factor * half
                    rows.append((vin, cq, cres, ls1, ls2, lh, r2, ton, 0.02 * ton,
                                 load * 4 / math.pi ** 2 * 0.5 * vin / z0))
    for cq, cres, ls1, ls2, lh, r2 in (tanks[0], tanks[2]):
        half = math.pi * math.sqrt((ls1 + ls2) * cres)
        for dead in (0.2, 0.5):
            rows.append((400.0, cq, cres, ls1, ls2, lh, r2, half, dead * half,
                         0.5 * 4 / math.pi ** 2 * 0.5 * 400 / math.sqrt((ls1 + ls2) / cres)))
    rows.append((48.0, 40e-12, 1e-6, 2e-6, 2e-6, 10e-6, 50e-3, 1.005e-6, 50e-9, 5.0))
    names = ("Vin", "Cq1", "Cres", "Ls1", "Ls2", "Lh", "R2", "Ton", "Toff", "Iout")
    table = {name: np.array([r[k] for r in rows]) for k, name in enumerate(names)}
    table["Cq2"] = table["Cq1"]
    table["u"] = np.ones(len(rows))
    return table


def random_designs(n, seed=1):
    """n designs drawn over the grid's ranges, loads from none to full."""
    rng = np.random.default_rng(seed)
    cres = rng.uniform(24e-9, 100e-9, n)
    ls1 = rng.uniform(5e-6, 60e-6, n)
    ls2 = rng.uniform(2e-6, 30e-6, n)
    half = np.pi * np.sqrt((ls1 + ls2) * cres)
    ton = rng.uniform(0.5, 2.0, n) * half
    vin = rng.uniform(48, 800, n)
    z0 = np.sqrt((ls1 + ls2) / cres)
    cq = rng.uniform(40e-12, 200e-12, n)
    return {"Vin": vin, "Cq1": cq, "Cq2": cq, "Cres": cres, "Ls1": ls1, "Ls2": ls2,
            "Lh": rng.uniform(2, 20, n) * ls1, "R2": rng.uniform(0.2, 2, n), "u": np.ones(n),
            "Ton": ton, "Toff": 0.02 * ton,
            "Iout": rng.uniform(0, 1, n) * 4 / np.pi ** 2 * 0.5 * vin / z0}


def best_time(run, repeat=7):
    """The shortest of `repeat` runs: on a shared machine the others waited."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def cpp_time_per_search(build, name):
    command = [os.path.join(build, "bench", "engine_bench"), f"--benchmark_filter=^{name}$",
               "--benchmark_repetitions=7", "--benchmark_format=json"]
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    runs = [b["time/search"] for b in json.loads(out)["benchmarks"]
            if b.get("run_type") == "iteration"]
    if not runs:
        raise RuntimeError("no runs in the benchmark's output")
    return min(runs)


def say(line):
    print(line, flush=True)


def main(build, rows=10000):
    sys.path.insert(0, os.path.join(build, "python"))
    import srccalc

    say("| Run | per point | |")
    say("|---|---|---|")
    table = grid()
    n = len(table["Vin"])
    like_cpp = srccalc.Design(start=srccalc.Start(VCres=190.0, Vout=0.0))
    per_point = best_time(lambda: srccalc.solve_many(table, threads=1, base=like_cpp,
                                                     ratings=False)) / n
    for name in ("DesignGridApi", "DesignGridMean/0"):
        cpp = cpp_time_per_search(build, name)
        say(f"| grid, solve_many, 1 thread, no ratings | {per_point * 1e3:.3f} ms | "
            f"C++ {name}: {cpp * 1e3:.3f} ms ({per_point / cpp - 1:+.0%}) |")

    table = random_designs(rows)
    found = srccalc.solve_many(table, threads=2, ratings=False)["ok"].mean()
    for threads in (1, 2):
        for ratings in (False, True):
            t = best_time(lambda: srccalc.solve_many(table, threads=threads, ratings=ratings),
                          repeat=3) / rows
            say(f"| {rows} random designs, solve_many, {threads} "
                f"thread{'s' if threads > 1 else ''}{', ratings' if ratings else ''} "
                f"| {t * 1e3:.3f} ms | |")
    # The design values the table leaves out (the losses) are Design()'s.
    designs = [srccalc.Design(**{k: float(table[k][i]) for k in srccalc.DESIGN_VALUES
                                 if k in table})
               for i in range(rows)]
    loads = table["Iout"].tolist()

    def loop():
        for d, i in zip(designs, loads):
            srccalc.steady_state(d, Iout=i, ratings=False)

    t = best_time(loop, repeat=3) / rows
    say(f"| {rows} random designs, a loop of steady_state calls | {t * 1e3:.3f} ms | |")
    say(f"\n{found:.1%} of the random designs have a steady state "
        "(the rest: load beyond reach).")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1], *(int(a) for a in sys.argv[2:3]))
