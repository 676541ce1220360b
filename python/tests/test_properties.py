"""Tunnel.properties: the product's properties against temperature, the numbers that
frysetunnel curves prints."""

import os
import subprocess
import unittest

import numpy as np

import tovrik
from tovrik import Tunnel

FRYSETUNNEL = os.environ.get("FRYSETUNNEL")

# How far the fitted enthalpy steps up at the freezing point, J/kg: the continuous
# curves of the controlled scheme lower the piece above it by this much.
STEP_AT_FREEZING = 3328.9358764411077


class PropertiesTest(unittest.TestCase):
    def test_default_range_is_frysetunnel_curves_to_the_bit(self):
        if FRYSETUNNEL is None:
            self.skipTest("FRYSETUNNEL is not set: run through ctest")
        p = Tunnel().properties()
        csv = subprocess.run([FRYSETUNNEL, "curves", "--csv"], check=True, capture_output=True, text=True).stdout
        rows = [line.split(",") for line in csv.splitlines()[1:]]
        self.assertEqual(len(rows), 41)  # -35 .. 5 °C in whole degrees
        self.assertEqual(p.temperature.shape, (41,))
        for name, column in [("temperature", 0), ("enthalpy", 1), ("heat_capacity", 2), ("conductivity", 3),
                             ("density", 4)]:
            np.testing.assert_array_equal(getattr(p, name), [float(r[column]) for r in rows], err_msg=name)
        self.assertTrue(all(r[5] == "" for r in rows))
        self.assertTrue(np.isnan(p.ice_fraction).all(), "the fitted curves do not give the ice")

    def test_values_of_the_fitted_curves_in_si_units(self):
        # The fitted curves at -20, -5 and 20 °C, to three figures: h in kJ/kg, c in kJ/(kg K), k in W/(m K).
        p = Tunnel(produkt={"Tetthet": 980.0}).properties([253.15, 268.15, 293.15])
        self.assertEqual(p.model, "fitted curves")
        self.assertAlmostEqual(p.freezing_point, 270.95, places=12)
        np.testing.assert_allclose(p.enthalpy, [-252e3, -145e3, 83.3e3], rtol=3e-3)
        np.testing.assert_allclose(p.heat_capacity, [3.14e3, 23.6e3, 3.739e3], rtol=3e-3)
        np.testing.assert_allclose(p.conductivity, [1.68, 1.19, 0.532], rtol=3e-3)
        np.testing.assert_array_equal(p.density, 980.0)

    def test_the_controlled_scheme_has_the_continuous_curves(self):
        T = np.array([250.0, 270.0, 272.0, 290.0])
        fitted = Tunnel(beregning={"valg": 0}).properties(T)
        continuous = Tunnel(beregning={"valg": 2}).properties(T)
        self.assertIn("continuous", continuous.model)
        np.testing.assert_array_equal(continuous.enthalpy[:2], fitted.enthalpy[:2])
        np.testing.assert_allclose(fitted.enthalpy[2:] - continuous.enthalpy[2:], STEP_AT_FREEZING, rtol=1e-9)
        np.testing.assert_array_equal(continuous.heat_capacity, fitted.heat_capacity)

    def test_arrays_take_the_shape_of_the_temperatures_and_are_read_only(self):
        t = Tunnel()
        grid = np.linspace(250.0, 280.0, 6).reshape(2, 3)
        p = t.properties(grid)
        for name in ("temperature", "enthalpy", "heat_capacity", "conductivity", "density", "ice_fraction"):
            self.assertEqual(getattr(p, name).shape, (2, 3), name)
            with self.assertRaises(ValueError, msg=name):
                getattr(p, name)[0, 0] = 1.0
        np.testing.assert_array_equal(p.enthalpy.ravel(), t.properties(grid.ravel()).enthalpy)
        self.assertEqual(t.properties(260.0).enthalpy.shape, ())
        self.assertEqual(t.properties([]).enthalpy.shape, (0,))
        self.assertIsInstance(p, tovrik.Properties)

    def test_temperatures_no_product_has_are_refused(self):
        t = Tunnel()
        for bad in [0.0, -5.0, 193.0, 373.5, float("nan"), float("inf"), [260.0, 0.0]]:
            with self.subTest(bad=bad), self.assertRaisesRegex(ValueError, "hold from 193.15 K to 373.15 K"):
                t.properties(bad)
        with self.assertRaisesRegex(ValueError, "hold from 233.15 K"):
            Tunnel(produkt={"matvare": "cod"}).properties(230.0)
        with self.assertRaises(TypeError):
            t.properties("260")

    def test_a_food_by_name_has_ice_below_its_freezing_point(self):
        p = Tunnel(produkt={"matvare": "cod"}).properties([250.0, 265.0, 280.0])
        self.assertTrue(p.model.startswith("from its composition: cod"), p.model)
        self.assertLess(p.freezing_point, 273.15)
        self.assertGreater(p.ice_fraction[0], p.ice_fraction[1])
        self.assertGreater(p.ice_fraction[1], 0.0)
        self.assertEqual(p.ice_fraction[2], 0.0)

    def test_a_composition_of_its_own_and_its_refusals(self):
        own = Tunnel(sammensetning={"vann": 0.75, "protein": 0.2, "fett": 0.03, "aske": 0.02})
        p = own.properties([250.0, 280.0])
        self.assertTrue(p.model.startswith("from its composition: composition water 0.75"), p.model)
        self.assertGreater(p.ice_fraction[0], 0.0)
        self.assertLess(p.ice_fraction[0], 0.75)
        with self.assertRaisesRegex(tovrik.ScenarioError, "add up to 0.9"):
            Tunnel(sammensetning={"vann": 0.7, "protein": 0.2})
        with self.assertRaises(tovrik.ScenarioError):
            Tunnel(produkt={"matvare": "cod"}, sammensetning={"vann": 0.8, "protein": 0.2})
        with self.assertRaisesRegex(tovrik.ScenarioError, "cod"):
            Tunnel(produkt={"matvare": "cood"})

    def test_dataframe_has_the_columns_of_the_csv(self):
        try:
            import pandas  # noqa: F401
        except ImportError:
            self.skipTest("pandas is not installed")
        frame = Tunnel().properties([260.0, 280.0]).to_dataframe()
        self.assertEqual(list(frame.columns), ["enthalpy_J_per_kg", "heatCapacity_J_per_kgK", "conductivity_W_per_mK",
                                               "density_kg_per_m3", "iceFraction"])
        self.assertEqual(frame.index.name, "temperature_K")
        self.assertEqual(list(frame.index), [260.0, 280.0])


if __name__ == "__main__":
    unittest.main()
