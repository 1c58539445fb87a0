"""The far end of the control center's modem line for end-to-end tests: a Hayes modem with
echo and its result codes, then the processor's board with its prompts in order, receiving
the archives with lrzsz's rz."""
import os
import select
import subprocess
import threading
import time

PAPER_TRAIL = {"conference": "J 10", "description": "QT3316: Transaction Data."}
PAPERLESS = {"conference": "J 16", "description": "QT6652: Transaction Data."}
CAN = b"\x18"


class Closed(Exception):
    """The control center's side went away."""


class FarEnd:
    """Plays the modem (when hayes) and the board on a descriptor (a socket or a pty master)
    in a thread. Keeps everything the control center sent in `received`."""

    def __init__(self, fd, recv_dir, *, hayes=True, dial_results=("CONNECT 9600",),
                 account="DEMO BOARD", kind=PAPER_TRAIL, help_repeats=2, upload="rz",
                 say_hanging_up=True, drop_at=None, hang_up=None, timeout=60):
        self.fd = fd
        self.recv_dir = recv_dir
        self.hayes = hayes
        self.dial_results = list(dial_results)
        self.account = account
        self.kind = kind
        self.help_repeats = help_repeats
        self.upload = upload  # "rz", "cancel" or None (the control center fails before)
        self.say_hanging_up = say_hanging_up
        self.drop_at = drop_at  # a step name after which the board hangs up
        self.hang_up = hang_up  # how the board drops the connection there
        self.timeout = timeout
        self.received = b""
        self.commands = []  # AT command lines
        self.names = []  # file names given at the upload prompt
        self.steps = []  # board steps completed
        self.error = None
        self._pending = b""
        self._stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def join(self, timeout=None):
        """Once the control center has ended: waits for the far end to finish."""
        self._stop.set()
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the far end did not finish"
        if self.error:
            raise self.error

    # --- bytes ---
    def _read(self, deadline):
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("far end waited too long; got %r" % self._pending[-200:])
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.2))
            if not ready and self._stop.is_set():
                raise Closed()
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise Closed()
                self.received += data
                return data

    def send(self, text):
        data = text.encode("cp437") if isinstance(text, str) else text
        while data:
            n = os.write(self.fd, data)
            data = data[n:]

    def expect(self, text):
        """Waits until the control center has sent text; drops what came before and with it."""
        want = text.encode("cp437")
        deadline = time.monotonic() + self.timeout
        while want not in self._pending:
            self._pending += self._read(deadline)
        self._pending = self._pending[self._pending.index(want) + len(want):]

    def read_line(self):
        deadline = time.monotonic() + self.timeout
        while b"\r" not in self._pending:
            self._pending += self._read(deadline)
        line, _, self._pending = self._pending.partition(b"\r")
        return line.decode("cp437")

    # --- the modem ---
    def _modem(self):
        """Echoes and answers AT commands until a dial result connects. False when the dialer
        gave up."""
        deadline = time.monotonic() + self.timeout
        line = b""
        while True:
            data = self._pending or self._read(deadline)
            self._pending = b""
            for i, b in enumerate(data):
                self.send(bytes([b]))  # echo
                if b != 13:
                    line += bytes([b])
                    continue
                command = line.decode("cp437").strip().upper()
                line = b""
                if not command.startswith("AT"):
                    continue
                self.commands.append(command)
                if "D" in command[2:] and command[2:].lstrip().startswith("D"):
                    result = self.dial_results.pop(0)
                    time.sleep(0.2)
                    self.send("\r\n%s\r\n" % result)
                    if result.startswith("CONNECT"):
                        self._pending = data[i + 1:]
                        return True
                else:
                    self.send("\r\nOK\r\n")

    # --- the board ---
    def _step(self, name):
        self.steps.append(name)
        if self.drop_at == name:
            if self.hang_up:
                self.hang_up()
            raise Closed()

    def _board(self):
        self.send("\r\nWelcome to the processor's board.\r\nDO YOU WANT GRAPHICS (Y/N)? ")
        self.expect("N Q NS\r")
        self._step("graphics")
        self.send("WHAT IS YOUR FIRST NAME? ")
        self.expect(self.account + "\r")
        self._step("logon")
        for _ in range(self.help_repeats):
            self.send("\r\n(H)ELP, MORE? ")
            self.expect("N\r")
        self.send("\r\nPRESS (ENTER) TO CONTINUE ")
        self.expect("\r")
        self.send("\r\nSCAN MESSAGE BASE SINCE LAST READ? ")
        self.expect("N\r")
        self.send("\r\nMAIN BOARD COMMAND? ")
        self.expect(self.kind["conference"] + "\r")
        self.send("\r\nCONFERENCE COMMAND? ")
        self.expect("U\r")
        self._step("conference")
        while True:
            self.send("\r\nENTER THE FILENAME TO UPLOAD: ")
            name = self.read_line()
            if not name:
                break
            self.names.append(name)
            self.send("\r\nENTER YOUR TEXT: ")
            self.expect(self.kind["description"] + "\r\r")
        self.send("\r\n(G)OODBYE AFTER BATCH? ")
        self.expect("G\r")
        self.send("\r\n(CTRL-X) ABORTS TRANSFER\r\n")
        self._step("transfer")
        if self.upload == "rz":
            subprocess.run(["rz", "-y"], stdin=self.fd, stdout=self.fd, stderr=subprocess.DEVNULL,
                           cwd=self.recv_dir, timeout=self.timeout, check=False)
        elif self.upload == "cancel":
            self.expect("rz\r")
            self.send(CAN * 10 + b"\x08" * 10)
        # The sender clears its input when the transfer ends; a board shows its next prompt
        # a moment later.
        time.sleep(1)
        self.send("\r\n(H)ANG UP? ")
        self.expect("H\r")
        self._step("hang up")
        if self.say_hanging_up:
            self.send("\r\nHANGING UP NOW\r\n")

    def _drain(self):
        """Reads until the control center lets go of the line."""
        deadline = time.monotonic() + self.timeout
        try:
            while True:
                self._read(deadline)
        except (Closed, TimeoutError):
            pass

    def _run(self):
        try:
            if not self.hayes or self._modem():
                self._board()
            self._drain()
        except Closed:
            pass
        except Exception as error:  # reported by join
            self.error = error
