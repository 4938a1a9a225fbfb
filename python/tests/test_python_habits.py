"""What a scientific Python user expects of the package: errors of the right
type naming the argument, results with no figures where nothing was found,
everything pickles, labelled results, arrays in and tables out, notebooks."""

import copy
import math
import multiprocessing
import pathlib
import pickle

import numpy as np
import pandas as pd
import pytest

import srccalc

LLC = dict(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6, Lh=300e-6,
           R2=0.5, u=4.0, Ton=4.9e-6, Toff=100e-9)
BEYOND = dict(Vin=48.0, Cq1=40e-12, Cq2=40e-12, Cres=1e-6, Ls1=2e-6, Ls2=2e-6, Lh=10e-6,
              R2=50e-3, u=1.0, Ton=1.005e-6, Toff=50e-9)


@pytest.mark.parametrize("call,error,message", [
    (lambda d: srccalc.steady_state(d, Iout="1"), TypeError, "Iout must be a number"),
    (lambda d: srccalc.steady_state(d, Iout=[[1, 2]]), ValueError, "Iout must be one-dim"),
    (lambda d: srccalc.steady_state(d, Iout=["a", "b"]), TypeError, "Iout must hold numbers"),
    (lambda d: srccalc.steady_state(d, Iout=1.0, start="x"), TypeError, "start must be"),
    (lambda d: srccalc.steady_state("design", Iout=1.0), TypeError, "design must be"),
    (lambda d: srccalc.solve_many({"Iout": [1.0]}, threads=2.5), TypeError,
     "threads must be a whole"),
    (lambda d: srccalc.solve_many({"Iout": [1.0]}, threads=True), TypeError, "threads"),
    (lambda d: srccalc.solve_many({"Iout": [1.0]}, threads=0), ValueError, "threads must be from"),
    (lambda d: srccalc.gain(d, threads=257), ValueError, "threads must be from 1 to 256"),
    (lambda d: srccalc.startup(d, Vout=180.0, periods=10001), ValueError,
     "periods must be from 1 to 10000"),
    (lambda d: srccalc.gain(d, points=10.5), TypeError, "points must be a whole"),
    (lambda d: srccalc.startup(d, Vout="180", periods=5), TypeError, "Vout must be a number"),
    (lambda d: srccalc.tolerance(d, Iout=1.0, tolerances={"Cres": 0.05}, seed=-1), ValueError,
     "seed must be from 0"),
    (lambda d: srccalc.tolerance(d, Iout=1.0, tolerances={"Cres": 0.05}, seed=1.5), TypeError,
     "seed must be a whole"),
    (lambda d: srccalc.Design(Vin=True), TypeError, "Vin must be a number, not bool"),
    (lambda d: srccalc.Design(Vin="400"), TypeError, "Vin must be a number, not str"),
    (lambda d: srccalc.Design(Lh=math.inf), ValueError, "Lh must be a finite number"),
    (lambda d: srccalc.Design(Cq1=1e300), ValueError, "Cq1 must lie within 1e-20 to 1e20"),
    (lambda d: d.replace(Ton=np.bool_(True)), TypeError, "Ton must be a number, not bool"),
])
def test_wrong_arguments_say_which(call, error, message):
    with pytest.raises(error, match=message):
        call(srccalc.Design())


def test_values_of_every_numeric_kind_and_paths(tmp_path):
    d = srccalc.Design(Vin=np.float32(400), Ton=np.int64(3) * 1e-6, u=10)
    assert d.Vin == 400.0 and d.u == 10.0
    with pytest.raises(ValueError, match="must be a finite"):
        d.Vin = math.nan
    assert (d == 5) is False and d != "x"
    ini = tmp_path / "design.ini"
    ini.write_text("[Elements]\nVin=230\n")
    assert srccalc.Design.from_settings(ini).Vin == 230.0  # a path-like
    assert srccalc.settings_load(pathlib.Path(ini)) == {"Iout": 1.0}


