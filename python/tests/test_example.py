"""The example script draws its picture without a display."""

import os
import runpy
import struct


def test_gain_family_example_writes_a_png(tmp_path):
    script = os.path.join(os.environ.get("SRCCALC_SOURCE", "."), "examples", "gain_family.py")
    path = tmp_path / "family.png"
    module = runpy.run_path(script)
    assert module["main"](str(path)) == str(path)
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    assert (width, height) == (1100, 420)
