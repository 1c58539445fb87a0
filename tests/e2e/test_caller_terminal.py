"""The paper-check door with callers on the terminals of today: a Linux terminal's Backspace
(DEL), cursor and function keys, a clear screen that homes the cursor, UTF-8 terminals by
setting or by asking the terminal."""
import os
import shutil
import socket
import subprocess
import time

import pytest

from caller_support import Terminal, set_config, start_door
from check_support import FIRST_QUESTION, stored_records
from conftest import ROOT, program

DEL = b"\x7f"
LEFT, UP, RIGHT, DOWN = b"\x1b[D", b"\x1b[A", b"\x1b[C", b"\x1b[B"
F1_VT, F1_XTERM, F2_TILDE, F5 = b"\x1bOP", b"\x1b[11~", b"\x1b[12~", b"\x1b[15~"


@pytest.fixture
def line():
    ours, theirs = socket.socketpair()
    yield ours, theirs
    ours.close()
    theirs.close()


def start(installation, line, encoding="cp437"):
    ours, theirs = line
    door = start_door(installation, "pyx", "fd:%d" % theirs.fileno(), (theirs.fileno(),))
    theirs.close()
    return Terminal(ours.fileno(), door, encoding)


def fill_in_check(term):
    """A personal check; the name and the address are typed with a Linux terminal's keys."""
    term.wait_for(FIRST_QUESTION)
    term.answer(b"Y", "Is this a [P]ersonal or a [B]usiness check?")
    term.answer(b"P", "account name 1")
    # The prefilled "John Q" erased with DEL; arrows and function keys among the letters.
    term.answer(DEL * 6 + b"Mary" + LEFT + UP + F1_VT + F1_XTERM + F2_TILDE + b" Jx" + DEL +
                b"ones" + RIGHT + DOWN + F5, "second account name")
    assert "1. Name: Mary Jones " in term.text(), "the keys echo as typed, nothing else"
    term.answer(b"", "street address")
    # A lone ESC clears the field and keeps the caller in it.
    term.send(b"Wrong")
    term.settle()
    term.send(b"\x1b")
    term.settle(0.5)
    term.answer(b"123 Main Street", "Enter the city")
    for keys, then in [(b"Springfield", "two-letter state code"),
                       (b"ca", "five-digit ZIP code"),
                       (b"90210", "daytime telephone number"),
                       (b"3105551234", "check number from the top right"),
                       (b"1001", "nine-digit bank routing number"),
                       (b"011000015", "Enter your account number"),
                       (b"123456789012", "amount of the check"),
                       (b"25", "Item to change (1-8)"),
                       (b"D", "Identify yourself:"),
                       (b"S", "Social Security #:"),
                       (b"123456789", "Is all of the above correct?"),
                       (b"Y", "Your transaction is now complete."),
                       (b"", "Returning you to the board")]:
        term.answer(keys, then)


def stored_check(installation):
    records = stored_records(installation, encoding="cp437")
    assert len(records) == 1
    return records[0]


def assert_typed_answers_stored(installation):
    record = stored_check(installation)
    assert (record["F_NAME1"], record["L_NAME1"]) == ("Mary", "Jones")
    assert record["ADDRESS"] == "123 Main Street"
    assert record["CK_ACCT"] == "123456789012"


def test_linux_terminal_keys_and_a_homed_clear_screen(installation, line):
    term = start(installation, line)
    fill_in_check(term)
    assert term.exit_code() == 1
    assert_typed_answers_stored(installation)
    assert b"\x1b[2J\x1b[H" in term.raw
    assert b"\xda" in term.raw, "code page 437 by default"