def test_a_failed_result_has_no_figures():
    r = srccalc.steady_state(srccalc.Design(**BEYOND), Iout=5.0)
    assert r.status == "beyond reach" and r.Iout == 5.0
    assert math.isnan(r.Vout)
    assert all(math.isnan(v) for v in r.figures.values())
    with pytest.raises(ValueError, match="no period"):
        r.waveforms()
    assert "invalid design" in srccalc.Result.status.__doc__
    out = srccalc.solve_many({"Lh": [math.inf, 300e-6], "Iout": [1.0, math.nan]})
    assert list(out["status"]) == ["invalid design", "invalid design"]
    assert math.isnan(out["Vout"][0]) and out["Iout"][0] == 1.0
    assert math.isnan(out["Iout"][1]), "an Iout of NaN comes back as given"
    assert all(math.isnan(out[name][0]) for name in srccalc.FIGURES)


def test_designs_are_the_design_tables():
    # Every keyword, property and pickled value is a row of the design table,
    # and the stub lists each keyword.
    d = srccalc.Design(**LLC)
    assert tuple(d.to_dict()) == srccalc.DESIGN_VALUES
    doc = srccalc.Design.__init__.__doc__
    stub = (pathlib.Path(srccalc.__file__).parent / "_srccalc.pyi").read_text()
    for name in srccalc.DESIGN_VALUES:
        assert f"\n{name} : float" in doc and f"{name}: float = ..." in stub, name
    with pytest.raises(TypeError, match="unexpected keyword argument 'Vx'"):
        srccalc.Design(Vx=1.0)
    # Pickles of older versions: the values as a tuple in the table's order,
    # eleven before the loss elements; and a value a pickle lacks takes the
    # calculator's start value.
    legacy = ("Vin", "Cq1", "Cq2", "Cres", "Ls1", "Ls2", "Lh", "R2", "Ton", "Toff", "u", "R1",
              "Vf")
    values = tuple(d.to_dict()[name] for name in legacy)
    start = d.__getstate__()[1]

    def unpickled(state):
        back = srccalc.Design.__new__(srccalc.Design)
        back.__setstate__((state, start))
        return back

    assert unpickled(values) == d
    assert unpickled(values[:11]) == d.replace(R1=0.0, Vf=0.0)
    assert unpickled({"Vin": 300.0}) == srccalc.Design(Vin=300.0, start=d.start)


def _steady(values):
    return srccalc.steady_state(srccalc.Design(**values), Iout=1.0)


def test_everything_pickles_and_copies():
    d = srccalc.Design(**LLC)
    r = srccalc.steady_state(d, Iout=1.0, log=True)
    for result in (r, srccalc.steady_state(srccalc.Design(**BEYOND), Iout=5.0)):
        for back in (pickle.loads(pickle.dumps(result)), copy.deepcopy(result)):
            assert back.to_dict().keys() == result.to_dict().keys()
            for key, value in result.to_dict().items():
                assert back.to_dict()[key] == value or (value != value), key
            assert back.chain == result.chain and back.log == result.log
            assert back.ratings == result.ratings and back.status == result.status
    # The period comes back: the same waveforms as the original's.
    pd.testing.assert_frame_equal(pickle.loads(pickle.dumps(r)).waveforms(200), r.waveforms(200))
    t = srccalc.solve_ton(d, Vout=800.0, Iout=1.0)
    back = pickle.loads(pickle.dumps(t))
    assert (back.ok, back.Ton, back.Frequency) == (t.ok, t.Ton, t.Frequency)
    assert back.message == t.message
    tol = srccalc.tolerance(d, Iout=1.0, tolerances="Cres=5%", samples=5)
    again = copy.deepcopy(pickle.loads(pickle.dumps(tol)))
    pd.testing.assert_frame_equal(again.samples, tol.samples)
    assert again.nominal.Vout == tol.nominal.Vout
    # The calls themselves, by name, as a process pool or a cluster sends them.
    assert pickle.loads(pickle.dumps(srccalc.steady_state)) is srccalc.steady_state
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(_steady, [LLC, dict(LLC, Ton=4e-6)])
    assert results[0].Vout == srccalc.steady_state(srccalc.Design(**LLC), Iout=1.0).Vout


