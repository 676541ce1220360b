"""run_many: many tunnels on threads, on a process pool or on a cluster."""

import io
import os
import signal
import sys
import threading
import unittest
import warnings
from concurrent.futures import Executor, ProcessPoolExecutor, ThreadPoolExecutor
from unittest import mock

import numpy as np

import tovrik
from tovrik import Tunnel

# Three small tunnels with different final steps, so that results out of order show.
TUNNELS = [Tunnel(produkt={"antallVogner": 1, "antallHOY": 2, "Hoyde": h}, hastighet=v)
           for h, v in ((0.04, 4.0), (0.06, 2.0), (0.03, 5.0))]


def assert_same_results(test, got, expected):
    test.assertEqual([r.summary for r in got], [r.summary for r in expected])
    for a, b in zip(got, expected):
        for name in ("times", "air", "heat_flow", "heat_removed"):
            np.testing.assert_array_equal(getattr(a, name), getattr(b, name))


class RunManyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.one_after_another = [t.run(fields=False, progress=False) for t in TUNNELS]

    def test_the_final_steps_differ(self):
        self.assertEqual(len({r.final_step for r in self.one_after_another}), 3)

    def test_threads_and_process_pool_give_results_in_order(self):
        assert_same_results(self, tovrik.run_many(TUNNELS), self.one_after_another)
        assert_same_results(self, tovrik.run_many(TUNNELS, jobs=2), self.one_after_another)
        with ProcessPoolExecutor(max_workers=2) as pool:
            assert_same_results(self, tovrik.run_many(TUNNELS, executor=pool), self.one_after_another)

    def test_an_error_in_a_worker_process_arrives_whole(self):
        with ProcessPoolExecutor(max_workers=1) as pool, self.assertRaises(tovrik.ScenarioError) as caught:
            tovrik.run_many(TUNNELS[:1], executor=pool, fields=[(1, 0)])
        self.assertEqual([m.text for m in caught.exception.messages], ["field of trolley 1: the scenario has 1 trolleys"])

    def test_fields_go_to_every_run(self):
        results = tovrik.run_many(TUNNELS[:2], fields=[(0, 1)])
        self.assertEqual([r.fields for r in results], [[(0, 1)], [(0, 1)]])

    def test_on_a_dask_cluster(self):
        try:
            from distributed import Client, LocalCluster
        except ImportError:
            self.skipTest("dask.distributed is not installed (Debian: python3-distributed)")
        # This dask's own use of tornado is deprecated there; it is not this test's to see.
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="tornado")
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            results = tovrik.run_many(TUNNELS, executor=client.get_executor())
        assert_same_results(self, results, self.one_after_another)

    def test_as_completed_yields_each_result_with_its_index(self):
        got = dict(tovrik.as_completed(TUNNELS, jobs=3))
        self.assertEqual(sorted(got), [0, 1, 2])
        assert_same_results(self, [got[k] for k in range(3)], self.one_after_another)

    def test_a_terminal_shows_a_bar_of_the_runs_done(self):
        class Terminal(io.StringIO):
            def isatty(self):
                return True
        for progress, shown in ((None, True), (False, False), (True, True)):
            with self.subTest(progress=progress):
                terminal = Terminal()
                with mock.patch.object(sys, "stderr", terminal):
                    tovrik.run_many(TUNNELS, progress=progress)
                self.assertEqual("3/3" in terminal.getvalue(), shown, terminal.getvalue())
        with self.assertRaisesRegex(TypeError, "progress: expected None, True or False"):
            tovrik.run_many(TUNNELS, progress="yes")

    def test_no_tunnels_and_bad_arguments(self):
        self.assertEqual(tovrik.run_many([]), [])
        with self.assertRaisesRegex(ValueError, "jobs: give a whole number of at least 1, not 0"):
            tovrik.run_many(TUNNELS, jobs=0)
        with ThreadPoolExecutor(1) as pool, self.assertRaisesRegex(TypeError, "either an executor or jobs"):
            tovrik.run_many(TUNNELS, executor=pool, jobs=2)


class Failing:
    """A tunnel whose run fails once `go` is set."""

    def __init__(self, go: threading.Event):
        self.go = go

    def run(self, fields, threads, progress):
        self.go.wait(30)
        raise RuntimeError("this run failed")


class Endless:
    """A tunnel whose run steps until run_many stops it, or gives up after 30 s."""

    def __init__(self, started: threading.Event = None):
        self.started = started or threading.Event()
        self.calls = 0
        self.stopped = False

    def run(self, fields, threads, progress):
        self.calls += 1
        self.started.set()
        for step in range(30000):
            try:
                progress(step, step, 1.0)
            except Exception:
                self.stopped = True
                raise
            threading.Event().wait(0.001)
        return "finished"


