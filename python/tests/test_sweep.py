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
TEXT = {"freezing_time_hms": str, "frozen": str, "broke_down": str, "steady": str, "shortest_found": str}
with warnings.catch_warnings():
    warnings.simplefilter("ignore", tovrik.ScenarioWarning)
    SMALL = Tunnel(produkt={"antallVogner": 1, "antallHOY": 2, "Hoyde": 0.04})
    OWN = SMALL.replace(sammensetning={"vann": 0.75, "protein": 0.2, "fett": 0.03, "aske": 0.02})


def frysetunnel_sweep(base, options):
    """frysetunnel sweep's table of `base` with the --vary `options`: (its first line, the frame)."""
    with tempfile.TemporaryDirectory() as folder:
        scenario, table = os.path.join(folder, "base.toml"), os.path.join(folder, "sweep.csv")
        with open(scenario, "w") as f:
            f.write(base.to_toml())
        subprocess.run([FRYSETUNNEL, "sweep", scenario, *options, "-q", "-o", table], check=True,
                       capture_output=True)
        with open(table) as f:
            first = f.readline().rstrip("\n")
        return first, as_python_names_it(pd.read_csv(table, skiprows=1, float_precision="round_trip", dtype=TEXT))


def as_python_names_it(frame):
    """frysetunnel's table as Python gives it: yes and no as booleans (every cell of
    these tables holds one), and the units of their settings without slashes."""
    for column in ("frozen", "broke_down", "steady", "shortest_found"):
        if column in frame:
            frame[column] = frame[column].map({"yes": True, "no": False}).astype(bool)
    units = {"_m/s": "_m_per_s", "_kg/kg": "_kg_per_kg"}
    return frame.rename(columns=lambda c: next((c.replace(a, b) for a, b in units.items() if c.endswith(a)), c))


class SweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.frame = tovrik.sweep(BASE, VARY, jobs=3, progress=False)

    def test_the_table_is_frysetunnel_sweeps_to_the_last_bit(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        first, expected = frysetunnel_sweep(BASE, VARY_OPTIONS)
        self.assertEqual(self.frame.attrs["sweep"], first)
        self.assertEqual(list(self.frame.columns), list(expected.columns))
        pd.testing.assert_frame_equal(self.frame, expected, check_exact=True)

    def test_combinations_follow_the_keys_the_first_slowest(self):
        f = self.frame
        self.assertEqual(list(f.combination), list(range(8)))
        self.assertEqual(list(f["tunnel.temp_K"]), [233.15] * 4 + [238.15] * 4)
        self.assertEqual(list(f["produkt.antallVogner"]), [1, 3] * 4)
        self.assertEqual(len(set(f.peak_load_kW)), 8)

    def test_columns_follow_pandas_conventions(self):
        self.assertIn("hastighet.alle_m_per_s", self.frame)
        self.assertFalse([c for c in self.frame.columns if "/" in c])
        self.assertEqual((self.frame.frozen.dtype, self.frame.broke_down.dtype), (bool, bool))
        self.assertTrue(self.frame.frozen.all())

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
            ({"produkt.matvare": [1.0]}, TypeError, r"vary\['produkt.matvare'\]: every value must be a text"),
            ({"produkt.matvare": ["cod,salmon"]}, ValueError, "'cod,salmon' holds a comma"),
            ({"produkt.matvare": ["cod", ""]}, ValueError, "a list of values has an empty item"),
            ({"produkt.matvare": ["cod", "salmn"]}, ScenarioError,
             r"^combination 1 \(produkt.matvare = salmn\): error: .*did you mean 'salmon'"),
            ({"drift.modus": [0, 1]}, ValueError,
             r"^vary: drift.modus: the combinations would run both batches and push-through tunnels"),
            ({"tunnel.temp": [240.0], "drift.modus": [1, 0]}, ValueError, "a sweep's table has the columns of one"),
            ({"tunnel.temp": [240.0, -35.0]}, ScenarioError,
             r"^combination 1 \(tunnel.temp = -35 K\): error: tunnel.temp: the supply air temperature must lie"),
        ]
        for vary, error, words in cases:
            with self.subTest(vary=vary), self.assertRaisesRegex(error, words):
                tovrik.sweep(BASE, vary, progress=False)


