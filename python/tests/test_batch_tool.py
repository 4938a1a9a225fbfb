"""The module gives the batch tool's numbers, to the last bit."""

import math

import numpy as np
import pytest

import srccalc
from conftest import GRID, settings_options

LLC = dict(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6, Lh=300e-6,
           R2=0.5, u=1.0, Ton=4.9e-6, Toff=100e-9)
FIGURES = ["Qout", "IntIh", "VOnMax", "IOnMax", "IOffMax", "PeriodicityResidual", "ChargeWanted",
           "ChargeError", "OutputCurrentDelivered", "Vcres_0", "Ih_0", "I2_0"]


def same(a, b):
    """Equal to the last bit, NaN (JSON null) equal to NaN."""
    if a is None:
        a = math.nan
    if b is None:
        b = math.nan
    return (math.isnan(a) and math.isnan(b)) or a == b


def assert_same_as_document(r, doc):
    assert r.ok == (doc["LastError"] == ""), doc["LastError"]
    assert r.message == doc["LastError"]
    assert r.Frequency == doc["frequency"]
    assert r.periods == doc["periods"]
    if r.ok:
        assert same(r.Vout, doc["OutputVoltage"])
        assert same(r.Iout, doc["OutputCurrent"])
        for name in FIGURES:
            assert same(r.figures[name], doc[name]), name
    else:
        # The batch tool reports its search's last attempt; a Result has no
        # figures where it found no period.
        assert r.Iout == doc["OutputCurrent"] and math.isnan(r.Vout)
        assert all(math.isnan(r.figures[name]) for name in FIGURES)
    assert [(s["key"], s["T0"], s["TEnd"]) for s in r.chain] == \
        [(s["key"], s["T0"], s["TEnd"]) for s in doc["chain"]]
    assert r.ratings == doc.get("ratings", {})


@pytest.mark.parametrize("name,values,iout", GRID, ids=[g[0] for g in GRID])
def test_steady_state_as_the_batch_tool(batch, name, values, iout):
    doc = batch(*settings_options(values, Elements_Iout=iout))
    r = srccalc.steady_state(srccalc.Design(**values), Iout=iout)
    assert_same_as_document(r, doc)


def test_voltage_given_and_transient_as_the_batch_tool(batch):
    values = dict(LLC)
    d = srccalc.Design(**values)
    doc = batch(*settings_options(values, Elements_Vout=235.0, Elements_CalcI="0"))
    assert_same_as_document(srccalc.steady_state(d, Vout=235.0), doc)

    doc = batch(*settings_options(values, Elements_Vout=235.0, Elements_CalcI="0"),
                "--view", "transient")
    r = srccalc.transient(d, Vout=235.0)
    assert r.ok and doc["LastError"] == ""
    assert r.figures["Qout"] == doc["Qout"]
    assert r.figures["VOnMax"] == doc["VOnMax"]
    assert r.next.VCres == doc["Vcres_0"]
    assert [(s["key"], s["T0"], s["TEnd"]) for s in r.chain] == \
        [(s["key"], s["T0"], s["TEnd"]) for s in doc["chain"]]


def test_sweep_as_the_batch_tool(batch, start_design):
    doc = batch("--view", "sweep", "--set", "Show.Steps=7")
    s = srccalc.sweep(start_design, Iout=1.0, steps=7)
    names = [("I", "I"), ("Vout", "Vout"), ("VOnMax", "VOn"), ("IOnMax", "IOn"),
             ("IOffMax", "IOff")]
    for mine, theirs in names:
        assert s[mine].tolist() == doc["sweep"][theirs], mine
    assert s["ok"].all()


def test_gain_as_the_batch_tool(batch):
    values = dict(LLC)
    iout = 2.0
    doc = batch(*settings_options(values, Elements_Iout=iout), "--view", "gain",
                "--set", "Gain.FMin=60k", "--set", "Gain.FMax=250k", "--set", "Gain.Points=12",
                "--threads", "2")["gain"]
    g = srccalc.gain(srccalc.Design(**values), fmin=60e3, fmax=250e3, points=12,
                     loads=[0, 0.25 * iout, 0.5 * iout, iout], threads=1)
    assert g["frequency"].values.tolist() == doc["frequency"]
    assert g.attrs["SeriesResonance"] == doc["SeriesResonance"]
    assert g.dims == {"load": 4, "frequency": 12}
    for k, curve in enumerate(doc["curves"]):
        assert g["load"].values[k] == curve["Iout"]
        assert g["failed"].values[k] == curve["Failed"]
        for name in ("Vout", "Gain", "VoutFHA", "GainFHA"):
            mine = g[name].sel(load=curve["Iout"]).values.tolist()
            assert all(same(a, b) for a, b in zip(mine, curve[name])), (k, name)


