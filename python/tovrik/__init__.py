"""Python interface to libtovrik, the simulation of packaged food freezing on
trolleys in an air-blast tunnel freezer.

    import tovrik
    result = tovrik.Tunnel(produkt={"antallVogner": 1, "antallHOY": 1}).run()
    print(result.seconds, result.hms)

The library holds one model per process: a Tunnel run replaces the results of
the one before it in the library (a Result keeps its own copy), and runs in
one process follow each other. run_many runs tunnels in parallel, each in a
process of its own.

The library is found through the environment variable TOVRIK_LIBRARY, else
beside this package, else in the project's build/release folder.

Layers:
    Tunnel, Result, run_many  the model's parameters by name, and its results
    Library, library()        the ten C functions, each status checked
    TovrikError, STATUS       the status codes and the exception that carries them
"""

from .clib import (ENVIRONMENT_VARIABLE, Library, LibraryNotFoundError, library,
                      locate_library)
from .status import RUN_RESULTS, STATUS, TovrikError
from .tunnel import PARAMETERS, Result, Tunnel, run_many

__all__ = [
    "ENVIRONMENT_VARIABLE", "Library", "LibraryNotFoundError", "library", "locate_library",
    "RUN_RESULTS", "STATUS", "TovrikError",
    "PARAMETERS", "Result", "Tunnel", "run_many",
]
