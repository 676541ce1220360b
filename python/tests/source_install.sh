#!/usr/bin/env bash
# Installs the package from the source folder, as `pip install python/` in a clone
# does: pip builds the compiled module with CMake, in BUILD_DIR, for the venv's
# interpreter. The installed package then runs a tunnel. A copy of the folder outside
# the source tree, and a Python without wheel, stop with a message that says how to
# install.
# Usage: source_install.sh PYTHON VENV BUILD_DIR SOURCE_DIR
set -euo pipefail
python=$1 venv=$2 build=$3 source=$4
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
TOVRIK_PIP_BUILD_DIR="$build" "$venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$source/python"
cd "$build"
"$venv/bin/python" -W ignore::UserWarning -c '
import tovrik
result = tovrik.Tunnel(produkt={"antallVogner": 1, "antallHOY": 1}).run(progress=False)
assert tovrik.__file__.startswith("'"$venv"'"), tovrik.__file__
print("installed from the source folder:", tovrik.__version__, "frozen" if result.frozen else "not frozen")
'
outside=$(mktemp -d)
trap 'rm -rf "$outside"' EXIT
cp -r "$source/python/setup.py" "$source/python/pyproject.toml" "$source/python/tovrik" "$outside"
if "$venv/bin/python" "$outside/setup.py" --version >"$outside/out" 2>&1; then
  echo "setup.py outside the source tree did not stop"; exit 1
fi
grep -q "is neither a package laid out by the build nor the python folder" "$outside/out"
grep -q "cmake --preset release" "$outside/out"
# A Python without the wheel package (one from elsewhere first on PATH) gets a message.
mkdir "$outside/nowheel" "$outside/nowheel/wheel"
echo 'raise ImportError("no wheel here")' >"$outside/nowheel/wheel/__init__.py"
if PYTHONPATH="$outside/nowheel" "$venv/bin/python" "$source/python/setup.py" --version >"$outside/out" 2>&1; then
  echo "setup.py without wheel did not stop"; exit 1
fi
grep -q "has no 'wheel' package" "$outside/out"
echo "outside the source tree, and without wheel: stopped with how to install"
