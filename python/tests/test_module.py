"""The module's own behaviour: errors, failed results, tables, pickling."""

import math
import pickle

import numpy as np
import pandas as pd
import pytest

import srccalc

LLC = dict(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6, Lh=300e-6,
           R2=0.5, u=4.0, Ton=4.9e-6, Toff=100e-9, R1=0.0, Vf=0.0)


@pytest.mark.parametrize("values,message", [
    (dict(Cq1=0), "Cq1 must be greater than 0"),
    (dict(Vin=-1), "Vin must not be negative"),
    (dict(Ton=math.nan), "Ton must be"),
])
def test_refused_values_raise_value_error(values, message):
    with pytest.raises(ValueError, match=message):
        srccalc.Design(**values)
    d = srccalc.Design()
    name, value = next(iter(values.items()))
    with pytest.raises(ValueError, match=message):
        setattr(d, name, value)
    assert d == srccalc.Design()  # a refused value changes nothing
    with pytest.raises(ValueError, match=message):
        d.replace(**values)


def test_unknown_keyword_and_load_errors(start_design):
    with pytest.raises(TypeError, match="Cqq"):
        srccalc.Design(Cqq=1e-12)
    with pytest.raises(ValueError, match="either Iout or Vout"):
        srccalc.steady_state(start_design)
    with pytest.raises(ValueError, match="either Iout or Vout"):
        srccalc.steady_state(start_design, Iout=1.0, Vout=100.0)
    with pytest.raises(ValueError):
        srccalc.steady_state(start_design, Iout=-1.0)
    with pytest.raises(ValueError, match="points"):
        srccalc.gain(start_design, points=1)
    with pytest.raises(ValueError, match="fmin < fmax"):
        srccalc.gain(start_design, fmin=2e5, fmax=1e5)
    with pytest.raises(ValueError, match="threads"):
        srccalc.gain(start_design, threads=0)


def test_failed_solves_are_results():
    d = srccalc.Design(Vin=48.0, Cq1=40e-12, Cq2=40e-12, Cres=1e-6, Ls1=2e-6, Ls2=2e-6,
                       Lh=10e-6, R2=50e-3, u=1.0, Ton=1.005e-6, Toff=50e-9)
    r = srccalc.steady_state(d, Iout=5.0)
    assert not r.ok and r.status == "beyond reach"
    assert r.message.startswith("Load beyond reach")
    assert r.ratings == {}


def test_design_values_and_start():
    d = srccalc.Design(**LLC)
    values, initial = d.to_dict(), srccalc.Design().to_dict()
    assert {name: values[name] for name in LLC} == LLC
    assert set(LLC) <= set(srccalc.DESIGN_VALUES) == set(values)
    assert all(values[name] == initial[name] for name in set(values) - set(LLC))
    assert d.frequency == pytest.approx(1 / (2 * (4.9e-6 + 100e-9)))
    assert d.start.VCres == 190 and d.start.Vout == 0  # the batch tool's start
    own = srccalc.Start.of_design(d)
    assert (own.VCres, own.Ih, own.I2, own.Vout) == (200.0, 0.0, 0.0, 0.0)
    # Another start finds the same state (to the search's tolerance).
    a = srccalc.steady_state(d, Iout=1.0)
    b = srccalc.steady_state(d, Iout=1.0, start=own)
    assert a.ok and b.ok
    assert b.Vout == pytest.approx(a.Vout, rel=1e-8)
    again = pickle.loads(pickle.dumps(d.replace(start=own)))
    assert again == d.replace(start=own) and again != d


def test_chain_and_log(start_design):
    r = srccalc.steady_state(start_design, Iout=1.0, log=True)
    chain = r.chain
    assert chain[0]["T0"] == 0 and chain[-1]["TEnd"] == pytest.approx(1 / r.Frequency, rel=1e-12)
    assert all(a["TEnd"] == b["T0"] for a, b in zip(chain, chain[1:]))
    assert r.log and any("steady state" in line for line in r.log)
    assert srccalc.steady_state(start_design, Iout=1.0).log == []


def rows():
    """Designs around the LLC and the start values, with rows that fail."""
    rng = np.random.default_rng(7)
    n = 24
    table = {name: np.full(n, value) for name, value in LLC.items()}
    table["Ton"] = rng.uniform(2.5e-6, 6e-6, n)
    table["Lh"] = rng.uniform(150e-6, 600e-6, n)
    table["Iout"] = rng.uniform(0, 3, n)
    table["Iout"][3] = 0.0        # no load
    table["Cq1"][5] = 0.0         # refused
    table["Iout"][7] = 1e3        # beyond reach
    table["Iout"][9] = math.nan   # no load given at all
    return table


