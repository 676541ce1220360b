"""The progress shown of a run on a terminal, and of many runs on a terminal or in a
notebook."""

import contextlib
import importlib.util
import sys
import time
from typing import Any, Callable, Iterator, Optional, TextIO, Union

from . import _tovrik

# A run that ends sooner shows no bar, s.
SHOW_AFTER = 1.0


def _within(cycle: int) -> str:
    """What a push-through run's step is counted within; nothing in a batch (cycle 0)."""
    return f"cycle {cycle}, " if cycle > 0 else ""


class _Bar:
    """A tqdm counter of the steps, with the simulated time and the warmest node
    beside it; of the cycles, with the step within the cycle, in a push-through run.
    It shows no total: a run ends when its products have frozen or its cycles have
    become steady, which no count tells in advance."""

    def __init__(self, tqdm: Any, stream: TextIO, step: int, cycle: int):
        self._cycles = cycle > 0
        self._bar = tqdm(initial=(cycle if self._cycles else step) - 1, unit=" cycle" if self._cycles else " step",
                         file=stream, leave=False)

    def update(self, step: int, seconds: int, above: float, cycle: int) -> None:
        self._bar.update((cycle if self._cycles else step) - self._bar.n)
        into = f"step {step}, {_tovrik.clock_time(seconds)} into the cycle" if self._cycles else \
            f"{_tovrik.clock_time(seconds)} simulated"
        self._bar.set_postfix_str(f"{into}, warmest node {above:.2f} K above stop", refresh=False)

    def close(self) -> None:
        self._bar.close()


class _Line:
    """One line rewritten in place at every step, as frysetunnel shows on a terminal."""

    def __init__(self, stream: TextIO, step: int, cycle: int):
        self._stream = stream

    def update(self, step: int, seconds: int, above: float, cycle: int) -> None:
        self._stream.write(f"\r{_within(cycle)}step {step:3}  {_tovrik.clock_time(seconds):>9}  "
                           f"warmest node {above:.2f} K above the stop temperature\x1b[K")
        self._stream.flush()

    def close(self) -> None:
        self._stream.write("\r\x1b[K")
        self._stream.flush()


class _Delayed:
    """Starts showing progress once the run has taken SHOW_AFTER seconds."""

    def __init__(self, make: Callable[[int, int], Union[_Bar, _Line]]):
        self._make = make
        self._start = time.monotonic()
        self._shown: Optional[Union[_Bar, _Line]] = None

    def __call__(self, step: int, seconds: int, above: float, cycle: int) -> None:
        if self._shown is None:
            if time.monotonic() - self._start < SHOW_AFTER:
                return
            self._shown = self._make(step, cycle)
        self._shown.update(step, seconds, above, cycle)

    def close(self) -> None:
        if self._shown is not None:
            self._shown.close()


def wanted(stream: Any) -> bool:
    """Whether a run shows its progress on `stream`: only on a terminal."""
    return hasattr(stream, "isatty") and bool(stream.isatty())


@contextlib.contextmanager
def on_terminal(stream: TextIO) -> Iterator[_Delayed]:
    """A progress callback that shows on `stream` once a run has taken SHOW_AFTER
    seconds: tqdm's bar when tqdm is installed, else the line of _Line."""
    def make(step: int, cycle: int) -> Union[_Bar, _Line]:
        try:
            from tqdm import tqdm
        except ImportError:
            return _Line(stream, step, cycle)
        return _Bar(tqdm, stream, step, cycle)
    progress = _Delayed(make)
    try:
        yield progress
    finally:
        progress.close()


def in_notebook() -> bool:
    """Whether this is the kernel of a Jupyter notebook."""
    ipython = sys.modules.get("IPython")
    shell = ipython.get_ipython() if ipython is not None else None
    return type(shell).__name__ == "ZMQInteractiveShell"


def _bar_of_runs(total: int) -> Any:
    """tqdm's bar of runs done: a notebook's widget where it has the widgets, else
    the text bar on stderr; None without tqdm."""
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    if in_notebook() and importlib.util.find_spec("ipywidgets") is not None:
        from tqdm.notebook import tqdm as widget
        return widget(total=total, unit=" run")
    return tqdm(total=total, unit=" run", file=sys.stderr)


@contextlib.contextmanager
def runs_done(total: int, shown: Optional[bool]) -> Iterator[Callable[[], None]]:
    """A callable to call as each of `total` runs finishes, which advances a bar of
    the runs done: shown when `shown` is True, or when it is None and this is a
    terminal or a notebook."""
    if shown is not None and not isinstance(shown, bool):
        raise TypeError(f"progress: expected None, True or False, not {type(shown).__name__} {shown!r}")
    if shown is None:
        shown = wanted(sys.stderr) or in_notebook()
    bar = _bar_of_runs(total) if shown else None
    if bar is None:
        yield lambda: None
        return
    def advance() -> None:
        bar.update(1)
    try:
        yield advance
    finally:
        bar.close()
