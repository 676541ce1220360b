"""Installs the package tovrik with its compiled module.

From the package that the project's CMake build lays out (build/release/python/package)
the module is there already. From the source folder (pip install python/) the module
is built first, with CMake, for the interpreter that runs pip, in
build/pip (or $TOVRIK_PIP_BUILD_DIR) of the source tree."""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)
HOW = ("Build it in the project's source tree and install what the build lays out:\n"
       "    cmake --preset release && cmake --build --preset release\n"
       "    /usr/bin/python3 -m pip install --no-build-isolation build/release/python/package\n"
       "(docs/python.md, Install).")


def stop(why: str) -> None:
    sys.exit(f"tovrik: {why}\n{HOW}")


def staged() -> bool:
    """Whether CMake has laid the package out here, compiled module included."""
    return os.path.isfile(os.path.join(HERE, "VERSION"))


def version() -> str:
    if staged():
        with open(os.path.join(HERE, "VERSION")) as f:
            return f.read().strip()
    try:
        with open(os.path.join(PROJECT, "CMakeLists.txt")) as f:
            found = re.search(r"project\(tovrik VERSION ([0-9.]+)", f.read())
    except OSError:
        found = None
    if found is None:
        stop(f"{HERE} is neither a package laid out by the build nor the python folder of tovrik's source tree.")
    return found.group(1)


def compiled_module() -> str:
    """Builds the module with CMake for this interpreter; its path."""
    if shutil.which("cmake") is None:
        stop("building the compiled module needs CMake (Debian: cmake, ninja-build, g++, pybind11-dev, ...; "
             "scripts/install-deps installs them all).")
    build = os.environ.get("TOVRIK_PIP_BUILD_DIR", os.path.join(PROJECT, "build", "pip"))
    configure = ["cmake", "-S", PROJECT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTOVRIK_BUILD_TESTS=OFF",
                 "-DTOVRIK_BUILD_CLI=OFF", "-DTOVRIK_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
    if shutil.which("ninja") is not None and not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    try:
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "tovrik_python", "--parallel"], check=True)
    except subprocess.CalledProcessError:
        stop(f"the CMake build of the compiled module for {sys.executable} failed (see above). The module "
             "builds against Debian's python3 and its packages; another Python first on PATH may lack them.")
    built = glob.glob(os.path.join(build, "python", "package", "tovrik", "_tovrik*.so"))
    if not built:
        stop(f"the CMake build in {build} gave no compiled module.")
    return built[0]


class BuildWithModule(build_py):
    """Copies the Python files, and the compiled module: the staged one, or one built
    here with CMake."""

    def run(self) -> None:
        super().run()
        if not staged():
            target = os.path.join(self.build_lib, "tovrik")
            os.makedirs(target, exist_ok=True)
            shutil.copy(compiled_module(), target)


class CompiledDistribution(Distribution):
    """The package holds a compiled module, so its wheel is tagged for this
    interpreter and platform rather than as pure Python."""

    def has_ext_modules(self) -> bool:
        return True


try:
    import wheel  # noqa: F401  pip builds a wheel with it
except ImportError:
    stop(f"{sys.executable} has no 'wheel' package, which pip needs to install this one. Use Debian's "
         "/usr/bin/python3 (python3-wheel), or install wheel into this Python.")

setup(version=version(), distclass=CompiledDistribution, cmdclass={"build_py": BuildWithModule})
