"""A processor's board for the close-out's delivery tests: it answers the prompts of the board
script (the FarEnd of sysop_support), then hands the upload to lrzsz's rz through a relay that
can stop forwarding or hang up part way, so a test can break a batch at a chosen point."""
import os
import select
import socket
import subprocess
import threading
import time
import zlib

from sysop_support import Closed, FarEnd


class RelayBoard(FarEnd):
    """rz behind a relay. rz_args: rz's switches. hold_when(): once true, nothing more of the
    sender's reaches rz (rz keeps what it has). drop_after: after this many bytes of the
    sender's have reached rz, rz is killed and the board hangs up."""

    def __init__(self, fd, recv_dir, *, rz_args=("-y",), hold_when=None, drop_after=None,
                 **far_end):
        super().__init__(fd, recv_dir, **far_end)
        self.rz_args = list(rz_args)
        self.hold_when = hold_when
        self.drop_after = drop_after
        self.held = threading.Event()
        self.dropped = threading.Event()
        self.upload = None  # the relay replaces the plain rz run

    def _board(self):
        # The board's prompts up to the transfer are FarEnd's; the transfer is the relay's.
        original = self._step

        def step(name):
            original(name)
            if name == "transfer":
                self._relay()
        self._step = step
        super()._board()

    def _relay(self):
        rz = subprocess.Popen(["rz", *self.rz_args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, cwd=self.recv_dir)
        forwarded = 0
        pending = self._pending
        self._pending = b""
        out = rz.stdout.fileno()
        deadline = time.monotonic() + self.timeout
        try:
            while rz.poll() is None and time.monotonic() < deadline:
                if self.hold_when and not self.held.is_set() and self.hold_when():
                    self.held.set()
                if pending and not self.held.is_set():
                    rz.stdin.write(pending)
                    rz.stdin.flush()
                    forwarded += len(pending)
                    pending = b""
                    if self.drop_after is not None and forwarded >= self.drop_after:
                        rz.kill()
                        self.hang_up()
                        self.dropped.set()
                        raise Closed()
                ready, _, _ = select.select([self.fd, out], [], [], 0.1)
                if self.fd in ready:
                    try:
                        data = os.read(self.fd, 4096)
                    except OSError:
                        data = b""
                    if not data:
                        break
                    self.received += data
                    pending += data
                if out in ready:
                    data = os.read(out, 4096)
                    if data:
                        self.send(data)
        finally:
            if rz.poll() is None:
                rz.kill()
            rz.wait()


def crc32_of(path):
    data = path.read_bytes()
    return len(data), "%08X" % (zlib.crc32(data) & 0xFFFFFFFF)
