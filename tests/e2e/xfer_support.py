"""Shared pieces of the file-transfer end-to-end tests: the lines between a sender of ours and
a real receiver (socket pair, pseudo-terminal, telnet bridge), a relay that adds noise, the kit's
test sender and lrzsz receivers on the caller's end, a YMODEM-G receiver of the tests' own, and
the test files every protocol is sent."""
import os
import pty
import random
import select
import socket
import struct
import subprocess
import threading
import time
import tty

from conftest import program

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY = 0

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


def _pump(src, dst, change=lambda data: data):
    """Copies src to dst until either side closes, passing each read through change."""
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            data = change(data)
            if data:
                dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def start_relay(a, b, change_ab=lambda d: d, change_ba=lambda d: d):
    """Copies a to b and b to a in two threads; returns them."""
    threads = [threading.Thread(target=_pump, args=(a, b, change_ab), daemon=True),
               threading.Thread(target=_pump, args=(b, a, change_ba), daemon=True)]
    for t in threads:
        t.start()
    return threads


class TelnetDecoder:
    """Takes telnet commands out of what the door sends; IAC IAC is one FFh."""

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
                elif b in (DO, DONT, WILL, WONT):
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
    """What the receiver sends, as telnet: FFh doubled."""
    return data.replace(b"\xff", b"\xff\xff")


def socket_line():
    """(ours, theirs): a socket pair; ours goes to the sender as fd:N."""
    return socket.socketpair()


def telnet_line():
    """(ours, theirs): ours speaks telnet (the sender's line is telnet:fd:N); theirs is plain,
    behind a bridge that asks for binary mode both ways and escapes FFh both ways."""
    ours, door_side = socket.socketpair()
    bridge_plain, theirs = socket.socketpair()
    door_side.sendall(bytes([IAC, DO, BINARY, IAC, WILL, BINARY]))
    start_relay(door_side, bridge_plain, TelnetDecoder(), telnet_encode)
    return ours, theirs


def pty_line():
    """(master fd, slave fd): the sender takes the master as fd:N, the receiver runs on the
    slave as a caller's terminal program would."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    return master, slave


class Noise:
    """Changes a stream at a set rate per byte: flips a bit, drops the byte or inserts one.
    Seeded, so a failure can be replayed."""

    def __init__(self, rate, seed):
        self.rate = rate
        self.random = random.Random(seed)
        self.changed = 0

    def __call__(self, data):
        out = bytearray()
        for b in data:
            if self.random.random() >= self.rate:
                out.append(b)
                continue
            self.changed += 1
            kind = self.random.randrange(3)
            if kind == 0:
                out.append(b ^ (1 << self.random.randrange(8)))
            elif kind == 2:
                out.append(b)
                out.append(self.random.randrange(256))
        return bytes(out)


def noisy_line(rate, seed):
    """(ours, theirs, noises): a socket line with a relay between that adds noise both ways."""
    ours, relay_a = socket.socketpair()
    relay_b, theirs = socket.socketpair()
    noises = (Noise(rate, seed), Noise(rate, seed + 1))
    start_relay(relay_a, relay_b, noises[0], noises[1])
    return ours, theirs, noises


def line_fd(ours):
    """The descriptor number of our end."""
    return ours if isinstance(ours, int) else ours.fileno()


def close(end):
    if isinstance(end, int):
        try:
            os.close(end)
        except OSError:
            pass
    else:
        end.close()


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


def telnet_bridge(telnet_sock, plain_sock):
    """A telnet client between a telnet server's socket and a plain one: it asks for binary mode
    both ways, then escapes 0xFF going to the server and takes the protocol out coming back."""
    telnet_sock.sendall(bytes([IAC, WILL, BINARY, IAC, DO, BINARY]))
    return Relay(telnet_sock, plain_sock, TelnetDecoder(), telnet_encode)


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
