"""Finding and loading libtovrik.so, and the thin layer over its ten functions.

Each method of Library calls the C function of the same name with the same
arguments, returns what a getter reads, and raises TovrikError for every
non-zero status. The library holds one model per process: every Library in a
process, and every Tunnel run, works on that same model. Calls are not
synchronised; one thread at a time may use the library.
"""

from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Mapping, Optional, Sequence, Union

from .status import TovrikError

ENVIRONMENT_VARIABLE = "TOVRIK_LIBRARY"
LIBRARY_FILE = "libtovrik.so"

Identifier = Union[str, bytes, None]

# The node grid of every product: rows along its height, columns along its width.
ROWS = 10
COLUMNS = 50

_INT32_MIN = -(2 ** 31)
_INT32_MAX = 2 ** 31 - 1


class LibraryNotFoundError(FileNotFoundError):
    """No libtovrik.so where the package looks for it."""


def default_places() -> list:
    """Where the package looks when TOVRIK_LIBRARY is not set, in order:
    beside the package, then, while the package lies in the project's source
    tree (python/tovrik), the project's release build folder."""
    package = Path(__file__).resolve().parent
    project = package.parent.parent
    places = [package / LIBRARY_FILE]
    if (project / "include" / "tovrik.h").is_file():
        places.append(project / "build" / "release" / LIBRARY_FILE)
    return places


def locate_library(environ: Optional[Mapping[str, str]] = None,
                   places: Optional[Sequence[Path]] = None) -> Path:
    """The path of libtovrik.so: TOVRIK_LIBRARY if set (and then only that),
    else the first of `places` (default_places()) that exists.

    Raises LibraryNotFoundError naming every place looked at.
    """
    environ = os.environ if environ is None else environ
    chosen = environ.get(ENVIRONMENT_VARIABLE)
    if chosen:
        path = Path(chosen)
        if path.is_file():
            return path
        raise LibraryNotFoundError(
            f"{ENVIRONMENT_VARIABLE} is set to {chosen}, which is not a file; "
            f"set it to the path of {LIBRARY_FILE}, for example "
            f"{ENVIRONMENT_VARIABLE}=/path/to/build/release/{LIBRARY_FILE}")
    places = default_places() if places is None else list(places)
    for path in places:
        if path.is_file():
            return path
    looked = "\n".join(f"  {p}" for p in places)
    raise LibraryNotFoundError(
        f"{LIBRARY_FILE} not found; looked in:\n{looked}\n"
        f"{ENVIRONMENT_VARIABLE} is not set. Build the library "
        f"(cmake --preset release && cmake --build --preset release) or set "
        f"{ENVIRONMENT_VARIABLE}=/path/to/{LIBRARY_FILE}")


def _identifier(id: Identifier) -> Optional[bytes]:
    # bytes pass unchanged; None becomes a null pointer, which the library takes
    # for an unrecognised identifier.
    if id is None or isinstance(id, bytes):
        return id
    return id.encode("utf-8")


def _identifier_text(id: Identifier) -> Optional[str]:
    return id.decode("utf-8", "replace") if isinstance(id, bytes) else id


def _int32(what: str, value: int) -> int:
    # ctypes would silently wrap a value beyond 32 bits into range.
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise OverflowError(f"{what} = {value} does not fit a 32-bit signed integer")
    return value


def _declare(dll: ctypes.CDLL) -> None:
    """The prototypes of include/tovrik.h."""
    i32 = ctypes.c_int32
    text = ctypes.c_char_p
    p_i32 = ctypes.POINTER(ctypes.c_int32)
    p_double = ctypes.POINTER(ctypes.c_double)
    prototypes = {
        "frysTunnel": (i32, []),
        "frys": (None, [text, ctypes.c_double, p_i32]),
        "frysINT": (None, [text, i32, p_i32]),
        "frysHASTIGHET": (None, [text, i32, i32, ctypes.c_double, p_i32]),
        "hentDIV": (None, [text, i32, p_i32, p_i32]),
        "hentDIV2": (None, [text, i32, p_i32, p_i32]),
        "frysHentVariabelverdi": (None, [text, p_double, p_i32]),
        "frysHentVariabelverdiINT": (None, [text, p_i32, p_i32]),
        "frysHentResultatVogn": (None, [text, i32, i32, i32, p_double, p_i32]),
        "frysHentTempFelt": (None, [text, i32, i32, i32, i32, i32, p_double, p_i32]),
    }
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(dll, name)
        function.restype = restype
        function.argtypes = argtypes


