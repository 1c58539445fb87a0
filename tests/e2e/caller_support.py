"""The caller's end of a door's line for the end-to-end tests: a terminal of 80x25 on a
descriptor (a socket or a pseudo terminal's master), plain or speaking telnet, decoding code
page 437 or UTF-8 as a terminal set to it would; and the door started for it as a BBS does."""
import codecs
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import termios
import time

import pyte
import pytest

from conftest import program, write_door_sys

IAC, DO, DONT, WILL, WONT, SB, SE = 255, 253, 254, 251, 252, 250, 240
ECHO, SGA, BINARY, TERMINAL_TYPE = 1, 3, 0, 24
# The terminal's escape sequences a stream caller leaves out of the text.
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def start_door(installation, name, line, pass_fds, *door_args, door_sys=None):
    """Runs the door called name for node 1 as a BBS does: a DOOR.SYS in NODE1 (the lines in
    door_sys changed) and COM1 naming line."""
    node_dir = installation / "NODE1"
    node_dir.mkdir(exist_ok=True)
    write_door_sys(node_dir / "DOOR.SYS", 1, door_sys)
    env = dict(os.environ, COM1=line)
    return subprocess.Popen([program(name), "NODE1", *door_args], cwd=str(installation),
                            env=env, pass_fds=pass_fds, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_console_door(installation, name, *door_args):
    """Runs the door called name as a SysOp does at the console: on a pseudo terminal of 80x25
    that is its controlling terminal. Gives the terminal's master and the door."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    door = subprocess.Popen([program(name), *door_args], cwd=str(installation),
                            env={"TERM": "xterm", "PATH": "/usr/bin:/bin"}, stdin=slave,
                            stdout=slave, stderr=slave, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return master, door


def set_config(installation, line):
    """Appends a setting to PYX.CFG: the last line of a key wins."""
    with open(installation / "PYX.CFG", "ab") as f:
        f.write(line.encode("cp437") + b"\r\n")


class DoorDidNotEnd(AssertionError):
    """The door was still running when its caller expected it to have ended."""


class OutputCutOff(AssertionError):
    """The door ended and closed its line before the caller saw an awaited text."""


class Caller:
    """The far end of the door's line: a terminal of 80x25 in the given character set, fed by
    a descriptor."""

    CHUNK = 65536  # bytes taken at most per read
    PAUSE = 0      # seconds the terminal then stops reading
    WAIT_STEP = 0.1  # seconds a wait reads before it looks again

    def __init__(self, fd, door, encoding="cp437"):
        self.fd = fd
        self.door = door
        self.raw = bytearray()
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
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
        self.stream.feed(self.decoder.decode(data))

    def send(self, data):
        os.write(self.fd, data)

    def found(self, text):
        """Whether what a wait for text looks for has come: by default, the screen shows it."""
        return text in self.text()

    def line_ended(self):
        """Whether nothing more can come: the door has ended and its line is closed."""
        return self.closed and self.door.poll() is not None

    def not_seen(self, text, ended):
        """A wait for text failed: the line ended first (ended), or the time ran out."""
        if ended:
            raise OutputCutOff(f"the door ended ({self.door.returncode}) before {text!r}:\n"
                               f"{self.text()}")
        pytest.fail(f"{text!r} did not appear; the screen:\n{self.text()}")

    def wait_for(self, text, timeout=10):
        """Reads the line until found(text); not_seen when the time runs out or the line ends
        first."""
        end = time.monotonic() + timeout
        while not self.found(text):
            if time.monotonic() > end:
                self.not_seen(text, False)
            if self.line_ended():
                self.not_seen(text, True)
            self.pump(self.WAIT_STEP)

    def settle(self, seconds=0.3):
        """Reads for a while, so that the door has taken what was sent."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)

    def answer(self, keys, then, enter=b"\r"):
        """Types keys (text in code page 437, or bytes as they are) and enter, then waits for
        the next screen's text."""
        if isinstance(keys, str):
            keys = keys.encode("cp437")
        self.send(keys + enter)
        self.wait_for(then)

    def exit_code(self, timeout=15):
        """Reads the line until the door ends; its exit code."""
        end = time.monotonic() + timeout
        while self.door.poll() is None and time.monotonic() < end:
            self.pump(self.WAIT_STEP)
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()
            raise DoorDidNotEnd(f"the door did not end within {timeout} s")
        return self.door.returncode


class StreamCaller(Caller):
    """A caller that reads the door's bytes as they come rather than a screen: the text is the
    bytes in code page 437 without the terminal's escape sequences, and each wait looks past
    what the one before found."""

    def __init__(self, fd, door):
        super().__init__(fd, door)
        self.passed = 0  # how much of the text the waits have passed

    def received(self, data):
        self.raw += data

    def text(self):
        return ESCAPES.sub(b"", bytes(self.raw)).decode("cp437")

    def found(self, text):
        at = self.text().find(text, self.passed)
        if at < 0:
            return False
        self.passed = at + len(text)
        return True


class Terminal(Caller):
    """A caller's terminal that answers cursor position requests as a real terminal does."""

    def __init__(self, fd, door, encoding="cp437"):
        super().__init__(fd, door, encoding)
        self.screen.write_process_input = lambda reply: self.send(reply.encode("ascii"))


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
        self.stream.feed(self.decoder.decode(bytes(text)))
