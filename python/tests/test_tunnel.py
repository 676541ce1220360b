"""Tunnel: keyword sections and scenario files, checked with frysetunnel's words."""

import os
import subprocess
import tempfile
import unittest
import warnings

import numpy as np

import tovrik
from tovrik import ScenarioError, Tunnel

FRYSETUNNEL = os.environ.get("FRYSETUNNEL")


class InstalledPackageTest(unittest.TestCase):
    def test_the_tests_use_the_installed_package(self):
        venv = os.environ.get("TOVRIK_VENV")
        if venv is None:
            self.skipTest("TOVRIK_VENV is not set: run through ctest")
        self.assertTrue(os.path.realpath(tovrik.__file__).startswith(os.path.realpath(venv)), tovrik.__file__)


class TunnelTest(unittest.TestCase):
    def test_defaults_are_frysetunnels_default_tunnel(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        example = subprocess.run([FRYSETUNNEL, "example"], check=True, capture_output=True, text=True).stdout
        self.assertEqual(Tunnel(), Tunnel.from_toml(example))
        self.assertEqual(Tunnel().to_toml(), example)

    def test_sections_read_back_as_given(self):
        t = Tunnel(tunnel={"temp": 233.15, "type": 1}, produkt={"antallVogner": 2, "Hoyde": 0.05},
                   motstand={"under": 0.0}, hastighet=3.5)
        self.assertEqual(t.tunnel["temp"], 233.15)
        self.assertEqual(t.tunnel["type"], 1)
        self.assertEqual(t.produkt["antallVogner"], 2)
        self.assertEqual(t.produkt["antallHOY"], 8)  # left out: the default tunnel's
        self.assertEqual(t.motstand["under"], 0.0)
        self.assertEqual(t.hastighet, {"alle": 3.5, "unntak": []})
        self.assertEqual(Tunnel(type=1, tunnel={"temp": 233.15}).tunnel, t.tunnel)

    def test_toml_round_trip_keeps_every_bit(self):
        awkward = 0.1 + 0.2  # 0.30000000000000004: a short decimal would lose its last bit
        t = Tunnel(produkt={"Hoyde": awkward, "Tetthet": 1e3},
                   hastighet={"alle": 2.0, "unntak": [{"vogn": 1, "hast": 3.25}, {"hylle": 0, "hast": 0.7}]})
        again = Tunnel.from_toml(t.to_toml())
        self.assertEqual(again, t)
        self.assertEqual(again.produkt["Hoyde"], awkward)

    def test_per_product_speeds_from_anything_numpy_makes_2d(self):
        import pandas as pd
        speeds = [[4.0, 3.5, 3.0], [2.0, 2.5, 1.5]]
        from_list = Tunnel(produkt=TWO_BY_THREE, hastighet=speeds)
        for what, given in (("array", np.array(speeds)), ("DataFrame", pd.DataFrame(speeds)),
                            ("ints", [[4, 3.5, 3], [2, 2.5, 1.5]]), ("float32", np.array(speeds, np.float32))):
            with self.subTest(what):
                self.assertEqual(Tunnel(produkt=TWO_BY_THREE, hastighet=given), from_list)
        self.assertEqual(len(from_list.hastighet["unntak"]), 6)
        self.assertIn({"vogn": 1, "hylle": 2, "hast": 1.5}, from_list.hastighet["unntak"])
        # A 0-D array is one speed for all.
        self.assertEqual(Tunnel(hastighet=np.array(3.0)).hastighet, {"alle": 3.0, "unntak": []})

    def test_speeds_of_a_wrong_shape_or_cell_name_it_as_written(self):
        for what, speeds, error, words in BAD_SPEEDS:
            with self.subTest(what), self.assertRaises(error) as caught:
                Tunnel(produkt=TWO_BY_THREE, hastighet=speeds)
            self.assertIn(words, str(caught.exception))
        with self.assertRaises(ScenarioError) as caught:
            Tunnel(produkt=TWO_BY_THREE, hastighet=BAD_SPEEDS[-1][1])
        self.assertEqual([m.key for m in caught.exception.messages if m.severity == "error"], ["hastighet[1][1]"])

    def test_a_huge_count_is_refused_with_its_key(self):
        # Once the checks went through every trolley and shelf of a count they refuse.
        for produkt in ({"antallVogner": 2147483647}, {"antallVogner": 2147483647, "antallHOY": 2147483647},
                        {"antallVogner": 999999993, "antallHOY": 2}):
            with self.subTest(produkt), self.assertRaises(ScenarioError) as caught:
                Tunnel(produkt=produkt, varmeovergang={"valg": 2})
            keys = {m.key for m in caught.exception.messages if m.severity == "error"}
            self.assertEqual(keys, {f"produkt.{k}" for k, v in produkt.items() if v > 100})
            self.assertIn("must lie within 0 .. 100", str(caught.exception))

    def test_numpy_scalars_are_numbers(self):
        t = Tunnel(tunnel={"temp": np.float32(240.0)}, produkt={"antallVogner": np.int64(3)})
        self.assertEqual((t.tunnel["temp"], t.produkt["antallVogner"]), (240.0, 3))

    def test_from_a_file_path_or_text(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tunnel.toml")
            with open(path, "w") as f:
                f.write("[tunnel]\ntemp = 240.0\n")
            from_path = Tunnel.from_toml(path)
            self.assertEqual(from_path.source, path)
            self.assertEqual(Tunnel.from_toml(__import__("pathlib").Path(path)), from_path)
            self.assertEqual(Tunnel.from_toml("[tunnel]\ntemp = 240.0\n"), from_path)
            with open(path, "w") as f:
                f.write("[tunnel]\ntemp = 240.0\nbredde = -1\n")
            with self.assertRaises(ScenarioError) as caught:
                Tunnel.from_toml(path)
            self.assertEqual(str(caught.exception),
                             f"{path}:3: error: tunnel.bredde: the tunnel width must be positive, not -1 m")
            # A file's name may hold an '=', as a sweep's files do.
            named = os.path.join(folder, "temp=240.toml")
            with open(named, "w") as f:
                f.write("[tunnel]\ntemp = 240.0\n")
            self.assertEqual(Tunnel.from_toml(named).source, named)
        self.assertEqual(Tunnel.from_toml(""), Tunnel())

    def test_a_missing_file_is_a_scenario_error(self):
        with self.assertRaises(ScenarioError) as caught:
            Tunnel.from_toml("/nonexistent/tunnel.toml")
        self.assertIn("cannot read the file", str(caught.exception))

    def test_pickles_as_its_scenario(self):
        import pickle
        t = Tunnel(produkt={"Hoyde": 0.1 + 0.2}, hastighet={"unntak": [{"vogn": 0, "hylle": 1, "hast": 2.0}]})
        again = pickle.loads(pickle.dumps(t))
        self.assertEqual((again, again.source), (t, "keyword sections"))

    def test_warm_supply_air_warns_at_the_line_that_made_the_tunnel(self):
        warm = "[tunnel]\ntemp = 260.0\n"
        made = [lambda: Tunnel(tunnel={"temp": 260.0}),
                lambda: Tunnel.from_toml(warm),
                lambda: Tunnel().replace(tunnel={"temp": 260.0})]
        for make in made:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                make()
            self.assertEqual([w.category for w in caught], [tovrik.ScenarioWarning])
            self.assertIn("tunnel.temp", str(caught[0].message))
            self.assertEqual((caught[0].filename, caught[0].lineno),
                             (__file__, make.__code__.co_firstlineno))

    def test_replace_changes_only_what_it_is_given(self):
        base = Tunnel(produkt=TWO_BY_THREE, hastighet={"alle": 3.0, "unntak": [{"vogn": 1, "hast": 2.0}]})
        warmer = base.replace(tunnel={"temp": 240.0})
        self.assertEqual(warmer.tunnel, {**base.tunnel, "temp": 240.0})
        self.assertEqual((warmer.produkt, warmer.hastighet), (base.produkt, base.hastighet))
        self.assertEqual(base.replace(hastighet=5.0).hastighet, {"alle": 5.0, "unntak": []})
        self.assertEqual(base.replace(hastighet={"alle": 5.0}).hastighet["unntak"], base.hastighet["unntak"])
        # Per-product speeds follow the counts changed in the same call.
        more = base.replace(produkt={"antallVogner": 3}, hastighet=np.full((3, 3), 2.0))
        self.assertEqual(more, Tunnel(produkt={**TWO_BY_THREE, "antallVogner": 3}, hastighet=2.0 * np.ones((3, 3))))
        self.assertEqual(base.replace(type=1).tunnel["type"], 1)
        self.assertEqual(base.replace(), base)
        with self.assertRaisesRegex(ScenarioError, "tunnel.temp"):
            base.replace(tunnel={"temp": -35.0})

    def test_equal_tunnels_hash_alike(self):
        a = Tunnel(motstand={"under": 0.0}, hastighet=4.0)
        b = Tunnel.from_toml(Tunnel(motstand={"under": -0.0}).to_toml())
        self.assertEqual(a, b)
        self.assertEqual(hash(a), hash(b))
        self.assertEqual(len({a, b, Tunnel(), Tunnel(hastighet=3.0)}), 3)
        self.assertNotEqual(a, Tunnel(hastighet=3.0))


# (what was given, the error, what its message holds): frysetunnel's words where the
# scenario reader or its validation finds the fault.
BAD_INPUT = [
    ("°C given as K", dict(tunnel={"temp": -35}), ScenarioError,
     "error: tunnel.temp: the supply air temperature must lie within 193.15 .. 373.15 K (-80 .. 100 °C), where "
     "the product's property curves hold, not -35 K; temperatures are in kelvin: -35 is -308.15 °C, and -35 °C "
     "is 238.15 K"),
    ("a count of 2**40", dict(produkt={"antallVogner": 2 ** 40}), ScenarioError,
     "error: produkt.antallVogner: 1099511627776 is out of range"),
    ("a count beyond the tables", dict(produkt={"antallHOY": 101}), ScenarioError,
     "error: produkt.antallHOY: the number of shelves per trolley must lie within 0 .. 100, not 101"),
    ("speed 0", dict(hastighet=0), ScenarioError,
     "error: hastighet.alle: the air speed at every trolley and shelf must be positive, not 0 m/s"),
    ("NaN", dict(produkt={"Tetthet": float("nan")}), ScenarioError,
     "error: produkt.Tetthet: the product density is nan, not a finite number"),
    ("type=2", dict(type=2), ScenarioError,
     "error: tunnel.type: must be 0 (constant temp) or 1 (built-in pull-down curve), not 2"),
    ("an unknown key", dict(tunnel={"tmep": 240.0}), ScenarioError,
     "error: tunnel.tmep: unknown key in table [tunnel]; did you mean 'temp'?"),
    ("an override of a trolley that does not exist",
     dict(produkt={"antallVogner": 2}, hastighet={"unntak": [{"vogn": 5, "hast": 1.0}]}), ScenarioError,
     "hastighet.unntak[0].vogn"),
    ("a section that is a list", dict(tunnel=[("temp", 240.0)]), TypeError, "tunnel: must be a dict"),
    ("a string for a number", dict(tunnel={"temp": "240"}), TypeError,
     "tunnel.temp: must be a number in K, not str '240'"),
    ("a float for a count", dict(produkt={"antallVogner": 2.5}), TypeError,
     "produkt.antallVogner: must be a whole number (int), not float 2.5"),
    ("a bool for a number", dict(motstand={"over": True}), TypeError, "motstand.over: must be a number"),
    ("type given twice", dict(type=1, tunnel={"type": 0}), TypeError, "type is given twice"),
    ("speeds of the wrong shape", dict(produkt={"antallVogner": 2, "antallHOY": 2}, hastighet=[[1.0, 2.0]]),
     ValueError, "hastighet: give one speed per trolley and shelf, 2 rows (trolleys) of 2 (shelves)"),
    ("a string for the speeds", dict(hastighet="fast"), TypeError, "hastighet: must be a number, a dict"),
    ("a count beyond 64 bits", dict(produkt={"antallVogner": 2 ** 70}), ScenarioError,
     "error: produkt.antallVogner: 1.1805916207174113e+21 is out of range"),
    ("a misspelled section", dict(produk={"antallVogner": 2}), ScenarioError,
     "error: produk: unknown table; did you mean [produkt]?"),
    ("a key UTF-8 cannot hold", dict(produkt={"\ud800": 1}), ScenarioError,
     "error: produkt.\\ud800: unknown key in table [produkt]"),
    ("a food's name UTF-8 cannot hold", dict(produkt={"matvare": "co\ud800d"}), ScenarioError,
     "error: produkt.matvare: 'co\\ud800d' holds a lone surrogate, which is no character"),
]

TWO_BY_THREE = {"antallVogner": 2, "antallHOY": 3}

# (what was given as speeds of 2 trolleys x 3 shelves, the error, what its message holds)
BAD_SPEEDS = [
    ("a 1-D array", np.full(6, 4.0), ValueError, "not an array of shape (6,)"),
    ("a 3-D array", np.full((2, 3, 1), 4.0), ValueError, "not an array of shape (2, 3, 1)"),
    ("rows the wrong way round", np.full((3, 2), 4.0), ValueError,
     "2 rows (trolleys) of 3 (shelves), not an array of shape (3, 2)"),
    ("rows of unequal length", [[4.0, 4.0, 4.0], [4.0]], ValueError, "not rows of 3/1 speeds"),
    ("a string in a cell", [[4.0, 4.0, 4.0], [4.0, "x", 4.0]], TypeError,
     "hastighet[1][1]: must be a number in m/s, not str 'x'"),
    ("a speed the reader refuses", [[4.0, 4.0, 4.0], [4.0, -1.0, 4.0]], ScenarioError,
     "error: hastighet[1][1]: the air speed must be positive, not -1 m/s"),
]


class BadInputTest(unittest.TestCase):
    def test_each_bad_input_raises_its_error_with_its_words(self):
        for what, arguments, error, words in BAD_INPUT:
            with self.subTest(what):
                with self.assertRaises(error) as caught:
                    Tunnel(**arguments)
                self.assertIn(words, str(caught.exception))

    def test_every_text_utf8_cannot_hold_is_a_scenario_error_naming_it(self):
        # A lone surrogate, wherever a text goes to the scenario reader: (what makes
        # it, the key its message names, what the message says).
        lone = "holds a lone surrogate, which is no character"
        cases = [
            (lambda: Tunnel(produkt={"matvare": "\ud800"}), "produkt.matvare", f"'\\ud800' {lone}"),
            (lambda: Tunnel.from_toml("[produkt]\nmatvare = 'co\ud800d'\n"), "", "invalid utf-8"),
            (lambda: Tunnel.from_toml("/tmp/\ud800.toml"), "the file's name", f"'/tmp/\\ud800.toml' {lone}"),
            (lambda: tovrik.sweep(Tunnel(), {"produkt.matvare": ["cod", "\udfff"]}), "produkt.matvare", lone),
            (lambda: tovrik.sweep(Tunnel(), {"tunnel.\ud800": [240.0]}), "vary", lone),
        ]
        for make, key, words in cases:
            with self.subTest(key=key):
                error = self._raised(make)
                self.assertEqual([m.key for m in error.messages], [key])
                self.assertIn(words, str(error))

    def test_a_file_name_of_bytes_that_are_not_utf8_names_its_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, os.fsdecode(b"tunnel-\xff.toml"))
            with open(path, "w") as f:
                f.write("[tunnel]\ntemp = 240.0\n")
            tunnel = Tunnel.from_toml(path)
            self.assertEqual((tunnel.tunnel["temp"], tunnel.source), (240.0, path))
            with open(path, "w") as f:
                f.write("[tunnel]\nbredde = -1\n")
            self.assertTrue(str(self._raised(lambda: Tunnel.from_toml(path))).startswith(f"{path}:2: error:"))

    @staticmethod
    def _raised(make):
        try:
            make()
        except ScenarioError as error:
            return error
        raise AssertionError("no ScenarioError")

    def test_every_error_of_a_tunnel_at_once_with_its_key(self):
        with self.assertRaises(ScenarioError) as caught:
            Tunnel(tunnel={"bredde": 0.0, "luftCP": -1.0}, produkt={"antallPro": 0})
        keys = [m.key for m in caught.exception.messages]
        self.assertEqual(sorted(keys), ["produkt.antallPro", "tunnel.bredde", "tunnel.luftCP"])
        self.assertTrue(all(m.severity == "error" for m in caught.exception.messages))
        self.assertEqual(str(caught.exception).count("\n"), 2)

    def test_the_words_are_frysetunnels(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        # The same faults as a file for frysetunnel and as keyword sections.
        cases = [
            ("[tunnel]\ntemp = -35\n[hastighet]\nalle = 0\n", dict(tunnel={"temp": -35}, hastighet=0)),
            ("[produkt]\nantallVogner = 1099511627776\n", dict(produkt={"antallVogner": 2 ** 40})),
            ("[motstand]\nover = nan\nsiden = -1\n", dict(motstand={"over": float("nan"), "siden": -1})),
        ]
        for toml, arguments in cases:
            with self.subTest(toml):
                with tempfile.NamedTemporaryFile("w", suffix=".toml") as f:
                    f.write(toml)
                    f.flush()
                    printed = subprocess.run([FRYSETUNNEL, "run", f.name], capture_output=True, text=True)
                    # frysetunnel leads each line with FILE:LINE:; the rest is the message.
                    expected = [line.split(": ", 1)[1] for line in printed.stderr.splitlines()]
                self.assertEqual(printed.returncode, 2)
                with self.assertRaises(ScenarioError) as caught:
                    Tunnel(**arguments)
                self.assertEqual([m.line_text for m in caught.exception.messages], expected)

if __name__ == "__main__":
    unittest.main()