def test_solve_ton_as_the_batch_tool(batch, start_design):
    doc = batch("--solve", "Ton", "--set", "Elements.Vout=185", "--set", "Elements.Iout=1")
    s = srccalc.solve_ton(start_design, Vout=185.0, Iout=1.0)
    assert s.ok and s.message == ""
    assert s.Ton == doc["SolvedTon"]
    assert s.Frequency == doc["SolvedFrequency"]
    r = srccalc.steady_state(start_design.replace(Ton=s.Ton), Iout=1.0)
    assert r.Vout == doc["OutputVoltage"]


def test_solve_ton_out_of_reach(start_design):
    s = srccalc.solve_ton(start_design, Vout=5000.0, Iout=1.0)
    assert not s.ok and s.Ton == 0 and s.message


def test_settings_file_as_the_batch_tool(batch, tmp_path):
    # Secondary-side entries shown, coupled values and a turns ratio of 4:
    # the pass refers them to the primary as the batch tool does.
    ini = tmp_path / "design.ini"
    ini.write_text("[Elements]\nVin=400\nCq1=100p\nCq1Cq2=1\nCres=24n\nLs1=60u\nLs2=3u\n"
                   "Ls1Ls2=0\nLh=300u\nR2=0.5\nu=4\nVout=230\nIout=1.5\nShowTransformed=1\n"
                   "CalcI=1\n[Clocking]\nTon=4.9u\nToff=100n\n")
    d = srccalc.Design.from_settings(str(ini))
    assert d.u == 4 and d.Cq2 == d.Cq1 == 100e-12
    assert d.start.Vout == 0  # the file's V'out is a computed figure, no guess
    doc = batch(str(ini))
    assert_same_as_document(srccalc.steady_state(d, Iout=1.5), doc)


def test_settings_file_problems_are_value_errors(tmp_path):
    ini = tmp_path / "bad.ini"
    ini.write_text("[Elements]\nVin=abc\n")
    with pytest.raises(ValueError, match=r'Elements\.Vin = "abc" is not a number'):
        srccalc.Design.from_settings(str(ini))
    with pytest.raises(ValueError, match="cannot read"):
        srccalc.Design.from_settings(str(tmp_path / "missing.ini"))


def test_waveforms_of_the_batch_tool_period(start_design):
    r = srccalc.steady_state(start_design, Iout=1.0)
    w = {name: column.to_numpy() for name, column in r.waveforms(points=20001).items()}
    t = w["t"]
    assert len(t) == 20001 and t[0] == 0 and np.all(np.diff(t) > 0)
    assert t[-1] == pytest.approx(1 / r.Frequency, rel=1e-12)
    # A steady state: the period ends where it starts. (Its state variables:
    # v_mid and with it v_Lh jump where a switch turns on hard, as here.)
    for name in ("i_1", "i_h", "i_2", "v_Cres"):
        peak = np.max(np.abs(w[name]))
        assert abs(w[name][-1] - w[name][0]) <= 1e-8 * peak, name
    # Kirchhoff at the transformer, the rectifier's charge is the load's,
    # and the secondary current is the primary-referred one through u.
    np.testing.assert_allclose(w["i_1"], w["i_h"] + w["i_2"],
                               atol=1e-12 * np.max(np.abs(w["i_1"])))
    charge = np.trapz(np.abs(w["i_2"]), t)
    assert charge / t[-1] == pytest.approx(r.Iout, rel=1e-5)
    np.testing.assert_allclose(w["i_sec"], np.abs(w["i_2"]) * start_design.u, rtol=1e-12)


def test_tolerance_as_the_batch_tool(batch, start_design):
    doc = batch("--tolerance", "Cres=5%,Ls1=10%", "--samples", "25", "--seed", "3",
                "--distribution", "normal", "--limit", "Vout=185:195")["tolerance"]
    t = srccalc.tolerance(start_design, Iout=1.0, tolerances={"Cres": 0.05, "Ls1": 0.1},
                          samples=25, seed=3, distribution="normal", limits={"Vout": (185, 195)})
    assert t.within == doc["within"] and t.yield_fraction == doc["yield"]
    for name, figure in doc["figures"].items():
        row = t.summary.loc[name]
        for key in ("min", "max", "mean", "q0.1", "q1", "q50", "q99", "q99.9"):
            assert same(row[key], figure[key]), (name, key)
        assert row["highestSample"] == figure["highestSample"]
