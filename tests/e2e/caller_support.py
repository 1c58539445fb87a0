"""The caller's end of a door's line for the end-to-end tests: a terminal of 80x25 on a
descriptor (a socket or a pseudo terminal's master), plain or speaking telnet."""
import os
import select
import time

import pyte
import pytest

IAC, DO, DONT, WILL, WONT, SB, SE = 255, 253, 254, 251, 252, 250, 240
ECHO, SGA, BINARY, TERMINAL_TYPE = 1, 3, 0, 24


class DoorDidNotEnd(AssertionError):
    """The door was still running when its caller expected it to have ended."""


class OutputCutOff(AssertionError):
    """The door ended and closed its line before the caller saw an awaited text."""


class Caller:
    """The far end of the door's line: a terminal of 80x25 fed by a descriptor."""

    CHUNK = 65536  # bytes taken at most per read
    PAUSE = 0      # seconds the terminal then stops reading

    def __init__(self, fd, door):
        self.fd = fd
        self.door = door
        self.raw = bytearray()
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.closed = False

    def text(self):
        return "\n".join(self.screen.display)

    def pump(self, seconds):
        """Reads what arrives within seconds into the screen."""
        if self.closed:
            time.sleep(seconds)
            return
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready:
            return
        try:
            data = os.read(self.fd, self.CHUNK)
        except OSError:  # a pty master reports EIO once the door closed the slave
            data = b""
        if not data:
            self.closed = True
            return
        self.received(data)
        time.sleep(self.PAUSE)

    def received(self, data):
        self.raw += data
        self.stream.feed(data.decode("cp437"))

    def send(self, data):
        os.write(self.fd, data)

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > end:
                pytest.fail(f"{text!r} did not appear; the screen:\n{self.text()}")
            if self.door.poll() is not None and self.closed:
                raise OutputCutOff(f"the door ended ({self.door.returncode}) before {text!r}:\n"
                                   f"{self.text()}")
            self.pump(0.1)

    def answer(self, keys, then, enter=b"\r"):
        self.send(keys.encode("cp437") + enter)
        self.wait_for(then)

    def exit_code(self, timeout=15):
        """Reads the line until the door ends; its exit code."""
        end = time.monotonic() + timeout
        while self.door.poll() is None and time.monotonic() < end:
            self.pump(0.1)
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
            raise DoorDidNotEnd(f"the door did not end within {timeout} s")
        return self.door.returncode


class TelnetCaller(Caller):
    """A caller speaking telnet: commands are taken out before the screen sees the bytes."""

    def __init__(self, fd, door):
        super().__init__(fd, door)
        self.commands = []  # (command, option) pairs the door sent
        self.pending = b""

    def received(self, data):
        self.raw += data
        data = self.pending + data
        self.pending = b""
        text = bytearray()
        i = 0
        while i < len(data):
            byte = data[i]
            if byte != IAC:
                text.append(byte)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            command = data[i + 1]
            if command == IAC:
                text.append(IAC)
                i += 2
            elif command in (DO, DONT, WILL, WONT):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                self.commands.append((command, data[i + 2]))
                i += 3
            elif command == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        self.stream.feed(bytes(text).decode("cp437"))
