"""Scenario files that nest too deep for the TOML parser: refused, never a crash."""

import resource
import subprocess
import sys
import tempfile
import unittest

# Reads the file named by the first argument and prints what Tunnel.from_toml says of
# it; a crash of the interpreter shows as a negative return code instead.
READ = """
import sys
from tovrik import ScenarioError, Tunnel
try:
    Tunnel.from_toml(sys.argv[1])
    print("read")
except ScenarioError as e:
    print(e)
"""

CHAIN = ".".join(["a"] * 300000)


def one_mib_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (1 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))


class DeepTomlTest(unittest.TestCase):
    def test_deep_files_are_refused_with_their_line_also_on_a_1_mib_stack(self):
        # The first two once overflowed the stack of the interpreter: the scan before the
        # parser took the fourth quote that closes a multi-line string for the start of
        # another, and missed the dotted key after it.
        cases = [
            ("literal string closed by four quotes", "[tunnel]\nx = ['''a'''', {" + CHAIN + " = 1}]\n", 2),
            ("basic string closed by four quotes", '[tunnel]\nx = ["""a"""", {' + CHAIN + " = 1}]\n", 2),
            ("table header", "[" + CHAIN + "]\n", 1),
        ]
        for what, text, line in cases:
            with tempfile.NamedTemporaryFile("w", suffix=".toml") as f:
                f.write(text)
                f.flush()
                for limit in (None, one_mib_stack):
                    with self.subTest(what, stack="1 MiB" if limit else "as given"):
                        done = subprocess.run([sys.executable, "-c", READ, f.name], preexec_fn=limit,
                                              capture_output=True, text=True, timeout=120)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertEqual(done.stdout, f"{f.name}:{line}: error: a dotted key has more than 8 parts, "
                                                      "where a scenario's have 2 at most\n")


if __name__ == "__main__":
    unittest.main()
