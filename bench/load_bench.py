#!/usr/bin/python3
"""Many nodes on one installation, storing at once, with doors killed and callers hanging up.

Each node runs whole sessions in a loop on a fresh copy of the sample installation: a check
(pyx), a debit (pyxpl) and a purchase paid through the check door (mrk), in turn. Some sessions
are cut off at a random answer, by the caller hanging up or by kill -9 of the door. Afterwards
every file the nodes share is checked: every transaction a door reported stored is present
once (one that was cut off at most once), TRANS_IDs are unique, every .CLV line has its twenty
fields, every sales-log block is complete and every activity-log line is whole. Reports
sessions per second and the slowest whole session; exits 1 when a check fails.

usage: bench/load_bench.py [--nodes 16] [--seconds 60] [--build BUILD_DIR] [--cut 0.2]
                           [--driver /F]
"""
import argparse
import collections
import itertools
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import dbfread  # noqa: E402

from mend_support import (CHECK_FIRST_QUESTION, DEBIT_FIRST_QUESTION,  # noqa: E402
                          ORDER_AFTER_PAYMENT, ORDER_FIRST_QUESTION, Session, SessionFailed,
                          broken_clv_lines, broken_log_lines, check_answers, debit_answers,
                          order_answers_until_paid, sales_blocks)

KINDS = ("pyx", "pyxpl", "mrk")
# The doors' device switch (/F FOSSIL, /D DigiBoard; none: the UART), set from the command line.
DOOR_ARGS = []
FIRST = {"pyx": CHECK_FIRST_QUESTION, "pyxpl": DEBIT_FIRST_QUESTION, "mrk": ORDER_FIRST_QUESTION}
# The identifying number each kind of session stores: a check number or an account number.
CHECK_BASE = 900000
ACCOUNT_BASE = 5500000000


def answers_of(kind, number):
    if kind == "pyx":
        return check_answers(str(CHECK_BASE + number))
    if kind == "pyxpl":
        return debit_answers(str(ACCOUNT_BASE + number))
    return order_answers_until_paid(str(CHECK_BASE + number)) + ORDER_AFTER_PAYMENT


class Numbers:
    """The numbers the sessions store, each handed out once."""

    def __init__(self):
        self.lock = threading.Lock()
        self.last = 0

    def __next__(self):
        with self.lock:
            self.last += 1
            return self.last


class Results:
    def __init__(self):
        self.lock = threading.Lock()
        self.stored = {}  # number -> kind, reported stored
        self.maybe = {}   # number -> kind, cut off: stored at most once
        self.durations = []
        self.sessions = 0
        self.cut = collections.Counter()
        self.failures = []

    def add(self, **fields):
        with self.lock:
            self.sessions += 1
            for key, value in fields.items():
                if key == "stored":
                    self.stored[value[0]] = value[1]
                elif key == "maybe":
                    self.maybe[value[0]] = value[1]
                elif key == "duration":
                    self.durations.append(value)
                elif key == "cut":
                    self.cut[value] += 1
                elif key == "failure":
                    self.failures.append(value)


def whole_session(installation, bin_dir, node, kind, number, results):
    started = time.monotonic()
    caller = Session(installation, bin_dir, kind, node, door_args=DOOR_ARGS)
    try:
        caller.run(FIRST[kind], answers_of(kind, number))
        code = caller.finish(timeout=60)
        expected = 0 if kind == "mrk" else 1
        if code != expected:
            results.add(failure=f"node {node} {kind} #{number}: exit code {code}")
            return
        results.add(stored=(number, kind), duration=time.monotonic() - started)
    except SessionFailed as failed:
        results.add(failure=f"node {node} {kind} #{number}: {failed}", maybe=(number, kind))
    finally:
        caller.close()


def cut_session(installation, bin_dir, node, kind, number, results, rng):
    caller = Session(installation, bin_dir, kind, node, door_args=DOOR_ARGS)
    answers = answers_of(kind, number)
    how = rng.choice(("hang-up", "kill -9"))
    try:
        caller.run(FIRST[kind], answers[:rng.randrange(len(answers))])
        if how == "hang-up":
            caller.hang_up()
            caller.door.wait(timeout=60)  # a door ends when its caller's carrier drops
        else:
            caller.door.kill()
            caller.door.wait()
        results.add(maybe=(number, kind), cut=how)
    except (SessionFailed, subprocess.TimeoutExpired) as failed:
        results.add(failure=f"node {node} {kind} #{number} ({how}): {failed}",
                    maybe=(number, kind))
    finally:
        caller.close()


def run_node(installation, bin_dir, node, deadline, numbers, results, cut_share):
    rng = random.Random(node)
    for turn in itertools.count():
        if time.monotonic() >= deadline:
            return
        kind = KINDS[(turn + node) % len(KINDS)]
        number = next(numbers)
        if rng.random() < cut_share:
            cut_session(installation, bin_dir, node, kind, number, results, rng)
        else:
            whole_session(installation, bin_dir, node, kind, number, results)


