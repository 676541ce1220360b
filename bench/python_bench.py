"""Benchmarks of the Python module (not part of the tests):

1. four default tunnels on four Python threads against the same four one after
   another, each run on one thread: the GIL is released during a run;
2. a default run that keeps every field against the C++ run of the same tunnel on
   one thread (frysetunnel run --threads 1), and against the same Python run
   without fields, which is what copying the fields costs;
3. tovrik.sweep over 48 combinations of the default tunnel on 15 threads against
   the same sweep on one: its efficiency, time on one thread / (15 x time on 15).

    build/release/python/tests/venv/bin/python bench/python_bench.py build/release/cli/frysetunnel [REPEATS] [--json]

Each figure is the median of REPEATS (default 5) measurements, the cases of one
repeat taken one after another so that they meet the same load. With --json the
medians come as one JSON object of seconds by case, for scripts/speed-tables.
"""

import argparse
import json
import statistics
import subprocess
import threading
import time

import tovrik


def seconds(work) -> float:
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def one_after_another(tunnels) -> None:
    for t in tunnels:
        t.run(fields=False, threads=1, progress=False)


def on_threads(tunnels) -> None:
    threads = [threading.Thread(target=t.run, kwargs=dict(fields=False, threads=1, progress=False))
               for t in tunnels]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


# 6 supply air temperatures x 8 air speeds of the default tunnel, K and m/s.
SWEEP = {"tunnel.temp": [233.15, 235.15, 237.15, 239.15, 241.15, 243.15],
         "hastighet": [2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0]}
SWEEP_THREADS = 15


def main(frysetunnel: str, repeats: int, as_json: bool) -> None:
    tunnel = tovrik.Tunnel()
    four = [tovrik.Tunnel(hastighet=v) for v in (2.0, 3.0, 4.0, 5.0)]
    cases = {
        "4 tunnels one after another": lambda: one_after_another(four),
        "4 tunnels on 4 Python threads": lambda: on_threads(four),
        "4 tunnels by run_many(jobs=4)": lambda: tovrik.run_many(four, jobs=4),
        "C++ run, 1 thread (frysetunnel)": lambda: subprocess.run(
            [frysetunnel, "run", "-q", "--threads", "1", "--json", "/dev/null"], check=True,
            stdout=subprocess.DEVNULL),
        "Python run, 1 thread, every field": lambda: tunnel.run(fields=True, threads=1, progress=False),
        "Python run, 1 thread, no field": lambda: tunnel.run(fields=False, threads=1, progress=False),
        "sweep of 48, 1 thread": lambda: tovrik.sweep(tunnel, SWEEP, jobs=1, progress=False),
        f"sweep of 48, {SWEEP_THREADS} threads": lambda: tovrik.sweep(tunnel, SWEEP, jobs=SWEEP_THREADS,
                                                                      progress=False),
    }
    times = {name: [] for name in cases}
    for _ in range(repeats):
        for name, work in cases.items():
            times[name].append(seconds(work))
    median = {name: statistics.median(t) for name, t in times.items()}
    if as_json:
        print(json.dumps(median, indent=2))
        return
    for name, t in median.items():
        print(f"{name:40} {t:7.3f} s")
    print(f"{'4 on threads / one after another':40} {median['4 tunnels on 4 Python threads'] / median['4 tunnels one after another']:7.3f}")
    print(f"{'run_many / one after another':40} {median['4 tunnels by run_many(jobs=4)'] / median['4 tunnels one after another']:7.3f}")
    print(f"{'every field / C++ run':40} {median['Python run, 1 thread, every field'] / median['C++ run, 1 thread (frysetunnel)']:7.3f}")
    copy = median["Python run, 1 thread, every field"] - median["Python run, 1 thread, no field"]
    print(f"{'copying every field / run':40} {copy / median['Python run, 1 thread, no field']:7.3f}")
    one, many = median["sweep of 48, 1 thread"], median[f"sweep of 48, {SWEEP_THREADS} threads"]
    print(f"{'sweep efficiency on ' + str(SWEEP_THREADS) + ' threads':40} {one / (SWEEP_THREADS * many):7.3f}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Times the Python module against itself and frysetunnel.")
    parser.add_argument("frysetunnel", help="the frysetunnel program of the same build")
    parser.add_argument("repeats", type=int, nargs="?", default=5, help="measurements of each case (default 5)")
    parser.add_argument("--json", action="store_true", help="print the medians as JSON")
    arguments = parser.parse_args()
    main(arguments.frysetunnel, arguments.repeats, arguments.json)
