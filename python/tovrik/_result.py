"""The results of one run: numpy arrays over the layer's results, and its summary."""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Tuple

import numpy as np


class Result:
    """What one run gives. Every array is indexed by the step, 0 .. final_step; steps
    0 and 1 hold the start state, and the first computed step is 2.

    times:        (steps,) simulated seconds at the end of each step
    air:          (trolleys + 1, shelves, steps) air met by each trolley on each
                  shelf, K; air[trolleys] is the exit air, after the last trolley
                  (no positions at all without trolleys)
    heat_flow:    (trolleys, shelves, steps) heat flow from each product, W
    heat_removed: (trolleys, shelves, steps) heat removed from it so far, J
    coefficient:  (trolleys, shelves, steps) surface heat-transfer coefficient it
                  met, W/(m²·K); 0 at steps 0 and 1, where no product step ran
    warmest, coldest: (trolleys, shelves, steps) its warmest and coldest interior
                  node, K
    load:         (steps,) the tunnel's refrigeration load, W, as frysetunnel
                  reports it
    warmest_node: (steps,) warmest node of all products, ring included, K
    field(vogn, hylle): (steps, 10, 50) its node temperatures, K, row 0 on the top
                  face; for the products the run kept (see Tunnel.run's fields)
    depth, across: (10,) and (50,) where the node rows and columns lie, m, from the
                  top face and from the first side face
    summary:      every figure of `frysetunnel run --json -`, with its keys
    model_warnings: the model's warnings of the run, (text, count) each

    The arrays are read-only. A result holds 8 bytes a value: 48 bytes a product
    and step for the series, and 4 KB more for each field kept (the default
    tunnel: 0.67 MB, and 54 MB more with every field); the model of the run is gone.
    """

    def __init__(self, raw: dict):
        self.summary: dict = raw["summary"]
        self.model_warnings: List[Tuple[str, int]] = raw["model_warnings"]
        self.times: np.ndarray = raw["times"]
        self.air: np.ndarray = raw["air"]
        self.heat_flow: np.ndarray = raw["heat_flow"]
        self.heat_removed: np.ndarray = raw["heat_removed"]
        self.coefficient: np.ndarray = raw["coefficient"]
        self.warmest: np.ndarray = raw["warmest"]
        self.coldest: np.ndarray = raw["coldest"]
        self.load: np.ndarray = raw["load"]
        self.warmest_node: np.ndarray = raw["warmest_node"]
        self.depth: np.ndarray = raw["depth"][:, 0]
        self.across: np.ndarray = raw["across"][0, :]
        self._fields = raw["fields"]
        self._field_index = {tuple(p): k for k, p in enumerate(raw["field_products"])}
        self._read_only()

    def _read_only(self) -> None:
        for array in vars(self).values():
            if isinstance(array, np.ndarray):
                array.flags.writeable = False

    def __setstate__(self, state: Dict[str, Any]) -> None:
        # numpy makes the arrays of a pickle writeable; a result's stay read-only.
        vars(self).update(state)
        self._read_only()

    @property
    def final_step(self) -> int:
        """The step at which the run ended."""
        return self.summary["finalStep"]

    @property
    def frozen(self) -> bool:
        """Whether every product reached the required end temperature within the
        step table, as frysetunnel judges it; never for a run that broke down."""
        return self.summary["frozen"]

    @property
    def broke_down(self) -> Optional[dict]:
        """Where the run's arithmetic broke down, or None: the first step at which a
        product's temperatures, the air after it or its heat flow became NaN or
        infinite, or a temperature fell to absolute zero or below, as the summary's
        brokeDown (step, seconds, vogn, hylle, cause). Nothing the run gives from
        there on means anything."""
        return self.summary["brokeDown"]

    @property
    def seconds(self) -> int:
        """Simulated seconds up to the end of the final step."""
        return self.summary["simulatedSeconds"]

    @property
    def trolleys(self) -> int:
        return self.heat_flow.shape[0]

    @property
    def shelves(self) -> int:
        return self.heat_flow.shape[1]

    @property
    def steps(self) -> np.ndarray:
        """The computed steps, 2 .. final_step."""
        return np.arange(2, self.final_step + 1)

    @property
    def fields(self) -> List[Tuple[int, int]]:
        """The (vogn, hylle) products whose fields the run kept."""
        return list(self._field_index)

    def field(self, vogn: int, hylle: int) -> np.ndarray:
        """The node temperatures of the product on trolley `vogn`, shelf `hylle`,
        at every step: an array (steps, 10, 50) in K."""
        try:
            return self._fields[self._field_index[(vogn, hylle)]]
        except KeyError:
            if 0 <= vogn < self.trolleys and 0 <= hylle < self.shelves:
                raise LookupError(f"field: the run did not keep the field of trolley {vogn}, shelf {hylle} "
                                  f"(see the fields argument of Tunnel.run)") from None
            raise IndexError(f"field: trolley {vogn}, shelf {hylle} does not exist: the run has "
                             f"{self.trolleys} trolleys and {self.shelves} shelves") from None

    def to_dataframe(self):
        """The series of the computed steps as a pandas DataFrame indexed by step,
        with the columns of frysetunnel's CSV files: time_s, air_v{V}_h{H}_K and
        exit_h{H}_K (air.csv), heat_v{V}_h{H}_W (heatflow.csv),
        removed_v{V}_h{H}_J (heatremoved.csv), warmest_v{V}_h{H}_K and
        coldest_v{V}_h{H}_K (warmest.csv, coldest.csv),
        coefficient_v{V}_h{H}_W_per_m2K (coefficient.csv) and load_W (load.csv)."""
        try:
            import pandas as pd
        except ImportError as error:
            raise ImportError("to_dataframe needs pandas (Debian: python3-pandas)") from error
        computed = slice(2, self.final_step + 1)
        products = [(v, h) for v in range(self.trolleys) for h in range(self.shelves)]
        columns = {"time_s": self.times[computed]}
        columns.update({f"air_v{v}_h{h}_K": self.air[v, h, computed] for v, h in products})
        if self.trolleys > 0:
            columns.update({f"exit_h{h}_K": self.air[self.trolleys, h, computed] for h in range(self.shelves)})
        for prefix, table, unit in (("heat", self.heat_flow, "W"), ("removed", self.heat_removed, "J"),
                                    ("warmest", self.warmest, "K"), ("coldest", self.coldest, "K")):
            columns.update({f"{prefix}_v{v}_h{h}_{unit}": table[v, h, computed] for v, h in products})
        columns.update({f"coefficient_v{v}_h{h}_W_per_m2K": self.coefficient[v, h, computed] for v, h in products})
        columns["load_W"] = self.load[computed]
        return pd.DataFrame(columns, index=pd.Index(self.steps, name="step"))

    def __repr__(self) -> str:
        state = "broke down" if self.broke_down else "frozen" if self.frozen else "not frozen"
        return (f"<tovrik.Result: {state} at step {self.final_step}, {self.seconds} s, "
                f"{self.trolleys} trolleys x {self.shelves} shelves, fields of {len(self._field_index)} products>")
