"""Design spaces and tolerances: in partitions, here and on a local Dask
cluster, with a worker killed on the way."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import srccalc

LLC = dict(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6, Lh=300e-6,
           R2=0.5, u=4.0, Ton=4.9e-6, Toff=100e-9)


def designs(n, seed=3):
    """Designs around the LLC, a few of them beyond reach or refused."""
    rng = np.random.default_rng(seed)
    table = pd.DataFrame({name: np.full(n, value) for name, value in LLC.items()})
    table["Ton"] = rng.uniform(2.5e-6, 6e-6, n)
    table["Lh"] = rng.uniform(150e-6, 600e-6, n)
    table["Iout"] = rng.uniform(0, 3, n)
    table.loc[::17, "Iout"] = 1e3    # beyond reach
    table.loc[5, "Cres"] = -1.0      # refused
    return table


def assert_same(a, b):
    pd.testing.assert_frame_equal(a.reset_index(drop=True), b.reset_index(drop=True),
                                  check_exact=True)


def test_explore_in_partitions_is_solve_many(tmp_path):
    table = designs(60)
    whole = srccalc.solve_many(table)
    assert_same(srccalc.explore(table, partition_rows=7, progress=False), whole)
    path = tmp_path / "designs.csv"
    table.to_csv(path, index=False)
    from_file = srccalc.explore(str(path), partition_rows=25, progress=False)
    assert_same(from_file, srccalc.solve_many(pd.read_csv(path)))
    assert not from_file["ok"][5] and from_file["status"][5] == "invalid design"


def test_tolerance_does_not_depend_on_partitions_or_threads():
    d = srccalc.Design()
    one = srccalc.tolerance(d, Iout=1.0, tolerances={"Cres": 0.05, "Ls1": 0.1}, samples=30,
                            seed=9, threads=1)
    parts = srccalc.tolerance(d, Iout=1.0, tolerances="Cres=5%,Ls1=10%", samples=30, seed=9,
                              partition_rows=7, threads=2)
    assert_same(one.samples, parts.samples)
    pd.testing.assert_frame_equal(one.summary, parts.summary, check_exact=True)
    assert one.nominal.ok and one.samples["ok"].all()
    # The summary against the samples themselves.
    vout = one.samples["Vout"].to_numpy()
    row = one.summary.loc["Vout"]
    assert row["min"] == vout.min() and row["max"] == vout.max()
    assert row["mean"] == pytest.approx(vout.mean(), rel=1e-14)
    assert row["q50"] == pytest.approx(np.quantile(vout, 0.5), rel=1e-14)
    assert one.worst("Vout")["Vout"] == vout.max()
    assert one.worst("Vout", highest=False)["Vout"] == vout.min()
    # The parts stay within their tolerances.
    assert np.all(np.abs(one.samples["Cres"] / d.Cres - 1) <= 0.05)
    assert np.all(np.abs(one.samples["Ls1"] / d.Ls1 - 1) <= 0.1)


def test_tolerance_limits_and_yield():
    d = srccalc.Design()
    t = srccalc.tolerance(d, Iout=1.0, tolerances={"Cres": 0.05}, samples=41, seed=2)
    v = np.sort(t.samples["Vout"].to_numpy())
    limited = srccalc.tolerance(d, Iout=1.0, tolerances={"Cres": 0.05}, samples=41, seed=2,
                                limits={"Vout": (v[10], v[30]), "Soft": (None, 1)})
    assert limited.within == 21 and limited.yield_fraction == 21 / 41
    assert list(limited.limits["outside"]) == [20, 0]


@pytest.mark.parametrize("kwargs,message", [
    (dict(tolerances={"Cress": 0.05}), "no part"),
    (dict(tolerances="Cres=5"), "percent sign"),
    (dict(tolerances={"Cres": 1.5}), "below 100 %"),
    (dict(tolerances={"Cres": 0.05}, limits={"Volts": (1, 2)}), "no figure"),
    (dict(tolerances={"Cres": 0.05}, limits="Vout=2:1"), "crossed"),
    (dict(tolerances={"Cres": 0.05}, distribution="flat"), "uniform"),
    (dict(tolerances={"Cres": 0.05}, samples=0), "samples must be from 1"),
    (dict(tolerances={"Cres": 0.05}, seed=-1), "seed must be from 0"),
])
def test_tolerance_errors(kwargs, message):
    with pytest.raises(ValueError, match=message):
        srccalc.tolerance(srccalc.Design(), Iout=1.0, **kwargs)


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def test_explore_and_tolerance_on_a_dask_cluster(cluster):
    table = designs(90)
    here = srccalc.explore(table, partition_rows=20, progress=False)
    there = srccalc.explore(table, scheduler=cluster, partition_rows=20, progress=False)
    assert_same(here, there)
    assert (~there["ok"]).sum() >= 6  # failing rows stay rows
    d = srccalc.Design()
    kwargs = dict(Iout=1.0, tolerances="Cres=5%,Ls1=10%", samples=40, seed=4, partition_rows=9)
    assert_same(srccalc.tolerance(d, **kwargs).samples,
                srccalc.tolerance(d, scheduler=cluster.scheduler.address, **kwargs).samples)


def test_dask_frames_calls_and_quiet_runs(cluster, tmp_path):
    dd = pytest.importorskip("dask.dataframe")
    table = designs(40)
    lazy = srccalc.explore(dd.from_pandas(table, npartitions=3))
    assert type(lazy).__module__.startswith("dask.dataframe")
    assert_same(lazy.compute(), srccalc.solve_many(table))
    # A call sent to a worker as it is, and its result back.
    d = srccalc.Design(**LLC)
    remote = cluster.submit(srccalc.steady_state, d, Iout=1.0).result()
    assert remote.Vout == srccalc.steady_state(d, Iout=1.0).Vout
    # A clean run on the cluster says nothing but what it wrote.
    big = designs(30000, seed=8)
    big.to_csv(tmp_path / "big.csv", index=False)
    done = subprocess.run([sys.executable, "-m", "srccalc", "explore", str(tmp_path / "big.csv"),
                           "--out", str(tmp_path / "out.csv"), "--scheduler",
                           cluster.scheduler.address], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stderr == "", done.stderr
    assert done.stdout.startswith("30000 designs")


def _busy(address):
    """Whether the scheduler at address is running work of a client other
    than the one asking."""
    from distributed import Client

    with Client(address, timeout="10s") as probe:
        def state(dask_scheduler):
            return len(dask_scheduler.clients), len(dask_scheduler.tasks)

        clients, tasks = probe.run_on_scheduler(state)
    return clients >= 3 and tasks > 0  # the probe, the scheduler's own, the run


def test_a_lost_or_missing_cluster_is_one_line(tmp_path):
    table = designs(100000, seed=6)
    table.to_csv(tmp_path / "designs.csv", index=False)
    command = [sys.executable, "-m", "srccalc", "explore", str(tmp_path / "designs.csv"),
               "--out", str(tmp_path / "out.csv"), "--partition-rows", "500"]
    env = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="3s")
    # No scheduler there.
    done = subprocess.run(command + ["--scheduler", "tcp://127.0.0.1:9"], capture_output=True,
                          text=True, env=env, timeout=120)
    assert done.returncode == 3, done.stderr
    assert done.stderr.startswith("srccalc: cannot reach the Dask scheduler at tcp://127.0.0.1:9")
    assert done.stderr.count("\n") == 1 and "Traceback" not in done.stderr
    # The scheduler lost during the run.
    port = 18786 + os.getpid() % 1000
    scheduler = subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", str(port),
                                  "--no-dashboard"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    worker = subprocess.Popen(["dask-worker", f"tcp://127.0.0.1:{port}", "--nthreads", "1",
                               "--no-dashboard"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=dict(os.environ))
    try:
        run = subprocess.Popen(command + ["--scheduler", f"tcp://127.0.0.1:{port}"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        deadline = time.monotonic() + 60
        while not _busy(f"tcp://127.0.0.1:{port}"):
            assert run.poll() is None and time.monotonic() < deadline, "the run did not start"
            time.sleep(0.3)
        assert run.poll() is None, "the run ended before the scheduler could be lost"
        scheduler.kill()
        out, err = run.communicate(timeout=120)
    finally:
        for process in (scheduler, worker):
            process.kill()
            process.wait()
    assert run.returncode == 3, err
    assert err.startswith(f"srccalc: the Dask scheduler at tcp://127.0.0.1:{port} was lost"), err
    assert err.count("\n") == 1 and "Traceback" not in err
    assert not (tmp_path / "out.csv").exists()


def test_a_killed_worker_loses_no_rows(cluster):
    table = designs(6000, seed=5)
    here = srccalc.explore(table, partition_rows=50, progress=False)
    pids = list(cluster.run(os.getpid).values())
    outcome = {}

    def run():
        outcome["table"] = srccalc.explore(table, scheduler=cluster, partition_rows=50,
                                           progress=False)

    worker = threading.Thread(target=run)
    worker.start()
    time.sleep(0.5)  # some partitions done, others running
    assert worker.is_alive(), "the run ended before a worker could be killed"
    os.kill(pids[0], signal.SIGKILL)
    worker.join(timeout=120)
    assert not worker.is_alive()
    assert_same(outcome["table"], here)


def test_command_line(tmp_path):
    table = designs(12)
    table.to_csv(tmp_path / "designs.csv", index=False)
    env = dict(os.environ)
    run = [sys.executable, "-m", "srccalc"]
    done = subprocess.run(run + ["explore", str(tmp_path / "designs.csv"), "--out",
                                 str(tmp_path / "out.csv"), "--partition-rows", "5"],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    # (The command reads the table as pandas reads a CSV file.)
    expected = srccalc.solve_many(pd.read_csv(tmp_path / "designs.csv"))
    written = pd.read_csv(tmp_path / "out.csv", float_precision="round_trip")
    np.testing.assert_array_equal(written["Vout"], expected["Vout"])
    assert list(written["status"]) == list(expected["status"])
    ini = tmp_path / "design.ini"
    ini.write_text("[Elements]\nIout=1\n")
    done = subprocess.run(run + ["tolerance", str(ini), "--tol", "Cres=5%", "--samples", "8",
                                 "--limit", "Vout=150:", "--out", str(tmp_path / "s.csv")],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert '"within": 8' in done.stdout
    assert len(pd.read_csv(tmp_path / "s.csv")) == 8
    done = subprocess.run(run + ["tolerance", str(ini), "--tol", "Cres=5", "--out",
                                 str(tmp_path / "s.csv")], capture_output=True, text=True, env=env)
    assert done.returncode == 2 and "percent sign" in done.stderr
    done = subprocess.run(run + ["explore"], capture_output=True, text=True, env=env)
    assert done.returncode == 2
    # Without limits, no yield; every figure still summarised.
    done = subprocess.run(run + ["tolerance", str(ini), "--tol", "Cres=5%", "--samples", "4",
                                 "--out", str(tmp_path / "s.csv")],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert '"within": 4' in done.stdout
    # Wrong input says so in a line, with exit status 2, before anything runs.
    for arguments, said in [(["--seed", "-1"], "-1 is not from 0"),
                            (["--out", str(tmp_path / "missing" / "s.csv")], "is not there")]:
        args = ["tolerance", str(ini), "--tol", "Cres=5%", "--out", str(tmp_path / "s.csv")]
        done = subprocess.run(run + args + arguments, capture_output=True, text=True, env=env)
        assert done.returncode == 2 and said in done.stderr, done.stderr
        assert done.stderr.count("\n") == 1 and "Traceback" not in done.stderr
    assert "exit status: 0 done" in subprocess.run(run + ["--help"], capture_output=True,
                                                   text=True, env=env).stdout
