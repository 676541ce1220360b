"""The C host program c_reference, run as a subprocess, and its output read back."""

import os
import subprocess
import unittest
from array import array
from collections import defaultdict


def c_reference_path():
    """The c_reference executable that the build made (ctest sets the path)."""
    path = os.environ.get("TOVRIK_C_REFERENCE")
    if not path:
        raise unittest.SkipTest("TOVRIK_C_REFERENCE is not set; run these tests through ctest")
    return path


def c_reference(*arguments):
    completed = subprocess.run([c_reference_path(), *arguments], capture_output=True, text=True,
                               check=True)
    return completed.stdout.splitlines()


def header_status_lists():
    """({value: (name, text)} of TOVRIK_STATUS_LIST, {value: name} of the run
    results), as the compiled header has them."""
    status, run = {}, {}
    for line in c_reference("status"):
        kind, rest = line.split(" ", 1)
        if kind == "status":
            name, value, text = rest.split(" ", 2)
            status[int(value)] = (name, text)
        else:
            name, value = rest.split(" ")
            run[int(value)] = name
    return status, run


def reference_run(settings):
    """Runs a tunnel through the C interface; returns its results in the shape
    of tovrik.Result's contents."""
    out = {"air": defaultdict(list), "heat_flow": defaultdict(list),
           "heat_removed": defaultdict(list), "fields": defaultdict(lambda: array("d")),
           "times": []}
    for line in c_reference("run", *settings):
        kind, *words = line.split()
        if kind == "result":
            out["frozen"] = int(words[0]) == 0
        elif kind == "final":
            out["final_step"] = int(words[0])
        elif kind == "seconds":
            out["seconds"] = int(words[0])
        elif kind == "hms":
            out["hms"] = tuple(int(w) for w in words)
        elif kind == "entalpivarme":
            out["entalpivarme"] = float.fromhex(words[0])
        elif kind == "time":
            out["times"].append(int(words[1]))
        elif kind == "air":
            out["air"][(int(words[0]), int(words[1]))].append(float.fromhex(words[3]))
        elif kind == "heat":
            product = (int(words[0]), int(words[1]))
            out["heat_flow"][product].append(float.fromhex(words[3]))
            out["heat_removed"][product].append(float.fromhex(words[4]))
        elif kind == "field":
            out["fields"][(int(words[0]), int(words[1]))].extend(float.fromhex(w) for w in words[3:])
    return out
