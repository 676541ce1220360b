"""A tunnel set by the model's own names, its run, and runs in parallel processes.

The library holds one model per process. A Tunnel run sets every parameter
of that model, runs it and copies the results into the Result it returns, so
a later run in the same process does not change an earlier Result. To run
tunnels side by side, use run_many, which gives each run a process of its own.
"""

from __future__ import annotations

import difflib
import numbers
import os
import threading
from array import array
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass, field as dataclass_field
from typing import Collection, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from .clib import COLUMNS, ROWS, Library, library
from .status import TovrikError

# The parameters of a tunnel by section and name: the identifier that sets it
# (frys for float, frysINT for int) and the value it takes when left out. The
# values left out are those of frysetunnel's built-in default tunnel.
PARAMETERS: Dict[str, Dict[str, Tuple[str, type, Union[float, int]]]] = {
    "tunnel": {
        "bredde": ("A", float, 1.2),     # tunnel width, m
        "hoyde": ("B", float, 2.2),      # tunnel height, m
        "temp": ("D", float, 238.15),    # supply air, K
        "luftRHO": ("E", float, 1.45),   # air density, kg/m3
        "luftCP": ("F", float, 1005.0),  # air specific heat, J/(kg K)
    },
    "produkt": {
        "Bredde": ("H", float, 0.40),      # product width, m
        "Hoyde": ("I", float, 0.10),       # product height, m
        "Lengde": ("J", float, 0.60),      # product length along the air flow, m
        "Tetthet": ("K", float, 1050.0),   # product density, kg/m3
        "starttemp": ("L", float, 278.15), # start temperature, K
        "sluttemp": ("M", float, 255.15),  # required end temperature, K
        "antallVogner": ("G", int, 6),     # trolleys
        "antallHOY": ("O", int, 8),        # shelves per trolley
        "antallPro": ("N", int, 16),       # products side by side in the tunnel
    },
    "motstand": {
        "over": ("P", float, 0.02),   # top-face resistance, m2 K/W
        "siden": ("Q", float, 0.02),  # side-face resistance, m2 K/W
        "under": ("R", float, 0.03),  # bottom-face resistance, m2 K/W
    },
}
DEFAULT_HASTIGHET = 4.0  # air speed at every trolley and shelf, m/s
DEFAULT_TYPE = 0         # constant supply air

# Which products' temperature fields a run copies: all (True), none (False), or
# the listed (vogn, hylle) pairs.
Fields = Union[bool, Collection[Tuple[int, int]]]

# A Tunnel run holds the process's model from its first setting to the last
# value it copies, so that two threads cannot mix their parameters.
_model_lock = threading.RLock()


def _is_number(value) -> bool:
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _checked_value(where: str, kind: type, value):
    if kind is int:
        if not isinstance(value, numbers.Integral) or isinstance(value, bool):
            raise TypeError(f"{where} must be an integer, not {value!r}")
        return int(value)
    if not _is_number(value):
        raise TypeError(f"{where} must be a number, not {value!r}")
    return float(value)


def _nearest(name: str, known: Mapping[str, object]) -> str:
    """The known name most like `name`, letter case aside (the model's names mix
    cases: tunnel hoyde, produkt Hoyde, luftRHO)."""
    by_lower = {k.lower(): k for k in known}
    return by_lower[difflib.get_close_matches(name.lower(), list(by_lower), n=1, cutoff=0.0)[0]]


def _settings(section: str, given: Optional[Mapping[str, Union[float, int]]]) -> dict:
    """The section's values: the defaults with `given` laid over them."""
    known = PARAMETERS[section]
    values = {name: default for name, (_, _, default) in known.items()}
    for name, value in (given or {}).items():
        if name not in known:
            raise KeyError(f"unknown name {name!r} in {section}; "
                           f"the nearest known one is {_nearest(str(name), known)!r}")
        values[name] = _checked_value(f"{section}.{name}", known[name][1], value)
    return values


def _speeds(hastighet, trolleys: int, shelves: int) -> List[List[float]]:
    """hastighet[vogn][hylle], m/s: one number for every trolley and shelf, or
    a nested list with one row per trolley and one entry per shelf."""
    if _is_number(hastighet):
        return [[float(hastighet)] * max(shelves, 0) for _ in range(max(trolleys, 0))]
    rows = list(hastighet)
    if len(rows) != trolleys or any(len(row) != shelves for row in rows):
        raise ValueError(f"hastighet must be one number or {trolleys} rows (trolleys) of "
                         f"{shelves} speeds (shelves), not {hastighet!r}")
    return [[_checked_value(f"hastighet[{v}][{h}]", float, speed) for h, speed in enumerate(row)]
            for v, row in enumerate(rows)]


