#!/usr/bin/python3
"""The doors' own output: the real mrk and pyx showing a large display file to their caller.

A fresh copy of the sample installation gets a display file of MEGABYTES (80-byte lines, the
first one "@NOPAUSE@", the last one a mark): mrk shows it as its HELLO file at start, pyx as the
first question's file of a personal check. The caller reads the line raw and takes the time
from the file's first line to the mark (what comes before it is the door's start: a telnet
line's negotiation, the wait after opening the port), and the door's CPU time over the same
span (the kernel's run time of the process). Each line kind runs in turn:

  uart        the UART layer on a socket pair (COM1=fd:N)
  fossil      the FOSSIL layer (/F) on a socket pair
  digi        the DigiBoard layer (/D) on a socket pair
  telnet      the UART layer speaking telnet on a socket pair (COM1=telnet:fd:N)
  pty         the UART layer on a pseudo-terminal opened as a serial device (COM1=/dev/pts/N)

With the pty, dd writes the same file into a pseudo-terminal read by the same caller: what the
line carries without a door. Beside them, in the same run, lrzsz's sz sends a file of the same size to rz over a socket
pair. Each figure is the median of RUNS rounds, each round running every row once. Goals: every line at least 0.3 of sz's MB/s and
at most 0.02 CPU s/MB; the UART layer at least 0.5 of sz's MB/s.

usage: bench/door_display_bench.py [--build DIR] [--megabytes 3] [--runs 3]
                                   [--doors mrk,pyx] [--lines uart,fossil,digi,telnet,pty]
"""
import argparse
import os
import pathlib
import pty
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "bench"))
from bbs_launcher import write_door_sys  # noqa: E402
from sz_reference import sz_to_rz  # noqa: E402

LINE_KINDS = ("uart", "fossil", "digi", "telnet", "pty")
LINE_NAMES = {"uart": "UART layer, socket pair", "fossil": "FOSSIL (/F), socket pair",
              "digi": "DigiBoard (/D), socket pair",
              "telnet": "UART layer, telnet over a socket pair",
              "pty": "UART layer, pseudo-terminal"}
END_MARK = b"THE END OF THE LARGE DISPLAY FILE"
FIRST_LINE = b"     0 The quick brown fox"
LINE_LENGTH = 80
TIMEOUT_SECONDS = 60.0
# The display file each door shows first, and the answers that bring it on.
DOORS = {
    "mrk": ("DISP/HELLO.BBS", []),
    "pyx": ("DISP/EDIT1P.BBS", [(b"Y\r", b"usiness check?"), (b"P\r", None)]),
}


def display_file(size):
    lines = [b"@NOPAUSE@"]
    n = 0
    total = len(lines[0]) + 2
    while total < size - len(END_MARK) - 2:
        text = f"{n:6d} The quick brown fox jumps over the lazy dog; pack my box with jugs"
        line = text.encode().ljust(LINE_LENGTH - 2, b".")
        lines.append(line)
        total += len(line) + 2
        n += 1
    lines.append(END_MARK)
    return b"\r\n".join(lines) + b"\r\n"


def run_time_seconds(pid):
    """The CPU time the process has used so far (every thread)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def fresh_installation(build, tmp, door, data):
    bbs = pathlib.Path(tempfile.mkdtemp(dir=tmp)) / "bbs"
    subprocess.run([str(ROOT / "tools" / "new_installation.sh"), str(bbs), str(build)],
                   check=True, stdout=subprocess.DEVNULL)
    (bbs / DOORS[door][0]).write_bytes(data)
    node = bbs / "NODE1"
    node.mkdir(exist_ok=True)
    write_door_sys(str(node / "DOOR.SYS"), 1, {})
    return bbs


def start(kind, program, bbs):
    """Starts the door on a line of the kind; returns the process and the caller's descriptor
    and the descriptors to close at the end."""
    # mrk's payment door (MRKPROGRAM=pyx) is found along PATH, as on a BBS.
    env = dict(os.environ, TERM="xterm",
               PATH=f"{pathlib.Path(program).parent}:{os.environ.get('PATH', '')}")
    env.pop("COMSPEC", None)
    args = {"fossil": ["/F"], "digi": ["/D"]}.get(kind, [])
    if kind == "pty":
        master, slave = pty.openpty()
        tty.setraw(master)
        tty.setraw(slave)
        env["COM1"] = os.ttyname(slave)
        child = subprocess.Popen([program, "NODE1"], cwd=bbs, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        return child, master, [master, slave]
    ours, theirs = socket.socketpair()
    env["COM1"] = ("telnet:fd:%d" if kind == "telnet" else "fd:%d") % theirs.fileno()
    child = subprocess.Popen([program, "NODE1", *args], cwd=bbs, env=env,
                             pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    fd = ours.detach()
    return child, fd, [fd]


class Caller:
    def __init__(self, fd):
        self.fd = fd
        self.raw = bytearray()

    def read(self, timeout):
        if not select.select([self.fd], [], [], timeout)[0]:
            raise RuntimeError("the door went quiet")
        data = os.read(self.fd, 1 << 20)
        if not data:
            raise RuntimeError("the door closed its line")
        self.raw += data
        return time.monotonic()

    def read_until(self, text, start=0):
        """Reads until text stands in what came from start on. Each read is searched only with
        the bytes it could complete the text with: a pty hands over at most 4 KB a read, and
        searching megabytes again for each would make this reader the line's limit."""
        end = time.monotonic() + TIMEOUT_SECONDS
        looked = start
        while self.raw.find(text, looked) < 0:
            looked = max(start, len(self.raw) - len(text) + 1)
            self.read(end - time.monotonic())


