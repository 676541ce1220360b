"""tovrik.sweep: every combination of a few varied settings, as frysetunnel sweep's table."""

import os
import subprocess
import tempfile
import unittest
import warnings
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import pandas as pd

import tovrik
from tovrik import ScenarioError, Tunnel

FRYSETUNNEL = os.environ.get("FRYSETUNNEL")

with warnings.catch_warnings():
    warnings.simplefilter("ignore", tovrik.ScenarioWarning)
    # Small and quick, with the coefficient that follows the air speed and a shelf of
    # its own speed, so that every varied setting moves the results.
    BASE = Tunnel(varmeovergang={"valg": 2}, produkt={"antallVogner": 2, "antallHOY": 2, "Hoyde": 0.04},
                  hastighet={"alle": 4.0, "unntak": [{"vogn": 0, "hylle": 1, "hast": 2.5}]})
VARY = {"tunnel.temp": [233.15, 238.15], "hastighet": [3.0, 5.5], "produkt.antallVogner": [1, 3]}
VARY_OPTIONS = ["--vary", "tunnel.temp=233.15,238.15", "--vary", "hastighet=3,5.5",
                "--vary", "produkt.antallVogner=1,3"]
# The text columns, read as text from either table.
TEXT = {"freezing_time_hms": str, "frozen": str, "broke_down": str}


class SweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.frame = tovrik.sweep(BASE, VARY, jobs=3, progress=False)

    def test_the_table_is_frysetunnel_sweeps_to_the_last_bit(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        with tempfile.TemporaryDirectory() as folder:
            scenario, table = os.path.join(folder, "base.toml"), os.path.join(folder, "sweep.csv")
            with open(scenario, "w") as f:
                f.write(BASE.to_toml())
            subprocess.run([FRYSETUNNEL, "sweep", scenario, *VARY_OPTIONS, "-q", "-o", table], check=True,
                           capture_output=True)
            with open(table) as f:
                first = f.readline().rstrip("\n")
            expected = pd.read_csv(table, skiprows=1, float_precision="round_trip", dtype=TEXT)
        self.assertEqual(self.frame.attrs["sweep"], first)
        self.assertEqual(list(self.frame.columns), list(expected.columns))
        pd.testing.assert_frame_equal(self.frame, expected, check_exact=True)

    def test_combinations_follow_the_keys_the_first_slowest(self):
        f = self.frame
        self.assertEqual(list(f.combination), list(range(8)))
        self.assertEqual(list(f["tunnel.temp_K"]), [233.15] * 4 + [238.15] * 4)
        self.assertEqual(list(f["produkt.antallVogner"]), [1, 3] * 4)
        self.assertEqual(len(set(f.peak_load_kW)), 8)

    def test_any_executor_gives_the_same_table(self):
        with ThreadPoolExecutor(2) as threads:
            pd.testing.assert_frame_equal(tovrik.sweep(BASE, VARY, executor=threads, progress=False), self.frame,
                                          check_exact=True)
        with ProcessPoolExecutor(2) as processes:
            pd.testing.assert_frame_equal(tovrik.sweep(BASE, VARY, executor=processes, progress=False),
                                          self.frame, check_exact=True)

    def test_bad_sweeps_raise_before_anything_runs(self):
        cases = [
            ({"tunnel.tmep": [240.0]}, ValueError, r"vary\[tunnel.tmep\]: unknown key 'tunnel.tmep'; did you mean "
                                                   r"'tunnel.temp'\?"),
            ({"produkt.antallVogner": [1.5]}, ValueError, "takes whole numbers, and 1.5 is not one"),
            ({"tunnel.temp": 240.0}, TypeError, "give a list of values"),
            ({"tunnel.temp": ["240"]}, TypeError, "every value must be a number"),
            ({"tunnel.temp": []}, ValueError, "give at least one value"),
            ({}, TypeError, "at least one dotted key"),
            ({"tunnel.temp": [240.0, -35.0]}, ScenarioError,
             r"^combination 1 \(tunnel.temp = -35 K\): error: tunnel.temp: the supply air temperature must lie"),
        ]
        for vary, error, words in cases:
            with self.subTest(vary=vary), self.assertRaisesRegex(error, words):
                tovrik.sweep(BASE, vary, progress=False)


if __name__ == "__main__":
    unittest.main()
