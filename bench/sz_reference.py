#!/usr/bin/python3
"""The reference for the door's output figures: lrzsz's sz sending a file of the same size to rz
over the same kind of socket pair. Prints MB/s and sz's CPU seconds per MB.

    bench/sz_reference.py [MEGABYTES]"""
import os
import socket
import subprocess
import sys
import tempfile
import time


def sz_to_rz(size):
    """sz sends size bytes to rz over a socket pair: (MB/s, sz's CPU seconds per MB, bytes
    received)."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "display.bbs")
        with open(source, "wb") as f:
            f.write(bytes((i * 7) % 256 for i in range(size)))
        received = os.path.join(work, "in")
        os.mkdir(received)
        ours, theirs = socket.socketpair()
        start = time.monotonic()
        rz = subprocess.Popen(["rz", "-q"], cwd=received, stdin=theirs, stdout=theirs,
                              stderr=subprocess.DEVNULL)
        sz = subprocess.Popen(["sz", "-q", source], stdin=ours, stdout=ours,
                              stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(sz.pid, 0)
        seconds = time.monotonic() - start
        rz.wait()
        ours.close()
        theirs.close()
        cpu = usage.ru_utime + usage.ru_stime
        got = os.path.getsize(os.path.join(received, "display.bbs"))
    return size / 1e6 / seconds, cpu / (size / 1e6), got


def main():
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    size = int(megabytes * 1e6)
    rate, cpu_per_mb, got = sz_to_rz(size)
    print(f"{'sz to rz, socket pair':34} {rate:10.1f} {cpu_per_mb:12.4f} {got:10d}")


if __name__ == "__main__":
    main()