class Tunnel:
    """A tunnel freezer, its air, its products and their packaging.

    Parameters are set by the model's own names, in SI units and kelvin:
        tunnel:   bredde, hoyde (cross-section, m), temp (supply air, K),
                  luftRHO (kg/m3), luftCP (J/(kg K))
        produkt:  Bredde, Hoyde, Lengde (m), Tetthet (kg/m3), starttemp,
                  sluttemp (K), antallVogner, antallHOY, antallPro (counts)
        motstand: over, siden, under (packaging resistances, m2 K/W)
        hastighet: air speed past every product, m/s: one number, or a
                  nested list hastighet[vogn][hylle]
        type:     supply-air mode: 1 = the built-in pull-down curve, never
                  colder than tunnel temp; any other value = constant temp
    A name left out takes the value of frysetunnel's default tunnel (see
    PARAMETERS). An unknown name raises KeyError naming the nearest known one;
    a value the library rejects raises TovrikError when the tunnel runs.
    """

    def __init__(self, tunnel: Optional[Mapping[str, float]] = None,
                 produkt: Optional[Mapping[str, Union[float, int]]] = None,
                 motstand: Optional[Mapping[str, float]] = None,
                 hastighet: Union[float, Sequence[Sequence[float]]] = DEFAULT_HASTIGHET,
                 type: int = DEFAULT_TYPE):
        self.tunnel = _settings("tunnel", tunnel)
        self.produkt = _settings("produkt", produkt)
        self.motstand = _settings("motstand", motstand)
        self.hastighet = _speeds(hastighet, self.produkt["antallVogner"], self.produkt["antallHOY"])
        self.type = _checked_value("type", int, type)

    def __repr__(self) -> str:
        return (f"Tunnel(tunnel={self.tunnel!r}, produkt={self.produkt!r}, "
                f"motstand={self.motstand!r}, hastighet={self.hastighet!r}, type={self.type!r})")

    def run(self, fields: Fields = True) -> "Result":
        """Sets every parameter of the process's model, runs it and returns a
        copy of its results.

        fields: which products' temperature fields to copy, at every step:
        True for all, False for none, or a collection of (vogn, hylle) pairs.
        Each product-step takes 500 library calls, about a millisecond, so
        the fields of many products over many steps take many seconds;
        Result.field is available for the products copied.
        """
        copied = _copied_products(fields, self.produkt["antallVogner"], self.produkt["antallHOY"])
        with _model_lock:
            lib = library()
            self._set(lib)
            frozen = lib.frysTunnel() == 0
            return Result.read(lib, frozen, copied)

    def _set(self, lib: Library) -> None:
        for section in ("produkt", "tunnel", "motstand"):
            for name, value in getattr(self, section).items():
                identifier, kind, _ = PARAMETERS[section][name]
                setter = lib.frysINT if kind is int else lib.frys
                _setting(f"{section}.{name} = {value!r}", setter, identifier, value)
        _setting(f"type = {self.type!r}", lib.frys, "C", float(self.type))
        for vogn, row in enumerate(self.hastighet):
            for hylle, speed in enumerate(row):
                _setting(f"hastighet[{vogn}][{hylle}] = {speed!r}", lib.frysHASTIGHET, "C",
                         vogn, hylle, speed)


def _setting(detail: str, setter, *arguments) -> None:
    try:
        setter(*arguments)
    except TovrikError as error:
        raise TovrikError(error.code, error.function, error.identifier, detail) from None


