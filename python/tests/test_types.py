"""mypy --strict passes on the package as installed, on the example and on the
notebook's code: the package's types hold for what users write."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import tovrik

HERE = os.path.dirname(__file__)
EXAMPLES = os.path.join(HERE, "..", "..", "examples")


def notebook_code(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        cells = json.load(f)["cells"]
    return "\n\n".join("".join(c["source"]) for c in cells if c["cell_type"] == "code") + "\n"


class TypesTest(unittest.TestCase):
    def test_mypy_strict_passes(self):
        try:
            import mypy  # noqa: F401
        except ImportError:
            self.skipTest("mypy is not installed (Debian: mypy)")
        package = os.path.dirname(tovrik.__file__)
        self.assertTrue(os.path.isfile(os.path.join(package, "py.typed")))
        with tempfile.TemporaryDirectory() as folder:
            notebook = os.path.join(folder, "tunnel_notebook.py")
            with open(notebook, "w") as f:
                f.write(notebook_code(os.path.join(EXAMPLES, "tunnel.ipynb")))
            checked = subprocess.run(
                [sys.executable, "-m", "mypy", "--config-file", os.path.join(HERE, "mypy.ini"), "--cache-dir",
                 os.path.join(folder, "cache"), package, os.path.join(EXAMPLES, "python_sweep.py"), notebook],
                capture_output=True, text=True, cwd=folder)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_a_wrong_call_is_caught(self):
        try:
            import mypy  # noqa: F401
        except ImportError:
            self.skipTest("mypy is not installed (Debian: mypy)")
        with tempfile.TemporaryDirectory() as folder:
            wrong = os.path.join(folder, "wrong.py")
            with open(wrong, "w") as f:
                f.write("import tovrik\n\nresult = tovrik.Tunnel().run(threads='two')\nresult.final_step.upper()\n")
            checked = subprocess.run(
                [sys.executable, "-m", "mypy", "--config-file", os.path.join(HERE, "mypy.ini"), "--cache-dir",
                 os.path.join(folder, "cache"), wrong], capture_output=True, text=True, cwd=folder)
        self.assertEqual(checked.returncode, 1)
        self.assertIn('Argument "threads"', checked.stdout)
        self.assertIn('"int" has no attribute "upper"', checked.stdout)


if __name__ == "__main__":
    unittest.main()
