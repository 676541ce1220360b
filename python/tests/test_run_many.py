"""run_many: tunnels in worker processes give what runs one after another give."""

import unittest

import tovrik
from tovrik import TovrikError, Tunnel

from .tunnels import NOT_FROZEN, PULL_DOWN, TWO_BY_TWO, tunnel


class RunManyTest(unittest.TestCase):
    def test_same_results_in_order_as_one_after_another(self):
        # Three tunnels with different final steps, so results out of order would show.
        tunnels = [tunnel(case) for case in (PULL_DOWN, NOT_FROZEN, TWO_BY_TWO)]
        one_after_another = [t.run() for t in tunnels]
        self.assertEqual(len({r.final_step for r in one_after_another}), 3)
        for processes in (None, 2):
            with self.subTest(processes=processes):
                self.assertEqual(tovrik.run_many(tunnels, processes=processes), one_after_another)

    def test_an_error_in_a_worker_reaches_the_caller(self):
        tunnels = [tunnel(TWO_BY_TWO), Tunnel(produkt={"antallHOY": 11})]
        with self.assertRaises(TovrikError) as caught:
            tovrik.run_many(tunnels, processes=2, fields=False)
        self.assertEqual(caught.exception.code, -111)
        self.assertIn("produkt.antallHOY = 11", str(caught.exception))

    def test_no_tunnels(self):
        self.assertEqual(tovrik.run_many([]), [])


if __name__ == "__main__":
    unittest.main()
