"""Many tunnels at once: on threads of this process, or on any executor."""

from __future__ import annotations

import concurrent.futures
import functools
import threading
from concurrent.futures import Executor, Future, ThreadPoolExecutor
from types import TracebackType
from typing import Any, Callable, Dict, Generic, Iterator, List, Optional, Sequence, Tuple, Type, TypeVar

from . import _progress, _tovrik
from ._result import Result
from ._tunnel import Fields, Progress, Tunnel

Item = TypeVar("Item")
Outcome = TypeVar("Outcome")


# How often the wait for runs wakes, s: Ctrl-C that comes as the main thread goes to
# sleep, or that another thread catches, is raised only when the main thread runs
# Python code again.
_HEAR_SIGNALS_EVERY = 0.2


class _Stopped(Exception):
    """Ends a run on a thread once the runs it belongs to have been given up."""


def _run_one(fields: Fields, tunnel: Tunnel) -> Result:
    # A worker of an executor runs one tunnel at a time, so each on one thread.
    return tunnel.run(fields=fields, threads=1, progress=False)


class Runs(Generic[Item, Outcome]):
    """The work of many items, every item submitted on entry: `here(item, stop)` on
    threads of this process, `stop` being a progress callback that raises once the
    work is given up, and `elsewhere(item)` (which pickles) on any other executor.
    Leaving before every item has finished, by any exception (KeyboardInterrupt
    included) or by giving up on the rest, cancels all that has not finished: what
    still waits never starts, and what is under way on threads ends at its next
    step. What is under way in another process or on a cluster's worker is the
    executor's to end; a dask client's executor cancels its task."""

    def __init__(self, items: Sequence[Item], executor: Optional[Executor], jobs: int,
                 here: Callable[[Item, Progress], Outcome], elsewhere: Callable[[Item], Outcome]):
        self._items = items
        self._here = here
        self._elsewhere = elsewhere
        self._own = ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="tovrik") if executor is None else None
        self._executor: Executor = self._own or executor  # type: ignore[assignment]
        self._stop = threading.Event()
        self.futures: Dict[Future[Outcome], int] = {}

    def _stop_if_asked(self, step: int, seconds: int, above: float, *cycle: int) -> None:
        if self._stop.is_set():
            raise _Stopped()

    def __enter__(self) -> "Runs[Item, Outcome]":
        # A thread of this process hears the stop between steps; work sent elsewhere
        # travels pickled, without it.
        on_threads = isinstance(self._executor, ThreadPoolExecutor)
        try:
            for k, item in enumerate(self._items):
                future = (self._executor.submit(self._here, item, self._stop_if_asked) if on_threads
                          else self._executor.submit(self._elsewhere, item))
                self.futures[future] = k
        except BaseException:
            self._give_up()
            if self._own is not None:
                self._own.shutdown(wait=True)
            raise
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        if not all(f.done() for f in self.futures):
            self._give_up()
        if self._own is not None:
            self._own.shutdown(wait=True)

    def _give_up(self) -> None:
        self._stop.set()
        for future in self.futures:
            future.cancel()
        if self._own is not None:
            self._own.shutdown(wait=False, cancel_futures=True)

    def completed(self) -> Iterator[Tuple[int, Outcome]]:
        """(index, outcome) of each item as it finishes; the first failure raises."""
        pending = set(self.futures)
        while pending:
            finished, pending = concurrent.futures.wait(pending, timeout=_HEAR_SIGNALS_EVERY,
                                                        return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                yield self.futures[future], future.result()


def _run_here(fields: Fields, tunnel: Tunnel, stop: Progress) -> Result:
    return tunnel.run(fields=fields, threads=1, progress=stop)


def threads_for(runs: int, executor: Optional[Executor], jobs: Optional[int]) -> int:
    """The threads of this process for `runs` runs: `jobs`, else one per processor this process may use, no
    more than there are runs; none with an executor."""
    if executor is not None:
        if jobs is not None:
            raise TypeError("give either an executor or jobs, not both; an executor has its own workers")
        return 0
    if jobs is None:
        return max(1, min(runs, _tovrik.processors_allowed()))
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
        raise ValueError(f"jobs: give a whole number of at least 1, not {jobs!r}")
    return jobs


def as_completed(tunnels: Sequence[Tunnel], executor: Optional[Executor] = None, jobs: Optional[int] = None,
                 fields: Fields = False, progress: Optional[bool] = None) -> Iterator[Tuple[int, Result]]:
    """Runs every tunnel and yields (index, result) as each run finishes, the index
    being the tunnel's in `tunnels`. The arguments are run_many's.

    The first run to fail raises its error from the loop. Leaving the loop early
    (break, an exception, Ctrl-C) cancels the runs that have not finished, as
    run_many does.
    """
    tunnels = list(tunnels)
    return _completed(tunnels, executor, threads_for(len(tunnels), executor, jobs), fields, progress)


def _completed(tunnels: List[Tunnel], executor: Optional[Executor], jobs: int, fields: Fields,
               progress: Optional[bool]) -> Iterator[Tuple[int, Result]]:
    if not tunnels:
        return
    runs = Runs(tunnels, executor, jobs, functools.partial(_run_here, fields), functools.partial(_run_one, fields))
    with runs, _progress.runs_done(len(tunnels), progress) as done:
        for k, result in runs.completed():
            done()
            yield k, result


def run_many(tunnels: Sequence[Tunnel], executor: Optional[Executor] = None, jobs: Optional[int] = None,
             fields: Fields = False, progress: Optional[bool] = None) -> List[Result]:
    """Runs every tunnel and returns the results in the order of `tunnels`.

    Without an executor the runs share this process, on `jobs` threads (default:
    one per processor this process may use, no more than there are tunnels), each run in a model of its own
    on one thread. Each run holds what it records, allocated before it starts (the
    default tunnel's series: a few MB, and 4 kB per product and step of the fields
    it keeps), and each result keeps its copies (see Result).

    `executor` takes any concurrent.futures.Executor instead: a
    ProcessPoolExecutor, or a cluster's, such as dask.distributed's
    Client.get_executor(). Tunnels travel to it as their scenario files.

    `fields` goes to every Tunnel.run (default: no fields, only the series and the
    summary). `progress`: None shows a tqdm bar of the runs done on a terminal or
    in a notebook (when tqdm is installed), True always, False never.

    The first run to fail raises its error at once. On any exception, Ctrl-C
    included, every run not yet finished is cancelled and run_many returns: the runs
    still waiting never start, on threads the runs under way end at their next
    step, and a dask client's executor cancels its tasks.
    """
    tunnels = list(tunnels)
    results: List[Any] = [None] * len(tunnels)
    for k, result in as_completed(tunnels, executor, jobs, fields, progress):
        results[k] = result
    return results