def check_files(installation, nodes, results):
    """The problems found in the shared files."""
    problems = []
    checks = collections.Counter()
    for table in sorted(installation.glob("*.DBF")):
        records = list(dbfread.DBF(str(table), char_decode_errors="strict"))
        ids = [r["TRANS_ID"] for r in records]
        if len(ids) != len(set(ids)):
            problems.append(f"{table.name}: TRANS_IDs repeat")
        if ids != list(range(1, len(ids) + 1)):
            problems.append(f"{table.name}: TRANS_IDs are not 1 to {len(ids)}")
        size = table.stat().st_size
        header = table.read_bytes()[:12]
        header_length = int.from_bytes(header[8:10], "little")
        record_length = int.from_bytes(header[10:12], "little")
        if size != header_length + len(records) * record_length + 1:
            problems.append(f"{table.name}: {size} bytes for {len(records)} records")
        checks.update(int(r["CK_NUMBER"]) - CHECK_BASE for r in records)
    debits = collections.Counter()
    for day_file in sorted(installation.glob("*.CLV")):
        broken = broken_clv_lines(day_file)
        if broken:
            problems.append(f"{day_file.name}: lines without their twenty fields: {broken[:3]}")
        for line in day_file.read_bytes().decode("cp437").split("\r\n")[:-1]:
            debits[int(line.split(",")[14]) - ACCOUNT_BASE] += 1
    sales = collections.Counter()
    for node in range(1, nodes + 1):
        log = installation / f"PYXLOG.{node}"
        if log.exists():
            broken = broken_log_lines(log)
            if broken:
                problems.append(f"{log.name}: broken lines: {broken[:3]}")
        sales_log = installation / f"SALESLOG.{node}"
        if sales_log.exists():
            try:
                for block in sales_blocks(sales_log):
                    for found in re.findall(r"CK_NUMBER    (\d+)", block):
                        sales[int(found) - CHECK_BASE] += 1
            except AssertionError as incomplete:
                problems.append(f"{sales_log.name}: {incomplete}")
    found_in = {"pyx": checks, "pyxpl": debits, "mrk": checks}
    for number, kind in results.stored.items():
        if found_in[kind][number] != 1:
            problems.append(f"{kind} #{number} reported stored is there "
                            f"{found_in[kind][number]} times")
        if kind == "mrk" and sales[number] != 1:
            problems.append(f"mrk #{number} paid is in the sales logs {sales[number]} times")
    for number, kind in results.maybe.items():
        if found_in[kind][number] > 1 or sales[number] > 1:
            problems.append(f"{kind} #{number} (cut off) is there more than once")
    known = set(results.stored) | set(results.maybe)
    for counter, what in ((checks, "check"), (debits, "debit"), (sales, "sale")):
        strangers = set(counter) - known
        if strangers:
            problems.append(f"{what}s no session made: {sorted(strangers)[:5]}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--cut", type=float, default=0.2,
                        help="share of sessions cut off by a hang-up or kill -9")
    parser.add_argument("--driver", default="/F",
                        help='the device switch: /F FOSSIL (default), /D DigiBoard, "" UART')
    args = parser.parse_args()
    if args.driver:
        DOOR_ARGS.append(args.driver)
    bin_dir = Path(args.build).resolve() / "bin"
    with tempfile.TemporaryDirectory() as tmp:
        installation = Path(tmp) / "bbs"
        subprocess.run([str(ROOT / "tools" / "new_installation.sh"), str(installation),
                        str(Path(args.build).resolve())], check=True, stdout=subprocess.DEVNULL)
        results = Results()
        numbers = Numbers()
        started = time.monotonic()
        deadline = started + args.seconds
        threads = [threading.Thread(target=run_node,
                                    args=(installation, bin_dir, node, deadline, numbers,
                                          results, args.cut))
                   for node in range(1, args.nodes + 1)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.monotonic() - started
        time.sleep(2)  # payment doors left running by a killed order door see their caller gone
        problems = check_files(installation, args.nodes, results)

    whole = len(results.durations)
    print(f"nodes {args.nodes}, {elapsed:.1f} s: {results.sessions} sessions "
          f"({results.sessions / elapsed:.2f} per second), {whole} whole "
          f"({len(results.stored)} stored), cut off: {dict(results.cut)}")
    if results.durations:
        print(f"slowest whole session {max(results.durations):.2f} s, "
              f"median {sorted(results.durations)[whole // 2]:.2f} s")
    for failure in results.failures:
        print("FAILED SESSION:", failure)
    for problem in problems:
        print("PROBLEM:", problem)
    return 1 if problems or results.failures else 0


if __name__ == "__main__":
    sys.exit(main())
