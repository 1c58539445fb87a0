#!/usr/bin/python3
"""The file-system calls of a whole personal check, as a door directory on a file server sees
them.

pyx runs one personal check (first answer to farewell) for a caller on a socket pair, under
strace: the calls it makes are counted by kind (metadata: the stat family, lock calls, directory
scans, opens; all calls), over the whole session and over the store path (from the caller's
last "Y" to the completion text). Then the same session again with a fixed latency added to
every metadata call and every open (strace's fault injection), as a file server adds one for
each round trip, and the time of the session with and without it.

Goals: at most 100 metadata calls for the whole check, at most 20 system calls on the store
path.

usage: bench/fs_calls_bench.py [--build DIR] [--latency-us 1000]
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
    door = subprocess.Popen(["strace", "-f", "-ttt", *strace_args, str(build / "bin" / "pyx"),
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


def count(log, window):
    whole = collections.Counter()
    store = collections.Counter()
    for line in open(log, errors="replace"):
        m = LINE.match(line)
        if not m or "resumed>" in line[:80]:
            continue
        at, name, arguments = float(m.group(1)), m.group(2), m.group(3)
        k = kind(name, arguments)
        whole["all"] += 1
        if k:
            whole[k] += 1
        if window and window[0] <= at <= window[1]:
            store["all"] += 1
            if k:
                store[k] += 1
    return whole, store


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--latency-us", type=int, default=1000)
    args = parser.parse_args()
    build = args.build.resolve()
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.log")
        install = fresh_installation(build, tmp)
        seconds, window = session(build, install, ["-o", log])
        whole, store = count(log, window)
        metadata = whole["stat"] + whole["lock"] + whole["scan"]
        print("| span | stat | lock | directory scans | opens | metadata (stat+lock+scan) "
              "| all calls | goal |")
        print("|---|---|---|---|---|---|---|---|")
        print(f"| whole check | {whole['stat']} | {whole['lock']} | {whole['scan']} | "
              f"{whole['open']} | {metadata} | {whole['all']} | metadata <= 100 |")
        print(f"| store path | {store['stat']} | {store['lock']} | {store['scan']} | "
              f"{store['open']} | {store['stat'] + store['lock'] + store['scan']} | "
              f"{store['all']} | all <= 20 |")
        plain, _ = session(build, fresh_installation(build, tmp), ["-o", "/dev/null"])
        inject = f"inject={','.join(INJECTED)}:delay_enter={args.latency_us}"
        slow, _ = session(build, fresh_installation(build, tmp),
                          ["-o", "/dev/null", "-e", inject])
        print(f"\nwhole check under strace: {1000 * plain:.0f} ms; with {args.latency_us} us "
              f"added to each metadata call and open: {1000 * slow:.0f} ms "
              f"(+{1000 * (slow - plain):.0f} ms)")


if __name__ == "__main__":
    main()