@dataclass
class Result:
    """The results of one run, copied from the library when it ended.

    final_step: the step at which every product was frozen (799 if not frozen).
    frozen: whether every product passed the stop test by step 799.
    seconds: simulated seconds up to the end of the final step.
    hms: the same as (hours, minutes, seconds).
    entalpivarme: heat to take one product from its start to its stop
        temperature, J.
    trolleys, shelves: the counts of the run.
    steps: the computed steps, 2 .. final_step. Steps 0 and 1 hold the start
        state and are not computed; every list that the methods air,
        heat_flow and heat_removed return has one entry per element of steps,
        in that order.
    times: the simulated seconds at the end of each of steps.
    """

    final_step: int
    frozen: bool
    seconds: int
    hms: Tuple[int, int, int]
    entalpivarme: float
    trolleys: int
    shelves: int
    steps: List[int] = dataclass_field(repr=False)
    times: List[int] = dataclass_field(repr=False)
    _air: Dict[Tuple[int, int], array] = dataclass_field(repr=False)
    _heat_flow: Dict[Tuple[int, int], array] = dataclass_field(repr=False)
    _heat_removed: Dict[Tuple[int, int], array] = dataclass_field(repr=False)
    _fields: Dict[Tuple[int, int], array] = dataclass_field(repr=False)

    @classmethod
    def read(cls, lib: Library, frozen: bool, copied: List[Tuple[int, int]]) -> "Result":
        """Copies the results of the run that has just ended in `lib`, with the
        temperature fields of the `copied` products."""
        final = lib.hentDIV("D", 0)
        trolleys = lib.frysHentVariabelverdiINT("G")
        shelves = lib.frysHentVariabelverdiINT("O")
        steps = list(range(2, final + 1))

        def per_step(identifier: str, vogn: int, hylle: int) -> array:
            return array("d", (lib.frysHentResultatVogn(identifier, vogn, hylle, s) for s in steps))

        products = [(v, h) for v in range(trolleys) for h in range(shelves)]
        air_positions = [(v, h) for v in range(trolleys + 1) for h in range(shelves)]
        return cls(
            final_step=final,
            frozen=frozen,
            seconds=lib.hentDIV2("E", final),
            hms=tuple(lib.frysHentVariabelverdiINT(i) for i in ("W", "X", "Y")),
            entalpivarme=lib.frysHentVariabelverdi("Z"),
            trolleys=trolleys,
            shelves=shelves,
            steps=steps,
            times=[lib.hentDIV2("E", s) for s in steps],
            _air={p: per_step("S", *p) for p in air_positions},
            _heat_flow={p: per_step("Q", *p) for p in products},
            _heat_removed={p: per_step("R", *p) for p in products},
            _fields={p: _history(lib, *p, final) for p in copied},
        )

    def _product(self, table: dict, vogn: int, hylle: int, what: str, last_trolley: int):
        try:
            return table[(vogn, hylle)]
        except KeyError:
            raise IndexError(f"{what}: trolley {vogn}, shelf {hylle} outside the run's "
                             f"trolleys 0..{last_trolley} and shelves 0..{self.shelves - 1}") from None

    def air(self, vogn: int, hylle: int) -> List[float]:
        """Air temperature met by trolley `vogn` on shelf `hylle` in each of
        steps, K. With vogn = trolleys, the exit air of that shelf."""
        return list(self._product(self._air, vogn, hylle, "air", self.trolleys))

    def heat_flow(self, vogn: int, hylle: int) -> List[float]:
        """Heat flow from the product into the air during each of steps, W."""
        return list(self._product(self._heat_flow, vogn, hylle, "heat_flow", self.trolleys - 1))

    def heat_removed(self, vogn: int, hylle: int) -> List[float]:
        """Heat removed from the product up to the end of each of steps, J."""
        return list(self._product(self._heat_removed, vogn, hylle, "heat_removed",
                                  self.trolleys - 1))

    def field(self, vogn: int, hylle: int, steg: int) -> List[List[float]]:
        """The product's node temperatures at the end of step `steg`, K, as 10
        rows (row 0 on the top face) of 50 columns. `steg` may be any step
        0 .. final_step: steps 0 and 1 hold the start temperature."""
        if (vogn, hylle) not in self._fields and (vogn, hylle) in self._heat_flow:
            raise LookupError(f"field: the run did not copy the field of trolley {vogn}, "
                              f"shelf {hylle} (see the fields argument of Tunnel.run)")
        history = self._product(self._fields, vogn, hylle, "field", self.trolleys - 1)
        if not 0 <= steg <= self.final_step:
            raise IndexError(f"field: step {steg} outside 0..{self.final_step}")
        start = steg * ROWS * COLUMNS
        return [list(history[start + i * COLUMNS:start + (i + 1) * COLUMNS]) for i in range(ROWS)]


def _copied_products(fields: Fields, trolleys: int, shelves: int) -> List[Tuple[int, int]]:
    """The products whose fields a run copies, in run order; a pair outside
    the tunnel's trolleys and shelves raises IndexError."""
    products = [(v, h) for v in range(trolleys) for h in range(shelves)]
    if fields is True or fields is False:
        return products if fields else []
    wanted = {(int(v), int(h)) for v, h in fields}
    unknown = sorted(wanted.difference(products))
    if unknown:
        raise IndexError(f"fields: {unknown} not among the tunnel's products "
                         f"(trolleys 0..{trolleys - 1}, shelves 0..{shelves - 1})")
    return [p for p in products if p in wanted]


def _history(lib: Library, vogn: int, hylle: int, final: int) -> array:
    """Every node temperature of one product at steps 0 .. final, in the order
    step, row, column."""
    values = array("d")
    for steg in range(final + 1):
        values.extend(lib.temperature_field(vogn, hylle, steg))
    return values


def _run_one(tunnel: Tunnel, fields: Fields) -> Result:
    return tunnel.run(fields)


def run_many(tunnels: Sequence[Tunnel], processes: Optional[int] = None,
             fields: Fields = True) -> List[Result]:
    """Runs every tunnel, each in a worker process, and returns their Results
    in the order of `tunnels`.

    The library holds one model per process, so runs in one process follow
    each other; run_many runs them side by side in up to `processes` worker
    processes (default: as many as there are cores, and no more than there
    are tunnels). `fields` is passed to every Tunnel.run. A TovrikError in
    a run is raised here. On platforms that
    start workers by spawning a fresh interpreter, call it under
    `if __name__ == "__main__":`.
    """
    tunnels = list(tunnels)
    if not tunnels:
        return []
    if processes is None:
        processes = min(len(tunnels), os.cpu_count() or 1)
    with ProcessPoolExecutor(max_workers=processes) as pool:
        return list(pool.map(_run_one, tunnels, [fields] * len(tunnels)))