class Library:
    """libtovrik.so loaded from `path`, with one method per exported function.

    The out-parameters are kept in the instance and reused by every call, so
    that reading a whole temperature history does not build two ctypes objects
    per value.
    """

    def __init__(self, path: Union[str, Path]):
        self.path = Path(path)
        try:
            self._dll = ctypes.CDLL(str(self.path))
        except OSError as error:
            raise OSError(f"could not load {self.path}: {error}") from error
        _declare(self._dll)
        self._status = ctypes.c_int32()
        self._int = ctypes.c_int32()
        self._double = ctypes.c_double()
        self._status_ref = ctypes.byref(self._status)
        self._int_ref = ctypes.byref(self._int)
        self._double_ref = ctypes.byref(self._double)

    def _check(self, function: str, id: Identifier) -> None:
        if self._status.value != 0:
            raise TovrikError(self._status.value, function, _identifier_text(id))

    def frysTunnel(self) -> int:
        """Runs a whole simulation; returns 0 (frozen) or 1 (not frozen by step
        799). Raises TovrikError for -1 (counts outside 0..10)."""
        result = self._dll.frysTunnel()
        if result not in (0, 1):
            raise TovrikError(result, "frysTunnel")
        return result

    def frys(self, id: Identifier, verdi: float) -> None:
        self._dll.frys(_identifier(id), verdi, self._status_ref)
        self._check("frys", id)

    def frysINT(self, id: Identifier, verdi: int) -> None:
        self._dll.frysINT(_identifier(id), _int32("verdi", verdi), self._status_ref)
        self._check("frysINT", id)

    def frysHASTIGHET(self, id: Identifier, vogn: int, hylle: int, verdi: float) -> None:
        self._dll.frysHASTIGHET(_identifier(id), _int32("vogn", vogn), _int32("hylle", hylle),
                                verdi, self._status_ref)
        self._check("frysHASTIGHET", id)

    def hentDIV(self, id: Identifier, steg: int) -> int:
        self._dll.hentDIV(_identifier(id), _int32("steg", steg), self._int_ref, self._status_ref)
        self._check("hentDIV", id)
        return self._int.value

    def hentDIV2(self, id: Identifier, steg: int) -> int:
        self._dll.hentDIV2(_identifier(id), _int32("steg", steg), self._int_ref, self._status_ref)
        self._check("hentDIV2", id)
        return self._int.value

    def frysHentVariabelverdi(self, id: Identifier) -> float:
        self._dll.frysHentVariabelverdi(_identifier(id), self._double_ref, self._status_ref)
        self._check("frysHentVariabelverdi", id)
        return self._double.value

    def frysHentVariabelverdiINT(self, id: Identifier) -> int:
        self._dll.frysHentVariabelverdiINT(_identifier(id), self._int_ref, self._status_ref)
        self._check("frysHentVariabelverdiINT", id)
        return self._int.value

    def frysHentResultatVogn(self, id: Identifier, vogn: int, hylle: int, steg: int) -> float:
        self._dll.frysHentResultatVogn(_identifier(id), _int32("vogn", vogn),
                                       _int32("hylle", hylle), _int32("steg", steg),
                                       self._double_ref, self._status_ref)
        self._check("frysHentResultatVogn", id)
        return self._double.value

    def frysHentTempFelt(self, id: Identifier, vogn: int, hylle: int, steg: int,
                         xret: int, yret: int) -> float:
        """Note the order: the column `xret` comes before the row `yret`."""
        self._dll.frysHentTempFelt(_identifier(id), _int32("vogn", vogn),
                                   _int32("hylle", hylle), _int32("steg", steg),
                                   _int32("xret", xret), _int32("yret", yret),
                                   self._double_ref, self._status_ref)
        self._check("frysHentTempFelt", id)
        return self._double.value

    def temperature_field(self, vogn: int, hylle: int, steg: int) -> list:
        """The 10 x 50 node temperatures of one product at one step, K, as a
        flat list in row order (row `yret` slowest): frysHentTempFelt "TEMP"
        for every node. The indices are checked once, not 500 times."""
        for what, value in (("vogn", vogn), ("hylle", hylle), ("steg", steg)):
            _int32(what, value)
        read = self._dll.frysHentTempFelt
        values = []
        for yret in range(ROWS):
            for xret in range(COLUMNS):
                read(b"TEMP", vogn, hylle, steg, xret, yret, self._double_ref, self._status_ref)
                if self._status.value != 0:
                    raise TovrikError(self._status.value, "frysHentTempFelt", "TEMP")
                values.append(self._double.value)
        return values


_loaded: Optional[Library] = None


def library() -> Library:
    """The process's Library, loaded from locate_library() on first use."""
    global _loaded
    if _loaded is None:
        _loaded = Library(locate_library())
    return _loaded
