"""Builds maxrnn._core for pip: the module's sources and the library's (../src,
all but the program's entry), with the flags the CMake build gives them."""

import os
import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
root = here.parent
version = re.search(r"project\(maxrnn VERSION ([0-9.]+)", (root / "CMakeLists.txt").read_text())[1]

# MAXRNN_BUILD_JOBS sets the compile jobs; 0 takes every core.
ParallelCompile("MAXRNN_BUILD_JOBS", default=0).install()

# setuptools takes sources relative to this folder only.
library = sorted(os.path.relpath(p, here) for p in (root / "src").glob("*/*.cpp"))
module = sorted(os.path.relpath(p, here) for p in (here / "src").glob("*.cpp"))

extension = Pybind11Extension(
    "maxrnn._core",
    module + library,
    include_dirs=[os.path.relpath(root / "src", here)],
    cxx_std=20,
    define_macros=[("MAXRNN_VERSION", f'"{version}"'), ("NDEBUG", "1")],
    # Exact floating point, as in every build of the library: no contraction into
    # fused multiply-add, no fast-math.
    extra_compile_args=["-O3", "-ffp-contract=off", "-fvisibility=hidden"],
    extra_link_args=["-pthread"],
    # The planner's exact predicates fall back on GMP's rationals.
    libraries=["gmpxx", "gmp", "GeographicLib"],
)

os.chdir(here)
setup(version=version, ext_modules=[extension], cmdclass={"build_ext": build_ext})
