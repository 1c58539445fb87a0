"""A caller who floods the door with keys (Enter, digits) far faster than it reads them: the
door's memory stays flat (what waits unread is bounded; the line holds the caller back) and the
door still answers the caller afterwards."""
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

from conftest import BIN, ROOT

LIMIT = 60
# Bytes of keys sent at a prompt; the door's memory may grow by far less. Under the sanitizers
# (ASAN_OPTIONS set) the door runs about ten times slower and the memory checker's own
# bookkeeping counts in its RSS: a smaller flood there, and freed blocks reused at once instead
# of held in the checker's quarantine, so what is measured is still the door's own holding.
SANITIZED = "ASAN_OPTIONS" in os.environ
FLOOD = (2 if SANITIZED else 16) * 1024 * 1024
GROWTH_LIMIT_KB = 4 * 1024


def door_pid(front):
    """The door the BBS front started (its one child)."""
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        for task in os.listdir(f"/proc/{front.pid}/task"):
            with open(f"/proc/{front.pid}/task/{task}/children") as f:
                children = f.read().split()
            if children:
                return int(children[0])
        time.sleep(0.05)
    raise AssertionError("the door did not start")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class Output:
    """What the door sends, read all the time in a thread: a door waiting for its caller to
    read would otherwise hold up the flood."""

    def __init__(self, conn):
        self.conn = conn
        self.seen = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = self.conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.seen += data

    def wait_for(self, wanted, timeout=LIMIT):
        end = time.monotonic() + timeout
        while True:
            with self.lock:
                if wanted in self.seen:
                    del self.seen[:self.seen.index(wanted) + len(wanted)]
                    return
            assert time.monotonic() < end, f"{wanted!r} did not come"
            time.sleep(0.05)


# The keys of the flood at the first question (the name) and what then answers it: Enter on an
# empty answer is not taken; digits fill the answer to its width, the rest is not taken.
FLOODS = [(False, b"\r", b"Jane Doe\r"), (True, b"1234567890", b"\r")]


@pytest.mark.parametrize("telnet,keys,answer", FLOODS, ids=["enter_on_a_socket",
                                                            "digits_on_telnet"])
def test_a_key_flood_keeps_memory_flat(installation, telnet, keys, answer):
    env = dict(os.environ, PATH=f"{BIN}:{os.environ.get('PATH', '')}")
    if SANITIZED:
        env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":quarantine_size_mb=0"
    command = [sys.executable, str(ROOT / "tests" / "bbs_launcher.py"), "--install",
               str(installation), "--door", str(BIN / "mrk"), "--once"]
    front = subprocess.Popen(command + (["--telnet"] if telnet else []), env=env,
                             stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        port = int(re.search(r":(\d+)$", front.stdout.readline().strip()).group(1))
        conn = socket.create_connection(("127.0.0.1", port))
        output = Output(conn)
        output.wait_for(b"authorizing transactions:")
        pid = door_pid(front)
        before = rss_kb(pid)
        chunk = keys * (65536 // len(keys))
        sent, peak = 0, before
        conn.settimeout(LIMIT)
        while sent < FLOOD:
            sent += conn.send(chunk)
            peak = max(peak, rss_kb(pid))
        # The door works through the flood and answers the caller again.
        conn.sendall(answer)
        output.wait_for(b"Are you a resident of", timeout=4 * LIMIT)
        peak = max(peak, rss_kb(pid))
        assert peak - before < GROWTH_LIMIT_KB, f"{before} kB grew to {peak} kB"
    finally:
        os.killpg(front.pid, signal.SIGTERM)
        front.wait(timeout=LIMIT)
