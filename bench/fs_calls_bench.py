#!/usr/bin/python3
"""The file-system calls of a whole personal check, as a door directory on a file server sees
them.

pyx runs one personal check (first answer to farewell) for a caller on a socket pair, under
strace: the calls it makes are counted by kind (metadata: the stat family, lock calls, directory
scans; opens; all calls) over three spans:

  whole check   every call of the session, start-up included
  answer span   from the caller's last "Y" to the completion text, everything the door does in
                that time (its screens and waits included)
  store         the store itself: from the first open of the day table or look for its sent
                marker after the last "Y" to the day table's last close (the gate's file),
                leaving out the calls on the caller's line and on the activity log
  table         within the store, the table storage's append: from its read of the day table's
                structure to the day table's last close, again without the line and the log

A second check in the same installation shows the store of a later check of the day, which
also reads the table's last record. Then the same session again with a fixed latency added to every metadata call and every open
(strace's fault injection), as a file server adds one for each round trip, and the time of the
session with and without it.

Goals: at most 100 metadata calls for the whole check, at most 20 system calls for the store.

usage: bench/fs_calls_bench.py [--build DIR] [--latency-us 1000] [--log FILE]
"""
import argparse
import collections
import os
import pathlib
import re
import select
import socket
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "bench"))
from bbs_launcher import write_door_sys  # noqa: E402
from response_bench import ANSWERS, FIRST_QUESTION, fresh_installation  # noqa: E402

STAT_CALLS = {"stat", "lstat", "fstat", "newfstatat", "statx", "access", "faccessat",
              "faccessat2", "readlink", "readlinkat"}
SCAN_CALLS = {"getdents64", "getdents"}
OPEN_CALLS = {"open", "openat", "openat2"}
LOCK_OPERATIONS = ("F_SETLK", "F_SETLKW", "F_GETLK", "F_OFD_SETLK", "F_OFD_SETLKW",
                   "F_OFD_GETLK")
INJECTED = sorted(STAT_CALLS - {"readlink", "readlinkat"} | SCAN_CALLS | OPEN_CALLS |
                  {"fcntl", "flock"})
