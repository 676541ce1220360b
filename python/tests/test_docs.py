"""The Python programs of the documentation run without a warning, and print what their
comments say."""

import contextlib
import io
import os
import re
import unittest
import warnings

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
PAGES = ["README.md", os.path.join("docs", "python.md")]


def programs(page: str):
    """The ```python blocks of a page that are whole programs: those that begin with
    `import tovrik` (the others are fragments of one)."""
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        text = f.read()
    return [b for b in re.findall(r"```python\n(.*?)```", text, re.S) if b.startswith("import tovrik\n")]


def promised_output(program: str):
    """What the program's print lines promise in their comments, `print(...)  # text`."""
    return [m.group(1) for m in re.finditer(r"^print\(.*\)\s+# (.*)$", program, re.M)]


class DocumentedProgramsTest(unittest.TestCase):
    def test_every_program_prints_what_it_promises(self):
        found = 0
        for page in PAGES:
            for program in programs(page):
                found += 1
                with self.subTest(page=page, program=program.splitlines()[2:3]):
                    printed = io.StringIO()
                    with contextlib.redirect_stdout(printed), warnings.catch_warnings(record=True) as warned:
                        warnings.simplefilter("always")
                        exec(compile(program, page, "exec"), {})
                    self.assertEqual(printed.getvalue().splitlines(), promised_output(program))
                    # A documented tunnel fits: no warning about its layout or anything else.
                    self.assertEqual([str(w.message) for w in warned], [])
        self.assertGreater(found, 0, "no program found in the pages")


if __name__ == "__main__":
    unittest.main()
