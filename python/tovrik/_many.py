"""Many tunnels at once: on threads of this process, or on any executor."""

from __future__ import annotations

import concurrent.futures
import threading
from concurrent.futures import Executor, Future, ThreadPoolExecutor
from types import TracebackType
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple, Type

from . import _progress, _tovrik
from ._result import Result
from ._tunnel import Fields, Tunnel


# How often the wait for runs wakes, s: Ctrl-C that comes as the main thread goes to
# sleep, or that another thread catches, is raised only when the main thread runs
# Python code again.
_HEAR_SIGNALS_EVERY = 0.2


class _Stopped(Exception):
    """Ends a run on a thread once the runs it belongs to have been given up."""


def _run_one(tunnel: Tunnel, fields: Fields) -> Result:
    # A worker of an executor runs one tunnel at a time, so each on one thread.
    return tunnel.run(fields=fields, threads=1, progress=False)


class _Runs:
    """The runs of many tunnels, every one submitted on entry. Leaving before every
    run has finished, by any exception (KeyboardInterrupt included) or by giving up
    on the rest, cancels every run that has not finished: those still waiting never
    start, and those under way on threads end at their next step. A run under way in
    another process or on a cluster's worker is the executor's to end; a dask
    client's executor cancels its task."""

    def __init__(self, tunnels: List[Tunnel], executor: Optional[Executor], jobs: int, fields: Fields):
        self._tunnels = tunnels
        self._fields = fields
        self._own = ThreadPoolExecutor(max_workers=jobs, thread_name_prefix="tovrik") if executor is None else None
        self._executor: Executor = self._own or executor  # type: ignore[assignment]
        self._stop = threading.Event()
        self.futures: Dict[Future[Result], int] = {}

    def _stoppable(self, tunnel: Tunnel) -> Result:
        def stop_if_asked(step: int, seconds: int, above: float) -> None:
            if self._stop.is_set():
                raise _Stopped()
        return tunnel.run(fields=self._fields, threads=1, progress=stop_if_asked)

    def __enter__(self) -> "_Runs":
        # A thread of this process hears the stop between steps; a run sent elsewhere
        # travels as its scenario file, without it.
        on_threads = isinstance(self._executor, ThreadPoolExecutor)
        try:
            for k, tunnel in enumerate(self._tunnels):
                future = (self._executor.submit(self._stoppable, tunnel) if on_threads
                          else self._executor.submit(_run_one, tunnel, self._fields))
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


def _jobs(tunnels: List[Tunnel], executor: Optional[Executor], jobs: Optional[int]) -> int:
    """The threads of this process for the runs: `jobs`, else one per core, no more
    than there are tunnels; none with an executor."""
    if executor is not None:
        if jobs is not None:
            raise TypeError("give either an executor or jobs, not both; an executor has its own workers")
        return 0
    if jobs is None:
        return max(1, min(len(tunnels), _tovrik.core_count()))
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
    return _completed(tunnels, executor, _jobs(tunnels, executor, jobs), fields, progress)


def _completed(tunnels: List[Tunnel], executor: Optional[Executor], jobs: int, fields: Fields,
               progress: Optional[bool]) -> Iterator[Tuple[int, Result]]:
    if not tunnels:
        return
    with _Runs(tunnels, executor, jobs, fields) as runs, _progress.runs_done(len(tunnels), progress) as done:
        pending = set(runs.futures)
        while pending:
            finished, pending = concurrent.futures.wait(pending, timeout=_HEAR_SIGNALS_EVERY,
                                                        return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                result = future.result()
                done()
                yield runs.futures[future], result


def run_many(tunnels: Sequence[Tunnel], executor: Optional[Executor] = None, jobs: Optional[int] = None,
             fields: Fields = False, progress: Optional[bool] = None) -> List[Result]:
    """Runs every tunnel and returns the results in the order of `tunnels`.

    Without an executor the runs share this process, on `jobs` threads (default:
    one per core, no more than there are tunnels), each run in a model of its own
    on one thread. Each running model takes up to about 322 MB of address space,
    of which a run touches what its trolleys, shelves and steps need (the default
    tunnel: about 60 MB), and each result keeps its copies (see Result).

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
