"""The properties of a tunnel's product against temperature, as its run uses them."""

from __future__ import annotations

from typing import Any, Dict, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from . import _tovrik
from ._result import _needs

Array = NDArray[np.float64]

# (attribute, column of to_dataframe, unit, meaning)
_COLUMNS = [
    ("enthalpy", "enthalpy_J_per_kg", "J/kg", "enthalpy, zero where the model puts it"),
    ("heat_capacity", "heatCapacity_J_per_kgK", "J/(kg K)", "apparent heat capacity, latent heat included"),
    ("conductivity", "conductivity_W_per_mK", "W/(m K)", "thermal conductivity"),
    ("density", "density_kg_per_m3", "kg/m3", "density"),
    ("ice_fraction", "iceFraction", "", "mass of ice per mass of product; NaN where the model does not say"),
]


class Properties:
    """The product's properties at the temperatures asked for, each a read-only numpy
    array of their shape, per kilogram and in SI units:

    temperature:   K, as asked for
    enthalpy:      J/kg, zero where the model puts it (the fitted curves: at the
                   freezing point, approached from above)
    heat_capacity: apparent heat capacity, latent heat included, J/(kg·K)
    conductivity:  W/(m·K)
    density:       kg/m³
    ice_fraction:  mass of ice per mass of product; NaN where the model does not
                   say (the fitted curves give the latent heat, not the ice)
    model:         which property model the run uses, in words
    freezing_point: where the product starts to freeze, K

    They are the numbers frysetunnel curves prints and the page draws.
    """

    temperature: Array
    enthalpy: Array
    heat_capacity: Array
    conductivity: Array
    density: Array
    ice_fraction: Array
    model: str
    freezing_point: float

    def __init__(self, raw: Dict[str, Any], shape: Tuple[int, ...]):
        self.model = raw["model"]
        self.freezing_point = raw["freezing_point"]
        for name in ("temperature", *(c[0] for c in _COLUMNS)):
            values = raw[name].reshape(shape)
            values.flags.writeable = False
            setattr(self, name, values)

    def to_dataframe(self) -> Any:
        """The properties as a pandas DataFrame, one row per temperature (flattened),
        under the column names of frysetunnel curves --csv."""
        pd = _needs("pandas", "python3-pandas", "to_dataframe")
        frame = pd.DataFrame({column: getattr(self, name).ravel() for name, column, _, _ in _COLUMNS},
                             index=pd.Index(self.temperature.ravel(), name="temperature_K"))
        frame.attrs["units"] = {column: unit for _, column, unit, _ in _COLUMNS}
        return frame

    def __repr__(self) -> str:
        return f"Properties({self.model}, {self.temperature.size} temperatures)"


def properties(scenario: _tovrik.Scenario, T: Optional[Any]) -> Properties:
    """The properties of the scenario's product at T K (a number or anything numpy
    makes an array of), or at the whole degrees of its range without T."""
    if T is None:
        raw = _tovrik.properties(scenario, None)
        return Properties(raw, raw["temperature"].shape)
    if isinstance(T, (str, bytes)):
        raise TypeError(f"T: give temperatures in K as numbers, not {type(T).__name__} {T!r}")
    temperatures = np.asarray(T, dtype=np.float64)
    return Properties(_tovrik.properties(scenario, temperatures.ravel().tolist()), temperatures.shape)