def test_check_picture_lands_at_the_top_left(installation, line):
    term = start(installation, line)
    term.wait_for(FIRST_QUESTION)
    term.answer(b"Y", "Is this a [P]ersonal or a [B]usiness check?")
    term.answer(b"P", "account name 1")
    rows = term.screen.display
    # The picture's frame from the first row, one column in, its sides lined up.
    assert rows[0].startswith(" ┌─"), "\n".join(rows)
    bottom = next((i for i, row in enumerate(rows) if row.startswith(" └─")), 0)
    assert bottom > 5, "\n".join(rows)
    assert all(row[1] == "│" for row in rows[1:bottom]), "\n".join(rows)
    term.send(b"\x1b")  # leave the door by hanging up
    line[0].shutdown(socket.SHUT_RDWR)
    term.exit_code()


def test_utf8_caller_by_setting(installation, line):
    set_config(installation, "CHARSET=UTF8")
    term = start(installation, line, "utf-8")
    fill_in_check(term)
    assert term.exit_code() == 1
    assert_typed_answers_stored(installation)
    assert "┌".encode() in term.raw and b"\xda" not in term.raw
    raw = bytes(term.raw)
    raw.decode("utf-8")  # everything sent is UTF-8


@pytest.mark.parametrize("encoding,box", [("utf-8", "┌".encode()), ("cp437", b"\xda")])
def test_automatic_choice_asks_the_terminal(installation, line, encoding, box):
    set_config(installation, "CHARSET=AUTO")
    term = start(installation, line, encoding)
    term.wait_for(FIRST_QUESTION)
    term.answer(b"Y", "Is this a [P]ersonal or a [B]usiness check?")
    term.answer(b"P", "account name 1")
    assert box in term.raw
    assert b"\x1b[6n" in term.raw
    assert "é" not in term.text() and "├⌐" not in term.text(), "the probe is erased"
    line[0].shutdown(socket.SHUT_RDWR)
    term.exit_code()


class Tmux:
    """A UTF-8 terminal of 80x25 in a tmux server of its own, running a command."""

    def __init__(self, command):
        self.server = f"pyx-term-{os.getpid()}"
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        subprocess.run(["tmux", "-u", "-L", self.server, "-f", "/dev/null", "new-session", "-d",
                        "-x", "80", "-y", "25", *command], check=True, env=env)

    def keys(self, *keys):
        subprocess.run(["tmux", "-L", self.server, "send-keys", *keys], check=True)

    def screen(self):
        return subprocess.run(["tmux", "-L", self.server, "capture-pane", "-p"], check=True,
                              capture_output=True, text=True).stdout

    def wait_for(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.screen():
            if time.monotonic() > end:
                pytest.fail(f"{text!r} did not appear; the screen:\n{self.screen()}")
            time.sleep(0.1)

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], stderr=subprocess.DEVNULL)


@pytest.mark.skipif(not (shutil.which("tmux") and shutil.which("telnet")),
                    reason="needs tmux and telnet")
def test_real_telnet_client_on_a_utf8_terminal(installation):
    set_config(installation, "CHARSET=AUTO")
    launcher = subprocess.Popen(
        ["/usr/bin/python3", str(ROOT / "tests" / "bbs_launcher.py"), "--install",
         str(installation), "--door", program("pyx"), "--telnet", "--once"],
        stdout=subprocess.PIPE, text=True)
    port = launcher.stdout.readline().split(":")[-1].strip()
    terminal = Tmux(["telnet", "127.0.0.1", port])
    try:
        terminal.wait_for(FIRST_QUESTION)
        terminal.keys("y", "Enter")
        terminal.wait_for("[P]ersonal or a [B]usiness")
        terminal.keys("p", "Enter")
        terminal.wait_for("account name 1")
        assert "┌──" in terminal.screen(), "the terminal was found to show UTF-8"
        terminal.keys(*["BSpace"] * 6, "M", "a", "r", "y", "Left", "Up", "F1", "F5", "Home")
        terminal.keys("Space", "J", "x", "BSpace", "o", "n", "e", "s")
        terminal.wait_for("1. Name: Mary Jones ")
        terminal.keys("Enter")
        terminal.wait_for("second account name")
        assert "[D" not in terminal.screen() and "[A" not in terminal.screen()
    finally:
        terminal.close()
        launcher.wait(timeout=15)
