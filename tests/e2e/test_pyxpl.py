"""The paperless door run by a BBS with its caller on a socket line: a whole debit with the text
window (an ANSI caller) and without it, and an aborted one. The caller keeps a terminal screen."""
import datetime
import socket

import pytest

from caller_support import Caller, set_config, start_door
from conftest import read_log

# The answers of a debit up to the account type, each with a text of the screen that follows.
DEBIT_ANSWERS = [
    ("", "ABA"),
    ("", "Enter your name or company name..."),
    ("Bob \"Ace\" Smith", "cannot be used in this answer"),
    ("Bob Ace Smith", "Enter your address"),
    ("12 Elm Street", "Enter city..."),
    ("Reno", "Enter state..."),
    ("NV", "Enter zip code"),
    ("00000", "Invalid Zip Code"),
    ("89501", "Enter phone number..."),
    ("3105551234", "Social Security number"),
    ("123456789", "date of birth"),
    ("022960", "Enter name of bank..."),
    ("First Bank", "routing number"),
    ("123456780", "checking or savings"),
]


class DebitCaller(Caller):
    """A caller on a socket whose raw bytes are those since its last keys, where a wait also
    finds a text the screen has already moved past."""

    def __init__(self, sock, door):
        super().__init__(sock.fileno(), door)
        self.sock = sock

    def found(self, text):
        return text in self.text() or text in self.raw.decode("cp437")

    def send(self, keys):
        self.raw.clear()
        self.sock.sendall(keys)

    def exit_code(self, timeout=20):
        return super().exit_code(timeout)

    def sign_a_checking_debit(self):
        """From the first screen: every answer, a checking account, $12.50 and AGREE typed
        (the Enter that stores the debit is the test's own)."""
        self.wait_for("to exit to BBS...")
        for keys, then in DEBIT_ANSWERS:
            self.answer(keys, then)
        self.send(b"c")
        self.wait_for("Checking")
        self.answer("", "Enter your account number...")
        self.answer("1234567890", "amount of this transaction")
        self.answer("12.5", "Please Select One:")
        self.answer("q", "serve as your signature:")
        self.send(b"agree")
        self.wait_for("AGREE")


@pytest.fixture
def call(installation):
    """Starts pyxpl for node 1 on one end of a socket pair; the caller holds the other."""
    started = []

    def start(ansi=True, settings=None):
        for key, value in (settings or {}).items():
            set_config(installation, f"{key}={value}")
        ours, theirs = socket.socketpair()
        door = start_door(installation, "pyxpl", "fd:%d" % theirs.fileno(), (theirs.fileno(),),
                          door_sys={} if ansi else {20: "NG"})
        theirs.close()
        started.append((door, ours))
        return DebitCaller(ours, door)

    yield start
    for door, ours in started:
        if door.poll() is None:
            door.kill()
            door.wait()
        ours.close()


def day_file(installation):
    files = sorted(installation.glob("*.CLV"))
    assert len(files) == 1, files
    today = datetime.date.today()
    month = "0123456789ABC"[today.month]
    day = "0123456789ABCDEFGHIJKLMNOPQRSTUV"[today.day]
    assert files[0].name == f"{month}{day}0DEMO2.CLV"
    return files[0].read_bytes().decode("cp437")


@pytest.mark.parametrize("ansi", [True, False], ids=["window", "plain"])
def test_whole_debit_reaches_the_day_file(installation, call, ansi):
    caller = call(ansi=ansi)
    caller.wait_for("to exit to BBS...")
    if ansi:
        # The welcome is drawn inside the frame, in the window at column 9, row 8.
        assert caller.screen.display[7][8:].startswith("Welcome to Chexmere(tm)")
        assert caller.screen.display[6][7] == "╔"
    else:
        assert b"\x1b[" not in caller.raw
    for keys, then in DEBIT_ANSWERS:
        caller.answer(keys, then)
    caller.send(b"s")
    caller.wait_for("Savings")
    caller.answer("", "Enter your account number...")
    caller.answer("1234567890", "amount of this transaction")
    caller.answer("12.5", "Please Select One:")
    if ansi:
        menu = caller.text()
        assert "[ 7] SSN   : 123-45-6789" in menu
        assert "[ 9] Phone : 310-555-1234" in menu
        assert "Acct: 1234567890 (Savings)" in menu
    caller.answer("q", "serve as your signature:")
    assert "authorize Clearvance" in caller.text()
    caller.send(b"agree")
    caller.wait_for("AGREE")
    caller.answer("", "Returning to BBS...")
    assert caller.exit_code() == 1
    today = datetime.date.today().strftime("%m/%d/%y")
    assert day_file(installation) == (
        f'{today},123456789,02/29/60,"Bob Ace Smith",3105551234,"12 Elm Street","Reno",'
        '"NV","89501","",DEMO2,"",12.50,"",1234567890,"",37,"","123456780","First Bank"\r\n')
    log = read_log(installation)
    assert "SSN: *****6789  Birthdate: ****9/60" in log
    assert "02/29/60" not in log
    assert "Account: ******7890 (Type: S)" in log
    assert "123456789" not in log.replace("123456780", "")


def test_aborted_debit_writes_nothing(installation, call):
    caller = call(ansi=True, settings={"FORCEAMOUNT": "25"})
    caller.wait_for("to exit to BBS...")
    for keys, then in DEBIT_ANSWERS:
        caller.answer(keys, then)
    caller.send(b"c")
    caller.wait_for("Checking")
    caller.answer("", "Enter your account number...")
    caller.answer("1234567890", "Transaction Amount: $25.00")
    caller.answer("", "Please Select One:")
    caller.answer("Q", "serve as your signature:")
    caller.answer("ABORT", "Transaction Aborted...")
    caller.wait_for("Returning to BBS...")
    assert caller.exit_code() == 0
    assert not list(installation.glob("*.CLV"))
    assert not list(installation.glob("*.$$$"))  # the start's probe of the directory is gone


BOTTOM_BORDER = " " * 7 + "╚" + "═" * 70 + "╝"


def test_frame_stays_whole_on_every_screen(installation, call):
    """The window is cleared when full (the sixth question on): its clearing stops above the
    frame's bottom border, which every later screen still shows."""
    caller = call(ansi=True)
    caller.wait_for("to exit to BBS...")
    caller.settle()
    assert caller.screen.display[17].rstrip() == BOTTOM_BORDER
    steps = DEBIT_ANSWERS + [("c", "Checking"), ("", "Enter your account number..."),
                             ("1234567890", "amount of this transaction"),
                             ("12.5", "Please Select One:")]
    for keys, then in steps:
        if keys == "c":
            caller.send(b"c")
            caller.wait_for(then)
        else:
            caller.answer(keys, then)
        caller.settle(0.1)
        assert caller.screen.display[17].rstrip() == BOTTOM_BORDER, (keys, caller.text())
        for row in range(7, 17):
            assert caller.screen.display[row][78] == "║", (keys, row, caller.text())
