"""The example notebook runs from top to bottom, and is kept without its outputs."""

import json
import os
import sys
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
NOTEBOOK = os.path.join(SOURCE, "examples", "tunnel.ipynb")


def kernel_of_this_python(folder: str) -> str:
    """A Jupyter kernel that runs this interpreter, the one the package is installed
    for, in `folder`, which JUPYTER_PATH then names; its name."""
    spec = os.path.join(folder, "kernels", "tovrik-test")
    os.makedirs(spec)
    with open(os.path.join(spec, "kernel.json"), "w") as f:
        json.dump({"argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
                   "display_name": "tovrik test", "language": "python"}, f)
    return "tovrik-test"


class NotebookTest(unittest.TestCase):
    def test_the_notebook_is_kept_without_outputs(self):
        with open(NOTEBOOK, encoding="utf-8") as f:
            notebook = json.load(f)
        code = [c for c in notebook["cells"] if c["cell_type"] == "code"]
        self.assertGreater(len(code), 0)
        for cell in code:
            self.assertEqual((cell["outputs"], cell["execution_count"]), ([], None), cell["source"][:1])

    def test_the_notebook_runs(self):
        try:
            import nbformat
            from nbclient import NotebookClient
        except ImportError:
            self.skipTest("nbclient is not installed (Debian: python3-nbclient, python3-ipykernel)")
        notebook = nbformat.read(NOTEBOOK, as_version=4)
        with tempfile.TemporaryDirectory() as folder:
            os.environ["JUPYTER_PATH"] = folder
            # The kernel's debugger warns of frozen modules on every start; not this test's to see.
            os.environ["PYDEVD_DISABLE_FILE_VALIDATION"] = "1"
            NotebookClient(notebook, timeout=600, kernel_name=kernel_of_this_python(folder),
                           resources={"metadata": {"path": folder}}).execute()
        outputs = [o for c in notebook.cells if c.cell_type == "code" for o in c.outputs]
        self.assertEqual([o for o in outputs if o.output_type == "error"], [])
        printed = "".join(o.get("text", "") for o in outputs if o.get("name") == "stdout")
        self.assertRegex(printed, r"frozen after \d+:\d\d:\d\d")
        images = [o for o in outputs if "image/png" in o.get("data", {})]
        self.assertGreaterEqual(len(images), 5)


if __name__ == "__main__":
    unittest.main()
