"""Shared pieces of the file-transfer tests: the sender's lines (socket, pseudo-terminal, telnet
behind a small bridge), a fault-injecting relay, lrzsz receivers on the caller's end, a YMODEM-G
receiver of our own, and the test files every protocol is sent."""
import os
import random
import select
import socket
import struct
import subprocess
import threading
import time

from conftest import program

IAC, SB, SE = 0xFF, 0xFA, 0xF0
WILL, WONT, DO, DONT = 0xFB, 0xFC, 0xFD, 0xFE
BINARY = 0x00

SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18

# Bytes a ZMODEM sender must escape, and "@" followed by CR.
ESCAPED = bytes([0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93, 0xFF, 0x40, 0x0D, 0xC0, 0x8D])

TEST_FILES = {
    "empty": b"",
    "one": b"\x5a",
    "exactly128": bytes(range(128)),
    "exactly1024": bytes((i * 7) & 0xFF for i in range(1024)),
    "exactly8192": bytes((i * 13 + i // 256) & 0xFF for i in range(8192)),
    "random300k": random.Random(1996).randbytes(300 * 1024),
    "escapes": ESCAPED * 700 + b"@\r" * 300 + b"\xff" * 500,
}


def padded(data, block):
    """The data as an XMODEM receiver keeps it: 1Ah up to the next whole block."""
    if len(data) % block:
        data += b"\x1a" * (block - len(data) % block)
    return data


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


class Relay:
    """Moves bytes between two descriptors (sockets or pseudo-terminal masters) in a thread, each
    direction through a transform (bytes in, bytes out). Ends when either side closes; then it
    closes both. It owns the descriptors."""

    def __init__(self, a, b, a_to_b=lambda d: d, b_to_a=lambda d: d):
        self.a, self.b = self._fd(a), self._fd(b)
        self.transforms = {self.a: (self.b, a_to_b), self.b: (self.a, b_to_a)}
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    @staticmethod
    def _fd(end):
        if isinstance(end, socket.socket):
            return end.detach()
        return end

    def _run(self):
        try:
            while True:
                ready, _, _ = select.select([self.a, self.b], [], [], 1.0)
                for fd in ready:
                    data = os.read(fd, 65536)
                    if not data:
                        return
                    target, transform = self.transforms[fd]
                    out = transform(data)
                    while out:
                        out = out[os.write(target, out):]
        except OSError:
            pass
        finally:
            os.close(self.a)
            os.close(self.b)


class TelnetDecoder:
    """A telnet client's view of what a telnet server sends: commands taken out, IAC IAC made
    one 0xFF."""

    def __init__(self):
        self.state = "data"

    def __call__(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
            elif self.state == "sb_iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)


def telnet_encode(data):
    """What a telnet client sends for data: 0xFF doubled."""
    return data.replace(b"\xff", b"\xff\xff")


def telnet_bridge(telnet_sock, plain_sock):
    """A telnet client between a telnet server's socket and a plain one: it asks for binary mode
    both ways, then escapes 0xFF going to the server and takes the protocol out coming back."""
    telnet_sock.sendall(bytes([IAC, WILL, BINARY, IAC, DO, BINARY]))
    return Relay(telnet_sock, plain_sock, TelnetDecoder(), telnet_encode)


class Noise:
    """Flips, drops and inserts bytes at a rate (a fraction per byte), repeatably."""

    def __init__(self, rate, seed):
        self.rate = rate
        self.random = random.Random(seed)
        self.faults = 0

    def __call__(self, data):
        out = bytearray()
        for b in data:
            if self.random.random() >= self.rate:
                out.append(b)
                continue
            self.faults += 1
            kind = self.random.choice(("flip", "flip", "drop", "insert"))
            if kind == "flip":
                out.append(b ^ (1 << self.random.randrange(8)))
            elif kind == "insert":
                out += bytes([b, self.random.randrange(256)])
        return bytes(out)


class SenderLine:
    """The line between the kit's sender (COM1) and a receiver: the sender's COM1 setting, the
    descriptors it inherits, the receiver's descriptor, and what to close once both started."""

    def __init__(self, kind, noise=None):
        self.kind = kind
        self.relays = []
        self.stdio = None
        if kind == "socket" and noise is None:
            door, self.peer = socket.socketpair()
            self.com1, self.pass_fds, self.to_close = f"fd:{door.fileno()}", (door.fileno(),), [door]
        elif kind == "socket":
            door, inner = socket.socketpair()
            outer, self.peer = socket.socketpair()
            self.relays.append(Relay(inner, outer, noise[0], noise[1]))
            self.com1, self.pass_fds, self.to_close = f"fd:{door.fileno()}", (door.fileno(),), [door]
        elif kind == "telnet":
            door, inner = socket.socketpair()
            outer, self.peer = socket.socketpair()
            self.relays.append(telnet_bridge(inner, outer))
            self.com1 = f"telnet:fd:{door.fileno()}"
            self.pass_fds, self.to_close = (door.fileno(),), [door]
        elif kind == "pty":
            # The door runs on a pseudo-terminal as under a BBS; the test carries the bytes from
            # its master to the receiver as the caller's modem would. (A receiver on a terminal
            # of its own would let that terminal's XON/XOFF handling stop it on data bytes.)
            door_master, door_slave = os.openpty()
            outer, self.peer = socket.socketpair()
            self.relays.append(Relay(door_master, outer))
            self.com1, self.pass_fds, self.stdio = "stdio", (), door_slave
            self.to_close = []
        else:
            raise ValueError(kind)

    def peer_fd(self):
        return self.peer.fileno()

    def started(self):
        for s in self.to_close:
            s.close()
        if self.stdio is not None:
            os.close(self.stdio)
            self.stdio = None

    def close(self):
        self.peer.close()


def start_sender(line, protocol, mask, cwd, env=None):
    """Runs the kit's test sender on the line; its progress and log go to a file in cwd."""
    env = dict(env or os.environ, COM1=line.com1)
    log = open(os.path.join(cwd, "sender.log"), "wb")
    stdio = line.stdio if line.stdio is not None else subprocess.DEVNULL
    sender = subprocess.Popen([program("xfer_send"), protocol, mask], cwd=cwd, env=env,
                              pass_fds=line.pass_fds, stdin=stdio,
                              stdout=stdio if line.stdio is not None else subprocess.DEVNULL,
                              stderr=log)
    log.close()
    wait_for_port(sender, os.path.join(cwd, "sender.log"))
    return sender


def wait_for_port(sender, log_path, timeout=10):
    """Waits until the sender has its port open: a receiver's first request before that would
    be lost as on a real UART."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and sender.poll() is None:
        with open(log_path, "rb") as log:
            if b"COM1 open." in log.read():
                return
        time.sleep(0.01)
    raise AssertionError("the sender did not open its port")


def start_receiver(line, command, cwd):
    """Runs an lrzsz receiver with the caller's end of the line as its terminal."""
    fd = line.peer_fd()
    log = open(os.path.join(cwd, "receiver.log"), "wb")
    receiver = subprocess.Popen(command, cwd=cwd, stdin=fd, stdout=fd, stderr=log)
    log.close()
    return receiver


class Protocol(Exception):
    pass


class YmodemGReceiver:
    """A YMODEM-G receiver: asks with "G", takes block 0 and the data blocks without answering,
    checks every block's CRC and number, ACKs the EOT and asks for the next file until the
    empty block 0. Files are kept by name, cut to the size block 0 gave."""

    def __init__(self, fd, timeout=30):
        self.fd = fd
        self.timeout = timeout
        self.buffer = bytearray()
        self.files = {}

    def _fill(self, count):
        end = time.monotonic() + self.timeout
        while len(self.buffer) < count:
            left = end - time.monotonic()
            if left <= 0:
                raise Protocol(f"timed out waiting for {count} bytes")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                data = os.read(self.fd, 65536)
                if not data:
                    raise Protocol("the line closed")
                self.buffer += data

    def _take(self, count):
        self._fill(count)
        data = bytes(self.buffer[:count])
        del self.buffer[:count]
        return data

    def _block(self, expected_number):
        start = self._take(1)[0]
        if start == EOT:
            return None
        if start not in (SOH, STX):
            raise Protocol(f"unexpected byte {start:#x} instead of a block")
        size = 128 if start == SOH else 1024
        frame = self._take(2 + size + 2)
        number, complement = frame[0], frame[1]
        if number ^ complement != 0xFF:
            raise Protocol(f"block number {number} and complement {complement} disagree")
        if number != expected_number & 0xFF:
            raise Protocol(f"block {number} where {expected_number & 0xFF} was due")
        data = frame[2:2 + size]
        if crc16(data) != struct.unpack(">H", frame[2 + size:])[0]:
            raise Protocol(f"bad CRC in block {number}")
        return data

    def run(self):
        while True:
            os.write(self.fd, b"G")
            header = self._block(0)
            name = header.split(b"\0", 1)[0].decode("latin-1")
            if not name:
                return self.files
            size = int(header.split(b"\0", 1)[1].split(b" ", 1)[0].split(b"\0", 1)[0])
            os.write(self.fd, b"G")
            data = bytearray()
            number = 1
            while True:
                block = self._block(number)
                if block is None:
                    break
                data += block
                number += 1
            os.write(self.fd, bytes([ACK]))
            self.files[name] = bytes(data[:size])