def test_solve_many_equals_one_call_per_row():
    table = rows()
    out = srccalc.solve_many(table, threads=2)
    assert set(srccalc.FIGURES) <= set(out) and set(srccalc.RATINGS) <= set(out)
    for k in range(len(table["Ton"])):
        values = {name: float(table[name][k]) for name in LLC}
        if k == 5:
            assert not out["ok"][k] and out["status"][k] == "invalid design"
            assert out["message"][k] == "Cq1 must be greater than 0"
            continue
        if k == 9:
            assert not out["ok"][k] and "neither Iout nor Vout" in out["message"][k]
            assert math.isnan(out["Iout"][k]), "the load as given"
            continue
        r = srccalc.steady_state(srccalc.Design(**values), Iout=float(table["Iout"][k]))
        assert out["ok"][k] == r.ok and out["status"][k] == r.status
        assert out["message"][k] == r.message
        assert out["Vout"][k] == r.Vout or (math.isnan(out["Vout"][k]) and math.isnan(r.Vout))
        assert out["periods"][k] == r.periods
        for name in srccalc.FIGURES:
            a, b = out[name][k], r.figures[name]
            assert a == b or (math.isnan(a) and math.isnan(b)), (k, name)
        assert out["Frequency"][k] == r.Frequency
        for name in srccalc.RATINGS:
            if name == "Frequency":
                continue  # the design's, in every row
            if name in r.ratings:
                assert out[name][k] == r.ratings[name], (k, name)
            else:
                assert math.isnan(out[name][k]), (k, name)
    assert out["status"][7] == "beyond reach"
    # A row without a steady state has no figures: the given load as given,
    # everything found NaN.
    for k in (5, 7, 9):
        assert math.isnan(out["Vout"][k]) and math.isnan(out["VOnMax"][k])
        assert math.isnan(out["IOnMax"][k]) and math.isnan(out["I1Rms"][k])
    assert out["Iout"][7] == 1e3
    # The same on one thread: rows do not depend on the thread or its history.
    one = srccalc.solve_many(table, threads=1)
    np.testing.assert_array_equal(one["Vout"], out["Vout"])


def test_solve_many_on_data_frames():
    frame = pd.DataFrame(rows()).iloc[:8]
    frame.index = [f"design {k}" for k in range(8)]
    frame["label"] = [f"#{k}" for k in range(8)]
    out = srccalc.solve_many(frame, ratings=False, threads=2)
    assert isinstance(out, pd.DataFrame)
    assert list(out.index) == list(frame.index)
    assert list(out["label"]) == list(frame["label"])
    assert out["ok"].dtype == bool and out["Vout"].dtype == float
    assert "I1Rms" not in out.columns
    assert out.loc["design 5", "status"] == "invalid design"
    # Voltage given where the current is NaN.
    frame = pd.DataFrame({"Ton": [3e-6, 3e-6], "Iout": [1.0, math.nan], "Vout": [math.nan, 180.0]})
    out = srccalc.solve_many(frame)
    assert out["ok"].all()
    assert out["Iout"][0] == 1.0 and out["Vout"][1] == 180.0
    r = srccalc.steady_state(srccalc.Design(), Vout=180.0)
    assert out["Iout"][1] == r.Iout


@pytest.mark.parametrize("table,message", [
    ({"Ton": [3e-6]}, "Iout or Vout"),
    ({"cres": [1e-7], "Iout": [1.0]}, "did you mean 'Cres'"),
    ({"Ton": [3e-6, 4e-6], "Iout": [1.0]}, "same length"),
    ({"Ton": ["fast"], "Iout": [1.0]}, "numbers"),
])
def test_solve_many_table_errors(table, message):
    with pytest.raises(ValueError, match=message):
        srccalc.solve_many(table)


def test_solve_many_progress():
    seen = []
    srccalc.solve_many({"Iout": np.linspace(0, 1, 5)}, progress=seen.append, threads=2)
    assert sorted(seen) == [1, 2, 3, 4, 5]


def test_docstrings_tell_units():
    for f in (srccalc.steady_state, srccalc.transient, srccalc.startup, srccalc.sweep,
              srccalc.gain, srccalc.solve_ton, srccalc.solve_many):
        assert "Returns" in f.__doc__ and "Parameters" in f.__doc__
    assert "A (primary-referred)" in srccalc.steady_state.__doc__


