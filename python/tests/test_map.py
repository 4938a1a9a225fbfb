"""The operating map from Python: the batch tool's numbers to the last bit, the
same on a Dask cluster, labelled as xarray, its worst cases and its errors."""

import numpy as np
import pytest

import srccalc
from conftest import settings_options

LLC = dict(Vin=400.0, Cq1=100e-12, Cq2=100e-12, Cres=24e-9, Ls1=60e-6, Ls2=3e-6, Lh=300e-6,
           R2=0.5, u=4.0, Ton=3.5e-6, Toff=100e-9)
LIMITS = dict(fmin=60e3, fmax=250e3)


@pytest.fixture(scope="module")
def llc_map():
    d = srccalc.Design(**LLC)
    vout = srccalc.steady_state(d, Iout=1.5).Vout
    return d, srccalc.operating_map(d, Vout=vout, vin=[300.0, 360.0, 400.0, 410.0],
                                    iout=[0.0, 0.5, 1.5, 3.0], **LIMITS)


def test_the_batch_tools_map_to_the_last_bit(batch):
    values = dict(LLC)
    values["Vin"] = 380.0
    doc = batch(*settings_options(values, Elements_Iout=1.5), "--view", "map",
                "--set", "Map.VinMin=330", "--set", "Map.VinMax=420", "--set", "Map.VinPoints=4",
                "--set", "Map.IoutMax=2.5", "--set", "Map.IoutPoints=3",
                "--set", "Gain.FMin=60k", "--set", "Gain.FMax=250k")["map"]
    d = srccalc.Design(**values)
    m = srccalc.operating_map(d, Vout=doc["Vout"], vin=doc["Vin"], iout=doc["Iout"], **LIMITS)
    assert m.attrs["Vout"] == doc["Vout"] == srccalc.steady_state(d, Iout=1.5).Vout
    for name, figure in doc["figures"].items():
        values = np.array([[np.nan if v is None else v for v in row] for row in figure["values"]])
        np.testing.assert_array_equal(m[name].values.T, values, err_msg=name)
        assert m[name].attrs["units"] == figure["unit"]
    assert (m["Reason"].values.T == np.array(doc["reason"])).all()
    worst = m.srccalc.worst()
    assert [(w["figure"], w["largest"], w["value"], w["Vin"], w["Iout"])
            for w in doc["worst"]] == [(r.figure, r.worst == "largest", r.value, r.Vin, r.Iout)
                                       for r in worst.itertuples()]


def test_labelled_points_and_their_reasons(llc_map):
    d, m = llc_map
    assert dict(m.sizes) == {"Vin": 4, "Iout": 4}
    assert m["Frequency"].attrs["units"] == "Hz" and m["Vin"].attrs["units"] == "V"
    assert set(srccalc.MAP_FIGURES) <= set(m.data_vars)
    # 3 A at 300 V asks for more than the gain peak gives; every other point is regulated.
    too_low = m.sel(Vin=300.0, Iout=3.0)
    assert too_low["Reason"].item() == "gain too low"
    assert "reaches at most" in too_low["Message"].item()
    assert np.isnan(too_low["I1Rms"].item())
    assert int((m["Reason"] == "ok").sum()) == 15
    # A regulated point's on-time run alone gives the target.
    point = m.sel(Vin=400.0, Iout=0.5)
    r = srccalc.steady_state(d.replace(Vin=400.0, Ton=float(point["Ton"])), Iout=0.5)
    assert r.Vout == pytest.approx(m.attrs["Vout"], rel=1e-9)
    # No load has no efficiency.
    assert np.isnan(m["Efficiency"].sel(Iout=0.0)).all()


def test_plot_and_worst_cases(llc_map):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    _, m = llc_map
    ax = m.srccalc.plot("Efficiency")
    assert "efficiency" in ax.get_title()
    worst = m.srccalc.worst()
    frequency = worst[worst.figure == "Frequency"]
    assert list(frequency.worst) == ["smallest", "largest"]
    assert frequency.value.iloc[0] == np.nanmin(m["Frequency"].values)
    with pytest.raises(ValueError, match="figure must be one of"):
        m.srccalc.plot("Nothing")


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(Vout=0), ValueError, "output voltage"),
    (dict(vin=[-1.0]), ValueError, "input voltages"),
    (dict(iout=[-1.0]), ValueError, "negative"),
    (dict(vin="380"), TypeError, "vin"),
    (dict(fmin=300e3), ValueError, "f_min"),
    (dict(vin=[[380.0]]), ValueError, "one-dimensional"),
])
def test_errors(kwargs, error, message):
    call = dict(Vout=190.0, vin=[380.0], iout=[1.0], fmin=60e3, fmax=250e3)
    call.update(kwargs)
    with pytest.raises(error, match=message):
        srccalc.operating_map(srccalc.Design(**LLC), **call)


def test_the_same_bits_on_a_dask_cluster(llc_map):
    distributed = pytest.importorskip("distributed")
    d, m = llc_map
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        there = srccalc.operating_map(d, Vout=m.attrs["Vout"], vin=m["Vin"].values,
                                      iout=m["Iout"].values, scheduler=client, **LIMITS)
    for name in srccalc.MAP_FIGURES:
        np.testing.assert_array_equal(there[name].values, m[name].values, err_msg=name)
    assert (there["Reason"].values == m["Reason"].values).all()
