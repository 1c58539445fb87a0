"""Shared pieces of the file-transfer end-to-end tests: the lines between a sender of ours and
a real receiver (socket pair, pseudo-terminal, telnet bridge) and a relay that adds noise."""
import os
import pty
import random
import socket
import threading
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY = 0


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
