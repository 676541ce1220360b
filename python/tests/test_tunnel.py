"""Tunnel and Result: parameters by name, and a run that agrees with the same
tunnel driven through the C interface."""

import unittest

import tovrik
from tovrik import TovrikError, Tunnel

from .reference import reference_run
from .tunnels import NOT_FROZEN, PULL_DOWN, TWO_BY_TWO, tunnel


class ParameterTest(unittest.TestCase):
    def test_unknown_name_names_the_nearest(self):
        cases = [
            ("tunnel", "Bredde", "bredde"),
            ("tunnel", "luftrho", "luftRHO"),
            ("produkt", "antallVogn", "antallVogner"),
            ("produkt", "hoyde", "Hoyde"),
            ("motstand", "side", "siden"),
        ]
        for section, name, nearest in cases:
            with self.subTest(section=section, name=name):
                with self.assertRaises(KeyError) as caught:
                    Tunnel(**{section: {name: 1.0}})
                message = str(caught.exception)
                self.assertIn(repr(name), message)
                self.assertIn(f"nearest known one is {nearest!r}", message)

    def test_values_of_the_wrong_kind(self):
        cases = [
            dict(produkt={"antallVogner": 2.0}),
            dict(produkt={"Bredde": "0.4"}),
            dict(tunnel={"temp": True}),
            dict(type=1.5),
            dict(hastighet=[[4.0, "fast"]], produkt={"antallVogner": 1, "antallHOY": 2}),
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    Tunnel(**arguments)

    def test_speeds_must_match_the_trolleys_and_shelves(self):
        counts = {"antallVogner": 2, "antallHOY": 2}
        for speeds in ([[4.0, 4.0]], [[4.0, 4.0], [4.0]], [[4.0, 4.0, 4.0], [4.0, 4.0]]):
            with self.subTest(speeds=speeds):
                with self.assertRaises(ValueError):
                    Tunnel(produkt=counts, hastighet=speeds)

    def test_rejected_value_raises_with_the_setting(self):
        for count in ("antallVogner", "antallHOY"):
            with self.subTest(count=count):
                with self.assertRaises(TovrikError) as caught:
                    Tunnel(produkt={count: 11}).run()
                error = caught.exception
                self.assertEqual(error.code, -111)
                self.assertEqual(error.function, "frysINT")
                self.assertIn(f"produkt.{count} = 11", str(error))


class AgreesWithTheCInterfaceTest(unittest.TestCase):
    """Each tunnel is run from Python first, all of them one after another, and
    only then compared, so a Result that read the library's live state would
    show the last run's values."""

    @classmethod
    def setUpClass(cls):
        cls.cases = {"TWO_BY_TWO": TWO_BY_TWO, "PULL_DOWN": PULL_DOWN, "NOT_FROZEN": NOT_FROZEN}
        cls.results = [tunnel(case).run() for case in cls.cases.values()]

    def test_same_as_the_c_interface(self):
        for (name, case), result in zip(self.cases.items(), self.results):
            with self.subTest(tunnel=name):
                self.assert_same(result, reference_run(case[1]))

    def assert_same(self, result, expected):
        self.assertEqual(
            (result.final_step, result.frozen, result.seconds, result.hms, result.entalpivarme),
            (expected["final_step"], expected["frozen"], expected["seconds"], expected["hms"],
             expected["entalpivarme"]))
        self.assertEqual(result.steps, list(range(2, expected["final_step"] + 1)))
        self.assertEqual(result.times, expected["times"])
        trolleys, shelves = result.trolleys, result.shelves
        # The air positions include the exit air, at trolley position `trolleys`.
        self.assertEqual(set(expected["air"]),
                         {(v, h) for v in range(trolleys + 1) for h in range(shelves)})
        for (vogn, hylle), air in expected["air"].items():
            self.assertEqual(result.air(vogn, hylle), air, (vogn, hylle))
        self.assertEqual(set(expected["fields"]),
                         {(v, h) for v in range(trolleys) for h in range(shelves)})
        for product, history in expected["fields"].items():
            self.assertEqual(result.heat_flow(*product), expected["heat_flow"][product])
            self.assertEqual(result.heat_removed(*product), expected["heat_removed"][product])
            for steg in range(result.final_step + 1):
                nodes = [t for row in result.field(*product, steg) for t in row]
                self.assertEqual(nodes, list(history[steg * 500:(steg + 1) * 500]), (product, steg))

    def test_outcomes_of_the_tunnels(self):
        two_by_two, pull_down, not_frozen = self.results
        self.assertTrue(two_by_two.frozen)
        self.assertTrue(pull_down.frozen)
        self.assertFalse(not_frozen.frozen)
        self.assertEqual(not_frozen.final_step, 799)
        for result in self.results:
            hours, minutes, seconds = result.hms
            self.assertEqual(hours * 3600 + minutes * 60 + seconds, result.seconds)
            self.assertEqual(result.times[-1], result.seconds)


class ResultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result = tunnel(TWO_BY_TWO).run(fields=[(1, 0)])

    def test_lists_have_one_entry_per_computed_step(self):
        result = self.result
        self.assertEqual(result.steps[0], 2)
        self.assertEqual(result.steps[-1], result.final_step)
        for values in (result.air(2, 1), result.heat_flow(0, 1), result.heat_removed(1, 0)):
            self.assertEqual(len(values), len(result.steps))

    def test_start_field_and_last_field(self):
        start = self.result.field(1, 0, 0)
        self.assertEqual((len(start), len(start[0])), (10, 50))
        self.assertEqual({t for row in start for t in row}, {278.15})
        last = self.result.field(1, 0, self.result.final_step)
        # The ring nodes of a computed step hold the air that the product meets.
        self.assertEqual(last[0][0], self.result.air(1, 0)[-1])

    def test_indices_outside_the_run(self):
        result = self.result
        with self.assertRaises(IndexError):
            result.air(3, 0)
        with self.assertRaises(IndexError):
            result.heat_flow(2, 0)
        with self.assertRaises(IndexError):
            result.heat_removed(0, 2)
        with self.assertRaises(IndexError):
            result.field(1, 0, result.final_step + 1)
        with self.assertRaisesRegex(LookupError, "did not copy the field of trolley 0, shelf 0"):
            result.field(0, 0, 2)

    def test_fields_asked_for_outside_the_tunnel(self):
        with self.assertRaises(IndexError):
            tunnel(TWO_BY_TWO).run(fields=[(0, 2)])


if __name__ == "__main__":
    unittest.main()
