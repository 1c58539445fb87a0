"""The caller's terminal for the end-to-end tests of the terminal and installation points: a
pyte screen on the far end of a door's socket, decoding code page 437 or UTF-8 as a terminal
set to it would, and answering cursor position requests as a real terminal does."""
import codecs
import os
import subprocess
import select
import time

import pyte
import pytest

from conftest import program, write_door_sys


def set_config(installation, line):
    """Appends a setting to PYX.CFG: the last line of a key wins."""
    with open(installation / "PYX.CFG", "ab") as f:
        f.write(line.encode("cp437") + b"\r\n")


def start_pyx(installation, sock):
    """Runs pyx for node 1 on the socket, as a BBS does."""
    (installation / "NODE1").mkdir(exist_ok=True)
    write_door_sys(installation / "NODE1" / "DOOR.SYS")
    env = dict(os.environ, COM1="fd:%d" % sock.fileno())
    return subprocess.Popen([program("pyx"), "NODE1"], cwd=str(installation), env=env,
                            pass_fds=(sock.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Terminal:
    """An 80x25 terminal on the caller's end of the line, in the given character set."""

    def __init__(self, fd, door, encoding="cp437"):
        self.fd = fd
        self.door = door
        self.raw = bytearray()
        self.screen = pyte.Screen(80, 25)
        self.screen.write_process_input = lambda reply: self.send(reply.encode("ascii"))
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.closed = False

    def text(self):
        return "\n".join(self.screen.display)

    def send(self, data):
        os.write(self.fd, data)

    def pump(self, seconds):
        if self.closed:
            time.sleep(seconds)
            return
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready:
            return
        data = os.read(self.fd, 65536)
        if not data:
            self.closed = True
            return
        self.raw += data
        self.stream.feed(self.decoder.decode(data))

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > end:
                pytest.fail(f"{text!r} did not appear; the screen:\n{self.text()}")
            if self.closed and self.door.poll() is not None:
                pytest.fail(f"the door ended before {text!r}:\n{self.text()}")
            self.pump(0.1)

    def settle(self, seconds=0.3):
        """Reads for a while, so that the door has taken what was sent."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)

    def answer(self, keys, then):
        self.send(keys + b"\r")
        self.wait_for(then)

    def exit_code(self, timeout=15):
        end = time.monotonic() + timeout
        while self.door.poll() is None and time.monotonic() < end:
            self.pump(0.1)
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
            pytest.fail(f"the door did not end within {timeout} s")
        return self.door.returncode