class SampledSweepTest(unittest.TestCase):
    RANGES = {"tunnel.temp": (233.15, 243.15), "hastighet": (2, 6)}

    def test_a_sample_is_frysetunnel_sweeps_to_the_last_bit(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        for design in ("sobol:4", "lhs:3"):
            with self.subTest(design=design), warnings.catch_warnings():
                warnings.simplefilter("ignore", tovrik.ScenarioWarning)
                frame = tovrik.sweep(BASE, self.RANGES, sample=design, seed=3, jobs=2, progress=False)
                first, expected = frysetunnel_sweep(BASE, ["--vary", "tunnel.temp=233.15..243.15", "--vary",
                                                           "hastighet=2..6", "--sample", design, "--seed", "3"])
                self.assertEqual(frame.attrs["sweep"], first)
                pd.testing.assert_frame_equal(frame, expected, check_exact=True)

    def test_bad_samples_raise_before_anything_runs(self):
        cases = [
            ({"tunnel.temp": [240.0]}, "lhs:4", 0, ValueError, r"vary\[tunnel.temp\]: a sampled sweep draws each "
                                                               r"setting from a range: give \(FROM, TO\)"),
            ({"tunnel.temp": (250.0, 240.0)}, "lhs:4", 0, ValueError, "needs FROM below TO, not 250..240"),
            (self.RANGES, "halton:4", 0, ValueError, "^sample: give lhs:N"),
            (self.RANGES, 4, 0, TypeError, "sample must be 'lhs:N' or 'sobol:N'"),
            (self.RANGES, "lhs:4", -1, TypeError, "seed must be a whole number of at least 0"),
            ({"tunnel.temp": [240.0, 250.0]}, None, 1, ValueError, "seed is the seed of a sample"),
        ]
        for vary, design, seed, error, words in cases:
            with self.subTest(design=design, seed=seed), self.assertRaisesRegex(error, words):
                tovrik.sweep(BASE, vary, sample=design, seed=seed, progress=False)


class ShortestIntervalSweepTest(unittest.TestCase):
    def test_each_combination_runs_at_its_shortest_interval_as_frysetunnel_sweep(self):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tovrik.ScenarioWarning)
            push = Tunnel(produkt={"antallVogner": 2, "antallHOY": 2, "Hoyde": 0.03}, drift={"modus": 1})
        frame = tovrik.sweep(push, {"tunnel.temp": [233.15, 238.15]}, progress=False, shortest_interval=True)
        self.assertEqual(list(frame.columns[2:5]), ["shortest_found", "search_runs", "interval_s"])
        self.assertTrue(frame.shortest_found.all() and frame.frozen.all() and frame.steady.all())
        alone = push.replace(tunnel={"temp": 233.15}).find_interval(progress=False)
        self.assertEqual((frame.interval_s[0], frame.search_runs[0]), (alone.shortest, alone.runs))
        with ThreadPoolExecutor(2) as threads:
            pd.testing.assert_frame_equal(tovrik.sweep(push, {"tunnel.temp": [233.15, 238.15]}, executor=threads,
                                                       progress=False, shortest_interval=True), frame, check_exact=True)
        if FRYSETUNNEL is not None:
            first, expected = frysetunnel_sweep(push, ["--vary", "tunnel.temp=233.15,238.15", "--shortest-interval"])
            self.assertEqual(frame.attrs["sweep"], first)
            pd.testing.assert_frame_equal(frame, expected, check_exact=True)
        with self.assertRaisesRegex(ValueError, "push-through"):
            tovrik.sweep(BASE, {"tunnel.temp": [233.15]}, progress=False, shortest_interval=True)


class ProductSweepTest(unittest.TestCase):
    """Sweeps over the product: foods by name, and a fraction of a composition."""

    CASES = [
        # (base, vary, frysetunnel's options)
        (SMALL, {"produkt.matvare": ["cod", "salmon", "beef_lean"]},
         ["--vary", "produkt.matvare=cod,salmon,beef_lean"]),
        (OWN, {"sammensetning.vann": [0.7, 0.8]}, ["--vary", "sammensetning.vann=0.7,0.8"]),
        (SMALL, {"produkt.matvare": ["cod", "peas"], "tunnel.temp": [233.15, 238.15]},
         ["--vary", "produkt.matvare=cod,peas", "--vary", "tunnel.temp=233.15,238.15"]),
    ]

    def test_the_table_is_frysetunnel_sweeps_to_the_last_bit(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        for base, vary, options in self.CASES:
            with self.subTest(vary=vary):
                frame = tovrik.sweep(base, vary, jobs=2, progress=False)
                first, expected = frysetunnel_sweep(base, options)
                self.assertEqual(frame.attrs["sweep"], first)
                pd.testing.assert_frame_equal(frame, expected, check_exact=True)

    def test_each_food_runs_as_that_food_alone(self):
        # Every row is the run of its food set in the base: the sweep sets the name and nothing else.
        frame = tovrik.sweep(SMALL, {"produkt.matvare": ["cod", "salmon"]}, progress=False)
        self.assertEqual(list(frame["produkt.matvare"]), ["cod", "salmon"])
        for food, row in zip(["cod", "salmon"], frame.itertuples()):
            alone = SMALL.replace(produkt={"matvare": food}).run(fields=False, progress=False)
            self.assertEqual((row.final_step, row.peak_load_kW),
                             (alone.final_step, alone.summary["load"]["peak_W"] / 1000))
        self.assertNotEqual(frame.peak_load_kW[0], frame.peak_load_kW[1])

    def test_a_varied_fraction_leaves_the_others_in_proportion(self):
        # vann 0.8 leaves 0.2 for protein, fett and aske, in the base's 0.2 : 0.03 : 0.02.
        frame = tovrik.sweep(OWN, {"sammensetning.vann": [0.8]}, progress=False)
        scaled = OWN.replace(sammensetning={"vann": 0.8, "protein": 0.2 * 0.2 / 0.25, "fett": 0.03 * 0.2 / 0.25,
                                            "aske": 0.02 * 0.2 / 0.25})
        alone = scaled.run(fields=False, progress=False)
        self.assertEqual(frame.final_step[0], alone.final_step)
        self.assertAlmostEqual(frame.peak_load_kW[0], alone.summary["load"]["peak_W"] / 1000, delta=1e-9)


if __name__ == "__main__":
    unittest.main()
