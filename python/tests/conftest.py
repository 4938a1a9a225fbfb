"""Shared fixtures: the batch tool to compare with, and the test grid."""

import json
import math
import os
import subprocess

import pytest

import srccalc


def _grid():
    """The engine tests' grid of designs (SRC and LLC tanks, 48-800 V,
    below and above resonance, full, a tenth and no load, long dead times),
    each as (name, design values, Iout)."""
    tanks = [
        ("SRC", 40e-12, 100e-9, 5e-6, 5e-6, 700e-6, 2),
        ("LLC2", 100e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5),
        ("LLC5", 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5),
        ("LLC20", 200e-12, 47e-9, 20e-6, 2e-6, 400e-6, 0.2),
    ]
    grid = []
    for name, cq, cres, ls1, ls2, lh, r2 in tanks:
        half = math.pi * math.sqrt((ls1 + ls2) * cres)
        z0 = math.sqrt((ls1 + ls2) / cres)
        for vin in (48.0, 400.0, 800.0):
            for factor in (0.5, 0.8, 1.0, 1.3, 2.0):
                for load in (1.0, 0.1, 0.0):
                    ton = factor * half
                    values = dict(Vin=vin, Cq1=cq, Cq2=cq, Cres=cres, Ls1=ls1, Ls2=ls2,
                                  Lh=lh, R2=r2, u=1.0, Ton=ton, Toff=0.02 * ton)
                    iout = load * 4 / math.pi ** 2 * 0.5 * vin / z0
                    grid.append((f"{name} {vin:g}V Ton×{factor} load {load:g}", values, iout))
    for name, cq, cres, ls1, ls2, lh, r2 in (tanks[0], tanks[2]):
        half = math.pi * math.sqrt((ls1 + ls2) * cres)
        for dead in (0.2, 0.5):
            values = dict(Vin=400.0, Cq1=cq, Cq2=cq, Cres=cres, Ls1=ls1, Ls2=ls2, Lh=lh, R2=r2,
                          u=1.0, Ton=half, Toff=dead * half)
            iout = 0.5 * 4 / math.pi ** 2 * 0.5 * 400 / math.sqrt((ls1 + ls2) / cres)
            grid.append((f"{name} long dead time ×{dead}", values, iout))
    low_voltage = dict(Vin=48.0, Cq1=40e-12, Cq2=40e-12, Cres=1e-6, Ls1=2e-6, Ls2=2e-6,
                       Lh=10e-6, R2=50e-3, u=1.0, Ton=1.005e-6, Toff=50e-9)
    grid.append(("LV 48V 5A (beyond reach)", low_voltage, 5.0))
    # A few of them with losses: R1 a twentieth of the series tank's
    # characteristic impedance, the diodes dropping a hundredth of Vin.
    for name, values, iout in grid[1:180:30]:
        z0 = math.sqrt((values["Ls1"] + values["Ls2"]) / values["Cres"])
        lossy = dict(values, R1=0.05 * z0, Vf=0.005 * values["Vin"])
        grid.append((name + " lossy", lossy, iout))
    return grid


GRID = _grid()


def settings_options(values, **more):
    """The batch tool's --set options for primary-referred, uncoupled values."""
    keys = dict(Vin="Elements.Vin", Cq1="Elements.Cq1", Cq2="Elements.Cq2", Cres="Elements.Cres",
                Ls1="Elements.Ls1", Ls2="Elements.Ls2", Lh="Elements.Lh", R2="Elements.R2",
                u="Elements.u", Ton="Clocking.Ton", Toff="Clocking.Toff", R1="Elements.R1",
                Vf="Elements.Vf")
    args = ["--set", "Elements.Cq1Cq2=0", "--set", "Elements.Ls1Ls2=0"]
    for name, value in values.items():
        args += ["--set", f"{keys[name]}={value!r}"]
    for key, value in more.items():
        args += ["--set", f"{key.replace('_', '.')}={value!r}" if not isinstance(value, str)
                 else f"{key.replace('_', '.')}={value}"]
    return args


@pytest.fixture(scope="session")
def batch():
    """Runs the batch tool with arguments and returns its JSON document."""
    cli = os.environ.get("SRCCALC_CLI")
    if not cli:
        pytest.skip("SRCCALC_CLI names no batch tool")

    def run(*args):
        done = subprocess.run([cli, *args, "--json"], capture_output=True, text=True, check=False)
        assert done.returncode in (0, 1), done.stderr
        return json.loads(done.stdout)

    return run


@pytest.fixture
def start_design():
    return srccalc.Design()