def test_startup_from_an_empty_output_takes_its_steps():
    d = srccalc.Design(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6,
                       Lh=300e-6, R2=0.5, u=4.0, Ton=3.5e-6, Toff=100e-9, Cout=20e-6, Rload=40.0)
    run = srccalc.startup(d, periods=3000, softstart_ton=1.5e-6, softstart_periods=200,
                          steps={"load": (1000, 20.0), "Vin": (2000, 360.0)})
    assert run.attrs["output_capacitor"]
    assert list(run.columns[-4:]) == ["VoutEnd", "VoutMean", "HardQ1", "HardQ2"]
    responses = run.attrs["responses"]
    assert [r["cause"] for r in responses] == ["start", "load step", "input step"]
    assert [r["period"] for r in responses] == [1, 1000, 2000]
    # Each answer heads for the steady state of its conditions, and the run ends there.
    final = srccalc.steady_state(d.replace(Rload=20.0, Vin=360.0), Iout=0.0)
    assert responses[-1]["Final"] == pytest.approx(final.Vout, rel=1e-9)
    # The resistor's current.
    assert final.Iout == pytest.approx(final.Vout / (20.0 * 16), rel=1e-8)
    assert run["VoutMean"].iloc[-1] == pytest.approx(final.Vout, rel=1e-5)
    assert responses[1]["settled"] >= 1000 and run.attrs["settled"] > 2000
    # The capacitor's charge balance over the whole run (secondary-side C, R).
    # (the soft start's periods are shorter)
    ton = [1.5e-6 + (3.5e-6 - 1.5e-6) * k / 200 if k < 200 else 3.5e-6 for k in range(3000)]
    resistor = [(40.0 if k < 999 else 20.0) * 16 for k in range(3000)]
    taken = sum(run["VoutMean"].iloc[k] * 2 * (ton[k] + 100e-9) / resistor[k] for k in range(3000))
    stored = 20e-6 / 16 * run["VoutEnd"].iloc[-1]
    assert stored == pytest.approx(run["Charge"].sum() - taken, rel=1e-9)
    # From a pre-bias at the final output the start overshoots less.
    again = srccalc.startup(d, periods=300, start_vout=responses[0]["Final"])
    assert again["VoutEnd"].iloc[0] > 0.5 * responses[0]["Final"]
    with pytest.raises(ValueError, match="output capacitor"):
        srccalc.startup(d.replace(Cout=0.0), Vout=180.0, periods=10, steps={"load": (5, 1.0)})
    with pytest.raises(ValueError, match="steps must be a dict"):
        srccalc.startup(d, periods=10, steps={"Iout": (5, 1.0)})
    with pytest.raises(ValueError, match="Vout is needed"):
        srccalc.startup(d.replace(Cout=0.0), periods=10)


def test_startup_runs_onto_the_steady_state_and_the_soft_start_tames_it():
    d = srccalc.Design(R1=0.3, Vf=0.7)
    steady = srccalc.steady_state(d, Iout=1.0)
    run = srccalc.startup(d, Vout=steady.Vout, periods=3000)
    assert isinstance(run, pd.DataFrame) and list(run.index[[0, -1]]) == [1, 3000]
    assert run.index.name == "period" and run.attrs["units"]["I1Peak"] == "A"
    assert 1 <= run.attrs["settled"] <= 3000
    assert run.attrs["last"].ok
    # The settled period is the steady state at that voltage.
    assert run["Charge"].iloc[-1] == pytest.approx(steady.figures["Qout"], rel=1e-6)
    last = run.attrs["last"]
    assert last.ratings["I1Peak"] == pytest.approx(steady.ratings["I1Peak"], rel=1e-6)
    soft = srccalc.startup(d, Vout=steady.Vout, periods=3000, softstart_ton=1e-6,
                           softstart_periods=200)
    assert soft["I1Peak"].max() < run["I1Peak"].max()
    with pytest.raises(ValueError, match="periods"):
        srccalc.startup(d, Vout=180.0, periods=10001)
    with pytest.raises(ValueError, match="both"):
        srccalc.startup(d, Vout=180.0, periods=10, softstart_ton=1e-6)


