"""The Python examples of README.md and the docs run as written, each
document's blocks in order in one namespace, where its files are: the
settings file design.ini (the README's LLC) and a table designs.csv."""

import os
import re
import shutil

import numpy as np
import pandas as pd
import pytest

SOURCE = os.environ.get("SRCCALC_SOURCE", ".")
DOCUMENTS = ["README.md", "docs/python.md", "docs/scaling.md"]


def python_blocks(path):
    with open(path, encoding="utf-8") as document:
        return re.findall(r"^```python\n(.*?)^```", document.read(), flags=re.S | re.M)


@pytest.mark.parametrize("name", DOCUMENTS)
def test_examples_run_as_written(name, tmp_path, monkeypatch):
    blocks = python_blocks(os.path.join(SOURCE, name))
    assert blocks, f"{name} has no Python example"
    monkeypatch.chdir(tmp_path)
    shutil.copy(os.path.join(SOURCE, "docs", "designs", "llc.ini"), "design.ini")
    rng = np.random.default_rng(1)
    pd.DataFrame({"Ton": rng.uniform(3e-6, 5e-6, 20), "Lh": rng.uniform(2e-4, 5e-4, 20),
                  "Iout": rng.uniform(0, 2, 20)}).to_csv("designs.csv", index=False)
    namespace = {}
    for k, block in enumerate(blocks):
        exec(compile(block, f"{name}, example {k + 1}", "exec"), namespace)
    import matplotlib.pyplot as plt

    plt.close("all")
