"""Builds the compiled module with the project's CMake target (pybind11) and
hands it to setuptools; the version is the project's, from CMakeLists.txt.

SRCCALC_BUILD_DIR names a CMake build folder to use (configured already, as
build/release is by the project's scripts); by default build/pip.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(srccalc\s+VERSION\s+([0-9.]+)", cmake.read()).group(1)


class CMakeBuild(build_ext):
    """The module from the CMake target srccalc_python, for this Python."""

    def build_extension(self, ext):
        build = os.environ.get("SRCCALC_BUILD_DIR") or os.path.join(ROOT, "build", "pip")
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DSRCCALC_TESTS=OFF",
                            "-DSRCCALC_BENCHMARKS=OFF", f"-DPython_EXECUTABLE={sys.executable}"],
                           check=True)
        subprocess.run(["cmake", "--build", build, "--target", "srccalc_python"], check=True)
        folder = os.path.join(build, "python", "srccalc")
        built = [name for name in os.listdir(folder)
                 if name.startswith("_srccalc") and name.endswith((".so", ".pyd"))]
        if len(built) != 1:
            raise RuntimeError(f"expected one compiled module in {folder}, found {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(folder, built[0]), target)


setup(
    version=project_version(),
    ext_modules=[Extension("srccalc._srccalc", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