def test_frequency_response_and_loop_of_the_exact_period_map():
    d = srccalc.Design(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6,
                       Lh=300e-6, R2=0.5, u=4.0, Ton=3.5e-6, Toff=100e-9, Cout=20e-6, Rload=40.0)
    r = srccalc.frequency_response(d, frequencies=[0.0, 1e3, 1e4])
    assert r.index.name == "frequency" and list(r.columns[:2]) == ["control_dB", "control_deg"]
    # (The rectifier blocks as this design's period starts: i_2 stays 0 there.)
    assert r.attrs["model"]["states"] == ["VCres", "Ih", "Vout"]
    # At 0 Hz the control response is the steady states' slope over the on-time.
    h = 1e-5 * d.Ton
    up = srccalc.steady_state(d.replace(Ton=d.Ton + h), Iout=0.0).Vout
    down = srccalc.steady_state(d.replace(Ton=d.Ton - h), Iout=0.0).Vout
    assert 10 ** (r["control_dB"].iloc[0] / 20) == pytest.approx((up - down) / (2 * h), rel=1e-4)
    # A compensator set for its crossover at f_s/500: the margins find it there.
    fc = d.frequency / 500
    k = {"gain": 1.0, "zero": 3 * fc, "pole": d.frequency / 4}
    unit = srccalc.loop(d, compensator=k, frequencies=[fc])
    k["gain"] = 10 ** (-unit["loop_dB"].iloc[0] / 20)
    looped = srccalc.loop(d, compensator=k, points=300)
    margins = looped.attrs["margins"]
    assert margins["crossover"] == pytest.approx(fc, rel=1e-6)
    assert margins["stable"] and margins["gain_margin"] > 0 and 90 < margins["phase_margin"] < 110
    with pytest.raises(ValueError, match="output capacitor"):
        srccalc.frequency_response(d.replace(Cout=0.0))
    with pytest.raises(ValueError, match="compensator must be a dict"):
        srccalc.loop(d, compensator=(1, 2, 3))
    # Entered by its crossover, the same compensator.
    by_crossover = srccalc.loop(d, compensator={"crossover": fc, "zero": 3 * fc,
                                                "pole": d.frequency / 4}, frequencies=[fc])
    assert by_crossover.attrs["margins"]["gain"] == pytest.approx(k["gain"], rel=1e-12)
    # The output impedance with the resistor: below it, and in parallel with it at 0 Hz
    # it is the converter's own (far higher: the converter's output is nearly a current).
    z = 10 ** (r["impedance_dB"].iloc[0] / 20)
    assert 0 < z < d.u ** 2 * d.Rload


def test_operating_map_rates_a_compensators_loop_at_each_point():
    d = srccalc.Design(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6,
                       Lh=300e-6, R2=0.5, u=4.0, Ton=3.5e-6, Toff=100e-9, Cout=20e-6)
    k = {"gain": 2e-5, "zero": 500.0, "pole": 20e3}
    m = srccalc.operating_map(d, Vout=200.0, vin=[380.0, 420.0], iout=[0.5, 1.5], compensator=k)
    assert np.isfinite(m["PhaseMargin"].values).all() and np.isfinite(m["Crossover"].values).all()
    # Each point's margins are its own loop's.
    at = m.sel(Vin=420.0, Iout=1.5)
    here = d.replace(Vin=420.0, Ton=float(at["Ton"]))
    margins = srccalc.loop(here, compensator=k, Iout=1.5, frequencies=[1e3]).attrs["margins"]
    assert float(at["PhaseMargin"]) == pytest.approx(margins["phase_margin"], rel=1e-9)
    worst = srccalc.map_worst(m)
    assert "PhaseMargin" in set(worst["figure"])
    plain = srccalc.operating_map(d, Vout=200.0, vin=[380.0, 420.0], iout=[0.5, 1.5])
    assert np.isnan(plain["PhaseMargin"].values).all()
    assert "PhaseMargin" not in set(srccalc.map_worst(plain)["figure"])


def test_startup_with_the_loop_closed_settles_on_its_reference():
    d = srccalc.Design(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6,
                       Lh=300e-6, R2=0.5, u=4.0, Ton=3.5e-6, Toff=100e-9, Cout=20e-6, Rload=40.0)
    fc = d.frequency / 500
    k = {"gain": 1.0, "zero": 3 * fc, "pole": d.frequency / 20}
    k["gain"] = 10 ** (-srccalc.loop(d, compensator=k, frequencies=[fc])["loop_dB"].iloc[0] / 20)
    # A reference 1 % above the open loop's output: the loop finds the on-time for it.
    # (At 5 % the plant's gain near resonance takes the loop's 6.8 dB of margin: it rings up.)
    target = 1.01 * srccalc.steady_state(d, Iout=0.0).Vout
    run = srccalc.startup(d, periods=5000, steps={"load": (4000, 36.0)},
                          loop={"compensator": k, "reference": target, "ramp": 300})
    assert run["VoutMean"].iloc[3990] == pytest.approx(target, rel=1e-6)
    assert run["VoutMean"].iloc[-1] == pytest.approx(target, rel=1e-4)
    # The steady state at the on-time the loop settled on gives the reference.
    held = srccalc.steady_state(d.replace(Ton=run["Ton"].iloc[3990]), Iout=0.0)
    assert held.Vout == pytest.approx(target, rel=1e-6)
    responses = run.attrs["responses"]
    assert responses[1]["cause"] == "load step" and responses[1]["Final"] == target
    assert responses[1]["Undershoot"] > 0 and responses[1]["settled"] >= 4000
    with pytest.raises(ValueError, match="loop must be a dict"):
        srccalc.startup(d, periods=10, loop={"reference": 1.0})