LINE = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?(\d+\.\d+)\s+(\w+)\((.*)")
STORE_KEY, STORE_DONE = b"Y", b"transaction is now complete."


def kind(name, arguments):
    if name in STAT_CALLS:
        return "stat"
    if name == "flock" or (name == "fcntl" and any(op in arguments for op in LOCK_OPERATIONS)):
        return "lock"
    if name in SCAN_CALLS:
        return "scan"
    if name in OPEN_CALLS:
        return "open"
    return None


def session(build, install, strace_args):
    """Runs a personal check under strace; (seconds, the store window's wall-clock times)."""
    ours, theirs = socket.socketpair()
    node = install / "NODE1"
    node.mkdir(exist_ok=True)
    write_door_sys(str(node / "DOOR.SYS"), 1, {})
    env = dict(os.environ, COM1=f"fd:{theirs.fileno()}")
    door = subprocess.Popen(["strace", "-f", "-ttt", "-y", "-s", "48", *strace_args, str(build / "bin" / "pyx"),
                             "NODE1"], cwd=str(install), env=env, pass_fds=(theirs.fileno(),),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    theirs.close()
    raw = bytearray()

    def read_until(text, start):
        end = time.monotonic() + 60
        while raw.find(text, start) < 0:
            left = end - time.monotonic()
            if left <= 0 or not select.select([ours], [], [], left)[0]:
                raise RuntimeError(f"{text!r} did not arrive")
            data = ours.recv(65536)
            if not data:
                raise RuntimeError(f"the door closed its line before {text!r}")
            raw.extend(data)

    read_until(FIRST_QUESTION, 0)
    started = time.monotonic()
    window = None
    for keys, then in ANSWERS:
        mark = len(raw)
        store = keys == STORE_KEY and then == STORE_DONE
        before = time.time()
        ours.sendall(keys + b"\r")
        read_until(then, mark)
        if store:
            window = (before, time.time())
    seconds = time.monotonic() - started
    ours.close()
    door.wait(timeout=60)
    return seconds, window


# strace -y shows each descriptor with what it is: 4<socket:[123]>, 3</srv/bbs/PYXLOG.1>.
DESCRIPTOR = re.compile(r"^(\d+)<([^>]*)>")
DAY_TABLE = re.compile(r"/[0-9A-C][0-9A-V][0-9A-Z][^/]*\.DBF", re.IGNORECASE)


class Call:
    def __init__(self, at, name, arguments):
        self.at, self.name, self.arguments = at, name, arguments
        self.kind = kind(name, arguments)
        m = DESCRIPTOR.match(arguments)
        self.target = m.group(2) if m else ""

    def session_io(self):
        """A call on the caller's line or the activity log: the session's, not the store's."""
        return ("socket:[" in self.arguments or "/PYXLOG." in self.target.upper())

    def tally(self, counter):
        counter["all"] += 1
        if self.kind:
            counter[self.kind] += 1


def parse(log):
    calls = []
    for line in open(log, errors="replace"):
        m = LINE.match(line)
        if not m or "resumed>" in line[:80]:
            continue
        calls.append(Call(float(m.group(1)), m.group(2), m.group(3)))
    return calls


# The end of a pread64 line: its offset, then its result.
READ_OFFSET = re.compile(r", (\d+)\) += -?\d+")


def read_offset(call):
    m = READ_OFFSET.search(call.arguments)
    return int(m.group(1)) if m else None


def store_spans(calls, window):
    """(store, table): index ranges of the store and of the table's append in calls."""
    if window is None:
        return None, None
    answer = [i for i, c in enumerate(calls) if window[0] <= c.at <= window[1]]
    first = next((i for i in answer if ".SNT" in calls[i].arguments.upper() or
                  (calls[i].kind == "open" and DAY_TABLE.search(calls[i].arguments))), None)
    if first is None:
        return None, None
    last = max((i for i in answer if calls[i].name == "close" and
                DAY_TABLE.search(calls[i].target)), default=None)
    if last is None:
        return None, None
    structure = next((i for i in range(first, last) if calls[i].name == "pread64" and
                      DAY_TABLE.search(calls[i].target) and read_offset(calls[i]) == 0), None)
    return (first, last), (structure, last) if structure is not None else None


def count(log, window):
    calls = parse(log)
    whole, answer, store, table = (collections.Counter() for _ in range(4))
    store_span, table_span = store_spans(calls, window)
    for i, call in enumerate(calls):
        call.tally(whole)
        if window and window[0] <= call.at <= window[1]:
            call.tally(answer)
        if call.session_io():
            continue
        if store_span and store_span[0] <= i <= store_span[1]:
            call.tally(store)
        if table_span and table_span[0] <= i <= table_span[1]:
            call.tally(table)
    return whole, answer, store, table


def row(label, c, goal):
    metadata = c["stat"] + c["lock"] + c["scan"]
    return (f"| {label} | {c['stat']} | {c['lock']} | {c['scan']} | {c['open']} | {metadata} | "
            f"{c['all']} | {goal} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--latency-us", type=int, default=1000)
    parser.add_argument("--log", type=pathlib.Path,
                        help="keep the counted session's strace log in this file")
    args = parser.parse_args()
    build = args.build.resolve()
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.log")
        install = fresh_installation(build, tmp)
        seconds, window = session(build, install, ["-o", log])
        whole, answer, store, table = count(log, window)
        if args.log:
            args.log.write_bytes(pathlib.Path(log).read_bytes())
        print("| span | stat | lock | directory scans | opens | metadata (stat+lock+scan) "
              "| all calls | goal |")
        print("|---|---|---|---|---|---|---|---|")
        print(row("whole check", whole, "metadata <= 100"))
        print(row('answer span (last "Y" to the completion text)', answer, ""))
        print(row("store (first open or marker look to the day table's last close)", store,
                  "all <= 20"))
        print(row("table append (within the store)", table, ""))
        # A later check of the day also reads the table's last record for its number.
        later_log = os.path.join(tmp, "later.log")
        _, later_window = session(build, install, ["-o", later_log])
        _, _, later_store, _ = count(later_log, later_window)
        print(row("store of the day's second check", later_store, "all <= 20"))
        plain, _ = session(build, fresh_installation(build, tmp), ["-o", "/dev/null"])
        inject = f"inject={','.join(INJECTED)}:delay_enter={args.latency_us}"
        slow, _ = session(build, fresh_installation(build, tmp),
                          ["-o", "/dev/null", "-e", inject])
        print(f"\nwhole check under strace: {1000 * plain:.0f} ms; with {args.latency_us} us "
              f"added to each metadata call and open: {1000 * slow:.0f} ms "
              f"(+{1000 * (slow - plain):.0f} ms)")


if __name__ == "__main__":
    main()