class Blocked:
    """A tunnel whose run waits for `release`, as a long run on a worker does."""

    def __init__(self, release: threading.Event, started: threading.Event = None):
        self.release = release
        self.started = started or threading.Event()
        self.calls = 0

    def run(self, fields, threads, progress):
        self.calls += 1
        self.started.set()
        self.release.wait(30)
        return "finished"


class Recording(Executor):
    """An executor of threads that is not a ThreadPoolExecutor, as a process pool or a
    cluster is not, and keeps every future it gave."""

    def __init__(self, workers: int):
        self.pool = ThreadPoolExecutor(workers)
        self.futures = []

    def submit(self, fn, *args, **kwargs):
        self.futures.append(self.pool.submit(fn, *args, **kwargs))
        return self.futures[-1]

    def shutdown(self, wait=True, **kwargs):
        self.pool.shutdown(wait)


def waiting_for_runs() -> bool:
    """Whether the main thread waits for runs to finish, every one submitted."""
    frame = sys._current_frames().get(threading.main_thread().ident)
    while frame is not None:
        if frame.f_code.co_name == "wait" and frame.f_code.co_filename.endswith(
                os.path.join("concurrent", "futures", "_base.py")):
            return True
        frame = frame.f_back
    return False


def interrupt_when(started: threading.Event) -> threading.Thread:
    """Ctrl-C in the main thread once `started` is set and the main thread waits for
    the runs, as a user's Ctrl-C comes while run_many waits."""
    def interrupt():
        started.wait(30)
        for _ in range(30000):
            if waiting_for_runs():
                break
            threading.Event().wait(0.001)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
    thread = threading.Thread(target=interrupt)
    thread.start()
    return thread


class InterruptTest(unittest.TestCase):
    def test_ctrl_c_stops_the_runs_on_threads_and_cancels_the_rest(self):
        for where in ("own threads", "a thread pool"):
            with self.subTest(where):
                running = [Endless() for _ in range(2)]
                later = [Endless() for _ in range(4)]
                interrupter = interrupt_when(running[1].started)
                with ThreadPoolExecutor(2) as pool, self.assertRaises(KeyboardInterrupt):
                    if where == "own threads":
                        tovrik.run_many(running + later, jobs=2)
                    else:
                        tovrik.run_many(running + later, executor=pool)
                interrupter.join()
                self.assertTrue(all(t.stopped for t in running))
                self.assertEqual([t.calls for t in later], [0] * 4)

    def test_ctrl_c_cancels_every_future_of_any_executor(self):
        release = threading.Event()
        started = threading.Event()
        first = Blocked(release, started)
        executor = Recording(1)
        interrupter = interrupt_when(started)
        try:
            with self.assertRaises(KeyboardInterrupt):
                tovrik.run_many([first] + [Blocked(release) for _ in range(5)], executor=executor)
            # Returned while the first still runs; every other run was cancelled.
            self.assertFalse(executor.futures[0].done())
            self.assertTrue(all(f.cancelled() for f in executor.futures[1:]))
        finally:
            release.set()
            interrupter.join()
            executor.shutdown()

    def test_leaving_as_completed_early_cancels_the_rest(self):
        quick = Blocked(threading.Event())
        quick.release.set()
        later = [Endless() for _ in range(3)]
        for index, result in tovrik.as_completed([quick] + later, jobs=1):
            self.assertEqual((index, result), (0, "finished"))
            break
        self.assertTrue(all(t.calls == 0 or t.stopped for t in later))


class FirstFailureTest(unittest.TestCase):
    def test_on_threads_the_runs_under_way_stop_and_the_rest_never_start(self):
        running = Endless()
        later = [Endless() for _ in range(3)]
        with self.assertRaisesRegex(RuntimeError, "this run failed"):
            tovrik.run_many([running, Failing(running.started), *later], jobs=2)
        self.assertTrue(running.stopped)
        # The failed run's thread may have taken the next tunnel before the rest were
        # cancelled; that run was stopped too.
        self.assertTrue(all(t.calls == 0 or t.stopped for t in later))
        self.assertEqual(sum(t.calls for t in later[1:]), 0)

    def test_on_an_executor_the_failure_comes_while_others_still_run(self):
        release = threading.Event()
        go = threading.Event()
        blocked = [Blocked(release) for _ in range(2)]
        waiting = Blocked(release)
        with ThreadPoolExecutor(max_workers=2) as pool:
            try:
                # Workers: one run blocked, the failing one, then the next blocked run.
                failing = Failing(go)
                go.set()
                with self.assertRaisesRegex(RuntimeError, "this run failed"):
                    tovrik.run_many([blocked[0], failing, blocked[1], waiting], executor=pool)
                # Raised while the blocked runs still ran, and the waiting one was cancelled.
                self.assertFalse(release.is_set())
            finally:
                release.set()
        self.assertEqual(waiting.calls, 0)


if __name__ == "__main__":
    unittest.main()
