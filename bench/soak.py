#!/usr/bin/python3
"""Soak of the doors' line output: the end-to-end sessions of every device layer (UART, /F, /D),
run many times side by side while a CPU hog spins on every core. Counts the sessions whose output
stopped (a text never appeared) and those cut at the end (the door closed its line first).

    bench/soak.py [--rounds N] [--parallel P] [--hogs H] [--build DIR]

Each round runs P pytest processes at once, each with every selected session. The short form
CI runs (ctest -L soak) is --rounds 1 --parallel 2. Exit status 0 when every session passed."""
import argparse
import collections
import os
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parents[1]
PYTHON = "/usr/bin/python3"
# The sessions: each test runs once per device layer where it is parametrized so.
SESSIONS = [
    "tests/e2e/test_pyx_remote.py::test_whole_session_on_a_socket",
    "tests/e2e/test_pyx_remote.py::test_whole_session_with_a_caller_that_reads_slowly",
    "tests/e2e/test_pyx_remote.py::test_telnet_session_with_negotiation_and_mixed_line_ends",
    "tests/e2e/test_pyx_remote.py::test_whole_session_on_a_serial_line",
    "tests/e2e/test_mrk.py::test_purchase_paid_by_the_check_door",
    "tests/e2e/test_pyxpl.py::test_whole_debit_reaches_the_day_file",
]


def start_hogs(count):
    """Processes that keep a core busy each until killed."""
    return [subprocess.Popen([PYTHON, "-c", "while True: pass"]) for _ in range(count)]


def start_run(build, report):
    env = dict(os.environ, PYX_BIN=str(build / "bin"), PYX_SAMPLE=str(ROOT / "sample"))
    return subprocess.Popen([PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                             f"--junitxml={report}", *SESSIONS], cwd=str(ROOT), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def kind_of_failure(text):
    if "OutputCutOff" in text:
        return "cut"
    if "did not appear" in text or "DoorDidNotEnd" in text:
        return "stall"
    return "other"


def tally(report, counts, failures):
    """Adds one run's outcomes from its JUnit report."""
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        counts["sessions"] += 1
        problem = case.find("failure")
        if problem is None:
            problem = case.find("error")
        if problem is None:
            continue
        text = (problem.get("message") or "") + (problem.text or "")
        kind = kind_of_failure(text)
        counts[kind] += 1
        failures.append(f"{kind}: {case.get('name')}: {(problem.get('message') or '')[:200]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--parallel", type=int, default=8)
    parser.add_argument("--hogs", type=int, default=os.cpu_count())
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    args = parser.parse_args()

    counts = collections.Counter()
    failures = []
    hogs = start_hogs(args.hogs)
    try:
        with tempfile.TemporaryDirectory() as reports:
            for round_number in range(args.rounds):
                runs = []
                for n in range(args.parallel):
                    report = pathlib.Path(reports) / f"r{round_number}-{n}.xml"
                    runs.append((start_run(args.build.resolve(), report), report))
                for run, report in runs:
                    run.wait()
                    if report.exists():
                        tally(report, counts, failures)
                    else:
                        counts["other"] += 1
                        failures.append("other: a pytest run left no report")
    finally:
        for hog in hogs:
            hog.kill()
            hog.wait()
    for line in failures:
        print(line)
    print(f"runs {args.rounds * args.parallel}, sessions {counts['sessions']} "
          f"(UART, /F, /D; {args.hogs} hogs), stalls {counts['stall']}, "
          f"cut screens {counts['cut']}, other failures {counts['other']}")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
