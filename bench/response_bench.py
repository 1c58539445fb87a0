#!/usr/bin/python3
"""How fast the check door answers its caller on a socket pair, on each device layer:

- key echo: the time from a key sent to its echo arriving, over many keys typed into a field
  (a key and a Backspace in turn), as median, 99th percentile and worst;
- late reader: a caller with small socket buffers who starts reading the check picture 20 ms
  after answering: the time from the first read to the whole picture and its question;
- whole sessions: the time from the first answer to the farewell, for a personal check.

usage: bench/response_bench.py [--build DIR] [--keys N] [--sessions N] [--layers U,F,D]
"""
import argparse
import os
import pathlib
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))
from bbs_launcher import write_door_sys  # noqa: E402

LAYERS = {"U": [], "F": ["/F"], "D": ["/D"]}
FIRST_QUESTION = b"pay by check now?"
FAREWELL = b"Returning you to the board"
# A personal check, answer by answer, each with a text of the screen that follows it.
ANSWERS = [
    (b"Y", b"usiness check?"), (b"P", b"account name 1"), (b"", b"second account name"),
    (b"", b"street address"), (b"123 Main Street", b"Enter the city"),
    (b"Springfield", b"two-letter state code"), (b"ca", b"five-digit ZIP code"),
    (b"90210", b"daytime telephone number"), (b"3105551234", b"check number"),
    (b"1001", b"bank routing number"), (b"011000015", b"account number"),
    (b"123456789012", b"amount of the check"), (b"25", b"when done:"),
    (b"D", b"Identify yourself:"), (b"S", b"Social Security #:"),
    (b"123456789", b"all of the above correct?"), (b"Y", b"transaction is now complete."),
    (b"", FAREWELL),
]


class Door:
    """pyx for node 1 on one end of a socket pair; the caller reads the other end raw."""

    def __init__(self, build, install, layer_args, buffer_bytes=None):
        ours, theirs = socket.socketpair()
        if buffer_bytes:
            for end, option in ((theirs, socket.SO_SNDBUF), (ours, socket.SO_RCVBUF)):
                end.setsockopt(socket.SOL_SOCKET, option, buffer_bytes)
        node = install / "NODE1"
        node.mkdir(exist_ok=True)
        write_door_sys(str(node / "DOOR.SYS"), 1, {})
        env = dict(os.environ, COM1=f"fd:{theirs.fileno()}")
        self.process = subprocess.Popen(
            [str(build / "bin" / "pyx"), "NODE1", *layer_args], cwd=str(install), env=env,
            pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        theirs.close()
        self.socket = ours
        self.raw = bytearray()

    def read_until(self, text, start=0, timeout=10.0):
        """Reads until text stands in what came after position start; the time it was seen."""
        end = time.monotonic() + timeout
        while self.raw.find(text, start) < 0:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.socket], [], [], left)[0]:
                raise RuntimeError(f"{text!r} did not arrive")
            data = self.socket.recv(65536)
            if not data:
                raise RuntimeError(f"the door closed its line before {text!r}")
            self.raw += data
        return time.monotonic()

    def send(self, data):
        self.socket.sendall(data)

    def answer(self, keys, then):
        """Sends keys and ENTER; the time the text that follows them was seen."""
        mark = len(self.raw)
        self.send(keys + b"\r")
        return self.read_until(then, mark)

    def finish(self):
        try:
            while select.select([self.socket], [], [], 5)[0] and self.socket.recv(65536):
                pass
        except OSError:
            pass
        self.socket.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def fresh_installation(build, tmp):
    target = pathlib.Path(tempfile.mkdtemp(dir=tmp)) / "bbs"
    subprocess.run([str(ROOT / "tools" / "new_installation.sh"), str(target), str(build)],
                   check=True, stdout=subprocess.DEVNULL)
    return target


def key_echo_times(build, tmp, layer_args, keys):
    """Seconds from each key sent to its echo, typed into the first account-name field."""
    door = Door(build, fresh_installation(build, tmp), layer_args)
    times = []
    try:
        door.read_until(FIRST_QUESTION)
        for answer, then in ANSWERS[:2]:
            door.answer(answer, then)
        for n in range(keys):
            key, echo = (b"A", b"A") if n % 2 == 0 else (b"\x08", b"\x08")
            mark = len(door.raw)
            sent = time.monotonic()
            door.send(key)
            times.append(door.read_until(echo, mark) - sent)
    finally:
        door.process.kill()
        door.finish()
    return times


def late_reader_time(build, tmp, layer_args):
    """Seconds from a late reader's first read to the whole check picture and its question:
    the door is refused by the small socket buffers while the caller is not yet reading."""
    door = Door(build, fresh_installation(build, tmp), layer_args, buffer_bytes=2048)
    try:
        door.read_until(FIRST_QUESTION)
        door.answer(*ANSWERS[0])
        mark = len(door.raw)
        door.send(ANSWERS[1][0] + b"\r")
        time.sleep(0.02)
        first_read = time.monotonic()
        return door.read_until(ANSWERS[1][1], mark) - first_read
    finally:
        door.process.kill()
        door.finish()


def session_time(build, tmp, layer_args):
    """Seconds from the first answer to the farewell of a whole personal check."""
    door = Door(build, fresh_installation(build, tmp), layer_args)
    try:
        door.read_until(FIRST_QUESTION)
        started = time.monotonic()
        for answer, then in ANSWERS:
            door.answer(answer, then)
        return time.monotonic() - started
    finally:
        door.finish()


def ms(seconds):
    return f"{1000 * seconds:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--keys", type=int, default=1200)
    parser.add_argument("--sessions", type=int, default=30)
    parser.add_argument("--late", type=int, default=30, help="late-reader runs per layer")
    parser.add_argument("--layers", default="U,F,D")
    args = parser.parse_args()
    build = args.build.resolve()
    print("| layer | key echo median ms | p99 ms | worst ms | late reader median ms | worst ms"
          " | session median ms | worst ms |")
    print("|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        for layer in args.layers.split(","):
            layer_args = LAYERS[layer]
            keys = sorted(key_echo_times(build, tmp, layer_args, args.keys))
            late = [late_reader_time(build, tmp, layer_args) for _ in range(args.late)]
            sessions = [session_time(build, tmp, layer_args) for _ in range(args.sessions)]
            p99 = keys[min(len(keys) - 1, int(0.99 * len(keys)))]
            name = {"U": "UART", "F": "FOSSIL (/F)", "D": "DigiBoard (/D)"}[layer]
            print(f"| {name} | {ms(statistics.median(keys))} | {ms(p99)} | {ms(keys[-1])} | "
                  f"{ms(statistics.median(late))} | {ms(max(late))} | "
                  f"{ms(statistics.median(sessions))} | {ms(max(sessions))} |", flush=True)


if __name__ == "__main__":
    main()
