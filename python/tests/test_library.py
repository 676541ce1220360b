"""The thin layer: finding the library, the status table and the errors."""

import pickle
import tempfile
import unittest
from pathlib import Path

import tovrik
from tovrik import STATUS, RUN_RESULTS, TovrikError

from .reference import header_status_lists


class StatusTableTest(unittest.TestCase):
    def test_table_matches_the_header(self):
        status, run = header_status_lists()
        self.assertEqual(STATUS, status)
        self.assertEqual({value: name for value, (name, _) in RUN_RESULTS.items()}, run)


class StatusErrorTest(unittest.TestCase):
    """Every non-zero status raises TovrikError with its code, function,
    identifier and the code's meaning in words."""

    # (function, arguments, expected code)
    CASES = [
        ("frys", ("d", 1.0), -100),
        ("frys", ("", 1.0), -100),
        ("frys", (None, 1.0), -100),
        ("frysINT", ("A", 1), -110),
        ("frysINT", ("G", 11), -111),
        ("frysINT", ("O", -1), -111),
        ("frysHASTIGHET", ("D", 0, 0, 1.0), -113),
        ("frysHASTIGHET", ("C", 10, 0, 1.0), -114),
        ("hentDIV", ("E", 0), -10),
        ("hentDIV", ("A", 800), -11),
        ("hentDIV2", ("D", 0), -10),
        ("hentDIV2", ("E", -1), -11),
        ("frysHentVariabelverdi", ("P", ), -104),
        ("frysHentVariabelverdiINT", ("Z", ), -101),
        ("frysHentResultatVogn", ("x", -1, 0, 0), -102),
        ("frysHentResultatVogn", ("x", 0, 0, 0), -103),
        ("frysHentResultatVogn", ("S", 0, 10, 0), -105),
        ("frysHentTempFelt", ("TEMPX", 0, 0, 0, 0, 0), -112),
        ("frysHentTempFelt", ("temp", 0, 0, 0, 0, 0), -112),
        ("frysHentTempFelt", ("TEMP", 0, 0, 0, 50, 0), -115),
    ]

    def test_every_code_raises_with_its_meaning(self):
        lib = tovrik.library()
        for function, arguments, code in self.CASES:
            with self.subTest(function=function, arguments=arguments):
                with self.assertRaises(TovrikError) as caught:
                    getattr(lib, function)(*arguments)
                error = caught.exception
                self.assertEqual((error.code, error.function, error.identifier),
                                 (code, function, arguments[0]))
                name, text = STATUS[code]
                self.assertEqual(error.name, name)
                self.assertIn(text, str(error))
                self.assertIn(str(code), str(error))

    def test_every_code_of_the_table_is_reached(self):
        reached = {code for _, _, code in self.CASES}
        self.assertEqual(reached, set(STATUS) - {0})

    def test_accepted_calls_return_the_value(self):
        lib = tovrik.library()
        lib.frys("Dxyz", 251.5)
        self.assertEqual(lib.frysHentVariabelverdi(b"D"), 251.5)
        lib.frysINT("N", -3)
        self.assertEqual(lib.frysHentVariabelverdiINT("N"), -3)

    def test_integers_beyond_32_bits_are_refused_before_the_call(self):
        lib = tovrik.library()
        lib.frysINT("G", 1)
        with self.assertRaises(OverflowError):
            lib.frysINT("G", 2 ** 32 + 2)
        self.assertEqual(lib.frysHentVariabelverdiINT("G"), 1)

    def test_error_survives_pickling(self):
        error = TovrikError(-111, "frysINT", "G", "produkt.antallVogner = 11")
        copy = pickle.loads(pickle.dumps(error))
        self.assertEqual((copy.code, copy.function, copy.identifier, copy.detail, str(copy)),
                         (error.code, error.function, error.identifier, error.detail, str(error)))

    def test_bad_counts_from_frysTunnel(self):
        error = TovrikError(-1, "frysTunnel")
        self.assertEqual(error.name, "TOVRIK_RUN_BAD_COUNTS")
        self.assertIn("outside 0..10", str(error))


class LocateLibraryTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.beside = Path(directory.name) / "package" / "libtovrik.so"
        self.build = Path(directory.name) / "build" / "libtovrik.so"

    def make(self, path):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.touch()

    def test_variable_wins_over_the_places(self):
        chosen = self.build.with_name("other.so")
        self.make(chosen)
        self.make(self.beside)
        self.assertEqual(tovrik.locate_library({"TOVRIK_LIBRARY": str(chosen)}, [self.beside]),
                         chosen)

    def test_variable_naming_a_missing_file(self):
        with self.assertRaises(tovrik.LibraryNotFoundError) as caught:
            tovrik.locate_library({"TOVRIK_LIBRARY": str(self.build)}, [self.beside])
        self.assertIn(f"TOVRIK_LIBRARY is set to {self.build}", str(caught.exception))

    def test_places_in_order(self):
        self.make(self.build)
        self.assertEqual(tovrik.locate_library({}, [self.beside, self.build]), self.build)
        self.make(self.beside)
        self.assertEqual(tovrik.locate_library({}, [self.beside, self.build]), self.beside)

    def test_nothing_found_says_where_and_how(self):
        with self.assertRaises(tovrik.LibraryNotFoundError) as caught:
            tovrik.locate_library({}, [self.beside, self.build])
        message = str(caught.exception)
        for text in (str(self.beside), str(self.build), "TOVRIK_LIBRARY="):
            self.assertIn(text, message)


if __name__ == "__main__":
    unittest.main()