def test_labelled_results():
    d = srccalc.Design(**LLC)
    r = srccalc.steady_state(d, Iout=1.0)
    flat = r.to_dict()
    assert flat["Vout"] == r.Vout and flat["Frequency"] == r.Frequency
    assert flat["I1Rms"] == r.ratings["I1Rms"] and flat["VOnMax"] == r.figures["VOnMax"]
    series = r.to_series()
    assert series["Vout"] == r.Vout and series.attrs["units"]["I1Rms"] == "A"
    w = r.waveforms(points=11)
    assert list(w.columns) == ["t", "i_1", "i_h", "i_2", "i_sec", "v_Lh", "v_mid", "v_Cres"]
    assert w.attrs["units"]["v_Cres"] == "V" and len(w) == 11
    s = srccalc.sweep(d, Iout=2.0, steps=5)
    assert isinstance(s, pd.DataFrame) and list(s["I"]) == [0, 0.5, 1.0, 1.5, 2.0]
    assert s.attrs["units"]["IOffMax"] == "A" and s.attrs["periods"] > 0
    g = srccalc.gain(d, fmin=60e3, fmax=250e3, points=9, loads=[0, 1.0])
    assert g["Gain"].dims == ("load", "frequency") and g["Gain"].shape == (2, 9)
    assert g["Vout"].attrs["units"] == "V" and g["frequency"].attrs["units"] == "Hz"
    np.testing.assert_allclose(g["Gain"].values, g["Vout"].values / (d.Vin / 2), rtol=1e-15)
    assert g.attrs["SeriesResonance"] == pytest.approx(d.series_resonance)
    out = srccalc.solve_many(pd.DataFrame({"Iout": [1.0]}), base=d)
    assert "frequency" not in out.columns and out["Frequency"][0] == d.frequency
    assert out.attrs["units"]["Vout"] == "V"


def test_an_array_of_loads_gives_a_table():
    d = srccalc.Design(**LLC)
    loads = np.array([0.0, 0.5, 1.0, 1e3])
    table = srccalc.steady_state(d, Iout=loads)
    assert isinstance(table, pd.DataFrame) and list(table["Iout"]) == list(loads)
    pd.testing.assert_frame_equal(table, srccalc.solve_many(pd.DataFrame({"Iout": loads}), base=d))
    for k, load in enumerate(loads[:3]):
        assert table["Vout"][k] == srccalc.steady_state(d, Iout=float(load)).Vout
    assert table["status"][3] == "beyond reach"
    by_voltage = srccalc.steady_state(d, Vout=[200.0, 220.0])
    assert list(by_voltage["Vout"]) == [200.0, 220.0] and by_voltage["ok"].all()


def test_notebook_views(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    d = srccalc.Design(**LLC)
    r = srccalc.steady_state(d, Iout=1.0)
    page = r._repr_html_()
    assert "<table>" in page and "i_1 RMS" in page and "ok" in page
    # (Near the magnetising resonance, 54 kHz, this tank reaches 10 kV at 1 A: above it, not.)
    assert "none" in srccalc.solve_ton(d, Vout=1e4, Iout=1.0, fmin=100e3)._repr_html_()
    tol = srccalc.tolerance(d, Iout=1.0, tolerances="Cres=5%", samples=4)
    assert "<table" in tol._repr_html_()
    currents, volts = r.plot()
    assert [line.get_label() for line in currents.get_lines()] == ["i_1", "i_h", "i_2*", "i_sec"]
    assert volts.get_lines()[0].get_color() == "blue"
    g = srccalc.gain(d, fmin=60e3, fmax=250e3, points=9, loads=[0, 1.0])
    ax = g.srccalc.plot()
    assert len(ax.get_lines()) >= 4  # two loads, exact and first-harmonic
    ax.figure.savefig(tmp_path / "gain.png")
    assert (tmp_path / "gain.png").stat().st_size > 1000


def test_stub_files_name_the_compiled_module():
    folder = pathlib.Path(srccalc.__file__).parent
    assert (folder / "py.typed").exists()
    stub = (folder / "_srccalc.pyi").read_text()
    for name in ("class Design", "class Result", "class TonSolution", "def _steady_state"):
        assert name in stub