def measure(kind, build, tmp, door, data):
    """(seconds, door's CPU seconds, bytes) from the file's first line to the mark."""
    bbs = fresh_installation(build, tmp, door, data)
    child, fd, owned = start(kind, str(build / "bin" / door), bbs)
    caller = Caller(fd)
    try:
        for keys, then in DOORS[door][1]:
            if then is None:
                break
            mark = len(caller.raw)
            if keys:
                os.write(fd, keys)
            caller.read_until(then, mark)
        answers = DOORS[door][1]
        trigger = answers[-1][0] if answers else None
        mark = len(caller.raw)
        if trigger:
            os.write(fd, trigger)
        # The clock starts at the file's first line: the door's start comes before it.
        caller.read_until(FIRST_LINE, mark)
        first = time.monotonic()
        cpu_first = run_time_seconds(child.pid)
        mark = caller.raw.find(FIRST_LINE, mark)
        caller.read_until(END_MARK, mark)
        last = time.monotonic()
        cpu_last = run_time_seconds(child.pid)
        received = len(caller.raw) - mark
    finally:
        child.kill()
        child.wait()
        for owned_fd in owned:
            os.close(owned_fd)
    return last - first, cpu_last - cpu_first, received


def pty_alone(tmp, data):
    """(seconds, writer's CPU seconds, bytes) of dd writing the file into a pseudo-terminal
    read by the same caller: what the line itself carries, without a door."""
    path = pathlib.Path(tmp) / "display.txt"
    path.write_bytes(data)
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    child = subprocess.Popen(["dd", f"if={path}", f"of={os.ttyname(slave)}", "bs=16384",
                              "status=none"])
    caller = Caller(master)
    try:
        caller.read_until(FIRST_LINE)
        first = time.monotonic()
        cpu_first = run_time_seconds(child.pid)
        mark = caller.raw.find(FIRST_LINE)
        caller.read_until(END_MARK, mark)
        last = time.monotonic()
        cpu_last = run_time_seconds(child.pid)
    finally:
        child.kill()
        child.wait()
        os.close(master)
        os.close(slave)
    return last - first, cpu_last - cpu_first, len(caller.raw) - mark


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--megabytes", type=float, default=3.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--doors", default="mrk,pyx")
    parser.add_argument("--lines", default=",".join(LINE_KINDS))
    args = parser.parse_args()
    build = args.build.resolve()
    size = int(args.megabytes * 1e6)
    data = display_file(size)
    mb = len(data) / 1e6
    doors = args.doors.split(",")
    kinds = args.lines.split(",")
    # Round by round, each round running sz, every door on every line and dd once, so a busy
    # spell of a shared machine falls on all of them alike rather than on a row or two.
    sz, rows, alone = [], {(door, kind): [] for door in doors for kind in kinds}, []
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(args.runs):
            sz.append(sz_to_rz(size))
            for door, kind in rows:
                rows[(door, kind)].append(measure(kind, build, tmp, door, data))
            if "pty" in kinds:
                alone.append(pty_alone(tmp, data))
    sz_rate = statistics.median(r[0] for r in sz)
    sz_cpu = statistics.median(r[1] for r in sz)
    print(f"A {mb:.1f} MB display file (@NOPAUSE@), median of {args.runs} rounds")
    print("| door | line | MB/s | of sz | CPU s/MB | CPU of sz's | goal |")
    print("|---|---|---|---|---|---|---|")
    for (door, kind), runs in rows.items():
        rate = statistics.median(r[2] / 1e6 / r[0] for r in runs)
        cpu = statistics.median(r[1] / mb for r in runs)
        share = 0.5 if kind == "uart" else 0.3
        ok = rate >= share * sz_rate and cpu <= 0.02
        print(f"| {door} | {LINE_NAMES[kind]} | {rate:.1f} | {rate / sz_rate:.2f} | "
              f"{cpu:.4f} | {cpu / sz_cpu:.2f} | {'met' if ok else 'missed'} (>= {share} of sz, "
              f"<= 0.02) |")
    if alone:
        rate = statistics.median(r[2] / 1e6 / r[0] for r in alone)
        cpu = statistics.median(r[1] / mb for r in alone)
        print(f"| dd, no door | pseudo-terminal alone | {rate:.1f} | {rate / sz_rate:.2f} | "
              f"{cpu:.4f} | {cpu / sz_cpu:.2f} | |")
    print(f"| sz to rz | socket pair | {sz_rate:.1f} | 1.00 | {sz_cpu:.4f} | 1.00 | |")


if __name__ == "__main__":
    main()
