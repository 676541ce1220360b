"""The status codes of libtovrik and the exception that carries them.

STATUS is the one table of codes on the Python side. It repeats the header's
TOVRIK_STATUS_LIST entry for entry (name, value, text), and a test checks it
against the list as the compiled header sees it.
"""

from __future__ import annotations

from typing import Optional

# value: (name, text), as in TOVRIK_STATUS_LIST of include/tovrik.h.
STATUS = {
    0: ("TOVRIK_OK", "success"),
    -10: ("TOVRIK_HENTDIV_UNKNOWN_ID", "hentDIV/hentDIV2: unrecognised identifier"),
    -11: ("TOVRIK_HENTDIV_STEP_OUT_OF_RANGE",
          "hentDIV/hentDIV2: step outside 0..799, or no place for the value"),
    -100: ("TOVRIK_FRYS_UNKNOWN_ID", "frys: unrecognised identifier"),
    -101: ("TOVRIK_GETINT_UNKNOWN_ID",
           "frysHentVariabelverdiINT: unrecognised identifier, or no place for the value"),
    -102: ("TOVRIK_RESULT_TROLLEY_OUT_OF_RANGE",
           "frysHentResultatVogn: trolley below 0 or above the number of trolleys"),
    -103: ("TOVRIK_RESULT_UNKNOWN_ID", "frysHentResultatVogn: unrecognised identifier"),
    -104: ("TOVRIK_GETDOUBLE_UNKNOWN_ID",
           "frysHentVariabelverdi: unrecognised identifier, or no place for the value"),
    -105: ("TOVRIK_RESULT_INDEX_OUT_OF_RANGE",
           "frysHentResultatVogn: shelf or step outside the tables, or no place for the value"),
    -110: ("TOVRIK_FRYSINT_UNKNOWN_ID", "frysINT: unrecognised identifier"),
    -111: ("TOVRIK_FRYSINT_COUNT_OUT_OF_RANGE",
           "frysINT: number of trolleys or shelves outside 0..10"),
    -112: ("TOVRIK_TEMPFELT_UNKNOWN_ID", "frysHentTempFelt: identifier other than TEMP"),
    -113: ("TOVRIK_HASTIGHET_UNKNOWN_ID", "frysHASTIGHET: identifier other than C"),
    -114: ("TOVRIK_HASTIGHET_INDEX_OUT_OF_RANGE",
           "frysHASTIGHET: trolley or shelf outside 0..9"),
    -115: ("TOVRIK_TEMPFELT_INDEX_OUT_OF_RANGE",
           "frysHentTempFelt: trolley, shelf, step, row or column outside the tables, "
           "or no place for the value"),
}

# value: (name, text) of frysTunnel's result, as in enum tovrik_run_result.
RUN_RESULTS = {
    0: ("TOVRIK_RUN_FROZEN", "frysTunnel: every product passed the stop test"),
    1: ("TOVRIK_RUN_NOT_FROZEN", "frysTunnel: not frozen by step 799; the state of step 799 stands"),
    -1: ("TOVRIK_RUN_BAD_COUNTS", "frysTunnel: trolleys or shelves outside 0..10; nothing changed"),
}


def _name_and_text(function: str, code: int) -> tuple:
    table = RUN_RESULTS if function == "frysTunnel" else STATUS
    return table.get(code, ("unknown", f"{function}: status {code}, which the library does not list"))


class TovrikError(Exception):
    """A call into libtovrik that the library rejected.

    Attributes:
        code: the status the library returned (a value of STATUS, or -1 from
            frysTunnel).
        function: the name of the C function that returned it.
        identifier: the identifier passed to that function (None for
            frysTunnel).
        name: the code's name in include/tovrik.h.
        detail: what the caller was doing, if it said (for example the
            Tunnel setting that the library rejected).
    """

    def __init__(self, code: int, function: str, identifier: Optional[str] = None,
                 detail: Optional[str] = None):
        self.code = code
        self.function = function
        self.identifier = identifier
        self.detail = detail
        self.name, self.text = _name_and_text(function, code)
        super().__init__(self._message())

    def _message(self) -> str:
        where = "" if self.identifier is None else f", identifier {self.identifier!r}"
        message = f"{self.text} (status {self.code} {self.name}{where})"
        return message if self.detail is None else f"{self.detail}: {message}"

    def __reduce__(self):
        # The default pickling would call __init__ with the message alone; run_many
        # sends errors from its worker processes back to the caller.
        return (TovrikError, (self.code, self.function, self.identifier, self.detail))
